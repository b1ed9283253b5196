// The layer list with the real codecs registered, a scripted ask and a folder of its own, for
// the tests that read and write image files through it.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedLayerAsk.h"
#include "ToolFixture.h"
#include "XImageCodec.h"
#include "core/ImageFile.h"
#include "odata/GText.h"
#include "tools/OperDefault.h"

using Bytes = std::vector<uint8_t>;

// Reads the whole file as binary; a file that cannot be opened gives an empty vector.
inline Bytes ReadAll(const std::u16string& path) {
  std::ifstream in(plat::ToUtf8(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::u16string& path, const Bytes& bytes) {
  // The temporary stream opens for output, which truncates an existing file, and it closes at the
  // end of the statement, so the bytes are on disk when WriteAll returns.
  std::ofstream(plat::ToUtf8(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Remembers the path each file dialog was given before the script answers it.
class PresetRecordingAsk final : public ILayerAsk {
 public:
  int AskNewLayer(std::u16string* n, int* w, int* h) override { return script.AskNewLayer(n, w, h); }
  int AskMerge(int o) override { return script.AskMerge(o); }
  int AskConvertMode() override { return script.AskConvertMode(); }
  int AskRotate(int* d) override { return script.AskRotate(d); }
  BOOL AskScale(int* w, int* h) override { return script.AskScale(w, h); }
  BOOL AskImagePath(BOOL save, std::u16string* path) override {
    // Stored before the script runs, because the script may overwrite *path with its own answer.
    presets.push_back(*path);
    return script.AskImagePath(save, path);
  }
  int AskJpegQuality(int q) override { return script.AskJpegQuality(q); }
  BOOL Confirm(const char16_t* c, const char16_t* t) override { return script.Confirm(c, t); }
  CJobRunner* GetJobRunner() override { return script.GetJobRunner(); }
  ScriptedLayerAsk script;
  std::vector<std::u16string> presets;
};


class LayerImageTest : public ToolFixture {
 protected:
  // png: what "Kestrum" makes (a codec of the test's own where the job's outcome is the point).
  explicit LayerImageTest(ComponentFactory png = GCreateComponent<XKestrum>) {
    sys.Register(u"Kestrum", png);
    sys.Register(u"Sevlin", GCreateComponent<XSevlin>);
    sys.Register(u"Harsk", GCreateComponent<XHarsk>);
    list->SetAsk(&ask);
    // The space is 300 x 200, so a loaded layer is centred on (150, 100).
    Init(300, 200, new COperDefault());
  }
  std::u16string Path(const std::u16string& name) { return folder + u"/" + name; }
  std::vector<std::u16string> UndoLabels() {
    OUndoRecorder* undo = space->GetUndoStore();
    std::vector<const char16_t*> texts(undo->GetStepCount());
    // CopyStepList returns how many labels it copied, and the vector is trimmed to that count.
    texts.resize(undo->CopyStepList(texts.data(), UINT(texts.size())));
    return std::vector<std::u16string>(texts.begin(), texts.end());
  }
  // Writes a layer of the given pixels to a file through the codec.
  void WriteImage(const std::u16string& path, const char16_t* codec, int w, int h, int format, uint32_t seed) {
    GCompRef<OLayer> l = NewLayer(w, h, format, 99);
    Fill(l, seed);
    LayerLock lock;
    lock.Lock(l, 0);
    GCompRef<OImageCodec> c = NewImageCodec(&sys, codec);
    JobRecord job{};
    ASSERT_TRUE(c->Encode(path.c_str(), &lock, 100, 0, 0, &job));
    // Encode only prepares the job; calling its proc here runs the write on this thread, and a
    // failure shows the codec's error text.
    ASSERT_EQ(job.proc(job.object, &job, nullptr), TRUE) << U8(c->GetErrorText());
  }
  static void Fill(OLayer* l, uint32_t seed) {
    LayerLock lock;
    lock.Lock(l, 0);
    for (int y = 0; y < lock.nHeight; ++y)
      for (int x = 0; x < lock.nWidth; ++x) {
        // The multiplications wrap modulo 2^32; for example, x = 1, y = 0, seed = 5 gives
        // 2654435761 + 5 = 2654435766. Column 0 keeps v's own top byte as alpha, so with x = 0 and
        // y = 0 the pixel is just the seed and fully transparent, while every other column is made
        // opaque.
        const uint32_t v = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) + seed;
        if (lock.nPixelSize == 4) reinterpret_cast<uint32_t*>(lock.Row(y))[x] = v | (x == 0 ? 0 : 0xFF000000u);
        else reinterpret_cast<uint16_t*>(lock.Row(y))[x] = uint16_t((v & 0xFF) * 257);
      }
  }
  static std::vector<uint32_t> Pixels(OLayer* l) {
    LayerLock lock;
    lock.Lock(l, 0);
    std::vector<uint32_t> out;
    for (int y = 0; y < lock.nHeight; ++y)
      for (int x = 0; x < lock.nWidth; ++x)
        out.push_back(lock.nPixelSize == 4 ? reinterpret_cast<uint32_t*>(lock.Row(y))[x]
                                           : reinterpret_cast<uint16_t*>(lock.Row(y))[x]);
    return out;
  }

  // Handed to the list in the constructor; it holds the scripted answers and the recorded dialog
  // paths.
  PresetRecordingAsk ask;
};
