// The paint tool in the running program, with the brushes and the engine of the plug-in
// folder: a click leaves a dot and one "绘画" step, a gesture that paints nothing leaves none
// and says why, a stroke paints along its path, undo and
// redo give back the layer bit for bit (also through the glass onto a mask layer), clear and
// fade, the eraser, a stroke shown live on a zoomed-out view, arc mode's steps, the wheel's
// ratio edges, the SPACE gesture and the sink's lock, the cursor the size of a click's dot; a damaged presets file still leaves
// brushes that paint.
#include <QElapsedTimer>
#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "AppHarness.h"
#include "Dorvil/BrushContext.h"
#include "Morvane/OccupancyChecks.h"
#include "PresetsFolder.h"
#include "core/ColorBar.h"
#include "core/TavrikView.h"
#include "frame/ResourceIds.h"
#include "odata/LittleEndian.h"
#include "odata/OUndo.h"
#include "panels/MyListBrush.h"
#include "panels/MyListLayer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Tablet.h"
#include "tools/OperDistort.h"
#include "tools/OperLasso.h"
#include "tools/OperPaint.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// An engine that keeps the samples it is given and paints nothing.
class RecordingEngine final : public ODorvil {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void* GetInterface(const char16_t*) override { return nullptr; }
  void Bind(BrushContext*, UINT) override {}
  BOOL IsReady() override { return TRUE; }
  BOOL BeginStroke(OBrush*, PaintTarget*, PaintDirtySink*, JobRecord* job) override {
    samples.clear();
    job->proc = [](void*, JobRecord*, JobControl*) { return int32_t(0); };
    job->object = this;
    return TRUE;
  }
  void AddSample(const PaintSample* s) override { samples.push_back(*s); }
  void EndStroke() override {}
  BOOL BeginArc(OBrush*, PaintTarget*, PaintDirtySink*, BOOL) override { return TRUE; }
  void Arc(const PaintSample*, const PaintSample*, const PaintSample*) override {}
  void EndArc() override {}
  std::vector<PaintSample> samples;
};

class PaintToolTest : public AppTest {
 protected:
  void SetUp() override {
    show = true;
    ASSERT_TRUE(Start());
    Begin();
  }
  // A white colour document, black current, the pen in hand.
  void Begin() {
    brushes = Frame()->GetBrushList();
    ASSERT_NE(brushes, nullptr);
    ASSERT_GT(brushes->GetCount(), 0);
    NewDocument(CTavrikDoc::myNEW_COLOR, 120, 90);
    layer = List()->GetLayer(0);
    Fill(kWhite);
    Doc()->GetColorBar()->PushRgb(0x000000);
    tool = dynamic_cast<COperPaint*>(Space()->GetCurOperator());
    ASSERT_NE(tool, nullptr);
    Use(u"钢笔");
  }
  // The whole layer set to one value, as a recorded edit leaves it.
  void Fill(uint32_t v) {
    {
      LayerLock lock;
      ASSERT_TRUE(lock.Lock(layer, 0));
      for (int y = 0; y < lock.nHeight; ++y)
        for (int x = 0; x < lock.nWidth; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = v;
    }
    ASSERT_TRUE(layer->PAT_GetActiveFlags() & PAT_F_BACKUP) << "the tool opened the layer's transaction";
    layer->PAT_MarkSet(nullptr, nullptr);
    layer->PAT_Turn(FALSE);
  }
  // The brush of that name becomes current, with the worker's preparation done.
  void Use(const std::u16string& name) {
    for (int i = 0; i < brushes->GetCount(); ++i)
      if (brushes->GetEntry(i)->GetName() == name) brushes->SelectBrush(i);
    ASSERT_EQ(brushes->GetEntry(brushes->GetCurSel())->GetName(), name);
    Space()->GetWorker()->Wait(FALSE);
    ASSERT_TRUE(tool->m_cpBrush && tool->m_cpBrush->IsReady());
  }
  // The pixels of a layer (the document's own without one).
  std::vector<uint32_t> Pixels(OLayer* of = nullptr) {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(of ? of : layer, LYR_LOCK_READ));
    std::vector<uint32_t> out;
    for (int y = 0; y < lock.nHeight; ++y)
      out.insert(out.end(), reinterpret_cast<uint32_t*>(lock.Row(y)), reinterpret_cast<uint32_t*>(lock.Row(y)) + lock.nWidth);
    return out;
  }
  uint32_t At(int sx, int sy) { return Pixels()[size_t(sy) * 120 + size_t(sx)]; }
  // The client point over a space point.
  POINT Client(float sx, float sy) {
    const float in[2] = {sx, sy};
    float out[2];
    app->GetShowDevice()->SpaceToClient(out, in, Space()->m_pTransform);
    return POINT{LONG(out[0]), LONG(out[1])};
  }
  void Send(UINT msg, WPARAM wParam, POINT pt) { Frame()->GetView()->SendMessage(msg, wParam, MakePointLParam(pt.x, pt.y)); }
  // A drag from one space point to another in steps of two pixels.
  void Stroke(float x0, float y0, float x1, float y1) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Client(x0, y0));
    const int steps = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    for (int i = 1; i <= steps; ++i) {
      const float t = float(i) / float(steps);
      Send(WM_MOUSEMOVE, MK_LBUTTON, Client(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t));
    }
    Send(WM_LBUTTONUP, 0, Client(x1, y1));
  }
  void Click(float x, float y) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Client(x, y));
    Send(WM_LBUTTONUP, 0, Client(x, y));
  }
  // A brush item of the current brush set and stored, and the tool told.
  void SetItem(const char16_t* name, int value) {
    XBrushProperty* entry = brushes->GetEntry(brushes->GetCurSel());
    UINT at = 0;
    ASSERT_NE(entry->FindByName(&at, name), nullptr) << U8(name);
    entry->SetValue(at, value);
    entry->StoreValues(0);
    Space()->NotifyOperator(u"CMyListBrush", myNOTIFY_SELECT, brushes->GetCurBrush());
  }
  int Item(const char16_t* name) {
    UINT at = 0;
    const PropertyItem* item = brushes->GetEntry(brushes->GetCurSel())->FindByName(&at, name);
    return item ? item->value : -1;
  }
  UINT Steps() { return Space()->GetUndoStore()->GetStepCount(); }
  std::u16string LastLabel() {
    const char16_t* newest = nullptr;
    return Space()->GetUndoStore()->CopyStepList(&newest, 1) && newest ? std::u16string(newest) : u"";
  }

  OLayer* layer = nullptr;
  COperPaint* tool = nullptr;
  CMyListBrush* brushes = nullptr;
};

