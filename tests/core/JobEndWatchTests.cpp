// The job end watch the progress display waits with: the waiter wakes when the job returns
// (also when it throws), the end call comes once on the worker's thread, and the job's record
// is left as the worker leaves one it ran itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "XWorker.h"
#include "common/FakeSystem.h"
#include "core/JobEndWatch.h"
#include "odata/GCompRef.h"
#include "odata/GError.h"
#include "odata/OData.h"
#include "platform/base/Sync.h"

namespace {

// A job that waits for the test's go, then returns 7 or throws.
struct HeldJob {
  plat::Event go;
  bool fail = false;
  std::atomic<int> runs{0};
  int32_t Run(JobRecord*, JobControl*) {
    ++runs;
    go.Wait(10000);
    if (fail) GTHROW(u"the job failed");
    return 7;
  }
};

class JobEndWatchTest : public ::testing::Test {
 protected:
  JobEndWatchTest() {
    sys.Register(u"XWorker", GCreateComponent<XWorker>);
    worker = static_cast<OWorker*>(sys.NewObj(u"XWorker", nullptr)->GetInterface(u"OWorker"));
    job = JobRecord{args, u"held", 1, -1, &held, JobThunk<HeldJob, &HeldJob::Run>};
  }
  FakeSystem sys;
  GCompRef<OWorker> worker;
  GCompRef<OData> args = GNewData(64);
  HeldJob held;
  JobRecord job{};
  JobControl control;
};

TEST_F(JobEndWatchTest, WakesAtTheEndAndCallsOnceOnTheWorkersThread) {
  CJobEndWatch watch;
  ASSERT_TRUE(watch.Launch(worker, &job, &control));
  std::atomic<int> calls{0};
  std::thread::id caller;
  watch.OnEnd([&] {
    ++calls;
    caller = std::this_thread::get_id();
  });
  EXPECT_FALSE(watch.WaitFor(20)) << "the job is held";
  EXPECT_EQ(calls.load(), 0);
  held.go.Set();
  EXPECT_TRUE(watch.WaitFor(10000));
  watch.Finish();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(caller, std::this_thread::get_id());
  EXPECT_EQ(held.runs.load(), 1);
  // The record as the worker leaves its own.
  EXPECT_EQ(job.result, 7);
  EXPECT_EQ(job.kind, 6);
  EXPECT_EQ(job.proc, nullptr);
  EXPECT_EQ(job.object, nullptr);
  EXPECT_TRUE(worker->IsReady());
}

TEST_F(JobEndWatchTest, AJobThatThrowsStillWakesTheWaiter) {
  held.fail = true;
  CJobEndWatch watch;
  ASSERT_TRUE(watch.Launch(worker, &job, &control));
  held.go.Set();
  EXPECT_TRUE(watch.WaitFor(10000));
  watch.Finish();
  EXPECT_TRUE(control.flags & JOB_FAILED);
  EXPECT_EQ(job.result, -1) << "no result from a job that threw";
  EXPECT_EQ(sys.ErrorCount(), 1u) << "the worker reported the error";
}

TEST_F(JobEndWatchTest, AnEndCallSetAfterTheEndComesAtOnceOnTheCallingThread) {
  CJobEndWatch watch;
  ASSERT_TRUE(watch.Launch(worker, &job, &control));
  held.go.Set();
  ASSERT_TRUE(watch.WaitFor(10000));
  std::thread::id caller;
  watch.OnEnd([&] { caller = std::this_thread::get_id(); });
  EXPECT_EQ(caller, std::this_thread::get_id());
  watch.Finish();
  EXPECT_EQ(held.runs.load(), 1);
  EXPECT_EQ(job.result, 7);
}

}  // namespace
