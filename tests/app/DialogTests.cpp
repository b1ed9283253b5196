// The shell's dialogs and document commands: the layer filter (preview on the worker, OK as one
// undoable step, Cancel restoring), the progress dialog with its cancel button, configure,
// new, save, open and the recent files, and the About box's memory figures.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "AppHarness.h"
#include "core/TavrikView.h"
#include "frame/DlgLayerNew.h"
#include "frame/FrameLayerAsk.h"
#include "frame/Resource.h"
#include "odata/OData.h"
#include "odata/OLayerFilter.h"
#include "odata/OProperty.h"
#include "odata/OWorker.h"
#include "panels/MyListLayer.h"
#include "platform/base/Sync.h"

namespace {

// The one pixel value the grey documents and the reference layer are filled with; whole layers are
// compared as vectors of it, and the reopened file is checked by its first pixel.
constexpr uint32_t kGrey = 0xFF406080;

class DialogTest : public AppTest {
 protected:
  // Every test starts the shell first, and an ASSERT here stops the test before it touches a frame
  // that failed to start.
  void SetUp() override { ASSERT_TRUE(Start()); }

  // A document of one colour layer of kGrey.
  OLayer* GreyDocument() {
    NewDocument(CTavrikDoc::myNEW_COLOR, 64, 48);
    // The new colour document's only layer, at index 0, is the one filled and returned.
    OLayer* layer = List()->GetLayer(0);
    Fill(layer, kGrey);
    return layer;
  }
  // Writes colour into every pixel row by row through a lock; rows are read as 32-bit words, so
  // the layer must be a 32-bit format such as the colour document's. A failed lock returns from
  // Fill only, not from the calling test.
  static void Fill(OLayer* layer, uint32_t colour) {
    LayerLock lock;
    ASSERT_TRUE(lock.Lock(layer, 0));
    for (int y = 0; y < lock.nHeight; ++y)
      for (int x = 0; x < lock.nWidth; ++x) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = colour;
  }
  // Flattens the locked layer into one vector, row after row, nWidth words each, so two results
  // are equal only when size and every pixel match; EXPECT is used because a value-returning
  // helper cannot ASSERT.
  static std::vector<uint32_t> Pixels(OLayer* layer) {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(layer, 0));
    std::vector<uint32_t> out;
    for (int y = 0; y < lock.nHeight; ++y)
      out.insert(out.end(), reinterpret_cast<uint32_t*>(lock.Row(y)), reinterpret_cast<uint32_t*>(lock.Row(y)) + lock.nWidth);
    return out;
  }
  // The brightness filter applied to a grey layer of the same size, at once.
  std::vector<uint32_t> Brightened(int bright) {
    // The reference is made off the document at the same 64 by 48 C32 size, so its result can be
    // compared word for word with the document layer.
    GCompRef<OLayer> ref = app->GetShowDevice()->CreateLayer(64, 48, OLayer::myFORMAT_C32, 99);
    Fill(ref, kGrey);
    ref->PAT_PrepareActivate(PAT_F_BACKUP, nullptr);
    GCompRef<OLayerFilter> filter = GNewObj<OLayerFilter>(app->GetSystem(), u"MorvaneFilterBright", u"OLayerFilter");
    // Property index 0 takes the brightness; the dialog answers below set their value 0 the same
    // way.
    static_cast<OProperty*>(filter->GetInterface(u"OProperty"))->SetValue(0, bright);
    // The filter runs here at once, without dialog or worker, giving the result the preview and
    // the committed layer must match.
    EXPECT_EQ(filter->Filter(ref, 0, nullptr), 1);
    return Pixels(ref);
  }
  // Answers the filter dialog: the values one after the other, each applied, then ok.
  void AnswerFilter(std::vector<int> values, bool ok, std::vector<uint32_t>* preview = nullptr, int* runs = nullptr) {
    onDialog = [=, this](QDialog* d) {
      auto* filter = dynamic_cast<CDlgFilter*>(d);
      // Any dialog but the filter dialog is refused.
      if (!filter) return int(QDialog::Rejected);
      for (int v : values) {
        filter->SetValue(0, v);
        // Each change starts a run on the worker; waiting up to ten seconds lets it finish before
        // the next value or the pixel read below.
        EXPECT_TRUE(filter->WaitIdle(10000));
      }
      // The document layer is read while the dialog is still open, so this is the preview, not the
      // committed result.
      if (preview) *preview = Pixels(List()->GetLayer(0));
      if (runs) *runs = filter->GetRunCount();
      return int(ok ? QDialog::Accepted : QDialog::Rejected);
    };
  }
};

