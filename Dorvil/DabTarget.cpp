/*
 * Lays dabs into one locked layer. Open locks it with block marking and Close unlocks; NewStroke
 * sets the eraser's strength and forgets the last stroke's record. Paint clips the dab's box to
 * the layer, marks it, builds each row's mask with the SSE2 kernel and passes the row to ApplyRow,
 * or to EraseRow for an eraser below full strength. ApplyRow serves 2-byte alpha pixels and 4-byte
 * colour pixels. EraseRow keeps, per 64 x 64 block, what the stroke has erased and the alpha
 * before it, so its strength applies once.
 */
#include "DabTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dorvil {

BOOL DabTarget::Open(OLayer* layer, DabMode mode, uint32_t colour) {
  // Drops any earlier lock, so a failed Open leaves the target closed.
  Close();
  // Each dab marks its blocks before it writes them.
  if (!layer || !m_lock.Lock(layer, LYR_LOCK_MARKED)) return FALSE;
  m_pLayer = layer;
  m_mode = mode;
  m_colour = colour;
  return TRUE;
}

void DabTarget::NewStroke(float strength) {
  // Full strength gives exactly kOne, which sends Paint down the plain ApplyRow path.
  m_strength = uint32_t(std::clamp(strength, 0.0f, 1.0f) * float(dab::kOne) + 0.5f);
  m_erased.clear();
}

void DabTarget::Close() {
  if (m_lock.pLayer) m_lock.Unlock();
  m_pLayer = nullptr;
}

BOOL DabTarget::Paint(float x, float y, const dab::Shape& shape) {
  if (!m_lock.pLayer || dab::Empty(shape)) return FALSE;
  // The dab in layer pixels, over the pixels libmypaint renders: its radius and one more.
  const float cx = x - float(m_lock.x), cy = y - float(m_lock.y);
  const float reach = shape.radius + 1.0f;
  // A non-finite value would make the integer conversions below undefined.
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(reach)) return FALSE;
  // Example: cx 10.2, radius 2, so reach 3: x0 = floor(7.2) = 7 and x1 = floor(13.2) + 1 = 14,
  // pixels 7..13, clamped to the layer.
  const int x0 = int(std::max(0.0f, std::floor(cx - reach)));
  const int y0 = int(std::max(0.0f, std::floor(cy - reach)));
  const int x1 = int(std::min(float(m_lock.nWidth), std::floor(cx + reach) + 1.0f));
  const int y1 = int(std::min(float(m_lock.nHeight), std::floor(cy + reach) + 1.0f));
  if (x0 >= x1 || y0 >= y1) return FALSE;
  const RECT marked{m_lock.x + x0, m_lock.y + y0, m_lock.x + x1, m_lock.y + y1};
  m_pLayer->PAT_MarkSet(&marked, nullptr);
  const int n = x1 - x0;
  // The mask buffer only grows and is reused by later dabs.
  if (m_mask.size() < size_t(n)) m_mask.resize(size_t(n));
  for (int j = y0; j < y1; ++j) {
    dab::MaskRowSse2(m_mask.data(), n, x0, j, cx, cy, shape);
    BYTE* row = m_lock.Row(j) + size_t(x0) * size_t(m_lock.nPixelSize);
    if (m_mode == DabMode::ERASE && m_strength < dab::kOne) EraseRow(row, m_mask.data(), n, shape.opacity, x0, j);
    else ApplyRow(row, m_mask.data(), n, shape.opacity);
  }
  return TRUE;
}

