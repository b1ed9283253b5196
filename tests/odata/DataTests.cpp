/*
 * Tests the contiguous blocks from GNewData and the fragmented blocks from NuvrelFragmented, both
 * used through GCompRef<OData>. Write and Read move one cursor that Rewind resets, and a request
 * past the end throws, which ThrownCondition reports as the failed condition text. The fragment
 * counts show that a fragmented block is split into 0x100000-byte fragments and has no single
 * buffer. Every new block must read as zeros before anything is written to it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "common/Thrown.h"
#include "odata/GCompRef.h"
#include "odata/GError.h"
#include "odata/OData.h"

namespace {

TEST(DataBlock, WriteExactlyTheRestThenOneMoreThrowsAndKeepsTheCursor) {
  GCompRef<OData> d = GNewData(16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d->GetBuffer()) % 16, 0u);
  std::vector<BYTE> src(17, 0xAB);
  d->Write(src.data(), 10);
  // 10 of 16 bytes are used, so 7 overruns by one; the cursor stays at 10 and the 6 bytes then fit
  // exactly.
  EXPECT_EQ(ThrownCondition([&] { d->Write(src.data(), 7); }), u"!cbSize<=m_cbSize-m_cbSite");
  EXPECT_EQ(d->GetPosition(), 10u);
  d->Write(src.data(), 6);
  EXPECT_EQ(d->GetPosition(), 16u);
  // At 16 of 16 even a one-byte skip is refused.
  EXPECT_EQ(ThrownCondition([&] { d->Read(nullptr, 1); }), u"!cbSize<=m_cbSize-m_cbSite");
}

TEST(DataBlock, ReadWithoutDestinationSkipsAndGivesTheAddress) {
  GCompRef<OData> d = GNewData(8);
  const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  d->Write(bytes, 8)->Rewind();
  // With no destination the cursor still moves 3, and the pointer returned is where the skipped
  // bytes start.
  BYTE* at = d->Read(nullptr, 3);
  EXPECT_EQ(at, d->GetBuffer());
  BYTE two[2];
  // A read into a destination also returns the address it started from, here offset 3.
  EXPECT_EQ(d->Read(two, 2), d->GetBuffer() + 3);
  EXPECT_EQ(two[0], 4);
  EXPECT_EQ(two[1], 5);
}

TEST(DataBlock, SizeLimit) {
  EXPECT_EQ(ThrownCondition([] { GNewData(NUVREL_MAX_CONTIGUOUS); }), u"!cbSize<0x10000000");
  GCompRef<OData> empty = GNewData(0);
  EXPECT_EQ(empty->GetSize(), 0u);
}

TEST(FragmentedBlock, FragmentCountsAtTheBorders) {
  struct Case {
    size_t size;
    UINT fragments;
  } cases[] = {{0, 0}, {1, 1}, {0x100000, 1}, {0x100001, 2}, {0x300000, 3}};
  for (const Case& c : cases) {
    NuvrelFragmented* f = (new NuvrelFragmented())->Init(c.size);
    GCompRef<OData> d = f;
    EXPECT_EQ(d->GetFragmentCount(), c.fragments) << c.size;
    EXPECT_EQ(d->GetSize(), c.size);
    EXPECT_EQ(d->GetBuffer(), nullptr);
  }
}

TEST(FragmentedBlock, WritesSplitAtTheBorderAndReadBack) {
  GCompRef<OData> d = (new NuvrelFragmented())->Init(0x100000 * 2 + 5);
  // The head leaves 10 bytes in fragment 0, so src[10] starts fragment 1 and the last byte, at
  // 2*0x100000+4 overall, is offset 4 of fragment 2.
  std::vector<BYTE> head(0x100000 - 10, 0);
  d->Write(head.data(), head.size());
  std::vector<BYTE> src(0x100000 + 15);
  std::iota(src.begin(), src.end(), BYTE(1));
  d->Write(src.data(), src.size());  // 10 bytes in fragment 0, the rest beyond
  EXPECT_EQ(d->GetFragment(0)[0x100000 - 10], src[0]);
  EXPECT_EQ(d->GetFragment(0)[0x100000 - 1], src[9]);
  EXPECT_EQ(d->GetFragment(1)[0], src[10]);
  EXPECT_EQ(d->GetFragment(2)[4], src.back());
  EXPECT_EQ(d->GetPosition(), d->GetSize());
  EXPECT_EQ(ThrownCondition([&] { d->Write(src.data(), 1); }), u"!cbSize<=m_cbSize-m_cbSite");

  d->Rewind();
  std::vector<BYTE> back(head.size() + src.size());
  // Unlike a contiguous block, a fragmented read returns nullptr.
  EXPECT_EQ(d->Read(back.data(), back.size()), nullptr);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), back.begin() + long(head.size())));
  d->Rewind();
  // A fragmented block refuses to skip without a destination.
  EXPECT_EQ(ThrownCondition([&] { d->Read(nullptr, 1); }), u"!lpOut");
}

}  // namespace

// What a block holds before anything is written reaches swap files and records as it is:
// freed heap bytes (paths, pointers) must never show through.
TEST(DataBlock, ANewBlockHoldsZerosWhateverTheHeapHeldBefore) {
  const struct {
    const char* what;
    size_t size;
    bool fragmented;
  } cases[] = {
      {"a 128-byte record", 128, false},
      {"an odd small block", 77, false},
      {"a large block", 3 * 0x100000 + 5, false},
      {"fragmented, last fragment partly used", NUVREL_FRAGMENT + 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fragments are allocated one by one, so chunks of fragment size are primed.
    const size_t piece = c.fragmented ? NUVREL_FRAGMENT : c.size;
    // Heap chunks of the sizes the block will ask for, filled with a marker and freed.
    std::vector<void*> chunks;
    // Marked chunks are freed first so that the block's allocations may reuse that memory.
    for (int i = 0; i < 16; ++i) {
      void* p = std::malloc(piece + 16);
      std::memset(p, 0xA5, piece + 16);
      chunks.push_back(p);
    }
    for (void* p : chunks) std::free(p);
    GCompRef<OData> d = c.fragmented ? GNewFragmented(c.size) : GNewData(c.size);
    size_t marked = 0;
    if (c.fragmented) {
      // Whole fragments are counted, including the unused tail of the last one.
      for (UINT f = 0; f < d->GetFragmentCount(); ++f)
        for (size_t i = 0; i < NUVREL_FRAGMENT; ++i) marked += d->GetFragment(f)[i] != 0;
    } else {
      for (size_t i = 0; i < c.size; ++i) marked += d->GetBuffer()[i] != 0;
    }
    EXPECT_EQ(marked, 0u);
  }
}
