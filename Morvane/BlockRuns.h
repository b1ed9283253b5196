// Walking the marked 64 x 64 blocks of a block-mark map: block rows from the top, and in
// each row every run of consecutive marked blocks from the left. Runs are bounded by the
// surface's own block columns.
#pragma once
#include <cstdint>
#include <vector>

#include "odata/OLayer.h"

struct BlockRun {
  int row;     // block row
  int column;  // first block column
  int count;   // blocks in the run
};

// Calls f(BlockRun) for each run within the first rows x columns blocks of the map.
template <class F>
void ForEachRun(const BYTE* map, int columns, int rows, F&& f) {
  for (int r = 0; r < rows; ++r) {
    const BYTE* line = map + size_t(r) * LYR_MARK_SIDE;
    for (int c = 0; c < columns;) {
      if (!line[c]) {
        ++c;
        continue;
      }
      int n = 1;
      while (c + n < columns && line[c + n]) ++n;
      f(BlockRun{r, c, n});
      c += n;
    }
  }
}

// A stack of equal runs on consecutive block rows.
struct BlockRect {
  int row, column;    // top block row, first block column
  int count, rows;    // block columns and rows
};

// Calls f(BlockRect) for each stack of runs with the same columns on consecutive rows within
// the first rows x columns blocks: together they cover the marked blocks, each once.
template <class F>
void ForEachRunStack(const BYTE* map, int columns, int rows, F&& f) {
  std::vector<BlockRect> open, next;  // the stacks that reach the row above, left to right
  for (int r = 0; r <= rows; ++r) {
    next.clear();
    size_t o = 0;
    auto take = [&](const BlockRun& run) {
      // Stacks left of the run end here; one of the run's very columns grows.
      while (o < open.size() && open[o].column < run.column) f(open[o++]);
      if (o < open.size() && open[o].column == run.column && open[o].count == run.count) {
        next.push_back(open[o++]);
        ++next.back().rows;
      } else {
        next.push_back(BlockRect{run.row, run.column, run.count, 1});
      }
    };
    if (r < rows) ForEachRun(map + size_t(r) * LYR_MARK_SIDE, columns, 1, [&](BlockRun run) {
      run.row = r;
      take(run);
    });
    while (o < open.size()) f(open[o++]);
    open.swap(next);
  }
}

// The number of marked blocks within the first rows x columns blocks.
inline uint32_t CountMarked(const BYTE* map, int columns, int rows) {
  uint32_t n = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) n += map[size_t(r) * LYR_MARK_SIDE + c] ? 1 : 0;
  return n;
}
