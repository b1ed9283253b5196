/*
 * Maps the published brush items onto a libmypaint brush's base values and pressure curves, and
 * back again. ValuesFromBrush reads what a brush's settings stand for. ApplyToBrush writes only
 * the items whose clamped value differs from that reading, so an untouched preset keeps its exact
 * settings. Each pressure item is measured by the mean drop of its curve over pressures 0..1.
 * Changing it scales that curve about its full-pressure value, which keeps the curve's shape.
 * Radius values map to pixels through a quadratic.
 */
#include "BrushItems.h"

#include <mypaint-brush.h>

#include <algorithm>
#include <cmath>

namespace dorvil {
namespace {

constexpr float kRadiusLow = 0.5f;
constexpr float kRadiusHigh = 250.0f;
// A full pressure-to-size setting still leaves this share of the radius at zero pressure.
constexpr float kSmallestPressureSize = 0.05f;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
// For example, 0.456 becomes 46 before clamping.
int32_t Percent(float v, int32_t lo, int32_t hi) { return Clamp(int32_t(std::lround(v * 100.0f)), lo, hi); }

// Rows are in BrushItem order; the min and max give each item's range.
const PropertyItem kItems[ITEM_COUNT] = {
    {0, PROP_TYPE_RANGE, 0, 0, kRadiusMin, kRadiusMax, u"RADIUS", u"半径", nullptr, u"笔刷的大小"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"OPACITY", u"不透明度", nullptr, u"整笔笔迹的强度，在笔迹结束时施加一次"},
    {0, PROP_TYPE_CHOICE, 0, 0, 0, 7, u"RASTER", u"光栅", u"正常|明|暗|光|影|透明|透暗|反", u"笔迹与图层的合成方法"},
    {0, PROP_TYPE_BOOL, 0, 0, 0, 1, u"OPERATEMODE", u"弧线", nullptr, u"以三点弧线作画"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"HARDNESS", u"硬度", nullptr, u"笔尖边缘的硬度"},
    {0, PROP_TYPE_RANGE, 0, 0, 5, 200, u"SPACING", u"间距", nullptr, u"笔点之间的距离（半径的百分比）"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"PRESSURESIZE", u"压感>大小", nullptr, u"轻压时笔迹变细的程度"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"PRESSUREOPACITY", u"压感>不透明度", nullptr, u"轻压时笔迹变淡的程度"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"SMOOTHING", u"平滑", nullptr, u"笔迹跟随光标的迟缓程度，越大越平滑"},
    {0, PROP_TYPE_RANGE, 0, 0, 0, 100, u"JITTER", u"抖动", nullptr, u"笔点的随机偏移（直径的百分比）"},
};

float Base(MyPaintBrush* b, MyPaintBrushSetting s) { return mypaint_brush_get_base_value(b, s); }

// A setting's pressure curve: the offset it adds to the base value, as libmypaint evaluates it
// (linear between points, extended beyond the ends, a vertical step taking its lower side).
class PressureCurve {
 public:
  PressureCurve(MyPaintBrush* b, MyPaintBrushSetting s) : m_brush(b), m_setting(s) {
    m_n = mypaint_brush_get_mapping_n(b, s, MYPAINT_BRUSH_INPUT_PRESSURE);
  }
  bool Present() const { return m_n >= 2; }
  float At(float x) const {
    float x0, y0, x1, y1;
    Point(0, &x0, &y0);
    Point(1, &x1, &y1);
    // The walk stops at the segment holding x, or at the last one, so x beyond either end
    // extrapolates the end segment.
    for (int i = 2; i < m_n && x > x1; ++i) {
      x0 = x1;
      y0 = y1;
      Point(i, &x1, &y1);
    }
    // Avoids dividing by zero when x0 == x1; a flat segment returns its level directly.
    if (x0 == x1 || y0 == y1) return y0;
    // With points (0,-1) and (1,0), x = 0.25 gives (0·0.25 + -1·0.75)/1 = -0.75.
    return (y1 * (x - x0) + y0 * (x1 - x)) / (x1 - x0);
  }
  // How far the curve lies below its full-pressure value on average over 0..1.
  float MeanDrop() const {
    if (!Present()) return 0.0f;
    constexpr int kSteps = 256;
    double sum = 0.0;
    // Samples the midpoints of 256 equal slices, starting at 0.5/256.
    for (int i = 0; i < kSteps; ++i) sum += At((float(i) + 0.5f) / float(kSteps));
    // For a line from -d at 0 to 0 at 1, the mean is -d/2, so the drop is d/2.
    return At(1.0f) - float(sum / kSteps);
  }
  // Every point's offset from the full-pressure value times k.
  void ScaleAboutFull(float k) {
    // Each point moves affinely about the full value, so At(1) is unchanged and MeanDrop is
    // multiplied by k.
    const float full = At(1.0f);
    for (int i = 0; i < m_n; ++i) {
      float x, y;
      Point(i, &x, &y);
      mypaint_brush_set_mapping_point(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, i, x, full + (y - full) * k);
    }
  }
  // A straight line from (0, low) to (1, high), or no curve.
  void SetLine(float low, float high) {
    m_n = 2;
    mypaint_brush_set_mapping_n(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, 2);
    mypaint_brush_set_mapping_point(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, 0, 0.0f, low);
    mypaint_brush_set_mapping_point(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, 1, 1.0f, high);
  }
  void Remove() {
    m_n = 0;
    mypaint_brush_set_mapping_n(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, 0);
  }

