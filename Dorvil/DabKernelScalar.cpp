#include <algorithm>
#include <cmath>

#include "DabKernels.h"

namespace dab {

Shape MakeShape(float radius, float hardness, float aspect, float angleDegrees, float opacity) {
  Shape s{};
  s.radius = radius;
  s.invR2 = 1.0f / (radius * radius);
  // libmypaint's own steps: the angle in single precision, the radians and cosines in double.
  const double a = double(angleDegrees / 360.0f * 2.0f) * 3.14159265358979323846;
  s.cosA = float(std::cos(a));
  s.sinA = float(std::sin(a));
  s.aspect = std::max(aspect, 1.0f);
  s.hardness = std::clamp(hardness, 0.0f, 1.0f);
  const float h = s.hardness;
  s.offset1 = 1.0f;
  s.slope1 = h > 0.0f ? -(1.0f / h - 1.0f) : 0.0f;
  // A hard dab never reaches the outer segment inside its radius.
  s.offset2 = h < 1.0f ? h / (1.0f - h) : 0.0f;
  s.slope2 = h < 1.0f ? -h / (1.0f - h) : 0.0f;
  float aa = radius > 1.0f ? radius - 1.0f : 0.0f;
  aa *= aa / s.aspect;
  s.aaStart = aa;
  // As libmypaint's float-to-integer conversion of opacity x 2^15.
  s.opacity = uint32_t(std::clamp(opacity, 0.0f, 1.0f) * float(kOne));
  return s;
}

namespace {

// The squared distance of a point from the dab centre, unscaled, in the dab's own axes.
inline float Distance2(float x, float y, const Shape& s) {
  const float yr = (y * s.cosA - x * s.sinA) * s.aspect;
  const float xr = y * s.sinA + x * s.cosA;
  return yr * yr + xr * xr;
}

// A small dab's squared distance of pixel (xp, yp) in radii: the pixel's visibility at its point
// nearest the centre, lowered by how much the dab falls off across the pixel.
float AntialiasedRr(int xp, int yp, float x, float y, const Shape& s) {
  const float right = x - float(xp), bottom = y - float(yp);
  const float centreX = right - 0.5f, centreY = bottom - 0.5f;
  const float left = right - 1.0f, top = bottom - 1.0f;
  float nearX = 0.0f, nearY = 0.0f, rrNear = 0.0f;
  if (!(left < 0.0f && right > 0.0f && top < 0.0f && bottom > 0.0f)) {
    // The pixel centre's foot on the dab's axis, kept inside the pixel.
    const float t = (centreX * s.cosA + centreY * s.sinA) / (s.cosA * s.cosA + s.sinA * s.sinA);
    nearX = s.cosA * t;
    nearY = s.sinA * t;
    nearX = nearX > right ? right : (nearX < left ? left : nearX);
    nearY = nearY > bottom ? bottom : (nearY < top ? top : nearY);
    rrNear = Distance2(nearX, nearY, s) * s.invR2;
  }
  if (rrNear > 1.0f) return rrNear;
  const float side = (centreX - s.cosA) * s.sinA - s.cosA * (centreY + s.sinA);
  // The radius of a circle of area 1.
  const float unit = std::sqrt(float(1.0 / 3.14159265358979323846));
  const float farX = side < 0.0f ? nearX - s.sinA * unit : nearX + s.sinA * unit;
  const float farY = side < 0.0f ? nearY + s.cosA * unit : nearY - s.cosA * unit;
  const float rFar = Distance2(farX, farY, s);
  const float rrFar = rFar * s.invR2;
  if (rFar < s.aaStart) return (rrFar + rrNear) * 0.5f;
  float visible = 1.0f - rrNear;
  visible /= 1.0f + (rrFar - rrNear);
  return 1.0f - visible;
}

// Each step is one IEEE single operation in the order the SSE2 kernel takes them.
inline uint16_t MaskAt(float rr, const Shape& s) {
  const bool inner = rr <= s.hardness;
  float opa = (inner ? s.offset1 : s.offset2) + rr * (inner ? s.slope1 : s.slope2);
  if (rr > 1.0f) opa = 0.0f;
  return uint16_t(int(std::max(opa * float(kOne), 0.0f)));
}

}  // namespace

void MaskSpanScalar(uint16_t* out, int begin, int end, int left, int row, float cx, float cy, const Shape& s) {
  if (s.radius < kAntialiasedBelow) {
    for (int i = begin; i < end; ++i) out[i] = MaskAt(AntialiasedRr(left + i, row, cx, cy, s), s);
    return;
  }
  const float yy = (float(row) + 0.5f) - cy;
  for (int i = begin; i < end; ++i) {
    const float xx = (float(left + i) + 0.5f) - cx;
    const float yr = (yy * s.cosA - xx * s.sinA) * s.aspect;
    const float xr = yy * s.sinA + xx * s.cosA;
    out[i] = MaskAt((yr * yr + xr * xr) * s.invR2, s);
  }
}

void MaskRowScalar(uint16_t* out, int n, int left, int row, float cx, float cy, const Shape& s) {
  MaskSpanScalar(out, 0, n, left, row, cx, cy, s);
}

}  // namespace dab
