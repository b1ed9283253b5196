/*
 * Replaces the global operator new and delete family, except under the thread sanitizer, with
 * malloc and free wrappers. While a probe is armed, these wrappers record the largest single
 * request. An AllocationProbe clears that maximum and arms recording when it is built, and disarms
 * recording when it is destroyed; Largest reads the maximum. The two atomics are the only state
 * the probe and the wrappers share.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/base/Sanitizers.h"

namespace {
std::atomic<bool> g_armed{false};
std::atomic<size_t> g_largest{0};

// Raises g_largest to n only when n is larger; a failed compare_exchange_weak reloads seen, so
// racing threads still end at the maximum. A zero request asks malloc for one byte, so a null
// result always means failure.
[[maybe_unused]] void* Allocate(size_t n) {
  if (g_armed.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load();
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// The thread sanitizer's runtime brings its own operator new: there the probe sees nothing.
#ifndef PLAT_THREAD_SANITIZER
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// Turns the bad_alloc thrown by Allocate into the null pointer that nothrow callers expect.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace codec_test {
AllocationProbe::AllocationProbe() {
  // Cleared before arming, so an earlier probe's maximum is not reported.
  g_largest = 0;
  g_armed = true;
}
AllocationProbe::~AllocationProbe() { g_armed = false; }
size_t AllocationProbe::Largest() const { return g_largest.load(); }
}  // namespace codec_test
