/*
 * Each reached row becomes the job's progress and goes to the installed watcher, if any, before
 * the abort flag decides whether to go on.
 */
#include "JobRows.h"

#include <atomic>

namespace job_rows {
namespace {
std::atomic<Watcher*> g_watcher{nullptr};
}  // namespace

bool Reached(JobControl* control, int row) {
  control->progress = row;
  if (Watcher* w = g_watcher.load(std::memory_order_acquire)) w->Reached(control, row);
  return (control->flags & JOB_ABORT) == 0;
}

void Watch(Watcher* watcher) { g_watcher.store(watcher, std::memory_order_release); }

}  // namespace job_rows
