/*
 * Derives the layer memory limits from the machine's physical memory and turns a layer's and all
 * layers' byte counts into a refusal text when either reaches its limit.
 */
#include "LayerMemory.h"

#include <atomic>

#include "core/FileRefusal.h"
#include "platform/base/Memory.h"

namespace layer_memory {
namespace {

// What a machine that does not report its memory is taken to have.
constexpr uint64_t kUnknownMachine = uint64_t(4) << 30;

// A nonzero figure set for tests replaces the platform's; 0 means none is set.
std::atomic<uint64_t> g_testMachine{0};

}  // namespace

uint64_t MachineMemory() {
  if (const uint64_t set = g_testMachine.load()) return set;
  plat::MemoryStatus status{};
  // A failed query and a reported total of zero both fall back to 4 GiB.
  return plat::GetMemoryStatus(&status) && status.totalPhysical ? status.totalPhysical : kUnknownMachine;
}

void SetMachineMemoryForTesting(uint64_t bytes) { g_testMachine.store(bytes); }

uint64_t LayerLimit(uint64_t machine) { return machine / 4; }

uint64_t AllLayersLimit(uint64_t machine) { return machine / 2; }

// On an 8 GiB machine: 4 GiB for all layers, /16*5 gives 1.25 GiB.
uint64_t MergeUndoLimit(uint64_t machine) { return AllLayersLimit(machine) / 16 * 5; }

std::u16string Refusal(uint64_t layerBytes, uint64_t allBytes, uint64_t machine, int layer, uint64_t working) {
  // Reaching the limit exactly is refused too. The single-layer check comes first, so a layer over
  // both limits gets the single-layer wording.
  if (layerBytes >= LayerLimit(machine))
    return file_refusal::LayerOverLimit(layer, layerBytes, LayerLimit(machine), working);
  if (allBytes >= AllLayersLimit(machine))
    return file_refusal::LayersOverLimit(allBytes, AllLayersLimit(machine), working);
  return {};
}

}  // namespace layer_memory
