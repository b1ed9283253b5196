// The program's settings file at start-up and exit: one that cannot be read is moved aside and
// the user told once the window shows, the program runs on its defaults, and the exit writes a
// small file of the program's own keys that the next start reads whole. A file with a bad
// value or keys of others keeps every good value and is copied aside; a file kept elsewhere
// and linked to is read and written through its links; a link to a device or a pipe is left
// alone.
#include <sys/stat.h>

#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "AppHarness.h"
#include "frame/LastFolder.h"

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
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"1.5 MB", huge},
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

// A bad value, or keys of others, in a file of the program's: the window placement, the
// recent files and the last folder are kept, the bad value alone falls back to its default and
// is named, the file as it was is copied aside and the user told once; the exit writes the
// good values back, and the next start reads them without a word.
TEST_F(SettingsFileTest, ABadValueOrKeysOfOthersKeepEveryGoodValue) {
  std::string unknown;
  for (int i = 0; i < 20000; ++i) unknown += "[g" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  const struct {
    const char* what;
    std::function<std::string(std::string)> spoil;
    int pressure;            // read at start
    const char16_t* notice;  // in the notice
  } cases[] = {
      {"a pressure that is banana",
       [](std::string b) { return b.replace(b.find("nTabletPressure=40"), 18, "nTabletPressure=banana"); }, 75,
       u"“Configure/nTabletPressure”：值不是整数"},
      {"20000 keys the program never writes", [&](std::string b) { return b + unknown; }, 40,
       u"文件中有 20000 个键不属于本程序"},
  };
  onBox = [](const char16_t*, const char16_t*, UINT) { return gui::IDOK; };
  show = true;
  const std::u16string document = folder + u"/画.kelv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What an earlier run left, then spoiled.
    UseFreshSettings();
    const std::pair<const char16_t*, int> placement[] = {
        {u"main.left", 60}, {u"main.top", 50}, {u"main.right", 700}, {u"main.bottom", 530}};
    for (const auto& [key, value] : placement) gui::Settings::WriteInt(u"windows", key, value);
    gui::Settings::WriteInt(u"Settings", u"bIsFirstRun", 0);
    gui::Settings::WriteInt(u"Configure", u"nTabletPressure", 40);
    gui::Settings::WriteString(u"Recent File List", u"File1", document.c_str());
    gui::Settings::WriteString(u"Settings", u"LastFolder", folder.c_str());
    ASSERT_TRUE(gui::Settings::Flush());
    gui::Settings::UseFile(settingsFile);
    const std::string spoiled = c.spoil(ReadAll(File()));
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << spoiled;

    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Boxes(), 1u) << "told once";
    EXPECT_EQ(app->nTabletPressure, c.pressure);
    EXPECT_EQ(app->GetRecentFiles(), std::vector<std::u16string>{document});
    EXPECT_EQ(lastfolder::Get(), folder);
    const QRect placed = Frame()->GetMainWindow()->geometry();
    EXPECT_EQ(placed, QRect(60, 50, 640, 480)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(ReadAll(Kept()[0]), spoiled) << "kept byte for byte";
    EXPECT_NE(lastBoxText.find(c.notice), std::u16string::npos) << U8(lastBoxText);
    EXPECT_NE(lastBoxText.find(u"原文件已原样另存为：\n" + plat::FromUtf8(Kept()[0].string())), std::u16string::npos);
    Stop();

    const std::string written = ReadAll(File());
    EXPECT_EQ(written.find("banana"), std::string::npos);
    EXPECT_EQ(written.find("[g1]"), std::string::npos);
    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Boxes(), 0u);
    EXPECT_EQ(app->GetRecentFiles(), std::vector<std::u16string>{document});
    EXPECT_EQ(lastfolder::Get(), folder);
    EXPECT_EQ(Frame()->GetMainWindow()->geometry(), QRect(60, 50, 640, 480));
    Stop();
    EXPECT_EQ(Kept().size(), 1u);
    for (const auto& k : Kept()) fs::remove(k);
  }
}

// A settings file kept in a dotfiles folder and linked to (absolutely, relatively, through a
// chain): read through the links, and the exit writes the new values into the file at their
// end, the links kept and nothing left beside it.
TEST_F(SettingsFileTest, ALinkedSettingsFileIsReadAndWrittenThroughItsLinks) {
  const fs::path dotfiles = fs::path(U8(folder)) / "dotfiles", target = dotfiles / "deep" / "Tavrik.conf";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, fs::path>> links;  // (link beside the settings or in dotfiles, what it holds)
  } cases[] = {
      {"an absolute link", {{"", target}}},
      {"a relative link", {{"", "dotfiles/deep/Tavrik.conf"}}},
      {"a chain of links", {{"dotfiles/hop", "deep/Tavrik.conf"}, {"", "dotfiles/hop"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshSettings();
    fs::remove_all(dotfiles);
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "[Configure]\nnTabletPressure=33\n";
    for (const auto& [at, to] : c.links) fs::create_symlink(to, at.empty() ? File() : fs::path(U8(folder)) / at);
    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->nTabletPressure, 33) << "read through the links";
    app->nTabletPressure = 44;
    Stop();
    EXPECT_EQ(Boxes(), 0u);
    for (const auto& [at, to] : c.links) {
      const fs::path link = at.empty() ? File() : fs::path(U8(folder)) / at;
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), to) << link;
    }
    const std::string written = ReadAll(target);
    EXPECT_NE(written.find("nTabletPressure=44"), std::string::npos) << written;
    EXPECT_NE(written.find("[windows]"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1)
        << "no temporary or kept file beside the target";
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->nTabletPressure, 44);
    Stop();
  }
}

// A settings name that is a link to a device or to a pipe nobody writes: the start neither
// reads it (nor hangs) nor does the exit replace it; the user is told once, and the program
// runs on its defaults.
TEST_F(SettingsFileTest, ASettingsLinkToADeviceOrAPipeIsLeftAloneAndTold) {
  const fs::path pipe = fs::path(U8(folder)) / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  onBox = [](const char16_t*, const char16_t*, UINT) { return gui::IDOK; };
  show = true;
  for (const fs::path& to : {fs::path("/dev/zero"), pipe}) {
    SCOPED_TRACE(to.string());
    UseFreshSettings();
    fs::create_symlink(to, File());
    log.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Boxes(), 1u) << "told once";
    EXPECT_EQ(lastBoxText.rfind(u"设置文件无法使用：\n" + settingsFile, 0), 0u) << U8(lastBoxText);
    EXPECT_NE(lastBoxText.find(u"不是普通文件"), std::u16string::npos) << U8(lastBoxText);
    EXPECT_EQ(app->nTabletPressure, 75) << "the default";
    app->nTabletPressure = 40;
    Stop();
    EXPECT_EQ(Boxes(), 1u);
    EXPECT_EQ(fs::read_symlink(File()), to);
    EXPECT_TRUE(Kept().empty());
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace
