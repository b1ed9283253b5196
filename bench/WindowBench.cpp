// Opening and saving a document through the program's window, against the document's load
// and save alone, in the same run on the same file.
//
// The file: 4 layers of 4096 x 4096 (three colour, one mask) painted as work is
// (bench/BenchContent.h). Both paths use the plug-ins of bin/System, as the program does.
//
// Open. The bench path: a document made without a window (a headless host, the headless job
// runner) reads the file through CTavrikDoc::LoadFile. The window path: the program started
// headless (offscreen) with the file on its command line, from the application object's
// making to its first frame presented: the document read behind the progress display, the
// window shown, the layer bar's rows with their thumbnails drawn, the view composed and shown.
//
// Save. The bench path: that headless document's SaveFile. The window path: the save command
// as the menu runs it, through the frame with its progress dialog, in a started program that
// holds the same layers.
//
// Each path's result is checked: every layer opened holds the pixels saved, every file saved
// reads back to them. The RATIO line's "ours" is the window path, the reference the bench
// path; its note gives window/bench, which should stay at or below 1.2.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchContent.h"
#include "BenchRatio.h"
#include "SRC/GSystem.h"
#include "core/Application.h"
#include "core/HeadlessHost.h"
#include "core/JobRunner.h"
#include "core/PaintSpace.h"
#include "core/TavrikDoc.h"
#include "core/TavrikView.h"
#include "frame/LayerBar.h"
#include "frame/MainFrame.h"
#include "frame/Resource.h"
#include "odata/GCompRef.h"
#include "panels/MyListLayer.h"
#include "platform/base/Files.h"
#include "platform/base/Text.h"
#include "platform/base/TilePool.h"
#include "platform/gui/Application.h"
#include "platform/gui/Commands.h"
#include "platform/gui/Dc.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr int kSide = 4096;
constexpr int kLayers = 4;
constexpr int kRuns = 5;
constexpr int kFrameTimeoutMs = 60000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::u16string Temp(const char16_t* name) { return plat::GetTempFolder() + u"tavrik_window_bench_" + name; }

Bytes Surface(OLayer* l) {
  LayerLock lock;
  lock.Lock(l, 0);
  Bytes b(lock.pPixels, lock.pPixels + size_t(lock.cbRow) * size_t(lock.nHeight));
  lock.Unlock();
  return b;
}

// The plug-ins of bin/System in a system object of the bench's own, with the display device:
// the bench path's documents are made of the same code as the program's.
struct BenchSystem {
  GCompRef<OBeing> being;
  CSystem* system = nullptr;
  GCompRef<OShowDevice> device;
  CHeadlessHost host{SIZE{0, 0}};
  CHeadlessJobRunner runner;
  NewSpaceSize size{16, 16};

  BenchSystem() {
    being = GCreateSystem(u"TavrikWindowBench", nullptr, 0, &system);
    system->SetModuleFolder(plat::GetProgramFolder());
    system->LoadComponents(u"System/*.so");
    device = GNewObj<OShowDevice>(system, u"XShowDevice", u"OShowDevice");
  }
  std::unique_ptr<CTavrikDoc> NewDoc() {
    auto doc = std::make_unique<CTavrikDoc>(system, device, &host, &runner, &size);
    doc->NewDocument(0);
    return doc;
  }
};

BenchSystem& Bench() {
  static BenchSystem s;
  return s;
}

// The document file, painted once: its path and the surfaces of layers 1..kLayers by id.
struct SavedDocument {
  std::u16string path = Temp(u"doc.kelv");
  std::vector<Bytes> surfaces;
  bool ok = false;

