// The small strip's box counts sixteen lines at a time, built for AVX2.
#include <cstdint>
#include <utility>

#include "SmallStrip.h"
#include "TargetSimd.h"

// Sixteen lanes take two AVX2 registers: the functions passing them stay inside this file
// and are inlined, so the calling convention for such vectors does not matter.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace distort {
namespace {
TARGET_BEGIN("avx2")
#include "SmallCountLanes.h"
TARGET_END
}  // namespace

const CountBoxTable kCountBoxAvx2 = LanesTable(std::make_integer_sequence<int, kSmallSide * kSmallSide>());

}  // namespace distort
