#include "JobRunner.h"

#include "JobEndWatch.h"

namespace {
int g_nJobWaits = 0;  // the UI thread's only
}  // namespace

bool IsWaitingForJob() { return g_nJobWaits > 0; }

CJobWait::CJobWait() { ++g_nJobWaits; }

CJobWait::~CJobWait() { --g_nJobWaits; }

int32_t CHeadlessJobRunner::Run(OWorker* worker, JobRecord* job, const char16_t*, int total, uint32_t* flags) {
  JobControl control;
  control.total = total > 0 ? total : 1;
  int32_t result = 0;
  CJobEndWatch watch;
  if (watch.Launch(worker, job, &control)) {
    watch.Finish();
    result = job->result;
  }
  // A caption the job set is the control's to release.
  if (control.pObj) control.pObj->Release();
  if (flags) *flags = control.flags;
  return result;
}

BOOL WaitForIdleWorker(OWorker* worker) {
  if (!worker) return FALSE;
  worker->Wait(FALSE);
  return worker->IsReady();
}

CJobRunner* RunnerOrHeadless(CJobRunner* runner) {
  static CHeadlessJobRunner headless;  // keeps no state between runs
  return runner ? runner : &headless;
}
