// Our strokes beside libmypaint's: the same events (a spiral of 240 samples with varying
// pressure, speed and tilt, and a click) through each stock brush at its stock items, painted
// once by libmypaint onto its own fixed tiled surface from the preset file, and once by the
// engine into a glass merged onto a layer as the paint tool does (the eraser straight into the
// layer). Composed over white, the two must agree: the glass adds the dabs up as libmypaint's
// surface does, so only the merge's rounding and the 8-bit layer are left between them.
//
// Both sides get the same brush: the preset's settings, with the radius set through our RADIUS
// item and the colour through libmypaint's colour settings. At OPACITY 50 ours must be
// libmypaint's stroke at half strength. A click is the dab libmypaint's brush lays for the pen
// held at the click (libmypaint itself paints nothing for a pen that does not move), drawn by
// its renderer: ours must lie inside that dab's footprint and match it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "EngineFixture.h"
#include "MypaintReference.h"
#include "ScriptedStroke.h"

namespace {

using namespace dorvil_test;

constexpr int kSide = 256;
// The stroke's colour 0x204080 and the same in libmypaint's hue, saturation and value.
constexpr uint32_t kColour = 0x204080u;
constexpr float kHue = (4.0f - 32.0f / 96.0f) / 6.0f, kSaturation = 0.75f, kValue = 128.0f / 255.0f;
// The eraser's layer before the stroke.
constexpr uint32_t kUnder = 0xC08040u;

// A spiral of one and a half turns: it starts and ends slowly, runs fastest halfway, with the
// time between samples, the pressure and the tilt varying along it.
std::vector<StrokeEvent> Spiral() {
  constexpr int kN = 240;
  std::vector<StrokeEvent> out;
  for (int i = 0; i < kN; ++i) {
    const float u = float(i) / float(kN - 1);
    const float s = u * u * (3.0f - 2.0f * u);
    const float turn = 3.0f * 3.14159265f * s, r = 40.0f + 45.0f * s;
    const float p = std::sin(2.5f * 3.14159265f * u);
    out.push_back(StrokeEvent{128.0f + r * std::cos(turn), 128.0f + r * std::sin(turn), 0.25f + 0.7f * p * p,
                              0.6f * std::sin(6.2831853f * u), -0.4f * std::cos(6.2831853f * u),
                              0.004 + 0.008 * (0.5 + 0.5 * std::sin(7.0 * double(u)))});
  }
  return out;
}

// How far our picture is from libmypaint's, over the pixels either of them painted (not white
// in the painted case, not the untouched layer in the eraser's).
struct Difference {
  int largest = 0;       // of one channel, in levels
  double mean = 0.0;     // channel difference
  double beyond8 = 0.0;  // share of pixels with a channel more than 8 levels off
  int pixels = 0;
  double ink = 0.0;      // ours / libmypaint's: the summed channel distance from the untouched colour
  int outside = 0;       // pixels ours painted where libmypaint's full-strength picture is untouched
};

// What every brush must keep, strokes and clicks, at every strength.
constexpr double kMeanBound = 2.0, kBeyond8Bound = 0.02, kInkBound = 0.03;

struct BrushCase {
  size_t family;
  float radius;
};

uint32_t OverWhite(uint32_t argb) {
  const uint32_t a = argb >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (argb >> shift) & 255u;
    out |= ((c * a + 255u * (255u - a) + 127u) / 255u) << shift;
  }
  return out;
}

