// A grey image imported through the layer list arrives as a black mask layer of its ink, and
// the picture exported over a white background is the file's greys.
#include "Codecs/ImageFileMakers.h"
#include "Codecs/LibpngReference.h"
#include "LayerImageFixture.h"
#include "core/ExportPicture.h"

namespace {

TEST_F(LayerImageTest, AGreyImageArrivesAsABlackMaskOfItsInkAndExportsAsTheFile) {
  space->SetBackground(0x00FFFFFF);
  const int w = 256, h = 2;  // every grey, light to dark and back
  const auto file = codec_test::MakePng({PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, -1}, w, h,
                                        [](int x, int y, int) { return uint32_t(y ? 255 - x : x); });
  WriteAll(Path(u"scan.png"), file);
  ASSERT_TRUE(list->LoadImage(Path(u"scan.png").c_str()));
  OLayer* layer = list->GetLayer(0);
  ASSERT_EQ(layer->GetFormat(), OLayer::myFORMAT_A16);
  LayerInfo info{};
  layer->GetInfo(&info);
  EXPECT_EQ(info.dwColor & 0xFFFFFF, 0u);  // black
  ask.script.paths = {Path(u"picture.png")};
  ASSERT_TRUE(ExportPicture(space.get(), &ask));
  const codec_test::LibpngImage picture = codec_test::LibpngRead(ReadAll(Path(u"picture.png")), 4, [](png_structp) {});
  ASSERT_EQ(picture.width, 300);
  ASSERT_TRUE(info.x >= 0 && info.y >= 0 && info.x + w <= picture.width && info.y + h <= picture.height);
  const codec_test::LibpngImage greys = codec_test::LibpngGrey8(file);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &picture.samples[(size_t(info.y + y) * size_t(picture.width) + size_t(info.x + x)) * 4];
      const int want = codec_test::ShownOverWhite(greys.samples[size_t(y * w + x)]);
      ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want && p[3] == 255)
          << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << ", not " << want;
    }
}

}  // namespace