TEST_F(DialogTest, TheFilterPreviewsOnTheWorkerAndOkKeepsItAsOneUndoableStep) {
  OLayer* layer = GreyDocument();
  const std::vector<uint32_t> grey = Pixels(layer);
  const std::vector<uint32_t> bright50 = Brightened(50);
  // Guards against a filter that changes nothing, which would let every later equality pass
  // trivially.
  ASSERT_NE(bright50, grey);
  std::vector<uint32_t> preview;
  int runs = 0;
  // With 20 then 50 previewed, the expected preview equals the direct filter at 50, and runs
  // counts both changes.
  AnswerFilter({20, 50}, true, &preview, &runs);
  ASSERT_TRUE(Update(ID_LAYER_BRIGHT).m_bEnabled);
  ASSERT_TRUE(Run(ID_LAYER_BRIGHT));
  EXPECT_TRUE(Logged(u"dialog:亮度/对比度"));
  EXPECT_EQ(preview, bright50) << "the last change shows while the dialog is open";
  EXPECT_GE(runs, 2) << "every change runs the filter again";
  EXPECT_EQ(Pixels(layer), bright50);
  // Two previewed values still leave exactly one undo step after OK.
  ASSERT_EQ(Space()->GetUndoStore()->GetStepCount(), 1u);
  const char16_t* label = nullptr;
  // With room for one label, one label is copied, and it carries the dialog's title.
  ASSERT_EQ(Space()->GetUndoStore()->CopyStepList(&label, 1), 1u);
  EXPECT_EQ(std::u16string(label), u"亮度/对比度");
  std::vector<uint8_t> saved;
  // The kept values are an 8-byte block whose first byte holds the brightness last applied, 50
  // here.
  ASSERT_TRUE(gui::Settings::ReadBinary(u"XFilter", u"Bright", &saved));
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_EQ(saved[0], 50);

  // Undo brings back the grey pixels and redo the brightened ones, so the step holds both states.
  ASSERT_TRUE(Run(ID_EDIT_UNDO));
  EXPECT_EQ(Pixels(layer), grey);
  ASSERT_TRUE(Run(ID_EDIT_REDO));
  EXPECT_EQ(Pixels(layer), bright50);

  // The next time the dialog starts from the values kept; cancelling leaves the layer.
  int first = -1;
  // The second opening reads value 0 before changing anything, then waits for any preview run so
  // the cancel restores a settled layer.
  onDialog = [&](QDialog* d) {
    if (auto* filter = dynamic_cast<CDlgFilter*>(d)) {
      first = filter->Value(0);
      EXPECT_TRUE(filter->WaitIdle(10000));
    }
    return int(QDialog::Rejected);
  };
  ASSERT_TRUE(Run(ID_LAYER_BRIGHT));
  EXPECT_EQ(first, 50);
  // Cancelling the reopened dialog leaves the committed pixels and adds no undo step.
  EXPECT_EQ(Pixels(layer), bright50);
  EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), 1u);
}

// Previewing 60 then cancelling must change the layer during the dialog, restore the grey
// afterwards, add no step, clear the layer's active flags and write no kept values.
TEST_F(DialogTest, CancellingTheFilterGivesTheLayerBack) {
  OLayer* layer = GreyDocument();
  const std::vector<uint32_t> grey = Pixels(layer);
  std::vector<uint32_t> preview;
  AnswerFilter({60}, false, &preview);
  ASSERT_TRUE(Run(ID_LAYER_BRIGHT));
  EXPECT_NE(preview, grey);
  EXPECT_EQ(Pixels(layer), grey);
  EXPECT_EQ(Space()->GetUndoStore()->GetStepCount(), 0u);
  EXPECT_EQ(layer->PAT_GetActiveFlags(), 0u) << "the transaction is closed";
  std::vector<uint8_t> saved;
  EXPECT_FALSE(gui::Settings::ReadBinary(u"XFilter", u"Bright", &saved));
}

