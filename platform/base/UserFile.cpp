#include "UserFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Files.h"
#include "Text.h"

namespace plat {

namespace {

// What a file that is not a regular one is, for the user.
const char16_t* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return u"一个文件夹";
  if (S_ISFIFO(mode)) return u"一个管道";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return u"一个设备";
  if (S_ISSOCK(mode)) return u"一个套接字";
  return u"一个特殊文件";
}

// A link's target named plainly, for the notices: relative links give ".../kelv_net/../../
// dotfiles/Tavrik.conf". The folder is resolved on the disk, not by name: a ".." after a
// linked folder is not the folder before it.
std::u16string Plain(const std::u16string& target) {
  char* folder = realpath(ToUtf8(FolderOf(target)).c_str(), nullptr);
  if (!folder) return target;
  const std::u16string name = target.substr(target.rfind(u'/') + 1);
  std::u16string plain = FromUtf8(folder);
  std::free(folder);
  return (plain == u"/" ? plain : plain + u"/") + name;
}

UserFile Unusable(UserFile r, std::u16string why) {
  r.state = UserFile::Unusable;
  r.reason = std::move(why);
  return r;
}

}  // namespace

UserFile ResolveUserFile(const std::u16string& path) {
  UserFile r;
  r.target = path;
  struct stat st;
  // Nothing has the name, also when a file stands where its folder should be (the write then
  // says it cannot make a file there).
  if (lstat(ToUtf8(path).c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? r : Unusable(r, u"无法访问 " + path);
  r.linked = S_ISLNK(st.st_mode);
  if (r.linked) {
    r.target = FollowLinks(path);
    if (r.target.empty()) return Unusable(r, u"符号链接 " + path + u" 一环套一环，到不了文件");
    r.target = Plain(r.target);
  }
  const std::u16string at = r.linked ? u"链接指向的 " + r.target : path;
  if (stat(ToUtf8(r.target).c_str(), &st) != 0) {
    if (errno != ENOENT || !r.linked) return Unusable(r, u"无法访问 " + at);
    if (IsFolder(FolderOf(r.target))) return r;  // created at the first write
    return Unusable(r, at + u" 不存在，它所在的文件夹也不存在");
  }
  if (!S_ISREG(st.st_mode)) return Unusable(r, at + u" 不是普通文件，而是" + KindOf(st.st_mode));
  r.state = UserFile::Regular;
  return r;
}

bool ReplaceUserFile(const std::u16string& path, const void* data, size_t size, std::u16string* why) {
  const UserFile file = ResolveUserFile(path);
  auto fail = [why](std::u16string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (file.state == UserFile::Unusable) return fail(file.reason);
  const std::u16string folder = FolderOf(file.target);
  std::u16string temp;
  FILE* f = CreateTempFileIn(folder, u"Tavrik", &temp);
  if (!f) return fail(u"无法在 " + folder + u" 中建立新文件");
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  const bool synced = SyncFile(f);
  // A failed close (the last buffered bytes not written) is a failed write.
  const bool closed = std::fclose(f) == 0;
  if (!written || !synced || !closed) {
    DeleteFile(temp);
    return fail(u"写入 " + temp + u" 失败");
  }
  TakeFileMode(temp, file.target);
  if (!ReplaceFile(temp, file.target)) {
    DeleteFile(temp);
    return fail(u"新文件无法取代 " + file.target);
  }
  SyncFolder(folder);
  return true;
}

}  // namespace plat
