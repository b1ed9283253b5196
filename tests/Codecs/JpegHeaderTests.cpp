// What the JPEG reader makes of a file's header: junk that libjpeg only warns about before the
// first scan's data does not refuse the file, while a warning inside the coded data still
// does; samples of other than 8 bits are refused as unsupported, not as damage; and the head
// tells how much memory the decoder needs beside the layer.
#include <cstring>

#include "CodecFixture.h"
#include "HostileJpeg.h"

using namespace codec_test;
using hostile_jpeg::Bytes;

namespace {

Bytes Photo(bool restartEachRow = false, bool progressive = false) {
  hostile_jpeg::Encoding e;
  e.width = 64;
  e.height = 48;
  e.restartEachRow = restartEachRow;
  e.progressive = progressive;
  return hostile_jpeg::Encode(e);
}

// The n-th marker of this code (0 the first).
size_t MarkerAt(const Bytes& j, uint8_t code, int n = 0) {
  for (const hostile_jpeg::Marker& m : hostile_jpeg::Markers(j))
    if (m.code == code && n-- == 0) return m.at;
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

// Where the first scan's data begins.
size_t ScanData(const Bytes& j) {
  const size_t sos = MarkerAt(j, 0xDA);
  return sos + 2 + size_t(j[sos + 2] << 8 | j[sos + 3]);
}

// The warnings libjpeg itself gives while it reads the header: the shapes below must raise
// one, or they would show nothing.
int HeaderWarnings(const Bytes& j) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  e.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, j.data(), static_cast<unsigned long>(j.size()));
  jpeg_read_header(&d, TRUE);
  const int warnings = int(e.num_warnings);
  jpeg_destroy_decompress(&d);
  return warnings;
}

std::vector<uint8_t> Pixels(const Decoded& d) {
  std::vector<uint8_t> out;
  for (int y = 0; y < d.head.height; ++y) {
    const BYTE* row = d.layer->lock.Row(y);
    out.insert(out.end(), row, row + size_t(d.head.width) * size_t(d.head.format));
  }
  return out;
}

// Files other programs wrote with junk around their header segments: libjpeg warns once and
// reads each whole, and so does the reader, to the clean file's pixels.
TEST(JpegHeader, JunkAroundHeaderSegmentsIsReadPastAsLibjpegDoes) {
  const Bytes clean = Photo();
  const Decoded want = Decode(codec::kJpegCalls, clean);
  ASSERT_TRUE(want.ok) << want.error;
  for (const hostile_jpeg::HeaderJunk& c : hostile_jpeg::HeaderJunkShapes()) {
    SCOPED_TRACE(c.name);
    const Bytes file = hostile_jpeg::Inserted(clean, hostile_jpeg::AfterApp0(clean), c.segments);
    ASSERT_EQ(HeaderWarnings(file), 1);
    const Decoded d = Decode(codec::kJpegCalls, file);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.head.width, want.head.width);
    EXPECT_EQ(d.head.height, want.head.height);
    EXPECT_EQ(Pixels(d), Pixels(want));
  }
}