// A job that runs until it is asked to stop, publishing its progress; after a minute it gives
// up, so that a cancel that never comes fails the test instead of hanging it.
struct LongJob {
  // 6000 rows at 10 ms a row is the minute after which the job finishes on its own.
  static constexpr int kRows = 6000;
  // The abort flag is checked before every row, so a cancel stops it within one 10 ms sleep; 0
  // means aborted, 1 means every row ran, and progress is the current row index.
  int32_t Run(JobRecord*, JobControl* control) {
    for (int i = 0; i < kRows; ++i) {
      if (control->flags & JOB_ABORT) return 0;
      control->progress = i;
      plat::Sleep(10);
    }
    return 1;
  }
  // Returns at once with 7, a value the dialog can only report by passing the job's result
  // through.
  int32_t Quick(JobRecord*, JobControl*) { return 7; }
  // The same without a total to report.
  int32_t Busy(JobRecord* job, JobControl* control) {
    // A zero total, tested below to turn the bar into a busy indicator.
    control->total = 0;
    return Run(job, control);
  }
};

TEST_F(DialogTest, TheProgressDialogShowsALongJobAndItsCancelStopsIt) {
  GCompRef<OWorker> worker = GNewObj<OWorker>(app->GetSystem(), u"XWorker", u"OWorker");
  worker->Wait(FALSE);  // its thread is up
  GCompRef<OData> args = GNewData(64);
  LongJob work;
  CDlgProgress progress(nullptr);
  progress.SetShowDelay(30);

  JobRecord quick{args, u"quick", 6, -1, &work, JobThunk<LongJob, &LongJob::Quick>};
  // Flags starts with bits set, so after the quick job the JOB_ABORT check reflects what Run
  // wrote.
  uint32_t flags = 0xFFFF;
  EXPECT_EQ(progress.Run(worker, &quick, u"正在测试...", 10, &flags), 7);
  EXPECT_EQ(flags & JOB_ABORT, 0u);
  EXPECT_FALSE(progress.WasCancelled());

  QString title, caption;
  int shownProgress = -1;
  QTimer poll;
  // Every 20 ms the timer looks for the modal dialog; it waits until the bar shows at least 5, so
  // progress is known to have reached the dialog, records the title and value, then rejects as the
  // cancel button would.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* bar = dialog->findChild<QProgressBar*>();
    if (!bar || bar->value() < 5) return;
    title = dialog->windowTitle();
    shownProgress = bar->value();
    dialog->reject();
  });
  poll.start(20);
  JobRecord slow{args, u"slow", 6, -1, &work, JobThunk<LongJob, &LongJob::Run>};
  // 0 is LongJob::Run's aborted result; 1 would mean all 6000 rows ran and the cancel never
  // arrived.
  EXPECT_EQ(progress.Run(worker, &slow, u"正在测试...", LongJob::kRows, &flags), 0) << "the cancel stopped the job";
  EXPECT_TRUE(flags & JOB_ABORT);
  EXPECT_TRUE(progress.WasCancelled());
  EXPECT_EQ(title, QStringLiteral("请稍候..."));
  EXPECT_GE(shownProgress, 5);
  // After the cancelled job the worker is ready for the next one.
  EXPECT_TRUE(worker->IsReady());
}

// A job that holds the layer locked, as the free mapping's render holds its layers, until the
// view had a repaint behind its progress dialog: the view keeps its picture and composes
// nothing until the job ended (composing the locked layer threw, and the error reached the
// report).
struct HeldLayerJob {
  plat::Event painted;
  // Blocks until the repaint has been done, up to 60 seconds; 1 only when the event was set.
  int32_t Run(JobRecord*, JobControl*) { return painted.Wait(60000) ? 1 : 0; }
};

