// A cancelled image import: where each reader stops, what the progress display is told, what
// the cancel leaves for the next import, and how soon the job ends after the cancel.
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

#include "ScriptedLayerAsk.h"
#include "ToolFixture.h"
#include "XImageCodec.h"
#include "common/AbortAtRow.h"
#include "core/ImageFile.h"
#include "tools/OperDefault.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cancels the job from its own thread when the reader reaches a given row (INT_MAX: never),
// and keeps what the progress display would have been told.
class RowCancelRunner final : public CJobRunner {
 public:
  explicit RowCancelRunner(int row) : m_row(row) {}
  int32_t Run(OWorker* worker, JobRecord* job, const char16_t*, int total, uint32_t* flags) override {
    control = std::make_unique<JobControl>();
    control->total = total;
    watch = std::make_unique<AbortAtRow>(control.get(), m_row);
    int32_t result = 0;
    if (worker->Launch(job, control.get())) {
      worker->Wait(FALSE);
      result = job->result;
    }
    *flags = control->flags;
    return result;
  }
  std::unique_ptr<JobControl> control;
  std::unique_ptr<AbortAtRow> watch;

 private:
  int m_row;
};

// What the last decode wrote before the layer went: its rows with pixels in them (a new
// layer is clear, and every image here is opaque), and the codec's words.
struct LastDecode {
  int rowsWritten = -1;
  std::u16string error;
};
LastDecode g_last;

template <const codec::FormatCalls& Calls>
class RowCountingCodec final : public XImageCodec {
 public:
  RowCountingCodec() : XImageCodec(Calls) {}
  BOOL Decode(const char16_t* path, LayerLock* lock, JobControl* control) override {
    const BOOL ok = XImageCodec::Decode(path, lock, control);
    g_last.rowsWritten = 0;
    for (int y = 0; y < lock->nHeight; ++y) g_last.rowsWritten += reinterpret_cast<const uint32_t*>(lock->Row(y))[0] != 0;
    g_last.error = GetErrorText();
    return ok;
  }
};

// Cancels the job a fixed time after its launch, as a painter who gives up on a slow file
// would, and measures the time from the cancel to the job's end.
class TimedCancelRunner final : public CJobRunner {
 public:
  explicit TimedCancelRunner(int afterMs) : m_afterMs(afterMs) {}
  int32_t Run(OWorker* worker, JobRecord* job, const char16_t*, int total, uint32_t* flags) override {
    JobControl control;
    control.total = total;
    int32_t result = 0;
    if (worker->Launch(job, &control)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_afterMs));
      endedBeforeCancel = worker->IsReady();
      const Clock::time_point cancel = Clock::now();
      rowAtCancel = control.progress;
      control.flags |= JOB_ABORT;
      // The worker's own wait sleeps in steps of some milliseconds: the end is watched closer.
      while (!worker->IsReady()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      cancelToEndMs = std::chrono::duration<double, std::milli>(Clock::now() - cancel).count();
      rowAtEnd = control.progress;
      worker->Wait(FALSE);
      result = job->result;
    }
    *flags = control.flags;
    return result;
  }
  bool endedBeforeCancel = false;
  double cancelToEndMs = -1;
  int rowAtCancel = -1, rowAtEnd = -1;  // the progress then

 private:
  int m_afterMs;
};

class ImportCancelTest : public ToolFixture {
 protected:
  ImportCancelTest() {
    sys.Register(u"Kestrum", GCreateComponent<RowCountingCodec<codec::kPngCalls>>);
    sys.Register(u"Sevlin", GCreateComponent<RowCountingCodec<codec::kJpegCalls>>);
    sys.Register(u"Harsk", GCreateComponent<RowCountingCodec<codec::kBmpCalls>>);
    list->SetAsk(&ask);
    Init(300, 200, new COperDefault());
  }
  std::u16string Path(const std::u16string& name) { return folder + u"/" + name; }
  // A colour image of gradients under grain, as a photograph of fine detail gives the codecs
  // work, written through the codec's own writer.
  void WriteImage(const std::u16string& path, const char16_t* codec, int w, int h) {
    GCompRef<OLayer> l = NewLayer(w, h, OLayer::myFORMAT_C32, 99);
    {
      LayerLock lock;
      lock.Lock(l, 0);
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(lock.Row(y));
        for (int x = 0; x < w; ++x)
          {
          const uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 26;
          row[x] = 0xFF000000u | uint32_t(x * 191 / w + grain) << 16 | uint32_t(y * 191 / h + grain) << 8 | grain * 4;
        }
      }
    }
    LayerLock lock;
    lock.Lock(l, 0);
    GCompRef<OImageCodec> c = NewImageCodec(&sys, codec);
    JobRecord job{};
    ASSERT_TRUE(c->Encode(path.c_str(), &lock, 90, 0, 0, &job));
    ASSERT_EQ(job.proc(job.object, &job, nullptr), TRUE) << plat::ToUtf8(c->GetErrorText());
  }

  ScriptedLayerAsk ask;
};

