// A document as large as the memory rule lets one make on a machine of 24 GB or more: 64 colour
// layers of 4096 x 4096 (4 GB of pixels, 5.3 GB with their mip levels), painted as work is
// (bench/BenchContent.h), saved and opened again through the document. It prints the times and
// the peak of resident memory of each phase, and fails when a layer comes back different.
//
// Not a timed test and not in ctest: it needs some 6 GB of memory and a minute or two.
//   build/bin/large_document_run [layers]   (default 64; fewer for a smaller machine)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchContent.h"
#include "BenchDocument.h"
#include "panels/LayerMemory.h"
#include "platform/base/Files.h"
#include "platform/base/Memory.h"
#include "platform/base/Text.h"
#include "platform/base/TilePool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 4096;
constexpr double kMB = 1024.0 * 1024.0;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The highest peak any phase reached: each phase starts its own peak.
uint64_t g_highest = 0;

plat::ProcessMemory Resident() {
  plat::ProcessMemory m{};
  plat::GetProcessMemory(&m);
  g_highest = std::max(g_highest, m.peakWorkingSet);
  return m;
}

// The peak of resident memory starts again from what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The level-0 pixels of a layer, as a CRC-32.
uLong Checksum(OLayer* layer) {
  LayerLock lock;
  lock.Lock(layer, 0);
  uLong crc = crc32(0, nullptr, 0);
  for (int y = 0; y < lock.nHeight; ++y) crc = crc32(crc, lock.Row(y), uInt(lock.nWidth) * uInt(lock.nPixelSize));
  lock.Unlock();
  return crc;
}

struct PaintJob {
  std::vector<GCompRef<OLayer>>* layers;
  static void One(void* context, int i, int) {
    bench_content::Paint((*static_cast<PaintJob*>(context)->layers)[size_t(i)], uint64_t(i) + 1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : LYR_MAX_SUM;
  if (count < 1 || count > LYR_MAX_SUM) {
    std::fprintf(stderr, "layers: 1 to %d\n", LYR_MAX_SUM);
    return 2;
  }
  const uint64_t machine = layer_memory::MachineMemory();
  std::printf("machine %.0f MB: one layer below %.0f MB, all layers below %.0f MB\n", double(machine) / kMB,
              double(layer_memory::LayerLimit(machine)) / kMB, double(layer_memory::AllLayersLimit(machine)) / kMB);
  const std::u16string path = plat::GetTempFolder() + u"tavrik_large_document_run.kelv";
  std::vector<uLong> sums(size_t(count) + 1);
  bool ok = true;
  {
    ResetPeak();
    auto t = Clock::now();
    std::unique_ptr<CTavrikDoc> doc = NewDoc(kSide);
    CMyListLayer* list = doc->GetListLayer();
    std::vector<GCompRef<OLayer>> layers;
    // The rows a creation command may make pass the memory check; the rest come as a
    // document's do, past the 50 rows of a creation.
    int accepted = 0, asked = 0;
    for (int i = 0; i < count; ++i) {
      if (list->GetCount() < LYR_CREATE_MAX_ROWS) {
        ++asked;
        accepted += list->CheckMemory(kSide, kSide, OLayer::myFORMAT_C32, -1) ? 1 : 0;
      }
      layers.push_back(Device()->CreateLayer(kSide, kSide, OLayer::myFORMAT_C32, UINT(i + 1)));
      list->AddLayer(-1, layers.back());
    }
    std::printf("memory check: %d of %d colour layers of %dx%d accepted\n", accepted, asked, kSide, kSide);
    ok = accepted == asked;
    TilePool pool(std::min(TilePool::Cores(), 4));
    PaintJob job{&layers};
    pool.Run(count, PaintJob::One, &job);
    for (int i = 0; i < count; ++i) sums[size_t(i) + 1] = Checksum(layers[size_t(i)]);
    plat::ProcessMemory made = Resident();
    std::printf("made and painted %d layers on %d threads: %.1f s, resident %.0f MB, peak %.0f MB\n", count,
                pool.Workers(), Seconds(t), double(made.workingSet) / kMB, double(made.peakWorkingSet) / kMB);
    layers.clear();

    ResetPeak();
    t = Clock::now();
    const BOOL saved = doc->SaveFile(path);
    const double saveSec = Seconds(t);
    const plat::ProcessMemory save = Resident();
    std::printf("save: %s in %.1f s, file %.0f MB, peak resident %.0f MB\n", saved ? "written" : "FAILED", saveSec,
                double(plat::GetFileLength(path)) / kMB, double(save.peakWorkingSet) / kMB);
    if (!saved) std::printf("  %s\n", plat::ToUtf8(doc->GetLastReason()).c_str());
    ok = ok && saved;
  }
  if (ok) {
    const plat::ProcessMemory freed = Resident();
    ResetPeak();
    auto t = Clock::now();
    std::unique_ptr<CTavrikDoc> doc = NewDoc(16);
    const BOOL loaded = doc->LoadFile(path);
    const double loadSec = Seconds(t);
    const plat::ProcessMemory load = Resident();
    std::printf("open: %s in %.1f s, resident before %.0f MB, after %.0f MB, peak %.0f MB\n",
                loaded ? "read" : "FAILED", loadSec, double(freed.workingSet) / kMB, double(load.workingSet) / kMB,
                double(load.peakWorkingSet) / kMB);
    if (!loaded) std::printf("  %s\n", plat::ToUtf8(doc->GetLastReason()).c_str());
    CMyListLayer* list = doc->GetListLayer();
    int same = 0;
    for (int i = 0; loaded && i < list->GetCount(); ++i) {
      OLayer* l = list->GetLayer(i);
      same += l->GetID() >= 1 && l->GetID() <= UINT(count) && Checksum(l) == sums[l->GetID()];
    }
    std::printf("layers back bit for bit: %d of %d\n", same, count);
    ok = loaded && list->GetCount() == count && same == count;
  }
  Resident();
  std::printf("peak resident of the whole run: %.0f MB, %s\n", double(g_highest) / kMB, ok ? "ok" : "FAILED");
  plat::DeleteFile(path);
  return ok ? 0 : 1;
}
