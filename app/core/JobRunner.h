// Runs a worker job behind a progress display and waits for it. The program shows its
// progress dialog; tests and headless use wait without one. A job that sets its control's
// total to 0 has no progress to report: the display then only shows that it is busy.
#pragma once
#include "odata/OWorker.h"

class CJobRunner {
 public:
  virtual ~CJobRunner() = default;
  // Launches the job on the worker with a control block whose total is total, shows the
  // caption and the progress until the worker is ready again, and returns the job's result
  // (0 when the worker could not take the job). *flags receives the control's last flags.
  virtual int32_t Run(OWorker* worker, JobRecord* job, const char16_t* caption, int total, uint32_t* flags) = 0;
};

// Waits for the job on the calling thread, without a display.
class CHeadlessJobRunner final : public CJobRunner {
 public:
  int32_t Run(OWorker* worker, JobRecord* job, const char16_t* caption, int total, uint32_t* flags) override;
};

// True while a runner waits for its job in an event loop of its own (the progress dialog):
// the job holds layers locked, and the UI thread touches none of them until it has ended.
bool IsWaitingForJob();
// Marks such a wait for its length (on the UI thread).
class CJobWait {
 public:
  CJobWait();
  ~CJobWait();
  CJobWait(const CJobWait&) = delete;
  CJobWait& operator=(const CJobWait&) = delete;
};

// The runner given, or a headless one when there is none (no frame, a fuzz target).
CJobRunner* RunnerOrHeadless(CJobRunner* runner);

// Lets the job the worker runs end first: TRUE when the worker is free for a new one. A job
// record the worker shares (the paint space's) is filled only then, since the worker writes
// to the record of the job it ends.
BOOL WaitForIdleWorker(OWorker* worker);