 private:
  void Point(int i, float* x, float* y) const {
    mypaint_brush_get_mapping_point(m_brush, m_setting, MYPAINT_BRUSH_INPUT_PRESSURE, i, x, y);
  }
  MyPaintBrush* m_brush;
  MyPaintBrushSetting m_setting;
  int m_n;
};

// Pressure to size as a share 0..1: how much zero pressure shrinks the radius, for the
// straight line (in the logarithmic radius) with the curve's mean drop.
float SizeShare(MyPaintBrush* b) {
  // A line from -d to 0 in log radius has a mean drop of d/2, so 2·MeanDrop recovers d. Zero
  // pressure then gives exp(-d) of the radius; with d = ln 2 the share is 0.5.
  return 1.0f - std::exp(-2.0f * PressureCurve(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC).MeanDrop());
}
// Pressure to opacity as a share 0..1 of the full-pressure opacity factor, likewise.
float FadeShare(MyPaintBrush* b) {
  PressureCurve curve(b, MYPAINT_BRUSH_SETTING_OPAQUE_MULTIPLY);
  const float full = Base(b, MYPAINT_BRUSH_SETTING_OPAQUE_MULTIPLY) + (curve.Present() ? curve.At(1.0f) : 0.0f);
  // For a line from 1-s to 1 with base 0, full is 1 and the mean drop is s/2, so the share is s. A
  // non-positive full gives 0.
  return full > 0.0f ? 2.0f * curve.MeanDrop() / full : 0.0f;
}

void ApplyPressureSize(MyPaintBrush* b, float share) {
  PressureCurve curve(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC);
  // This inverts SizeShare: 0.5 gives ln 2 ≈ 0.693. A share of 1 is floored at 0.05, giving about
  // 3.0, so zero pressure keeps 5% of the radius.
  const float drop = -std::log(std::max(1.0f - share, kSmallestPressureSize));
  const float own = curve.MeanDrop() * 2.0f;
  // own is the curve's current d, so scaling by drop/own makes 2·MeanDrop equal drop. Without a
  // positive drop, a fresh line is used, or no curve when the share is 0.
  if (own > 0.0f) curve.ScaleAboutFull(drop / own);
  else if (share > 0.0f) curve.SetLine(-drop, 0.0f);
  else curve.Remove();
}

void ApplyPressureOpacity(MyPaintBrush* b, float share) {
  PressureCurve curve(b, MYPAINT_BRUSH_SETTING_OPAQUE_MULTIPLY);
  const float own = FadeShare(b);
  if (own > 0.0f) {
    // The full factor is unchanged by the scaling, so FadeShare scales by the same k and lands on
    // share.
    curve.ScaleAboutFull(share / own);
  } else if (share > 0.0f) {
    // The factor runs from 1 - share up to 1.
    mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_OPAQUE_MULTIPLY, 0.0f);
    curve.SetLine(1.0f - share, 1.0f);
  } else {
    // With share 0 and no usable curve, the factor is a constant 1.
    mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_OPAQUE_MULTIPLY, 1.0f);
    curve.Remove();
  }
}

}  // namespace

std::array<PropertyItem, ITEM_COUNT> MakeBrushItems(const BrushValues& values) {
  std::array<PropertyItem, ITEM_COUNT> items{};
  for (uint32_t i = 0; i < ITEM_COUNT; ++i) {
    items[i] = kItems[i];
    items[i].value = ClampPropertyValue(items[i], values[i]);
  }
  return items;
}