TEST_F(PaintToolTest, AClickLeavesADotAndOneStepThatUndoesAndRedoesExactly) {
  const std::vector<uint32_t> before = Pixels();
  const POINT p = Client(60.5f, 45.5f);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, p);
  Send(WM_LBUTTONUP, 0, p);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(LastLabel(), u"绘画");
  EXPECT_LT(At(60, 45) & 0xFF, 0x40u) << "black where the pen went down";
  EXPECT_EQ(At(60, 5), kWhite);
  const std::vector<uint32_t> painted = Pixels();
  Space()->Undo(1);
  EXPECT_EQ(Pixels(), before);
  Space()->Redo(1);
  EXPECT_EQ(Pixels(), painted);
}

// A gesture that changes nothing writes no step and leaves the redo list (a redone click's
// step) as it was, and the status bar says why: a protected layer, a stroke, a click or an arc
// wholly off a small current layer, a brush of hardness 0 (which lays no dab). Partly on the
// layer a stroke paints its part, and a click on it its dot: one step each, which clears the
// redo list.
TEST_F(PaintToolTest, AGestureThatPaintsNothingWritesNoStepAndSaysWhy) {
  GCompRef<OLayer> small = app->GetShowDevice()->CreateLayer(30, 30, OLayer::myFORMAT_C32, 2);
  small->SetPosition(10, 10, FALSE);
  List()->AddLayer(0, small);
  List()->SetCurSelect(0);
  ASSERT_EQ(List()->GetCurLayer(), small.get());
  const int hardness = Item(u"HARDNESS");
  struct Case {
    const char* name;
    bool protect, arc, soft;
    std::function<void()> gesture;
    bool paints;
    std::u16string status;
  };
  const Case cases[] = {
      {"protected", true, false, false, [this] { Stroke(15, 15, 35, 35); }, false, u"图层有写保护，未绘画"},
      {"stroke off the layer", false, false, false, [this] { Stroke(60, 50, 110, 80); }, false,
       u"笔画在当前图层之外，未绘画"},
      {"stroke partly on", false, false, false, [this] { Stroke(30, 25, 70, 25); }, true, u""},
      {"click on", false, false, false, [this] { Click(25, 25); }, true, u""},
      {"click off", false, false, false, [this] { Click(80, 60); }, false, u"笔画在当前图层之外，未绘画"},
      {"arc off", false, true, false,
       [this] {
         Click(70, 70);
         Send(WM_LBUTTONDOWN, MK_LBUTTON, Client(110, 70));
         Send(WM_MOUSEMOVE, MK_LBUTTON, Client(110, 60));
         Send(WM_LBUTTONUP, 0, Client(110, 60));
       },
       false, u"笔画在当前图层之外，未绘画"},
      {"hardness 0", false, false, true, [this] { Stroke(15, 20, 35, 30); }, false,
       u"这一笔没有画出像素，未绘画"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A step in the redo list.
    Click(20, 20);
    ASSERT_EQ(Steps(), 1u);
    Space()->Undo(1);
    ASSERT_EQ(Space()->GetRedoStore()->GetStepCount(), 1u);
    small->SetFlags(c.protect ? LYR_FLAG_PROTECT : 0);
    SetItem(u"OPERATEMODE", c.arc ? BRUSH_OPERATE_ARC : 0);
    SetItem(u"HARDNESS", c.soft ? 0 : hardness);
    Frame()->ShowStatus(u"");
    const std::vector<uint32_t> before = Pixels(small), under = Pixels();

    c.gesture();
    EXPECT_EQ(Steps(), c.paints ? 1u : 0u);
    EXPECT_EQ(Space()->GetRedoStore()->GetStepCount(), c.paints ? 0u : 1u);
    EXPECT_EQ(Pixels(small) != before, c.paints);
    EXPECT_EQ(Pixels(), under) << "the layer below is not painted";
    EXPECT_EQ(Frame()->GetPaneText(0), c.status);
    if (c.paints) {
      EXPECT_EQ(LastLabel(), u"绘画");
      Space()->Undo(1);
      EXPECT_EQ(Pixels(small), before);
    }
    small->SetFlags(0);
    SetItem(u"OPERATEMODE", 0);
    SetItem(u"HARDNESS", hardness);
    Space()->GetRedoStore()->Clear();
  }
  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u);
}

