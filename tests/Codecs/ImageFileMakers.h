// Image files made in memory: PNG of every variant written with libpng directly, BMP
// assembled byte by byte. Free of the test framework, so the fuzz targets take the same
// files as seeds.
#pragma once
#include <png.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "odata/LittleEndian.h"

namespace codec_test {

// One sample (0..2^depth-1) of channel c at (x, y).
using Sampler = std::function<uint32_t(int x, int y, int c)>;

struct PngSpec {
  int type;  // PNG_COLOR_TYPE_*
  int depth;
  bool interlaced;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS of a palette image
  int transparentGrey = -1;            // tRNS of a grey image
};

inline void AppendPngBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// The file; empty when libpng refused the spec.
inline std::vector<uint8_t> MakePng(const PngSpec& s, int w, int h, const Sampler& sample) {
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int ch = kChannels[s.type];
  const size_t rowBytes = (size_t(w) * ch * s.depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(rowBytes, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        const uint32_t v = sample(x, y, c);
        const size_t bit = (size_t(x) * ch + c) * s.depth;
        png_byte* p = &rows[size_t(y)][bit / 8];
        if (s.depth == 16) {
          p[0] = png_byte(v >> 8);
          p[1] = png_byte(v);
        } else if (s.depth == 8) {
          p[0] = png_byte(v);
        } else {
          *p |= png_byte(v << (8 - s.depth - bit % 8));
        }
      }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), s.depth, s.type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.paletteAlpha.empty()) png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
  if (s.transparentGrey >= 0) {
    png_color_16 t{};
    t.gray = png_uint_16(s.transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A BMP file: the 14-byte file header, the info header of `header` bytes (12, 40, 56, 124),
// the masks after a 40-byte header when given, the palette, then the pixel bytes.
struct BmpSpec {
  int header = 40;
  int32_t width = 0, height = 0;  // a negative height: top-down rows
  int bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks;     // after a 40-byte header, or inside a larger one
  std::vector<uint32_t> palette;   // 0x00RRGGBB
  uint32_t colours = 0;            // the header's colour count
  std::vector<uint8_t> pixels;
};

inline std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  std::vector<uint8_t> out(14 + size_t(s.header), 0);
  out[0] = 'B';
  out[1] = 'M';
  uint8_t* ih = &out[14];
  PutLE32(ih, uint32_t(s.header));
  if (s.header == 12) {
    ih[4] = uint8_t(s.width), ih[5] = uint8_t(s.width >> 8);
    ih[6] = uint8_t(s.height), ih[7] = uint8_t(s.height >> 8);
    ih[8] = 1;
    ih[10] = uint8_t(s.bpp);
  } else {
    PutLE32(ih + 4, uint32_t(s.width));
    PutLE32(ih + 8, uint32_t(s.height));
    ih[12] = 1;
    ih[14] = uint8_t(s.bpp);
    PutLE32(ih + 16, s.compression);
    PutLE32(ih + 32, s.colours);
    if (s.header > 40)
      for (size_t i = 0; i < s.masks.size() && 40 + 4 * i + 4 <= size_t(s.header); ++i) PutLE32(ih + 40 + 4 * i, s.masks[i]);
  }
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  if (s.header == 40)
    for (uint32_t m : s.masks) put32(m);
  for (uint32_t c : s.palette) {
    if (s.header == 12) {
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c >> 16));
    } else {
      put32(c);
    }
  }
  PutLE32(&out[10], uint32_t(out.size()));
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  PutLE32(&out[2], uint32_t(out.size()));
  return out;
}

}  // namespace codec_test