  SavedDocument() {
    std::unique_ptr<CTavrikDoc> doc = Bench().NewDoc();
    Bench().size = NewSpaceSize{kSide, kSide};
    doc->NewDocument(0);
    Bench().size = NewSpaceSize{16, 16};
    for (int i = 0; i < kLayers; ++i) {
      const int format = i % 4 == 3 ? OLayer::myFORMAT_A16 : OLayer::myFORMAT_C32;
      GCompRef<OLayer> l = Bench().device->CreateLayer(kSide, kSide, format, UINT(i + 1));
      bench_content::Paint(l, uint64_t(i) + 11);
      surfaces.push_back(Surface(l));
      doc->GetListLayer()->AddLayer(-1, l);
    }
    doc->GetListLayer()->SetCurSelect(0);
    ok = doc->SaveFile(path) != FALSE;
  }
  ~SavedDocument() { plat::DeleteFile(path); }

  // Every layer of the list is one saved, with its pixels.
  bool Holds(CMyListLayer* list) const {
    if (!list || list->GetCount() != kLayers) return false;
    for (int i = 0; i < kLayers; ++i) {
      OLayer* l = list->GetLayer(i);
      if (!l || l->GetID() < 1 || l->GetID() > UINT(kLayers) || Surface(l) != surfaces[l->GetID() - 1]) return false;
    }
    return true;
  }
  // The file reads back to the layers saved.
  bool ReadsBack(const std::u16string& file) const {
    std::unique_ptr<CTavrikDoc> doc = Bench().NewDoc();
    return doc->LoadFile(file) && Holds(doc->GetListLayer());
  }
};

SavedDocument& Saved() {
  static SavedDocument d;
  return d;
}

// The program started as from the command line, headless, with settings and a program folder
// of its own; every message box answered at once.
class Program {
 public:
  explicit Program(const std::u16string& file) {
    folder = Temp(u"program");
    plat::CreateFolder(folder);
    gui::Settings::UseFile(folder + u"/settings.ini");
    gui::SetMessageBoxAnswer([](const char16_t*, const char16_t*, UINT) { return gui::IDCANCEL; });
    app = std::make_unique<CTavrikApp>();
    TavrikStartup startup;
    startup.strFile = file;
    startup.strProgramFolder = folder;
    startup.strModuleFolder = plat::GetProgramFolder();
    started = app->InitInstance(startup) != FALSE;
  }
  ~Program() {
    if (CMainFrame* frame = app->GetMainFrame()) {
      frame->SetQuiet(true);
      frame->Close();
      app->ExitInstance();
    }
    app.reset();
    gui::SetMessageBoxAnswer(nullptr);
    // The bench's own system stays the one errors go to.
    g_pSystem = Bench().system;
    gui::Settings::UseFile(u"");
    plat::DeleteFile(folder + u"/settings.ini");
  }

  CTavrikDoc* Doc() const { return app->GetDocument(); }

  // Runs the event loop until the window shows the document: the frame visible, the view's
  // composition of the loaded layers presented and painted, the layer bar's rows (with their
  // thumbnails) for every layer painted. False when that did not come in time.
  bool WaitForFirstFrame() {
    CMainFrame* frame = app->GetMainFrame();
    CPaintSpace* space = Doc() ? Doc()->GetPaintSpace() : nullptr;
    if (!frame || !space) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
    while (Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      gui::RunPostedMessages();
      if (Shown(frame, space)) return true;
    }
    return false;
  }

  std::u16string folder;
  std::unique_ptr<CTavrikApp> app;
  bool started = false;

 private:
  static bool Painted(gui::GWindow* window) {
    gui::ScreenImage* image = window ? window->GetScreenImage() : nullptr;
    if (!image) return false;
    const RECT dirty = image->PeekDirty();
    return dirty.left >= dirty.right || dirty.top >= dirty.bottom;
  }
  bool Shown(CMainFrame* frame, CPaintSpace* space) const {
    CLayerBar* bar = frame->GetLayerBar();
    return frame->GetMainWindow()->isVisible() && space->GetState() == CPaintSpace::myREADY &&
           space->IsCompositeValid() && space->GetWorker()->IsReady() && !space->HasPendingRefresh() &&
           bar && bar->RowCount() == Doc()->GetListLayer()->GetCount() && Painted(bar) && Painted(frame->GetView());
  }
};

