// EXIF orientation: a JPEG's APP1 Exif block or a PNG's eXIf chunk says how the stored rows
// turn to be shown, and the readers give the sides as shown and put the rows there. A damaged
// block is read as orientation 1, never past its end.
#include <png.h>

#include <string>

#include "CodecFixture.h"
#include "ExifImages.h"
#include "ExifOrientation.h"
#include "ImageMakers.h"

namespace {

using namespace codec_test;
using exif_images::TiffBlock;
using Bytes = std::vector<uint8_t>;
using codec::InkOf;

struct Point {
  int x, y;
};

// Where stored pixel (x, y) of a w x h image shows, by the tag's definition: orientation N
// names the sides on which the stored first row and first column lie.
Point Shown(int orientation, int x, int y, int w, int h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};          // row 0 top, column 0 right
    case 3: return {w - 1 - x, h - 1 - y};  // bottom, right
    case 4: return {x, h - 1 - y};          // bottom, left
    case 5: return {y, x};                  // row 0 left, column 0 top
    case 6: return {h - 1 - y, x};          // right, top
    case 7: return {h - 1 - y, w - 1 - x};  // right, bottom
    case 8: return {y, w - 1 - x};          // left, bottom
    default: return {x, y};
  }
}

// The stored layer turned as the orientation says, written pixel by pixel.
std::unique_ptr<MemLayer> Turned(const MemLayer& stored, int orientation) {
  const LayerLock& s = stored.lock;
  const bool swap = orientation >= 5;
  auto out = std::make_unique<MemLayer>(swap ? s.nHeight : s.nWidth, swap ? s.nWidth : s.nHeight, s.nPixelSize);
  for (int y = 0; y < s.nHeight; ++y)
    for (int x = 0; x < s.nWidth; ++x) {
      const Point p = Shown(orientation, x, y, s.nWidth, s.nHeight);
      std::memcpy(out->lock.Row(p.y) + p.x * s.nPixelSize, s.Row(y) + x * s.nPixelSize, size_t(s.nPixelSize));
    }
  return out;
}

// The first pixel where the layers differ, as text; empty when they are the same.
std::string FirstDifference(const MemLayer& a, const MemLayer& b) {
  if (a.lock.nWidth != b.lock.nWidth || a.lock.nHeight != b.lock.nHeight || a.lock.nPixelSize != b.lock.nPixelSize)
    return "the layers' sizes differ";
  const int ps = a.lock.nPixelSize;
  for (int y = 0; y < a.lock.nHeight; ++y)
    for (int x = 0; x < a.lock.nWidth; ++x)
      if (std::memcmp(a.lock.Row(y) + x * ps, b.lock.Row(y) + x * ps, size_t(ps)) != 0)
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

uint32_t Sample(int x, int y, int c) { return uint32_t((x * 7 + y * 13 + c * 90) & 0xFF); }

// Wider than tall, and more rows than one band of the turned path with a part band left.
constexpr int kW = 37, kH = 70;

struct Source {
  const char* name;
  const codec::FormatCalls* calls;
  Bytes file;
  Bytes (*withExif)(const Bytes& file, const Bytes& tiff);
};

Bytes JpegWithExif(const Bytes& file, const Bytes& tiff) { return exif_images::WithExifApp1(file, tiff); }
Bytes PngWithExif(const Bytes& file, const Bytes& tiff) { return exif_images::WithExifChunk(file, tiff); }

PngSpec Png(int type, bool interlaced) {
  PngSpec s{};
  s.type = type;
  s.depth = 8;
  s.interlaced = interlaced;
  return s;
}

std::vector<Source> Sources() {
  return {
      {"JPEG", &codec::kJpegCalls, MakeJpeg({JCS_RGB, JCS_YCbCr, false}, kW, kH, Sample), JpegWithExif},
      {"progressive JPEG", &codec::kJpegCalls, MakeJpeg({JCS_RGB, JCS_YCbCr, true}, kW, kH, Sample), JpegWithExif},
      {"grey JPEG (a mask layer)", &codec::kJpegCalls, MakeJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false}, kW, kH, Sample),
       JpegWithExif},
      {"PNG", &codec::kPngCalls, MakePng(Png(PNG_COLOR_TYPE_RGB_ALPHA, false), kW, kH, Sample), PngWithExif},
      {"interlaced PNG", &codec::kPngCalls, MakePng(Png(PNG_COLOR_TYPE_RGB, true), kW, kH, Sample), PngWithExif},
      {"grey PNG (a mask layer)", &codec::kPngCalls, MakePng(Png(PNG_COLOR_TYPE_GRAY, false), kW, kH, Sample),
       PngWithExif},
      {"interlaced grey PNG", &codec::kPngCalls, MakePng(Png(PNG_COLOR_TYPE_GRAY, true), kW, kH, Sample), PngWithExif},
  };
}

