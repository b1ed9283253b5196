// Every tool in the middle of its gesture meets every command that changes the layers or the
// document, then the gesture goes on (moves with the button down, the release). Whatever the
// pair: nothing crashes, the command ends the gesture (no capture, the tool idle), the rest of
// the drag changes nothing, and the document's history holds together: undoing every step and
// redoing them all gives back the same layers, pixel for pixel.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "PainterSession.h"

namespace {

struct ToolRow {
  const char* name;
  UINT tool;
  void (PainterTest::*begin)();
};
void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.name; }
struct CommandColumn {
  const char* name;
  void (PainterTest::*run)();
};
void PrintTo(const CommandColumn& column, std::ostream* os) { *os << column.name; }

class GestureInterrupt : public PainterTest, public ::testing::WithParamInterface<ToolRow> {};


const CommandColumn kCommands[] = {
    {"undo", &PainterTest::Undo},         {"redo", &PainterTest::Redo},
    {"history undo", &PainterTest::HistoryUndo}, {"history redo", &PainterTest::HistoryRedo},
    {"cut", &PainterTest::Cut},           {"copy", &PainterTest::Copy},
    {"paste", &PainterTest::Paste},       {"delete", &PainterTest::Delete},
    {"merge", &PainterTest::Merge},       {"create", &PainterTest::Create},
    {"flag click", &PainterTest::FlagClick}, {"reorder", &PainterTest::Reorder},
    {"layer menu", &PainterTest::LayerMenu}, {"filter", &PainterTest::Filter},
    {"filter cancel", &PainterTest::FilterCancel},
    {"space size", &PainterTest::SpaceSize}, {"new", &PainterTest::NewDoc},
    {"open", &PainterTest::OpenDoc},      {"tool switch", &PainterTest::ToolSwitch},
    {"focus loss", &PainterTest::FocusLoss}, {"escape", &PainterTest::Escape},
};

// The tool between two gestures. A lifted piece waits there for its next drag or a command
// (the surgery tool's own commands cut, copy and paste keep or lift one); only its frame
// drag is a gesture. The free-mapping lattice is shown while the tool is ready.
bool BetweenGestures(COperation* tool) {
  if (tool->IsReady()) return true;
  auto* lasso = dynamic_cast<COperLasso*>(tool);
  return lasso && lasso->m_myState == COperLasso::myLIFT && lasso->m_nLButton == COperation::myUP;
}

TEST_P(GestureInterrupt, EveryCommandInTheMiddleLeavesTheToolIdleAndTheHistoryWhole) {
  const ToolRow& row = GetParam();
  for (const CommandColumn& column : kCommands) {
    SCOPED_TRACE(std::string(row.name) + " x " + column.name);
    Prepare();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run(row.tool));
    (this->*row.begin)();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(!Space()->GetCurOperator()->IsReady() || Space()->GetCaptureMask()) << "the gesture is under way";
    (this->*column.run)();
    gui::RunPostedMessages();

    // The command ended the gesture: the button is still down, but the tool holds no capture
    // and the rest of the drag and its release reach it as moves without a press.
    const auto expectEnded = [&](const char* when) {
      EXPECT_EQ(Space()->GetCaptureMask(), 0u) << "no button is captured " << when;
      EXPECT_TRUE(BetweenGestures(Space()->GetCurOperator())) << "the tool is idle " << when;
    };
    expectEnded("after the command");
    const std::vector<LayerState> ended = Layers();
    const UINT endedSteps = Steps();
    // The gesture goes on in whatever document is open now.
    DragTo(Client(100, 100));
    DragTo(Client(110, 104));
    gui::RunPostedMessages();
    expectEnded("after the moves");
    EXPECT_TRUE(Layers() == ended) << "the moves with the button down change nothing";
    EXPECT_EQ(Steps(), endedSteps) << "the moves add no step";
    Send(WM_LBUTTONUP, 0, Client(110, 104));
    gui::RunPostedMessages();
    expectEnded("after the release");
    EXPECT_TRUE(Layers() == ended) << "the release changes nothing";
    EXPECT_EQ(Steps(), endedSteps) << "the release adds no step";

    // A piece still lifted is the tool's own state between gestures; the commands that change
    // layers put it down first, as this does.
    Space()->FinishWork();
    COperation* tool = Space()->GetCurOperator();
    EXPECT_TRUE(tool->IsReady()) << "the tool is idle";
    EXPECT_EQ(Space()->GetCaptureMask(), 0u) << "no button is held";
    EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";

    const std::vector<LayerState> now = Layers();
    const UINT steps = Steps();
    Space()->Undo(int(steps));
    EXPECT_EQ(Steps(), 0u);
    Space()->Redo(int(steps));
    EXPECT_EQ(Steps(), steps);
    EXPECT_TRUE(Layers() == now) << "undoing everything and redoing it gives the same layers";
  }
}

