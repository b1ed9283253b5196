// BMP files made to cost at the largest size: RLE data of a kilobyte or less for 10000 x 10000
// pixels (end-of-line codes, deltas, data that ends early), pixels that start past the file's
// end, and BMPs that hold a JPEG or PNG. The codec tests read them at full size; the fuzz
// targets take them, at a small size, as seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ImageFileMakers.h"

namespace hostile_bmp {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_JPEG = 4, BI_PNG = 5;

struct Case {
  std::string name;
  Bytes bytes;
  const char* refusal;  // words the refusal holds; null: the file is read
  bool refusedAtHead;   // refused before a layer of its size is made
  uint64_t painted;     // read: the pixels its codes paint (the rest stay transparent)
};

// A side x side palette image of the compression, its pixel data as given.
inline Bytes Rle(int side, uint32_t compression, Bytes data) {
  codec_test::BmpSpec s;
  s.width = side;
  s.height = side;
  s.bpp = compression == BI_RLE4 ? 4 : 8;
  s.compression = compression;
  s.palette = {0x000000, 0xFFFFFF};
  s.colours = 2;
  s.pixels = std::move(data);
  return codec_test::MakeBmp(s);
}

inline void Put(Bytes& b, std::initializer_list<uint8_t> codes, int times = 1) {
  for (int i = 0; i < times; ++i) b.insert(b.end(), codes);
}

// The pixel data offset (bytes 10..13) moved past the file's end.
inline Bytes StartingPastTheEnd(Bytes b) {
  PutLE32(&b[10], uint32_t(b.size()) + 1000);
  return b;
}

inline std::vector<Case> HostileCases(int side = 10000) {
  const int jump = side / 40 > 255 ? 255 : side / 40 > 1 ? side / 40 : 1;  // lines a delta moves down
  std::vector<Case> out;
  Bytes eol;  // end-of-line codes through half the image at most, then nothing
  Put(eol, {0, 0}, side / 2 < 500 ? side / 2 : 500);
  out.push_back({"RLE8 of end-of-line codes that ends early", Rle(side, BI_RLE8, eol), "文件不完整", false, 0});

  Bytes deltas;  // down the image by deltas, a run of 3 after each; then the end of bitmap
  uint64_t painted = 0;
  for (int line = 0; line + jump < side; line += jump + 1) {
    Put(deltas, {0, 2, 7, uint8_t(jump)});
    Put(deltas, {3, 1, 0, 0});  // 3 white pixels, then the end of the line
    painted += 3;
  }
  Put(deltas, {0, 1});
  out.push_back({"RLE8 of deltas and short runs", Rle(side, BI_RLE8, deltas), nullptr, false, painted});
  out.push_back({"RLE4 of deltas and short runs", Rle(side, BI_RLE4, deltas), nullptr, false, painted});
  Bytes cut = deltas;
  cut.resize(cut.size() / 2);
  out.push_back({"RLE4 of deltas that ends early", Rle(side, BI_RLE4, cut), "文件不完整", false, 0});
  out.push_back({"RLE8 of the end of bitmap alone", Rle(side, BI_RLE8, {0, 1}), nullptr, false, 0});
  out.push_back({"RLE8 of one byte", Rle(side, BI_RLE8, {0}), "文件不完整，在第 0 行中断", true, 0});
  out.push_back({"RLE8 whose pixels start past the end", StartingPastTheEnd(Rle(side, BI_RLE8, deltas)),
                 "像素数据始于第", true, 0});
  codec_test::BmpSpec plain;
  plain.width = side;
  plain.height = side;
  plain.pixels = Bytes(64, 0x80);
  out.push_back({"24-bit whose pixels start past the end", StartingPastTheEnd(codec_test::MakeBmp(plain)),
                 "像素数据始于第", true, 0});
  // Compression 4 and 5: a whole JPEG or PNG file stands in for the pixels, the bit depth 0.
  for (const uint32_t c : {BI_JPEG, BI_PNG}) {
    codec_test::BmpSpec inner;
    inner.width = side;
    inner.height = side;
    inner.bpp = 0;
    inner.compression = c;
    inner.pixels = c == BI_JPEG ? Bytes{0xFF, 0xD8, 0xFF, 0xE0} : Bytes{0x89, 'P', 'N', 'G'};
    out.push_back({c == BI_JPEG ? "holding a JPEG" : "holding a PNG", codec_test::MakeBmp(inner),
                   c == BI_JPEG ? "不支持内嵌 JPEG 的 BMP" : "不支持内嵌 PNG 的 BMP", true, 0});
  }
  return out;
}

}  // namespace hostile_bmp
