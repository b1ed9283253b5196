// The row loops of the jobs (the engine's filters, rotation and scaling, the image codecs'
// readers and writers) report each row they reach through here: the row becomes the job's
// progress and the abort flag is read. A test may watch the rows reached, so that it acts at
// a known row (an abort that must land in mid-run) rather than racing the job. (Each plug-in
// has a watcher of its own; a test that links the libraries sees all of their rows.)
#pragma once
#include "odata/OWorker.h"

namespace job_rows {

// Before row `row`: publishes it as the progress and tells whether to go on.
bool Reached(JobControl* control, int row);

// Called on the job's thread with every row reached, before the abort flag is read.
class Watcher {
 public:
  virtual void Reached(JobControl* control, int row) = 0;

 protected:
  ~Watcher() = default;
};

// Installs the watcher (null removes it); set it while no job runs.
void Watch(Watcher* watcher);

}  // namespace job_rows
