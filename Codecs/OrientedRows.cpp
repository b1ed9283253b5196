#include "OrientedRows.h"

#include <algorithm>
#include <cstring>

namespace codec {
namespace {

struct Geometry {
  bool swap, mirrorX, mirrorY;  // as shown: x from the stored y (swap), x mirrored, y mirrored
};
// Indexed by the orientation 1..8 (0 stands for anything else, taken as 1).
constexpr Geometry kGeometry[9] = {{false, false, false}, {false, false, false}, {false, true, false},
                                   {false, true, true},   {false, false, true},  {true, false, false},
                                   {true, true, false},   {true, true, true},    {true, false, true}};

// Copies count rows of width pixels between the buffer (rows rowBytes apart) and the layer,
// where stored pixel (x, j) lies at origin + x * stepX + j * stepY. x outside, j inside: a
// band's pixels of one layer row are written together.
template <class Pixel, bool kToLayer>
void Copy(uint8_t* rows, size_t rowBytes, int count, int width, uint8_t* origin, ptrdiff_t stepX,
          ptrdiff_t stepY) {
  for (int x = 0; x < width; ++x) {
    uint8_t* buffer = rows + size_t(x) * sizeof(Pixel);
    uint8_t* layer = origin + ptrdiff_t(x) * stepX;
    for (int j = 0; j < count; ++j, buffer += rowBytes, layer += stepY) {
      if (kToLayer)
        std::memcpy(layer, buffer, sizeof(Pixel));
      else
        std::memcpy(buffer, layer, sizeof(Pixel));
    }
  }
}

template <bool kToLayer>
void CopyPixels(int pixel, uint8_t* rows, size_t rowBytes, int count, int width, uint8_t* origin,
                ptrdiff_t stepX, ptrdiff_t stepY) {
  if (pixel == 2)
    Copy<uint16_t, kToLayer>(rows, rowBytes, count, width, origin, stepX, stepY);
  else
    Copy<uint32_t, kToLayer>(rows, rowBytes, count, width, origin, stepX, stepY);
}

template <class Pixel>
void MirrorRow(uint8_t* row, int width) {
  auto* p = reinterpret_cast<Pixel*>(row);
  std::reverse(p, p + width);
}

}  // namespace

void OrientedRows::Start(const LayerLock& lock, int orientation, bool revisited) {
  const Geometry g = kGeometry[orientation >= 1 && orientation <= 8 ? orientation : 0];
  m_lock = &lock;
  m_pixel = lock.nPixelSize;
  m_swap = g.swap;
  m_mirrorX = g.mirrorX;
  m_mirrorY = g.mirrorY;
  m_width = m_swap ? lock.nHeight : lock.nWidth;
  m_height = m_swap ? lock.nWidth : lock.nHeight;
  const ptrdiff_t across = m_pixel, down = ptrdiff_t(lock.cbRow);
  // Stepping x along a stored row moves across a layer row, or down a column when turned.
  m_stepX = m_swap ? (m_mirrorY ? -down : down) : (m_mirrorX ? -across : across);
  m_stepY = m_swap ? (m_mirrorX ? -across : across) : (m_mirrorY ? -down : down);
  if (!m_swap && !m_mirrorX)
    m_mode = Mode::kDirect;
  else if (revisited)
    m_mode = Mode::kLine;
  else if (!m_swap)
    m_mode = Mode::kMirrored;
  else
    m_mode = Mode::kBand;
  m_buffer.clear();
  if (m_mode == Mode::kLine) m_buffer.resize(RowBytes());
  if (m_mode == Mode::kBand) m_buffer.resize(RowBytes() * size_t(std::min(kBandRows, m_height)));
}

uint8_t* OrientedRows::Origin(int y) const {
  // Stored pixel (0, 0): the layer corner the mirrors leave it in.
  const LayerLock& l = *m_lock;
  const int row = m_mirrorY ? l.nHeight - 1 : 0, column = m_mirrorX ? l.nWidth - 1 : 0;
  return l.Row(row) + ptrdiff_t(column) * m_pixel + ptrdiff_t(y) * m_stepY;
}

uint8_t* OrientedRows::Row(int y) {
  m_pending = y;
  switch (m_mode) {
    case Mode::kDirect:
    case Mode::kMirrored:
      return LayerRow(y);
    case Mode::kBand:
      return m_buffer.data() + size_t(y % kBandRows) * RowBytes();
    case Mode::kLine:
      FromLayer(y);
      return m_buffer.data();
  }
  return nullptr;
}

void OrientedRows::PlaceLast() {
  if (m_pending >= 0) Place(m_pending);
}

void OrientedRows::Place(int y) {
  m_pending = -1;
  switch (m_mode) {
    case Mode::kDirect:
      return;
    case Mode::kMirrored:
      if (m_pixel == 2)
        MirrorRow<uint16_t>(LayerRow(y), m_width);
      else
        MirrorRow<uint32_t>(LayerRow(y), m_width);
      return;
    case Mode::kBand:
      // The band goes out when full, and the last rows when the image ends.
      if ((y + 1) % kBandRows == 0 || y == m_height - 1) {
        const int first = y - y % kBandRows;
        ToLayer(first, y - first + 1);
      }
      return;
    case Mode::kLine:
      ToLayer(y, 1);
      return;
  }
}

void OrientedRows::ToLayer(int y, int count) {
  CopyPixels<true>(m_pixel, m_buffer.data(), RowBytes(), count, m_width, Origin(y), m_stepX, m_stepY);
}

void OrientedRows::FromLayer(int y) {
  CopyPixels<false>(m_pixel, m_buffer.data(), RowBytes(), 1, m_width, Origin(y), m_stepX, m_stepY);
}

}  // namespace codec