TEST_F(DialogTest, TheViewComposesNothingWhileAJobHoldsItsLayers) {
  OLayer* layer = GreyDocument();
  // The frame's own job runner is used, with no show delay, so its dialog appears as soon as the
  // job starts.
  auto* progress = dynamic_cast<CDlgProgress*>(Frame()->GetJobRunner());
  ASSERT_NE(progress, nullptr);
  progress->SetShowDelay(0);
  Space()->GetWorker()->Wait(FALSE);
  HeldLayerJob work;
  bool repainted = false;
  QTimer poll;
  // Once the modal dialog is up, the composite is invalidated and the view painted while the layer
  // stays locked, then the job is released; repainted keeps it to one time.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (repainted || !qobject_cast<QDialog*>(QApplication::activeModalWidget())) return;
    repainted = true;
    Space()->InvalidateComposite();
    Frame()->GetView()->SendMessage(WM_PAINT, 0, 0);
    work.painted.Set();
  });
  poll.start(5);
  GCompRef<OData> args = GNewData(64);
  JobRecord held{args, u"held", 6, -1, &work, JobThunk<HeldLayerJob, &HeldLayerJob::Run>};
  uint32_t flags = 0;
  {
    LayerLock lock;
    ASSERT_TRUE(lock.Lock(layer, 0));
    EXPECT_EQ(progress->Run(Space()->GetWorker(), &held, u"正在测试...", 1, &flags), 1);
  }
  EXPECT_TRUE(repainted);
  // No error means the paint composed nothing from the locked layer.
  EXPECT_EQ(app->GetSystem()->GetErrorCount(), 0u);
}

TEST_F(DialogTest, AJobWithoutATotalShowsABusyBar) {
  GCompRef<OWorker> worker = GNewObj<OWorker>(app->GetSystem(), u"XWorker", u"OWorker");
  worker->Wait(FALSE);
  GCompRef<OData> args = GNewData(64);
  LongJob work;
  CDlgProgress progress(nullptr);
  progress.SetShowDelay(0);
  int shownMaximum = -1;
  QTimer poll;
  // The maximum is recorded on every tick, and the dialog is rejected only once it reads 0, so a
  // look taken before Busy cleared the total does not end the test.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* bar = dialog ? dialog->findChild<QProgressBar*>() : nullptr;
    if (!bar) return;
    // The window's first look may come before the job has started.
    shownMaximum = bar->maximum();
    if (shownMaximum == 0) dialog->reject();
  });
  poll.start(20);
  JobRecord busy{args, u"busy", 6, -1, &work, JobThunk<LongJob, &LongJob::Busy>};
  uint32_t flags = 0;
  // 0 is the aborted result of Run, reached through Busy after the reject.
  EXPECT_EQ(progress.Run(worker, &busy, u"正在测试...", LongJob::kRows, &flags), 0);
  EXPECT_TRUE(progress.WasCancelled());
  EXPECT_EQ(shownMaximum, 0) << "an empty range: the bar only shows that it is busy";
}

