// Documents whose layers declare far more pixels than their streams hold, made from a document
// the program saved: each layer record is given another size and, for its stream, zlib's
// stream of the first bytes of the surface; the format leaves the rest of the layer zero. The
// records' sizes and check words, the layer section's and the file header's are made to agree.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/MyFile.h"
#include "odata/LayerRecordHeader.h"
#include "odata/LittleEndian.h"
#include "panels/MyListLayer.h"

namespace short_stream {

using Bytes = std::vector<uint8_t>;

inline Bytes Deflate(const Bytes& pixels) {
  Bytes packed(compressBound(uLong(pixels.size())));
  uLongf n = uLongf(packed.size());
  if (compress2(packed.data(), &n, pixels.data(), uLong(pixels.size()), 9) != Z_OK) return {};
  packed.resize(n);
  return packed;
}

// The saved document with every layer width x height and the stream of surface(i) for
// layer i (the first bytes of its surface, rows of the padded pitch).
inline Bytes Rewrite(const Bytes& saved, uint32_t width, uint32_t height,
                     const std::function<Bytes(uint32_t)>& surface) {
  constexpr size_t kSection = 2 * MYFILE_HEADER_BYTES;  // the file header, then the space's section
  const LayerSectionHeader section = LayerSectionHeader::Parse(saved.data() + kSection);
  size_t at = kSection + LayerSectionHeader::kBytes;
  Bytes records;
  for (uint32_t i = 0; i < section.dwLayerCount; ++i) {
    LayerRecordHeader h = LayerRecordHeader::Parse(saved.data() + at);
    const Bytes stream = Deflate(surface(i));
    Bytes record(saved.begin() + long(at), saved.begin() + long(at + LAYER_RECORD_PIXELS));
    h.dwWidth = width;
    h.dwHeight = height;
    h.dwFileSize = uint32_t(LAYER_RECORD_PIXELS + stream.size());
    h.dwTest = h.Sum();
    h.Store(record.data());
    record.insert(record.end(), stream.begin(), stream.end());
    records.insert(records.end(), record.begin(), record.end());
    at += LayerRecordHeader::Parse(saved.data() + at).dwFileSize;
  }
  // Head, the new records, then the sections after the old ones.
  const size_t head = kSection + LayerSectionHeader::kBytes;
  Bytes doc(head + records.size() + (saved.size() - at));
  std::copy(saved.begin(), saved.begin() + long(head), doc.begin());
  std::copy(records.begin(), records.end(), doc.begin() + long(head));
  std::copy(saved.begin() + long(at), saved.end(), doc.begin() + long(head + records.size()));
  LayerSectionHeader fixed = section;
  fixed.dwSize = uint32_t(LayerSectionHeader::kBytes + records.size());
  fixed.dwCheck = fixed.Sum();
  fixed.Store(doc.data() + kSection);
  MyFileHeader file = MyFileHeader::Parse(doc.data());
  file.fileSize = uint32_t(doc.size());
  file.check = file.unitCount + file.fileSize;
  file.Store(doc.data());
  return doc;
}

// The first rows of a colour layer's surface of the given width: rows x pitch pixels, zero
// but for a span of opaque colour in every row at left, a few blocks long and different for
// each seed, and a half-transparent one far to the right.
inline Bytes ColourRows(uint32_t width, int rows, uint32_t seed) {
  const size_t pitch = (width + 63) & ~63u;
  Bytes b(pitch * size_t(rows) * 4, 0);
  auto put = [&](size_t at, uint32_t v) { PutLE32(b.data() + 4 * at, v); };
  for (int r = 0; r < rows; ++r) {
    for (size_t x = 100 + 37 * seed; x < 400 + 37 * seed && x < width; ++x) put(size_t(r) * pitch + x, 0xFF004020u + seed);
    for (size_t x = width * 3 / 5; x < width * 3 / 5 + 100 && x < width; ++x) put(size_t(r) * pitch + x, 0x80FF2040u);
  }
  return b;
}

}  // namespace short_stream
