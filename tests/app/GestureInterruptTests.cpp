// Every tool in the middle of its gesture meets every command that changes the layers or the
// document, then the gesture goes on (a move, the release). Whatever the pair: nothing crashes,
// the tool is idle again, and the document's history holds together: undoing every step and
// redoing them all gives back the same layers, pixel for pixel.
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
    // The gesture goes on in whatever document is open now.
    DragTo(Client(100, 100));
    Send(WM_LBUTTONUP, 0, Client(100, 100));
    WaitFor([] { return true; });
    gui::RunPostedMessages();

    // A piece still lifted or a lattice still shown is the tool's own state between gestures;
    // the commands that change layers put it down first, as this does.
    Space()->FinishWork();
    COperation* tool = Space()->GetCurOperator();
    EXPECT_TRUE(tool->IsReady()) << "the tool is idle";
    EXPECT_EQ(Space()->GetCaptureMask(), 0u) << "no button is held";
    EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u) << "no error reached the report";

    const std::vector<LayerState> now = Layers();
    const UINT steps = Space()->GetUndoStore()->GetStepCount();
    Space()->Undo(int(steps));
    EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), 0u);
    Space()->Redo(int(steps));
    EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), steps);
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
