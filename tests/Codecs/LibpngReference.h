// What libpng itself makes of a file: png_read_image with its interlace handling, through the
// transformations the caller sets, into rows of the caller's channel count; and what an
// imported grey image shows.
#pragma once
#include <png.h>

#include <cstring>
#include <functional>
#include <vector>

namespace codec_test {

struct LibpngImage {
  int width = 0, height = 0;
  std::vector<uint8_t> samples;  // width x height x channels, top row first
};

inline LibpngImage LibpngRead(const std::vector<uint8_t>& file, int channels,
                              const std::function<void(png_structp)>& transforms) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } source{&file, 0};
  LibpngImage out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep to, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->at + n > s->bytes->size()) png_error(p, "end of file");
    std::memcpy(to, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  transforms(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = int(png_get_image_width(png, info));
  out.height = int(png_get_image_height(png, info));
  if (png_get_rowbytes(png, info) != size_t(out.width) * size_t(channels)) png_error(png, "not the channels asked for");
  out.samples.resize(size_t(out.width) * size_t(out.height) * size_t(channels));
  std::vector<png_bytep> rows;
  for (int y = 0; y < out.height; ++y) rows.push_back(&out.samples[size_t(y) * size_t(out.width) * size_t(channels)]);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// A grey file's samples at 8 bits: low depths widened, 16 bits scaled with rounding
// (png_set_scale_16, as the reader rounds every 16-bit image; png_set_strip_16 would cut).
inline LibpngImage LibpngGrey8(const std::vector<uint8_t>& file) {
  return LibpngRead(file, 1, [](png_structp png) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_scale_16(png);
  });
}

// What a grey file's pixel shows as, imported, over white: the grey itself, but 127 comes out
// as 126: the compositor weighs coverage 127 as 127 and 128 as 129, and only a weight of 128
// gives 127.
inline uint8_t ShownOverWhite(uint8_t grey) { return grey == 127 ? 126 : grey; }

}  // namespace codec_test
