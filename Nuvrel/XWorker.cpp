#include "XWorker.h"

#include "odata/GSystem.h"
#include "platform/base/Text.h"

namespace {
// How long a launch waits for a busy worker, and anyone for a thread that does not start.
constexpr auto kBusyLimit = std::chrono::milliseconds(5050);
}  // namespace

XWorker::~XWorker() {
  RequestAbort();
  m_bLive = false;
  m_event.Set();
  m_thread.Join();
  if (m_ownControl.pObj) m_ownControl.pObj->Release();
}

void XWorker::InitInstance() {
  m_bLive = true;
  if (!m_thread.Start([this] { ThreadEntry(); })) {
    m_bLive = false;
    GTHROW(u"THREAD DO NOT WORK!");
  }
  // A new worker answers IsReady at once: a save or a stroke right after a document was made
  // must not find it still starting.
  WaitStarted();
}

void XWorker::SetState(State state) {
  m_state = state;
  if (state == myIDLE) ++m_nEnded;
  // Taking the mutex between the change and the wake-up: a waiter checks the state under it,
  // so it either sees the change or is already asleep when the wake-up comes.
  { std::lock_guard<std::mutex> lock(m_waitMutex); }
  m_stateChanged.notify_all();
}

bool XWorker::WaitForChange(State from, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_waitMutex);
  const uint64_t ended = m_nEnded;
  const auto changed = [&] { return m_state != from || m_nEnded != ended; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    m_stateChanged.wait(lock, changed);
    return true;
  }
  return m_stateChanged.wait_until(lock, deadline, changed);
}

void XWorker::WaitStarted() {
  const auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
  while (m_state == myNOTSTARTED) GVERIFY(m_bLive && WaitForChange(myNOTSTARTED, deadline), u"THREAD DO NOT WORK!");
}

void* XWorker::FindInterface(const char16_t* name) {
  return plat::StrCmp(name, u"OWorker") == 0 ? static_cast<OWorker*>(this) : nullptr;
}

void XWorker::ThreadEntry() {
  while (m_bLive) {
    {
      // With the state, under the lock: an abort request for the job that just ended lands
      // before this reset or finds the worker idle, never on the next job's control.
      GAutoLock lock(m_lock);
      m_ownControl.flags = 0;
      m_ownControl.progress = 0;
      m_ownControl.total = 10;
      m_pControl = &m_ownControl;
      SetState(myIDLE);
    }
    JobRecord* job = nullptr;
    // A job handed over while the event was set is taken; wake-ups without one wait again.
    while (m_bLive && !(job = m_pJob.exchange(nullptr))) m_event.Wait();
    if (!job) break;
    RunJob(job, CurrentControl());
  }
}

void XWorker::RunJob(JobRecord* job, JobControl* control) {
  try {
    if (job->pArgs) job->pArgs->Rewind();
    job->result = job->proc ? job->proc(job->object, job, control) : -1;
  } catch (GErrRecord* e) {
    e->AddRef();
    GTrace(e, GetClassName(), u"::ThreadEntry() ")->AppendString(job->name);
    control->flags |= JOB_FAILED;
    if (GetSystem()) GetSystem()->ReportError(e);
    e->Release();
  } catch (GError* e) {
    e->AddRef();
    control->flags |= JOB_FAILED;
    if (GetSystem()) GetSystem()->ReportError(e);
    e->Release();
  } catch (...) {
    control->flags |= JOB_FAILED;
  }
  job->object = nullptr;
  job->proc = nullptr;
  // A caller may read the kind of a shared record while its job ends: that field is stored atomically.
  std::atomic_ref<int32_t>(job->kind).store(6);
  job->name = u"unknown";
}

BOOL XWorker::Launch(JobRecord* job, JobControl* control) {
  try {
    GVERIFY(job && m_bLive, u"!pAgm&&m_bLive");
    WaitStarted();
    // A busy worker is waited for, up to a limit: then the launch fails.
    const auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
    while (!Claim(control)) {
      if (!WaitForChange(myRUNNING, deadline)) return 0;
    }
    m_pJob = job;
    m_event.Set();
    return 1;
  }
  GCATCH(GetClassName(), u"::Launch()", ->AppendArg(GArgInt(m_state))
                                            ->AppendMemory({sizeof(JobRecord), job})
                                            ->AppendMemory({sizeof(JobControl), control}))
}

void XWorker::Wait(BOOL abort) {
  WaitStarted();
  // Every job that runs until the worker is idle is asked to stop, also one launched after
  // the call.
  while (m_state != myIDLE) {
    if (abort) RequestAbort();
    WaitForChange(myRUNNING, std::chrono::steady_clock::time_point::max());
  }
}

BOOL XWorker::IsReady() { return m_state == myIDLE ? TRUE : FALSE; }

void XWorker::Abort() { RequestAbort(); }

BOOL XWorker::Claim(JobControl* control) {
  GAutoLock lock(m_lock);
  if (m_state != myIDLE) return FALSE;
  SetState(myRUNNING);
  m_pControl = control ? control : &m_ownControl;
  return TRUE;
}

void XWorker::RequestAbort() {
  GAutoLock lock(m_lock);
  if (m_state == myRUNNING) CurrentControl()->flags |= JOB_ABORT;
}
