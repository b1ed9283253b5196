// Commands sent one right after the other while the worker may still prepare the paint
// tool's brush or render a stroke: the paint tool chosen and at once another tool or a
// command, the short sequence that random testing found, and seeded random runs of tool
// switches, gestures, brush switches and commands. Whatever the order: nothing crashes (the
// sanitizers watch), no error reaches the report, each command does what it does with an
// idle worker, and once the worker is idle the paint tool has its brush in the context.
#include <QDialog>
#include <QFileDialog>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AppHarness.h"
#include "Dorvil/BrushContext.h"
#include "core/TavrikView.h"
#include "frame/Dialogs.h"
#include "frame/DlgLayerFormat.h"
#include "frame/DlgLayerNew.h"
#include "frame/Resource.h"
#include "frame/ResourceIds.h"
#include "panels/LayerAsk.h"
#include "panels/MyListBrush.h"
#include "panels/MyListLayer.h"
#include "platform/gui/Messages.h"
#include "tools/OperPaint.h"

namespace {

constexpr int kWidth = 120, kHeight = 90;

const UINT kTools[] = {ID_OPER_PAINT, ID_OPER_SUCKER, ID_OPER_MOVE,    ID_OPER_NEW,     ID_OPER_CROP,
                       ID_OPER_POLYGON, ID_OPER_SHAPE, ID_OPER_FLOOD, ID_OPER_DISTORT, ID_OPER_LASSO};

class WorkerRaceTest : public AppTest {
 public:
  // For the command table and the random run.
  using AppTest::Frame;
  using AppTest::List;
  using AppTest::Run;
  using AppTest::Space;

  void SetUp() override {
    show = true;
    ASSERT_TRUE(Start());
    onBox = [](const char16_t*, const char16_t*, UINT) { return gui::IDNO; };
    onDialog = [this](QDialog* d) { return Answer(d); };
    NewDocument(CTavrikDoc::myNEW_COLOR, kWidth, kHeight);
    // The image the import reads (the export refuses a busy worker).
    Settle();
    ASSERT_TRUE(Run(ID_LAYER_SAVE_IMAGE));
    image = folder + u"/saved1.png";
    ASSERT_TRUE(plat::FileExists(image));
    Settle();
    ASSERT_EQ(Errors(), 0u);
  }

  int Answer(QDialog* d) {
    if (auto* create = dynamic_cast<CDlgNewLayer*>(d)) {
      create->SetSize(30, 20);
      create->SetKind(1);
    } else if (auto* rotate = dynamic_cast<CDlgRotate*>(d)) {
      rotate->SetDegrees(30);
      rotate->Choose(rotateChoice);
    } else if (auto* convert = dynamic_cast<CDlgConvert*>(d)) {
      convert->Choose(0);
    } else if (auto* scale = dynamic_cast<CDlgScale*>(d)) {
      scale->SetValues(scale->GetWidth() / 2 + 1, scale->GetHeight() / 2 + 1);
    } else if (auto* filter = dynamic_cast<CDlgFilter*>(d)) {
      filter->SetValue(0, 2);
      EXPECT_TRUE(filter->WaitIdle(10000));
    } else if (auto* size = dynamic_cast<CDlgSpaceSize*>(d)) {
      size->SetValues(kWidth + 10, kHeight - 10);
    } else if (auto* chooser = qobject_cast<QFileDialog*>(d)) {
      // Written under a new name each time (a name taken would ask whether to replace it).
      const bool save = chooser->acceptMode() == QFileDialog::AcceptSave;
      const std::u16string name = save ? folder + u"/saved" + plat::Widen(std::to_string(++saves)) + u".png" : image;
      chooser->selectFile(QString::fromUtf16(name.c_str()));
    } else if (auto* merge = dynamic_cast<CDlgMerge*>(d)) {
      EXPECT_TRUE(!mergeChoice || merge->SetChoice(mergeChoice));
    } else if (!dynamic_cast<CDlgNew*>(d)) {
      return int(QDialog::Rejected);
    }
    return int(QDialog::Accepted);
  }

