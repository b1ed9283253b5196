// The compositor's row driver and its scalar kernels, one pixel at a time: the definition
// the SIMD kernels are checked against.
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "CompositorKernels.h"

namespace compose {
namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

template <int Family, int Mode>
void RowScalar(const RowArgs& a) {
  uint16_t colour[4];
  Widen(a.colour, colour);
  for (uint32_t i = 0; i < a.n; ++i) {
    uint16_t* d = a.dst + 4 * i;
    uint16_t pixel[4];
    const uint16_t* s = pixel;
    uint32_t v;  // the coverage byte
    if constexpr (Family == FAM_A16 || Family == FAM_GLASS) {
      s = colour;
      v = static_cast<const uint16_t*>(a.src)[i] >> 8;
    } else if constexpr (Family == FAM_C32 || Family == FAM_C32_MASKED) {
      Widen(static_cast<const uint32_t*>(a.src)[i], pixel);
      v = pixel[3];
    } else {
      s = static_cast<const uint16_t*>(a.src) + 4 * i;
      v = s[3];
    }
    const uint32_t m = a.mask ? uint32_t(a.mask[i] >> 8) : 0;
    if constexpr (Family == FAM_GLASS && Mode == myMODE_NORMAL) {
      const GlassResult g = GlassAlpha(Coverage(v, a.o), d[3]);
      for (int c = 0; c < 3; ++c) d[c] = uint16_t(Mix(s[c], d[c], g.weight));
      d[3] = uint16_t(g.alpha);
    } else {
      const uint32_t w = FamilyWeight(Family, v, a.o, m);
      for (int c = 0; c < 3; ++c) d[c] = uint16_t(BlendLane<Family, Mode>(s[c], d[c], w));
    }
  }
}

void CopyScalar(const RowArgs& a) {
  const uint32_t* s = static_cast<const uint32_t*>(a.src);
  for (uint32_t i = 0; i < a.n; ++i) Widen(s[i], a.dst + 4 * i);
}

void FillScalar(uint16_t* dst, uint32_t n, uint32_t colour) {
  for (uint32_t i = 0; i < n; ++i) Widen(colour, dst + 4 * i);
}

void FirstScalar(const RowArgs& a) {
  FillScalar(a.dst, a.n, a.colour);
  RowScalar<FAM_C32, myMODE_NORMAL>(a);
}

template <size_t... I>
constexpr KernelSet MakeScalarSet(std::index_sequence<I...>) {
  return {{RowScalar<int(I / 8), int(I % 8)>..., CopyScalar}, FillScalar, FirstScalar};
}
constexpr KernelSet kScalar = MakeScalarSet(std::make_index_sequence<COMPOSE_COPY>());

template <size_t... I>
uint32_t BlendAt(size_t index, uint32_t s, uint32_t d, uint32_t w, std::index_sequence<I...>) {
  using Fn = uint32_t (*)(uint32_t, uint32_t, uint32_t);
  static constexpr Fn table[] = {BlendLane<int(I / 8), int(I % 8)>...};
  return table[index](s, d, w);
}

}  // namespace

uint32_t BlendLaneAt(int family, int mode, uint32_t s, uint32_t d, uint32_t w) {
  return BlendAt(size_t(family * 8 + mode), s, d, w, std::make_index_sequence<COMPOSE_COPY>());
}

const KernelSet& ScalarKernels() { return kScalar; }

// Each layer row a tile reads is a short burst in a page of its own that the hardware
// prefetcher does not foresee. A cursor runs ahead of the composition in the same order and
// asks for the source lines of what comes next, keeping about kReadAheadBytes asked for and
// not yet composed: enough in flight to cover the memory's latency at the kernels' pace
// (measured: 2-16 KB alike, to the first-level cache; to the second, or further ahead, the
// lines wait in the same sets as the layers' other rows and are thrown out before use).
constexpr int64_t kReadAheadBytes = 4096;
// Rows composed entry by entry together (see ComposeTile).
constexpr int64_t kGroupRows = 16;

// The bytes entry e reads on space row y over tile columns [x0, x1) (ox the tile's origin),
// clipped to its rectangle: its source, and its mask where the family reads one. A nest reads
// its nest row (in the cache already), an end code nothing. With fetch, the lines are asked
// for, every line the span touches, the partial ones at either end too.
int64_t EntryRowBytes(const ComposeEntry& e, int64_t y, int64_t x0, int64_t x1, int64_t ox, bool fetch) {
  const uint32_t code = e.code & 63;
  if (code > COMPOSE_COPY || y < e.top || y >= e.bottom) return 0;
  const int64_t cs = std::max(x0 + ox, int64_t(e.left)), ce = std::min(x1 + ox, int64_t(e.right));
  if (cs >= ce) return 0;
  const int family = int(code >> 3);
  const size_t index = size_t(y - e.top) * e.pitch + size_t(cs - e.left);
  const size_t n = size_t(ce - cs);
  auto run = [&](const void* base, size_t pixelSize) {
    if (fetch) {
      const uintptr_t from = reinterpret_cast<uintptr_t>(base) + index * pixelSize, to = from + n * pixelSize;
      for (uintptr_t at = from & ~uintptr_t(63); at < to; at += 64) _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    }
    return int64_t(n * pixelSize);
  };
  int64_t bytes = 0;
  if (family < FAM_NEST || code == COMPOSE_COPY)
    bytes += run(e.source, family == FAM_A16 || family == FAM_GLASS ? 2 : 4);
  if ((family == FAM_C32_MASKED || family == FAM_NEST_MASKED) && e.mask) bytes += run(e.mask, 2);
  return bytes;
}

