// What a stroke leaves, in hand-worked values: the stroke's opacity applied once (a pen crossing
// itself stays at it), the hardness from softest to hardest, one dab centred where it was put,
// and a stroke's start as wide as its line.
#include <cmath>
#include <cstring>

#include "BrushItems.h"
#include "DabKernels.h"
#include "EngineFixture.h"

namespace {

using namespace dorvil_test;

// The mask 8 px from the centre of a dab of radius 10 (rr = 0.64): solid inside, libmypaint's
// outer segment h / (1 - h) x (1 - rr) beyond the inner part, nothing at hardness 0; in 15 bits.
TEST(DabKernel, HardnessRunsFromNothingToSolid) {
  struct Case {
    float hardness;
    uint16_t at8;
  };
  const Case cases[] = {{0.0f, 0}, {0.01f, 119}, {0.5f, 11796}, {1.0f, 32768}};
  uint16_t previous = 0;
  for (const Case& c : cases) {
    const dab::Shape s = dab::MakeShape(10.0f, c.hardness, 1.0f, 0.0f, 1.0f);
    uint16_t v[2];
    // Pixel 8 of row 0, the dab centred at (0.5, 0.5).
    dab::MaskRowScalar(v, 1, 8, 0, 0.5f, 0.5f, s);
    EXPECT_NEAR(v[0], c.at8, 1) << c.hardness;
    EXPECT_GE(v[0], previous) << "softer never covers more";
    previous = v[0];
    dab::MaskRowSse2(v + 1, 1, 8, 0, 0.5f, 0.5f, s);
    EXPECT_EQ(v[0], v[1]);
  }
  EXPECT_TRUE(dab::Empty(dab::MakeShape(10.0f, 0.0f, 1.0f, 0.0f, 1.0f))) << "libmypaint leaves hardness 0 out";
}

TEST_F(EngineTest, HardnessItemGoesFromSoftestToHardestAtEveryDistance) {
  // A click's dot of the pencil into the glass, radius about 10; coverage 0, 3, 6 and 9 px from
  // its centre. The click is at full pressure, where the preset's pressure curve adds 0.3 to the
  // HARDNESS item and the dab's opacity is the preset's 0.7.
  std::array<std::array<uint16_t, 4>, 4> rows{};
  const int32_t hardness[] = {0, 1, 50, 100};
  for (int i = 0; i < 4; ++i) {
    UseBrush(dorvil::FAMILY_PENCIL, 10.0f, 100, {{u"HARDNESS", hardness[i]}});
    GCompRef<OLayer> glass = Layer(OLayer::myFORMAT_A16, 0);
    Click(Target(glass), 60.5f, 60.5f);
    for (int d = 0; d < 4; ++d) rows[size_t(i)][size_t(d)] = Pixel<uint16_t>(glass, 60 + 3 * d, 60);
    brush->Deactivate();
  }
  // 0.7 x 2^15 truncated is 22937, the glass keeps it doubled.
  constexpr uint16_t kFull = 2 * 22937;
  for (int d = 0; d < 4; ++d)
    for (int i = 1; i < 4; ++i) EXPECT_GE(rows[size_t(i)][size_t(d)], rows[size_t(i) - 1][size_t(d)]) << i << " " << d;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[size_t(i)][0], kFull) << "every dab is full at its centre";
  EXPECT_EQ(rows[3][3], kFull) << "HARDNESS 100 is solid up to the rim";
  // HARDNESS 0 is the curve's 0.3 alone: 9 px out (rr about 0.81) 0.3 / 0.7 x (1 - rr) of the dab.
  const double rr = 81.0 / (double(ctx.radius) * double(ctx.radius));
  EXPECT_NEAR(rows[0][3], 2.0 * 22937 * 0.3 / 0.7 * (1.0 - rr), 8.0);
}

