// Asks a job to stop when its row loop reaches a given row (the first row it reports from
// there on), from the job's own thread: the abort lands at a known row however fast the
// machine runs the job.
#pragma once
#include <atomic>

#include "odata/JobRows.h"

class AbortAtRow final : public job_rows::Watcher {
 public:
  AbortAtRow(JobControl* control, int row) : m_control(control), m_row(row) { job_rows::Watch(this); }
  ~AbortAtRow() { job_rows::Watch(nullptr); }
  AbortAtRow(const AbortAtRow&) = delete;
  AbortAtRow& operator=(const AbortAtRow&) = delete;

  void Reached(JobControl* control, int row) override {
    if (control != m_control || row < m_row || m_at >= 0) return;
    m_at = row;
    control->flags |= JOB_ABORT;
  }
  // The row the abort was asked at, -1 before.
  int At() const { return m_at; }

 private:
  JobControl* m_control;
  int m_row;
  std::atomic<int> m_at{-1};
};
