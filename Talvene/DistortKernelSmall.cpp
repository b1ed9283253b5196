// The splat of a small strip of one colour group, four of its lines at a time. Such a strip
// gives every splat of even i one value and every splat of odd i another, so all it needs
// are the splats of each parity in each pixel of its box. A line's splats are monotone
// along each axis, so its splats in a pixel are the run between the steps where it passes
// the pixel's two edges, one exact quotient per line and edge; the runs of four lines are
// found at once in single precision lanes. Every integer involved stays below 2^24, where
// the truncated single precision quotient is the exact one, so the counts are exact and
// the bits equal the scalar definition's.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "DistortKernels.h"
#include "SmallStrip.h"
#include "SplatMix.h"

namespace distort {
namespace {

constexpr int kSide = kSmallSide;
constexpr int64_t kMaxSteps = 4096;  // keeps the numerators and the counts below 2^22

// floor(a / b) of non-negative integer lanes (a + b below 2^24): the rounded quotient never
// reaches the next integer.
inline __m128 FloorDiv(__m128 a, __m128 b) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(a, b))); }

inline __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// base + trunc(d i / n) for the lanes' i (|d| i + n below 2^24).
inline __m128 Along(float base, float d, __m128 i, __m128 n) {
  const __m128 q = FloorDiv(_mm_mul_ps(_mm_set1_ps(std::abs(d)), i), n);
  return _mm_add_ps(_mm_set1_ps(base), d < 0 ? _mm_sub_ps(_mm_setzero_ps(), q) : q);
}

// One axis of four lines: splat m (j = par + 2 m) lies at b + trunc(d j / end). The steps
// where each line passes the box's edges 0, 128, ..., 128 w: going up the first m at or past
// the edge, going down the first m below it; the ends steps or 0 as the line never or
// always has. Pixel p holds m in [min(e[p], e[p + 1]), max(e[p], e[p + 1])).
template <int w>
inline void Edges(__m128 b, __m128 d, __m128 par, __m128 steps, __m128 end, __m128 e[w + 1]) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
  const __m128 down = _mm_cmplt_ps(d, zero), ad = Abs(d);
  const __m128 still = _mm_cmpeq_ps(ad, zero);
  const __m128 safeAd = _mm_max_ps(ad, one);
  e[0] = _mm_and_ps(down, steps);
  e[w] = _mm_andnot_ps(down, steps);
  for (int k = 1; k < w; ++k) {
    const __m128 edge = _mm_set1_ps(float(128 * k));
    // Up: trunc(ad j / end) must reach edge - b; down: b - edge + 1.
    const __m128 need = Select(down, _mm_add_ps(_mm_sub_ps(b, edge), one), _mm_sub_ps(edge, b));
    const __m128 needPos = _mm_max_ps(need, zero);
    // The first j: ceil(need end / ad); then m = ceil((j - par) / 2), at most steps.
    const __m128 j = FloorDiv(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(needPos, end), safeAd), one), safeAd);
    __m128 m = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_sub_ps(j, par), one), _mm_set1_ps(0.5f))));
    // A still line never passes an edge ahead of it.
    m = Select(_mm_and_ps(still, _mm_cmpgt_ps(need, zero)), steps, m);
    e[k] = _mm_min_ps(m, steps);
  }
}

// The counts of a box of W x H pixels, of which [xa, xb) x [ya, yb) lie in the tile, into
// even[] and odd[] (row by row, W a row).
template <int W, int H>
void CountBox(const Strip& s, const float*, int64_t ox, int64_t oy, int xa, int xb, int ya, int yb, uint32_t* even, uint32_t* odd) {
  const __m128 countV = _mm_set1_ps(float(s.count)), endV = _mm_set1_ps(float(s.end)), par = _mm_set_ps(1, 0, 1, 0);
  const __m128 stepsV = _mm_set_ps(float(s.end >> 1), float((s.end + 1) >> 1), float(s.end >> 1), float((s.end + 1) >> 1));
  __m128 cells[W * H];
  for (__m128& c : cells) c = _mm_setzero_ps();
  for (int64_t i0 = 0; i0 < s.count; i0 += 4) {
    const __m128 i = _mm_add_ps(_mm_set1_ps(float(i0)), _mm_set_ps(3, 2, 1, 0));
    // Lines past the last have no splats.
    const __m128 steps = _mm_and_ps(_mm_cmplt_ps(i, countV), stepsV);
    const __m128 ux = Along(float(s.ux0 - ox), float(s.ux1 - s.ux0), i, countV);
    const __m128 uy = Along(float(s.uy0 - oy), float(s.uy1 - s.uy0), i, countV);
    const __m128 lx = Along(float(s.lx0 - ox), float(s.lx1 - s.lx0), i, countV);
    const __m128 ly = Along(float(s.ly0 - oy), float(s.ly1 - s.ly0), i, countV);
    __m128 ex[W + 1], ey[H + 1];
    Edges<W>(ux, _mm_sub_ps(lx, ux), par, steps, endV, ex);
    Edges<H>(uy, _mm_sub_ps(ly, uy), par, steps, endV, ey);
    for (int y = 0; y < H; ++y) {
      const __m128 loY = _mm_min_ps(ey[y], ey[y + 1]), hiY = _mm_max_ps(ey[y], ey[y + 1]);
      for (int x = 0; x < W; ++x) {
        const __m128 lo = _mm_max_ps(loY, _mm_min_ps(ex[x], ex[x + 1]));
        const __m128 hi = _mm_min_ps(hiY, _mm_max_ps(ex[x], ex[x + 1]));
        cells[y * W + x] = _mm_add_ps(cells[y * W + x], _mm_max_ps(_mm_sub_ps(hi, lo), _mm_setzero_ps()));
      }
    }
  }
  for (int y = ya; y < yb; ++y)
    for (int x = xa; x < xb; ++x) {
      // Lanes 0 and 2 hold even lines, 1 and 3 odd ones.
      const __m128 c = cells[y * W + x];
      const __m128 pairs = _mm_add_ps(c, _mm_movehl_ps(c, c));
      even[y * W + x] = uint32_t(_mm_cvtss_si32(pairs));
      odd[y * W + x] = uint32_t(_mm_cvtss_si32(_mm_shuffle_ps(pairs, pairs, 1)));
    }
}

