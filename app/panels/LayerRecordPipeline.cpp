#include "LayerRecordPipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "odata/GError.h"
#include "odata/RecordStream.h"
#include "platform/base/TilePool.h"

namespace layer_records {
namespace {

// The file's turns: a worker waits for its record's turn and passes it on. The pool hands
// records out in rising order, so the record whose turn it is is always being worked on.
class Turns {
 public:
  void Wait(int index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_turn.wait(lock, [&] { return m_next == index; });
  }
  void Pass() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_next;
    }
    m_turn.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turn;
  int m_next = 0;
};

// What became of one record: done, or not, with the error it threw.
struct Outcome {
  bool done = false;
  std::exception_ptr error;
};

// The coded streams of saves and loads, kept from one to the next: their memory is mapped in
// already, and fresh memory costs a page fault every 4 KiB (a load reading into fresh streams
// spent more on those faults than on reading). At most as many as a save has in flight, and
// no more storage than kShelfBytes: what a document's save needs beyond it is allocated
// anew, so that an idle program does not hold a second document's worth of buffers.
constexpr size_t kShelfBytes = size_t(256) << 20;

class StreamShelf {
 public:
  // The one with the most storage: a record smaller than it is read or coded without a
  // fresh allocation.
  std::unique_ptr<RecordStream> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streams.empty()) return std::make_unique<RecordStream>();
    auto most = std::max_element(m_streams.begin(), m_streams.end(),
                                 [](const auto& a, const auto& b) { return a->KeptBytes() < b->KeptBytes(); });
    std::unique_ptr<RecordStream> stream = std::move(*most);
    m_streams.erase(most);
    m_bytes -= stream->KeptBytes();
    return stream;
  }
  void Give(std::unique_ptr<RecordStream> stream) {
    stream->Clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streams.size() >= 2 * size_t(TilePool::Cores()) + 1 || m_bytes + stream->KeptBytes() > kShelfBytes) return;
    m_bytes += stream->KeptBytes();
    m_streams.push_back(std::move(stream));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::unique_ptr<RecordStream>> m_streams;
  size_t m_bytes = 0;  // the kept storage of m_streams
};

StreamShelf& Shelf() {
  static StreamShelf shelf;
  return shelf;
}

// A surface is coded in parts on several threads only when there are fewer records than
// workers, and no part is smaller than this: each part but the last costs a pass of zlib's
// inflate to find where its blocks end.
constexpr uint64_t kMinPartBytes = uint64_t(8) << 20;

// The save's tasks: the parts of every record, record after record.
struct Tasks {
  std::vector<int> record;  // each task's record and part
  std::vector<uint32_t> part;
  std::vector<uint32_t> parts;  // each record's number of parts
  std::vector<int> first;       // each record's first task

  Tasks(OLayer* const* layers, UINT count, int workers, uint64_t minPartBytes) {
    const uint64_t share = (uint64_t(workers) + count - 1) / count;
    for (UINT i = 0; i < count; ++i) {
      // GetProgressTotal counts a surface's bytes in units of 64 KiB.
      const uint64_t bytes = uint64_t(layers[i]->GetProgressTotal()) << 16;
      const uint32_t n = uint32_t(std::max<uint64_t>(1, std::min(share, bytes / std::max<uint64_t>(1, minPartBytes))));
      parts.push_back(n);
      first.push_back(int(record.size()));
      for (uint32_t k = 0; k < n; ++k) {
        record.push_back(int(i));
        part.push_back(k);
      }
    }
  }
};

