// Large interlaced images of noise, read pixel for pixel as libpng reads them itself. Small
// smooth images are whole before the seventh pass (it fills the odd rows), so only a large
// image whose last pass carries data of its own shows a reader that stops early.
#include "ImageMakers.h"
#include "LibpngReference.h"

using namespace codec_test;

namespace {

constexpr int kW = 1500, kH = 1300;

uint32_t Noise(int x, int y, int c) {
  uint32_t s = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 97u;
  s ^= s >> 15;
  s *= 2246822519u;
  return s ^ (s >> 13);
}

TEST(InterlacedPng, LargeNoisyRgbaIsReadAsLibpngReadsIt) {
  const auto file = MakePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, -1}, kW, kH,
                            [](int x, int y, int c) { return Noise(x, y, c) & 0xFF; });
  const LibpngImage reference = LibpngRead(file, 4, [](png_structp png) { png_set_bgr(png); });
  ASSERT_EQ(reference.samples.size(), size_t(kW) * kH * 4);
  Decoded d = Decode(codec::kPngCalls, file);
  ASSERT_TRUE(d.ok) << d.error;
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(d.layer->lock.Row(y), &reference.samples[size_t(y) * kW * 4], size_t(kW) * 4), 0) << "row " << y;
}

TEST(InterlacedPng, LargeNoisySixteenBitGreyIsReadAsLibpngReadsIt) {
  const auto file = MakePng({PNG_COLOR_TYPE_GRAY, 16, true, {}, {}, -1}, kW, kH,
                            [](int x, int y, int) { return Noise(x, y, 0) & 0xFFFF; });
  const LibpngImage reference = LibpngGrey8(file);
  ASSERT_EQ(reference.samples.size(), size_t(kW) * kH);
  Decoded d = Decode(codec::kPngCalls, file);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.head.format, OLayer::myFORMAT_A16);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(d.layer->M(x, y), codec::InkOf(reference.samples[size_t(y) * kW + x])) << x << "," << y;
}

}  // namespace
