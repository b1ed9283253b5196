#include "JpegExifReader.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "ExifOrientation.h"

namespace codec {
namespace {

// Takes n bytes from libjpeg's source into out (null: past them).
void Take(j_decompress_ptr d, uint8_t* out, size_t n) {
  jpeg_source_mgr* src = d->src;
  while (n > 0) {
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(d)) ERREXIT(d, JERR_CANT_SUSPEND);
    const size_t step = std::min(n, src->bytes_in_buffer);
    if (out) {
      std::memcpy(out, src->next_input_byte, step);
      out += step;
    }
    src->next_input_byte += step;
    src->bytes_in_buffer -= step;
    n -= step;
  }
}

}  // namespace

void JpegExifReader::Attach(jpeg_decompress_struct* d) {
  d->client_data = this;
  m_block.reserve(65533);  // the largest segment: nothing is allocated inside libjpeg's call
  jpeg_set_marker_processor(d, JPEG_APP0 + 1, ReadApp1);
}

int JpegExifReader::Orientation() const { return m_found ? App1Orientation(m_block.data(), m_block.size()) : 1; }

boolean JpegExifReader::ReadApp1(j_decompress_ptr d) {
  auto* self = static_cast<JpegExifReader*>(d->client_data);
  uint8_t word[2];
  Take(d, word, 2);
  // The length counts its own two bytes; a shorter one is taken as an empty segment.
  const size_t length = size_t(word[0] << 8 | word[1]);
  const size_t body = length > 2 ? length - 2 : 0;
  if (self->m_found) {
    Take(d, nullptr, body);
    return TRUE;
  }
  uint8_t prefix[6] = {};
  const size_t head = std::min(body, sizeof prefix);
  Take(d, prefix, head);
  if (!IsExifApp1(prefix, head)) {
    Take(d, nullptr, body - head);
    return TRUE;
  }
  self->m_found = true;
  self->m_block.assign(prefix, prefix + head);
  self->m_block.resize(body);
  Take(d, self->m_block.data() + head, body - head);
  return TRUE;
}

}  // namespace codec
