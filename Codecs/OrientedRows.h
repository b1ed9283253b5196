// Puts the rows of an image, in the order its file stores them, into a layer that shows the
// image as its EXIF orientation says. The readers decode each row where Row() says and call
// Place() once it is whole:
// - orientations 1 and 4 decode straight into the layer row the stored row becomes;
// - 2 and 3 as well, and the row is mirrored in place;
// - 5 to 8 turn each stored row into a layer column. Written one by one, every pixel of a
//   column would touch another cache line, so the rows gather in a band of kBandRows and
//   the band is written across, kBandRows pixels of each layer row at a time;
// - a reader that comes back to a row it wrote (an interlaced PNG's passes) gets the row in a
//   one-row buffer, filled from the layer first, and it goes back to the layer pixel by pixel.
// The buffers are at most kBandRows rows of the image: never a second copy of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "odata/OLayer.h"

namespace codec {

class OrientedRows {
 public:
  static constexpr int kBandRows = 32;

  // The layer has the sides as shown (swapped from the file's for orientations 5 to 8) and
  // must outlive the rows; revisited: the reader writes each row more than once, in any
  // order. An orientation outside 1..8 is taken as 1.
  void Start(const LayerLock& lock, int orientation, bool revisited);

  // Where the reader writes stored row y, of the file's width in the layer's pixel size.
  uint8_t* Row(int y);
  // Stored row y is written (for now, when revisited).
  void Place(int y);
  // The reader stopped after it wrote the row Row() gave last, without saying so (libpng's
  // last row ends in a jump out of the read): that row is placed as Place() would.
  void PlaceLast();

 private:
  enum class Mode { kDirect, kMirrored, kBand, kLine };

  // The layer row stored row y becomes, when it is not turned.
  uint8_t* LayerRow(int y) const { return m_lock->Row(m_mirrorY ? m_height - 1 - y : y); }
  // The layer address of stored pixel (0, y); stepping x moves m_stepX bytes, y m_stepY.
  uint8_t* Origin(int y) const;
  // The buffer's first count rows are stored rows y.. : into the layer; or its first row
  // from the layer.
  void ToLayer(int y, int count);
  void FromLayer(int y);
  size_t RowBytes() const { return size_t(m_width) * size_t(m_pixel); }

  const LayerLock* m_lock = nullptr;
  Mode m_mode = Mode::kDirect;
  int m_width = 0, m_height = 0;  // the file's sides
  int m_pixel = 4;
  int m_pending = -1;  // the row Row() gave last, until it is placed
  bool m_swap = false, m_mirrorX = false, m_mirrorY = false;
  ptrdiff_t m_stepX = 0, m_stepY = 0;
  std::vector<uint8_t> m_buffer;
};

}  // namespace codec
