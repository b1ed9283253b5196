// Images whose Exif block says how to turn them, made in memory as cameras and phones write
// them: a TIFF structure with the Orientation entry in its first IFD, put into a JPEG's APP1
// segment after "Exif\0\0", or into a PNG's eXIf chunk as it is. For the codec tests and, small,
// as fuzz seeds; only libjpeg (through HostileJpeg.h) and zlib are needed.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "HostileJpeg.h"
#include "HostilePng.h"

namespace exif_images {

using Bytes = std::vector<uint8_t>;

// Where the fields of TiffBlock lie.
constexpr size_t kIfdOffsetAt = 4;   // the first IFD's offset in the header
constexpr size_t kIfd = 8;           // the first IFD: its entry count
constexpr size_t kMakeEntry = 10;    // entry 0: Make
constexpr size_t kOrientEntry = 22;  // entry 1: Orientation (tag, type, count, value)
constexpr size_t kNextIfdAt = 34;    // the offset of the next IFD (0: none)

inline void Put16(Bytes& b, size_t at, uint32_t v, bool big) {
  b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
  b[at + (big ? 1 : 0)] = uint8_t(v);
}
inline void Put32(Bytes& b, size_t at, uint32_t v, bool big) {
  Put16(b, at + (big ? 0 : 2), v >> 16, big);
  Put16(b, at + (big ? 2 : 0), v & 0xFFFF, big);
}

// A TIFF structure in either byte order whose first IFD holds Make ("Tavrik", its text after
// the IFD) and Orientation.
inline Bytes TiffBlock(int orientation, bool big) {
  Bytes b(kNextIfdAt + 4 + 8, 0);
  b[0] = b[1] = big ? 'M' : 'I';
  Put16(b, 2, 42, big);
  Put32(b, kIfdOffsetAt, uint32_t(kIfd), big);
  Put16(b, kIfd, 2, big);
  Put16(b, kMakeEntry, 0x010F, big);
  Put16(b, kMakeEntry + 2, 2, big);  // ASCII
  Put32(b, kMakeEntry + 4, 7, big);
  Put32(b, kMakeEntry + 8, uint32_t(kNextIfdAt + 4), big);
  std::memcpy(&b[kNextIfdAt + 4], "Tavrik", 7);
  Put16(b, kOrientEntry, 0x0112, big);
  Put16(b, kOrientEntry + 2, 3, big);  // SHORT
  Put32(b, kOrientEntry + 4, 1, big);
  Put16(b, kOrientEntry + 8, uint32_t(orientation), big);
  return b;
}

// An APP1 segment of the body, put right after the JPEG's start of image. (Not inlined: g++ 12
// warns, wrongly, of the copies once it sees an empty body.)
[[gnu::noinline]] inline Bytes WithApp1(const Bytes& jpeg, const Bytes& body) {
  const size_t length = body.size() + 2;
  Bytes out = jpeg;
  const uint8_t marker[4] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
  out.insert(out.begin() + 2, body.begin(), body.end());
  out.insert(out.begin() + 2, marker, marker + 4);
  return out;
}

inline Bytes ExifApp1Body(const Bytes& tiff) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  return body;
}

inline Bytes WithExifApp1(const Bytes& jpeg, const Bytes& tiff) { return WithApp1(jpeg, ExifApp1Body(tiff)); }

// An eXIf chunk of the TIFF structure, put right after the PNG's IHDR (signature 8 bytes, IHDR
// 25), or before IEND (12 bytes) when afterPixels.
inline Bytes WithExifChunk(const Bytes& png, const Bytes& tiff, bool afterPixels = false) {
  const size_t at = afterPixels ? png.size() - 12 : 33;
  Bytes out(png.begin(), png.begin() + long(at));
  hostile_png::PutChunk(out, "eXIf", tiff);
  out.insert(out.end(), png.begin() + long(at), png.end());
  return out;
}

// Small turned images of both formats, a few hundred bytes each, as fuzz seeds.
inline std::vector<Bytes> JpegSeeds() {
  hostile_jpeg::Encoding colour;
  colour.width = 13;
  colour.height = 6;
  hostile_jpeg::Encoding grey = colour;
  grey.components = 1;
  grey.progressive = true;
  return {WithExifApp1(hostile_jpeg::Encode(colour), TiffBlock(6, true)),
          WithExifApp1(hostile_jpeg::Encode(grey), TiffBlock(7, false))};
}

inline std::vector<Bytes> PngSeeds() {
  std::vector<Bytes> out;
  for (bool interlaced : {false, true}) {
    Bytes png = hostile_png::Start(11, 5, interlaced);
    hostile_png::PutIdats(png, hostile_png::Deflate(hostile_png::RawRows(11, 5, interlaced)));
    hostile_png::Finish(png);
    out.push_back(WithExifChunk(png, TiffBlock(interlaced ? 8 : 5, interlaced)));
  }
  return out;
}

}  // namespace exif_images
