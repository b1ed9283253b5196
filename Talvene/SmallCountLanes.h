// The small strip's box counts SMALL_COUNT_LANES (8 or 16) lines at a time, as
// DistortKernelSmall.cpp counts four (see there why the single precision quotients are
// exact), written with the compiler's vector types so that each file that includes it builds
// it for its own instruction set, as wide as its registers: define SMALL_COUNT_LANES and
// include it inside a TARGET_BEGIN region, after every other include, in an unnamed
// namespace. It includes nothing itself.
#ifndef TALVENE_SMALL_COUNT_LANES
#define TALVENE_SMALL_COUNT_LANES

constexpr int kLanes = SMALL_COUNT_LANES;
static_assert(kLanes == 8 || kLanes == 16);
static_assert(kAlongLines % kLanes == 0);
typedef float VF __attribute__((vector_size(4 * kLanes)));
typedef int32_t VI __attribute__((vector_size(4 * kLanes)));
typedef float VF8 __attribute__((vector_size(32)));
typedef float VF4 __attribute__((vector_size(16)));
typedef float VF2 __attribute__((vector_size(8)));

inline VF Broadcast(float v) { return VF{} + v; }
inline VF Select(VI mask, VF a, VF b) { return mask ? a : b; }
inline VF Min(VF a, VF b) { return a < b ? a : b; }
inline VF Max(VF a, VF b) { return a > b ? a : b; }
inline VF Trunc(VF v) { return __builtin_convertvector(__builtin_convertvector(v, VI), VF); }
// floor(a / b) of non-negative integer lanes (a + b below 2^24).
inline VF FloorDiv(VF a, VF b) { return Trunc(a / b); }
inline VF Abs(VF v) { return (VF)((VI)v & 0x7FFFFFFF); }

// base + trunc(d i / n) for the lanes' i (|d| i + n below 2^24).
inline VF Along(float base, float d, VF i, VF n) {
  const VF q = FloorDiv(Broadcast(d < 0 ? -d : d) * i, n);
  return Broadcast(base) + (d < 0 ? -q : q);
}

// base + trunc(d i / count) for the lanes' i from the count's along table (|d| <= kAlongReach).
inline VF AlongFrom(const float* table, int64_t base, int64_t d) {
  VF row;
  __builtin_memcpy(&row, table + (d + kAlongReach) * kAlongLines, sizeof row);
  return Broadcast(float(base)) + row;
}

// The steps at which each line passes the box's edges on one axis, as Edges in
// DistortKernelSmall.cpp.
template <int w>
inline void Edges(VF b, VF d, VF par, VF steps, VF end, VF e[w + 1]) {
  const VF zero = {}, one = Broadcast(1);
  const VI down = d < zero;
  const VF ad = Abs(d);
  const VI still = ad == zero;
  const VF safeAd = Max(ad, one);
  e[0] = Select(down, steps, zero);
  e[w] = Select(down, zero, steps);
  for (int k = 1; k < w; ++k) {
    const VF edge = Broadcast(float(128 * k));
    const VF need = Select(down, b - edge + one, edge - b);
    const VF j = FloorDiv(Max(need, zero) * end + safeAd - one, safeAd);
    VF m = Trunc((j - par + one) * 0.5f);
    m = Select(still & (need > zero), steps, m);
    e[k] = Min(m, steps);
  }
}

// The even (lane 0) and odd (lane 1) sums of a line count: even lines sit in even lanes.
inline VF2 ParitySums(VF c) {
#if SMALL_COUNT_LANES == 16
  const VF8 h8 = __builtin_shufflevector(c, c, 0, 1, 2, 3, 4, 5, 6, 7) +
                 __builtin_shufflevector(c, c, 8, 9, 10, 11, 12, 13, 14, 15);
#else
  const VF8 h8 = c;
#endif
  const VF4 h4 = __builtin_shufflevector(h8, h8, 0, 1, 2, 3) + __builtin_shufflevector(h8, h8, 4, 5, 6, 7);
  return __builtin_shufflevector(h4, h4, 0, 1) + __builtin_shufflevector(h4, h4, 2, 3);
}

