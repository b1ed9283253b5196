// Where dabs land: one layer locked for a batch of dabs. Each dab's mask x opacity goes into a
// glass or straight into the layer (over in the dab's colour, or lowering alpha / coverage for
// the eraser). The glass accumulates the stroke's dabs as libmypaint's own surface does, each
// dab "over" the coverage already there in its 15-bit fixed point, so a stroke covers what the
// brush's preset was tuned to; the stroke's strength is the glass's opacity, which its merge
// applies once. The eraser has no glass: a stroke of less than full strength keeps what it has
// erased of each pixel (accumulated as libmypaint accumulates dabs) and the pixel's alpha before
// the stroke, so that its strength too applies once. Every touched 64 x 64 block is marked for
// the layer's paint transaction.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DabKernels.h"
#include "odata/OLayer.h"

namespace dorvil {

enum class DabMode { GLASS, OVER, ERASE };

class DabTarget {
 public:
  DabTarget() = default;
  DabTarget(const DabTarget&) = delete;
  DabTarget& operator=(const DabTarget&) = delete;

  // Locks the layer; FALSE when it cannot be locked. colour: 0x00RRGGBB for OVER.
  BOOL Open(OLayer* layer, DabMode mode, uint32_t colour);
  void Close();
  BOOL IsOpen() const { return m_lock.pLayer != nullptr; }
  void SetColour(uint32_t colour) { m_colour = colour; }
  // A new stroke of the strength (0..1) for ERASE: forgets what the last stroke erased.
  void NewStroke(float strength);

  // One dab centred at the space point (x, y); FALSE when it lies wholly outside the layer or
  // paints nothing.
  BOOL Paint(float x, float y, const dab::Shape& shape);

 private:
  void ApplyRow(BYTE* row, const uint16_t* mask, int n, uint32_t opacity);
  // ERASE at less than full strength: pixels x..x+n-1 of layer row y.
  void EraseRow(BYTE* row, const uint16_t* mask, int n, uint32_t opacity, int x, int y);

  // What a weakened eraser stroke has erased of one 64 x 64 block of the layer (libmypaint's
  // 15-bit alpha) and the block's alpha before the stroke, valid where something was erased.
  struct ErasedBlock {
    std::array<uint16_t, 64 * 64> erased;
    std::array<uint16_t, 64 * 64> before;
  };

  LayerLock m_lock;
  OLayer* m_pLayer = nullptr;
  DabMode m_mode = DabMode::GLASS;
  uint32_t m_colour = 0;
  std::vector<uint16_t> m_mask;
  uint32_t m_strength = 1u << 15;  // the stroke's strength, 15-bit
  std::unordered_map<uint64_t, std::unique_ptr<ErasedBlock>> m_erased;
};

}  // namespace dorvil
