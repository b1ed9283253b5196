// The program's settings file at start-up and exit: a damaged one is moved aside and the user
// told once the window shows, the program runs on its defaults, and the exit writes a small
// file of the program's own keys that the next start reads whole.
#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "AppHarness.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsFileTest : public AppTest {
 protected:
  fs::path File() const { return fs::path(U8(settingsFile)); }
  std::vector<fs::path> Kept() const {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(File().parent_path()))
      if (e.path().filename().string().rfind(File().filename().string() + ".bad-", 0) == 0) kept.push_back(e.path());
    return kept;
  }
  size_t Boxes() const { return size_t(std::count(log.begin(), log.end(), u"box:设置")); }
};

TEST_F(SettingsFileTest, ADamagedFileIsKeptAsideTheUserToldAndTheDefaultsUsed) {
  std::string huge(1536 << 10, 'x');
  for (size_t i = 0; i < huge.size(); i += 64) huge[i] = '\n';
  std::string unknown;
  for (int i = 0; i < 20000; ++i) unknown += "[g" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"1.5 MB", huge},
      {"20000 keys the program never writes", unknown},
      {"a pressure that is text", "[Configure]\nnTabletPressure=strong\n"},
      {"cut in a line", "[Configure]\nnTabletPressure=40\nnMouseTol"},
  };
  bool visible = false;
  onBox = [&](const char16_t*, const char16_t* caption, UINT) {
    if (std::u16string(caption) == u"设置") visible = Frame()->GetMainWindow()->isVisible();
    return gui::IDOK;
  };
  show = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshSettings();
    std::ofstream(File(), std::ios::binary) << c.bytes;
    log.clear();
    visible = false;
    ASSERT_TRUE(Start());
    EXPECT_EQ(Boxes(), 1u) << "told once";
    EXPECT_TRUE(visible) << "with the window up";
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(ReadAll(Kept()[0]), c.bytes) << "kept byte for byte";
    EXPECT_EQ(lastBoxText.rfind(u"设置文件已损坏，已改名为：\n" + plat::FromUtf8(Kept()[0].string()), 0), 0u)
        << U8(lastBoxText);
    EXPECT_NE(lastBoxText.find(u"程序使用默认设置。"), std::u16string::npos);
    EXPECT_EQ(app->nTabletPressure, 75) << "the default";
    app->nTabletPressure = 40;
    Stop();

    // The exit wrote the program's keys alone, and the next start reads them without a word.
    const std::string written = ReadAll(File());
    EXPECT_LT(written.size(), 8000u);
    for (const char* key : {"[Configure]", "nTabletPressure=40", "[windows]", "main.left=", "[Set]", "State=@ByteArray(",
                            "[Settings]", "bIsFirstRun=0"})
      EXPECT_NE(written.find(key), std::string::npos) << key;
    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_EQ(app->nTabletPressure, 40);
    Stop();
    EXPECT_EQ(Kept().size(), 1u);
    for (const auto& k : Kept()) fs::remove(k);
  }
}

}  // namespace
