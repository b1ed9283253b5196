/*
 * Finds the EXIF orientation in a JPEG APP1 body or a bare TIFF block. App1Orientation checks the
 * Exif prefix and passes the rest to TiffOrientation, which reads the byte order, the 42 and the
 * first IFD through Fields.
 */
#include "ExifOrientation.h"

#include <cstring>

namespace codec {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr size_t kTiffHeadBytes = 8;
constexpr size_t kEntryBytes = 12;
constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// Reads 16- and 32-bit fields in the block's byte order.
struct Fields {
  const uint8_t* p;
  bool big;
  uint32_t U16(size_t at) const { return big ? uint32_t(p[at]) << 8 | p[at + 1] : uint32_t(p[at + 1]) << 8 | p[at]; }
  uint32_t U32(size_t at) const {
    // Both halves come through U16, so each half already follows the block's byte order.
    return big ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
  }
};

}  // namespace

int TiffOrientation(const uint8_t* block, size_t size) {
  if (!block || size < kTiffHeadBytes) return kOrientNormal;
  Fields f{block, false};
  if (block[0] == 'M' && block[1] == 'M')
    f.big = true;
  else if (block[0] != 'I' || block[1] != 'I')
    return kOrientNormal;
  if (f.U16(2) != 42) return kOrientNormal;
  // In 64 bits: offset, count and entries stay far from overflow.
  const uint64_t ifd = f.U32(4);
  if (ifd < kTiffHeadBytes || ifd + 2 > size) return kOrientNormal;
  const uint64_t count = f.U16(size_t(ifd));
  // The whole entry table must fit before any entry is read, so the loop needs no bound of its
  // own. For example, 3 entries at offset 8 need 8 + 2 + 36 = 46 bytes.
  if (ifd + 2 + count * kEntryBytes > size) return kOrientNormal;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t entry = size_t(ifd + 2 + i * kEntryBytes);
    if (f.U16(entry) != kOrientationTag) continue;
    // The first Orientation entry decides: a wrong type or count gives 1 and ends the search.
    if (f.U16(entry + 2) != kTypeShort || f.U32(entry + 4) != 1) return kOrientNormal;
    const uint32_t value = f.U16(entry + 8);  // a lone SHORT sits at the start of the value field
    return value >= kOrientNormal && value <= kOrientQuarterCcw ? int(value) : kOrientNormal;
  }
  return kOrientNormal;
}

bool IsExifApp1(const uint8_t* body, size_t size) {
  return body && size >= sizeof kExifPrefix && std::memcmp(body, kExifPrefix, sizeof kExifPrefix) == 0;
}

int App1Orientation(const uint8_t* body, size_t size) {
  if (!IsExifApp1(body, size)) return kOrientNormal;
  // IsExifApp1 guarantees at least 6 bytes, so the subtraction cannot wrap.
  return TiffOrientation(body + sizeof kExifPrefix, size - sizeof kExifPrefix);
}

}  // namespace codec
