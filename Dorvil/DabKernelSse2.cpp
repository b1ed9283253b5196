#include <emmintrin.h>

#include "DabKernels.h"

namespace dab {

void MaskRowSse2(uint16_t* out, int n, int left, int row, float cx, float cy, const Shape& s) {
  int i = 0;
  // A small dab covers a few pixels and takes the anti-aliased distance: the scalar code alone.
  if (s.radius >= kAntialiasedBelow) {
    const __m128 sinA = _mm_set1_ps(s.sinA), cosA = _mm_set1_ps(s.cosA), aspect = _mm_set1_ps(s.aspect);
    const __m128 invR2 = _mm_set1_ps(s.invR2), hard = _mm_set1_ps(s.hardness);
    const __m128 offset1 = _mm_set1_ps(s.offset1), slope1 = _mm_set1_ps(s.slope1);
    const __m128 offset2 = _mm_set1_ps(s.offset2), slope2 = _mm_set1_ps(s.slope2);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    const __m128 scale = _mm_set1_ps(float(kOne)), centreX = _mm_set1_ps(cx);
    // The same steps as the scalar loop: (row + 0.5) - cy, then y x cos and y x sin.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128 yy = _mm_set1_ps((float(row) + 0.5f) - cy);
    const __m128 ycos = _mm_mul_ps(yy, cosA), ysin = _mm_mul_ps(yy, sinA);
    for (; i + 8 <= n; i += 8) {
      __m128i packed[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i column = _mm_add_epi32(_mm_set1_epi32(left + i + 4 * h), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 xx = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(column), half), centreX);
        const __m128 yr = _mm_mul_ps(_mm_sub_ps(ycos, _mm_mul_ps(xx, sinA)), aspect);
        const __m128 xr = _mm_add_ps(ysin, _mm_mul_ps(xx, cosA));
        const __m128 rr = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(yr, yr), _mm_mul_ps(xr, xr)), invR2);
        const __m128 inner = _mm_cmple_ps(rr, hard);
        const __m128 offset = _mm_or_ps(_mm_and_ps(inner, offset1), _mm_andnot_ps(inner, offset2));
        const __m128 slope = _mm_or_ps(_mm_and_ps(inner, slope1), _mm_andnot_ps(inner, slope2));
        __m128 opa = _mm_add_ps(offset, _mm_mul_ps(rr, slope));
        opa = _mm_andnot_ps(_mm_cmpgt_ps(rr, one), opa);
        packed[h] = _mm_sub_epi32(_mm_cvttps_epi32(_mm_max_ps(_mm_mul_ps(opa, scale), zero)), bias);
      }
      // 0..32768 through the signed pack: shifted down by 32768 and back.
      const __m128i words = _mm_xor_si128(_mm_packs_epi32(packed[0], packed[1]), flip);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
    }
  }
  MaskSpanScalar(out, i, n, left, row, cx, cy, s);
}

}  // namespace dab
