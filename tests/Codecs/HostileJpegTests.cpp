// Hostile JPEG files: data that ends early (arithmetic coding included, where libjpeg makes up
// the rest without a word) and scans without end are refused in processor time under a
// second and without memory of their size beyond the layer; healthy arithmetic and
// progressive files still load exactly as libjpeg decodes them.
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include "AllocationProbe.h"
#include "CodecFixture.h"
#include "HostileJpeg.h"
#include "common/DecisionBudget.h"
#include "common/PeakMemory.h"

using namespace codec_test;
using hostile_jpeg::Bytes;

namespace {


// A layer whose pixels come from calloc: the pages a refused decode never writes cost
// neither time nor memory, so what is measured is the codec's own work.
struct LazyLayer {
  LazyLayer(int w, int h, int format) : pixels(static_cast<BYTE*>(calloc(size_t(w) * size_t(h), size_t(format)))) {
    lock.nWidth = w;
    lock.nHeight = h;
    lock.nPitch = w;
    lock.nPixelSize = format;
    lock.cbRow = uint32_t(w * format);
    lock.pPixels = pixels;
  }
  ~LazyLayer() { free(pixels); }
  BYTE* pixels;
  LayerLock lock;
};

struct Outcome {
  bool ok = false;
  std::string error;
  double seconds = 0;  // processor time of the codec's calls
  int64_t grew = 0;    // resident growth, the layer's written pages included
  size_t largest = 0;  // the largest operator new
};

// A stream over bytes that steps forwards and backwards from where it stands but cannot be
// set to a position or its end, as some streams are: the reader cannot walk its scan headers
// ahead of the decode, and the decode's own count of the scans is all that judges them.
struct SteppingFile {
  explicit SteppingFile(const Bytes& b) : data(b) {
    f = fopencookie(this, "r", cookie_io_functions_t{Read, nullptr, Seek, nullptr});
  }
  ~SteppingFile() { fclose(f); }
  static ssize_t Read(void* self, char* buf, size_t n) {
    auto* s = static_cast<SteppingFile*>(self);
    n = std::min(n, s->data.size() - s->at);
    std::memcpy(buf, s->data.data() + s->at, n);
    s->at += n;
    return ssize_t(n);
  }
  static int Seek(void* self, off64_t* offset, int whence) {
    auto* s = static_cast<SteppingFile*>(self);
    if (whence != SEEK_CUR || *offset < -off64_t(s->at) || *offset > off64_t(s->data.size() - s->at)) return -1;
    s->at = size_t(off64_t(s->at) + *offset);
    *offset = off64_t(s->at);
    return 0;
  }
  Bytes data;
  size_t at = 0;
  FILE* f;
};

enum class Route {
  kHeadThenDecode,   // as the program reads a file
  kDecodeAlone,      // the frame header's size taken, as if the file had changed since its head was read
  kDecodeSteppingOnly,  // the same from a stream the reader cannot walk ahead
};

// The head read (unless skipped: then the frame header's size is taken) and the decode into a
// layer of that size.
Outcome Through(const Bytes& bytes, Route route) {
  const bool readHead = route == Route::kHeadThenDecode;
  Outcome o;
  AllocationProbe probe;
  o.grew = test_memory::PeakGrowth([&] {
    codec::CodecError err;
    codec::ImageHead head;
    if (readHead) {
      MemFile f(bytes);
      const double start = test_budget::ThreadCpuSeconds();
      o.ok = codec::kJpegCalls.readHead(f.f, &head, &err);
      o.seconds += test_budget::ThreadCpuSeconds() - start;
      if (!o.ok) {
        o.error = err.Text();
        return;
      }
    } else {
      for (const hostile_jpeg::Marker& m : hostile_jpeg::Markers(bytes))
        if (hostile_jpeg::IsFrame(m.code)) {
          head.height = bytes[m.at + 5] << 8 | bytes[m.at + 6];
          head.width = bytes[m.at + 7] << 8 | bytes[m.at + 8];
          head.format = bytes[m.at + 9] == 1 ? OLayer::myFORMAT_A16 : OLayer::myFORMAT_C32;
          break;
        }
    }
    LazyLayer layer(head.width, head.height, head.format);
    MemFile memory(bytes);
    SteppingFile stepping(bytes);
    FILE* f = route == Route::kDecodeSteppingOnly ? stepping.f : memory.f;
    const double start = test_budget::ThreadCpuSeconds();
    o.ok = codec::kJpegCalls.decode(f, layer.lock, nullptr, &err);
    o.seconds += test_budget::ThreadCpuSeconds() - start;
    o.error = err.Text();
  });
  o.largest = probe.Largest();
  return o;
}

constexpr int64_t kSpare = 64 << 20;  // memory a decision may take beyond the layer

TEST(HostileJpeg, EachIsRefusedWithWordsInUnderASecondAndWithoutMemoryOfItsSize) {
  for (const hostile_jpeg::Case& c : hostile_jpeg::HostileCases()) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.bytes.size()) + " bytes");
    const Outcome o = Through(c.bytes, Route::kHeadThenDecode);
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find(c.words), std::string::npos) << "the words were: " << o.error;
    EXPECT_LT(o.seconds, test_budget::kDecisionSeconds) << "the words were: " << o.error;
    EXPECT_LT(o.grew, kSpare) << "the words were: " << o.error;
    EXPECT_LT(o.largest, size_t(kSpare)) << "the words were: " << o.error;
  }
}

