// Whole-buffer zlib streams through libdeflate, on coder state each thread allocates once
// and keeps until it ends: a save's workers code record after record without allocating.
// The streams are standard zlib streams any zlib reader takes.
//
// A large buffer may also be coded as parts of one zlib stream on several threads at once:
// each part is raw deflate data that ends on a byte boundary (the last in the final block),
// the first has the zlib header in front, and the parts' checks join into the trailer the
// last part is followed by. The parts, one after another, make one ordinary zlib stream.
#pragma once
#include <cstdint>

namespace block_deflate {

// The most stream bytes Encode may need; 0 for a level it refuses.
uint64_t EncodeBound(uint64_t inBytes, int level);
// The stream's size, or 0 when it does not fit in room or the level is refused.
uint64_t Encode(const void* in, uint64_t inBytes, void* out, uint64_t room, int level);
// True, with *written set, when the stream at the start of in is whole and fits in room;
// bytes after the stream are not looked at.
bool Decode(const void* in, uint64_t inBytes, void* out, uint64_t room, uint64_t* written);

// Which part of a stream EncodePart codes.
enum PartFlags : int { kFirstPart = 1, kLastPart = 2 };
// The most bytes EncodePart may need for a part of inBytes; 0 for a level it refuses.
uint64_t PartBound(uint64_t inBytes, int level);
// Codes in[0, inBytes) as one part of a zlib stream (flags: which ends it has) and sets *check
// to the part's adler32; the part's size, or 0 when it does not fit in room or fails. A part
// that is not the last ends with an empty stored block and is not final, so the next part's
// blocks follow it.
uint64_t EncodePart(const void* in, uint64_t inBytes, void* out, uint64_t room, int level, int flags,
                    uint32_t* check);
// The adler32 of a's bytes followed by b's (bBytes of them), from the two checks.
uint32_t JoinChecks(uint32_t a, uint32_t b, uint64_t bBytes);

}  // namespace block_deflate
