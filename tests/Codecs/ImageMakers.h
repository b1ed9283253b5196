// Hand-made images for the reader tests: PNG and BMP (ImageFileMakers.h), and JPEG of every
// variant written with libjpeg directly.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <zlib.h>

#include "CodecFixture.h"
#include "ImageFileMakers.h"

namespace codec_test {

struct JpegSpec {
  J_COLOR_SPACE in;    // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  J_COLOR_SPACE file;  // the colour space in the file (JCS_YCCK, JCS_CMYK ...)
  bool progressive;
  bool adobeMarker = true;  // false: CMYK without the Adobe marker, its samples not inverted
};

inline std::vector<uint8_t> MakeJpeg(const JpegSpec& s, int w, int h, const Sampler& sample) {
  return WriteToBytes([&](FILE* f) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = s.in == JCS_GRAYSCALE ? 1 : s.in == JCS_CMYK ? 4 : 3;
    c.in_color_space = s.in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, s.file);
    if (!s.adobeMarker) c.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * c.input_components);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c.input_components; ++k) row[size_t(x) * c.input_components + k] = JSAMPLE(sample(x, y, k));
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
  });
}

}  // namespace codec_test
