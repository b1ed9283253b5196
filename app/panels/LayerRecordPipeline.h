// A document's layer records written and read on every core the process may use. Workers
// of a pool code the streams; the file is written and read in record order, so it is what
// one thread writes record by record. A save writes each record as soon as it and every
// record before it are coded, while the workers go on coding; when there are fewer records
// than workers, a large surface is coded in parts of its one stream on several workers. At
// most twice the workers' parts + one record's are in memory, in buffers kept from save to save.
// A load reads each record's stream into one buffer per worker, kept likewise, and the worker
// decodes it straight into the layer's surface.
#pragma once
#include <cstdint>

#include "odata/OFile.h"
#include "odata/OLayer.h"
#include "odata/OShowDevice.h"
#include "odata/OWorker.h"

namespace layer_records {

// Writes the records of layers[0..count) at the file's position, one after another, and
// adds their sizes to *bytes. FALSE when one fails or the job is aborted: the file then
// holds whole records before it and no header over a cut stream. An error a record throws
// is thrown here, as the first failing record would have thrown on one thread.
BOOL Save(OLayer* const* layers, UINT count, OFileOut* file, JobControl* job, uint64_t* bytes);

// Save on that many workers, with surfaces cut into parts of no less than minPartBytes (Save
// takes every core and 8 MiB): what the file holds then does not depend on the machine.
BOOL SaveOn(int workers, uint64_t minPartBytes, OLayer* const* layers, UINT count, OFileOut* file, JobControl* job,
            uint64_t* bytes);

// Reads the record at recordAt[i] into the empty layer layers[i], for every i below count.
// The index of the first record that fails (in record order), or -1 when all are loaded;
// errors are thrown as Save's are.
int Load(OLayer* const* layers, const int64_t* recordAt, UINT count, OFileIn* file, JobControl* job,
         OShowDevice* device);

}  // namespace layer_records