float RadiusFromValue(int32_t value) {
  // t = (v-1)/499; v = 250 gives t ≈ 0.499 and a radius of about 0.5 + 249.5·0.249 ≈ 62.6 px.
  float t = float(Clamp(value, kRadiusMin, kRadiusMax) - kRadiusMin) / float(kRadiusMax - kRadiusMin);
  return kRadiusLow + (kRadiusHigh - kRadiusLow) * t * t;
}

int32_t ValueFromRadius(float radius) {
  // The negated test also sends NaN, zero and negative radii to kRadiusMin.
  if (!(radius > kRadiusLow)) return kRadiusMin;
  float t = std::sqrt((radius - kRadiusLow) / (kRadiusHigh - kRadiusLow));
  // 62.6 px gives t ≈ 0.499, which becomes 249 + 1 = 250, the inverse of RadiusFromValue.
  return Clamp(kRadiusMin + int32_t(std::lround(t * float(kRadiusMax - kRadiusMin))), kRadiusMin, kRadiusMax);
}

BrushValues ValuesFromBrush(MyPaintBrush* b, const BrushValues& defaults) {
  BrushValues v = defaults;
  v[ITEM_RADIUS] = ValueFromRadius(std::exp(Base(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC)));
  v[ITEM_HARDNESS] = Percent(Base(b, MYPAINT_BRUSH_SETTING_HARDNESS), 0, 100);
  float dabs = Base(b, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS);
  // 2 dabs per radius reads as 50%; a non-positive rate reads as the widest spacing, 200.
  v[ITEM_SPACING] = dabs > 0.0f ? Clamp(int32_t(std::lround(100.0f / dabs)), 5, 200) : 200;
  v[ITEM_PRESSURE_SIZE] = Percent(SizeShare(b), 0, 100);
  v[ITEM_PRESSURE_OPACITY] = Percent(FadeShare(b), 0, 100);
  // ApplyToBrush divides by 10 again, so 5 slow-tracking reads as 50.
  v[ITEM_SMOOTHING] = Clamp(int32_t(std::lround(Base(b, MYPAINT_BRUSH_SETTING_SLOW_TRACKING) * 10.0f)), 0, 100);
  // The offset is in radii, and halving it gives diameters; ApplyToBrush's /50 is the inverse, so
  // 25% becomes 0.5.
  v[ITEM_JITTER] = Percent(Base(b, MYPAINT_BRUSH_SETTING_OFFSET_BY_RANDOM) / 2.0f, 0, 100);
  return v;
}

void ApplyToBrush(MyPaintBrush* b, const BrushValues& in, bool eraser) {
  // Values come from stored sets too: clamp them as the items would.
  std::array<PropertyItem, ITEM_COUNT> items = MakeBrushItems(in);
  // Passing in as the defaults makes items without a setting compare equal, so none of them count
  // as changed.
  const BrushValues own = ValuesFromBrush(b, in);
  auto changed = [&](BrushItem i) { return items[i].value != own[i]; };
  auto value = [&](BrushItem i) { return float(items[i].value); };

  if (changed(ITEM_RADIUS))
    mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(RadiusFromValue(items[ITEM_RADIUS].value)));
  if (changed(ITEM_HARDNESS)) mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_HARDNESS, value(ITEM_HARDNESS) / 100.0f);
  if (changed(ITEM_SPACING))
    mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, 100.0f / value(ITEM_SPACING));
  if (changed(ITEM_SMOOTHING))
    mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_SLOW_TRACKING, value(ITEM_SMOOTHING) / 10.0f);
  if (changed(ITEM_JITTER)) mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_OFFSET_BY_RANDOM, value(ITEM_JITTER) / 50.0f);
  if (changed(ITEM_PRESSURE_SIZE)) ApplyPressureSize(b, value(ITEM_PRESSURE_SIZE) / 100.0f);
  // FadeShare reads the opacity factor's base value, which this branch may also reset.
  if (changed(ITEM_PRESSURE_OPACITY)) ApplyPressureOpacity(b, value(ITEM_PRESSURE_OPACITY) / 100.0f);
  // The eraser setting is written on every call, changed or not.
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_ERASER, eraser ? 1.0f : 0.0f);
}

}  // namespace dorvil
