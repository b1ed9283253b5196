// What the production splat kernels share: stepping a position along a side without a
// division per step, and the colour mixes of a strip's splats, exact in double precision
// (the side mix of an i group and the splat value of a j group).
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "DistortKernels.h"

namespace distort {

// trunc(a / b) for |a| < 2^53 and 0 < |b| < 2^53: the rounded double quotient never reaches
// the next integer, since the distance to it is at least 1 / |b|.
inline int64_t Quot(int64_t a, int64_t b) { return int64_t(double(a) / double(b)); }

// trunc(a / b) for 0 <= a < 2^50 and b > 0 through inv = 1 / b: the product is within one
// of the quotient, and the remainder corrects it. Cheaper than a division where one
// reciprocal serves several quotients.
inline int64_t QuotBy(int64_t a, int64_t b, double inv) {
  int64_t q = int64_t(double(a) * inv);
  const int64_t r = a - q * b;
  q -= r < 0;
  q += r >= b;
  return q;
}

// base + trunc(d * k / m) for k = k0, k0 + step, k0 + 2 step, ...
struct Walk {
  int64_t base = 0, q = 0, r = 0, dq = 0, dr = 0, m = 1;
  bool neg = false;
  void Init(int64_t b, int64_t d, int64_t mm, int64_t k0, int64_t step) {
    base = b, m = mm, neg = d < 0;
    const int64_t ad = neg ? -d : d;
    // Quotients in double precision: an integer division takes several times as long.
    q = Quot(ad * k0, m), r = ad * k0 - q * m;
    dq = Quot(ad * step, m), dr = ad * step - dq * m;
  }
  // The same from k0 = 0 with step 1 (|d| < 2^50), through inv = 1 / m.
  void InitBy(int64_t b, int64_t d, int64_t mm, double inv) {
    base = b, m = mm, neg = d < 0;
    const int64_t ad = neg ? -d : d;
    q = 0, r = 0;
    dq = QuotBy(ad, m, inv), dr = ad - dq * m;
  }
  // The same from k0 = 0 or 1 with step 2, given |d| / m and |d| % m.
  void InitPair(int64_t b, int64_t d, int64_t mm, int64_t k0, int64_t q1, int64_t r1) {
    base = b, m = mm, neg = d < 0;
    const bool carry = 2 * r1 >= m;
    dq = 2 * q1 + carry, dr = 2 * r1 - (carry ? m : 0);
    q = k0 ? q1 : 0, r = k0 ? r1 : 0;
  }
  int64_t Value() const { return neg ? base - q : base + q; }
  void Next() {
    q += dq, r += dr;
    // A select rather than a product: the next step waits on it.
    const bool carry = r >= m;
    q += carry, r -= carry ? m : 0;
  }
};

// a / m and a % m for 0 <= a < 2^50 through the reciprocal, corrected to the exact values.
inline void DivMod(int64_t a, int64_t m, double inv, int64_t& q, int64_t& r) {
  q = int64_t(double(a) * inv);
  r = a - q * m;
  if (r < 0) {
    --q, r += m;
  } else if (r >= m) {
    ++q, r -= m;
  }
}

// trunc(a / b) for |a| < 2^50 and b > 0 through inv = 1 / b.
inline int64_t TruncBy(int64_t a, int64_t b, double inv) { return a < 0 ? -QuotBy(-a, b, inv) : QuotBy(a, b, inv); }

// 1 / v for the last v asked: neighbouring strips share their step counts and weights.
struct Reciprocal {
  int64_t v = 0;
  double inv = 0;
  double Of(int64_t x) {
    if (x != v) v = x, inv = 1.0 / double(x);
    return inv;
  }
};

struct Mix {
  int64_t c[3];
  int64_t d;
};
// The colour and weight of a side at step i of count (invCount = 1 / count).
inline Mix MixSide(const Texel& p, const Texel& q, int64_t i, int64_t count, double invCount) {
  const int64_t u = QuotBy((count - i + 1) * p.a, count, invCount), v = i ? QuotBy(i * q.a, count, invCount) : 0;
  Mix m;
  m.d = u + v;
  if (m.d > 0 && v > 0) {
    const double inv = 1.0 / double(m.d);
    m.c[0] = QuotBy(u * p.b + v * q.b, m.d, inv);
    m.c[1] = QuotBy(u * p.g + v * q.g, m.d, inv);
    m.c[2] = QuotBy(u * p.r + v * q.r, m.d, inv);
  } else {
    // Without a weight of q the mix is p's colour itself.
    m.c[0] = p.b, m.c[1] = p.g, m.c[2] = p.r;
  }
  return m;
}
inline Mix MixSide(const Texel& p, const Texel& q, int64_t i, int64_t count) {
  return MixSide(p, q, i, count, 1.0 / double(count));
}

// What one splat adds to its entry: colour x w (blue, green, red), t, w; n grows by one.
struct SplatValue {
  int64_t bw, gw, rw, t, w;
};
// The splat value at step j of end between the upper and lower side mixes (invEnd = 1 / end).
inline SplatValue MakeValue(const Mix& up, const Mix& lo, int64_t j, int64_t end, double invEnd, Reciprocal& ofT) {
  const int64_t gu = QuotBy((end - j + 1) * up.d, end, invEnd), gl = j ? QuotBy(lo.d * j, end, invEnd) : 0;
  int64_t t = gu + gl, cm[3];
  if (t > 0 && gl > 0) {
    const double inv = ofT.Of(t);
    for (int c = 0; c < 3; ++c) cm[c] = QuotBy(up.c[c] * gu + lo.c[c] * gl, t, inv);
  } else {
    // Without a lower weight the mix is the upper colour itself.
    for (int c = 0; c < 3; ++c) cm[c] = up.c[c];
    if (t < 0) t = 0;
  }
  const int64_t w = (t + 15) / 16;
  return SplatValue{cm[0] * w, cm[1] * w, cm[2] * w, t, w};
}
inline SplatValue MakeValue(const Mix& up, const Mix& lo, int64_t j, int64_t end) {
  Reciprocal ofT;
  return MakeValue(up, lo, j, end, 1.0 / double(end), ofT);
}

// What n splats of one value add to their entry: the sums wrap as n single adds would.
inline void AddSplats(AccEntry& e, const SplatValue& v, uint64_t n) {
  e.b += n * uint64_t(v.bw);
  e.g += n * uint64_t(v.gw);
  e.r += n * uint64_t(v.rw);
  e.t += n * uint64_t(v.t);
  e.w += n * uint64_t(v.w);
  e.n += n;
}

// The k in [a, b) of parity par (0 <= a <= b).
inline int64_t OfParity(int64_t a, int64_t b, int64_t par) { return ((b - par + 1) >> 1) - ((a - par + 1) >> 1); }

// A strip of one side group and one step group (count <= hPer, end <= jPeriod) mixes its
// sides at i = 0 alone, where they take the colours of P and P2: its splats of even i take
// P's colour at j = 0, those of odd i the mix at j = 1, and their weights depend only on the
// alphas of P and P2 and on the steps. Neighbouring strips mostly share those.
struct OneGroupWeights {
  int32_t pa = -1, p2a = -1;
  int64_t count = 0, end = 0;
  int64_t t0 = 0, w0 = 0;        // j = 0
  int64_t t1 = 0, w1 = 0, gu1 = 0, gl1 = 0;  // j = 1
  bool mix1 = false;             // j = 1 mixes P2's colour in
  __m128 gu1f = _mm_setzero_ps(), gl1f = _mm_setzero_ps(), t1f = _mm_set1_ps(1);  // for OddColour

