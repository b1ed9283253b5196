// The readers as a job runs them: every row they reach becomes the job's progress, out of the
// image's height (the rows as the file stores them, for an image turned by its Exif block),
// and a cancel stops them at the row where it came, with words that say so.
#include <png.h>

#include <climits>
#include <string>

#include "CodecFixture.h"
#include "ExifImages.h"
#include "ImageMakers.h"
#include "common/AbortAtRow.h"

namespace {

using namespace codec_test;
using Bytes = std::vector<uint8_t>;

constexpr int kW = 50, kH = 240;

uint32_t Sample(int x, int y, int c) { return uint32_t((x * 5 + y * 3 + c * 70) & 0xFF); }

PngSpec Rgb(bool interlaced) {
  PngSpec s{};
  s.type = PNG_COLOR_TYPE_RGB;
  s.depth = 8;
  s.interlaced = interlaced;
  return s;
}

Bytes Rle8() {
  BmpSpec s;
  s.width = kW;
  s.height = kH;
  s.bpp = 8;
  s.compression = 1;
  for (uint32_t i = 0; i < 256; ++i) s.palette.push_back(i * 0x010101u);
  for (int line = 0; line < kH; ++line) {
    const uint8_t run[] = {uint8_t(kW), uint8_t(line % 250 + 1), 0, 0};
    s.pixels.insert(s.pixels.end(), run, run + 4);
  }
  s.pixels.insert(s.pixels.end(), {0, 1});
  return MakeBmp(s);
}

Bytes TopDownBmp() {
  BmpSpec s;
  s.width = kW;
  s.height = -kH;
  const size_t rowBytes = (kW * 3 + 3) & ~3;
  s.pixels.resize(rowBytes * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * 3; ++x) s.pixels[size_t(y) * rowBytes + size_t(x)] = uint8_t(Sample(x / 3, y, x % 3));
  return MakeBmp(s);
}

struct Case {
  const char* name;
  const codec::FormatCalls* calls;
  Bytes file;
  bool rowByRow;  // each row is whole once reported past; else passes fill rows bit by bit
};

std::vector<Case> Cases() {
  return {
      {"PNG", &codec::kPngCalls, MakePng(Rgb(false), kW, kH, Sample), true},
      {"interlaced PNG", &codec::kPngCalls, MakePng(Rgb(true), kW, kH, Sample), false},
      {"JPEG", &codec::kJpegCalls, MakeJpeg({JCS_RGB, JCS_YCbCr, false}, kW, kH, Sample), true},
      {"progressive JPEG", &codec::kJpegCalls, MakeJpeg({JCS_RGB, JCS_YCbCr, true}, kW, kH, Sample), false},
      {"grey JPEG", &codec::kJpegCalls, MakeJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false}, kW, kH, Sample), true},
      {"BMP", &codec::kBmpCalls,
       [] {
         MemLayer src(kW, kH, OLayer::myFORMAT_C32);
         FillOpaque(src);
         return Encode(codec::kBmpCalls, src.lock);
       }(),
       true},
      {"top-down BMP", &codec::kBmpCalls, TopDownBmp(), true},
      {"RLE8 BMP", &codec::kBmpCalls, Rle8(), true},
      // Turned a quarter by their Exif blocks: the rows become the layer's columns.
      {"JPEG turned", &codec::kJpegCalls,
       exif_images::WithExifApp1(MakeJpeg({JCS_RGB, JCS_YCbCr, false}, kW, kH, Sample), exif_images::TiffBlock(6, true)),
       false},
      {"grey JPEG turned", &codec::kJpegCalls,
       exif_images::WithExifApp1(MakeJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false}, kW, kH, Sample),
                                 exif_images::TiffBlock(8, false)),
       false},
      {"PNG turned", &codec::kPngCalls, exif_images::WithExifChunk(MakePng(Rgb(false), kW, kH, Sample), exif_images::TiffBlock(7, false)),
       false},
      {"interlaced PNG turned", &codec::kPngCalls,
       exif_images::WithExifChunk(MakePng(Rgb(true), kW, kH, Sample), exif_images::TiffBlock(5, true)), false},
  };
}

struct JobRun {
  bool ok;
  std::string error;
  int total;
  std::unique_ptr<MemLayer> layer;
};

// Decodes as a job: the control goes to the reader, the watcher sees what it reports.
JobRun DecodeAsJob(const Case& c, JobControl* control) {
  const Decoded head = Decode(*c.calls, c.file);  // the reference decode, without a job
  JobRun r{false, "", 0, std::make_unique<MemLayer>(head.head.width, head.head.height, head.head.format)};
  MemFile m(c.file);
  codec::CodecError err;
  r.ok = c.calls->decode(m.f, r.layer->lock, control, &err);
  r.error = err.Text();
  r.total = control->total;
  return r;
}

// The rows of the layer that are as the whole decode has them.
int RowsAsWhole(const MemLayer& part, const MemLayer& whole) {
  int n = 0;
  const size_t bytes = size_t(whole.lock.nWidth) * size_t(whole.lock.nPixelSize);
  for (int y = 0; y < whole.lock.nHeight; ++y) n += std::memcmp(part.lock.Row(y), whole.lock.Row(y), bytes) == 0;
  return n;
}

TEST(ReaderRows, EveryRowReachedIsTheJobsProgressUpToTheHeight) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Decoded plain = Decode(*c.calls, c.file);
    ASSERT_TRUE(plain.ok) << plain.error;
    JobControl control;
    control.total = 1;
    AbortAtRow watch(&control, INT_MAX);
    const JobRun r = DecodeAsJob(c, &control);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.layer->bytes, plain.layer->bytes) << "a job's decode gives the same pixels";
    EXPECT_EQ(r.total, kH);
    EXPECT_EQ(watch.Last(), kH - 1);
    EXPECT_EQ(control.progress, kH - 1);
    EXPECT_FALSE(watch.WentBack());
    EXPECT_GE(watch.Reports(), kH) << "no row goes unreported";
  }
}

TEST(ReaderRows, ACancelStopsTheReaderAtTheRowItCameAndSaysSo) {
  for (const Case& c : Cases()) {
    for (int at : {0, kH / 2, kH - 1}) {
      SCOPED_TRACE(std::string(c.name) + " at row " + std::to_string(at));
      const Decoded whole = Decode(*c.calls, c.file);
      JobControl control;
      AbortAtRow abort(&control, at);
      const JobRun r = DecodeAsJob(c, &control);
      EXPECT_FALSE(r.ok);
      ASSERT_GE(abort.At(), at);
      EXPECT_LE(abort.At(), at + 8) << "the rows are reported as they come";
      EXPECT_EQ(r.error, "已在第 " + std::to_string(abort.At()) + " 行取消（共 " + std::to_string(kH) + " 行）");
      EXPECT_EQ(abort.ReportsAfterAbort(), 0);
      const int decoded = RowsAsWhole(*r.layer, *whole.layer);
      if (c.rowByRow)
        EXPECT_EQ(decoded, abort.At()) << "the rows before the cancel, and not one after";
      else
        EXPECT_LE(decoded, abort.At());
    }
  }
}

}  // namespace