// A dab put on a pixel corner covers the four pixels around it alike, and its rows and columns
// mirror about it; one put on a pixel's centre mirrors about that pixel.
TEST_F(EngineTest, ADabIsCentredWhereItWasPut) {
  UseBrush(dorvil::FAMILY_PENCIL, 6.0f, 100, {{u"HARDNESS", 40}});
  for (const float at : {60.0f, 60.5f}) {
    GCompRef<OLayer> glass = Layer(OLayer::myFORMAT_A16, 0);
    Click(Target(glass), at, at);
    const int centre = 60;
    const int before = at == 60.0f ? 1 : 0;  // the mirror of pixel centre + k
    for (int k = 0; k <= 8; ++k) {
      EXPECT_EQ(Pixel<uint16_t>(glass, centre + k, centre), Pixel<uint16_t>(glass, centre - before - k, centre))
          << at << " x " << k;
      EXPECT_EQ(Pixel<uint16_t>(glass, centre, centre + k), Pixel<uint16_t>(glass, centre, centre - before - k))
          << at << " y " << k;
    }
    EXPECT_GT(Pixel<uint16_t>(glass, centre + 4, centre), 0);
  }
}

// A pen stroke there and back along one line at OPACITY 50: the glass is full along the line's
// core after the first pass and stays so, and its merge applies the 50 once: alpha 128 x 255 / 256
// = 127 where the stroke crosses itself as where it does not, and nowhere more.
TEST_F(EngineTest, APenCrossingItselfAtHalfOpacityStaysAtHalf) {
  UseBrush(dorvil::FAMILY_PEN, 6.0f, 50);
  GCompRef<OLayer> layer = Layer(OLayer::myFORMAT_C32, 0);
  GCompRef<OLayer> glass = Layer(OLayer::myFORMAT_A16, 0);
  std::vector<PaintSample> path;
  for (int i = 0; i <= 60; ++i) path.push_back(At(40.0f + 2.0f * float(i), 60.5f));
  for (int i = 60; i >= 20; --i) path.push_back(At(40.0f + 2.0f * float(i), 60.5f));
  Feed(PaintTarget{layer, nullptr, glass, 0}, path);
  MergeGlass(glass, layer, 0x302010u);
  EXPECT_EQ(Pixel<uint32_t>(layer, 120, 60) >> 24, 127u) << "crossed";
  EXPECT_EQ(Pixel<uint32_t>(layer, 60, 60) >> 24, 127u) << "once";
  uint32_t most = 0;
  LayerLock lock;
  ASSERT_TRUE(lock.Lock(layer, 0));
  for (int y = 0; y < lock.nHeight; ++y)
    for (int x = 0; x < lock.nWidth; ++x) most = std::max(most, reinterpret_cast<const uint32_t*>(lock.Row(y))[x] >> 24);
  EXPECT_EQ(most, 127u);
}

}  // namespace
namespace {

using namespace dorvil_test;

// A mouse stroke (full pressure, 3 px every 8 ms) of the pen and the ink: the first dabs are as
// tall as the line further on, not a blob.
TEST_F(EngineTest, AStrokeStartsAsWideAsItsLine) {
  for (size_t family : {dorvil::FAMILY_PEN, dorvil::FAMILY_INK}) {
    SCOPED_TRACE(family);
    UseBrush(family, 2.6f);
    GCompRef<OLayer> glass = Layer(OLayer::myFORMAT_A16, 0);
    std::vector<PaintSample> path;
    for (int i = 0; i <= 40; ++i) path.push_back(At(40.0f + 3.0f * float(i), 60.5f));
    Feed(Target(glass), path);
    // The line's solid core: the glass adds the pen's soft rims up as libmypaint does, so the
    // half-covered rim grows where the dabs crowd; a resting start's blob is wider in its core.
    constexpr int kTall = 60000;
    const auto tall = [&](int x) {
      int n = 0;
      for (int y = 40; y < 80; ++y) n += Pixel<uint16_t>(glass, x, y) > kTall;
      return n;
    };
    const int line = tall(100);
    ASSERT_GT(line, 1);
    for (int x = 38; x <= 50; ++x) EXPECT_LE(tall(x), line) << x;
    brush->Deactivate();
  }
}

}  // namespace
