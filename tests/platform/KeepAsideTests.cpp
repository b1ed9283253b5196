// A damaged user file kept aside: under a dated name of its own, never over an earlier one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/KeepAside.h"
#include "platform/base/Text.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The date, then a number for later files of the same day; each kept as it was.
TEST(KeepFileAside, KeptFilesNeverOverwriteEachOther) {
  const fs::path dir = fs::path(plat::ToUtf8(plat::GetTempFolder())) / ("tavrik_keepaside_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "Config.cfb";
  const std::u16string path = plat::FromUtf8(file.string());
  EXPECT_TRUE(plat::KeepFileAside(path).empty()) << "no file, nothing kept";
  std::vector<std::u16string> kept;
  for (char round = '1'; round <= '3'; ++round) {
    std::ofstream(file, std::ios::binary) << std::string(5, round);
    kept.push_back(plat::KeepFileAside(path));
    ASSERT_FALSE(kept.back().empty());
    EXPECT_FALSE(fs::exists(file));
  }
  const std::string base = plat::ToUtf8(kept[0]), name = file.string();
  ASSERT_EQ(base.size(), name.size() + 13);
  EXPECT_EQ(base.compare(0, name.size() + 5, name + ".bad-"), 0) << base;
  for (size_t i = name.size() + 5; i < base.size(); ++i) EXPECT_TRUE(std::isdigit(base[i])) << "a date YYYYMMDD";
  // Later rounds the same day take the numbers (a round after midnight takes the new date).
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string k = plat::ToUtf8(kept[i]);
    if (i > 0 && k.compare(0, base.size(), base) == 0) {
      EXPECT_EQ(k, base + "-" + std::to_string(i + 1));
    }
    EXPECT_EQ(ReadAll(k), std::string(5, char('1' + i))) << "each kept as it was";
  }
  fs::remove_all(dir);
}

}  // namespace