// Black on white, a click of every glass brush at OPACITY 25, 50 and 100: the dot's centre is
// the click dab's own opacity (the preset's at full pressure: the pencil's 0.7, the airbrush's
// 0.52, the charcoal's 0.4 raised by 0.4 with pressure) times OPACITY, applied once: about
// 255 x (1 - OPACITY x opacity), not its square; exactly, through the glass (the alpha doubled
// in 16 bits) and the merge's 8-bit steps over the opaque white. RADIUS 60 (4 px) keeps the dot out of the
// anti-aliasing of the smallest dabs, which leaves even the centre pixel partly covered.
TEST_F(PaintToolTest, OpacityIsTheStrokesStrengthForEveryGlassBrush) {
  struct Brush {
    const char16_t* name;
    double dab;
  };
  const Brush kBrushes[] = {{u"钢笔", 1.0}, {u"铅笔", 0.7}, {u"墨水笔", 1.0}, {u"喷枪", 0.52}, {u"炭笔", 0.8}};
  for (const Brush& b : kBrushes) {
    Use(b.name);
    ASSERT_TRUE(tool->m_cpBrush->NeedsGlass());
    // The list's entry keeps the values the brush paints with.
    auto* entry = brushes->GetEntry(brushes->GetCurSel());
    UINT at = 0;
    ASSERT_NE(entry->FindByName(&at, u"OPACITY"), nullptr);
    UINT radius = 0;
    ASSERT_NE(entry->FindByName(&radius, u"RADIUS"), nullptr);
    entry->SetValue(radius, 60);
    for (const int32_t opacity : {25, 50, 100}) {
      entry->SetValue(at, opacity);
      entry->StoreValues(0);
      const POINT p = Client(60.5f, 45.5f);
      Send(WM_LBUTTONDOWN, MK_LBUTTON, p);
      Send(WM_LBUTTONUP, 0, p);
      const int glass = std::min(2 * int(float(b.dab) * 32768.0f), 65535);
      const int a = (opacity * 256 / 100 * (glass >> 8)) >> 8;
      const int w = a + a / 128;
      EXPECT_NEAR(int(At(60, 45) & 0xFF), (255 * (256 - w)) >> 8, 1) << U8(b.name) << " OPACITY " << opacity;
      Space()->Undo(1);
      Space()->GetWorker()->Wait(FALSE);
    }
  }
}

TEST_F(PaintToolTest, AStrokeAfterAnUndoneOneUndoesToTheLayerAsItWas) {
  const std::vector<uint32_t> before = Pixels();
  Stroke(20.0f, 30.0f, 100.0f, 30.0f);
  Space()->Undo(1);
  ASSERT_EQ(Pixels(), before);
  // The undo's redraw runs on the worker; a stroke begun meanwhile is refused.
  Space()->GetWorker()->Wait(FALSE);
  Stroke(20.0f, 60.0f, 100.0f, 60.0f);
  const std::vector<uint32_t> second = Pixels();
  EXPECT_EQ(At(60, 30), kWhite) << "the undone stroke stays undone";
  Space()->Undo(1);
  EXPECT_EQ(Pixels(), before);
  Space()->Redo(1);
  EXPECT_EQ(Pixels(), second);
}

// The undo copy a stroke starts from is of the layer it paints, as it is at the press: after
// a switch to another layer and back, the stroke at once after each switch undoes to exactly
// that layer's pixels, and the layer not painted keeps its own.
TEST_F(PaintToolTest, AStrokeRightAfterALayerSwitchUndoesToThatLayer) {
  GCompRef<OLayer> other = app->GetShowDevice()->CreateLayer(120, 90, OLayer::myFORMAT_C32, 2);
  {
    LayerLock lock;
    ASSERT_TRUE(lock.Lock(other, 0));
    for (int y = 0; y < lock.nHeight; ++y)
      for (int x = 0; x < lock.nWidth; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = 0xFF000000u | uint32_t(x * 2 + y * 512);
  }
  List()->AddLayer(-1, other);
  const auto indexOf = [&](OLayer* l) {
    for (int i = 0; i < List()->GetCount(); ++i)
      if (List()->GetLayer(i) == l) return i;
    return -1;
  };
  const auto pixelsOf = [&](OLayer* l) { return Pixels(l); };
  struct Stage {
    OLayer* painted;
    float y;
  };
  const Stage stages[] = {{layer, 20.0f}, {other.get(), 40.0f}, {layer, 60.0f}, {other.get(), 70.0f}};
  std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> before;  // (first, other) per stage
  for (const Stage& stage : stages) {
    List()->SetCurSelect(indexOf(stage.painted));  // no wait between the switch and the press
    before.emplace_back(pixelsOf(layer), pixelsOf(other));
    Stroke(20.0f, stage.y, 100.0f, stage.y);
    const auto& was = stage.painted == layer ? before.back().first : before.back().second;
    EXPECT_NE(pixelsOf(stage.painted), was) << "the stroke at " << stage.y << " painted";
    EXPECT_EQ(pixelsOf(stage.painted == layer ? other.get() : layer), stage.painted == layer ? before.back().second : before.back().first);
  }
  ASSERT_EQ(Steps(), 4u);
  for (size_t i = std::size(stages); i-- > 0;) {
    Space()->Undo(1);
    EXPECT_EQ(pixelsOf(layer), before[i].first) << "undo of stroke " << i;
    EXPECT_EQ(pixelsOf(other), before[i].second) << "undo of stroke " << i;
  }
}

TEST_F(PaintToolTest, AStrokePaintsAlongItsPathOnly) {
  Stroke(20.0f, 45.0f, 100.0f, 45.0f);
  EXPECT_EQ(Steps(), 1u);
  for (int x = 24; x <= 96; x += 4) EXPECT_LT(At(x, 45) & 0xFF, 0x80u) << x;
  for (int x = 0; x < 120; x += 7) {
    EXPECT_EQ(At(x, 10), kWhite) << x;
    EXPECT_EQ(At(x, 80), kWhite) << x;
  }
  EXPECT_EQ(At(2, 45), kWhite) << "nothing runs in from elsewhere";
}

// A presets file that gives no brush is moved aside and the stock brushes take its place, as on
// a first start: a stroke paints at once, the user is told both, and the exit writes a file
// the next start reads whole.
TEST_F(PaintToolTest, ADamagedPresetsFileThatGaveNoBrushLeavesTheStockBrushesToPaintWith) {
  const std::vector<std::u16string> stock = BrushNames(brushes);
  ASSERT_EQ(stock.size(), 6u);
  Stop();
  const std::u16string file = PresetsFileIn(folder);
  const std::vector<uint8_t> good = ReadAll(file);
  ASSERT_GT(good.size(), 64u);
  std::vector<uint8_t> garbage(300);
  uint32_t x = 12345;
  for (uint8_t& v : garbage) v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> cutUnderItsHeader(good.begin(), good.begin() + long(good.size() / 2));
  PutLE32(cutUnderItsHeader.data() + 4, uint32_t(cutUnderItsHeader.size()));  // the zlib stream ends early
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"a truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"a truncated body", std::vector<uint8_t>(good.begin(), good.end() - long(good.size() / 3))},
      {"a body cut short under a header that agrees", cutUnderItsHeader},
  };
  onBox = [](const char16_t*, const char16_t*, UINT) { return gui::IDOK; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf '" + U8(folder) + "/BRUSH' && mkdir '" + U8(folder) + "/BRUSH'");
    WriteAll(file, c.bytes);
    log.clear();
    lastBoxText.clear();
    ASSERT_TRUE(Start());
    Begin();
    if (HasFatalFailure()) return;
    EXPECT_EQ(BrushNames(brushes), stock);
    const std::vector<uint32_t> before = Pixels();
    Stroke(20.0f, 45.0f, 100.0f, 45.0f);
    EXPECT_EQ(Steps(), 1u);
    EXPECT_EQ(LastLabel(), u"绘画");
    EXPECT_NE(Pixels(), before) << "the stroke painted";
    EXPECT_LT(At(60, 45) & 0xFF, 0x80u);
    EXPECT_EQ(std::count(log.begin(), log.end(), u"box:画笔预设"), 1);
    EXPECT_NE(lastBoxText.find(u"画笔栏已换上程序自带的 6 支画笔。"), std::u16string::npos) << U8(lastBoxText);
    const std::vector<std::u16string> kept = KeptAsideIn(folder);
    ASSERT_EQ(kept.size(), 1u) << "moved aside";
    EXPECT_EQ(ReadAll(kept[0]), c.bytes);
    EXPECT_NE(lastBoxText.find(kept[0]), std::u16string::npos) << U8(lastBoxText);

    Stop();
    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(BrushNames(Frame()->GetBrushList()), stock) << "the file written at exit is read at the next start";
    EXPECT_FALSE(Logged(u"box:画笔预设")) << "read whole";
    EXPECT_EQ(KeptAsideIn(folder), kept);
    Stop();
  }
}

