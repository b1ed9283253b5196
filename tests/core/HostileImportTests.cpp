// Hostile PNG and JPEG files imported as the painter imports them, through the layer list:
// the head read, the memory check, the layer, the decode on the worker, the mip levels and
// the undo step. Each is decided within a second of processor time (the worker's included)
// and 64 MB of resident memory beyond the layer it keeps; a refused file leaves no row, no
// step and no layer behind, and says why.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "Codecs/HostileJpeg.h"
#include "Codecs/HostilePng.h"
#include "LayerImageFixture.h"
#include "common/DecisionBudget.h"
#include "common/PeakMemory.h"

namespace {

constexpr int64_t kSpare = int64_t(64) << 20;  // memory a decision may take beyond the layer kept

// AddressSanitizer writes the shadow of each block it hands out and takes back, an eighth of
// its size: for the layer of a 9000 x 9000 image, some 50 MB of resident pages that are the
// sanitizer's, not the import's.
int64_t SanitizerShadow(int64_t layerBytes) { return test_budget::kSanitized ? layerBytes / 8 : 0; }

// One file to import: its name (the extension picks the codec), how it is made, and the words
// its refusal must contain (nullptr: it loads).
struct ImportCase {
  std::string name;
  const char16_t* extension;
  std::function<Bytes()> make;
  const char* refusal;
};

std::vector<ImportCase> HostileImports() {
  std::vector<ImportCase> out;
  for (hostile_png::Case& c : hostile_png::HostileCases()) out.push_back({c.name, u".png", c.make, c.refusal});
  for (hostile_jpeg::Case& c : hostile_jpeg::HostileCases()) {
    auto bytes = std::make_shared<Bytes>(std::move(c.bytes));
    out.push_back({c.name, u".jpg", [bytes] { return *bytes; }, c.words});
  }
  return out;
}

struct Import {
  bool loaded = false;
  size_t fileBytes = 0;
  double cpuSeconds = 0;   // the process's processor time: the UI thread's and the worker's
  double wallSeconds = 0;
  int64_t grew = 0;        // the resident size's rise at its highest
  int64_t kept = 0;        // the memory of the layer kept, its mip levels included
  int64_t asked = 0;       // the memory of the layer the file's head asks for
  int rowsAdded = 0, stepsAdded = 0, layersLeft = 0;
  std::string words;       // what the painter was told
};

class HostileImportTest : public LayerImageTest {
 protected:
  // Writes the file and imports it; the file is gone again afterwards.
  Import Load(const ImportCase& c) {
    Import r;
    const std::u16string path = Path(u"hostile" + std::u16string(c.extension));
    {
      const Bytes bytes = c.make();
      r.fileBytes = bytes.size();
      WriteAll(path, bytes);
    }
    ImageInfo info{};
    GCompRef<OImageCodec> codec = NewImageCodec(&sys, ImageCodecFor(ImageExtension(path)));
    if (codec && codec->ReadInfo(path.c_str(), &info))
      r.asked = int64_t(realDevice->GetLayerMemorySize(int(info.width), int(info.height), int(info.format)));
    // What earlier cases freed goes back to the system, so that reusing it cannot hide growth.
    malloc_trim(0);
    ask.script.asked.clear();
    const int rows = list->GetCount();
    const uint32_t steps = space->GetUndoStore()->GetStepCount();
    const int32_t live = LiveLayers();
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    r.grew = test_memory::PeakGrowth([&] { r.loaded = list->LoadImage(path.c_str()) == TRUE; });
    r.cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    r.rowsAdded = list->GetCount() - rows;
    r.stepsAdded = int(space->GetUndoStore()->GetStepCount()) - int(steps);
    r.layersLeft = LiveLayers() - live;
    if (r.rowsAdded > 0) r.kept = int64_t(list->GetLayer(0)->GetMemorySize());
    for (const std::u16string& a : ask.script.asked) r.words += U8(a);
    plat::DeleteFile(path);
    return r;
  }
};

TEST_F(HostileImportTest, EachIsRefusedOrLoadedInUnderASecondAndWithin64MBBeyondTheLayerItKeeps) {
  for (const ImportCase& c : HostileImports()) {
    const Import r = Load(c);
    SCOPED_TRACE(c.name + ", a file of " + std::to_string(r.fileBytes) + " bytes; told: " + r.words);
    EXPECT_LT(r.cpuSeconds, test_budget::kDecisionSeconds);
    EXPECT_LT(r.grew - r.kept, kSpare + SanitizerShadow(r.asked)) << "grew " << (r.grew >> 20) << " MB, the layer kept " << (r.kept >> 20) << " MB";
    if (c.refusal) {
      EXPECT_FALSE(r.loaded);
      EXPECT_NE(r.words.find(c.refusal), std::string::npos);
      EXPECT_EQ(r.rowsAdded, 0);
      EXPECT_EQ(r.stepsAdded, 0);
      EXPECT_EQ(r.layersLeft, 0) << "nothing half-made stays";
    } else {
      EXPECT_TRUE(r.loaded);
      EXPECT_EQ(r.rowsAdded, 1);
      EXPECT_EQ(r.stepsAdded, 1);
      EXPECT_EQ(r.words, "");
    }
  }
}

// Not a test but a measurement, run by hand:
//   core_tests --gtest_also_run_disabled_tests --gtest_filter='*PrintsTheCostOfEachImport'
// prints, for each hostile file, a valid colour photograph of 9000 x 9000 and a progressive
// one of 10000 x 10000, the outcome, the processor and wall time, the peak resident growth of
// its import, the layer kept and the layer the file's head asked for. TAVRIK_IMPORT_CASE picks the cases whose name contains it.
TEST_F(HostileImportTest, DISABLED_PrintsTheCostOfEachImport) {
  std::vector<ImportCase> cases = HostileImports();
  cases.push_back({"valid colour photograph 9000 x 9000", u".jpg", [] {
                     hostile_jpeg::Encoding photo;
                     photo.width = photo.height = 9000;
                     return hostile_jpeg::Encode(photo);
                   },
                   nullptr});
  cases.push_back({"progressive colour photograph 10000 x 10000, 4:2:0", u".jpg", [] {
                     hostile_jpeg::Encoding photo;
                     photo.width = photo.height = 10000;
                     photo.progressive = true;
                     photo.sampling = 2;
                     return hostile_jpeg::Encode(photo);
                   },
                   nullptr});
  const char* only = std::getenv("TAVRIK_IMPORT_CASE");
  std::printf("| %-57s | %10s | %-7s | %8s | %8s | %9s | %9s | %9s |\n", "case", "file bytes", "outcome", "cpu s",
              "wall s", "peak MB", "kept MB", "head MB");
  for (const ImportCase& c : cases) {
    if (only && c.name.find(only) == std::string::npos) continue;
    const Import r = Load(c);
    std::printf("| %-57s | %10zu | %-7s | %8.3f | %8.3f | %9.1f | %9.1f | %9.1f |\n", c.name.c_str(), r.fileBytes,
                r.loaded ? "loaded" : "refused", r.cpuSeconds, r.wallSeconds, double(r.grew) / (1 << 20),
                double(r.kept) / (1 << 20), double(r.asked) / (1 << 20));
    std::fflush(stdout);
    if (r.rowsAdded > 0) space->Undo(1);  // the next case starts without it
  }
}

}  // namespace