const ToolRow kTools[] = {
    {"paint", ID_OPER_PAINT, &PainterTest::Stroke},
    {"paint arc", ID_OPER_PAINT, &PainterTest::Arc},
    {"bucket", ID_OPER_FLOOD, &PainterTest::Bucket},
    {"outline", ID_OPER_POLYGON, &PainterTest::Outline},
    {"shape fill", ID_OPER_SHAPE, &PainterTest::ShapeHandle},
    {"surgery", ID_OPER_LASSO, &PainterTest::LiftedPiece},
    {"free mapping", ID_OPER_DISTORT, &PainterTest::Lattice},
    {"move", ID_OPER_MOVE, &PainterTest::Drag},
    {"trim", ID_OPER_CROP, &PainterTest::FrameDrag},
    {"create layer", ID_OPER_NEW, &PainterTest::FrameDrag},
    {"eyedropper", ID_OPER_SUCKER, &PainterTest::Drag},
};

INSTANTIATE_TEST_SUITE_P(Tools, GestureInterrupt, ::testing::ValuesIn(kTools), CaseName<ToolRow>);

}  // namespace

namespace {

// A stroke or a flooding that a command leaving the layers alone interrupts, with no release
// to follow (the focus went elsewhere, Escape, another tool, a copy), is kept as its release
// keeps it: one step of its name, the same pixels as the same drag released, and the tool
// idle without a capture. A stroke after it paints a step of its own.
struct KeptRow {
  const char* name;
  UINT tool;
  void (PainterTest::*begin)();
  POINTF end;  // where begin's drag stands
  const char16_t* step;
};
void PrintTo(const KeptRow& row, std::ostream* os) { *os << row.name; }

class InterruptedGestureKept : public PainterTest, public ::testing::WithParamInterface<KeptRow> {
 public:
  // The layers' pixels: a fresh document numbers its layers anew.
  std::vector<std::vector<uint8_t>> Pixels() {
    std::vector<std::vector<uint8_t>> out;
    for (LayerState& s : Layers()) out.push_back(std::move(s.pixels));
    return out;
  }
};

const CommandColumn kKeepingCommands[] = {{"focus loss", &PainterTest::FocusLoss},
                                          {"escape", &PainterTest::Escape},
                                          {"tool switch", &PainterTest::ToolSwitch},
                                          {"copy", &PainterTest::Copy}};

TEST_P(InterruptedGestureKept, AsItsReleaseKeepsIt) {
  const KeptRow& row = GetParam();
  // The same drag released.
  Prepare();
  ASSERT_TRUE(Run(row.tool));
  const auto before = Pixels();
  const UINT steps = Steps();
  (this->*row.begin)();
  Send(WM_LBUTTONUP, 0, Client(row.end.x, row.end.y));
  ASSERT_EQ(Steps(), steps + 1);
  ASSERT_EQ(NewestStep(), row.step);
  const auto released = Pixels();
  ASSERT_FALSE(released == before) << "the gesture paints";

  for (const CommandColumn& column : kKeepingCommands) {
    SCOPED_TRACE(column.name);
    Prepare();
    ASSERT_TRUE(Run(row.tool));
    COperation* tool = Space()->GetCurOperator();
    (this->*row.begin)();
    ASSERT_FALSE(tool->IsReady()) << "the gesture is under way";
    (this->*column.run)();
    gui::RunPostedMessages();
    EXPECT_EQ(Space()->GetCaptureMask(), 0u) << "no button is captured";
    EXPECT_TRUE(tool->IsReady()) << "the tool is idle";
    const std::vector<std::u16string> names = StepNames();
    EXPECT_EQ(names.size(), steps + 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), row.step), 1) << "one step of the gesture";
    EXPECT_TRUE(Pixels() == released) << "the pixels of the gesture released";