// The state every worker of one save or load shares.
struct Run {
  Run(OLayer* const* l, UINT count, JobControl* j)
      : layers(l), job(j), outcomes(count), sizes(count, 0), state(count, kCoding), partsDone(count, 0),
        partFailed(count, false) {}
  OLayer* const* layers;
  JobControl* job;
  OFileIn* in = nullptr;
  OFileOut* out = nullptr;
  const int64_t* recordAt = nullptr;
  OShowDevice* device = nullptr;
  Turns turns;  // the load's reading order
  std::vector<Outcome> outcomes;
  std::vector<int64_t> sizes;
  // The save's writing order, under the mutex: each record's coding state, its parts done
  // and whether one failed, each task's stream, the next record to write, the tasks taken
  // but not yet written and their bound.
  enum State : char { kCoding, kCoded, kFailed };
  std::mutex mutex;
  std::condition_variable room;
  std::unique_ptr<Tasks> tasks;
  std::vector<State> state;
  std::vector<uint32_t> partsDone;
  std::vector<bool> partFailed;
  std::vector<std::unique_ptr<RecordStream>> streams;
  // The stream a record of several parts is joined into for writing.
  RecordStream joined;
  // The load's streams, one for each worker, each read into record after record: taken
  // from the shelf and given back, so a load reads into memory mapped in already.
  std::vector<std::unique_ptr<RecordStream>> reading;
  int next = 0;
  int inFlight = 0;
  int limit = 1;
  bool writing = false;
  // Set in a failed record's turn (or once its stream failed): records after it are not
  // started, as one thread would have stopped there.
  std::atomic<bool> stop{false};
};

// Frees an error record nobody will see.
void Drop(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (GErrRecord* e) {
    e->AddRef();
    e->Release();
  } catch (...) {
  }
}

// The first record in order that failed decides, as on one thread: its error is thrown,
// else its index returned; -1 when every record is done. Errors of records after it are
// dropped: one thread would never have reached them.
int FirstFailure(std::vector<Outcome>& outcomes) {
  int first = -1;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (first < 0 && !outcomes[i].done) {
      first = int(i);
    } else if (outcomes[i].error) {
      Drop(outcomes[i].error);
    }
  }
  if (first >= 0 && outcomes[size_t(first)].error) std::rethrow_exception(outcomes[size_t(first)].error);
  return first;
}

// Writes record i from its parts' streams (joined into one when there are several).
int64_t WriteParts(Run& run, size_t i, RecordStream* const* parts, uint32_t count) {
  if (count == 1) return run.layers[i]->WriteRecord(run.out, parts[0], run.job);
  for (uint32_t k = 0; k < count; ++k) run.joined.Join(*parts[k]);
  struct Disperse {
    Run& run;
    RecordStream* const* parts;
    uint32_t count;
    ~Disperse() { run.joined.Disperse(parts, count); }
  } disperse{run, parts, count};
  return run.layers[i]->WriteRecord(run.out, &run.joined, run.job);
}

// Save: workers code the parts of the records and leave them to be written in record order;
// whoever finds the next record to write coded writes it and every coded one after it, while
// the others go on coding. A worker starts a part only while fewer than workers parts are
// coded or being coded and not yet written, or when its record is the next to write: at
// most twice the workers + one record's parts in memory, and a slow record holds up no worker.
void WriteReady(Run& run, std::unique_lock<std::mutex>& lock) {
  run.writing = true;
  const Tasks& tasks = *run.tasks;
  while (run.next < int(run.state.size()) && run.state[size_t(run.next)] != Run::kCoding) {
    const size_t i = size_t(run.next);
    const uint32_t count = tasks.parts[i];
    std::vector<RecordStream*> parts;
    for (uint32_t k = 0; k < count; ++k) parts.push_back(run.streams[size_t(tasks.first[i]) + k].get());
    const bool write = run.state[i] == Run::kCoded && !run.stop;
    lock.unlock();
    Outcome& outcome = run.outcomes[i];
    if (write) {
      try {
        run.sizes[i] = WriteParts(run, i, parts.data(), count);
        outcome.done = run.sizes[i] >= 1;
      } catch (...) {
        outcome.error = std::current_exception();
      }
    }
    // Records after a failed one are neither coded nor written, as one thread would stop.
    if (!outcome.done) run.stop = true;
    for (uint32_t k = 0; k < count; ++k) Shelf().Give(std::move(run.streams[size_t(tasks.first[i]) + k]));
    lock.lock();
    ++run.next;
    run.inFlight -= int(count);
    run.room.notify_all();
  }
  run.writing = false;
}