  // The current layer's pixel at a space point (the layer covers the space).
  uint32_t Pixel(int sx, int sy) {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(List()->GetCurLayer(), LYR_LOCK_READ));
    return reinterpret_cast<const uint32_t*>(lock.Row(sy - lock.y))[sx - lock.x];
  }
  UINT Errors() { return app->GetSystem()->GetErrorCount(); }
  UINT Steps() { return Space()->GetUndoStore()->GetStepCount(); }
  UINT CurrentTool() { return Space()->GetCurOperator()->GetID(); }
  // The worker idle and the posted messages delivered.
  void Settle() {
    Space()->GetWorker()->Wait(FALSE);
    gui::RunPostedMessages();
    Space()->GetWorker()->Wait(FALSE);
  }
  // Another tool, then the paint tool: its brush goes to the idle worker.
  void ChoosePaint() {
    if (CurrentTool() == ID_OPER_PAINT) Run(ID_OPER_SUCKER);
    ASSERT_TRUE(Run(ID_OPER_PAINT));
    ASSERT_EQ(CurrentTool(), ID_OPER_PAINT);
  }

  POINT Client(float sx, float sy) {
    const float in[2] = {sx + 0.5f, sy + 0.5f};
    float out[2];
    app->GetShowDevice()->SpaceToClient(out, in, Space()->m_pTransform);
    return POINT{LONG(std::floor(out[0])), LONG(std::floor(out[1]))};
  }
  void Send(UINT msg, WPARAM keys, POINT pt) { Frame()->GetView()->SendMessage(msg, keys, MakePointLParam(pt.x, pt.y)); }
  // A press, two moves and the release in space coordinates.
  void Gesture(float x0, float y0, float x1, float y1) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Client(x0, y0));
    Send(WM_MOUSEMOVE, MK_LBUTTON, Client((x0 + x1) / 2, (y0 + y1) / 2));
    Send(WM_MOUSEMOVE, MK_LBUTTON, Client(x1, y1));
    Send(WM_LBUTTONUP, 0, Client(x1, y1));
  }

  // Once the worker is idle, the paint tool (chosen again when another is current) has the
  // list's current brush prepared into the program's context.
  void ExpectBrushPrepared() {
    if (CurrentTool() != ID_OPER_PAINT) {
      ASSERT_TRUE(Run(ID_OPER_PAINT));
    }
    Settle();
    auto* paint = dynamic_cast<COperPaint*>(Space()->GetCurOperator());
    ASSERT_NE(paint, nullptr);
    ASSERT_TRUE(paint->m_cpBrush) << "the paint tool holds a brush";
    EXPECT_EQ(paint->m_cpBrush.get(), Frame()->GetBrushList()->GetCurBrush());
    EXPECT_TRUE(paint->m_cpBrush->IsReady()) << "its preparation landed";
    std::lock_guard<std::mutex> lock(g_BrushContext.lock);
    EXPECT_EQ(g_BrushContext.owner, paint->m_cpBrush.get());
    EXPECT_NE(g_BrushContext.brush, nullptr);
  }

  std::u16string image;  // what the import reads
  int saves = 0;
  int rotateChoice = LYR_ROTATE_ANGLE;
  int mergeChoice = 0;  // 0: the dialog's own
};

// The sequence random testing found: the paint tool chosen, a stroke, the bucket tool, the
// paint tool again and at once a layer flip, which suspends the paint tool while the worker
// prepares its brush. Then a click still paints.
TEST_F(WorkerRaceTest, AFlipRightAfterThePaintToolIsChosenLeavesItsBrushPrepared) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ChoosePaint();
    Gesture(20, 20, 70, 50);
    ASSERT_TRUE(Run(ID_OPER_FLOOD));
    ASSERT_TRUE(Run(ID_OPER_PAINT));
    ASSERT_TRUE(Run(ID_LAYER_FLIP_H));
    ASSERT_EQ(Errors(), 0u);
  }
  ExpectBrushPrepared();
  // Below every stroke and its mirror image.
  const uint32_t before = Pixel(60, 80);
  const POINT dot = Client(60, 80);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, dot);
  Send(WM_LBUTTONUP, 0, dot);
  EXPECT_NE(Pixel(60, 80), before) << "a click paints a dot";
  EXPECT_EQ(Errors(), 0u);
}

