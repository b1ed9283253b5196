// The EXIF orientation of a JPEG file. libjpeg hands every APP1 segment to this reader, which
// keeps the first Exif block (one segment: at most 64 KiB) and skips the others, XMP and the
// rest, unread; libjpeg itself would skip them all.
#pragma once
#include <cstdio>
#include <cstdint>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace codec {

class JpegExifReader {
 public:
  // Before jpeg_read_header: the reader takes the APP1 segments of d (and d's client data).
  void Attach(jpeg_decompress_struct* d);
  // After it: the orientation of the first Exif block, 1 without one.
  int Orientation() const;

 private:
  static boolean ReadApp1(j_decompress_ptr d);

  bool m_found = false;
  std::vector<uint8_t> m_block;  // the first Exif segment's body
};

}  // namespace codec
