// BMP files made to cost at the largest size (HostileBmp.h). Each is decided within a second
// of processor time and with no memory beyond the pages of its layer that its codes paint:
// a file refused from its head makes no layer, and an RLE image leaves the skipped pixels
// of its fresh layer as they came, zero.
#include <cstdlib>

#include "AllocationProbe.h"
#include "CodecFixture.h"
#include "HostileBmp.h"
#include "common/DecisionBudget.h"
#include "common/PeakMemory.h"

using namespace codec_test;

namespace {

// A layer as the program makes one: zeroed pages fresh from the allocator, which take no
// memory until they are written.
struct FreshLayer {
  explicit FreshLayer(const codec::ImageHead& h) {
    lock.nWidth = lock.nPitch = h.width;
    lock.nHeight = h.height;
    lock.nPixelSize = h.format;
    lock.cbRow = uint32_t(h.width * h.format);
    lock.pPixels = static_cast<BYTE*>(std::calloc(size_t(h.width) * size_t(h.height), size_t(h.format)));
  }
  ~FreshLayer() { std::free(lock.pPixels); }
  LayerLock lock;
};

TEST(HostileBmp, EachIsDecidedWithinASecondAndNoMemoryBeyondThePagesItPaints) {
  for (const hostile_bmp::Case& c : hostile_bmp::HostileCases()) {
    SCOPED_TRACE(c.name + ", a file of " + std::to_string(c.bytes.size()) + " bytes");
    codec::CodecError err;
    codec::ImageHead head;
    std::unique_ptr<FreshLayer> layer;
    bool ok = false;
    double seconds = 0;
    size_t largest = 0;
    const int64_t grew = test_memory::PeakGrowth([&] {
      AllocationProbe probe;
      const double start = test_budget::ThreadCpuSeconds();
      MemFile m(c.bytes);
      if (codec::kBmpCalls.readHead(m.f, &head, &err)) {
        layer = std::make_unique<FreshLayer>(head);
        ASSERT_TRUE(layer->lock.pPixels);
        MemFile again(c.bytes);
        ok = codec::kBmpCalls.decode(again.f, layer->lock, nullptr, &err);
      }
      seconds = test_budget::ThreadCpuSeconds() - start;
      largest = probe.Largest();
    });
    EXPECT_LT(seconds, test_budget::kDecisionSeconds) << err.Text();
    // The sanitizers keep a shadow byte for every 8 bytes of the layer.
    const int64_t shadow = test_budget::kSanitized && layer ? int64_t(10000) * 10000 * 4 / 8 : 0;
    EXPECT_LT(grew, (int64_t(64) << 20) + shadow) << err.Text();
    EXPECT_LE(largest, size_t(64) << 10) << err.Text();
    EXPECT_EQ(layer == nullptr, c.refusedAtHead) << err.Text();
    if (c.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_NE(err.Text().find(c.refusal), std::string::npos) << "the words were: " << err.Text();
      continue;
    }
    EXPECT_TRUE(ok) << err.Text();
  }
}

// The same files at a small size, where every pixel is looked at: the read ones paint what
// their runs reach and leave the rest transparent; the others are refused as at full size.
TEST(HostileBmp, AtASmallSizeTheReadOnesPaintOnlyWhatTheirRunsReach) {
  for (const hostile_bmp::Case& c : hostile_bmp::HostileCases(64)) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(codec::kBmpCalls, c.bytes);
    if (c.refusal) {
      EXPECT_FALSE(d.ok);
      EXPECT_NE(d.error.find(c.refusal), std::string::npos) << "the words were: " << d.error;
      continue;
    }
    ASSERT_TRUE(d.ok) << d.error;
    uint64_t painted = 0;
    for (int y = 0; y < d.head.height; ++y)
      for (int x = 0; x < d.head.width; ++x) painted += d.layer->C(x, y) != 0;
    EXPECT_EQ(painted, c.painted);
  }
}

// A BMP holding a JPEG or PNG is refused for what it holds, not as damaged or of a bit depth.
TEST(HostileBmp, AnEmbeddedJpegOrPngIsNamedAsSuch) {
  int seen = 0;
  for (const hostile_bmp::Case& c : hostile_bmp::HostileCases(16)) {
    if (c.name.rfind("holding", 0) != 0) continue;
    ++seen;
    SCOPED_TRACE(c.name);
    Decoded d = Decode(codec::kBmpCalls, c.bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find(c.refusal), std::string::npos) << d.error;
    EXPECT_EQ(d.error.find("位深度"), std::string::npos) << d.error;
    EXPECT_EQ(d.error.find("损坏"), std::string::npos) << d.error;
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