// The pen paints through the glass; on a mask layer the merge raises coverage along the
// path only, and the step gives back the 16-bit values bit for bit.
TEST_F(PaintToolTest, TheGlassMergesOntoAMaskLayerAndItsStepReplaysExactly) {
  NewDocument(CTavrikDoc::myNEW_MASK, 120, 90);
  layer = List()->GetLayer(0);
  ASSERT_EQ(layer->GetFormat(), OLayer::myFORMAT_A16);
  ASSERT_EQ(tool->m_cpLayer.get(), layer) << "the tool follows the new document's layer";
  ASSERT_TRUE(tool->m_cpGlass) << "the pen paints through a glass";
  auto coverage = [&] {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(layer, 0));
    std::vector<uint16_t> out;
    for (int y = 0; y < lock.nHeight; ++y)
      out.insert(out.end(), reinterpret_cast<uint16_t*>(lock.Row(y)), reinterpret_cast<uint16_t*>(lock.Row(y)) + lock.nWidth);
    return out;
  };
  const std::vector<uint16_t> before = coverage();
  const uint16_t empty = before[size_t(45) * 120 + 60];
  Stroke(20.0f, 45.0f, 100.0f, 45.0f);
  ASSERT_EQ(Steps(), 1u);
  EXPECT_EQ(LastLabel(), u"绘画");
  const std::vector<uint16_t> painted = coverage();
  for (int x = 24; x <= 96; x += 8) EXPECT_NE(painted[size_t(45) * 120 + size_t(x)], empty) << x;
  for (int x = 0; x < 120; x += 7) EXPECT_EQ(painted[size_t(10) * 120 + size_t(x)], before[size_t(10) * 120 + size_t(x)]) << x;
  Space()->Undo(1);
  EXPECT_EQ(coverage(), before);
  Space()->Redo(1);
  EXPECT_EQ(coverage(), painted);
}

TEST_F(PaintToolTest, TheEraserLowersAlphaWhereItPassedOnly) {
  Use(u"橡皮擦");
  // The preset's size curve makes its eraser some 90 px across at full pressure: a base radius
  // of 8 px (item 88) for this layer.
  auto* entry = brushes->GetEntry(brushes->GetCurSel());
  UINT at = 0;
  ASSERT_NE(entry->FindByName(&at, u"RADIUS"), nullptr);
  entry->SetValue(at, 88);
  entry->StoreValues(0);
  Stroke(20.0f, 45.0f, 100.0f, 45.0f);
  EXPECT_LT(At(60, 45) >> 24, 0x80u);
  EXPECT_EQ(At(60, 45) & 0xFFFFFFu, 0xFFFFFFu) << "only alpha goes";
  EXPECT_EQ(At(60, 10), kWhite);
}

