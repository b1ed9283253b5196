// PNG files made to cost: pixel data that goes on for gigabytes after the last row, text and
// profile chunks that inflate to megabytes each, floods of empty or meaningless chunks. Each
// is decided within a second of processor time and a little memory: the image is read when
// its rows are whole, or refused with words that say why.
#include <ctime>

#include "AllocationProbe.h"
#include "CodecFixture.h"
#include "HostilePng.h"
#include "common/DecisionBudget.h"
#include "common/PeakMemory.h"

using namespace codec_test;
namespace hp = hostile_png;

namespace {

// Head and decode straight from the bytes (no copy of the file), into a layer of the head's size.
Decoded DecodeInPlace(hp::Bytes& bytes) {
  Decoded d;
  codec::CodecError err;
  auto open = [&] { return fmemopen(bytes.data(), bytes.size(), "rb"); };
  FILE* f = open();
  const bool head = codec::kPngCalls.readHead(f, &d.head, &err);
  fclose(f);
  if (head) {
    d.layer = std::make_unique<MemLayer>(d.head.width, d.head.height, d.head.format);
    f = open();
    d.ok = codec::kPngCalls.decode(f, d.layer->lock, nullptr, &err);
    fclose(f);
  }
  d.error = err.Text();
  return d;
}

// The colour layer's pixel for the generated RGBA samples at (x, y).
uint32_t Expected(int x, int y) {
  auto s = [&](int c) { return uint32_t(hp::Sample(uint32_t(x), uint32_t(y), c)); };
  return s(3) << 24 | s(0) << 16 | s(1) << 8 | s(2);
}

TEST(HostilePng, EachIsDecidedWithinASecondAndALittleMemory) {
  for (const hp::Case& c : hp::HostileCases()) {
    hp::Bytes file = c.make();
    SCOPED_TRACE(std::string(c.name) + ", a file of " + std::to_string(file.size()) + " bytes");
    Decoded d;
    double seconds = 0;
    size_t largest = 0;
    const int64_t grew = test_memory::PeakGrowth([&] {
      AllocationProbe probe;
      const double start = test_budget::ThreadCpuSeconds();
      d = DecodeInPlace(file);
      seconds = test_budget::ThreadCpuSeconds() - start;
      largest = probe.Largest();
    });
    EXPECT_LT(seconds, test_budget::kDecisionSeconds) << d.error;
    EXPECT_LT(grew, 64 << 20) << d.error;
    EXPECT_LE(largest, size_t(64) << 10) << d.error;
    if (c.refusal) {
      EXPECT_FALSE(d.ok);
      EXPECT_NE(d.error.find(c.refusal), std::string::npos) << "the words were: " << d.error;
      continue;
    }
    ASSERT_TRUE(d.ok) << d.error;
    for (int y = 0; y < d.head.height; ++y)
      for (int x = 0; x < d.head.width; ++x) ASSERT_EQ(d.layer->C(x, y), Expected(x, y)) << x << "," << y;
  }
}

// The chunk limits leave room for the most chunks a real writer makes: a streaming writer's
// chunk or two for every row of a tall image.
TEST(HostilePng, ATallImageWithTwoIdatChunksPerRowIsRead) {
  hp::Bytes file = hp::TwoIdatsPerRow(1, 10000);
  const Decoded d = DecodeInPlace(file);
  ASSERT_TRUE(d.ok) << d.error;
  for (int y = 0; y < 10000; ++y) ASSERT_EQ(d.layer->C(0, y), Expected(0, y)) << y;
}

// Reading stops after the last row, not before: pixel data that ends early is refused at the
// row where it ended.
TEST(HostilePng, PixelDataThatEndsBeforeTheLastRowIsStillRefused) {
  hp::Bytes file = hp::Start(16, 16);
  const hp::Bytes stream = hp::Deflate(hp::RawRows(16, 8));  // half the rows
  hp::PutIdats(file, stream);
  hp::Finish(file);
  const Decoded d = DecodeInPlace(file);
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.error.find("PNG 数据在第 8 行损坏（共 16 行）"), std::string::npos) << d.error;
}

}  // namespace
