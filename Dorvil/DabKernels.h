// The dab mask of one pixel row, as libmypaint's tiled surface renders it: an elliptical dab
// whose coverage falls off in two straight segments of the squared distance (the hardness), in
// its 15-bit fixed point (0..32768), sampled at pixel centres; a dab of less than 3 px radius
// takes libmypaint's anti-aliased distance instead. The dab's opacity is not in the mask: the
// target composes mask x opacity as libmypaint does. The scalar function is the definition;
// the SSE2 one is what the engine runs and gives the same bits.
#pragma once
#include <cstdint>

namespace dab {

constexpr uint32_t kOne = 1u << 15;  // libmypaint's fixed-point 1.0

struct Shape {
  float radius;       // pixels
  float invR2;        // 1 / radius^2
  float cosA;         // the ellipse's angle
  float sinA;
  float aspect;       // 1: round; larger squeezes the dab across its angle
  float hardness;     // 0..1: where the inner segment ends, in squared radius
  float offset1;      // inner segment: offset1 + rr x slope1
  float slope1;
  float offset2;      // outer segment: offset2 + rr x slope2
  float slope2;
  float aaStart;      // small dabs: the squared distance where anti-aliasing begins
  uint32_t opacity;   // 0..kOne, as libmypaint truncates the dab's opacity
};

// Radius of arcs and other dabs the engine places itself.
constexpr float kMinRadius = 0.5f;
// Dabs smaller than this libmypaint leaves out; so do we.
constexpr float kSmallestRadius = 0.1f;
// Below this radius the mask takes the anti-aliased distance.
constexpr float kAntialiasedBelow = 3.0f;

// The shape of a dab of the given radius, hardness (0..1), aspect (>= 1), angle (degrees) and
// opacity (0..1). A dab of hardness 0, opacity 0 or a radius below kSmallestRadius paints
// nothing (Empty).
Shape MakeShape(float radius, float hardness, float aspect, float angleDegrees, float opacity);
inline bool Empty(const Shape& s) {
  return s.opacity == 0 || !(s.hardness > 0.0f) || !(s.radius >= kSmallestRadius);
}

// Mask of n pixels of pixel row `row`, from pixel column `left` on, of a dab centred at
// (cx, cy) in the same pixel grid (pixel (i, j) has its centre at (i + 0.5, j + 0.5)).
void MaskRowScalar(uint16_t* out, int n, int left, int row, float cx, float cy, const Shape& s);
// Pixels begin..end-1 of such a row (the SSE2 kernel's tail).
void MaskSpanScalar(uint16_t* out, int begin, int end, int left, int row, float cx, float cy, const Shape& s);
void MaskRowSse2(uint16_t* out, int n, int left, int row, float cx, float cy, const Shape& s);

// libmypaint's "normal" dab over what is there, on an alpha of kOne full: the dab's own alpha
// mask x opacity over a.
inline uint32_t DabAlpha(uint32_t mask, uint32_t opacity) { return mask * opacity / kOne; }
inline uint32_t Over15(uint32_t a, uint32_t dabAlpha) { return dabAlpha + (kOne - dabAlpha) * a / kOne; }

// The glass keeps libmypaint's alpha doubled (0..65535, the top clamped), so that its high
// byte is the coverage the glass merge reads; halving gives the alpha back exactly.
inline uint32_t GlassTo15(uint16_t v) { return (uint32_t(v) + 1u) >> 1; }
inline uint16_t GlassFrom15(uint32_t a) { return uint16_t(a >= kOne ? 65535u : a * 2u); }

}  // namespace dab