class LibmypaintCompareTest : public EngineTest {
 protected:
  // The reference brush: the family's preset as libmypaint reads it, at our radius and colour.
  std::unique_ptr<MyPaintBrush, void (*)(MyPaintBrush*)> Reference(size_t family) {
    MyPaintBrush* b = LoadMypaintBrush(dorvil::PresetFolder() + "/" + kBrushFamilies[family].preset);
    if (b) {
      mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(ctx.radius));
      mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_COLOR_H, kHue);
      mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_COLOR_S, kSaturation);
      mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_COLOR_V, kValue);
    }
    return {b, mypaint_brush_unref};
  }

  // The events through the engine with the time between them on its clock, the first sample
  // without pressure as the tool gives it.
  void FeedEvents(PaintTarget target, const std::vector<StrokeEvent>& events) {
    ASSERT_TRUE(FeedScriptedStroke(engine.get(), brush, &target, &sink, events, kColour));
  }

  // The events painted by our engine as the paint tool paints them: into the glass, which is
  // then merged onto a transparent layer at the stroke's opacity; the eraser straight into an
  // opaque layer.
  GCompRef<OLayer> Ours(size_t family, const std::vector<StrokeEvent>& events) {
    const bool eraser = kBrushFamilies[family].eraser;
    GCompRef<OLayer> layer = Layer(OLayer::myFORMAT_C32, eraser ? 0xFF000000u | kUnder : 0u, kSide, kSide);
    layer->SetPosition(0, 0, FALSE);
    if (!kBrushFamilies[family].glass) {
      FeedEvents(PaintTarget{layer, nullptr, nullptr, 0}, events);
      return layer;
    }
    GCompRef<OLayer> glass = Layer(OLayer::myFORMAT_A16, 0, kSide, kSide);
    glass->SetPosition(0, 0, FALSE);
    FeedEvents(PaintTarget{layer, nullptr, glass, 0}, events);
    MergeGlass(glass, layer, ((kColour & 0xFFu) << 16) | (kColour & 0xFF00u) | (kColour >> 16));
    return layer;
  }

  // The events painted by the case's brush on both sides: libmypaint's into ref, ours
  // returned; null when the preset is missing.
  GCompRef<OLayer> PaintBoth(const BrushCase& c, const std::vector<StrokeEvent>& events, MypaintReference& ref,
                             int opacity = 100) {
    UseBrush(c.family, c.radius, opacity);
    auto reference = Reference(c.family);
    if (!reference) return {};
    if (kBrushFamilies[c.family].eraser) ref.Fill(kUnder, 1.0f);
    ref.Stroke(reference.get(), events);
    GCompRef<OLayer> ours = Ours(c.family, events);
    brush->Deactivate();
    return ours;
  }

  // The colour over white of a pixel neither side painted.
  static uint32_t Untouched(size_t family) { return kBrushFamilies[family].eraser ? kUnder : 0xFFFFFFu; }

  static Difference Compare(OLayer* ours, MypaintReference& ref, uint32_t untouched, float strength = 1.0f) {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(ours, 0));
    Difference d;
    double sum = 0.0, inkOurs = 0.0, inkTheirs = 0.0;
    int beyond = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint32_t a = OverWhite(reinterpret_cast<const uint32_t*>(lock.Row(y))[x]);
        const uint32_t b = ref.OverWhite(x, y, strength);
        if (a == untouched && b == untouched) continue;
        ++d.pixels;
        // The footprint is that of the whole dab (at half strength its faintest rim rounds away).
        d.outside += a != untouched && ref.OverWhite(x, y) == untouched;
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int u = int((untouched >> shift) & 255u);
          const int ca = int((a >> shift) & 255u), cb = int((b >> shift) & 255u);
          const int diff = std::abs(ca - cb);
          most = std::max(most, diff);
          sum += diff;
          inkOurs += std::abs(ca - u);
          inkTheirs += std::abs(cb - u);
        }
        d.largest = std::max(d.largest, most);
        beyond += most > 8;
      }
    if (d.pixels) {
      d.mean = sum / (3.0 * d.pixels);
      d.beyond8 = double(beyond) / d.pixels;
    }
    d.ink = inkTheirs > 0.0 ? inkOurs / inkTheirs : 0.0;
    return d;
  }

  static void Check(const char* what, size_t family, const Difference& d) {
    std::printf("%-9s %-29s ink %5.3f  largest %3d  mean %6.3f  beyond 8: %5.2f %%  (%d pixels)\n", what,
                kBrushFamilies[family].preset, d.ink, d.largest, d.mean, 100.0 * d.beyond8, d.pixels);
    EXPECT_GT(d.pixels, 20) << what << ": both paint";
    EXPECT_LE(d.mean, kMeanBound) << what;
    EXPECT_LE(d.beyond8, kBeyond8Bound) << what;
    EXPECT_NEAR(d.ink, 1.0, kInkBound) << what;
  }
};

// Radii about those the presets were made for (the airbrush and the eraser large).
const BrushCase kCases[] = {
    {dorvil::FAMILY_PEN, 6.0f},       {dorvil::FAMILY_PENCIL, 4.0f},   {dorvil::FAMILY_INK, 6.0f},
    {dorvil::FAMILY_AIRBRUSH, 24.0f}, {dorvil::FAMILY_CHARCOAL, 6.0f}, {dorvil::FAMILY_ERASER, 16.0f},
};

TEST_F(LibmypaintCompareTest, EveryStockBrushPaintsTheStrokeAsLibmypaintDoes) {
  const std::vector<StrokeEvent> spiral = Spiral();
  for (const int opacity : {100, 50}) {
    for (const BrushCase& c : kCases) {
      SCOPED_TRACE(kBrushFamilies[c.family].preset);
      SCOPED_TRACE(opacity);
      MypaintReference ref(kSide, kSide);
      GCompRef<OLayer> ours = PaintBoth(c, spiral, ref, opacity);
      if (!ours) GTEST_SKIP() << "the mypaint-brushes presets are not installed";
      Check(opacity == 100 ? "stroke" : "stroke 50", c.family,
            Compare(ours, ref, Untouched(c.family), float(opacity) / 100.0f));
    }
  }
}

