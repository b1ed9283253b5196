// How far the process's resident memory rose at its highest while a piece of code ran. The
// kernel's high-water mark is first brought down to the present resident size, so what the
// process touched before does not count; where that reset is refused, the old mark stays and
// the figure can only come out too high. And how much of one buffer is resident: the pages
// something wrote or read.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace test_memory {

struct Resident {
  int64_t now = 0;   // VmRSS, bytes
  int64_t peak = 0;  // VmHWM, bytes
};

inline Resident ReadResident() {
  Resident r;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long long kb = 0;
      if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) r.now = kb * 1024;
      else if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) r.peak = kb * 1024;
    }
    std::fclose(f);
  }
  return r;
}

// Bytes the resident size rose above where it stood when fn began, at its highest.
template <class Fn>
int64_t PeakGrowth(Fn&& fn) {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);  // 5: reset the high-water mark
    std::fclose(f);
  }
  const Resident before = ReadResident();
  fn();
  return ReadResident().peak - before.now;
}

// Bytes of the pages of [p, p + bytes) that are mapped in: written, or read (a page never
// written reads as the shared zero page, which is mapped too). -1 when the system cannot say.
inline int64_t ResidentBytes(const void* p, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
  std::vector<unsigned char> in((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return -1;
  int64_t n = 0;
  for (unsigned char v : in) n += v & 1;
  return n * int64_t(page);
}

}  // namespace test_memory
