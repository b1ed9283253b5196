/*
 * Unit tests of a single layer: how its surface is padded and sized, how each mip level's show
 * record follows from the pitch and the position, the state checks around Initialize, Lock, Unlock
 * and Cleanup, colour lookups at the layer's edges, and how names, properties and CopyInfoFrom
 * behave. Each test builds layers through the fixture's NewLayer or NewEmpty and reads results
 * back through GetShowParam, LayerLock or Props. Failed preconditions are observed through
 * ThrownCondition, which yields the text of the broken check prefixed by "!".
 */
#include <algorithm>
#include <cstring>

#include "MorvaneFixture.h"
#include "common/PeakMemory.h"

namespace {

TEST_F(LayerTest, SurfaceGeometry) {
  // The pitch is the side rounded up to a multiple of 64 (65 gives 128, 10000 gives 10048), and
  // the primary surface is pitch × pitch × pixel size, e.g. 10048 × 10048 × 4 = 403849216; side 1
  // still takes 64 × 64 × 4, so the rows are padded the same way.
  struct Case {
    int side;
    int format;
    int pitch;
    uint64_t primary;
    uint64_t mips;  // 0: not checked
  } cases[] = {
      {1, 4, 64, 16384, 0},     {63, 2, 64, 8192, 0},   {64, 4, 64, 16384, 0},
      {65, 2, 128, 32768, 0},   {10000, 4, 10048, 403849216ull, 134697540ull},
      {10000, 2, 10048, 201924608ull, 134697540ull / 2},
  };
  for (const Case& c : cases) {
    GCompRef<OLayer> l = NewLayer(c.side, c.side, c.format);
    EXPECT_EQ(l->GetPitch(), c.pitch) << c.side;
    EXPECT_EQ(l->GetPixelSize(), c.format);
    if (c.mips) {
      EXPECT_EQ(l->GetMemorySize(), c.primary + c.mips) << c.side;
    } else {
      EXPECT_GT(l->GetMemorySize(), c.primary);
    }
    // Level pitches halve plus one, never below 2, and the show records agree.
    uint32_t expect = uint32_t(c.pitch);
    for (int level = 0; level < LYR_MIP_DEPTH; ++level) {
      ShowParam sp;
      l->GetShowParam(&sp, level);
      EXPECT_EQ(sp.nPitch, expect) << c.side << " level " << level;
      expect = expect / 2 + 1;
    }
  }
  // The 1 x 1 colour layer's chain, as a painter's smallest layer.
  GCompRef<OLayer> tiny = NewLayer(1, 1, 4);
  // Starting from 64: 64/2+1 = 33, 33/2+1 = 17, down to 3/2+1 = 2, and 2/2+1 = 2 holds from level
  // 6 on.
  const uint32_t chain[] = {64, 33, 17, 9, 5, 3, 2, 2, 2};
  for (int level = 0; level < 9; ++level) {
    ShowParam sp;
    tiny->GetShowParam(&sp, level);
    EXPECT_EQ(sp.nPitch, chain[level]);
  }
  // Level 16 is past the level range, so GetShowParam's check throws.
  EXPECT_EQ(ThrownCondition([&] {
              ShowParam sp;
              tiny->GetShowParam(&sp, 16);
            }),
            u"!(UINT)nMipLevel<LYR_MIP_DEPTH");
}

TEST_F(LayerTest, ShowParamRectanglesAtNegativePositions) {
  GCompRef<OLayer> l = NewLayer(10, 7, 4);
  l->SetPosition(-5, -3, FALSE);
  struct Case {
    int level;
    RECT rc;
  } cases[] = {{0, {-5, -3, 5, 4}}, {1, {-3, -2, 3, 2}}, {2, {-2, -1, 2, 1}}, {4, {-1, -1, 1, 1}}};
  for (const Case& c : cases) {
    ShowParam sp;
    l->GetShowParam(&sp, c.level);
    EXPECT_EQ(sp.rc.left, c.rc.left) << c.level;
    EXPECT_EQ(sp.rc.top, c.rc.top) << c.level;
    EXPECT_EQ(sp.rc.right, c.rc.right) << c.level;
    EXPECT_EQ(sp.rc.bottom, c.rc.bottom) << c.level;
  }
}

TEST_F(LayerTest, ShowParamKernelAndColour) {
  GCompRef<OLayer> mask = NewLayer(4, 4, 2);
  GCompRef<OLayer> colour = NewLayer(4, 4, 4);
  for (OLayer* l : {mask.get(), colour.get()}) {
    l->SetColor(RGB(0x11, 0x22, 0x33));
    Props(l)->SetValue(0, 50);  // ALPHA
    Props(l)->SetValue(1, 3);   // MODE
  }
  ShowParam sp;
  mask->GetShowParam(&sp, 0);
  EXPECT_EQ(sp.nKernel, 3u);
  EXPECT_EQ(sp.dwColor, 0x40112233u);  // pixel order, 50 * 128 / 100 opacity
  colour->GetShowParam(&sp, 0);
  // The same MODE gives kernel 11 on a colour layer and 3 on a mask, so the kernel depends on the
  // format as well as the mode.
  EXPECT_EQ(sp.nKernel, 11u);
}

TEST_F(LayerTest, StatesAndTheirChecks) {
  GCompRef<OLayer> empty = NewEmpty();
  RECT rc;
  // GetRect needs an initialized layer, Initialize an empty one, Unlock a locked one, and Lock and
  // Cleanup a ready one, so a second Lock or a Cleanup while locked both fail the ready check.
  EXPECT_EQ(ThrownCondition([&] { empty->GetRect(&rc); }), u"!m_myState!=myNULL");
  GCompRef<OLayer> l = NewLayer(8, 8, 4);
  EXPECT_EQ(ThrownCondition([&] { l->Initialize(nullptr, 8, 8, 4, 2); }), u"!m_myState==myNULL");
  EXPECT_EQ(ThrownCondition([&] { l->Unlock(); }), u"!m_myState==myLOCK");
  {
    LayerLock lock;
    ASSERT_TRUE(lock.Lock(l, 0));
    // An 8-pixel-wide colour layer still has a 64-pixel pitch, so each row spans 256 bytes.
    EXPECT_EQ(lock.cbRow, 64u * 4);
    EXPECT_EQ(lock.nPitch, 64);
    EXPECT_EQ(ThrownCondition([&] { l->Lock(&lock, 0); }), u"!m_myState==myREADY");
    EXPECT_EQ(ThrownCondition([&] { l->Cleanup(); }), u"!m_myState==myREADY");
  }  // the holder unlocks
  // This succeeds only because the holder's scope has ended and returned the layer to ready.
  l->Cleanup();
  EXPECT_EQ(ThrownCondition([&] { empty->Initialize(nullptr, 0, 8, 4, 1); }),
            u"!nWidth>0&&nHeight>0&&nWidth<=10000&&nHeight<=10000");
  EXPECT_EQ(ThrownCondition([&] { empty->Initialize(nullptr, 8, 8, 3, 1); }),
            u"!nFormat==myFORMAT_A16||nFormat==myFORMAT_C32");
}

// Emptying a large layer (the paint tool's glass after every stroke) leaves every byte zero and
// writes no page that held nothing: pages that were written are handed back, not cleared by hand.
TEST_F(LayerTest, CleanupZeroesALargeLayerWithoutWritingItsEmptyPages) {
  GCompRef<OLayer> l = NewLayer(4000, 3000, 2);  // 24 MB and its levels
  LayerLock lock;
  ASSERT_TRUE(lock.Lock(l, 0));
  // 3000 rows pad to 3008, and cbRow is 4032 pixels × 2 bytes, so the surface is 8064 × 3008 =
  // 24256512 bytes.
  const size_t bytes = size_t(lock.cbRow) * 3008;
  BYTE* const pixels = lock.pPixels;
  std::memset(pixels + 100 * lock.cbRow + 10, 0x5A, 3 * lock.cbRow);  // a few painted rows
  // Dirtying the last byte makes the final page written, so the zero and resident checks cover the
  // whole range.
  pixels[bytes - 1] = 1;
  lock.Unlock();
  // Refreshing first puts content into the mip levels, so the loop below shows that Cleanup clears
  // them too.
  l->MipRefresh(nullptr);
  l->Cleanup();
  // The pointer from the lock is read after Cleanup; staying under 8 MB resident means the written
  // pages were released rather than overwritten.
  EXPECT_LT(test_memory::ResidentBytes(pixels, bytes), int64_t(8) << 20) << "of " << (bytes >> 20) << " MB";
  EXPECT_TRUE(std::all_of(pixels, pixels + bytes, [](BYTE b) { return b == 0; }));
  for (int level = 1; level < LYR_MIP_DEPTH; ++level) {
    ShowParam sp;
    l->GetShowParam(&sp, level);
    const size_t levelBytes = size_t(sp.nPitch) * size_t(sp.rc.bottom - sp.rc.top) * 2;
    EXPECT_TRUE(std::all_of(sp.pPixels, sp.pPixels + levelBytes, [](BYTE b) { return b == 0; })) << "level " << level;
  }
}

TEST_F(LayerTest, ColourAtTheEdges) {
  for (int format : {2, 4}) {
    GCompRef<OLayer> l = NewLayer(3, 2, format);
    l->SetPosition(10, 20, FALSE);
    l->SetColor(RGB(0xFF, 0, 0));  // red, so a red/blue swap shows
    Props(l)->SetValue(0, 40);
    {
      LayerLock lock;
      lock.Lock(l, 0);
      for (int x = 0; x < 3; ++x) {
        // Only row 1 (space y 21) is written; a mask pixel puts 0x7F in the high byte and x in the
        // low byte.
        if (format == 4) reinterpret_cast<uint32_t*>(lock.Row(1))[x] = 0x80102030u + uint32_t(x);
        else reinterpret_cast<uint16_t*>(lock.Row(1))[x] = uint16_t(0x7F00 + x);
      }
    }
    struct Case {
      int x, y;
      BOOL inside;
    } cases[] = {{9, 21, FALSE}, {10, 21, TRUE}, {12, 21, TRUE}, {13, 21, FALSE}, {10, 22, FALSE}, {10, 19, FALSE}};
    for (const Case& c : cases) {
      POINT pt{c.x, c.y};
      // Seeded with -1 so each case proves that GetColor wrote the flag.
      BOOL inside = -1;
      uint32_t v = l->GetColor(&pt, &inside);
      EXPECT_EQ(inside, c.inside) << format << " at " << c.x;
      // Inside a colour layer the raw pixel returns; inside a mask the high byte becomes alpha
      // over the layer colour in pixel order (red as 0xFF0000), with the low byte dropped.
      // Outside, the colour keeps RGB order (red as 0xFF) and ALPHA scales to 255: 40 × 255 / 100
      // = 102.
      uint32_t expect = c.inside ? (format == 4 ? 0x80102030u + uint32_t(c.x - 10) : 0x7FFF0000u)
                                 : (0xFFu | (40u * 255 / 100) << 24);
      EXPECT_EQ(v, expect) << format << " at " << c.x;
    }
  }
}

TEST_F(LayerTest, NamesKeepSixtyThreeCharacters) {
  GCompRef<OLayer> l = NewLayer(1, 1, 4);
  std::u16string seventy(70, u'x');
  l->SetName(seventy.c_str());
  // Seventy characters are cut to 63, and null clears the name.
  EXPECT_EQ(std::u16string(l->GetName()), std::u16string(63, u'x'));
  l->SetName(u"图层");
  EXPECT_EQ(std::u16string(l->GetName()), u"图层");
  l->SetName(nullptr);
  EXPECT_EQ(std::u16string(l->GetName()), u"");
}

TEST_F(LayerTest, PropertyListsFollowTheFormat) {
  GCompRef<OLayer> colour = NewLayer(1, 1, 4);
  GCompRef<OLayer> mask = NewLayer(1, 1, 2);
  OProperty* cp = Props(colour);
  OProperty* mp = Props(mask);
  // A colour layer has ALPHA and MODE; a mask adds MASK at index 2.
  EXPECT_EQ(cp->GetCount(), 2u);
  EXPECT_EQ(mp->GetCount(), 3u);
  EXPECT_EQ(cp->GetItem(2), nullptr);
  ASSERT_NE(mp->GetItem(2), nullptr);
  EXPECT_EQ(std::u16string(mp->GetItem(2)->key), u"MASK");
  UINT at = 0;
  EXPECT_EQ(cp->FindByName(&at, u"MASK"), nullptr);
  // A failed search leaves the index at the count, 2 here.
  EXPECT_EQ(at, 2u);
  at = 1;
  EXPECT_EQ(mp->FindByName(&at, u"ALPHA"), nullptr);  // the search starts at *index
  at = 0;
  EXPECT_NE(mp->FindByName(&at, u"MODE"), nullptr);
  EXPECT_EQ(at, 1u);
  struct Case {
    UINT index;
    int32_t value, stored;
  } cases[] = {{0, 0, 1}, {0, 250, 100}, {1, -3, 0}, {1, 9, 7}, {2, 5, 1}};
  for (const Case& c : cases) {
    ASSERT_NE(mp->SetValue(c.index, c.value), nullptr);
    EXPECT_EQ(mp->GetItem(c.index)->value, c.stored) << c.index << " " << c.value;
  }
  // Index 2 does not exist on a colour layer, so SetValue returns null.
  EXPECT_EQ(cp->SetValue(2, 1), nullptr);
  EXPECT_TRUE(mask->IsMask());
  EXPECT_FALSE(colour->IsMask());
  // The property set counts on the layer.
  EXPECT_EQ(cp->GetInterface(u"OLayer"), static_cast<void*>(colour.get()));
}

TEST_F(LayerTest, CleanupLowByteKeepsTheHighBytes) {
  GCompRef<OLayer> mask = NewLayer(5, 5, 2);
  GCompRef<OLayer> colour = NewLayer(5, 5, 4);
  {
    LayerLock a, b;
    a.Lock(mask, 0);
    b.Lock(colour, 0);
    // Pixel (4, 4) is the last one of each 5 × 5 layer.
    reinterpret_cast<uint16_t*>(a.Row(4))[4] = 0x12FF;
    reinterpret_cast<uint32_t*>(b.Row(4))[4] = 0x12345678;
  }
  mask->CleanupLowByte();
  colour->CleanupLowByte();
  LayerLock a, b;
  a.Lock(mask, 0);
  b.Lock(colour, 0);
  // Only the mask loses its low byte; the colour pixel is left whole.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(a.Row(4))[4], 0x1200);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(b.Row(4))[4], 0x12345678u);
}

TEST_F(LayerTest, CopyInfoFromTakesNameColourAndValuesOnly) {
  GCompRef<OLayer> from = NewLayer(2, 2, 2, 7);
  from->SetName(u"source");
  from->SetColor(RGB(1, 2, 3));
  from->SetFlags(0x4);
  from->SetPosition(5, 6, FALSE);
  Props(from)->SetValue(0, 30);
  Props(from)->SetValue(1, 5);
  Props(from)->SetValue(2, 1);
  GCompRef<OLayer> to = NewLayer(3, 3, 2, 9);
  to->CopyInfoFrom(from);
  EXPECT_EQ(std::u16string(to->GetName()), u"source");
  EXPECT_EQ(to->GetColor(nullptr, nullptr) & 0xFFFFFF, RGB(1, 2, 3));
  EXPECT_EQ(Props(to)->GetItem(0)->value, 30);
  EXPECT_EQ(Props(to)->GetItem(1)->value, 5);
  EXPECT_EQ(Props(to)->GetItem(2)->value, 1);
  // ID, flags and position stay the target's own: 9, 0 and x 0.
  EXPECT_EQ(to->GetID(), 9u);
  EXPECT_EQ(to->GetFlags(), 0u);
  POINT pt;
  to->GetPosition(&pt, FALSE);
  EXPECT_EQ(pt.x, 0);
}

}  // namespace