// The head read refuses scans without end before any layer exists, and so does the decode
// before it starts; the decode counts them again as they arrive, and catches arithmetic data
// that ends early row by row.
TEST(HostileJpeg, TheDecodeAloneRefusesEachToo) {
  for (const hostile_jpeg::Case& c : hostile_jpeg::HostileCases()) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.bytes.size()) + " bytes");
    const Outcome o = Through(c.bytes, Route::kDecodeAlone);
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.error.empty());
    EXPECT_LT(o.seconds, test_budget::kDecisionSeconds) << "the words were: " << o.error;
    EXPECT_LT(o.grew, kSpare) << "the words were: " << o.error;
  }
  hostile_jpeg::Encoding repeatable;
  repeatable.width = repeatable.height = 2000;
  repeatable.components = 1;
  repeatable.flat = true;
  repeatable.script = hostile_jpeg::RepeatableScript();
  const Bytes repeated = hostile_jpeg::RepeatedScan(hostile_jpeg::Encode(repeatable), 1, 100);
  for (Route route : {Route::kDecodeAlone, Route::kDecodeSteppingOnly}) {
    const Outcome o = Through(repeated, route);
    EXPECT_NE(o.error.find("扫描过多：前 33 个扫描"), std::string::npos) << o.error;
  }
}

// The budget counts the samples each scan decodes against the image's pixels, whatever the
// layout: the 91 thin scans of a 4:4:4 file, under 32 passes over its three components, are
// refused by their headers, and so are they from a stream the reader cannot walk ahead, as
// they arrive, before they have cost the image a second's work.
TEST(HostileJpeg, ThinScansOverEachColourComponentAreRefusedAsTheyArriveToo) {
  hostile_jpeg::Encoding thin;
  thin.width = 1600;
  thin.height = 8;
  thin.flat = true;
  thin.restartEachRow = true;
  thin.script = hostile_jpeg::ThinSliceScript();
  const Bytes file = hostile_jpeg::RowsRepeated(hostile_jpeg::Encode(thin), 1600, 200);
  for (Route route : {Route::kHeadThenDecode, Route::kDecodeSteppingOnly}) {
    const Outcome o = Through(file, route);
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("扫描过多：前 31 个扫描"), std::string::npos) << o.error;
    EXPECT_LT(o.seconds, test_budget::kDecisionSeconds) << o.error;
  }
}

