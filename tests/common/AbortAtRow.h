// Asks a job to stop when its row loop reaches a given row (the first row it reports from
// there on), from the job's own thread: the abort lands at a known row however fast the
// machine runs the job. It also keeps what the job reported: how many rows, the last one,
// whether a row ever went back, and how many came after the abort.
#pragma once
#include <atomic>
#include <climits>

#include "odata/JobRows.h"

class AbortAtRow final : public job_rows::Watcher {
 public:
  // INT_MAX: only watch.
  AbortAtRow(JobControl* control, int row) : m_control(control), m_row(row) { job_rows::Watch(this); }
  ~AbortAtRow() { job_rows::Watch(nullptr); }
  AbortAtRow(const AbortAtRow&) = delete;
  AbortAtRow& operator=(const AbortAtRow&) = delete;

  void Reached(JobControl* control, int row) override {
    if (control != m_control) return;
    ++m_reports;
    if (row < m_last) m_wentBack = true;
    m_last = row;
    if (m_at >= 0) ++m_afterAbort;
    if (row < m_row || m_at >= 0) return;
    m_at = row;
    control->flags |= JOB_ABORT;
  }
  // The row the abort was asked at, -1 before.
  int At() const { return m_at; }
  int Reports() const { return m_reports; }
  int Last() const { return m_last; }
  bool WentBack() const { return m_wentBack; }
  // Rows reported after the one that asked the abort.
  int ReportsAfterAbort() const { return m_afterAbort; }

 private:
  JobControl* m_control;
  int m_row;
  std::atomic<int> m_at{-1}, m_reports{0}, m_last{-1}, m_afterAbort{0};
  std::atomic<bool> m_wentBack{false};
};