TEST_F(DialogTest, ConfigureAndNewDocumentTakeWhatTheUserSets) {
  // Configure first shows pressure 75 and startup kind 1, then takes 40, 500, 3, 2, 1, checked
  // below field by field; New then starts from kind 2 and is set to 300 by 200.
  onDialog = [](QDialog* d) {
    if (auto* configure = dynamic_cast<CDlgConfigure*>(d)) {
      const ConfigureValues v = configure->GetValues();
      EXPECT_EQ(v.nTabletPressure, 75);
      EXPECT_EQ(v.nStartupCreateLayer, 1);
      configure->SetValues(ConfigureValues{40, 500, 3, 2, 1});
      return int(QDialog::Accepted);
    }
    if (auto* create = dynamic_cast<CDlgNew*>(d)) {
      EXPECT_EQ(create->GetKind(), 2) << "the configured kind comes first";
      create->SetValues(2, 300, 200);
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  };
  ASSERT_TRUE(Run(ID_APP_CONFIGURE));
  EXPECT_EQ(app->nTabletPressure, 40);
  EXPECT_EQ(app->nMouseClickInterval, 500);
  EXPECT_EQ(app->nMouseTolerance, 3);
  EXPECT_EQ(app->nStartupCreateLayer, 2);
  EXPECT_EQ(app->nFlowerAlphaEnable, 1);
  ASSERT_TRUE(Run(ID_FILE_NEW));
  EXPECT_EQ(Space()->GetWidth(), 300u);
  EXPECT_EQ(Space()->GetHeight(), 200u);
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(List()->GetLayer(0)->GetFormat(), OLayer::myFORMAT_C32);
  // After Stop, the settings hold the configured pressure and the new document's width.
  Stop();
  EXPECT_EQ(gui::Settings::ReadInt(u"Configure", u"nTabletPressure", 0, 0, 100), 40);
  EXPECT_EQ(gui::Settings::ReadInt(u"Configure", u"nSpaceWidth", 0, 0, 10000), 300);
}

TEST_F(DialogTest, SaveOpenAndTheRecentFiles) {
  GreyDocument();
  const std::u16string saved = folder + u"/grey.kelv";
  // Save prompts get the document path, open prompts an ini file, which is used at the end as a
  // file that is no document.
  onPath = [&](bool save, const std::u16string&) { return save ? saved : folder + u"/settings1.ini"; };
  ASSERT_TRUE(Run(ID_FILE_SAVE));
  EXPECT_TRUE(plat::FileExists(saved));
  EXPECT_EQ(Doc()->GetPathName(), saved);
  ASSERT_FALSE(app->GetRecentFiles().empty());
  EXPECT_EQ(app->GetRecentFiles()[0], saved);
  EXPECT_TRUE(Frame()->GetMainWindow()->windowTitle().startsWith(QStringLiteral("grey.kelv")));

  // Saving again needs no name; a new document, then the recent file brings the picture back.
  log.clear();
  ASSERT_TRUE(Run(ID_FILE_SAVE));
  EXPECT_FALSE(Logged(u"save"));
  NewDocument(CTavrikDoc::myNEW_EMPTY, 10, 10);
  // The first recent entry reopens the saved file into the empty 10 by 10 document.
  ASSERT_TRUE(Run(ID_FILE_MRU_FILE1));
  EXPECT_EQ(Doc()->GetPathName(), saved);
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(Pixels(List()->GetLayer(0))[0], kGrey);

  // A file that is no document: the user is told and the document stays.
  log.clear();
  // Open gets the ini path; a message box appears and the saved document stays loaded with its one
  // layer.
  ASSERT_TRUE(Run(ID_FILE_OPEN));
  EXPECT_TRUE(Logged(u"box:Tavrik"));
  EXPECT_NE(lastBoxText.find(u"无法打开文档"), std::u16string::npos);
  EXPECT_EQ(Doc()->GetPathName(), saved);
  EXPECT_EQ(List()->GetCount(), 1);
}

TEST_F(DialogTest, AWriteProtectedFileIsReplacedOnlyWhenTheUserAgreesAndKeepsItsMode) {
  GreyDocument();
  const std::u16string path = folder + u"/protected.kelv";
  // The existing file holds "old" and a newline, 4 bytes, and is made read-only.
  Shell("echo old > '" + U8(path) + "' && chmod 0444 '" + U8(path) + "'");
  onPath = [&](bool, const std::u16string&) { return path; };
  struct Case {
    int answer;
    bool replaced;
  };
  // No first, then yes: only the yes answer may replace the file.
  for (const Case c : {Case{gui::IDNO, false}, Case{gui::IDYES, true}}) {
    onBox = [&](const char16_t*, const char16_t*, UINT) { return c.answer; };
    log.clear();
    ASSERT_TRUE(Run(ID_FILE_SAVE_AS));
    EXPECT_TRUE(Logged(u"box:Tavrik"));
    EXPECT_NE(lastBoxText.find(u"只读"), std::u16string::npos);
    // A length still at 4 means the old content was kept.
    EXPECT_EQ(plat::GetFileLength(path) != 4, c.replaced);
    struct stat st {};
    ASSERT_EQ(stat(U8(path).c_str(), &st), 0);
    // In both cases the file keeps its read-only mode.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
}

TEST_F(DialogTest, RecentFilesAreStoredFromTheRoot) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // A relative name is stored joined to the working directory.
  app->AddToRecentFileList(u"q.kelv");
  ASSERT_FALSE(app->GetRecentFiles().empty());
  EXPECT_EQ(app->GetRecentFiles()[0], plat::FromUtf8(here) + u"/q.kelv");
}

TEST_F(DialogTest, AboutShowsTheMemoryInMegabytes) {
  CDlgAbout about(nullptr);
  EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Tavrik"));
  for (const QString& text : {about.ProcessText(), about.AvailableText()}) {
    ASSERT_TRUE(text.endsWith(QStringLiteral("MB"))) << text.toStdString();
    bool number = false;
    // chopped(2) drops the "MB", and the rest must parse as a positive whole number.
    EXPECT_GT(text.chopped(2).toUInt(&number), 0u) << text.toStdString();
    EXPECT_TRUE(number);
  }
}

TEST_F(DialogTest, NewLayerAndMergeDialogsAnswerTheLayerList) {
  CFrameLayerAsk ask(Frame());
  onDialog = [](QDialog* d) {
    auto* dialog = dynamic_cast<CDlgNewLayer*>(d);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("创建图层"));
    EXPECT_EQ(dialog->GetName(), u"新图层");
    EXPECT_EQ(dialog->GetWidth(), 640);
    EXPECT_EQ(dialog->GetHeight(), 480);
    // A 100-character name and a size of 20000 by 0 are outside the accepted range; the results
    // below are cut to 80 characters, 10000 and 1.
    dialog->SetName(std::u16string(100, u'x'));
    dialog->SetSize(20000, 0);
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("创建单色图层")) b->click();
    // The button click decides the dialog's result, and the create button used here makes
    // AskNewLayer answer 2.
    return int(dialog->result() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
  };
  std::u16string name = u"新图层";
  int width = 640, height = 480;
  EXPECT_EQ(ask.AskNewLayer(&name, &width, &height), 2);
  EXPECT_EQ(name, std::u16string(80, u'x')) << "the name is cut to 80 characters";
  EXPECT_EQ(width, 10000);
  EXPECT_EQ(height, 1);
  onDialog = [](QDialog*) { return int(QDialog::Rejected); };
  EXPECT_EQ(ask.AskNewLayer(&name, &width, &height), 0);
  // A rejected dialog answers 0 and leaves width at its earlier 10000.
  EXPECT_EQ(width, 10000) << "a cancelled dialog leaves the values";

  struct MergeCase {
    int options;
    std::vector<std::u16string> rows;
    int choose;  // 0: keep the first row
    int answer;
  };
  // Options 7 keeps its first row and answers 2; options 5 picks choice 1, SetChoice accepts it
  // and the answer is 1; options 1 tries choice 4, SetChoice refuses it and the answer stays 1.
  const MergeCase cases[] = {{7, {u"蒙板", u"镶嵌", u"常规"}, 0, 2},
                             {5, {u"镶嵌", u"常规"}, 1, 1},
                             {1, {u"常规"}, 4, 1}};
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.options);
    onDialog = [&c](QDialog* d) {
      auto* dialog = dynamic_cast<CDlgMerge*>(d);
      if (!dialog) return int(QDialog::Rejected);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("与下方图层合并"));
      std::vector<std::u16string> rows;
      for (int i = 0; i < dialog->GetRowCount(); ++i) rows.push_back(dialog->GetRowText(i));
      EXPECT_EQ(rows, c.rows);
      if (c.choose) {
        EXPECT_EQ(dialog->SetChoice(c.choose) != FALSE, c.choose == c.answer);
      }
      return int(QDialog::Accepted);
    };
    EXPECT_EQ(ask.AskMerge(c.options), c.answer);
  }
  onDialog = [](QDialog*) { return int(QDialog::Rejected); };
  // A rejected merge dialog answers 0.
  EXPECT_EQ(ask.AskMerge(7), 0);
}

}  // namespace