void SaveOne(void* context, int task, int) {
  Run& run = *static_cast<Run*>(context);
  const size_t index = size_t(run.tasks->record[size_t(task)]);
  const uint32_t part = run.tasks->part[size_t(task)];
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    // The next record to write always starts: the records after it, coded first, wait for it.
    run.room.wait(lock, [&] { return run.inFlight < run.limit || int(index) == run.next; });
    ++run.inFlight;
  }
  std::unique_ptr<RecordStream> stream = Shelf().Take();
  stream->SetPart(part, run.tasks->parts[index]);
  bool coded = false;
  std::exception_ptr error;
  if (!run.stop) {
    try {
      coded = run.layers[index]->EncodeRecord(stream.get(), run.job) != FALSE;
    } catch (...) {
      error = std::current_exception();
    }
  }
  std::unique_lock<std::mutex> lock(run.mutex);
  // The first error a record's parts throw is the record's; the others are dropped.
  if (error) {
    Outcome& outcome = run.outcomes[index];
    if (!outcome.error) {
      outcome.error = error;
    } else {
      Drop(error);
    }
  }
  if (!coded) run.partFailed[index] = true;
  run.streams[size_t(task)] = std::move(stream);
  if (++run.partsDone[index] == run.tasks->parts[index])
    run.state[index] = run.partFailed[index] ? Run::kFailed : Run::kCoded;
  if (!run.writing) WriteReady(run, lock);
}

void LoadOne(void* context, int index, int worker) {
  Run& run = *static_cast<Run*>(context);
  Outcome& outcome = run.outcomes[size_t(index)];
  OLayer* layer = run.layers[index];
  RecordStream& stream = *run.reading[size_t(worker)];
  bool read = false;
  run.turns.Wait(index);
  if (!run.stop) {
    try {
      read = run.in->Seek(run.recordAt[index], 0) && layer->ReadRecord(run.in, run.device, &stream) >= 1;
    } catch (...) {
      outcome.error = std::current_exception();
    }
  }
  if (!read) run.stop = true;
  run.turns.Pass();
  if (!read) return;
  try {
    outcome.done = layer->DecodeRecord(&stream, run.job) != FALSE;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  if (!outcome.done) run.stop = true;
}

// As many workers as cores, but no more than records.
int Workers(UINT count) { return std::max(1, std::min(TilePool::Cores(), int(count))); }

}  // namespace

BOOL Save(OLayer* const* layers, UINT count, OFileOut* file, JobControl* job, uint64_t* bytes) {
  return SaveOn(TilePool::Cores(), kMinPartBytes, layers, count, file, job, bytes);
}

BOOL SaveOn(int workers, uint64_t minPartBytes, OLayer* const* layers, UINT count, OFileOut* file, JobControl* job,
            uint64_t* bytes) {
  if (count == 0) return TRUE;
  workers = std::max(1, workers);
  Run run(layers, count, job);
  run.out = file;
  run.tasks = std::make_unique<Tasks>(layers, count, workers, minPartBytes);
  const int taskCount = int(run.tasks->record.size());
  run.streams.resize(size_t(taskCount));
  TilePool pool(std::min(workers, taskCount));
  // Twice the workers: a worker whose record is coded before the one ahead of it goes on.
  run.limit = 2 * pool.Workers();
  pool.Run(taskCount, SaveOne, &run);
  if (FirstFailure(run.outcomes) >= 0) return FALSE;
  for (int64_t n : run.sizes) *bytes += uint64_t(n);
  return TRUE;
}

int Load(OLayer* const* layers, const int64_t* recordAt, UINT count, OFileIn* file, JobControl* job,
         OShowDevice* device) {
  if (count == 0) return -1;
  Run run(layers, count, job);
  run.in = file;
  run.recordAt = recordAt;
  run.device = device;
  TilePool pool(Workers(count));
  for (int i = 0; i < pool.Workers(); ++i) run.reading.push_back(Shelf().Take());
  pool.Run(int(count), LoadOne, &run);
  for (std::unique_ptr<RecordStream>& stream : run.reading) Shelf().Give(std::move(stream));
  return FirstFailure(run.outcomes);
}

}  // namespace layer_records
