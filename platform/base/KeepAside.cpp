#include "KeepAside.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "Files.h"
#include "Sync.h"
#include "Text.h"
#include "UserFile.h"

namespace plat {

namespace {

constexpr int kMaxKeptNames = 100;  // "-2" ... "-100" after the date

// Offers the dated names in turn to take(name), which answers true when it took the name and
// leaves errno EEXIST when the name was taken already; the name taken, empty when none was.
std::u16string TakeKeptName(const std::u16string& file, const std::function<bool(const std::u16string&)>& take) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(now.wYear) % 10000, unsigned(now.wMonth) % 100,
                unsigned(now.wDay) % 100);
  const std::u16string base = file + u".bad-" + Widen(date);
  for (int n = 1; n <= kMaxKeptNames; ++n) {
    const std::u16string kept = n == 1 ? base : base + u"-" + Widen(std::to_string(n));
    errno = 0;
    if (take(kept)) return kept;
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

std::u16string KeepFileAside(const std::u16string& path) {
  const std::u16string file = ResolveUserFile(path).target;
  if (file.empty() || !FileExists(file)) return {};
  return TakeKeptName(file, [&](const std::u16string& kept) { return MoveFileNoReplace(file, kept); });
}

std::u16string KeepCopyAside(const std::u16string& path, const void* data, size_t size) {
  const std::u16string file = ResolveUserFile(path).target;
  if (file.empty()) return {};
  return TakeKeptName(file, [&](const std::u16string& kept) {
    FILE* f = CreateExclusiveFile(kept);
    if (!f) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
      DeleteFile(kept);
      errno = EIO;  // not a name taken: no other name is tried
      return false;
    }
    TakeFileMode(kept, file);
    return true;
  });
}

}  // namespace plat
