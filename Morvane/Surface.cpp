#include "Surface.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr uintptr_t kPage = 4096;
}  // namespace

BYTE* AllocLayerSurface(uint64_t bytes, bool cleared) {
  size_t size = size_t(bytes) + LAYER_SURFACE_SPARE;
  // calloc hands large blocks out as fresh pages that are zero already, so a new layer costs
  // no clearing pass; the system allocator aligns to 16 bytes on this platform.
  void* p = cleared ? std::calloc(1, size) : std::malloc(size);
  if (p && reinterpret_cast<uintptr_t>(p) % 16 != 0) {
    std::free(p);
    p = std::aligned_alloc(16, (size + 15) & ~size_t(15));
    if (p && cleared) std::memset(p, 0, size);
  }
  if (p && !cleared) std::memset(static_cast<BYTE*>(p) + bytes, 0, LAYER_SURFACE_SPARE);
  // Huge pages for large surfaces: the compositor walks many layers row by row, and 4 KiB
  // pages would cost a TLB miss on nearly every short row it reads.
  if (p && size >= 2 * kHugePage) AdviseLargePages(p, size);
  return static_cast<BYTE*>(p);
}

void AdviseLargePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = kHugePage;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void ClearLayerSurface(BYTE* p, uint64_t bytes) {
  // Below a huge page a memset is cheaper than the call, and the pages are likely in already.
  const uintptr_t start = reinterpret_cast<uintptr_t>(p), end = start + size_t(bytes);
  const uintptr_t from = (start + kPage - 1) & ~(kPage - 1), to = end & ~(kPage - 1);
  if (bytes < kHugePage || to <= from) {
    std::memset(p, 0, size_t(bytes));
    return;
  }
  std::memset(p, 0, from - start);
  // Private anonymous memory, as the allocator's is, reads zero after MADV_DONTNEED; where the
  // system refuses (locked pages), the pages are cleared by hand.
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0)
    std::memset(reinterpret_cast<void*>(from), 0, to - from);
  std::memset(reinterpret_cast<void*>(to), 0, end - to);
}