// A warning from the first scan's data on is damage: junk between two scans or before the end
// of image, a restart marker out of its order, a marker in the middle of the coded data.
TEST(JpegHeader, AWarningInsideTheCodedDataStillRefusesTheFile) {
  const Bytes baseline = Photo(), progressive = Photo(false, true), restarts = Photo(true);
  // The second restart marker, RST1, becomes RST5.
  Bytes misordered = restarts;
  for (size_t i = ScanData(restarts), seen = 0; i + 1 < misordered.size(); ++i)
    if (misordered[i] == 0xFF && misordered[i + 1] >= 0xD0 && misordered[i + 1] <= 0xD7 && seen++ == 1) {
      misordered[i + 1] = 0xD5;
      break;
    }
  Bytes markerInData = baseline;
  const size_t data = ScanData(baseline), middle = data + (MarkerAt(baseline, 0xD9) - data) / 2;
  markerInData[middle] = 0xFF;
  markerInData[middle + 1] = 0xD9;
  const std::string junk = "\1\2\3";
  const struct {
    const char* name;
    Bytes bytes;
    const char* words;
  } cases[] = {
      {"junk between two scans", hostile_jpeg::Inserted(progressive, MarkerAt(progressive, 0xDA, 1), junk),
       "JPEG 数据在第 0 行损坏（共 48 行）：Corrupt JPEG data: 3 extraneous bytes before marker 0xda"},
      {"junk before the end of image", hostile_jpeg::Inserted(baseline, MarkerAt(baseline, 0xD9), junk),
       "extraneous bytes before marker 0xd9"},
      {"a restart marker out of its order", misordered, "instead of RST1"},
      {"an end of image in the middle of the coded data", markerInData, "JPEG 数据在第 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(codec::kJpegCalls, c.bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find(c.words), std::string::npos) << "the words were: " << d.error;
  }
}

// A frame of 12 or 16 bits (extended sequential, or progressive) is refused by its head as a
// kind of JPEG not read here, never as a damaged file.
TEST(JpegHeader, SamplesOfOtherThanEightBitsAreRefusedAsUnsupported) {
  const struct {
    uint8_t frame;
    uint8_t bits;
    const char* words;
  } cases[] = {
      {0xC1, 12, "不支持 12 位 JPEG"},
      {0xC2, 12, "不支持 12 位 JPEG"},
      {0xC1, 16, "不支持 16 位 JPEG"},
  };
  const Bytes clean = Photo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const Bytes file = hostile_jpeg::WithPrecision(clean, c.frame, c.bits);
    const Decoded d = Decode(codec::kJpegCalls, file);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find(c.words), std::string::npos) << "the words were: " << d.error;
    EXPECT_EQ(d.error.find("损坏"), std::string::npos) << "the words were: " << d.error;
    codec::CodecError err;
    MemLayer layer(64, 48, OLayer::myFORMAT_C32);
    MemFile m(file);
    EXPECT_FALSE(codec::kJpegCalls.decode(m.f, layer.lock, nullptr, &err));
    EXPECT_NE(err.Text().find(c.words), std::string::npos) << "the words were: " << err.Text();
  }
}

// A file of several scans makes libjpeg keep every block's 64 coefficients of 2 bytes, each
// component's blocks rounded up to its sampling factors; a file of one scan needs nothing
// that grows with the image. The head says so before the layer exists.
TEST(JpegHeader, TheHeadTellsTheCoefficientMemoryOfAFileOfSeveralScans) {
  auto make = [](int w, int h, int comps, int sampling, bool progressive, bool scanPerComponent = false) {
    hostile_jpeg::Encoding e;
    e.width = w, e.height = h, e.components = comps, e.sampling = sampling, e.progressive = progressive;
    for (int c = 0; scanPerComponent && c < comps; ++c) e.script.push_back({1, {c}, 0, 63, 0, 0});
    return e;
  };
  const struct {
    const char* name;
    hostile_jpeg::Encoding e;
    uint32_t side;  // the frame made this size, when not 0
    uint64_t bytes;
  } cases[] = {
      {"baseline 4:4:4", make(100, 60, 3, 1, false), 0, 0},
      {"baseline 4:2:0", make(100, 60, 3, 2, false), 0, 0},
      {"progressive 4:4:4: 13 x 8 blocks each", make(100, 60, 3, 1, true), 0, 3 * 13 * 8 * 128},
      {"progressive 4:2:0: luma 14 x 8 blocks, chroma 7 x 4", make(100, 60, 3, 2, true), 0, (14 * 8 + 2 * 7 * 4) * 128},
      {"progressive grey", make(100, 60, 1, 1, true), 0, 13 * 8 * 128},
      {"a scan per component, 4:4:4", make(100, 60, 3, 1, false, true), 0, 3 * 13 * 8 * 128},
      {"progressive 4:4:4 of 10000 x 10000", make(64, 64, 3, 1, true), 10000, 600000000},
      {"progressive 4:2:0 of 10000 x 10000", make(64, 64, 3, 2, true), 10000, 300000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes small = hostile_jpeg::Encode(c.e), file = c.side ? hostile_jpeg::HeadersAtSide(small, c.side) : small;
    codec::ImageHead head;
    codec::CodecError err;
    MemFile m(file);
    ASSERT_TRUE(codec::kJpegCalls.readHead(m.f, &head, &err)) << err.Text();
    EXPECT_EQ(head.workBytes, c.bytes);
  }
}

}  // namespace
