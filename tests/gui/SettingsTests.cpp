// Settings on a test file: values survive a reload, integers read back clamped; a file that
// cannot be read is moved aside and the settings start from the defaults; a refused value or
// keys of others are copied aside with the rest of the values kept; a link to a device or a
// pipe is left alone; and what is written holds the declared keys alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/gui/Settings.h"

namespace {

using gui::Settings;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = std::filesystem::temp_directory_path() /
             ("tavrik-settings-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    std::filesystem::remove(m_path);
    Settings::UseFile(plat::FromUtf8(m_path.string()));
  }
  void TearDown() override {
    Settings::UseFile(plat::FromUtf8(m_path.string() + ".unused"));
    std::filesystem::remove(m_path);
  }
  void Reload() { Settings::UseFile(plat::FromUtf8(m_path.string())); }
  std::filesystem::path m_path;
};

TEST_F(SettingsFile, ValuesSurviveAReload) {
  EXPECT_TRUE(Settings::WriteInt(u"Configure", u"nSpaceWidth", 1234));
  EXPECT_TRUE(Settings::WriteInt(u"windows", u"main.left", -20));
  EXPECT_TRUE(Settings::WriteString(u"Settings", u"name", u"图层 one"));
  const uint8_t blob[] = {0, 1, 0xFF, 0x80, 0};
  EXPECT_TRUE(Settings::WriteBinary(u"Set", u"Bar0", blob, sizeof blob));
  EXPECT_TRUE(Settings::Flush());
  Reload();
  EXPECT_EQ(Settings::ReadInt(u"Configure", u"nSpaceWidth", 1000, 1, 10000), 1234);
  EXPECT_EQ(Settings::ReadInt(u"windows", u"main.left", 0, -100000, 100000), -20);
  EXPECT_EQ(Settings::ReadString(u"Settings", u"name"), u"图层 one");
  std::vector<uint8_t> back;
  EXPECT_TRUE(Settings::ReadBinary(u"Set", u"Bar0", &back));
  EXPECT_EQ(back, std::vector<uint8_t>(blob, blob + sizeof blob));
  EXPECT_FALSE(Settings::ReadBinary(u"Set", u"Bar9", &back));
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(Settings::Contains(u"Configure", u"nSpaceWidth"));
  Settings::Remove(u"Configure", u"nSpaceWidth");
  EXPECT_FALSE(Settings::Contains(u"Configure", u"nSpaceWidth"));
  EXPECT_EQ(Settings::ReadString(u"Settings", u"absent", u"dflt"), u"dflt");
}

TEST_F(SettingsFile, IntegersAreClampedWhenRead) {
  // What another program (or a hand edit) may have left in the file.
  {
    std::ofstream f(m_path);
    f << "[Configure]\n"
         "nTabletPressure=5000\n"
         "nMouseTolerance=-7\n"
         "nStartupCreateLayer=abc\n"
         "nSpaceWidth=99999999999\n"
         "nSpaceHeight=640\n";
  }
  Reload();
  const struct {
    const char16_t* key;
    int def, min, max, expected;
  } cases[] = {
      {u"nTabletPressure", 75, 0, 100, 100},
      {u"nMouseTolerance", 1, 0, 16, 0},
      {u"nStartupCreateLayer", 1, 0, 2, 1},        // not a number: the default
      {u"nSpaceWidth", 1000, 1, 10000, 10000},     // beyond 32 bits
      {u"nSpaceHeight", 1000, 1, 10000, 640},
      {u"nFlowerAlphaEnable", 0, 0, 1, 0},         // absent
      {u"nMouseClickInterval", 300, 350, 5000, 350},  // a default outside is clamped too
  };
  for (const auto& c : cases)
    EXPECT_EQ(Settings::ReadInt(u"Configure", c.key, c.def, c.min, c.max), c.expected)
        << plat::ToUtf8(c.key);
}