// The file's own rows (the same coded data without the Exif block) turned in the test are
// what the reader must give: bit for bit, the JPEGs too.
TEST(ExifOrientation, EveryOrientationShowsTheRowsTurnedInBothByteOrders) {
  for (const Source& src : Sources()) {
    const Decoded plain = Decode(*src.calls, src.file);
    ASSERT_TRUE(plain.ok) << src.name << ": " << plain.error;
    for (bool big : {false, true})
      for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(std::string(src.name) + (big ? ", MM" : ", II") + ", orientation " + std::to_string(o));
        const Decoded d = Decode(*src.calls, src.withExif(src.file, TiffBlock(o, big)));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.head.width, o >= 5 ? kH : kW);
        EXPECT_EQ(d.head.height, o >= 5 ? kW : kH);
        EXPECT_EQ(d.head.format, plain.head.format);
        EXPECT_EQ(FirstDifference(*d.layer, *Turned(*plain.layer, o)), "");
      }
  }
}

// Independent of the table above: a 3 x 2 picture turned a quarter either way, as drawn.
TEST(ExifOrientation, AQuarterTurnClockwiseAndBackAsDrawn) {
  // a b c
  // d e f
  const uint8_t grey[2][3] = {{10, 20, 30}, {40, 50, 60}};
  const Bytes png = MakePng(Png(PNG_COLOR_TYPE_GRAY, false), 3, 2, [&](int x, int y, int) { return grey[y][x]; });
  struct Case {
    int orientation;
    uint8_t shown[3][2];
  };
  const Case cases[] = {
      {6, {{40, 10}, {50, 20}, {60, 30}}},  // clockwise: d a / e b / f c
      {8, {{30, 60}, {20, 50}, {10, 40}}},  // counter-clockwise: c f / b e / a d
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const Decoded d = Decode(codec::kPngCalls, exif_images::WithExifChunk(png, TiffBlock(c.orientation, true)));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.head.width, 2);
    ASSERT_EQ(d.head.height, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(d.layer->M(x, y), InkOf(c.shown[y][x])) << x << ", " << y;
  }
}

// Each block says orientation 6 where a careless reader would find it, and is damaged.
struct Damage {
  const char* name;
  void (*apply)(Bytes& block, bool big);
};

const Damage kDamages[] = {
    {"the IFD offset past the block", [](Bytes& b, bool big) { exif_images::Put32(b, exif_images::kIfdOffsetAt, uint32_t(b.size()), big); }},
    {"the IFD offset one entry short of the end",
     [](Bytes& b, bool big) { exif_images::Put32(b, exif_images::kIfdOffsetAt, uint32_t(b.size() - 1), big); }},
    {"the IFD offset near 4 GiB", [](Bytes& b, bool big) { exif_images::Put32(b, exif_images::kIfdOffsetAt, 0xFFFFFFF8u, big); }},
    {"the IFD offset pointing at the header itself",
     [](Bytes& b, bool big) { exif_images::Put32(b, exif_images::kIfdOffsetAt, 0, big); }},
    {"an IFD without the tag linked to itself",
     [](Bytes& b, bool big) {
       exif_images::Put16(b, exif_images::kOrientEntry, 0x0131, big);
       exif_images::Put32(b, exif_images::kNextIfdAt, uint32_t(exif_images::kIfd), big);
     }},
    {"entry count 0xFFFF", [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kIfd, 0xFFFF, big); }},
    {"the block cut inside the orientation entry", [](Bytes& b, bool) { b.resize(exif_images::kOrientEntry + 9); }},
    {"the block cut inside the header", [](Bytes& b, bool) { b.resize(6); }},
    {"an empty block", [](Bytes& b, bool) { b.clear(); }},
    {"orientation 0", [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kOrientEntry + 8, 0, big); }},
    {"orientation 9", [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kOrientEntry + 8, 9, big); }},
    {"orientation 0x0106 (6 in its low byte)",
     [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kOrientEntry + 8, 0x0106, big); }},
    {"orientation typed LONG", [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kOrientEntry + 2, 4, big); }},
    {"orientation typed ASCII", [](Bytes& b, bool big) { exif_images::Put16(b, exif_images::kOrientEntry + 2, 2, big); }},
    {"orientation with two values", [](Bytes& b, bool big) { exif_images::Put32(b, exif_images::kOrientEntry + 4, 2, big); }},
    {"a byte order mark of neither kind", [](Bytes& b, bool) { b[1] = b[0] == 'I' ? 'M' : 'I'; }},
    {"a magic number other than 42", [](Bytes& b, bool big) { exif_images::Put16(b, 2, 43, big); }},
};

