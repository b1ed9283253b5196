// A worker for tests of the paint space and its commands: the real one, with holds and hooks.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "XWorker.h"
#include "odata/GCompRef.h"
#include "odata/OComponent.h"
#include "odata/OWorker.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

// A worker that can keep a finished job in its tail, not yet ready again, until told, and
// that tells the test when someone waits for its job: so that a request meets the job at a
// known point rather than one a sleep makes likely.
class TailWorker final : public GComponent<OWorker> {
 public:
  void InitInstance() override {
    m_inner = static_cast<OWorker*>(GCreateComponent<XWorker>(GetSystem(), nullptr, nullptr)->GetInterface(u"OWorker"));
  }
  void Wait(BOOL abort) override {
    if (abort) m_inner->Abort();
    if (m_onWait) m_onWait();
    m_inner->Wait(FALSE);
  }
  BOOL Launch(JobRecord* job, JobControl* control) override {
    m_object = job->object;
    m_proc = job->proc;
    job->object = this;
    job->proc = &Thunk;
    return m_inner->Launch(job, control);
  }
  BOOL IsReady() override {
    bool release;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      release = m_releaseOnPoll && m_inTail && m_hold;
    }
    if (release) {
      // Asked while the job is in its tail: the job goes, and the answer waits for its end.
      ReleaseTail();
      m_inner->Wait(FALSE);
    }
    return m_inner->IsReady();
  }
  void Abort() override { m_inner->Abort(); }

  void HoldTail() { m_hold = true; }
  bool WaitInTail() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_inTail; });
  }
  void ReleaseTail() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    m_cv.notify_all();
  }
  // The first IsReady asked while the job is held in its tail lets it go.
  void ReleaseTailOnPoll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_releaseOnPoll = true;
  }
  // Called when someone waits for the job, after the abort asked with the wait.
  void OnWait(std::function<void()> f) { m_onWait = std::move(f); }

 protected:
  void* FindInterface(const char16_t* name) override {
    return plat::StrCmp(name, u"OWorker") == 0 ? static_cast<OWorker*>(this) : nullptr;
  }

 private:
  static int32_t Thunk(void* self, JobRecord* job, JobControl* control) {
    auto* w = static_cast<TailWorker*>(self);
    const int32_t result = w->m_proc(w->m_object, job, control);
    std::unique_lock<std::mutex> lock(w->m_mutex);
    if (w->m_hold) {
      w->m_inTail = true;
      w->m_cv.notify_all();
      w->m_cv.wait(lock, [w] { return !w->m_hold; });
    }
    return result;
  }

  GCompRef<OWorker> m_inner;
  void* m_object = nullptr;
  JobProc m_proc = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_hold = false;
  bool m_inTail = false;
  bool m_releaseOnPoll = false;
  std::function<void()> m_onWait;
};

// A job that runs until someone waits for the worker it runs on (a minute at the most, so
// that a command that never waits fails its test rather than hanging it); the test sets
// waitedFor from the worker's OnWait.
struct JobUntilWaitedFor {
  std::atomic<bool> waitedFor{false};
  int32_t Run(JobRecord*, JobControl*) {
    for (int i = 0; i < 60000 && !waitedFor; ++i) plat::Sleep(1);
    return 1;
  }
};
