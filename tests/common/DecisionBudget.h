// What a hostile file may cost before the program decides on it, as the tests judge it. The
// time is processor time and a bound that only a gross fault breaks: an optimised build decides
// every such file in a small part of it. The sanitizers slow the code several times over, so
// their trees allow ten times as much; the faults this guards against cost far more even there.
#pragma once
#include <ctime>

namespace test_budget {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRIK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIK_TEST_SANITIZED 1
#endif

#if defined(TAVRIK_TEST_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Processor seconds a hostile file may take to be refused or read.
constexpr double kDecisionSeconds = kSanitized ? 10.0 : 1.0;

// The processor time this thread has used: the work done, however busy the machine is.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace test_budget