// The keys of a small program: an integer, a binary value, a text, and a section of at most
// three binary values of 8 bytes.
std::vector<gui::SettingKey> Keys() {
  return {{u"windows", u"main.left", gui::SettingType::Int},
          {u"Set", u"State", gui::SettingType::Binary, 1024},
          {u"Settings", u"LastFolder", gui::SettingType::Text, 64},
          {u"XFilter", u"", gui::SettingType::Binary, 8, 3}};
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class DeclaredSettings : public SettingsFile {
 protected:
  void TearDown() override {
    SettingsFile::TearDown();
    for (const auto& e : std::filesystem::directory_iterator(m_path.parent_path()))
      if (e.path().filename().string().rfind(m_path.filename().string() + ".bad-", 0) == 0)
        std::filesystem::remove(e.path());
  }
  // What the program writes in a run: every kind of value.
  static void WriteAllKinds() {
    const uint8_t state[300] = {0, 1, 2, 0xFF, 0x80, '\n', '=', '[', 0};
    const uint8_t filter[8] = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(Settings::WriteInt(u"windows", u"main.left", -20));
    EXPECT_TRUE(Settings::WriteBinary(u"Set", u"State", state, sizeof state));
    EXPECT_TRUE(Settings::WriteString(u"Settings", u"LastFolder", u"/home/用户/图, \"画\"=1;"));
    EXPECT_TRUE(Settings::WriteBinary(u"XFilter", u"XBlur", filter, sizeof filter));
  }
  static void ExpectAllKinds() {
    EXPECT_EQ(Settings::ReadInt(u"windows", u"main.left", 0, -100, 100), -20);
    std::vector<uint8_t> state, filter;
    EXPECT_TRUE(Settings::ReadBinary(u"Set", u"State", &state));
    EXPECT_EQ(state.size(), 300u);
    EXPECT_EQ(state[3], 0xFF);
    EXPECT_EQ(Settings::ReadString(u"Settings", u"LastFolder"), u"/home/用户/图, \"画\"=1;");
    EXPECT_TRUE(Settings::ReadBinary(u"XFilter", u"XBlur", &filter));
    EXPECT_EQ(filter.size(), 8u);
  }
  // Whether the value under "section/key" reads as WriteAllKinds wrote it.
  static bool AsWritten(const std::u16string& key) {
    std::vector<uint8_t> v;
    if (key == u"windows/main.left") return Settings::ReadInt(u"windows", u"main.left", 0, -100, 100) == -20;
    if (key == u"Set/State") return Settings::ReadBinary(u"Set", u"State", &v) && v.size() == 300 && v[3] == 0xFF;
    if (key == u"Settings/LastFolder") return Settings::ReadString(u"Settings", u"LastFolder") == u"/home/用户/图, \"画\"=1;";
    return Settings::ReadBinary(u"XFilter", u"XBlur", &v) && v == std::vector<uint8_t>{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  }
  // A start on a file of these bytes, with nothing pending and nothing kept before.
  gui::SettingsCheck StartWith(const std::string& bytes) {
    for (const auto& k : Kept()) std::filesystem::remove(k);
    Settings::UseFile(u"");
    WriteAll(m_path, bytes);
    Reload();
    return Settings::Declare(Keys());
  }
  // A healthy file as the program writes it.
  std::string Healthy() {
    Settings::Declare(Keys());
    WriteAllKinds();
    EXPECT_TRUE(Settings::Flush());
    return ReadAll(m_path);
  }
  std::vector<std::filesystem::path> Kept() const {
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(m_path.parent_path()))
      if (e.path().filename().string().rfind(m_path.filename().string() + ".bad-", 0) == 0) kept.push_back(e.path());
    return kept;
  }
};

// Files that cannot be read at all: each moved aside byte for byte with the reason, the
// defaults in force, and the file written afterwards small and read whole at the next start.
TEST_F(DeclaredSettings, ADamagedFileIsMovedAsideAndTheDefaultsAreUsed) {
  const std::string healthy = Healthy();
  ASSERT_NE(healthy.find("@ByteArray("), std::string::npos);
  std::string huge, random(4096, '\0');
  while (huge.size() <= 1u << 20) huge += "[windows]\nmain.left=" + std::to_string(huge.size()) + "\n";
  uint32_t x = 12345;
  for (char& c : random) c = char((x = x * 1103515245u + 12345u) >> 24);
  random.back() = '\n';  // the last line ends: the bytes themselves are what is wrong
  const struct {
    const char* what;
    std::string bytes;
    const char16_t* why;
  } cases[] = {
      {"cut in its binary value", healthy.substr(0, healthy.find("@ByteArray(") + 40), u"一行中途结束"},
      {"random bytes", random, u"文本以外的字节"},
      {"far larger than the program writes", huge, u"远超程序写出的大小"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const gui::SettingsCheck check = StartWith(c.bytes);
    EXPECT_EQ(check.outcome, gui::SettingsCheck::KeptAside);
    EXPECT_NE(check.reason.find(c.why), std::u16string::npos) << plat::ToUtf8(check.reason);
    EXPECT_EQ(check.file, plat::FromUtf8(m_path.string()));
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(plat::FromUtf8(Kept()[0].string()), check.kept);
    EXPECT_EQ(ReadAll(Kept()[0]), c.bytes) << "the original bytes kept";
    EXPECT_FALSE(std::filesystem::exists(m_path));
    // The defaults.
    EXPECT_EQ(Settings::ReadInt(u"windows", u"main.left", 7, -100, 100), 7);
    EXPECT_FALSE(Settings::Contains(u"Set", u"State"));
    EXPECT_EQ(Settings::ReadString(u"Settings", u"LastFolder", u"none"), u"none");
    // Written at exit: small, and read whole at the next start.
    WriteAllKinds();
    ASSERT_TRUE(Settings::Flush());
    EXPECT_LT(std::filesystem::file_size(m_path), 2000u);
    Reload();
    EXPECT_EQ(Settings::Declare(Keys()).outcome, gui::SettingsCheck::Read);
    ExpectAllKinds();
  }
}

// A file with keys of others: the program's values are read as written, the file as it was is
// copied aside before anything is written, the keys of others are named, and the next write
// holds the program's keys alone.
TEST_F(DeclaredSettings, KeysOfOthersAreCopiedAsideAndTheProgramsKeysAloneRewritten) {
  const std::string healthy = Healthy();
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += "[junk" + std::to_string(i) + "]\nkey=" + std::to_string(i) + "\n";
  const struct {
    const char* what;
    std::string bytes;
    size_t foreign;
  } cases[] = {
      {"a few keys of others", healthy + "[Other]\nforeign=1\n[windows]\nmain.unknown=5\n", 2},
      {"5000 keys the program never writes", healthy + junk, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::SettingsCheck check = StartWith(c.bytes);
    EXPECT_EQ(check.outcome, gui::SettingsCheck::PartlyRead);
    EXPECT_TRUE(check.refused.empty());
    ASSERT_EQ(check.foreign.size(), c.foreign);
    if (c.foreign == 2) {
      std::sort(check.foreign.begin(), check.foreign.end());
      EXPECT_EQ(check.foreign, (std::vector<std::u16string>{u"Other/foreign", u"windows/main.unknown"}));
    }
    ASSERT_EQ(Kept().size(), 1u) << "copied before the first write";
    EXPECT_EQ(plat::FromUtf8(Kept()[0].string()), check.kept);
    EXPECT_EQ(ReadAll(Kept()[0]), c.bytes);
    EXPECT_EQ(ReadAll(m_path), c.bytes) << "the file itself stays until the settings are written";
    ExpectAllKinds();
    EXPECT_FALSE(Settings::Contains(u"Other", u"foreign"));
    ASSERT_TRUE(Settings::Flush());
    const std::string rewritten = ReadAll(m_path);
    EXPECT_EQ(rewritten.find("foreign"), std::string::npos);
    EXPECT_EQ(rewritten.find("unknown"), std::string::npos);
    EXPECT_EQ(rewritten.find("junk"), std::string::npos);
    EXPECT_LE(rewritten.size(), healthy.size());
    Reload();
    check = Settings::Declare(Keys());
    EXPECT_EQ(check.outcome, gui::SettingsCheck::Read);
    ExpectAllKinds();
    EXPECT_EQ(Kept().size(), 1u) << "no second copy";
    // Unchanged settings are not written again; stored values out of range are still clamped.
    ASSERT_TRUE(Settings::Flush());
    EXPECT_EQ(ReadAll(m_path), rewritten);
    EXPECT_EQ(Settings::ReadInt(u"windows", u"main.left", 0, 0, 100), 0);
  }
}

// Values the program would not write: each falls back to its default alone and is named with
// the reason, every other value is kept, the file as it was is copied aside before anything is
// written, and the next write leaves the refused value out.
TEST_F(DeclaredSettings, ARefusedValueFallsBackAloneAndTheFileIsCopiedAside) {
  const std::string healthy = Healthy();
  // The healthy file with the line of one key replaced.
  auto lineOf = [&](const std::string& key) {
    const size_t at = healthy.find("\n" + key + "=") + 1;
    return std::make_pair(at, healthy.find('\n', at));
  };
  auto with = [&](const std::string& key, const std::string& line) {
    const auto [at, end] = lineOf(key);
    return healthy.substr(0, at) + line + healthy.substr(end);
  };
  const auto [blurAt, blurEnd] = lineOf("XBlur");
  const std::string blur = healthy.substr(blurAt, blurEnd - blurAt);
  const struct {
    const char* what;
    std::string bytes;
    const char16_t* key;
    const char16_t* why;
    bool othersThere = true;  // false: the file ends before the other keys
  } cases[] = {
      {"an integer that is text", with("main.left", "main.left=abc"), u"windows/main.left", u"值不是整数"},
      {"an integer beyond 64 bits", with("main.left", "main.left=99999999999999999999999"), u"windows/main.left",
       u"值不是整数"},
      {"a text where binary belongs", with("State", "State=hello"), u"Set/State", u"值不是二进制数据"},
      {"a list where text belongs", with("LastFolder", "LastFolder=a, b"), u"Settings/LastFolder", u"值不是文本"},
      {"a text longer than the program writes", with("LastFolder", "LastFolder=" + std::string(65, 'x')),
       u"Settings/LastFolder", u"超出程序写出的长度"},
      {"binary larger than the program writes", with("XBlur", "XBlur=@ByteArray(123456789)"), u"XFilter/XBlur",
       u"超出程序写出的长度"},
      {"more filters than the program keeps", with("XBlur", blur + "\na=@ByteArray(1)\nb=@ByteArray(2)\nc=@ByteArray(3)"),
       u"XFilter/c", u"多于程序写出的 3 个"},
      {"cut after a line, in the binary value", healthy.substr(0, healthy.find("@ByteArray(") + 11) + "\n",
       u"Set/State", u"值不是二进制数据", false},
  };
  const std::u16string kinds[] = {u"windows/main.left", u"Set/State", u"Settings/LastFolder", u"XFilter/XBlur"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const gui::SettingsCheck check = StartWith(c.bytes);
    EXPECT_EQ(check.outcome, gui::SettingsCheck::PartlyRead);
    ASSERT_EQ(check.refused.size(), 1u);
    EXPECT_EQ(check.refused[0].key, c.key);
    EXPECT_NE(check.refused[0].why.find(c.why), std::u16string::npos) << plat::ToUtf8(check.refused[0].why);
    EXPECT_TRUE(check.foreign.empty());
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(plat::FromUtf8(Kept()[0].string()), check.kept);
    EXPECT_EQ(ReadAll(Kept()[0]), c.bytes) << "the original bytes kept";
    EXPECT_EQ(ReadAll(m_path), c.bytes) << "the file itself stays until the settings are written";
    const std::u16string key = c.key;
    const size_t slash = key.find(u'/');
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round ? "read again after the write" : "as read");
      EXPECT_FALSE(Settings::Contains(key.substr(0, slash).c_str(), key.substr(slash + 1).c_str())) << "the default";
      for (const std::u16string& kind : kinds)
        EXPECT_EQ(AsWritten(kind), kind != key && c.othersThere) << plat::ToUtf8(kind);
      ASSERT_TRUE(Settings::Flush());
      Reload();
      EXPECT_EQ(Settings::Declare(Keys()).outcome, gui::SettingsCheck::Read);
    }
    EXPECT_EQ(Kept().size(), 1u);
  }
}

// Only the declared keys, with values the next read takes, are written.
TEST_F(DeclaredSettings, WritesOutsideTheDeclaredKeysAreRefused) {
  Settings::Declare(Keys());
  const uint8_t nine[9] = {}, eight[8] = {};
  EXPECT_FALSE(Settings::WriteInt(u"windows", u"main.unknown", 1));
  EXPECT_FALSE(Settings::WriteString(u"windows", u"main.left", u"text"));
  EXPECT_FALSE(Settings::WriteString(u"Settings", u"LastFolder", std::u16string(65, u'x').c_str()));
  EXPECT_FALSE(Settings::WriteBinary(u"XFilter", u"a", nine, sizeof nine));
  for (const char16_t* k : {u"a", u"b", u"c"}) EXPECT_TRUE(Settings::WriteBinary(u"XFilter", k, eight, sizeof eight));
  EXPECT_FALSE(Settings::WriteBinary(u"XFilter", u"d", eight, sizeof eight)) << "a fourth filter";
  EXPECT_TRUE(Settings::WriteBinary(u"XFilter", u"a", eight, 4)) << "a known one again";
  EXPECT_FALSE(Settings::Contains(u"windows", u"main.unknown"));
  ASSERT_TRUE(Settings::Flush());
  Reload();
  EXPECT_EQ(Settings::Declare(Keys()).outcome, gui::SettingsCheck::Read);
}

// A settings name that leads to no regular file is never opened (a pipe nobody writes would
// hang the start) nor replaced, and says why; the settings run on their defaults.
TEST_F(DeclaredSettings, ASettingsLinkToADeviceOrAPipeIsNeitherReadNorWritten) {
  const std::filesystem::path pipe = m_path.string() + ".pipe";
  std::filesystem::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::filesystem::path& to : {std::filesystem::path("/dev/zero"), pipe}) {
    SCOPED_TRACE(to.string());
    Settings::UseFile(u"");
    std::filesystem::remove(m_path);
    std::filesystem::create_symlink(to, m_path);
    Reload();
    const gui::SettingsCheck check = Settings::Declare(Keys());
    EXPECT_EQ(check.outcome, gui::SettingsCheck::Unusable);
    EXPECT_NE(check.reason.find(u"不是普通文件"), std::u16string::npos) << plat::ToUtf8(check.reason);
    EXPECT_EQ(Settings::ReadInt(u"windows", u"main.left", 7, -100, 100), 7);
    WriteAllKinds();
    EXPECT_FALSE(Settings::Flush());
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(std::filesystem::read_symlink(m_path), to);
    EXPECT_TRUE(Kept().empty());
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  std::filesystem::remove(pipe);
}

// A second damaged file goes aside under a name of its own, moved (it could not be read) or
// copied (a bad value): the files kept before stay as they were.
TEST_F(DeclaredSettings, ASecondDamageNeverOverwritesTheFirstKeptFile) {
  const struct {
    std::string bytes;
    gui::SettingsCheck::Outcome outcome;
  } rounds[] = {
      {"[windows]\nmain.left=first", gui::SettingsCheck::KeptAside},
      {"[windows]\nmain.left=second\n", gui::SettingsCheck::PartlyRead},
      {"[windows]\nmain.left=third\n", gui::SettingsCheck::PartlyRead},
  };
  std::vector<std::u16string> kept;
  for (const auto& r : rounds) {
    Settings::UseFile(u"");
    WriteAll(m_path, r.bytes);
    Reload();
    const gui::SettingsCheck check = Settings::Declare(Keys());
    ASSERT_EQ(check.outcome, r.outcome);
    kept.push_back(check.kept);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(ReadAll(plat::ToUtf8(kept[i])), rounds[i].bytes);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(kept[i], kept[j]);
  }
  EXPECT_EQ(Kept().size(), 3u);
}

}  // namespace