// The cursor drawn over the view is the dot a click lays. The eraser's preset grows its dab
// about threefold at a click's full pressure, so the cursor is the base radius times that
// factor: the circle's extent in the screen image, at zoom 1, is the click dab's radius and
// the extent of the dot a click then erases from the opaque layer (its edge hard, so the dot
// ends where the dab does).
TEST_F(PaintToolTest, TheCursorIsTheDotAClickLays) {
  constexpr int kWidth = 500;
  NewDocument(CTavrikDoc::myNEW_COLOR, kWidth, 400);
  layer = List()->GetLayer(0);
  Fill(0xFF000000u);
  Use(u"橡皮擦");
  auto* entry = brushes->GetEntry(brushes->GetCurSel());
  for (const auto& [key, value] : {std::pair{u"RADIUS", 70}, std::pair{u"HARDNESS", 100}}) {
    UINT at = 0;
    ASSERT_NE(entry->FindByName(&at, key), nullptr);
    entry->SetValue(at, value);
  }
  entry->StoreValues(0);
  brushes->GetCurBrush()->Activate(&g_BrushContext, nullptr);  // prepared with these values, as a press does
  float base, dab;
  {
    std::lock_guard<std::mutex> hold(g_BrushContext.lock);
    base = g_BrushContext.radius;
    dab = g_BrushContext.dabRadius;
  }
  ASSERT_GT(dab, base * 2.5f) << "the click dab differs clearly from the base radius " << base;
  ASSERT_LT(dab, 60.0f) << "the dot stays inside the layer";

  const POINT centre{Space()->m_pTransform->clientWidth / 2, Space()->m_pTransform->clientHeight / 2};
  Space()->ZoomAt(centre.x, centre.y, 1.0f / Space()->m_pTransform->scale);
  ASSERT_EQ(Space()->m_pTransform->scale, 1.0f);
  Space()->InvalidateComposite();
  Space()->InvalidateView();
  ASSERT_TRUE(WaitFor([&] { return Space()->IsCompositeValid(); }));
  Space()->GetWorker()->Wait(FALSE);
  auto screen = [&] {
    GAutoLock lock(Space()->GetDrawLock());
    const gui::ScreenImage* image = Frame()->GetView()->GetImage();
    return std::vector<uint32_t>(image->Bits(), image->Bits() + size_t(image->Pitch()) * size_t(image->Height()));
  };
  const int pitch = [&] {
    GAutoLock lock(Space()->GetDrawLock());
    return Frame()->GetView()->GetImage()->Pitch();
  }();
  // Half the width and height of the pixels where changed(i) holds, of a row pitch w.
  struct Extent {
    float x, y;
  };
  auto extent = [](size_t count, int w, const std::function<bool(size_t)>& changed) {
    int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
    for (size_t i = 0; i < count; ++i) {
      if (!changed(i)) continue;
      const int x = int(i % size_t(w)), y = int(i / size_t(w));
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return x1 < x0 ? Extent{0, 0} : Extent{float(x1 - x0) / 2, float(y1 - y0) / 2};
  };

  const std::vector<uint32_t> bare = screen();
  Send(WM_MOUSEMOVE, 0, centre);
  const std::vector<uint32_t> drawn = screen();
  const Extent cursor = extent(bare.size(), pitch, [&](size_t i) { return bare[i] != drawn[i]; });

  Send(WM_LBUTTONDOWN, MK_LBUTTON, centre);
  Send(WM_LBUTTONUP, 0, centre);
  Space()->GetWorker()->Wait(FALSE);
  ASSERT_EQ(Steps(), 1u);
  const std::vector<uint32_t> erased = Pixels();
  // The dot's pixels are whole pixels from edge to edge: half of one more than the span.
  Extent dot = extent(erased.size(), kWidth, [&](size_t i) { return erased[i] >> 24 != 0xFF; });
  dot.x += 0.5f;
  dot.y += 0.5f;

  SCOPED_TRACE(testing::Message() << "base radius " << base << ", click dab " << dab << ", cursor " << cursor.x
                                  << " x " << cursor.y << ", dot " << dot.x << " x " << dot.y);
  EXPECT_NEAR(cursor.x, dab, 1.5f);
  EXPECT_NEAR(cursor.y, dab, 1.5f);
  EXPECT_NEAR(cursor.x, dot.x, 1.5f);
  EXPECT_NEAR(cursor.y, dot.y, 1.5f);
}

TEST_F(PaintToolTest, ClearAndFadeUndoAndRedoExactly) {
  struct Case {
    UINT id;
    uint32_t alpha;
  };
  for (const Case c : {Case{ID_PAINT_FADE, 0x80}, Case{ID_PAINT_FADE75, 0x40}, Case{ID_PAINT_CLEAR, 0}}) {
    SCOPED_TRACE(c.id);
    const std::vector<uint32_t> before = Pixels();
    ASSERT_TRUE(Run(c.id));
    EXPECT_EQ(LastLabel(), u"清空/淡化");
    EXPECT_NEAR(double(At(5, 5) >> 24), double(c.alpha), 1.0);
    const std::vector<uint32_t> after = Pixels();
    Space()->Undo(1);
    EXPECT_EQ(Pixels(), before);
    Space()->Redo(1);
    EXPECT_EQ(Pixels(), after);
    Space()->Undo(1);
  }
}

TEST_F(PaintToolTest, ArcModeStepsBackOnRightClicksAndPaintsOneSegmentPerDrag) {
  SetItem(u"OPERATEMODE", BRUSH_OPERATE_ARC);
  ASSERT_TRUE(tool->m_bArcMode);

  const POINT a = Client(20.0f, 60.0f), b = Client(100.0f, 60.0f);
  // A right click after the first point drops it.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, a);
  Send(WM_LBUTTONUP, 0, a);
  EXPECT_EQ(tool->m_nArcStep, COperPaint::myARC_START);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, a);
  Send(WM_RBUTTONUP, 0, a);
  EXPECT_EQ(tool->m_nArcStep, COperPaint::myARC_NONE);

  // A right click while the end point is held drops it; the release paints nothing.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, a);
  Send(WM_LBUTTONUP, 0, a);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, b);
  EXPECT_EQ(tool->m_nArcStep, COperPaint::myARC_END);
  Send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, b);
  Send(WM_RBUTTONUP, MK_LBUTTON, b);
  EXPECT_EQ(tool->m_nArcStep, COperPaint::myARC_START);
  Send(WM_LBUTTONUP, 0, b);
  EXPECT_EQ(Steps(), 0u);

  // The end point again, dragged up: the curve bends away from the chord.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, b);
  const POINT up = Client(100.0f, 30.0f);
  Send(WM_MOUSEMOVE, MK_LBUTTON, Client(100.0f, 45.0f));
  Send(WM_MOUSEMOVE, MK_LBUTTON, up);
  Send(WM_LBUTTONUP, 0, up);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(LastLabel(), u"绘画>弧线");
  EXPECT_EQ(tool->m_nArcStep, COperPaint::myARC_START) << "the end is the next segment's start";
  // The control point went 30 up, so the curve's middle is 15 above the chord.
  EXPECT_LT(At(60, 45) & 0xFF, 0x80u);
  EXPECT_EQ(At(60, 60), kWhite);
}

