// Layer surfaces (primary, mip, backup, helper): 16-byte aligned, zero-filled, with spare
// bytes past the end for the kernels' over-reads. Freed with std::free.
// cleared false leaves the bytes for a caller that writes every one (the spare is zero all
// the same): a recycled block is then not cleared first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/Types.h"

constexpr size_t LAYER_SURFACE_SPARE = 4;

BYTE* AllocLayerSurface(uint64_t bytes, bool cleared = true);

// Clears bytes of a surface AllocLayerSurface made. The whole pages of a large range are handed
// back to the system, which maps them in zero when they are next touched: pages nobody wrote
// cost nothing, where a memset would fault every one of them in.
void ClearLayerSurface(BYTE* p, uint64_t bytes);

// Asks for huge pages over the 2 MiB pages that lie wholly inside [p, p + bytes): a large
// buffer written from start to end then faults once every 2 MiB, not every 4 KiB. The
// layer records' stream buffers take it before a stream is read or coded into them.
void AdviseLargePages(void* p, size_t bytes);