TEST(ExifOrientation, ADamagedBlockIsReadAsOrientationOneAndNeverPastItsEnd) {
  const Bytes jpeg = MakeJpeg({JCS_RGB, JCS_YCbCr, false}, kW, kH, Sample);
  const Decoded plain = Decode(codec::kJpegCalls, jpeg);
  ASSERT_TRUE(plain.ok);
  for (bool big : {false, true}) {
    ASSERT_EQ(codec::TiffOrientation(TiffBlock(6, big).data(), TiffBlock(6, big).size()), 6) << "the undamaged block";
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(damage.name) + (big ? ", MM" : ", II"));
      Bytes block = TiffBlock(6, big);
      damage.apply(block, big);
      // A copy of exactly the block's size: a read past its end is the sanitizers' to see.
      const std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + 1]);
      std::memcpy(exact.get(), block.data(), block.size());
      EXPECT_EQ(codec::TiffOrientation(exact.get(), block.size()), 1);
      // Through the whole reader: the sides as stored, the rows as they are.
      const Decoded d = Decode(codec::kJpegCalls, exif_images::WithExifApp1(jpeg, block));
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.head.width, kW);
      EXPECT_EQ(FirstDifference(*d.layer, *plain.layer), "");
    }
  }
}

// What decides: the first APP1 that is an Exif block (XMP and other APP1 segments before it
// are skipped), and a PNG's eXIf chunk wherever it lies, if its CRC holds.
TEST(ExifOrientation, TheBlockThatCountsAndTheOnesThatDoNot) {
  const Bytes jpeg = MakeJpeg({JCS_RGB, JCS_YCbCr, false}, kW, kH, Sample);
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 0};
  const Bytes tiff3 = TiffBlock(3, false);
  xmp.insert(xmp.end(), tiff3.begin(), tiff3.end());  // a TIFF-like tail that must not be read
  Bytes png = MakePng(Png(PNG_COLOR_TYPE_RGB, false), kW, kH, Sample);
  Bytes badCrc = exif_images::WithExifChunk(png, TiffBlock(6, false));
  badCrc[33 + 8 + exif_images::kOrientEntry + 8] = 8;  // the value changed, the CRC not
  struct Case {
    const char* name;
    const codec::FormatCalls* calls;
    Bytes file;
    int width;  // kH when turned a quarter
  };
  const Case cases[] = {
      {"XMP, then Exif saying 6", &codec::kJpegCalls,
       exif_images::WithApp1(exif_images::WithExifApp1(jpeg, TiffBlock(6, true)), xmp), kH},
      {"Exif saying 1, then Exif saying 6", &codec::kJpegCalls,
       exif_images::WithExifApp1(exif_images::WithExifApp1(jpeg, TiffBlock(6, true)), TiffBlock(1, true)), kW},
      {"an APP1 of 'Exif' alone", &codec::kJpegCalls, exif_images::WithApp1(jpeg, {'E', 'x', 'i', 'f'}), kW},
      {"an empty APP1", &codec::kJpegCalls, exif_images::WithApp1(jpeg, {}), kW},
      {"eXIf after the pixels", &codec::kPngCalls, exif_images::WithExifChunk(png, TiffBlock(6, false), true), kH},
      {"eXIf whose CRC is wrong", &codec::kPngCalls, badCrc, kW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(*c.calls, c.file);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.head.width, c.width);
  }
}

}  // namespace