namespace {

// a (0..65535 or 0..255) lowered or raised by the dab alpha d (0..kOne), rounded.
inline uint32_t Part15(uint32_t a, uint32_t d) { return (a * d + dab::kOne / 2) >> 15; }

uint32_t OverC32(uint32_t dest, uint32_t colour, uint32_t d) {
  // Non-premultiplied "over": the dab's colour at alpha d over the pixel, one reciprocal per
  // pixel (an opaque pixel needs none).
  const float a = float(d) * (1.0f / float(dab::kOne));
  const uint32_t da = dest >> 24;
  // An opaque pixel stays opaque, so each channel only moves toward the colour by a.
  if (da == 255) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const float s = float((colour >> shift) & 255u), c = float((dest >> shift) & 255u);
      out |= uint32_t(c + (s - c) * a + 0.5f) << shift;
    }
    return out;
  }
  const float db = float(da) * (1.0f / 255.0f) * (1.0f - a);
  const float outA = a + db;
  // Keeps the reciprocal below from dividing by zero.
  if (outA <= 0.0f) return dest;
  const float inv = 1.0f / outA;
  uint32_t out = uint32_t(std::min(outA * 255.0f + 0.5f, 255.0f)) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const float s = float((colour >> shift) & 255u), c = float((dest >> shift) & 255u);
    out |= uint32_t(std::min((s * a + c * db) * inv + 0.5f, 255.0f)) << shift;
  }
  return out;
}

}  // namespace

void DabTarget::EraseRow(BYTE* row, const uint16_t* mask, int n, uint32_t opacity, int x, int y) {
  const bool words = m_lock.nPixelSize == 2;
  for (int i = 0; i < n; ++i) {
    const uint32_t d = dab::DabAlpha(mask[i], opacity);
    if (d == 0) continue;
    const int px = x + i;
    // Block row in the high 32 bits, block column in the low; the same key for all pixels of one
    // block.
    const uint64_t key = (uint64_t(uint32_t(y >> 6)) << 32) | uint32_t(px >> 6);
    std::unique_ptr<ErasedBlock>& block = m_erased[key];
    if (!block) {
      block = std::make_unique<ErasedBlock>();
      block->erased.fill(0);
    }
    const size_t at = size_t(y & 63) * 64 + size_t(px & 63);
    uint16_t* word = words ? reinterpret_cast<uint16_t*>(row) + i : nullptr;
    uint32_t* pixel = words ? nullptr : reinterpret_cast<uint32_t*>(row) + i;
    // Untouched so far this stroke: the alpha there is the one before it.
    if (block->erased[at] == 0) block->before[at] = uint16_t(words ? *word : *pixel >> 24);
    // Dabs add up as libmypaint's do: two half dabs give 16384, then 16384 + 16384 x 16384 / 32768
    // = 24576.
    const uint32_t erased = dab::Over15(block->erased[at], d);
    block->erased[at] = uint16_t(erased);
    const uint32_t before = block->before[at];
    // Taken from the alpha before the stroke, not the current one, so the strength scales the
    // total once: at half strength a fully erased pixel keeps half its alpha.
    const uint32_t after = before - Part15(before, erased * m_strength / dab::kOne);
    if (words) *word = uint16_t(after);
    else *pixel = (*pixel & 0xFFFFFFu) | (after << 24);
  }
}

void DabTarget::ApplyRow(BYTE* row, const uint16_t* mask, int n, uint32_t opacity) {
  if (m_lock.nPixelSize == 2) {
    auto* v = reinterpret_cast<uint16_t*>(row);
    for (int i = 0; i < n; ++i) {
      const uint32_t d = dab::DabAlpha(mask[i], opacity);
      if (d == 0) continue;
      switch (m_mode) {
        // Through 15-bit alpha so the glass adds dabs exactly as libmypaint does.
        case DabMode::GLASS: v[i] = dab::GlassFrom15(dab::Over15(dab::GlassTo15(v[i]), d)); break;
        case DabMode::OVER: v[i] = uint16_t(v[i] + Part15(65535u - v[i], d)); break;
        case DabMode::ERASE: v[i] = uint16_t(v[i] - Part15(v[i], d)); break;
      }
    }
    return;
  }
  auto* p = reinterpret_cast<uint32_t*>(row);
  // 0x00RRGGBB is already the pixel order (blue low).
  const uint32_t colour = m_colour & 0xFFFFFFu;
  for (int i = 0; i < n; ++i) {
    const uint32_t d = dab::DabAlpha(mask[i], opacity);
    if (d == 0) continue;
    if (m_mode == DabMode::ERASE) {
      const uint32_t a = p[i] >> 24;
      // Only the alpha byte drops; the colour bits stay.
      p[i] = (p[i] & 0xFFFFFFu) | ((a - Part15(a, d)) << 24);
    } else {
      p[i] = OverC32(p[i], colour, d);
    }
  }
}

}  // namespace dorvil