    // A stroke of the paint tool elsewhere, released.
    ASSERT_TRUE(Run(ID_OPER_PAINT));
    SetArcMode(false);
    const auto kept = Pixels();
    PressAndDrag({40, 100}, {80, 104}, {120, 96});
    Send(WM_LBUTTONUP, 0, Client(120, 96));
    EXPECT_EQ(Steps(), steps + 2);
    EXPECT_EQ(NewestStep(), u"绘画");
    EXPECT_FALSE(Pixels() == kept) << "the next stroke paints";
    EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";
  }
}

const KeptRow kKept[] = {
    {"paint", ID_OPER_PAINT, &PainterTest::Stroke, {90, 50}, u"绘画"},
    {"bucket", ID_OPER_FLOOD, &PainterTest::Bucket, {120, 60}, u"油漆桶填充"},
    {"paint arc", ID_OPER_PAINT, &PainterTest::Arc, {90, 90}, u"绘画>弧线"},
};

INSTANTIATE_TEST_SUITE_P(Gestures, InterruptedGestureKept, ::testing::ValuesIn(kKept), CaseName<KeptRow>);

}  // namespace

namespace {

// After each command, with no gesture under way, a whole stroke on the current layer paints
// and leaves one step: whatever the command did to the layer's transaction (a filter's OK hands
// it to its step, a merge or a deletion puts another layer in its place), the next gesture
// starts from the layer as it is.
class StrokeAfterCommand : public PainterTest, public ::testing::WithParamInterface<CommandColumn> {};

TEST_P(StrokeAfterCommand, PaintsOneStep) {
  Prepare();
  ASSERT_TRUE(Run(ID_OPER_PAINT));
  (this->*GetParam().run)();
  WaitFor([] { return true; });
  gui::RunPostedMessages();
  // Whatever tool the command left current: the paint tool, on the layer the command left
  // current, shown and writable.
  ASSERT_TRUE(Run(ID_OPER_PAINT));
  OLayer* layer = List()->GetCurLayer();
  ASSERT_NE(layer, nullptr);
  layer->SetFlags(layer->GetFlags() & ~(LYR_FLAG_HIDDEN | LYR_FLAG_PROTECT));
  const std::vector<LayerState> before = Layers();
  const UINT steps = Space()->GetUndoStore()->GetStepCount();

  PressAndDrag({30, 20}, {60, 30}, {90, 50});
  Send(WM_LBUTTONUP, 0, Client(90, 50));

  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";
  EXPECT_TRUE(Space()->GetCurOperator()->IsReady());
  EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), steps + 1) << "the stroke is one step";
  EXPECT_FALSE(Layers() == before) << "the stroke painted";
  Space()->Undo(1);
  EXPECT_TRUE(Layers() == before) << "its undo gives the layer back as it was";
}

INSTANTIATE_TEST_SUITE_P(Commands, StrokeAfterCommand, ::testing::ValuesIn(kCommands), CaseName<CommandColumn>);

}  // namespace