TEST_F(PaintToolTest, SamplesCarryWeightSpeedSlopeAndTheTabletsPressure) {
  RecordingEngine recorder;
  GCompRef<ODorvil> real = tool->m_cpPaint;
  tool->m_cpPaint = &recorder;
  ASSERT_NE(g_pTabletContext, nullptr);
  // Leaning 30 degrees towards +x: half of libmypaint's full tilt.
  g_pTabletContext->OnPacket(0.3f, 30.0f, 0, 0);
  const float factor = g_pTabletContext->m_fPressureFactor;
  const POINT p0 = Client(30.0f, 30.0f);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, p0);
  // One pixel right, then 30 right and 40 down, then four more small steps.
  const POINT moves[] = {{p0.x + 1, p0.y}, {p0.x + 31, p0.y + 40}, {p0.x + 32, p0.y + 40},
                         {p0.x + 33, p0.y + 40}, {p0.x + 34, p0.y + 40}, {p0.x + 35, p0.y + 40}};
  for (const POINT& m : moves) Send(WM_MOUSEMOVE, MK_LBUTTON, m);
  Send(WM_LBUTTONUP, 0, moves[5]);
  tool->m_cpPaint = real;

  ASSERT_EQ(recorder.samples.size(), 7u);
  const PaintSample& first = recorder.samples[0];
  EXPECT_EQ(first.weight, 1.0f);
  EXPECT_EQ(first.speed, 0.0f);
  EXPECT_EQ(first.slope, 0.0f);
  EXPECT_EQ(first.pressure, 0.0f) << "the first sample has no pressure yet";
  EXPECT_EQ(first.color, 0xFF000000u) << "the current colour, opaque";
  EXPECT_NEAR(first.x, 30.0f, 1.0f);
  const float w = float(Space()->m_pTransform->clientWidth);
  const float weights[] = {1.0f, 0.94f, 0.8836f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(recorder.samples[size_t(i) + 1].weight, weights[i], 1e-5);
  EXPECT_NEAR(recorder.samples[1].speed, std::min(w / 200.0f, 1.0f), 1e-5);
  EXPECT_NEAR(recorder.samples[1].slope, 0.0f, 1e-5);
  EXPECT_NEAR(recorder.samples[2].speed, std::min(w / (50.0f * 200.0f), 1.0f), 1e-3);
  EXPECT_NEAR(recorder.samples[2].slope, 40.0f / 50.0f, 1e-3);
  // Four moves take the last packet's pressure; from the fifth on the pen counts as gone.
  const float packet = std::clamp(0.3f * factor, 0.0f, 1.0f);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(recorder.samples[size_t(i)].pressure, packet, 1e-6) << i;
  for (int i = 5; i <= 6; ++i) EXPECT_EQ(recorder.samples[size_t(i)].pressure, 1.0f) << i;
  // The pen's tilt likewise; a mouse has none.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(recorder.samples[size_t(i)].xtilt, 0.5f, 1e-3) << i;
    EXPECT_NEAR(recorder.samples[size_t(i)].ytilt, 0.0f, 1e-3) << i;
  }
  for (int i : {0, 5, 6}) {
    EXPECT_EQ(recorder.samples[size_t(i)].xtilt, 0.0f) << i;
    EXPECT_EQ(recorder.samples[size_t(i)].ytilt, 0.0f) << i;
  }
}

TEST_F(PaintToolTest, TheWheelSizesTheBrushWithinItsRange) {
  const POINT centre = Client(60.0f, 45.0f);
  Send(WM_MOUSEMOVE, 0, centre);
  struct Case {
    float from;
    int delta;
    float to;
  };
  for (const Case c : {Case{0.0f, 120, 0.0f}, Case{0.0f, -120, 0.01f}, Case{1.0f, -120, 1.0f}, Case{0.5f, 120, 0.44f}}) {
    tool->m_fRadiusRatio = c.from;
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(c.delta))), centre);
    EXPECT_NEAR(tool->m_fRadiusRatio, c.to, 1e-5) << c.from << " " << c.delta;
    EXPECT_NEAR(brushes->GetRadiusRatio(), c.to, 0.01);
  }
}