// One stroke over the same spot again and again: the charcoal's dabs (opacity 0.4 to 0.8 with
// pressure, spread over its overlapping dabs) build up to libmypaint's coverage there, not to
// the 40 % of one dab's opacity.
TEST_F(LibmypaintCompareTest, CharcoalOverTheSameSpotBuildsUpAsLibmypaint) {
  std::vector<StrokeEvent> scrub;
  for (int i = 0; i < 200; ++i) {
    const float u = float(i) / 199.0f;
    scrub.push_back(StrokeEvent{128.0f + 12.0f * std::sin(40.0f * u), 128.0f + 3.0f * std::cos(33.0f * u), 0.8f, 0.0f,
                                0.0f, 0.008});
  }
  MypaintReference ref(kSide, kSide);
  GCompRef<OLayer> ours = PaintBoth(BrushCase{dorvil::FAMILY_CHARCOAL, 6.0f}, scrub, ref);
  if (!ours) GTEST_SKIP() << "the mypaint-brushes presets are not installed";
  const float theirs = float(ref.Pixel(128, 128)[3]) / MypaintReference::kOne;
  const float mine = float(Pixel<uint32_t>(ours, 128, 128) >> 24) / 255.0f;
  EXPECT_GT(theirs, 0.9f) << "libmypaint builds up to nearly solid";
  EXPECT_NEAR(mine, theirs, 2.0f / 255.0f);
}

// The same events give the same picture every time, on both sides: every stock brush paints
// the spiral twice, a freshly prepared brush each time, the other brushes' strokes between.
TEST_F(LibmypaintCompareTest, EveryStockBrushRepeatsItsStrokeBitForBit) {
  const std::vector<StrokeEvent> spiral = Spiral();
  std::vector<uint32_t> ours[std::size(kCases)];
  std::vector<uint16_t> theirs[std::size(kCases)];
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(kCases); ++i) {
      SCOPED_TRACE(kBrushFamilies[kCases[i].family].preset);
      MypaintReference ref(kSide, kSide);
      GCompRef<OLayer> layer = PaintBoth(kCases[i], spiral, ref);
      if (!layer) GTEST_SKIP() << "the mypaint-brushes presets are not installed";
      std::vector<uint32_t> ourPixels(size_t(kSide) * kSide);
      std::vector<uint16_t> theirPixels(size_t(kSide) * kSide * 4);
      LayerLock lock;
      ASSERT_TRUE(lock.Lock(layer, 0));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const size_t at = size_t(y) * kSide + size_t(x);
          std::memcpy(&ourPixels[at], lock.Row(y) + size_t(x) * 4u, 4);
          std::memcpy(&theirPixels[at * 4], ref.Pixel(x, y), 8);
        }
      if (round == 0) {
        ours[i] = std::move(ourPixels);
        theirs[i] = std::move(theirPixels);
        continue;
      }
      EXPECT_TRUE(ourPixels == ours[i]) << "ours differs from the first time";
      EXPECT_TRUE(theirPixels == theirs[i]) << "libmypaint's differs from the first time";
    }
}

TEST_F(LibmypaintCompareTest, AClickIsOneDabOfTheBrushAsLibmypaintDrawsIt) {
  constexpr float kX = 100.3f, kY = 90.7f;
  for (const int opacity : {100, 50}) {
    for (const BrushCase& c : kCases) {
      SCOPED_TRACE(kBrushFamilies[c.family].preset);
      SCOPED_TRACE(opacity);
      UseBrush(c.family, c.radius, opacity);
      auto reference = Reference(c.family);
      if (!reference) GTEST_SKIP() << "the mypaint-brushes presets are not installed";
      MypaintReference ref(kSide, kSide);
      if (kBrushFamilies[c.family].eraser) ref.Fill(kUnder, 1.0f);
      // The tool's click carries no pressure: the engine takes the mouse's full pressure.
      ASSERT_TRUE(ref.HeldDab(reference.get(), kX, kY, 1.0f, kColour));
      GCompRef<OLayer> ours = Ours(c.family, {StrokeEvent{kX, kY, 0.0f, 0.0f, 0.0f, 0.0}});
      const Difference d = Compare(ours, ref, Untouched(c.family), float(opacity) / 100.0f);
      Check(opacity == 100 ? "click" : "click 50", c.family, d);
      EXPECT_EQ(d.outside, 0) << "the dot lies inside libmypaint's dab";
      brush->Deactivate();
    }
  }
}

}  // namespace
