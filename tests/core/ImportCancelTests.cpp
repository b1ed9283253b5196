// A cancelled image import: how soon the job ends after the cancel, and what it leaves.
#include <chrono>
#include <cstdio>
#include <thread>

#include "ScriptedLayerAsk.h"
#include "ToolFixture.h"
#include "XImageCodec.h"
#include "core/ImageFile.h"
#include "tools/OperDefault.h"

namespace {

using Clock = std::chrono::steady_clock;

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
      control.flags |= JOB_ABORT;
      // The worker's own wait sleeps in steps of some milliseconds: the end is watched closer.
      while (!worker->IsReady()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      cancelToEndMs = std::chrono::duration<double, std::milli>(Clock::now() - cancel).count();
      worker->Wait(FALSE);
      result = job->result;
    }
    *flags = control.flags;
    return result;
  }
  bool endedBeforeCancel = false;
  double cancelToEndMs = -1;

 private:
  int m_afterMs;
};

class ImportCancelTest : public ToolFixture {
 protected:
  ImportCancelTest() {
    sys.Register(u"Kestrum", GCreateComponent<XKestrum>);
    sys.Register(u"Sevlin", GCreateComponent<XSevlin>);
    sys.Register(u"Harsk", GCreateComponent<XHarsk>);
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
              "job's end%s\n", runner.cancelToEndMs, runner.endedBeforeCancel ? " (it had ended before)" : "");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(LiveLayers(), live);
  EXPECT_EQ(space->GetUndoStore()->GetStepCount(), 0u);
  EXPECT_TRUE(ask.asked.empty()) << "a cancel needs no word";
}

}  // namespace