std::string Threads() { return std::to_string(TilePool::Cores()); }

void BM_WindowOpen(benchmark::State& state) {
  if (!Saved().ok) {
    state.SkipWithError("the document could not be saved");
    return;
  }
  RatioTimes times;
  double startSec = 0;
  for (auto _ : state) {
    // The bench path.
    std::unique_ptr<CTavrikDoc> doc = Bench().NewDoc();
    const auto b0 = Clock::now();
    const BOOL loaded = doc->LoadFile(Saved().path);
    const auto b1 = Clock::now();
    const bool benchOk = loaded && Saved().Holds(doc->GetListLayer());
    doc.reset();
    // The window path.
    const auto w0 = Clock::now();
    Program program(Saved().path);
    const auto started = Clock::now();
    const bool shown = program.started && program.WaitForFirstFrame();
    const auto w1 = Clock::now();
    const bool windowOk = shown && Saved().Holds(program.Doc()->GetListLayer());
    if (!benchOk || !windowOk) {
      state.SkipWithError(!benchOk ? "the bench path's document differs" : !shown ? "no first frame"
                                                                                  : "the window's document differs");
      return;
    }
    state.SetIterationTime(Seconds(w1 - w0));
    times.Add(Seconds(w1 - w0), Seconds(b1 - b0));
    startSec += Seconds(started - w0);
  }
  const double n = double(state.iterations());
  state.counters["start_ms"] = 1e3 * startSec / n;
  char note[96];
  std::snprintf(note, sizeof note, "window/bench %.3f", times.OursMs() / times.RefMs());
  times.Print("window", "open 4 layers 4096x4096 to the first frame, " + Threads() + " cores", "document load alone",
              note);
}

void BM_WindowSave(benchmark::State& state) {
  if (!Saved().ok) {
    state.SkipWithError("the document could not be saved");
    return;
  }
  const std::u16string benchFile = Temp(u"bench_save.kelv"), windowFile = Temp(u"window_save.kelv");
  std::unique_ptr<CTavrikDoc> doc = Bench().NewDoc();
  // The program opens a file of its own, which its save command writes over.
  if (!doc->LoadFile(Saved().path) || !doc->SaveFile(windowFile)) {
    state.SkipWithError("the document could not be opened");
    return;
  }
  Program program(windowFile);
  if (!program.started || !program.WaitForFirstFrame()) {
    state.SkipWithError("the program did not start");
    return;
  }
  RatioTimes times;
  for (auto _ : state) {
    plat::DeleteFile(benchFile);
    const auto b0 = Clock::now();
    const BOOL benchSaved = doc->SaveFile(benchFile);
    const auto b1 = Clock::now();
    const auto w0 = Clock::now();
    const BOOL ran = gui::ExecuteCommand(program.app->GetMainFrame(), ID_FILE_SAVE);
    const auto w1 = Clock::now();
    const bool benchOk = benchSaved && Saved().ReadsBack(benchFile);
    const bool windowOk = ran && !program.Doc()->IsModified() && Saved().ReadsBack(windowFile);
    if (!benchOk || !windowOk) {
      state.SkipWithError(!benchOk ? "the bench path's file differs" : "the window's file differs");
      return;
    }
    state.SetIterationTime(Seconds(w1 - w0));
    times.Add(Seconds(w1 - w0), Seconds(b1 - b0));
  }
  char note[96];
  std::snprintf(note, sizeof note, "window/bench %.3f", times.OursMs() / times.RefMs());
  times.Print("window", "save 4 layers 4096x4096 by the menu command, " + Threads() + " cores", "document save alone",
              note);
  plat::DeleteFile(benchFile);
  plat::DeleteFile(windowFile);
}

BENCHMARK(BM_WindowOpen)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSave)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc = 0;
  {
    gui::Application app(argc, argv);
    g_pSystem = Bench().system;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  return rc;
}
