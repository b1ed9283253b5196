// The small strip's box counts eight lines at a time and its sums added, built for AVX2.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <utility>

#include "SmallStrip.h"
#include "SplatMix.h"
#include "TargetSimd.h"

namespace distort {
namespace {
TARGET_BEGIN("avx2")
#define SMALL_COUNT_LANES 8
#include "SmallCountLanes.h"
TARGET_END
}  // namespace

namespace {
// Where cell c of a box w pixels wide lies in the tile from its top-left pixel: kCellAt[w - 1][c].
constexpr std::array<std::array<int, kSmallSide * kSmallSide>, kSmallSide> CellOffsets() {
  std::array<std::array<int, kSmallSide * kSmallSide>, kSmallSide> at{};
  for (int w = 1; w <= kSmallSide; ++w)
    for (int c = 0; c < kSmallSide * kSmallSide; ++c) at[size_t(w - 1)][size_t(c)] = c / w * kTile + c % w;
  return at;
}
constexpr auto kCellAt = CellOffsets();
}  // namespace

TARGET_BEGIN("avx2")
// As AddBoxSse2: an entry's colour and t sums in one register, w and n in another. A box
// inside the tile (the most) goes cell by cell in one loop, so that its size costs one branch
// to guess, not one a row.
void AddBoxAvx2(const SmallBox& b, const SplatValue v[2], AccEntry* tile) {
  const __m256i a0 = _mm256_set_epi64x(v[0].t, v[0].rw, v[0].gw, v[0].bw);
  const __m256i a1 = _mm256_set_epi64x(v[1].t, v[1].rw, v[1].gw, v[1].bw);
  const __m128i c0 = _mm_set_epi64x(1, v[0].w), c1 = _mm_set_epi64x(1, v[1].w);
  auto add = [&](int c, AccEntry& e) __attribute__((always_inline)) {
    const __m256i n0 = _mm256_set1_epi32(int32_t(b.even[c])), n1 = _mm256_set1_epi32(int32_t(b.odd[c]));
    __m256i* sums = reinterpret_cast<__m256i*>(&e.b);
    __m128i* rest = reinterpret_cast<__m128i*>(&e.w);
    _mm256_storeu_si256(sums, _mm256_add_epi64(_mm256_loadu_si256(sums), _mm256_add_epi64(_mm256_mul_epu32(n0, a0),
                                                                                        _mm256_mul_epu32(n1, a1))));
    _mm_store_si128(rest, _mm_add_epi64(_mm_load_si128(rest), _mm_add_epi64(_mm_mul_epu32(_mm256_castsi256_si128(n0), c0),
                                                                            _mm_mul_epu32(_mm256_castsi256_si128(n1), c1))));
  };
  if (b.xa == 0 && b.xb == b.w && b.ya == 0 && b.yb == b.h) {
    AccEntry* corner = tile + b.y0 * kTile + b.x0;
    const int* at = kCellAt[size_t(b.w - 1)].data();
    for (int c = 0; c < b.w * b.h; ++c) add(c, corner[at[c]]);
    return;
  }
  for (int y = b.ya; y < b.yb; ++y)
    for (int x = b.xa; x < b.xb; ++x) add(y * b.w + x, tile[(b.y0 + y) * kTile + b.x0 + x]);
}
TARGET_END

const CountBoxTable kCountBoxAvx2 = LanesTable(std::make_integer_sequence<int, kSmallSide * kSmallSide>());

}  // namespace distort
