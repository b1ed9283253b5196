// A swap file of the undo or redo history changed or cut short behind the program's back: the
// undo or redo that reaches its step ends the history there with the notice in the status bar,
// as for a file that cannot be read at all. Nothing throws, no error is reported, the layers
// stay as that step left them, and undo, redo and painting go on with what is left.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AppHarness.h"
#include "frame/Resource.h"
#include "frame/ResourceIds.h"
#include "odata/OData.h"
#include "odata/OLayer.h"
#include "panels/MyListLayer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kUndoLost = u"撤销记录的交换文件无法读回：撤销到此为止，更早的步骤已丢失";
constexpr const char16_t* kRedoLost = u"重做记录的交换文件无法读回：重做到此为止，其余的步骤已丢失";

using Damage = void (*)(const fs::path& file);

void Overwrite(const fs::path& file, uintmax_t at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(at));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}
void FlipByte(const fs::path& file, uintmax_t at) {
  char c = 0;
  std::ifstream(file, std::ios::binary).seekg(std::streamoff(at)).get(c);
  Overwrite(file, at, std::string(1, char(c ^ 0x5A)));
}

// The filter's step in its file: a block of its own fields (the row and the layer's ID), then
// the layer's patch in whole pieces of NUVREL_FRAGMENT: the layer's place and size, its block
// map, the blocks' pixels, then the last piece's unused end. Taken in, such changes would throw
// out of Undo, restore wrong pixels or (past the patch) go unnoticed; a change anywhere in the
// file counts as the step lost.
uintmax_t PatchAt(const fs::path& file) { return fs::file_size(file) % NUVREL_FRAGMENT; }
const struct {
  const char* name;
  Damage damage;
} kDamages[] = {
    {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
    {"cut to nothing", [](const fs::path& f) { fs::resize_file(f, 0); }},
    {"the step's layer ID changed", [](const fs::path& f) { FlipByte(f, 4); }},
    {"the layer's place and size garbage",
     [](const fs::path& f) { Overwrite(f, PatchAt(f), std::string(LAYER_INFO_BYTES, '\xA7')); }},
    {"a block left out of the block map",
     [](const fs::path& f) { Overwrite(f, PatchAt(f) + LAYER_INFO_BYTES, std::string(1, '\0')); }},
    {"a byte among the pixels changed", [](const fs::path& f) { FlipByte(f, fs::file_size(f) / 2); }},
    {"the last byte changed", [](const fs::path& f) { FlipByte(f, fs::file_size(f) - 1); }},
};

class SwapFileDamageTest : public AppTest {
 protected:
  void SetUp() override {
    show = true;
    ASSERT_TRUE(Start());
  }
  // A colour document of opaque pixels whose layer backup is well past the size that is
  // swapped, and an empty status bar.
  void BigDocument() {
    NewDocument(CTavrikDoc::myNEW_COLOR, 1024, 768);
    List()->SetCurSelect(0);
    {
      LayerLock lock;
      ASSERT_TRUE(lock.Lock(Layer(), 0));
      for (int y = 0; y < lock.nHeight; ++y)
        for (int x = 0; x < lock.nWidth; ++x)
          reinterpret_cast<uint32_t*>(lock.Row(y))[x] = 0xFF000000u | uint32_t(x * 0x0301 + y * 0x050007);
    }
    // As a recorded edit leaves it: the paint tool's transaction holds the same pixels.
    Layer()->PAT_MarkSet(nullptr, nullptr);
    Layer()->PAT_Turn(FALSE);
    ASSERT_EQ(Space()->GetUndoStore()->GetStepCount(), 0u);
    Frame()->ShowStatus(u"");
    errors = app->GetSystem()->GetErrorCount();
  }
  OLayer* Layer() { return List()->GetLayer(0); }
  std::vector<uint32_t> Pixels() {
    LayerLock lock;
    EXPECT_TRUE(lock.Lock(Layer(), LYR_LOCK_READ));
    std::vector<uint32_t> out;
    for (int y = 0; y < lock.nHeight; ++y)
      out.insert(out.end(), reinterpret_cast<uint32_t*>(lock.Row(y)), reinterpret_cast<uint32_t*>(lock.Row(y)) + lock.nWidth);
    return out;
  }
  std::u16string Name() { return Layer()->GetName(); }
  // One large step: the brightness filter over the whole layer, kept.
  void Brighten(int bright) {
    onDialog = [bright](QDialog* d) {
      auto* filter = dynamic_cast<CDlgFilter*>(d);
      if (!filter) return int(QDialog::Rejected);
      filter->SetValue(0, bright);
      EXPECT_TRUE(filter->WaitIdle(10000));
      return int(QDialog::Accepted);
    };
    ASSERT_TRUE(Run(ID_LAYER_BRIGHT));
    onDialog = nullptr;
  }
  // The swap files of the undo (or redo) store in this process's swap folder.
  static std::vector<fs::path> SwapFiles(bool redo) {
    const std::string prefix = redo ? "qvredo" : "qvundo";
    const std::string folder = "tavrik-undo-" + std::to_string(::getpid()) + "-";
    std::vector<fs::path> files;
    for (const auto& d : fs::directory_iterator(U8(plat::GetTempFolder())))
      if (d.path().filename().string().rfind(folder, 0) == 0)
        for (const auto& f : fs::directory_iterator(d.path()))
          if (f.path().filename().string().rfind(prefix, 0) == 0) files.push_back(f.path());
    return files;
  }
  // Waits until the flush thread has swapped one step of the store out, written whole, and
  // damages that file.
  void DamageTheSwappedStep(bool redo, Damage damage) {
    ASSERT_TRUE(WaitFor([&] { return SwapFiles(redo).size() == 1; })) << "no step swapped";
    const uint32_t round = Space()->GetFlushRounds();
    ASSERT_TRUE(WaitFor([&] { return Space()->GetFlushRounds() > round; }));
    const std::vector<fs::path> files = SwapFiles(redo);
    ASSERT_EQ(files.size(), 1u);
    damage(files[0]);
  }
  // Undo (or redo) run over two steps and onto the damaged one ends the history there with
  // its notice and no error; the step's file went with it, the other side holds the two steps
  // and the layer is as the damaged step found it.
  void ExpectTheHistoryEndsThere(bool redo, const std::u16string& name, const std::vector<uint32_t>& pixels) {
    OUndoRecorder* from = redo ? Space()->GetRedoStore() : Space()->GetUndoStore();
    OUndoRecorder* to = redo ? Space()->GetUndoStore() : Space()->GetRedoStore();
    const char16_t* notice = redo ? kRedoLost : kUndoLost;
    ASSERT_NE(Frame()->GetPaneText(0), notice);
    RunTimes(redo ? ID_EDIT_REDO : ID_EDIT_UNDO, 3);
    EXPECT_EQ(Frame()->GetPaneText(0), notice);
    EXPECT_EQ(app->GetSystem()->GetErrorCount(), errors) << "no error reached the report";
    EXPECT_EQ(from->GetStepCount(), 0u) << "the history ends at the damaged step";
    EXPECT_EQ(to->GetStepCount(), 2u);
    EXPECT_EQ(Name(), name);
    EXPECT_TRUE(Pixels() == pixels) << "the layer is as the damaged step found it";
    EXPECT_TRUE(SwapFiles(redo).empty()) << "the damaged file went with its step";
  }
  // Runs the command n times, each handled (an error in a handler is reported, not handled).
  void RunTimes(UINT id, int n) {
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Run(id)) << "command " << id << ", time " << i + 1;
  }
  // Undo and redo still move between the states left, and a fade paints and undoes.
  void ExpectTheHistoryGoesOn(const std::u16string& older, const std::u16string& newer) {
    ASSERT_EQ(Name(), newer);
    RunTimes(ID_EDIT_UNDO, 2);
    EXPECT_EQ(Name(), older);
    RunTimes(ID_EDIT_REDO, 2);
    EXPECT_EQ(Name(), newer);
    const std::vector<uint32_t> before = Pixels();
    RunTimes(ID_PAINT_FADE, 1);
    EXPECT_TRUE(Pixels() != before) << "the fade painted";
    RunTimes(ID_EDIT_UNDO, 1);
    EXPECT_TRUE(Pixels() == before);
    EXPECT_EQ(app->GetSystem()->GetErrorCount(), errors);
  }

  uint32_t errors = 0;  // reported before the damage
};