// A preset that equals the working values shows its mark; a size changed by the wheel or by
// the SPACE gesture's flick no longer equals it, and the mark goes.
TEST_F(PaintToolTest, TheWheelAndTheSizeGestureRefreshThePresetMarks) {
  static DWORD now = 0;
  COperation::SetTickSource([] { return now; });
  const POINT centre = Client(60.0f, 45.0f);
  Send(WM_MOUSEMOVE, 0, centre);
  const auto resize = [&](bool wheel) {
    if (wheel) {
      Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(-120))), centre);
      return;
    }
    Frame()->GetView()->SendMessage(WM_KEYDOWN, VK_SPACE, 1);
    Send(WM_MOUSEMOVE, 0, POINT{centre.x + 69, centre.y});
    now += SPACE_TAP_MS + 1;
    Frame()->GetView()->SendMessage(WM_KEYUP, VK_SPACE, 0xC0000001);
    Send(WM_MOUSEMOVE, 0, centre);
  };
  for (bool wheel : {true, false}) {
    SCOPED_TRACE(wheel ? "wheel" : "gesture");
    brushes->SetRadiusRatio(0.3f);
    tool->m_fRadiusRatio = brushes->GetRadiusRatio();
    XBrushProperty* e = brushes->GetEntry(brushes->GetCurSel());
    e->StoreValues(1);
    e->UpdatePresetFlags();
    ASSERT_TRUE(e->m_dwFlags & (1u << 1));
    resize(wheel);
    EXPECT_GT(brushes->GetRadiusRatio(), 0.3f);
    EXPECT_FALSE(e->m_dwFlags & (1u << 1)) << "the mark of preset 1 is gone";
  }
  COperation::SetTickSource(nullptr);
}

