// The small strip's box counts sixteen lines at a time, built for AVX-512.
#include <cstdint>
#include <utility>

#include "SmallStrip.h"
#include "TargetSimd.h"

namespace distort {
namespace {
TARGET_BEGIN("avx512f")
#define SMALL_COUNT_LANES 16
#include "SmallCountLanes.h"
TARGET_END
}  // namespace

const CountBoxTable kCountBoxAvx512 = LanesTable(std::make_integer_sequence<int, kSmallSide * kSmallSide>());

}  // namespace distort