  void Make(const Strip& s, double invCount, double invEnd) {
    pa = s.P.a, p2a = s.P2.a, count = s.count, end = s.end;
    const Mix up = MixSide(s.P, s.Q, 0, s.count, invCount), lo = MixSide(s.P2, s.Q2, 0, s.count, invCount);
    // As MakeValue: no lower weight at j = 0; a negative sum of weights counts as none.
    t0 = std::max<int64_t>(0, QuotBy((s.end + 1) * up.d, s.end, invEnd)), w0 = (t0 + 15) / 16;
    gu1 = QuotBy(s.end * up.d, s.end, invEnd), gl1 = QuotBy(lo.d, s.end, invEnd);
    t1 = gu1 + gl1, mix1 = t1 > 0 && gl1 > 0;
    if (t1 < 0) t1 = 0;
    w1 = (t1 + 15) / 16;
    gu1f = _mm_set1_ps(float(gu1)), gl1f = _mm_set1_ps(float(gl1)), t1f = _mm_set1_ps(mix1 ? float(t1) : 1.0f);
  }
  // The colour of the odd splats, the mix at j = 1 (blue, green, red first). The
  // channels at once in single precision: the weights stay below 2^10 and the channels
  // below 2^8, so the sums are exact integers below 2^19, and the truncated quotient of such
  // integers is the exact one (see Quot).
  __m128i OddColour(const Texel& P, const Texel& P2) const {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&P));
    if (!mix1) return p;
    const __m128 up = _mm_cvtepi32_ps(p);
    const __m128 lo = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&P2)));
    return _mm_cvttps_epi32(_mm_div_ps(_mm_add_ps(_mm_mul_ps(up, gu1f), _mm_mul_ps(lo, gl1f)), t1f));
  }
  void OddColour(const Texel& P, const Texel& P2, int32_t c[4]) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), OddColour(P, P2));
  }
  // The splat values of the strip's even and odd i, from the weights of the last strip with
  // the same alphas and steps.
  static void Values(const Strip& s, SplatValue v[2]) {
    thread_local OneGroupWeights k;
    k.ValuesOf(s, v);
  }
  // The same, from these weights where they fit the strip.
  void ValuesOf(const Strip& s, SplatValue v[2]) {
    if (pa != s.P.a || p2a != s.P2.a || count != s.count || end != s.end)
      Make(s, 1.0 / double(s.count), 1.0 / double(s.end));
    const int64_t up[3] = {s.P.b, s.P.g, s.P.r};
    int32_t c1[4];
    OddColour(s.P, s.P2, c1);
    v[0] = SplatValue{up[0] * w0, up[1] * w0, up[2] * w0, t0, w0};
    v[1] = SplatValue{c1[0] * w1, c1[1] * w1, c1[2] * w1, t1, w1};
  }
  static uint64_t Splats(int64_t count, int64_t end, int64_t par) {
    return uint64_t(OfParity(0, count, par) * OfParity(0, end, par));
  }
};

