// A worker job launched so that its end can be waited for without polling: the job runs
// inside a wrapper that, as the job returns (or throws), wakes whoever waits with a timeout
// and calls the end callback once, on the worker's thread. A progress display closes on that
// call instead of on its next timer tick.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>

#include "odata/OWorker.h"

class CJobEndWatch {
 public:
  CJobEndWatch() = default;
  CJobEndWatch(const CJobEndWatch&) = delete;
  CJobEndWatch& operator=(const CJobEndWatch&) = delete;
  // Waits for the job (when it was launched), so the wrapper never outlives the watch.
  ~CJobEndWatch();

  // Launches job on the worker behind the wrapper; FALSE when the worker stayed busy.
  BOOL Launch(OWorker* worker, JobRecord* job, JobControl* control);
  // TRUE once the job has returned, waiting at most ms for it.
  bool WaitFor(int ms);
  // Called once on the worker's thread as the job returns; at once (on the calling thread)
  // when it has already. Null: no call. The call runs under the watch's lock: it must be
  // short (post a message) and must not come back into the watch.
  void OnEnd(std::function<void()> call);
  // Waits for the job's end and until the worker is free, and leaves the job's record as the
  // worker leaves one it ran itself: the result, and the record marked ended. Once launched,
  // it may be called more than once.
  void Finish();

 private:
  static int32_t Run(void* self, JobRecord* wrapper, JobControl* control);
  void Ended();

  OWorker* m_pWorker = nullptr;
  JobRecord* m_pJob = nullptr;
  JobRecord m_wrapper{};
  std::mutex m_lock;
  std::condition_variable m_ended;
  bool m_bEnded = false;
  std::function<void()> m_fnOnEnd;
};