// 6000 x 4000 pixels of each format, cancelled at row 1000 of 4000: the reader stops there,
// the display was told the rows up to it, and nothing of the import stays. The same file then
// imports whole, the display told every row.
TEST_F(ImportCancelTest, EachReaderStopsAtTheRowOfTheCancelAndTheNextImportIsWhole) {
  constexpr int kW = 6000, kH = 4000, kCancelAt = 1000;
  for (const char16_t* name : {u"big.jpg", u"big.png", u"big.bmp"}) {
    SCOPED_TRACE(plat::ToUtf8(name));
    const std::u16string path = Path(name);
    WriteImage(path, ImageCodecFor(ImageExtension(path)), kW, kH);
    const int32_t live = LiveLayers();
    const uint32_t steps = space->GetUndoStore()->GetStepCount();
    const int rows = list->GetCount();

    RowCancelRunner cancel(kCancelAt);
    ask.runner = &cancel;
    g_last = {};
    EXPECT_FALSE(list->LoadImage(path.c_str()));
    ASSERT_TRUE(cancel.watch);
    EXPECT_EQ(cancel.watch->At(), kCancelAt);
    EXPECT_EQ(g_last.rowsWritten, kCancelAt) << "the rows before the cancel, and not one after";
    EXPECT_EQ(cancel.watch->ReportsAfterAbort(), 0);
    EXPECT_EQ(g_last.error, u"已在第 1000 行取消（共 4000 行）") << "cancelled, not damaged";
    EXPECT_EQ(cancel.control->total, kH);
    EXPECT_EQ(cancel.control->progress, kCancelAt);
    EXPECT_EQ(cancel.watch->Reports(), kCancelAt + 1) << "row by row, from the first";
    EXPECT_TRUE(ask.asked.empty()) << "a cancel needs no word";
    EXPECT_EQ(list->GetCount(), rows);
    EXPECT_EQ(LiveLayers(), live) << "nothing half-made stays";
    EXPECT_EQ(space->GetUndoStore()->GetStepCount(), steps);

    RowCancelRunner whole(INT_MAX);
    ask.runner = &whole;
    ASSERT_TRUE(list->LoadImage(path.c_str()));
    EXPECT_EQ(g_last.rowsWritten, kH);
    EXPECT_EQ(whole.control->total, kH);
    EXPECT_EQ(whole.watch->Last(), kH - 1);
    EXPECT_EQ(whole.watch->Reports(), kH);
    EXPECT_FALSE(whole.watch->WentBack());
    EXPECT_EQ(list->GetCount(), rows + 1);
    EXPECT_EQ(list->GetLayer(0)->GetWidth(), kW);
    EXPECT_EQ(space->GetUndoStore()->GetStepCount(), steps + 1);
    ask.runner = nullptr;
    // The next file starts from an empty list again (the layers' memory stays small).
    space->Undo(1);
    space->GetRedoStore()->Clear();
  }
}

// Not a verdict on speed: the time from the cancel to the job's end is printed for the record.
TEST_F(ImportCancelTest, ABigJpegImportCancelledInTheMiddleEndsItsJobAndLeavesNothing) {
  const std::u16string path = Path(u"big.jpg");
  WriteImage(path, u"Sevlin", 6000, 4000);
  const int32_t live = LiveLayers();
  TimedCancelRunner runner(30);
  ask.runner = &runner;
  EXPECT_FALSE(list->LoadImage(path.c_str()));
  ask.runner = nullptr;
  std::printf("[ measure  ] 6000 x 4000 JPEG import, cancelled 30 ms after its start: %.1f ms from the cancel to the "
              "job's end (progress %d then, %d at the end)%s\n",
              runner.cancelToEndMs, runner.rowAtCancel, runner.rowAtEnd, runner.endedBeforeCancel ? " (it had ended before)" : "");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(LiveLayers(), live);
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 0u);
  EXPECT_TRUE(ask.asked.empty()) << "a cancel needs no word";
}

}  // namespace