void ComposeTile(ComposeWork* work, const ComposeEntry* entries, int count, const KernelSet& set) {
  const int64_t ox = work->originX, oy = work->originY;
  const uint32_t insideW = uint32_t(work->spaceWidth), insideH = uint32_t(work->spaceHeight);
  const int64_t firstRow = Clamp(work->firstRow, 0, ACC_SIDE);
  const int64_t endRow = Clamp(work->endRow, 0, ACC_SIDE);
  auto spanOf = [&](int64_t r) {
    return std::pair<int64_t, int64_t>(Clamp(work->spans[r].start, 0, ACC_SIDE),
                                       Clamp(work->spans[r].end, 0, ACC_SIDE));
  };

  // The background of a row: inside or outside the space by unsigned comparisons, as runs
  // of one colour.
  auto fillRow = [&](int64_t r) {
    const auto [x0, x1] = spanOf(r);
    uint16_t* row = work->acc[r][0];
    const bool rowInside = uint32_t(r + oy) < insideH;
    for (int64_t x = x0; x < x1;) {
      const uint32_t u = uint32_t(x + ox);
      const bool inside = rowInside && u < insideW;
      // The next change: u reaching the width, or wrapping to 0.
      const uint64_t run = !rowInside ? uint64_t(x1 - x)
                           : inside   ? uint64_t(insideW) - u
                                      : (uint64_t(1) << 32) - u;
      const int64_t len = int64_t(std::min<uint64_t>(uint64_t(x1 - x), run));
      set.fill(row + 4 * x, uint32_t(len), inside ? work->insideColour : work->outsideColour);
      x += len;
    }
  };

  // Clip to the space.
  const int64_t rowLo = std::max(firstRow, -oy);
  const int64_t rowHi = std::min(endRow, int64_t(work->spaceHeight) - oy);
  const int64_t colLo = -ox, colHi = int64_t(work->spaceWidth) - ox;
  count = int(Clamp(count, 0, COMPOSE_MAX_ENTRIES));
  // A bottom colour layer in normal mode at full opacity may take the background's place
  // on the rows whose whole span lies inside it and inside the space.
  const ComposeEntry* bottom = nullptr;
  if (count > 0 && (entries[0].code & 63) == uint32_t(COMPOSE_C32) + uint32_t(myMODE_NORMAL) &&
      entries[0].opacity[0] >= 128)
    bottom = &entries[0];

  // Rows go in groups, entry by entry across a group: the layers' rows of one tile column
  // all fall into the same cache sets (equal pitches that are multiples of the sets' span,
  // and allocations alike in their low address bits), so composing a row across every
  // entry keeps one line of every layer live in the same set and they throw each other out.
  // Down a group, one entry's rows spread over the sets instead. A group's accumulator rows
  // stay in the first-level cache. A tile with nests goes row by row: a nest row serves one
  // accumulator row at a time.
  bool nested = false;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = entries[i].code & 63;
    nested = nested || (code >= COMPOSE_NEST && code <= COMPOSE_COPY);
  }
  const int64_t groupRows = nested ? 1 : kGroupRows;

  // The read-ahead cursor, in the same order over the composed rows (clipped to the space as
  // they are), and the bytes it asked for that are not yet composed.
  int64_t aheadGroup = firstRow, aheadRow = firstRow;
  int aheadEntry = 0;
  int64_t ahead = 0;
  auto readAhead = [&](const ComposeEntry& now, int64_t y, int64_t x0, int64_t x1) {
    ahead -= EntryRowBytes(now, y, x0, x1, ox, false);
    while (ahead < kReadAheadBytes && aheadGroup < rowHi) {
      const ComposeEntry& e = entries[aheadEntry];
      const int64_t ey = aheadRow + oy;
      if (aheadRow >= rowLo && aheadRow < rowHi) {
        if ((e.code & 63) > COMPOSE_COPY && ey >= e.top && ey < e.bottom) {
          aheadGroup = rowHi;  // an end code: nothing after it is read
          break;
        }
        const auto [s0, s1] = spanOf(aheadRow);
        ahead += EntryRowBytes(e, ey, std::max(s0, colLo), std::min(s1, colHi), ox, true);
      }
      if (++aheadRow < std::min(endRow, aheadGroup + groupRows)) continue;
      aheadRow = aheadGroup;
      if (++aheadEntry < count) continue;
      aheadEntry = 0;
      aheadGroup += groupRows;
      aheadRow = aheadGroup;
    }
  };

  // What a row of the group is at: its span (clipped to the space), the span and nest level
  // the entries so far left, and whether entries still compose into it.
  struct RowState {
    int64_t savedStart, savedEnd, start, end;
    int level, firstEntry;
    bool live;
  };
  RowState state[kGroupRows];

  // The background just before the entries, so it is still in the cache. An end code leaves
  // the rest of the tile to the background.
  bool ended = false;
  for (int64_t g0 = firstRow; g0 < endRow; g0 += groupRows) {
    const int64_t g1 = std::min(endRow, g0 + groupRows);
    for (int64_t r = g0; r < g1; ++r) {
      RowState& st = state[r - g0];
      st.live = false;
      if (ended || r < rowLo || r >= rowHi) {
        fillRow(r);
        continue;
      }
      auto [savedStart, savedEnd] = spanOf(r);
      const int64_t y = r + oy;
      st.firstEntry = 0;
      if (bottom && y >= bottom->top && y < bottom->bottom && savedStart < savedEnd && savedStart >= colLo &&
          savedEnd <= colHi && savedStart + ox >= bottom->left && savedEnd + ox <= bottom->right) {
        RowArgs a{};
        a.n = uint32_t(savedEnd - savedStart);
        a.o = 128;
        a.colour = work->insideColour;
        const size_t index = size_t(y - bottom->top) * bottom->pitch + size_t(savedStart + ox - bottom->left);
        a.dst = work->acc[r][savedStart];
        a.src = static_cast<const uint32_t*>(bottom->source) + index;
        readAhead(*bottom, y, savedStart, savedEnd);
        set.first(a);
        st.firstEntry = 1;
      } else {
        fillRow(r);
      }
      st.savedStart = st.start = std::max(savedStart, colLo);
      st.savedEnd = st.end = std::min(savedEnd, colHi);
      st.level = 0;
      st.live = true;
    }

    for (int i = 0; i < count; ++i) {
      const ComposeEntry& e = entries[i];
      const uint32_t code = e.code & 63;
      const int family = int(code >> 3);
      for (int64_t r = g0; r < g1; ++r) {
        RowState& st = state[r - g0];
        if (!st.live || i < st.firstEntry) continue;
        const int64_t y = r + oy;
        readAhead(e, y, st.savedStart, st.savedEnd);
        if (y < e.top || y >= e.bottom) {
          // A base missing from this row hides its nested entries; its nest brings the
          // span back for the entries after the group.
          if (code == COMPOSE_COPY) {
            st.end = st.start;
          } else if (code >= COMPOSE_NEST && code < COMPOSE_COPY) {
            st.end = st.savedEnd;
          }
          continue;
        }
        if (code > COMPOSE_COPY) {  // the end of the whole tile: the rows below this one
          ended = true;             // are the background alone
          st.live = false;
          for (int64_t below = r + 1; below < g1; ++below) {
            if (state[below - g0].live) fillRow(below);
            state[below - g0].live = false;
          }
          break;
        }

        const int64_t cs = std::max(st.start, int64_t(e.left) - ox);
        const int64_t ce = std::min(st.end, int64_t(e.right) - ox);
        RowArgs a{};
        a.n = ce > cs ? uint32_t(ce - cs) : 0;
        a.o = std::min<uint32_t>(e.opacity[0], 128);
        a.colour = e.colour[0];
        // Index of the first pixel in the source and the mask (meaningful when n > 0).
        const size_t index = a.n ? size_t(y - e.top) * e.pitch + size_t(cs + ox - e.left) : 0;
        uint16_t* const rows[3] = {work->acc[r][0], work->nest[0][0], work->nest[1][0]};

        if (code == COMPOSE_COPY) {
          if (st.level == 2) continue;
          // The nested entries see only the base's columns, even none.
          st.start = cs;
          st.end = ce;
          ++st.level;
          if (a.n) {
            a.dst = rows[st.level] + 4 * cs;
            a.src = static_cast<const uint32_t*>(e.source) + index;
            set.kernels[COMPOSE_COPY](a);
          }
          continue;
        }
        if (family >= FAM_NEST) {
          if (st.level == 0) continue;
          st.start = st.savedStart;
          st.end = st.savedEnd;
          const uint16_t* closed = rows[st.level];
          --st.level;
          if (a.n) {
            a.dst = rows[st.level] + 4 * cs;
            a.src = closed + 4 * cs;
            a.mask = family == FAM_NEST_MASKED ? e.mask + index : nullptr;
            set.kernels[code](a);
          }
          continue;
        }
        if (!a.n) continue;
        a.dst = rows[st.level] + 4 * cs;
        if (family == FAM_A16 || family == FAM_GLASS) {
          a.src = static_cast<const uint16_t*>(e.source) + index;
        } else {
          a.src = static_cast<const uint32_t*>(e.source) + index;
        }
        a.mask = family == FAM_C32_MASKED ? e.mask + index : nullptr;
        set.kernels[code](a);
      }
    }
  }
}

}  // namespace compose

void LayerCompositorScalar(ComposeWork* work, const ComposeEntry* entries, int count) {
  compose::ComposeTile(work, entries, count, compose::ScalarKernels());
}