// Every tool and every command that changes the layers, sent the moment the paint tool was
// chosen: each does what it does with an idle worker (the commands that change the layers
// leave their undo step), and the brush is prepared when the paint tool comes back.
TEST_F(WorkerRaceTest, EveryToolAndCommandRightAfterThePaintToolIsChosen) {
  struct Command {
    const char* name;
    std::function<void(WorkerRaceTest*)> run;
    int steps;   // undo steps it adds
    int layers;  // rows it adds
    std::function<void(WorkerRaceTest*)> prepare = nullptr;  // before the paint tool is chosen
  };
  const auto command = [](UINT id) { return [id](WorkerRaceTest* t) { EXPECT_TRUE(t->Run(id)); }; };
  std::vector<Command> commands;
  for (UINT tool : kTools)
    if (tool != ID_OPER_PAINT)
      commands.push_back({"tool", [tool](WorkerRaceTest* t) {
                            EXPECT_TRUE(t->Run(tool));
                            EXPECT_EQ(t->CurrentTool(), tool);
                          },
                          0, 0});
  const Command more[] = {
      {"flip", command(ID_LAYER_FLIP_H), 1, 0},
      {"flip vertically", command(ID_LAYER_FLIP_V), 1, 0},
      {"rotate by an angle", command(ID_LAYER_ROTATE), 1, 0},
      {"rotate a quarter",
       [](WorkerRaceTest* t) {
         t->rotateChoice = LYR_ROTATE_90;
         EXPECT_TRUE(t->Run(ID_LAYER_ROTATE));
         t->rotateChoice = LYR_ROTATE_ANGLE;
       },
       1, 0},
      {"scale", command(ID_LAYER_SCALE), 1, 0},
      {"convert", command(ID_LAYER_CONVERT), 1, 0},
      {"clear or fade", command(ID_LAYER_CLEAR_FADE), 1, 0},
      {"paint clear", command(ID_PAINT_CLEAR), 1, 0},
      {"blur", command(ID_LAYER_BLUR), 1, 0},
      {"new layer", command(ID_LAYER_ADD), 1, 1},
      {"copy and paste",
       [](WorkerRaceTest* t) {
         EXPECT_TRUE(t->Run(ID_EDIT_COPY));
         EXPECT_TRUE(t->Run(ID_EDIT_PASTE));
       },
       1, 1},
      {"space size", command(ID_SPACE_RESIZE), 1, 0},
      {"nested merge (a job on the worker)",
       [](WorkerRaceTest* t) {
         t->mergeChoice = LYR_MERGE_NEST;
         EXPECT_TRUE(t->Run(ID_LAYER_MERGE));
         t->mergeChoice = 0;
       },
       1, -1,
       [](WorkerRaceTest* t) {
         // A colour layer nested over the document's own.
         const RECT rc{10, 10, 90, 70};
         OLayer* top = t->List()->CreateLayer(u"上", &rc, OLayer::myFORMAT_C32, 0, TRUE);
         ASSERT_NE(top, nullptr);
         top->SetFlags(top->GetFlags() | LYR_FLAG_NEST);
         t->List()->SetCurSelect(0);
         ASSERT_EQ(t->List()->GetCurLayer(), top);
       }},
      {"brush switch",
       [](WorkerRaceTest* t) {
         CMyListBrush* brushes = t->Frame()->GetBrushList();
         brushes->SelectBrush((brushes->GetCurSel() + 1) % brushes->GetCount());
       },
       0, 0},
  };
  commands.insert(commands.end(), std::begin(more), std::end(more));
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    NewDocument(CTavrikDoc::myNEW_COLOR, kWidth, kHeight);
    if (c.prepare) c.prepare(this);
    if (HasFatalFailure()) return;
    Settle();
    ChoosePaint();
    const UINT steps = Steps(), errors = Errors();
    const int layers = List()->GetCount();
    c.run(this);
    Settle();
    EXPECT_EQ(Errors(), errors) << "no error reached the report";
    EXPECT_EQ(Steps(), steps + UINT(c.steps));
    EXPECT_EQ(List()->GetCount(), layers + c.layers);
    ExpectBrushPrepared();
  }
}

