// How much memory the layers may take, as a share of the machine's physical memory: one layer
// below a quarter of it, all layers together below half of it, counted in 64 bits. Creating a
// layer, importing an image and loading a document keep to this one rule, and a refusal names
// the need and the limit. An import counts the decoder's working memory with its layer.
#pragma once
#include <cstdint>
#include <string>

namespace layer_memory {

// The machine's physical memory in bytes, as the platform reports it (a machine that does not
// tell is taken as 4 GB); a figure set for tests takes its place.
uint64_t MachineMemory();
// Makes MachineMemory answer bytes, so that the rule can be tried on machines of other sizes;
// 0 goes back to the platform's figure.
void SetMachineMemoryForTesting(uint64_t bytes);

// One layer stays below LayerLimit, all layers together below AllLayersLimit.
uint64_t LayerLimit(uint64_t machine);
uint64_t AllLayersLimit(uint64_t machine);
// A merge whose undo data would pass this asks the user to merge without undo. It keeps the
// share of what all layers may take that it always had: 5/16.
uint64_t MergeUndoLimit(uint64_t machine);

// Why a layer of layerBytes may not be made or loaded when all layers, it among them, come to
// allBytes on a machine of that much memory, in the words of a refused document; empty when
// the rule allows it. layer: its number in a document, from 1; 0 for a new layer. working:
// what an image's decoder needs beside the layer while it reads the file; it is counted with
// the layer (layerBytes and allBytes include it) and named in the words.
std::u16string Refusal(uint64_t layerBytes, uint64_t allBytes, uint64_t machine, int layer = 0, uint64_t working = 0);

}  // namespace layer_memory