// The splats of strips of one side group and one step group that fall wholly in one entry,
// summed: a strip adds its even splats of P's colour and its odd splats of the mix at j = 1,
// whose counts and weights depend only on the alphas of P and P2 and on the steps, kept
// from the last strip with the same ones. Neighbouring strips that share an entry are summed
// apart and the entry takes them once (the sums wrap as the single adds would).
class OnePixelSums {
 public:
  explicit OnePixelSums(AccEntry* tile) : tile_(tile) {}
  ~OnePixelSums() { Flush(); }
  OnePixelSums(const OnePixelSums&) = delete;
  OnePixelSums& operator=(const OnePixelSums&) = delete;

  // The strip of samples P (upper start) and P2 (lower start) with count and end steps, all
  // of whose splats land on entry index.
  void Add(int64_t index, const Texel& P, const Texel& P2, int64_t count, int64_t end) {
    // The pending strips share their weights: their colours are summed as they come and
    // weighed once, when the entry takes them (the sums wrap as the single adds would).
    if (P.a != key_.P.a || P2.a != key_.P2.a || count != key_.count || end != key_.end) Make(P, P2, count, end);
    if (index != index_ || strips_ == kMostPending) {
      Flush();
      index_ = index;
    }
    even_ = _mm_add_epi32(even_, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&P)));
    odd_ = _mm_add_epi32(odd_, k_.OddColour(P, P2));
    ++strips_;
  }
  // The same for an unturned strip whose splats' columns run from x0 to x1 and rows from y0
  // to y1 (x0 <= x1, y0 <= y1, at most one pixel edge between each pair, all in the tile).
  void AddUnturned(int64_t x0, int64_t x1, int64_t y0, int64_t y1, const Texel& P, const Texel& P2, int64_t count,
                   int64_t end) {
    AddParts(tile_ + (y0 >> 7) * kTile + (x0 >> 7), SplitAt(x0, x1, count), SplitAt(y0, y1, end), P, P2, count, end);
  }
  // A row of such strips, k from `from` to `to`: strip k's columns run from x[k][0] to
  // x[k + 1][0] (non-decreasing), its rows from y0 to y1, its samples are top[k] and
  // bottom[k], its steps count and ends[k]. Neighbours share their rows' split.
  void AddUnturnedRow(const int64_t (*x)[2], int64_t y0, int64_t y1, const Texel* top, const Texel* bottom,
                      int64_t count, const int64_t* ends, int from, int to) {
    const int64_t row = y0 >> 7;
    const bool oneRow = (y1 >> 7) == row;
    int64_t lastEnd = -1, splitJ = 0;
    for (int k = from; k < to; ++k) {
      const int64_t end = ends[k], x0 = x[k][0], x1 = x[k + 1][0];
      if (end != lastEnd) lastEnd = end, splitJ = oneRow ? end : SplitAt(y0, y1, end);
      const int64_t splitI = (x1 >> 7) == (x0 >> 7) ? count : SplitAt(x0, x1, count);
      if (splitI == count && splitJ == end) {
        // Every splat in the first pixel (a strip ending on a pixel edge stops short of it).
        Add(row * kTile + (x0 >> 7), top[k], bottom[k], count, end);
        continue;
      }
      AddParts(tile_ + row * kTile + (x0 >> 7), splitI, splitJ, top[k], bottom[k], count, end);
    }
  }
  void Flush() {
    if (strips_) {
      alignas(16) int32_t c0[4], c1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c0), even_);
      _mm_store_si128(reinterpret_cast<__m128i*>(c1), odd_);
      AccEntry& e = tile_[index_];
      e.b += nw0_ * uint64_t(c0[0]) + nw1_ * uint64_t(c1[0]);
      e.g += nw0_ * uint64_t(c0[1]) + nw1_ * uint64_t(c1[1]);
      e.r += nw0_ * uint64_t(c0[2]) + nw1_ * uint64_t(c1[2]);
      e.t += strips_ * t_sum_, e.w += strips_ * w_sum_, e.n += strips_ * n_sum_;
    }
    even_ = odd_ = _mm_setzero_si128();
    strips_ = 0;
    index_ = -1;
  }

 private:
  // The first step k whose position from + trunc((to - from) k / steps) reaches the pixel
  // after from's, or steps when to lies in from's pixel.
  static int64_t SplitAt(int64_t from, int64_t to, int64_t steps) {
    const int64_t need = ((from >> 7) + 1) * 128 - from, d = to - from;
    return (to >> 7) == (from >> 7) ? steps : std::min(steps, Quot(need * steps + d - 1, d));
  }
  // The splats of an unturned strip into the two columns and rows from at: i's column and j's
  // row part at splitI and splitJ.
  void AddParts(AccEntry* at, int64_t splitI, int64_t splitJ, const Texel& P, const Texel& P2, int64_t count,
                int64_t end) {
    uint64_t c0[3], c1[3];
    Colours(P, P2, count, end, c0, c1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const int64_t i0 = x ? splitI : 0, i1 = x ? count : splitI, j0 = y ? splitJ : 0, j1 = y ? end : splitJ;
        if (i0 >= i1 || j0 >= j1) continue;
        const uint64_t n0 = uint64_t(OfParity(i0, i1, 0) * OfParity(j0, j1, 0));
        const uint64_t n1 = uint64_t(OfParity(i0, i1, 1) * OfParity(j0, j1, 1));
        AccEntry& e = at[y * kTile + x];
        const uint64_t w0 = n0 * uint64_t(k_.w0), w1 = n1 * uint64_t(k_.w1);
        e.b += w0 * c0[0] + w1 * c1[0], e.g += w0 * c0[1] + w1 * c1[1], e.r += w0 * c0[2] + w1 * c1[2];
        e.t += n0 * uint64_t(k_.t0) + n1 * uint64_t(k_.t1), e.w += w0 + w1, e.n += n0 + n1;
      }
  }
  // The colours of the even splats (P's) and of the odd ones (the mix at j = 1).
  void Colours(const Texel& P, const Texel& P2, int64_t count, int64_t end, uint64_t c0[3], uint64_t c1[3]) {
    if (P.a != key_.P.a || P2.a != key_.P2.a || count != key_.count || end != key_.end) Make(P, P2, count, end);
    c0[0] = uint64_t(P.b), c0[1] = uint64_t(P.g), c0[2] = uint64_t(P.r);
    int32_t c[4];
    k_.OddColour(P, P2, c);
    c1[0] = uint64_t(c[0]), c1[1] = uint64_t(c[1]), c1[2] = uint64_t(c[2]);
  }
  // New weights: the pending strips take the old ones first.
  void Make(const Texel& P, const Texel& P2, int64_t count, int64_t end) {
    Flush();
    key_ = Strip{};
    key_.P = P, key_.P2 = P2, key_.Q = P, key_.Q2 = P2, key_.count = count, key_.end = end;
    k_.Make(key_, 1.0 / double(count), 1.0 / double(end));
    const uint64_t n0 = OneGroupWeights::Splats(count, end, 0), n1 = OneGroupWeights::Splats(count, end, 1);
    nw0_ = n0 * uint64_t(k_.w0), nw1_ = n1 * uint64_t(k_.w1);
    t_sum_ = n0 * uint64_t(k_.t0) + n1 * uint64_t(k_.t1);
    w_sum_ = nw0_ + nw1_;
    n_sum_ = n0 + n1;
  }

  AccEntry* tile_;
  Strip key_{};  // the alphas and steps the weights are for (none yet: count 0)
  OneGroupWeights k_;
  uint64_t nw0_ = 0, nw1_ = 0, t_sum_ = 0, w_sum_ = 0, n_sum_ = 0;
  // The pending strips of entry index_: their count and the sums of their even and odd
  // splats' colours (blue, green, red in the first lanes), below 2^31 for up to kMostPending.
  static constexpr uint64_t kMostPending = uint64_t(1) << 22;
  int64_t index_ = -1;
  uint64_t strips_ = 0;
  __m128i even_ = _mm_setzero_si128(), odd_ = _mm_setzero_si128();
};

}  // namespace distort
