// A grey image (PNG of any depth without alpha or tRNS, grey JPEG) arrives as a black mask
// layer of its ink: composed over white by the compositor the view and the picture export
// run, it gives the file's greys back as libpng and libjpeg decode them.
#include <memory>

#include "Compositor.h"
#include "ImageMakers.h"
#include "LibpngReference.h"

using namespace codec_test;

namespace {

// The picture a mask layer of at most one tile makes in black at full opacity over white:
// one grey a pixel (the compositor's three colour lanes, which must agree).
std::vector<uint8_t> PictureOverWhite(const LayerLock& lock) {
  const int w = lock.nWidth, h = lock.nHeight;
  EXPECT_TRUE(w <= ACC_SIDE && h <= ACC_SIDE);
  auto work = std::make_unique<ComposeWork>();
  work->spaceWidth = w;
  work->spaceHeight = h;
  work->insideColour = work->outsideColour = 0xFFFFFFFF;
  work->firstRow = 0;
  work->endRow = h;
  for (int r = 0; r < h; ++r) work->spans[r] = ComposeSpan{0, w};
  ComposeEntry e{};
  e.code = uint32_t(COMPOSE_A16) + uint32_t(myMODE_NORMAL);
  for (uint16_t& o : e.opacity) o = 128;
  e.pitch = uint32_t(lock.nPitch);
  e.source = lock.pPixels;
  e.right = w;
  e.bottom = h;
  for (uint32_t& c : e.colour) c = 128u << 24;  // black, the layer's opacity 100 in the top byte
  LayerCompositor(work.get(), &e, 1);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t* p = work->acc[y][x];
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      out.push_back(uint8_t(p[0]));
    }
  return out;
}

void ExpectPictureIsTheFile(const std::vector<uint8_t>& file, const codec::FormatCalls& calls,
                            const std::vector<uint8_t>& greys) {
  Decoded d = Decode(calls, file);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.head.format, OLayer::myFORMAT_A16);
  const std::vector<uint8_t> picture = PictureOverWhite(d.layer->lock);
  ASSERT_EQ(picture.size(), greys.size());
  for (size_t i = 0; i < greys.size(); ++i)
    ASSERT_EQ(int(picture[i]), int(ShownOverWhite(greys[i]))) << "pixel " << i << ", grey " << int(greys[i]);
}

TEST(GreyImage, PngOfEveryDepthShowsOverWhiteAsLibpngReadsIt) {
  const int w = 64, h = 16;  // 1024 pixels: every 8-bit grey four times, 16-bit greys across the range
  for (int depth : {1, 2, 4, 8, 16})
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + (interlaced ? " interlaced" : ""));
      const PngSpec spec{PNG_COLOR_TYPE_GRAY, depth, interlaced, {}, {}, -1};
      const auto file = MakePng(spec, w, h, [&](int x, int y, int) {
        const uint32_t i = uint32_t(y * w + x);
        // 16 bits: steps of 64 with an offset that moves through each step, so the samples
        // fall on both sides of every rounding edge.
        return depth == 16 ? i * 64 + (i * 37) % 64 : (i * 97) % (1u << depth);
      });
      const LibpngImage reference = LibpngGrey8(file);
      ASSERT_EQ(reference.samples.size(), size_t(w * h));
      ExpectPictureIsTheFile(file, codec::kPngCalls, reference.samples);
    }
}

TEST(GreyImage, JpegShowsOverWhiteAsLibjpegDecodesIt) {
  const int w = 64, h = 16;
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const auto file = MakeJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, progressive}, w, h,
                               [&](int x, int y, int) { return uint32_t(y * w + x) & 0xFF; });
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<uint8_t> greys(size_t(w) * h);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &greys[size_t(d.output_scanline) * w];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    ExpectPictureIsTheFile(file, codec::kJpegCalls, greys);
  }
}

// Grey with a transparent grey or with alpha keeps its own alpha: a colour layer, as before.
TEST(GreyImage, GreyWithTransparencyStaysAColourLayer) {
  const PngSpec specs[] = {{PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, 40}, {PNG_COLOR_TYPE_GRAY, 2, true, {}, {}, 1},
                           {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, -1}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, {}, {}, -1}};
  for (const PngSpec& s : specs) {
    SCOPED_TRACE("type " + std::to_string(s.type) + " depth " + std::to_string(s.depth));
    const auto file = MakePng(s, 9, 7, [&](int x, int y, int c) { return uint32_t(c ? 200 * 257 : (x + y * 9) * 13) % (1u << s.depth); });
    Decoded d = Decode(codec::kPngCalls, file);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.head.format, OLayer::myFORMAT_C32);
  }
}

}  // namespace