// Steps, oldest first: the filter (swapped, then damaged), two renames. Undoing all undoes the
// renames and stops at the filter with the undo notice; the layer keeps the filter's pixels.
TEST_F(SwapFileDamageTest, ADamagedUndoStepEndsTheUndoThere) {
  for (const auto& k : kDamages) {
    SCOPED_TRACE(k.name);
    BigDocument();
    const std::u16string original = Name();
    Brighten(40);
    const std::vector<uint32_t> filtered = Pixels();
    ASSERT_TRUE(List()->RenameLayer(0, u"甲"));
    ASSERT_TRUE(List()->RenameLayer(0, u"乙"));
    ASSERT_NO_FATAL_FAILURE(DamageTheSwappedStep(false, k.damage));
    ExpectTheHistoryEndsThere(false, original, filtered);
    RunTimes(ID_EDIT_REDO, 2);
    ExpectTheHistoryGoesOn(original, u"乙");
  }
}

// Steps, oldest first: two renames, the filter. Undoing all puts the filter's inverse at the
// redo history's far end, where it is swapped and damaged; redoing all redoes the renames and
// stops there with the redo notice; the layer keeps its pixels from before the filter.
TEST_F(SwapFileDamageTest, ADamagedRedoStepEndsTheRedoThere) {
  for (const auto& k : kDamages) {
    SCOPED_TRACE(k.name);
    BigDocument();
    const std::u16string original = Name();
    const std::vector<uint32_t> plain = Pixels();
    ASSERT_TRUE(List()->RenameLayer(0, u"甲"));
    ASSERT_TRUE(List()->RenameLayer(0, u"乙"));
    Brighten(40);
    ASSERT_TRUE(Pixels() != plain);
    RunTimes(ID_EDIT_UNDO, 3);
    ASSERT_EQ(Name(), original);
    ASSERT_TRUE(Pixels() == plain);
    ASSERT_NO_FATAL_FAILURE(DamageTheSwappedStep(true, k.damage));
    ExpectTheHistoryEndsThere(true, u"乙", plain);
    ExpectTheHistoryGoesOn(original, u"乙");
  }
}

}  // namespace
