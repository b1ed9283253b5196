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
typedef int32_t VH __attribute__((vector_size(2 * kLanes)));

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

// Each pair of neighbouring lane groups of a and b summed: the result holds a's sums in its
// lower half and b's in its upper one. Fold16 halves groups of 16 lanes (one cell a vector),
// Fold8 groups of 8, Fold4 groups of 4, down to each cell's even and odd sums in two
// neighbouring lanes (lines of one parity sit in lanes of that parity).
#if SMALL_COUNT_LANES == 16
inline VF Fold16(VF a, VF b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
         __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
}
inline VF Fold8(VF a, VF b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27) +
         __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
}
inline VF Fold4(VF a, VF b) {
  return __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29) +
         __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27, 30, 31);
}
#else
inline VF Fold8(VF a, VF b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}
inline VF Fold4(VF a, VF b) {
  return __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13) + __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
}
#endif

// The even and odd sums of each of n cells' lanes into even[] and odd[], n rounded up to
// kLanes / 2 cells (the rest 0), straight from the registers.
template <int n>
inline void ParitySums(const VF cells[n], uint32_t* even, uint32_t* odd) {
  constexpr int per = kLanes / 2;  // cells a folded vector holds
  for (int g = 0; g < n; g += per) {
    VF v[per];
    for (int k = 0; k < per; ++k) v[k] = g + k < n ? cells[g + k] : VF{};
#if SMALL_COUNT_LANES == 16
    VF h[4];
    for (int k = 0; k < 4; ++k) h[k] = Fold16(v[2 * k], v[2 * k + 1]);
    const VF sums = Fold4(Fold8(h[0], h[1]), Fold8(h[2], h[3]));
#else
    const VF sums = Fold4(Fold8(v[0], v[1]), Fold8(v[2], v[3]));
#endif
    const VI counts = __builtin_convertvector(sums, VI);
#if SMALL_COUNT_LANES == 16
    const VH evens = __builtin_shufflevector(counts, counts, 0, 2, 4, 6, 8, 10, 12, 14);
    const VH odds = __builtin_shufflevector(counts, counts, 1, 3, 5, 7, 9, 11, 13, 15);
#else
    const VH evens = __builtin_shufflevector(counts, counts, 0, 2, 4, 6);
    const VH odds = __builtin_shufflevector(counts, counts, 1, 3, 5, 7);
#endif
    __builtin_memcpy(even + g, &evens, sizeof evens);
    __builtin_memcpy(odd + g, &odds, sizeof odds);
  }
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
  auto step = [&](int64_t i0) __attribute__((always_inline)) {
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
  };
  // A strip with its table takes all the table's lines (those past its last have no steps), a
  // fixed number of steps: straight code without a loop.
  if (table)
    for (int i0 = 0; i0 < kAlongLines; i0 += kLanes) step(i0);
  else
    for (int64_t i0 = 0; i0 < s.count; i0 += kLanes) step(i0);
  // All the box's cells' sums at once, so that the cells stay in registers (no index known
  // only at run time), without a branch: those outside the tile are never read.
  static_assert((W * H + kLanes / 2 - 1) / (kLanes / 2) * (kLanes / 2) <= kSmallSide * kSmallSide);
  (void)xa, (void)xb, (void)ya, (void)yb;
  ParitySums<W * H>(cells, even, odd);
}

template <int... K>
constexpr CountBoxTable LanesTable(std::integer_sequence<int, K...>) {
  return {&CountBoxLanes<K % kSmallSide + 1, K / kSmallSide + 1>...};
}

#endif
