// The small strip's box counts eight lines at a time and its sums added, built for AVX2.
#include <immintrin.h>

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

TARGET_BEGIN("avx2")
// As AddBoxSse2: an entry's colour and t sums in one register, w and n in another.
void AddBoxAvx2(const SmallBox& b, const SplatValue v[2], AccEntry* tile) {
  const __m256i a0 = _mm256_set_epi64x(v[0].t, v[0].rw, v[0].gw, v[0].bw);
  const __m256i a1 = _mm256_set_epi64x(v[1].t, v[1].rw, v[1].gw, v[1].bw);
  const __m128i c0 = _mm_set_epi64x(1, v[0].w), c1 = _mm_set_epi64x(1, v[1].w);
  for (int y = b.ya; y < b.yb; ++y)
    for (int x = b.xa; x < b.xb; ++x) {
      const __m256i n0 = _mm256_set1_epi32(int32_t(b.even[y * b.w + x]));
      const __m256i n1 = _mm256_set1_epi32(int32_t(b.odd[y * b.w + x]));
      AccEntry& e = tile[(b.y0 + y) * kTile + b.x0 + x];
      __m256i* sums = reinterpret_cast<__m256i*>(&e.b);
      __m128i* rest = reinterpret_cast<__m128i*>(&e.w);
      _mm256_storeu_si256(sums, _mm256_add_epi64(_mm256_loadu_si256(sums), _mm256_add_epi64(_mm256_mul_epu32(n0, a0),
                                                                                          _mm256_mul_epu32(n1, a1))));
      _mm_store_si128(rest, _mm_add_epi64(_mm_load_si128(rest), _mm_add_epi64(_mm_mul_epu32(_mm256_castsi256_si128(n0), c0),
                                                                              _mm_mul_epu32(_mm256_castsi256_si128(n1), c1))));
    }
}
TARGET_END

const CountBoxTable kCountBoxAvx2 = LanesTable(std::make_integer_sequence<int, kSmallSide * kSmallSide>());

}  // namespace distort
