// User files named through symbolic links: read from and written to the end of the chain with
// the links kept; a name that leads to no regular file is refused before anything opens it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/KeepAside.h"
#include "platform/base/Text.h"
#include "platform/base/UserFile.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UserFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(plat::ToUtf8(plat::GetTempFolder())) /
          ("tavrik_userfile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "dotfiles" / "deep");
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::u16string U16(const fs::path& p) { return plat::FromUtf8(p.string()); }
  // How many names a folder holds.
  static size_t Entries(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  fs::path dir;
};

// Absolute, relative and chained links, and a plain file: the write lands in the target, each
// link still points where it did, and no temporary file stays beside the target.
TEST_F(UserFileTest, AWriteGoesThroughTheLinksAndKeepsThem) {
  const fs::path target = dir / "dotfiles" / "deep" / "Tavrik.conf", name = dir / "config" / "Tavrik.conf";
  const struct {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // (link, what it holds), made in order
  } cases[] = {
      {"a plain file", {}},
      {"an absolute link", {{name, target}}},
      {"a relative link", {{name, "../dotfiles/deep/Tavrik.conf"}}},
      {"a chain: relative, absolute, relative",
       {{dir / "dotfiles" / "hop2", "deep/Tavrik.conf"}, {dir / "hop1", dir / "dotfiles" / "hop2"}, {name, "../hop1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "dotfiles" / "deep");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
    const fs::path file = c.links.empty() ? name : target;
    std::ofstream(file) << "old";
    ::chmod(file.c_str(), 0640);

    const plat::UserFile resolved = plat::ResolveUserFile(U16(name));
    EXPECT_EQ(resolved.state, plat::UserFile::Regular);
    EXPECT_EQ(resolved.linked, !c.links.empty());
    EXPECT_EQ(plat::ToUtf8(resolved.target), c.links.empty() ? name.string() : fs::canonical(file).string())
        << "a link's target named plainly";

    std::u16string why;
    ASSERT_TRUE(plat::ReplaceUserFile(U16(name), "new", 3, &why)) << plat::ToUtf8(why);
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file's permissions";
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), to) << link;
    }
    EXPECT_EQ(Entries(file.parent_path()), 1u) << "no temporary left";
  }
}

// A link to a file not made yet, in a folder that exists, is created there at the first write;
// with its folder missing too, nothing is made.
TEST_F(UserFileTest, ADanglingLinkIsCreatedOnlyWhereItsFolderIs) {
  const fs::path name = dir / "config" / "Tavrik.conf", target = dir / "dotfiles" / "Tavrik.conf";
  fs::create_symlink("../dotfiles/Tavrik.conf", name);
  EXPECT_EQ(plat::ResolveUserFile(U16(name)).state, plat::UserFile::Missing);
  ASSERT_TRUE(plat::ReplaceUserFile(U16(name), "made", 4, nullptr));
  EXPECT_TRUE(fs::is_symlink(name));
  EXPECT_EQ(ReadAll(target), "made");

  const fs::path stray = dir / "config" / "Stray.conf";
  fs::create_symlink(dir / "nowhere" / "Stray.conf", stray);
  const plat::UserFile r = plat::ResolveUserFile(U16(stray));
  EXPECT_EQ(r.state, plat::UserFile::Unusable);
  EXPECT_NE(r.reason.find(u"文件夹也不存在"), std::u16string::npos) << plat::ToUtf8(r.reason);
  std::u16string why;
  EXPECT_FALSE(plat::ReplaceUserFile(U16(stray), "x", 1, &why));
  EXPECT_EQ(why, r.reason);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(stray));
}

// Names that lead to no regular file: refused with the reason, neither opened nor replaced (a
// pipe nobody writes would hang an open for reading).
TEST_F(UserFileTest, ANameThatLeadsToNoRegularFileIsNeitherReadNorWritten) {
  const fs::path pipe = dir / "dotfiles" / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("loop2", dir / "config" / "loop1");
  fs::create_symlink("loop1", dir / "config" / "loop2");
  const struct {
    const char* what;
    fs::path link;  // empty: the name is the thing itself
    fs::path thing;
    const char16_t* why;
  } cases[] = {
      {"a link to /dev/zero", dir / "config" / "zero", "/dev/zero", u"一个设备"},
      {"a link to a pipe", dir / "config" / "fifo", pipe, u"一个管道"},
      {"a link to a folder", dir / "config" / "folder", dir / "dotfiles", u"一个文件夹"},
      {"a pipe itself", {}, pipe, u"一个管道"},
      {"a loop of links", {}, dir / "config" / "loop1", u"到不了文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.link.empty()) fs::create_symlink(c.thing, c.link);
    const fs::path name = c.link.empty() ? c.thing : c.link;
    const plat::UserFile r = plat::ResolveUserFile(U16(name));
    EXPECT_EQ(r.state, plat::UserFile::Unusable);
    EXPECT_NE(r.reason.find(c.why), std::u16string::npos) << plat::ToUtf8(r.reason);
    EXPECT_FALSE(plat::ReplaceUserFile(U16(name), "x", 1, nullptr));
    if (!c.link.empty()) {
      EXPECT_EQ(fs::read_symlink(c.link), c.thing) << "the link as it was";
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(dir / "dotfiles"));
  EXPECT_EQ(Entries(dir / "dotfiles"), 2u) << "nothing written beside the pipe";
}

// A damaged file named through a link is kept beside its target, moved or copied; the link
// stays, so the next write through it makes the target again.
TEST_F(UserFileTest, AFileKeptAsideThroughALinkGoesBesideItsTarget) {
  const fs::path name = dir / "config" / "Tavrik.conf", target = dir / "dotfiles" / "Tavrik.conf";
  fs::create_symlink(target, name);
  std::ofstream(target) << "first";
  const std::u16string copy = plat::KeepCopyAside(U16(name), "first", 5);
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(fs::path(plat::ToUtf8(copy)).parent_path(), target.parent_path());
  EXPECT_EQ(ReadAll(plat::ToUtf8(copy)), "first");
  EXPECT_EQ(ReadAll(target), "first") << "a copy leaves the file";

  const std::u16string moved = plat::KeepFileAside(U16(name));
  ASSERT_FALSE(moved.empty());
  EXPECT_NE(moved, copy) << "never over the earlier kept file";
  EXPECT_EQ(fs::path(plat::ToUtf8(moved)).parent_path(), target.parent_path());
  EXPECT_EQ(ReadAll(plat::ToUtf8(moved)), "first");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(name));
  ASSERT_TRUE(plat::ReplaceUserFile(U16(name), "again", 5, nullptr));
  EXPECT_EQ(ReadAll(target), "again");
  EXPECT_TRUE(fs::is_symlink(name));
}

}  // namespace
