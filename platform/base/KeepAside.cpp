#include "KeepAside.h"

#include <cstdio>
#include <string>

#include "Files.h"
#include "Sync.h"
#include "Text.h"

namespace plat {

namespace {
constexpr int kMaxKeptNames = 100;  // "-2" ... "-100" after the date
}  // namespace

std::u16string KeepFileAside(const std::u16string& path) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(now.wYear) % 10000, unsigned(now.wMonth) % 100,
                unsigned(now.wDay) % 100);
  const std::u16string base = path + u".bad-" + Widen(date);
  for (int n = 1; n <= kMaxKeptNames; ++n) {
    const std::u16string kept = n == 1 ? base : base + u"-" + Widen(std::to_string(n));
    if (MoveFileNoReplace(path, kept)) return kept;
    if (!FileExists(path)) break;  // gone meanwhile: nothing to keep
  }
  return {};
}

}  // namespace plat
