// The small strip's box counts eight lines at a time, built for AVX2.
#include <cstdint>
#include <utility>

#include "SmallStrip.h"
#include "TargetSimd.h"

namespace distort {
namespace {
TARGET_BEGIN("avx2")
#define SMALL_COUNT_LANES 8
#include "SmallCountLanes.h"
TARGET_END
}  // namespace

const CountBoxTable kCountBoxAvx2 = LanesTable(std::make_integer_sequence<int, kSmallSide * kSmallSide>());

}  // namespace distort