template <int... K>
constexpr CountBoxTable BoxTable(std::integer_sequence<int, K...>) {
  return {&CountBox<K % kSide + 1, K / kSide + 1>...};
}
constexpr CountBoxTable kCountBoxSse2 = BoxTable(std::make_integer_sequence<int, kSide * kSide>());

const CountBoxTable& CountsFor(SimdSet set) {
  return set == SimdSet::kAvx512 ? kCountBoxAvx512 : set == SimdSet::kAvx2 ? kCountBoxAvx2 : kCountBoxSse2;
}

SimdSet WidestSet() {
  return CpuRuns(SimdSet::kAvx512) ? SimdSet::kAvx512 : CpuRuns(SimdSet::kAvx2) ? SimdSet::kAvx2 : SimdSet::kSse2;
}

// The along tables of the last counts asked for, one slot replaced at a time.
struct AlongTables {
  static constexpr int kSlots = 4;
  int64_t count[kSlots] = {0, 0, 0, 0};
  int next = 0;
  alignas(64) float rows[kSlots][2 * kAlongReach + 1][kAlongLines];
};

}  // namespace

const float* AlongTable(int64_t count) {
  thread_local std::unique_ptr<AlongTables> tables;
  if (!tables) tables = std::make_unique<AlongTables>();
  AlongTables& t = *tables;
  for (int k = 0; k < AlongTables::kSlots; ++k)
    if (t.count[k] == count) return &t.rows[k][0][0];
  const int slot = t.next;
  t.next = (t.next + 1) % AlongTables::kSlots;
  t.count[slot] = count;
  for (int d = -kAlongReach; d <= kAlongReach; ++d)
    for (int i = 0; i < kAlongLines; ++i) t.rows[slot][d + kAlongReach][i] = float(int64_t(d) * i / count);
  return &t.rows[slot][0][0];
}

bool CpuRuns(SimdSet set) {
  __builtin_cpu_init();  // may run from a static initialiser, before libgcc's own
  switch (set) {
    case SimdSet::kAvx512: return __builtin_cpu_supports("avx512f") != 0;
    case SimdSet::kAvx2: return __builtin_cpu_supports("avx2") != 0;
    default: return true;
  }
}

bool SplatStripSmall(const Strip& s, AccEntry* tile) {
  static const SimdSet widest = WidestSet();
  return SplatStripSmall(s, tile, widest);
}