// Seeded random runs of tool switches, gestures, brush switches and commands, each sent as
// soon as the one before returned. TAVRIK_RACE_SEED runs one more seed.
class RandomRun {
 public:
  RandomRun(WorkerRaceTest* test, uint32_t seed) : t(test), rng(seed) {}

  // One step; its name goes to the trace.
  std::string Step() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: {
        const UINT tool = kTools[Pick(std::size(kTools))];
        t->Run(tool);
        return "tool " + std::to_string(tool);
      }
      case 3:
      case 4:
      case 5: {
        const float x0 = Coord(kWidth), y0 = Coord(kHeight), x1 = Coord(kWidth), y1 = Coord(kHeight);
        t->Gesture(x0, y0, x1, y1);
        return "gesture";
      }
      case 6: {
        CMyListBrush* brushes = t->Frame()->GetBrushList();
        brushes->SelectBrush(int(Pick(size_t(brushes->GetCount()))));
        return "brush";
      }
      default: {
        struct Cmd {
          const char* name;
          UINT id;
        };
        static const Cmd cmds[] = {
            {"flip", ID_LAYER_FLIP_H},     {"flip v", ID_LAYER_FLIP_V},  {"rotate", ID_LAYER_ROTATE},
            {"scale", ID_LAYER_SCALE},     {"convert", ID_LAYER_CONVERT}, {"fade", ID_LAYER_CLEAR_FADE},
            {"clear", ID_PAINT_CLEAR},     {"blur", ID_LAYER_BLUR},      {"add", ID_LAYER_ADD},
            {"delete", ID_LAYER_DELETE},   {"merge", ID_LAYER_MERGE},    {"copy", ID_EDIT_COPY},
            {"paste", ID_EDIT_PASTE},      {"cut", ID_EDIT_CUT},         {"undo", ID_EDIT_UNDO},
            {"redo", ID_EDIT_REDO},        {"import", ID_LAYER_OPEN_IMAGE}, {"export", ID_LAYER_SAVE_IMAGE},
            {"new", ID_FILE_NEW},
        };
        const Cmd& c = cmds[Pick(std::size(cmds))];
        // The document stays small: a few rows at most.
        const bool adds = c.id == ID_LAYER_ADD || c.id == ID_EDIT_PASTE || c.id == ID_LAYER_OPEN_IMAGE;
        if (adds && t->List()->GetCount() >= 6) return std::string("skipped ") + c.name;
        // The image commands refuse a busy worker with an error, as they are made to: the
        // brush the paint tool may be preparing is let finish first.
        if (c.id == ID_LAYER_OPEN_IMAGE || c.id == ID_LAYER_SAVE_IMAGE) t->Space()->GetWorker()->Wait(FALSE);
        t->Run(c.id);
        return c.name;
      }
    }
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  float Coord(int extent) { return std::uniform_real_distribution<float>(-10.0f, float(extent) + 10.0f)(rng); }

  WorkerRaceTest* t;
  std::mt19937 rng;
};

TEST_F(WorkerRaceTest, SeededRandomRunsOfToolsGesturesAndCommands) {
  std::vector<uint32_t> seeds = {1, 2, 3};
  if (const char* extra = std::getenv("TAVRIK_RACE_SEED")) seeds.push_back(uint32_t(std::strtoul(extra, nullptr, 10)));
  for (uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TAVRIK_RACE_SEED reruns it)");
    NewDocument(CTavrikDoc::myNEW_COLOR, kWidth, kHeight);
    Settle();
    RandomRun run(this, seed);
    std::vector<std::string> done;
    for (int step = 0; step < 300; ++step) {
      done.push_back(run.Step());
      if (Errors() != 0u) {
        std::string last;
        for (size_t i = done.size() > 12 ? done.size() - 12 : 0; i < done.size(); ++i) last += " / " + done[i];
        FAIL() << "an error at step " << step << ", the last steps:" << last;
      }
    }
    ExpectBrushPrepared();
    ASSERT_EQ(Errors(), 0u);
  }
}

}  // namespace
