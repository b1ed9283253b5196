// What the small strip's splat shares with its wider builds: the counts of a box of pixels,
// one function per box size, in a table the strip picks from by the instruction set.
#pragma once
#include <array>
#include <cstdint>

#include "DistortKernels.h"

namespace distort {

constexpr int kSmallSide = 4;  // pixels per axis of the largest box

// The even and odd splat counts of a W x H box (row by row, W a row) whose top-left pixel
// lies at (ox, oy) (1/128 pixel); [xa, xb) x [ya, yb), the box's pixels inside the tile, are
// written (the others of even[] and odd[], kSmallSide^2 entries each, may be too, and are not
// used). along: AlongTable(s.count) for a strip of up to kAlongLines lines (the wide
// builds use it), else null.
using CountBoxFn = void (*)(const Strip& s, const float* along, int64_t ox, int64_t oy, int xa, int xb, int ya,
                            int yb, uint32_t* even, uint32_t* odd);
// Entry (h - 1) kSmallSide + w - 1 counts a w x h box.
using CountBoxTable = std::array<CountBoxFn, kSmallSide * kSmallSide>;

// trunc(d i / count) for the 16 lines i of a strip of count <= 16 lines, a row of 16 for each
// side step d from -kAlongReach to kAlongReach (row d + kAlongReach), as floats, which the
// counts load without a conversion: where the lines start
// along a side of a strip within the box. The tables of the last few counts are kept by each
// thread; neighbouring strips share their count.
constexpr int kAlongReach = 128 * kSmallSide;
constexpr int kAlongLines = 16;
const float* AlongTable(int64_t count);

// A small strip's box: its top-left pixel, its size and its pixels inside the tile, and its
// counts.
struct SmallBox {
  int64_t x0, y0;
  int w, h, xa, xb, ya, yb;
  uint32_t even[kSmallSide * kSmallSide], odd[kSmallSide * kSmallSide];
};

struct SplatValue;

// Adds each pixel's even count times v[0] and odd count times v[1] to the box's pixels inside
// the tile (as AddSplats would, count by count).
using AddBoxFn = void (*)(const SmallBox& b, const SplatValue v[2], AccEntry* tile);
// Built for AVX2 (an entry's first four sums in one register): run only where the processor has it.
void AddBoxAvx2(const SmallBox& b, const SplatValue v[2], AccEntry* tile);

// Eight lines at a time built for AVX2, sixteen for AVX-512: run only where the processor
// has them.
extern const CountBoxTable kCountBoxAvx2;
extern const CountBoxTable kCountBoxAvx512;

}  // namespace distort
