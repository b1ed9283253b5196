// The paint space: its life, size and view helpers, its file section, redraw through the
// worker and the host, and the undo and redo of its own records.
#include <gtest/gtest.h>

#include "core/FileRefusal.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "SpaceTestHost.h"
#include "TailWorker.h"
#include "tools/OperDefault.h"
#include "odata/LittleEndian.h"

namespace {

// Pins ViewTransform to ten 4-byte fields in this order, 40 bytes in all, so the brace
// initialisers later in the file fill flags, sizes, background, client size, centre, angle and
// scale by position.
static_assert(offsetof(ViewTransform, flags) == 0 && offsetof(ViewTransform, spaceWidth) == 4 &&
              offsetof(ViewTransform, spaceHeight) == 8 && offsetof(ViewTransform, background) == 12 &&
              offsetof(ViewTransform, clientWidth) == 16 && offsetof(ViewTransform, clientHeight) == 20 &&
              offsetof(ViewTransform, centreX) == 24 && offsetof(ViewTransform, centreY) == 28 &&
              offsetof(ViewTransform, angle) == 32 && offsetof(ViewTransform, scale) == 36 &&
              sizeof(ViewTransform) == 40);
// SpaceSection is 32 bytes with the check word, width, height and background at offsets 0, 4, 8
// and 12; Section() below writes a buffer in this layout, and SaveSection expects exactly this
// many bytes.
static_assert(offsetof(SpaceSection, dwCheck) == 0 && offsetof(SpaceSection, dwWidth) == 4 &&
              offsetof(SpaceSection, dwHeight) == 8 && offsetof(SpaceSection, dwBackground) == 12 &&
              offsetof(SpaceSection, dwReserved) == 16 && sizeof(SpaceSection) == 32);

using Bytes = std::vector<uint8_t>;

// A tool that records what the space tells it.
class TestOperation final : public COperation {
 public:
  // The counter is optional: with null, destruction is not counted.
  explicit TestOperation(int* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~TestOperation() override {
    // Counted in the destructor so a test can prove the space let go of its last reference to the
    // tool.
    if (m_destroyed) ++*m_destroyed;
  }
  UINT GetID() override { return 32780; }
  // Returns the new count of activations.
  int Activate() override { return ++activated; }
  // Whatever this returns comes back from RefreshInWorker; the test with 7 shows that a nonzero
  // value means no composition pass is begun.
  BOOL RefreshSpace() override { return drawsItself; }
  void OnEnvironmentVaryNotify(const char16_t* sender, DWORD code, void*) override {
    // Keeps each notice's sender and code in arrival order; the undo tests count these and compare
    // them by position.
    notices.push_back({sender, code});
  }
  // Counts FinishWork calls; the undo test expects one per Undo or Redo call.
  void FinishWork() override { ++finished; }

  int activated = 0, finished = 0;
  BOOL drawsItself = 0;
  std::vector<std::pair<std::u16string, DWORD>> notices;

 private:
  int* m_destroyed;
};

// The list is made with the fixture; a space is made only when a test calls Init, and op is a raw
// pointer whose lifetime rests on the space's reference.
class PaintSpaceTest : public SpaceFixture {
 protected:
  void TearDown() override {
    // The space goes before the list so that it detaches from a list that still exists; then the
    // fixture checks that nothing made during the test is still alive.
    space.reset();
    list.reset();
    ExpectNothingLive();
  }
  void Init(UINT w = 100, UINT h = 80) {
    space = std::make_unique<CPaintSpace>(&sys, device.get());
    // The fixture takes a reference for the call and drops it afterwards, so once Init returns the
    // space holds the tool's only reference and op stays valid only while the space lives.
    op = new TestOperation();
    op->AddRef();
    // Initialize returns 1 on success.
    EXPECT_EQ(space->Initialize(w, h, &host, list.get(), op), 1);
    op->Release();
  }
  // A layer put at the end of the list, placed at (x, y).
  OLayer* Add(int w, int h, int format, UINT id, int x = 0, int y = 0) {
    // The local reference covers placing and adding; once it goes out of scope the returned raw
    // pointer relies on the list's own reference to the layer.
    GCompRef<OLayer> l = NewLayer(w, h, format, id);
    l->SetPosition(x, y, FALSE);
    list->AddLayer(-1, l);
    return l;
  }
  static POINT Pos(OLayer* l) {
    POINT p;
    l->GetPosition(&p, FALSE);
    return p;
  }
  // Reads one 32-bit value, so it is meant for 32-bit formats such as C32; the lock is let go when
  // the function returns.
  static uint32_t Pixel(OLayer* l, int x, int y) {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(l, 0));
    return reinterpret_cast<const uint32_t*>(lock.Row(y))[x];
  }
  // Paints a square into a layer inside a transaction and returns the blocks as they were.
  static GCompRef<OData> PaintSquare(OLayer* l, int side, uint32_t colour) {
    // The transaction is opened with a backup flag before any pixel is written; the backup taken
    // after marking still hands back the blocks from before the paint, as the later undo tests
    // show by finding zeros again.
    EXPECT_EQ(l->PAT_PrepareActivate(PAT_F_BACKUP, nullptr), 1);
    {
      LayerLock lock;
      EXPECT_TRUE(lock.Lock(l, 0));
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = colour + uint32_t(x ^ y);
    }
    RECT rc{0, 0, side, side};
    // Only the marked rectangle, the painted square, is part of the transaction's change.
    l->PAT_MarkSet(&rc, nullptr);
    GCompRef<OData> before = l->PAT_Backup(TRUE);
    l->PAT_Deactivate();
    return before;
  }
  // Drives the save unit in the order Begin, Save, End with one unit in total, then reads the
  // whole written file back for byte comparison.
  Bytes SaveSection() {
    const std::u16string path = folder + u"/space.bin";
    GCompRef<CFileOut> out = new CFileOut();
    EXPECT_TRUE(out->Open(path.c_str()));
    uint64_t bytes = 0;
    UINT total = 1;
    OFileSave* unit = space->GetFileSave();
    EXPECT_TRUE(unit->Begin(&total));
    EXPECT_TRUE(unit->Save(out, &bytes, nullptr));
    EXPECT_TRUE(unit->End());
    EXPECT_TRUE(out->Close());
    // A saved section is always one SpaceSection, 32 bytes.
    EXPECT_EQ(bytes, 32u);
    std::ifstream in(plat::ToUtf8(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Load and End as the container calls them; returns {Load, End}.
  std::pair<BOOL, BOOL> LoadSection(CPaintSpace* into, const Bytes& b) {
    const std::u16string path = folder + u"/load.bin";
    {
      std::ofstream f(plat::ToUtf8(path), std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    GCompRef<CFileIn> in = new CFileIn();
    EXPECT_TRUE(in->Open(path.c_str()));
    OFileLoad* unit = into->GetFileLoad();
    EXPECT_TRUE(unit->Begin());
    uint64_t bytes = 0;
    // Load's result decides what End is told: End receives TRUE when Load failed, and both results
    // come back as a pair.
    const BOOL loaded = unit->Load(in, &bytes, nullptr);
    // A successful load reports 32 bytes read and a refused one reports none; the short-read case
    // below has 31 bytes and still reports 0.
    EXPECT_EQ(bytes, loaded ? 32u : 0u);
    return {loaded, unit->End(!loaded)};
  }
  // Builds a 32-byte section with the bytes after the background left zero; the tests pass a check
  // word equal to the 32-bit sum of width, height and background, e.g. 7 + 5 + 0x123456 =
  // 0x123462.
  static Bytes Section(uint32_t check, uint32_t w, uint32_t h, uint32_t bg) {
    Bytes b(32, 0);
    PutLE32(b.data(), check);
    PutLE32(b.data() + 4, w);
    PutLE32(b.data() + 8, h);
    PutLE32(b.data() + 12, bg);
    return b;
  }
  // Waits for the worker and the running redraw to finish.
  void Settle() { space->GetWorker()->Wait(FALSE); }

  // The base fixture is built before this member, so sys and device already exist when the list is
  // made.
  std::unique_ptr<CMyListLayer> list = std::make_unique<CMyListLayer>(&sys, device.get());
  std::unique_ptr<CPaintSpace> space;
  TestOperation* op = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Life

TEST_F(PaintSpaceTest, InitializeFillsTheViewAndMakesTheStores) {
  // The client size is set before Init because Initialize copies it into the view transform.
  host.client = SIZE{640, 480};
  Init(7, 5);
  EXPECT_EQ(space->GetState(), CPaintSpace::myREADY);
  EXPECT_EQ(space->GetHost(), &host);
  const ViewTransform& t = *space->m_pTransform;
  EXPECT_EQ(t.flags, 0u);
  EXPECT_EQ(t.spaceWidth, 7u);
  EXPECT_EQ(t.spaceHeight, 5u);
  EXPECT_EQ(t.background, 0xFFFFFFu);
  EXPECT_EQ(t.clientWidth, 640);
  EXPECT_EQ(t.clientHeight, 480);
  // For a 7 x 5 space the centre lands on the whole pixel (3, 2), not on (3.5, 2.5).
  EXPECT_EQ(t.centreX, 3.0f);
  EXPECT_EQ(t.centreY, 2.0f);
  EXPECT_EQ(t.angle, 0.0f);
  EXPECT_EQ(t.scale, 1.0f);
  EXPECT_EQ(space->GetCurOperator(), op);
  // Initialize hands the space to both the tool and the list.
  EXPECT_EQ(op->m_pPaintSpace, space.get());
  EXPECT_EQ(list->GetSpace(), space.get());
  // The fixture's registry expects two references taken from the undo recorder entry and one from
  // the worker entry.
  EXPECT_EQ(sys.Entry(u"XUndoRecorder")->Refs(), 2);
  EXPECT_EQ(sys.Entry(u"XWorker")->Refs(), 1);
  EXPECT_TRUE(space->GetWorker()->IsReady());
  space.reset();
  // Destroying the space detaches it from the list.
  EXPECT_EQ(list->GetSpace(), nullptr);
}

TEST_F(PaintSpaceTest, TheLargestSpaceIsTaken) {
  // 10000 is the largest side that is accepted; 10001 is refused in the next test.
  Init(10000, 10000);
  EXPECT_EQ(space->GetWidth(), 10000u);
}

TEST_F(PaintSpaceTest, SizesOutsideTheLimitsAreRefusedAndTheSpaceStaysNull) {
  struct Case {
    UINT w, h;
    const char16_t* error;
  };
  // Each case breaks one bound at a time; the thrown text is the failed condition, which tells
  // which bound was checked.
  for (const Case& c : {Case{10001, 1, u"!nSpaceWidth <=LYR_MAX_WIDTH"}, Case{1, 10001, u"!nSpaceHeight<=LYR_MAX_HEIGHT"},
                        Case{0, 5, u"!nSpaceWidth>=1"}, Case{5, 0, u"!nSpaceHeight>=1"}}) {
    int destroyed = 0;
    auto s = std::make_unique<CPaintSpace>(&sys, device.get());
    TestOperation* first = new TestOperation(&destroyed);
    first->AddRef();
    EXPECT_EQ(ThrownCondition([&] { s->Initialize(c.w, c.h, &host, list.get(), first); }), c.error);
    first->Release();
    // Checked right after the test's own Release: the tool is already gone, so a refused size
    // leaves the space without a reference to it.
    EXPECT_EQ(destroyed, 1) << "the space did not take the tool";
    EXPECT_EQ(s->GetState(), CPaintSpace::myNULL);
    EXPECT_EQ(s->GetHost(), nullptr);
    // SetSpaceSize needs the ready state, which a refused Initialize never reaches.
    EXPECT_EQ(ThrownCondition([&] { s->SetSpaceSize(10, 10); }), u"!m_myState==myREADY");
    s.reset();
    EXPECT_EQ(list->GetSpace(), nullptr);
  }
}

// Initialize fails at each later step in turn; the half-made space goes away cleanly.
TEST_F(PaintSpaceTest, DestroyingASpaceWhoseInitializeFailedIsSafe) {
  // The list is not empty: AttachSpace refuses, and the rows must stay.
  {
    // A row in the list before Initialize makes the attach step fail.
    GCompRef<OLayer> row = NewLayer(4, 4, OLayer::myFORMAT_A16, 1);
    list->AddLayer(-1, row);
    auto s = std::make_unique<CPaintSpace>(&sys, device.get());
    int destroyed = 0;
    TestOperation* first = new TestOperation(&destroyed);
    first->AddRef();
    EXPECT_EQ(ThrownCondition([&] { s->Initialize(10, 10, &host, list.get(), first); }), u"!GetCount()==0");
    first->Release();
    s.reset();
    EXPECT_EQ(list->GetCount(), 1) << "a list the space never attached was emptied";
    // The list is detached by hand before the loop below reuses it.
    list->DetachSpace();
  }
  // No undo recorder, then no worker.
  for (const char16_t* missing : {u"XUndoRecorder", u"XWorker"}) {
    // Each pass registers every component but the one named, so Initialize fails at that creation
    // step.
    FakeSystem partial;
    if (plat::StrCmp(missing, u"XUndoRecorder") != 0) partial.Register(u"XUndoRecorder", GCreateComponent<XUndoRecorder>);
    if (plat::StrCmp(missing, u"XWorker") != 0) partial.Register(u"XWorker", GCreateComponent<XWorker>);
    auto s = std::make_unique<CPaintSpace>(&partial, device.get());
    int destroyed = 0;
    // No reference is taken here, unlike the size test: the space holds the tool's only reference
    // and must release it when it is destroyed.
    TestOperation* first = new TestOperation(&destroyed);
    EXPECT_EQ(ThrownCondition([&] { s->Initialize(10, 10, &host, list.get(), first); }), u"NO_NEW_OBJECT") << U8(missing);
    EXPECT_EQ(s->GetState(), CPaintSpace::myNULL);
    // The list was attached before the failing step, so it still points at the half-made space
    // until that space is destroyed.
    EXPECT_EQ(list->GetSpace(), s.get());
    s.reset();
    EXPECT_EQ(destroyed, 1) << "the tool the space held was not released";
    EXPECT_EQ(list->GetSpace(), nullptr);
    if (plat::StrCmp(missing, u"XWorker") == 0) {
      // With only the worker missing, the undo recorder that had already been made is released as
      // well.
      EXPECT_EQ(partial.Entry(u"XUndoRecorder")->Refs(), 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Size, view and helpers

TEST_F(PaintSpaceTest, SetSpaceSizeMovesTheCentreAndKeepsTheRestOfTheView) {
  Init(100, 80);
  ViewTransform& t = *space->m_pTransform;
  t.angle = 1.5f;
  t.scale = 2.0f;
  t.flags = 1;
  // Changing the size moves the centre to (3, 2) for 7 x 5 but keeps angle, scale and flags, and
  // the spare transform follows.
  space->SetSpaceSize(7, 5);
  EXPECT_EQ(t.spaceWidth, 7u);
  EXPECT_EQ(t.centreX, 3.0f);
  EXPECT_EQ(t.centreY, 2.0f);
  EXPECT_EQ(t.angle, 1.5f);
  EXPECT_EQ(t.scale, 2.0f);
  EXPECT_EQ(t.flags, 1u);
  EXPECT_EQ(space->GetSpareTransform().spaceHeight, 5u);
  EXPECT_EQ(space->GetSpareTransform().centreX, 3.0f);
  // Refused sizes throw and leave the width at 7, as checked below.
  EXPECT_EQ(ThrownCondition([&] { space->SetSpaceSize(10001, 5); }), u"!uWidth<=LYR_MAX_WIDTH");
  EXPECT_EQ(ThrownCondition([&] { space->SetSpaceSize(5, 10001); }), u"!uHeight<=LYR_MAX_HEIGHT");
  EXPECT_EQ(ThrownCondition([&] { space->SetSpaceSize(0, 5); }), u"!uWidth>=1");
  EXPECT_EQ(space->GetWidth(), 7u);
  // The background is written to both the live and the spare transform.
  space->SetBackground(0x123456);
  EXPECT_EQ(t.background, 0x123456u);
  EXPECT_EQ(space->GetSpareTransform().background, 0x123456u);
}

TEST_F(PaintSpaceTest, CenterOnView) {
  Init(100, 80);
  struct Case {
    float cx, cy;
    int w, h;         // layer or rectangle size
    POINT layerPos;   // where the layer goes
    RECT rect;        // where a rectangle at (5, 6) goes
  };
  // Layer x is centre minus half the width, with the odd pixel going right: 50 - 10.5 gives 40.
  // The centre is first clamped to 0..width-1 and truncated, so -30 becomes 0 (20 wide gives -10),
  // 300 becomes 79 (10 tall gives 74), and 99.9 becomes 99 (2 wide gives 98). A rectangle as wide
  // or as tall as the space keeps that coordinate, while a layer is still centred, which puts it
  // at 0.
  const Case cases[] = {
      {50, 40, 20, 10, {40, 35}, {40, 35, 60, 45}},
      {50, 40, 21, 11, {40, 35}, {40, 35, 61, 46}},     // odd sides: the extra pixel goes right and down
      {50, 40, 100, 10, {0, 35}, {5, 35, 105, 45}},    // as wide as the space: x stays
      {50, 40, 20, 80, {40, 0}, {40, 6, 60, 86}},      // as tall as the space: y stays
      {-30, 300, 20, 10, {-10, 74}, {-10, 74, 10, 84}},  // the centre is clamped into the space
      {99.9f, 79.9f, 2, 2, {98, 78}, {98, 78, 100, 80}},
  };
  for (const Case& c : cases) {
    space->m_pTransform->centreX = c.cx;
    space->m_pTransform->centreY = c.cy;
    GCompRef<OLayer> l = NewLayer(c.w, c.h, OLayer::myFORMAT_A16, 1);
    l->SetPosition(7, 7, FALSE);
    RECT r{5, 6, 5 + c.w, 6 + c.h};
    // Moves the layer and rewrites r in place.
    space->CenterOnView(l, &r);
    EXPECT_EQ(Pos(l).x, c.layerPos.x) << c.cx << " " << c.w;
    EXPECT_EQ(Pos(l).y, c.layerPos.y) << c.cy << " " << c.h;
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
  }
}

TEST_F(PaintSpaceTest, SpaceClientRectIsTheViewedSpaceGrownByHalfAClient) {
  struct Case {
    float angle, scale;
    uint32_t flags;
    RECT expect;
    int tolerance;  // rotated views go through sines that are not exact
  };
  // Space 100 x 50 centred at (50, 25) in a client of 200 x 100.
  const Case cases[] = {
      {0, 1, 0, {-50, -25, 250, 125}, 0},
      {0, 2, 0, {-100, -50, 300, 150}, 0},
      {0, 0.5f, 0, {-25, -13, 225, 112}, 0},  // 37.5 - 50 truncated first
      {0, 1, 1, {-50, -25, 250, 125}, 0},           // mirrored: the same extent
      {1.5707964f, 1, 0, {-25, -50, 225, 150}, 1},  // a quarter turn swaps the sides
  };
  for (const Case& c : cases) {
    // Built by position in the order the layout assertion fixes, with no space involved.
    ViewTransform t{c.flags, 100, 50, 0, 200, 100, 50, 25, c.angle, c.scale};
    RECT r;
    // The result is in client pixels. At scale 1 the space centre (50, 25) sits at the client
    // centre (100, 50), so the space covers 0..100 by 25..75, and half a client (100, 50) is added
    // on each side: -50..250 by -25..125. At scale 0.5 the top is 50 - 12.5 = 37.5, truncated to
    // 37 before 50 is taken off, giving -13.
    GetSpaceClientRect(&r, realDevice, &t);
    EXPECT_NEAR(r.left, c.expect.left, c.tolerance) << c.angle << " " << c.scale;
    EXPECT_NEAR(r.top, c.expect.top, c.tolerance) << c.angle << " " << c.scale;
    EXPECT_NEAR(r.right, c.expect.right, c.tolerance) << c.angle << " " << c.scale;
    EXPECT_NEAR(r.bottom, c.expect.bottom, c.tolerance) << c.angle << " " << c.scale;
  }
}

TEST_F(PaintSpaceTest, ScrollBarsMeasureTheClientAgainstTheExtent) {
  host.client = SIZE{200, 100};
  Init(100, 50);
  // Each bar is scaled to a range of 0x4000: the position is the client's start measured from the
  // extent's start, and the page is the client's length, both over the extent. Horizontally that
  // is 50 * 0x4000 / 300 = 2730 and 200 * 0x4000 / 300 = 10922.
  space->SyncScrollBars(nullptr);
  // Extent -50..250 by -25..125: the client is two thirds of it, a sixth in from the start.
  EXPECT_EQ(host.horz.nPos, 50 * 0x4000 / 300);
  EXPECT_EQ(host.horz.nPage, 200 * 0x4000 / 300);
  EXPECT_EQ(host.vert.nPos, 25 * 0x4000 / 150);
  EXPECT_EQ(host.vert.nPage, 100 * 0x4000 / 150);
  // Zoomed far in the page is small but at least 1; the positions follow the centre.
  space->m_pTransform->scale = 16;
  space->m_pTransform->centreX = 0;
  space->SyncScrollBars(nullptr);
  EXPECT_GE(host.vert.nPage, 1);
  EXPECT_LT(host.horz.nPage, 0x4000 / 8);
  EXPECT_LT(host.horz.nPos, host.vert.nPos);
}

TEST_F(PaintSpaceTest, IsModifiedWantsAnEditAndALayer) {
  Init();
  EXPECT_FALSE(space->IsModified());
  // host.current is the colour SetBackgroundUndoable takes.
  host.current = 0x102030;
  space->SetBackgroundUndoable();
  // One undo step but no layer: not modified.
  EXPECT_FALSE(space->IsModified()) << "an empty list is never modified";
  Add(8, 8, OLayer::myFORMAT_A16, 1);
  EXPECT_TRUE(space->IsModified());
  // Undoing the only step clears the modified state even though the layer stays.
  space->Undo(1);
  EXPECT_FALSE(space->IsModified());
}

// ---------------------------------------------------------------------------------------------
// The size section

TEST_F(PaintSpaceTest, SizeSectionRoundTrip) {
  Init(7, 5);
  space->SetBackground(0x123456);
  const Bytes saved = SaveSection();
  // The saved check word is the sum 7 + 5 + 0x123456.
  EXPECT_EQ(saved, Section(7 + 5 + 0x123456, 7, 5, 0x123456));

  CMyListLayer otherList(&sys, device.get());
  // Declared after its list, so it is destroyed first and detaches from a list that still exists.
  CPaintSpace into(&sys, device.get());
  // The new tool is passed without an extra reference; the space owns it.
  into.Initialize(300, 200, &host, &otherList, new COperDefault());
  const int frames = host.frameInvalidated;
  EXPECT_EQ(LoadSection(&into, saved), std::make_pair(TRUE, TRUE));
  EXPECT_EQ(into.GetWidth(), 7u);
  EXPECT_EQ(into.GetHeight(), 5u);
  EXPECT_EQ(into.GetBackground(), 0x123456u);
  EXPECT_EQ(into.m_pTransform->background, 0x123456u);
  EXPECT_EQ(into.m_pTransform->centreX, 3.0f);
  // A successful load invalidates the frame exactly once.
  EXPECT_EQ(host.frameInvalidated, frames + 1);
}

// The background's top byte means nothing: a section with one set loads, the colour without it.
TEST_F(PaintSpaceTest, ABackgroundWithATopByteLoadsWithoutIt) {
  Init(300, 200);
  // The check word is computed with the top byte included; only the stored colour drops it.
  EXPECT_EQ(LoadSection(space.get(), Section(7 + 5 + 0xFF123456u, 7, 5, 0xFF123456u)), std::make_pair(TRUE, TRUE));
  EXPECT_EQ(space->GetBackground(), 0x123456u);
  // The sum wraps in 32 bits, 7 + 5 + 0xFFFFFFFF giving 11, and the load still accepts it, so the
  // check word is compared as a wrapping 32-bit sum.
  EXPECT_EQ(LoadSection(space.get(), Section(7 + 5 + 0xFFFFFFFFu, 7, 5, 0xFFFFFFFFu)), std::make_pair(TRUE, TRUE));
  EXPECT_EQ(space->GetBackground(), 0xFFFFFFu);
  EXPECT_EQ(space->GetWidth(), 7u);
}

TEST_F(PaintSpaceTest, DamagedSizeSectionsAreRefusedAndTheSpaceKeepsItsSize) {
  Init(300, 200);
  struct Case {
    const char* what;
    Bytes bytes;
    const char16_t* reason;
  };
  // The size cases carry matching check words, so the size limit is checked on its own after the
  // check word; the short read, 31 bytes, gives an empty reason.
  const Case cases[] = {
      {"check word off by one", Section(7 + 5 + 0x123456 + 1, 7, 5, 0x123456), u"文档已损坏：画布区"},
      {"width 0", Section(0 + 5 + 0x123456, 0, 5, 0x123456), u"画布尺寸 0 x 5 超出范围（1～10000）"},
      {"width 10001 with a matching check", Section(10001 + 5 + 0x123456, 10001, 5, 0x123456),
       u"画布尺寸 10001 x 5 超出范围（1～10000）"},
      {"height 10001 with a matching check", Section(7 + 10001, 7, 10001, 0), u"画布尺寸 7 x 10001 超出范围（1～10000）"},
      {"a short read", [] {
         Bytes b = Section(7 + 5, 7, 5, 0);
         b.pop_back();
         return b;
       }(), u""},
  };
  for (const Case& c : cases) {
    const int frames = host.frameInvalidated;
    // Called before the load and its result ignored, so the Take after the load reports only what
    // this load set.
    file_refusal::Take();
    // A refused section makes both Load and End return FALSE.
    EXPECT_EQ(LoadSection(space.get(), c.bytes), std::make_pair(FALSE, FALSE)) << c.what;
    EXPECT_EQ(U8(file_refusal::Take()), U8(c.reason)) << c.what;
    EXPECT_EQ(space->GetWidth(), 300u) << c.what;
    EXPECT_EQ(space->GetHeight(), 200u) << c.what;
    EXPECT_EQ(space->GetBackground(), 0xFFFFFFu) << c.what;
    // Even a refused load invalidates the frame once, and the size and background stay as they
    // were.
    EXPECT_EQ(host.frameInvalidated, frames + 1) << c.what;
  }
  // Refusals are reported through the refusal reason, not as system errors.
  EXPECT_EQ(sys.ErrorCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Redraw

struct Segment {
  POINT from, to;
};

// The host's feedback image shows exactly these lines XORed in grey over white.
void ExpectFeedback(TestHost& host, const std::vector<Segment>& lines) {
  // The expected frame starts as a white image the size of the host's feedback image, and the same
  // grey pen is XORed along each segment.
  gui::ScreenImage expect;
  expect.Resize(host.feedback.Width(), host.feedback.Height(), 0xFFFFFF);
  gui::DeviceContext dc(&expect);
  dc.SetROP2(gui::R2_XORPEN);
  dc.SetPen(gui::PS_SOLID, 0x808080);
  for (const Segment& s : lines) {
    dc.MoveTo(s.from.x, s.from.y);
    dc.LineTo(s.to.x, s.to.y);
  }
  // Every pixel must match the host's image exactly.
  int differ = 0;
  for (int y = 0; y < expect.Height(); ++y)
    for (int x = 0; x < expect.Width(); ++x) differ += expect.Pixel(x, y) != host.feedback.Pixel(x, y);
  EXPECT_EQ(differ, 0) << "pixels unlike the expected frame";
  int drawn = 0;
  for (int y = 0; y < expect.Height(); ++y)
    for (int x = 0; x < expect.Width(); ++x) drawn += expect.Pixel(x, y) != 0xFFFFFFFFu;
  EXPECT_EQ(drawn > 0, !lines.empty()) << "the expected lines show";
}

TEST_F(PaintSpaceTest, RefreshDrawComposesEveryLayerAndPresentsWithTheFrame) {
  host.client = SIZE{200, 200};
  Init(100, 100);
  space->m_pTransform->centreX = 50;
  space->m_pTransform->centreY = 50;
  space->SetBackground(0x336699);
  Add(50, 50, OLayer::myFORMAT_C32, 1, 10, 20);
  Add(10, 10, OLayer::myFORMAT_A16, 2);
  list->SetCurSelect(0);
  // With no sender or rectangle given, the whole view is composed in one pass.
  space->RefreshDraw(nullptr, nullptr);
  EXPECT_TRUE(space->IsCompositeValid());
  EXPECT_EQ(device->begins, 1);
  // One entry per layer in list order: only the selected layer, index 0, carries the current flag.
  EXPECT_EQ(device->Tidy(), (std::vector<uint32_t>{LYR_TIDY_CURRENT, 0}));
  EXPECT_EQ(host.screen.Presents(), 1);
  // Every device context taken from the host was given back.
  EXPECT_EQ(host.dcTaken, host.dcReleased);
  // The space's centre (50, 50) sits at the client centre (100, 100), so client (140, 140) is
  // space (90, 90), outside both layers.
  EXPECT_EQ(host.screen.At(140, 140), 0x336699u) << "the background where no layer lies";

  // The frame of the selected layer: (10, 20)-(60, 70) grown by 3 client pixels, shown 50
  // pixels in; ticks of a tenth of a side from each corner toward its neighbours.
  const POINT TL{57, 67}, TR{113, 67}, BL{57, 123}, BR{113, 123};
  // The frame box is 56 pixels wide and high, so a tick is 5 pixels long: 57 + 5 gives 62.
  const std::vector<Segment> ticks = {{{62, 67}, TL}, {{57, 72}, TL}, {{108, 67}, TR}, {{113, 72}, TR},
                                      {{57, 118}, BL}, {{62, 123}, BL}, {{113, 118}, BR}, {{108, 123}, BR}};
  ExpectFeedback(host, ticks);
  EXPECT_EQ(host.viewDcTaken, host.viewDcReleased);

  // With the composite valid the view's paint only presents it again, with the frame: the
  // second XOR pass takes it off the feedback image.
  space->OnDraw(&host.screen);
  EXPECT_EQ(device->begins, 1);
  // No new composition was begun, only a second present.
  EXPECT_EQ(device->presets, 2);
  ExpectFeedback(host, {});
  // An invalid composite makes the next paint compose again.
  space->InvalidateComposite();
  space->OnDraw(&host.screen);
  EXPECT_EQ(device->begins, 2);
}

TEST_F(PaintSpaceTest, TheFrameIsClippedToTheClient) {
  host.client = SIZE{100, 100};
  Init(1000, 1000);
  space->m_pTransform->centreX = 50;
  space->m_pTransform->centreY = 50;
  // Corners TL (17, 27), TR (103, 27), BL (17, 633), BR (103, 633) in a client of 100 x 100.
  OLayer* l = Add(80, 600, OLayer::myFORMAT_A16, 1, 20, 30);
  space->DrawLayerFrame(nullptr, l);
  EXPECT_EQ(host.viewDcTaken, 1);
  EXPECT_EQ(host.viewDcReleased, 1);
  ExpectFeedback(host, {
                           {{25, 27}, {17, 27}},   // TL toward TR, whole
                           {{17, 87}, {17, 27}},   // TL toward BL, whole
                           {{95, 27}, {100, 27}},  // TR toward TL, cut at the client's right edge
                       });                         // TR toward BR and the bottom corners' ticks lie outside
}

TEST_F(PaintSpaceTest, RequestsDuringAPassGiveOneMorePassWithTheLastState) {
  host.client = SIZE{64, 64};
  Init(64, 64);
  Add(16, 16, OLayer::myFORMAT_C32, 1);
  // The next present blocks until Release, which keeps the first pass running while more requests
  // arrive.
  host.screen.HoldNext();
  ViewTransform t = *space->m_pTransform;
  t.background = 0x010101;
  // 1 means a new job was launched.
  EXPECT_EQ(space->RefreshInWorker(&t), 1);
  ASSERT_TRUE(host.screen.WaitHeld());
  for (uint32_t bg : {0x111111u, 0x222222u, 0x333333u}) {
    t.background = bg;
    // 0 means the request was merged into the running job; only the last view is kept.
    EXPECT_EQ(space->RefreshInWorker(&t), 0) << "merged into the running job";
  }
  host.screen.Release();
  Settle();
  // Three merged requests give exactly one more pass, and it uses the last background.
  EXPECT_EQ(device->begins, 2);
  EXPECT_EQ(host.screen.Presents(), 2);
  EXPECT_EQ(device->View().background, 0x333333u);
  EXPECT_EQ(host.screen.At(40, 40), 0x333333u);
  EXPECT_TRUE(space->IsCompositeValid());
  EXPECT_FALSE(space->HasPendingRefresh());
  EXPECT_EQ(host.dcTaken, host.dcReleased);
}

// A request that comes just as a job ends still gets its pass.
TEST_F(PaintSpaceTest, NoRequestIsLostWhileTheJobEnds) {
  host.client = SIZE{16, 16};
  Init(16, 16);
  ViewTransform t = *space->m_pTransform;
  // Requests come faster than passes; the short sleeps every sixteenth request let some arrive
  // just as a job is ending.
  for (uint32_t i = 1; i <= 200; ++i) {
    t.background = i;
    space->RefreshInWorker(&t);
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
  }
  Settle();
  // The last request's background reached the device, so it was not dropped when a job ended.
  EXPECT_EQ(device->View().background, 200u);
  EXPECT_FALSE(space->HasPendingRefresh());
}

// The job has looked at the flag for the last time but the worker is not free yet: the
// request waits for it and launches a new job instead of being left behind.
TEST_F(PaintSpaceTest, ARequestInTheJobsTailLaunchesANewJob) {
  FakeSystem own;
  own.Register(u"XUndoRecorder", GCreateComponent<XUndoRecorder>);
  // This worker can stop a job after its last look at the request flag and before it becomes free.
  own.Register(u"XWorker", GCreateComponent<TailWorker>);
  host.client = SIZE{16, 16};
  {
    CPaintSpace s(&own, device.get());
    s.Initialize(16, 16, &host, list.get(), new COperDefault());
    auto* worker = static_cast<TailWorker*>(s.GetWorker());
    // The next job will stop in its tail.
    worker->HoldTail();
    ViewTransform t = *s.m_pTransform;
    t.background = 1;
    EXPECT_EQ(s.RefreshInWorker(&t), 1);
    // The job is now past its last check of the flag but the worker is still busy.
    ASSERT_TRUE(worker->WaitInTail());
    EXPECT_FALSE(worker->IsReady());
    // The request finds the job in its tail; the job ends while the request waits for it.
    worker->ReleaseTailOnPoll();
    t.background = 2;
    // 1 again: instead of merging into a job that will never see it, the request started a new
    // job.
    EXPECT_EQ(s.RefreshInWorker(&t), 1) << "the request was left waiting";
    s.GetWorker()->Wait(FALSE);
    EXPECT_EQ(device->begins, 2);
    EXPECT_EQ(device->View().background, 2u);
    EXPECT_FALSE(s.HasPendingRefresh());
  }
  // The space was destroyed at the end of the block and gave its worker back.
  EXPECT_EQ(own.Entry(u"XWorker")->Refs(), 0);
}

TEST_F(PaintSpaceTest, TheJobHoldsItsLayersAndTakesTheSelection) {
  host.client = SIZE{64, 64};
  Init(64, 64);
  // The list is filled to LYR_MAX_SUM rows, alternating the two formats.
  for (UINT i = 0; i < LYR_MAX_SUM; ++i) Add(8, 8, i % 2 ? OLayer::myFORMAT_C32 : OLayer::myFORMAT_A16, i + 1);
  list->SetCurSelect(5);
  host.screen.HoldNext();
  EXPECT_EQ(space->RefreshInWorker(nullptr), 1);
  ASSERT_TRUE(host.screen.WaitHeld());
  // The request is merged into the held job.
  EXPECT_EQ(space->RefreshInWorker(nullptr), 0);
  // The list lets go of a row while the job still has it to draw.
  const int32_t before = LiveLayers();
  { GCompRef<OLayer> gone; gone.m_ptr = list->DetachLayer(63); }
  EXPECT_EQ(LiveLayers(), before) << "the job's reference keeps the layer";
  host.screen.Release();
  Settle();
  EXPECT_EQ(LiveLayers(), before - 1) << "the job let go of it when it ended";
  EXPECT_EQ(device->begins, 2);
  const std::vector<uint32_t> tidy = device->Tidy();
  ASSERT_EQ(tidy.size(), size_t(LYR_MAX_SUM));
  // The tidy list covers every row, and only index 5, the selection, carries the current flag.
  for (int i = 0; i < LYR_MAX_SUM; ++i) EXPECT_EQ(tidy[size_t(i)], i == 5 ? LYR_TIDY_CURRENT : 0u) << i;
}

TEST_F(PaintSpaceTest, AbortStopsAfterThePassAndTheRequestWaits) {
  // The worker is replaced before Init so the space makes the one that can run a callback inside
  // Wait.
  Replace(u"XWorker", GCreateComponent<TailWorker>);
  host.client = SIZE{32, 32};
  Init(32, 32);
  host.screen.HoldNext();
  EXPECT_EQ(space->RefreshInWorker(nullptr), 1);
  ASSERT_TRUE(host.screen.WaitHeld());
  // This request is merged into the held job and stays pending.
  space->RefreshInWorker(nullptr);
  // The pass under way ends once the abort has been asked.
  static_cast<TailWorker*>(space->GetWorker())->OnWait([&] { host.screen.Release(); });
  space->GetWorker()->Wait(TRUE);
  EXPECT_EQ(device->begins, 1);
  // The abort ran no pass for the merged request, which stays pending.
  EXPECT_TRUE(space->HasPendingRefresh());
  // The next request starts a new job for it.
  EXPECT_EQ(space->RefreshInWorker(nullptr), 1);
  Settle();
  EXPECT_EQ(device->begins, 2);
  EXPECT_FALSE(space->HasPendingRefresh());
}

TEST_F(PaintSpaceTest, AToolThatDrawsTheViewItselfSkipsTheRefresh) {
  Init();
  op->drawsItself = 7;
  // The tool's return value comes back unchanged and no pass is begun.
  EXPECT_EQ(space->RefreshInWorker(nullptr), 7);
  Settle();
  EXPECT_EQ(device->begins, 0);
  EXPECT_FALSE(space->HasPendingRefresh());
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

TEST_F(PaintSpaceTest, UndoAndRedoOfTheBackground) {
  Init();
  host.current = 0x112233;
  space->SetBackgroundUndoable();
  EXPECT_EQ(space->GetBackground(), 0x112233u);
  EXPECT_EQ(space->m_pTransform->background, 0x112233u);
  // The current colour is the background already: white.
  space->SetBackgroundUndoable();
  EXPECT_EQ(space->GetBackground(), 0xFFFFFFu);
  const char16_t* labels[2] = {};
  // Two steps were recorded; the first label checked belongs to the colour change.
  ASSERT_EQ(space->GetUndoStore()->CopyStepList(labels, 2), 2u);
  EXPECT_EQ(std::u16string(labels[0]), u"空间>颜色");

  CmdUIState ui;
  // With state to fill, OnCmdMsg only reports whether the command is enabled; with nullptr it runs
  // the command.
  EXPECT_TRUE(space->OnCmdMsg(ID_EDIT_REDO, &ui));
  EXPECT_FALSE(ui.bEnabled);
  EXPECT_TRUE(space->OnCmdMsg(ID_EDIT_UNDO, &ui));
  EXPECT_TRUE(ui.bEnabled);
  const int invalidated = host.viewInvalidated;
  EXPECT_TRUE(space->OnCmdMsg(ID_EDIT_UNDO, nullptr));
  EXPECT_EQ(space->GetBackground(), 0x112233u);
  EXPECT_FALSE(space->IsCompositeValid());
  // Undo drops the composite and invalidates the view.
  EXPECT_GT(host.viewInvalidated, invalidated);
  space->Undo(1);
  EXPECT_EQ(space->GetBackground(), 0xFFFFFFu);
  // Both steps are now in the redo store.
  EXPECT_EQ(space->GetRedoStore()->GetStepCount(), 2u);
  space->Redo(2);
  EXPECT_EQ(space->GetBackground(), 0xFFFFFFu);
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 2u);
  space->Undo(1);
  EXPECT_EQ(space->GetBackground(), 0x112233u);
  space->Redo(1);
  EXPECT_EQ(space->GetBackground(), 0xFFFFFFu);
  // Five Undo or Redo calls give five notices, one per call even when Redo(2) runs two steps; the
  // undo and redo calls carry different codes.
  ASSERT_EQ(op->notices.size(), 5u);
  EXPECT_EQ(op->notices[0], std::make_pair(std::u16string(u"CPaintSpace"), DWORD(0x1000000)));
  EXPECT_EQ(op->notices[2], std::make_pair(std::u16string(u"CPaintSpace"), DWORD(0x2000000)));
  // FinishWork also runs once per call.
  EXPECT_EQ(op->finished, 5);
  EXPECT_TRUE(list->IsRedraw());
}

TEST_F(PaintSpaceTest, UndoWithAnEmptyStoreDoesNothing) {
  Init();
  const int invalidated = host.viewInvalidated;
  space->Undo(1);
  // Empty stores: no notice, no view invalidation, and Redo(3) does not throw.
  space->Redo(3);
  EXPECT_TRUE(op->notices.empty());
  EXPECT_EQ(host.viewInvalidated, invalidated);
}

TEST_F(PaintSpaceTest, UndoAndRedoOfATrimOfTheSpace) {
  NewSpaceSize remembered;
  Init(100, 80);
  // The space writes each new size into this structure.
  space->SetNewSpaceSize(&remembered);
  OLayer* a = Add(30, 30, OLayer::myFORMAT_C32, 1, 0, 0);
  OLayer* b = Add(10, 10, OLayer::myFORMAT_A16, 2, 5, 7);
  space->m_pTransform->centreX = 33.5f;
  space->m_pTransform->centreY = 12.25f;
  const int syncs = host.scrollSyncs;
  // The rectangle's left and top shift the content, while right and bottom become the new width
  // and height: layers and centre move by (-10, -20), so (5, 7) goes to (-5, -13) and centre 33.5
  // goes to 23.5.
  space->Reposition(RECT{10, 20, 60, 50}, u"空间>尺寸");
  EXPECT_EQ(space->GetWidth(), 60u);
  EXPECT_EQ(space->GetHeight(), 50u);
  EXPECT_EQ(space->m_pTransform->centreX, 23.5f);
  EXPECT_EQ(space->m_pTransform->centreY, -7.75f);
  EXPECT_EQ(Pos(a).x, -10);
  EXPECT_EQ(Pos(a).y, -20);
  EXPECT_EQ(Pos(b).x, -5);
  EXPECT_EQ(Pos(b).y, -13);
  EXPECT_EQ(remembered.nSpaceWidth, 60);
  EXPECT_EQ(remembered.nSpaceHeight, 50);
  EXPECT_GT(host.scrollSyncs, syncs);

  const int beforeUndo = host.scrollSyncs;
  space->Undo(1);
  EXPECT_EQ(space->GetWidth(), 100u);
  EXPECT_EQ(space->GetHeight(), 80u);
  // Undo puts back the stored centre, not one worked out from the size.
  EXPECT_EQ(space->m_pTransform->centreX, 33.5f) << "the centre comes back exactly";
  EXPECT_EQ(space->m_pTransform->centreY, 12.25f);
  EXPECT_EQ(Pos(a).x, 0);
  EXPECT_EQ(Pos(b).y, 7);
  EXPECT_GT(host.scrollSyncs, beforeUndo) << "after a resize the bars are synced";

  space->Redo(1);
  EXPECT_EQ(space->GetWidth(), 60u);
  EXPECT_EQ(space->m_pTransform->centreX, 23.5f);
  EXPECT_EQ(Pos(b).x, -5);
  const char16_t* label = nullptr;
  ASSERT_EQ(space->GetUndoStore()->CopyStepList(&label, 1), 1u);
  EXPECT_EQ(std::u16string(label), u"空间>尺寸");
  // Sizes are clamped into the limits.
  space->Reposition(RECT{0, 0, 0, 20000}, u"");
  EXPECT_EQ(space->GetWidth(), 1u);
  EXPECT_EQ(space->GetHeight(), 10000u);
}

TEST_F(PaintSpaceTest, UndoAndRedoOfALayerPatch) {
  Init();
  Add(8, 8, OLayer::myFORMAT_A16, 1);
  OLayer* l = Add(128, 128, OLayer::myFORMAT_C32, 2);
  GCompRef<OData> before = PaintSquare(l, 64, 0xFF102030);
  // The index must be that of the layer: row 0 is the other layer.
  EXPECT_EQ(ThrownCondition([&] { space->RecordLayerPatch(0, l, before, u"模糊"); }),
            u"!poLayer==m_pwndListLayer->GetLayer(nIndex)");
  space->RecordLayerPatch(1, l, before, u"模糊");
  // The step keeps its own reference to the blocks, since undo still works after this.
  before.Release();
  EXPECT_EQ(Pixel(l, 3, 5), 0xFF102030u + (3 ^ 5));
  space->Undo(1);
  EXPECT_EQ(Pixel(l, 3, 5), 0u);
  // The last pixel of the 64-pixel square also goes back to zero.
  EXPECT_EQ(Pixel(l, 63, 63), 0u);
  space->Redo(1);
  EXPECT_EQ(Pixel(l, 3, 5), 0xFF102030u + (3 ^ 5));
  EXPECT_EQ(Pixel(l, 63, 62), 0xFF102030u + (63 ^ 62));
  space->Undo(1);
  EXPECT_EQ(Pixel(l, 63, 62), 0u);
}

TEST_F(PaintSpaceTest, ALayerPatchWhoseLayerIsGoneThrowsAndTheUndoStillCloses) {
  Init();
  OLayer* l = Add(64, 64, OLayer::myFORMAT_A16, 9);
  // The step records row 0 and the layer's ID, 9.
  space->RecordLayerPatch(0, l, PaintSquare(l, 16, 0xFF00), u"模糊");
  // Another layer in the row: the ID check.
  { GCompRef<OLayer> gone; gone.m_ptr = list->DetachLayer(0); }
  OLayer* other = Add(64, 64, OLayer::myFORMAT_A16, 10);
  list->SetCurSelect(0);
  space->RefreshDraw(nullptr, nullptr);
  EXPECT_TRUE(space->IsCompositeValid());
  const int invalidated = host.viewInvalidated;
  // Undo checks the ID at the recorded row and throws when it differs.
  EXPECT_EQ(ThrownCondition([&] { space->Undo(1); }), u"!(UINT)nID==poLayer->GetID()");
  EXPECT_TRUE(list->IsRedraw());
  EXPECT_FALSE(space->IsCompositeValid());
  EXPECT_GT(host.viewInvalidated, invalidated);
  // The clean-up after the step ran despite the throw: redraw flagged, composite dropped, view
  // invalidated, selection set.
  EXPECT_EQ(list->GetCurSel(), 0) << "EndSpaceUndo ran";

  // No row at the index any more: the same check, not a null layer.
  space->GetUndoStore()->Clear();
  space->RecordLayerPatch(0, other, PaintSquare(other, 16, 0xFF00), u"模糊");
  { GCompRef<OLayer> gone; gone.m_ptr = list->DetachLayer(0); }
  // With no row at the index the same ID condition is thrown.
  EXPECT_EQ(ThrownCondition([&] { space->Undo(1); }), u"!(UINT)nID==poLayer->GetID()");
  EXPECT_TRUE(list->IsRedraw());
}

TEST_F(PaintSpaceTest, TwentyFiveStepsKeepTwentyFour) {
  Init();
  for (uint32_t i = 1; i <= 25; ++i) {
    host.current = i;
    space->SetBackgroundUndoable();
  }
  // The store keeps 24 steps, so the 25th step pushed out the first.
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 24u);
  // Asking for 30 undoes only the 24 kept steps, which leaves the colour set by the first step.
  space->Undo(30);
  EXPECT_EQ(space->GetBackground(), 1u) << "the first step was dropped";
  EXPECT_EQ(space->GetRedoStore()->GetStepCount(), 24u);
  space->Redo(1);
  EXPECT_EQ(space->GetBackground(), 2u);
}

TEST_F(PaintSpaceTest, TheFlushThreadSwapsALargeStepAndUndoBringsItBack) {
  Init();
  // Swapped steps are written to the test's folder.
  static_cast<XUndoRecorder*>(space->GetUndoStore())->SetSwapFolder(folder + u"/");
  OLayer* l = Add(1024, 1024, OLayer::myFORMAT_C32, 1);
  GCompRef<OData> before = PaintSquare(l, 1024, 0xFF000000);
  // The patch must be larger than the swap threshold for the flush thread to swap it.
  ASSERT_GT(before->GetSize(), size_t(UNDO_SWAP_MIN_BYTES));
  space->RecordLayerPatch(0, l, before, u"模糊");
  before.Release();
  // Two more steps put the large patch below the top of the store.
  for (COLORREF c : {0x10u, 0x20u}) {
    host.current = c;
    space->SetBackgroundUndoable();
  }
  auto swapFiles = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(plat::ToUtf8(folder)))
      n += e.path().filename().string().rfind("qvundo", 0) == 0;
    return n;
  };
  // Swapping happens on another thread, so the test polls for up to ten seconds for a file with
  // this name prefix.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (swapFiles() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(swapFiles(), 1) << "the flush thread did not swap the step out";
  // Undoing down to the patch loads it back from its file and removes the file.
  space->Undo(3);
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 0u);
  EXPECT_EQ(Pixel(l, 1000, 7), 0u);
  EXPECT_EQ(Pixel(l, 0, 1023), 0u);
  EXPECT_EQ(swapFiles(), 0);
  space->Redo(1);
  EXPECT_EQ(Pixel(l, 1000, 7), 0xFF000000u + (1000 ^ 7));
  EXPECT_EQ(sys.ErrorCount(), 0u);
}

}  // namespace

// An undo owner that looks, while its step runs, at what the space promises every step of
// every owner: the worker is idle and the drawing lock is held, so that another thread cannot
// take it.
class ProbeHandler final : public OUndoHandler {
 public:
  // The space is used only to reach its worker and drawing lock.
  explicit ProbeHandler(CPaintSpace* space) : m_pSpace(space) {}
  // Joining waits for every thread that tried the drawing lock; each one can finish only after the
  // lock is free.
  ~ProbeHandler() override { JoinOthers(); }
  // No counting: the probe lives on the test's stack, so the stores never own it and the test
  // clears them before it goes.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void* GetInterface(const char16_t*) override { return nullptr; }
  void AfterUndo() override {}
  int32_t Execute(OUndoRestore* step, OUndoStore* opposite) override {
    step->Begin();
    // The worker must be idle when the step runs.
    workerIdle.push_back(m_pSpace->GetWorker()->IsReady() != FALSE);
    const int before = m_nEntered;
    // The thread blocks on the drawing lock if the space holds it during the step.
    m_others.emplace_back([this] {
      GAutoLock lock(m_pSpace->GetDrawLock());
      ++m_nEntered;
    });
    // After 20 ms an unchanged count means the thread is still waiting, so the lock was held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lockHeld.push_back(m_nEntered == before);
    // The step is recorded in the opposite store with the same tag and object, so it can run again
    // the other way.
    opposite->Begin(this, step->GetTag(), step->GetStepObject());
    opposite->End(FALSE);
    step->End();
    return 0;
  }
  void JoinOthers() {
    for (std::thread& t : m_others) t.join();
    m_others.clear();
  }

  std::vector<bool> workerIdle, lockHeld;

 private:
  CPaintSpace* m_pSpace;
  // Atomic because the lock-taking threads change it while Execute reads it.
  std::atomic<int> m_nEntered{0};
  std::vector<std::thread> m_others;
};

TEST_F(PaintSpaceTest, EveryStepRunsWithTheWorkerIdleAndTheDrawingLockHeld) {
  // Replaced before Init so the space makes the worker that can run a callback inside Wait.
  Replace(u"XWorker", GCreateComponent<TailWorker>);
  host.client = SIZE{32, 32};
  Init(32, 32);
  auto* worker = static_cast<TailWorker*>(space->GetWorker());
  Add(16, 16, OLayer::myFORMAT_C32, 1);
  ProbeHandler probe(space.get());
  for (int i = 0; i < 2; ++i) {
    GCompRef<GText> label = GNewText(u"probe");
    // Two probe steps with tag 7 and a text label go into the undo store.
    space->GetUndoStore()->Begin(&probe, 7, label);
    space->GetUndoStore()->End(TRUE);
  }
  ViewTransform t = *space->m_pTransform;
  for (bool redo : {false, true}) {
    // A pass is under way when the command comes; it ends once the command waits for it.
    host.screen.HoldNext();
    ASSERT_EQ(space->RefreshInWorker(&t), 1);
    ASSERT_TRUE(host.screen.WaitHeld());
    // The held pass is let go only once the command waits for the worker, so each step must run
    // after that pass ends.
    worker->OnWait([&] { host.screen.Release(); });
    try {
      if (redo) space->Redo(2);
      else space->Undo(2);
    } catch (GErrRecord* e) {
      ADD_FAILURE() << plat::ToUtf8(e->GetText());
    }
    worker->OnWait(nullptr);
  }
  probe.JoinOthers();
  // After Undo(2) then Redo(2) both steps are back in the undo store.
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 2u);
  // Four steps ran, two undone and two redone, each with the worker idle.
  EXPECT_EQ(probe.workerIdle, std::vector<bool>(4, true));
  EXPECT_EQ(probe.lockHeld, std::vector<bool>(4, true));
  // The steps go before their owner.
  space->GetUndoStore()->Clear();
  space->GetRedoStore()->Clear();
}
