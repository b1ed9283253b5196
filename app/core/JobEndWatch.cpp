#include "JobEndWatch.h"

#include <atomic>
#include <chrono>
#include <utility>

CJobEndWatch::~CJobEndWatch() {
  if (m_pJob) Finish();
}

BOOL CJobEndWatch::Launch(OWorker* worker, JobRecord* job, JobControl* control) {
  m_pWorker = worker;
  m_pJob = job;
  // The wrapper carries the job's arguments (the worker rewinds them) and name (for traces);
  // the job itself gets its own record, as it would from the worker.
  m_wrapper = JobRecord{job->pArgs, job->name, job->kind, job->result, this, &CJobEndWatch::Run};
  if (worker->Launch(&m_wrapper, control)) return TRUE;
  m_pJob = nullptr;
  m_pWorker = nullptr;
  return FALSE;
}

int32_t CJobEndWatch::Run(void* self, JobRecord*, JobControl* control) {
  auto* watch = static_cast<CJobEndWatch*>(self);
  // Also when the job throws: the worker reports the error, the waiter is woken all the same.
  struct Wake {
    CJobEndWatch* watch;
    ~Wake() { watch->Ended(); }
  } wake{watch};
  JobRecord* job = watch->m_pJob;
  return job->proc ? job->proc(job->object, job, control) : -1;
}

void CJobEndWatch::Ended() {
  {
    // Called under the lock: whoever clears the callback (before its receiver goes) waits
    // for a call under way.
    std::lock_guard<std::mutex> lock(m_lock);
    m_bEnded = true;
    if (m_fnOnEnd) std::exchange(m_fnOnEnd, nullptr)();
  }
  m_ended.notify_all();
}

bool CJobEndWatch::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bEnded; });
}

void CJobEndWatch::OnEnd(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bEnded) m_fnOnEnd = std::move(call);
  else if (call) call();
}

void CJobEndWatch::Finish() {
  if (!m_pWorker) return;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait(lock, [this] { return m_bEnded; });
  }
  // The worker is free a moment after the job returns: its wait wakes with that.
  m_pWorker->Wait(FALSE);
  if (JobRecord* job = std::exchange(m_pJob, nullptr)) {
    job->result = m_wrapper.result;
    job->object = nullptr;
    job->proc = nullptr;
    job->name = m_wrapper.name;
    std::atomic_ref<int32_t>(job->kind).store(m_wrapper.kind);
  }
}