// SPACE held over the view: the pointer's offset sizes the brush. Inside the dead zone
// nothing changes; a flick right grows the size by a fifth plus 0.02 and ends the gesture,
// so later moves leave the size alone and the late release is no tap.
TEST_F(PaintToolTest, TheSpaceGestureKeepsItsDeadZoneAndEndsOnAFlick) {
  static DWORD now = 0;
  COperation::SetTickSource([] { return now; });
  const POINT anchor = Client(60.0f, 45.0f);
  Send(WM_MOUSEMOVE, 0, anchor);
  brushes->SetRadiusRatio(0.5f);
  tool->m_fRadiusRatio = brushes->GetRadiusRatio();
  const float h = tool->m_fRadiusRatio;
  Frame()->GetView()->SendMessage(WM_KEYDOWN, VK_SPACE, 1);
  Send(WM_MOUSEMOVE, 0, POINT{anchor.x + 9, anchor.y});
  EXPECT_EQ(tool->m_fRadiusRatio, h) << "the dead zone";
  Send(WM_MOUSEMOVE, 0, POINT{anchor.x + 69, anchor.y});
  const float grown = std::clamp(h + h * 0.2f + 0.02f, 0.0f, 1.0f);
  EXPECT_NEAR(tool->m_fRadiusRatio, grown, 1e-5);
  EXPECT_NEAR(brushes->GetRadiusRatio(), grown, 0.01);
  Send(WM_MOUSEMOVE, 0, POINT{anchor.x + 30, anchor.y});
  EXPECT_NEAR(tool->m_fRadiusRatio, grown, 1e-5) << "the flick ended the gesture";
  now += SPACE_TAP_MS + 1;
  Frame()->GetView()->SendMessage(WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_NEAR(tool->m_fRadiusRatio, grown, 1e-5) << "a held SPACE is no tap";
  COperation::SetTickSource(nullptr);
}

// Zoomed out the view shows the mip levels: each batch of dabs must reach them as it is
// drawn, through the glass (pen) and straight into the layer (eraser), and the view after
// the release is the one a redraw from scratch gives.
TEST_F(PaintToolTest, ZoomedOutTheStrokeShowsAsItIsDrawnAndEndsAsARedrawFromScratch) {
  struct Case {
    float zoom;
    const char16_t* brush;
    uint32_t fill;
  };
  const Case cases[] = {{0.5f, u"钢笔", kWhite},
                        {VIEW_SCALE_MIN, u"钢笔", kWhite},
                        {0.5f, u"橡皮擦", 0xFF000000u},
                        {VIEW_SCALE_MIN, u"橡皮擦", 0xFF000000u}};
  auto screen = [&] {
    GAutoLock lock(Space()->GetDrawLock());
    const gui::ScreenImage* image = Frame()->GetView()->GetImage();
    return std::vector<uint32_t>(image->Bits(), image->Bits() + size_t(image->Pitch()) * size_t(image->Height()));
  };
  auto pixel = [&](POINT p) {
    GAutoLock lock(Space()->GetDrawLock());
    return Frame()->GetView()->GetImage()->Pixel(p.x, p.y) & 0xFFFFFFu;
  };
  // The view composed anew and on the screen.
  auto redrawn = [&] {
    Space()->InvalidateComposite();
    Space()->InvalidateView();
    return WaitFor([&] { return Space()->IsCompositeValid(); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", " << U8(c.brush));
    NewDocument(CTavrikDoc::myNEW_COLOR, 400, 300);
    layer = List()->GetLayer(0);
    Fill(c.fill);
    layer->MipRefresh(nullptr);
    Use(c.brush);
    const POINT centre{Space()->m_pTransform->clientWidth / 2, Space()->m_pTransform->clientHeight / 2};
    Space()->ZoomAt(centre.x, centre.y, c.zoom / Space()->m_pTransform->scale);
    ASSERT_EQ(Space()->m_pTransform->scale, c.zoom);
    ASSERT_TRUE(redrawn());

    const POINT from = Client(100.0f, 150.0f), to = Client(300.0f, 150.0f), mid = Client(200.0f, 150.0f);
    const uint32_t untouched = pixel(mid);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
    for (LONG x = from.x + 1; x <= to.x; ++x) Send(WM_MOUSEMOVE, MK_LBUTTON, POINT{x, from.y});
    EXPECT_TRUE(WaitFor([&] { return pixel(mid) != untouched; }, 3000)) << "the stroke shows before the release";
    Send(WM_LBUTTONUP, 0, to);
    ASSERT_EQ(Steps(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Space()->IsCompositeValid(); }));
    const std::vector<uint32_t> released = screen();

    for (int i = 0; i < List()->GetCount(); ++i) List()->GetLayer(i)->MipRefresh(nullptr);
    ASSERT_TRUE(redrawn());
    EXPECT_EQ(released, screen()) << "the view after the release is a redraw from scratch";
  }
}

// The painter's own work (strokes straight in and through the glass, undo and redo, the
// bucket, the outline fill, a lasso edit, a distort) with the refresh the program does after
// it: the layer's map of non-empty blocks stays known, so the view goes on leaving out empty
// blocks, and it covers every non-zero pixel at every level.
TEST_F(PaintToolTest, ThePaintersWorkKeepsTheLayersBlockMapKnown) {
  NewDocument(CTavrikDoc::myNEW_COLOR, 320, 256);
  auto click = [&](float x, float y) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Client(x, y));
    Send(WM_LBUTTONUP, 0, Client(x, y));
  };
  // The pen paints through the glass; the eraser, straight into the layer, across the square.
  auto paint = [&](const std::u16string& brush) {
    Space()->SelectOperator(ID_OPER_PAINT);
    Use(brush);
    if (brush == u"钢笔") Stroke(100.0f, 150.0f, 250.0f, 170.0f);
    else Stroke(10.0f, 40.0f, 80.0f, 40.0f);
  };
  const struct {
    const char* name;
    std::function<void(OLayer*)> work;
    bool changes;  // else the layer is back as it was
  } cases[] = {
      {"eraser stroke straight in", [&](OLayer*) { paint(u"橡皮擦"); }, true},
      {"stroke through the glass", [&](OLayer*) { paint(u"钢笔"); }, true},
      {"stroke undone",
       [&](OLayer*) {
         paint(u"钢笔");
         Space()->Undo(1);
       },
       false},
      {"stroke undone and redone",
       [&](OLayer*) {
         paint(u"钢笔");
         Space()->Undo(1);
         Space()->Redo(1);
       },
       true},
      {"bucket",
       [&](OLayer*) {
         Space()->SelectOperator(ID_OPER_FLOOD);
         click(200.0f, 180.0f);
       },
       true},
      {"outline fill",
       [&](OLayer*) {
         Space()->SelectOperator(ID_OPER_POLYGON);
         for (const POINTF p : {POINTF{150, 100}, POINTF{300, 120}, POINTF{200, 240}, POINTF{150, 100}}) click(p.x, p.y);
       },
       true},
      {"lasso edit",
       [&](OLayer*) {
         Space()->SelectOperator(ID_OPER_LASSO);
         auto* lasso = dynamic_cast<COperLasso*>(Space()->GetCurOperator());
         ASSERT_NE(lasso, nullptr);
         lasso->m_qLasso = {POINTF{10, 10}, POINTF{70, 10}, POINTF{70, 70}, POINTF{10, 70}};
         lasso->LiftUp();
         ASSERT_EQ(lasso->m_myState, COperLasso::myLIFT);
         lasso->m_rrFrame.x += 170.0f;
         lasso->m_rrFrame.y += 120.0f;
         lasso->Impress(FALSE);
         lasso->PutDown();
       },
       true},
      {"distort",
       [&](OLayer* l) {
         GCompRef<OLayer> source = app->GetShowDevice()->CreateLayer(64, 64, OLayer::myFORMAT_C32, 99);
         {
           LayerLock lock;
           ASSERT_TRUE(lock.Lock(source, 0));
           for (int y = 0; y < 64; ++y)
             for (int x = 0; x < 64; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = 0xFF3080C0u;
         }
         source->MipRefresh(nullptr);
         source->SetFlags(LYR_FLAG_SOURCE);
         List()->AddLayer(-1, source);
         for (int i = 0; i < List()->GetCount(); ++i)
           if (List()->GetLayer(i) == l) List()->SetCurSelect(i);
         Space()->SelectOperator(ID_OPER_DISTORT);
         Space()->NotifyOperator(u"CMyListLayer", myNOTIFY_FLAGS | LYR_FLAG_SOURCE, source.get());
         auto* distort = dynamic_cast<COperDistort*>(Space()->GetCurOperator());
         ASSERT_NE(distort, nullptr);
         ASSERT_TRUE(distort->OnDistortDown());
       },
       true},
  };
  UINT id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A clear layer over the document's with a square of paint in one corner, its levels
    // refreshed as a loaded layer's are.
    GCompRef<OLayer> l = app->GetShowDevice()->CreateLayer(320, 256, OLayer::myFORMAT_C32, ++id);
    {
      LayerLock lock;
      ASSERT_TRUE(lock.Lock(l, 0));
      for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 60; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = 0xFF804020u;
    }
    l->MipRefresh(nullptr);
    List()->SetCurSelect(List()->AddLayer(0, l));
    ASSERT_TRUE(Known(l));
    layer = l;
    const std::vector<uint32_t> before = Pixels();
    c.work(l);
    EXPECT_EQ(Pixels() != before, c.changes);
    EXPECT_TRUE(Known(l));
    ExpectCovered(l, c.name);
  }
}

TEST_F(PaintToolTest, AFlushWithoutDabsStillReleasesTheDrawingLock) {
  ViewTransform view{};
  tool->m_sink.Reset(&view);
  tool->m_sink.Flush();
  bool taken = false;
  std::thread other([&] {
    GAutoLock lock(Space()->GetDrawLock());
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