namespace {

enum class Small { kNo, kOutside, kCounted };

// The counts of a strip SplatStripSmall takes; kNo for any other strip, kOutside for one
// whose box misses the tile.
Small CountSmall(const Strip& s, SimdSet set, const float* along, SmallBox& b) {
  const int64_t half = s.vPer / 2;
  if (s.count > s.hPer || s.end > 2 * half || s.count > kMaxSteps || s.end > kMaxSteps) return Small::kNo;
  const int64_t minX = std::min({s.ux0, s.ux1, s.lx0, s.lx1}), maxX = std::max({s.ux0, s.ux1, s.lx0, s.lx1});
  const int64_t minY = std::min({s.uy0, s.uy1, s.ly0, s.ly1}), maxY = std::max({s.uy0, s.uy1, s.ly0, s.ly1});
  b.x0 = minX >> 7, b.y0 = minY >> 7;
  b.w = int((maxX >> 7) - b.x0 + 1), b.h = int((maxY >> 7) - b.y0 + 1);
  if (b.w > kSide || b.h > kSide) return Small::kNo;
  b.xa = int(std::max<int64_t>(0, -b.x0)), b.xb = int(std::min<int64_t>(b.w, kTile - b.x0));
  b.ya = int(std::max<int64_t>(0, -b.y0)), b.yb = int(std::min<int64_t>(b.h, (s.rowsFix >> 7) - b.y0));
  if (b.xa >= b.xb || b.ya >= b.yb) return Small::kOutside;
  // Positions relative to the box: below 128 kSide.
  CountsFor(set)[size_t((b.h - 1) * kSide + b.w - 1)](s, along, 128 * b.x0, 128 * b.y0, b.xa, b.xb, b.ya, b.yb, b.even,
                                                       b.odd);
  return Small::kCounted;
}

// The six sums of a splat value as three pairs of 64-bit lanes, in an entry's order.
void Lanes(const SplatValue& v, __m128i out[3]) {
  out[0] = _mm_set_epi64x(v.gw, v.bw), out[1] = _mm_set_epi64x(v.t, v.rw), out[2] = _mm_set_epi64x(1, v.w);
}

// Adds the box's splats of both parities at once. The values' parts stay below 2^32
// (channels below 2^8, weights below 2^11) and so do the counts (at most kMaxSteps^2 / 2),
// so 32 x 32-bit products give the 64-bit ones.
void AddBoxSse2(const SmallBox& b, const SplatValue v[2], AccEntry* tile) {
  __m128i v0[3], v1[3];
  Lanes(v[0], v0), Lanes(v[1], v1);
  for (int y = b.ya; y < b.yb; ++y)
    for (int x = b.xa; x < b.xb; ++x) {
      // Empty pixels of the box add nothing, without a branch to guess.
      const uint32_t ne = b.even[y * b.w + x], no = b.odd[y * b.w + x];
      const __m128i n0 = _mm_set1_epi32(int32_t(ne)), n1 = _mm_set1_epi32(int32_t(no));
      __m128i* e = reinterpret_cast<__m128i*>(&tile[(b.y0 + y) * kTile + b.x0 + x]);
      for (int k = 0; k < 3; ++k)
        _mm_store_si128(e + k, _mm_add_epi64(_mm_load_si128(e + k), _mm_add_epi64(_mm_mul_epu32(n0, v0[k]),
                                                                                  _mm_mul_epu32(n1, v1[k]))));
    }
}

AddBoxFn AddBoxFor(SimdSet set) { return set == SimdSet::kSse2 ? AddBoxSse2 : AddBoxAvx2; }

void AddSmall(const Strip& s, const SmallBox& b, OneGroupWeights& weights, AddBoxFn add, AccEntry* tile) {
  SplatValue v[2];
  weights.ValuesOf(s, v);
  add(b, v, tile);
}

}  // namespace

bool SplatStripSmall(const Strip& s, AccEntry* tile, SimdSet set) {
  thread_local OneGroupWeights weights;
  const float* along = set != SimdSet::kSse2 && s.count <= kAlongLines ? AlongTable(s.count) : nullptr;
  SmallBox b;
  const Small taken = CountSmall(s, set, along, b);
  if (taken == Small::kCounted) AddSmall(s, b, weights, AddBoxFor(set), tile);
  return taken != Small::kNo;
}

void SplatStripsCounted(const Strip* s, int n, AccEntry* tile) {
  static const SimdSet widest = WidestSet();
  // The counts of the small turned strips one after another, so that the processor overlaps
  // their quotients; then their sums.
  SmallBox boxes[kStripBatch];
  int counted[kStripBatch], m = 0;
  int64_t alongCount = -1;  // the count along is for
  const float* along = nullptr;
  for (int k = 0; k < n; ++k) {
    const Strip& t = s[k];
    const bool separable = t.ux0 == t.lx0 && t.ux1 == t.lx1 && t.uy0 == t.uy1 && t.ly0 == t.ly1;
    if (widest != SimdSet::kSse2 && t.count != alongCount && t.count <= kAlongLines)
      alongCount = t.count, along = AlongTable(t.count);
    const Small taken = separable ? Small::kNo : CountSmall(t, widest, t.count == alongCount ? along : nullptr, boxes[m]);
    if (taken == Small::kCounted) counted[m++] = k;
    if (taken == Small::kNo) SplatStripCounted(t, tile);
  }
  thread_local OneGroupWeights weights;
  OneGroupWeights& w = weights;
  static const AddBoxFn add = AddBoxFor(widest);
  for (int k = 0; k < m; ++k) AddSmall(s[counted[k]], boxes[k], w, add, tile);
}

void SplatStripsScalar(const Strip* s, int n, AccEntry* tile) {
  for (int k = 0; k < n; ++k) SplatStripScalar(s[k], tile);
}

}  // namespace distort