// What libjpeg itself makes of a file, in the layer's pixel format.
std::vector<uint8_t> LibjpegPixels(const Bytes& bytes, int format) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = format == OLayer::myFORMAT_A16 ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> out(size_t(d.output_width) * d.output_height * size_t(format));
  std::vector<uint8_t> row(size_t(d.output_width) * 4);
  while (d.output_scanline < d.output_height) {
    uint8_t* to = &out[size_t(d.output_scanline) * d.output_width * size_t(format)];
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (size_t x = 0; x < d.output_width; ++x) {
      if (format == OLayer::myFORMAT_C32) {
        std::memcpy(to + 4 * x, &row[4 * x], 4);
      } else {
        const uint16_t v = codec::InkOf(row[x]);
        std::memcpy(to + 2 * x, &v, 2);
      }
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Healthy files of each coding the guards watch, among them some whose bottom band is one flat
// colour (their arithmetic-coded data ends before it, as the encoder drops its zero bytes):
// a band of 7 rows of MCUs, and one of a twentieth of a tall image, 15 rows of MCUs, more
// than the 8 every image is allowed.
TEST(HostileJpeg, HealthyArithmeticAndProgressiveFilesLoadAsLibjpegDecodesThem) {
  struct Healthy {
    const char* name;
    hostile_jpeg::Encoding e;
  };
  auto make = [](int w, int h, int comps, bool arith, bool prog, int flatRows = 0) {
    hostile_jpeg::Encoding e;
    e.width = w, e.height = h, e.components = comps, e.arithmetic = arith, e.progressive = prog;
    e.flatFrom = h - flatRows;
    return e;
  };
  const Healthy cases[] = {
      {"arithmetic colour", make(640, 480, 3, true, false)},
      {"arithmetic grey", make(333, 250, 1, true, false)},
      {"progressive colour", make(640, 480, 3, false, true)},
      {"progressive grey", make(333, 250, 1, false, true)},
      {"progressive arithmetic colour", make(640, 480, 3, true, true)},
      {"baseline colour", make(640, 480, 3, false, false)},
      {"arithmetic colour, its last 56 rows flat", make(640, 480, 3, true, false, 56)},
      {"progressive arithmetic grey, its last 56 rows flat", make(640, 480, 1, true, true, 56)},
      {"arithmetic colour 320 x 2400, its last 120 rows flat", make(320, 2400, 3, true, false, 120)},
      {"progressive arithmetic grey 320 x 2400, its last 120 rows flat", make(320, 2400, 1, true, true, 120)},
  };
  for (const Healthy& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = hostile_jpeg::Encode(c.e);
    const Decoded d = Decode(codec::kJpegCalls, file);
    ASSERT_TRUE(d.ok) << d.error;
    const std::vector<uint8_t> want = LibjpegPixels(file, d.head.format);
    const size_t rowBytes = size_t(d.head.width) * size_t(d.head.format);
    for (int y = 0; y < d.head.height; ++y)
      ASSERT_EQ(0, std::memcmp(d.layer->lock.Row(y), &want[size_t(y) * rowBytes], rowBytes)) << "row " << y;
  }
}

// The layouts and scripts real encoders write: libjpeg-turbo's own progression for colour
// (4:4:4 and 4:2:0), grey and CMYK, Huffman tables fitted to the image, arithmetic coding, and
// sequential files of one scan per component. Each loads at a small size as libjpeg decodes
// it, and its scan headers pass the budget in a frame of the largest size (the data of the
// small image behind them, the file padded after its end to the length the frame asks for).
TEST(HostileJpeg, RealEncodersFilesPassTheBudgetUpToTheLargestSize) {
  auto make = [](int comps, int sampling, bool progressive, bool optimise = false, bool arith = false) {
    hostile_jpeg::Encoding e;
    e.width = 200, e.height = 120, e.components = comps, e.sampling = sampling, e.progressive = progressive;
    e.optimise = optimise, e.arithmetic = arith;
    return e;
  };
  auto scanPerComponent = [](hostile_jpeg::Encoding e) {
    for (int c = 0; c < e.components; ++c) e.script.push_back({1, {c}, 0, 63, 0, 0});
    return e;
  };
  const struct {
    const char* name;
    hostile_jpeg::Encoding e;
  } cases[] = {
      {"progressive 4:4:4", make(3, 1, true)},
      {"progressive 4:2:0", make(3, 2, true)},
      {"progressive grey", make(1, 1, true)},
      {"progressive CMYK", make(4, 1, true)},
      {"progressive 4:2:0, fitted tables", make(3, 2, true, true)},
      {"progressive 4:4:4, fitted tables", make(3, 1, true, true)},
      {"baseline 4:2:0, fitted tables", make(3, 2, false, true)},
      {"progressive arithmetic 4:2:0", make(3, 2, true, false, true)},
      {"a scan per component, 4:4:4", scanPerComponent(make(3, 1, false))},
      {"a scan per component, 4:2:0", scanPerComponent(make(3, 2, false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = hostile_jpeg::Encode(c.e);
    const Decoded d = Decode(codec::kJpegCalls, file);
    ASSERT_TRUE(d.ok) << d.error;
    if (c.e.components != 4) {
      const std::vector<uint8_t> want = LibjpegPixels(file, d.head.format);
      const size_t rowBytes = size_t(d.head.width) * size_t(d.head.format);
      for (int y = 0; y < d.head.height; ++y)
        ASSERT_EQ(0, std::memcmp(d.layer->lock.Row(y), &want[size_t(y) * rowBytes], rowBytes)) << "row " << y;
    }
    codec::ImageHead head;
    codec::CodecError err;
    MemFile f(hostile_jpeg::HeadersAtSide(file, IMAGE_SIDE_MAX));
    EXPECT_TRUE(codec::kJpegCalls.readHead(f.f, &head, &err)) << err.Text();
  }
}

}  // namespace