// Each line's splats per pixel of the box, added to cells.
template <int W, int H>
inline void AddLines(VF ux, VF uy, VF lx, VF ly, VF par, VF steps, VF endV, VF cells[W * H]) {
  VF ex[W + 1], ey[H + 1];
  Edges<W>(ux, lx - ux, par, steps, endV, ex);
  Edges<H>(uy, ly - uy, par, steps, endV, ey);
  for (int y = 0; y < H; ++y) {
    const VF loY = Min(ey[y], ey[y + 1]), hiY = Max(ey[y], ey[y + 1]);
    for (int x = 0; x < W; ++x) {
      const VF lo = Max(loY, Min(ex[x], ex[x + 1]));
      const VF hi = Min(hiY, Max(ex[x], ex[x + 1]));
      cells[y * W + x] += Max(hi - lo, VF{});
    }
  }
}

template <int W, int H>
void CountBoxLanes(const Strip& s, const float* table, int64_t ox, int64_t oy, int xa, int xb, int ya, int yb, uint32_t* even,
                   uint32_t* odd) {
  VF lane, par;
  for (int k = 0; k < kLanes; ++k) lane[k] = float(k), par[k] = float(k & 1);
  const VF countV = Broadcast(float(s.count)), endV = Broadcast(float(s.end));
  const float evenSteps = float((s.end + 1) >> 1), oddSteps = float(s.end >> 1);
  const VF stepsV = Broadcast(evenSteps) + par * (oddSteps - evenSteps);
  // Up to kAlongLines lines take the sides' points from the table: the box holds the
  // corners, so the sides' steps lie within kAlongReach.
  VF cells[W * H] = {};
  for (int64_t i0 = 0; i0 < s.count; i0 += kLanes) {
    const VF i = Broadcast(float(i0)) + lane;
    // Lines past the last have no splats.
    const VF steps = Select(i < countV, stepsV, VF{});
    VF ux, uy, lx, ly;
    if (table) {
      const float* at = table + i0;
      ux = AlongFrom(at, s.ux0 - ox, s.ux1 - s.ux0), uy = AlongFrom(at, s.uy0 - oy, s.uy1 - s.uy0);
      lx = AlongFrom(at, s.lx0 - ox, s.lx1 - s.lx0), ly = AlongFrom(at, s.ly0 - oy, s.ly1 - s.ly0);
    } else {
      ux = Along(float(s.ux0 - ox), float(s.ux1 - s.ux0), i, countV);
      uy = Along(float(s.uy0 - oy), float(s.uy1 - s.uy0), i, countV);
      lx = Along(float(s.lx0 - ox), float(s.lx1 - s.lx0), i, countV);
      ly = Along(float(s.ly0 - oy), float(s.ly1 - s.ly0), i, countV);
    }
    AddLines<W, H>(ux, uy, lx, ly, par, steps, endV, cells);
  }
  // Every cell's sums first, so that the cells stay in registers (no index known only at run
  // time); then the pixels inside the tile.
  float sums[W * H][2];
  for (int c = 0; c < W * H; ++c) {
    const VF2 p = ParitySums(cells[c]);
    sums[c][0] = p[0], sums[c][1] = p[1];
  }
  for (int y = ya; y < yb; ++y)
    for (int x = xa; x < xb; ++x) even[y * W + x] = uint32_t(sums[y * W + x][0]), odd[y * W + x] = uint32_t(sums[y * W + x][1]);
}

template <int... K>
constexpr CountBoxTable LanesTable(std::integer_sequence<int, K...>) {
  return {&CountBoxLanes<K % kSmallSide + 1, K / kSmallSide + 1>...};
}

#endif
