// The brush presets file of a program started in a test's own folder: where it lies, its bytes,
// the damaged files the program kept aside beside it, and the brush bar's names it gave.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppHarness.h"
#include "panels/MyListBrush.h"

inline std::u16string PresetsFileIn(const std::u16string& folder) { return folder + u"/BRUSH/Config.cfb"; }

inline std::vector<uint8_t> ReadAll(const std::u16string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::u16string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Files in the BRUSH folder other than the presets file: the ones kept aside.
inline std::vector<std::u16string> KeptAsideIn(const std::u16string& folder) {
  std::vector<std::u16string> kept;
  for (const auto& e : std::filesystem::directory_iterator(U8(folder) + "/BRUSH"))
    if (e.path().filename() != "Config.cfb") kept.push_back(plat::FromUtf8(e.path().string()));
  return kept;
}

inline std::vector<std::u16string> BrushNames(const CMyListBrush* list) {
  std::vector<std::u16string> names;
  for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetEntry(i)->GetName());
  return names;
}
