// Hostile PNG files made in memory, chunk by chunk: a small image whose pixel data goes on
// for gigabytes of deflated zeros, text and profile chunks that inflate to megabytes each,
// and floods of empty or meaningless chunks. The codec tests decode them at full size and
// the import tests load them as layers; the fuzz targets take them, scaled down, as seeds.
// Only zlib is needed.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace hostile_png {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMiB = 1u << 20;

inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Appends a chunk: length, type, data, CRC of type and data.
inline void PutChunk(Bytes& out, const char* type, const uint8_t* data, size_t n) {
  uint8_t head[8];
  PutBE32(head, uint32_t(n));
  std::memcpy(head + 4, type, 4);
  out.insert(out.end(), head, head + 8);
  if (n) out.insert(out.end(), data, data + n);
  uLong crc = crc32(0, head + 4, 4);
  if (n) crc = crc32(crc, data, uInt(n));
  uint8_t tail[4];
  PutBE32(tail, uint32_t(crc));
  out.insert(out.end(), tail, tail + 4);
}
inline void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutChunk(out, type, data.data(), data.size());
}

// The same chunk `count` times, made once and copied.
inline void PutChunks(Bytes& out, const char* type, const Bytes& data, uint32_t count) {
  Bytes one;
  PutChunk(one, type, data);
  out.reserve(out.size() + one.size() * count);
  for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
}

// Signature and IHDR of a w x h image of 8-bit RGBA samples.
inline Bytes Start(uint32_t w, uint32_t h, bool interlaced = false) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes out(kSignature, kSignature + 8);
  uint8_t ihdr[13] = {};
  PutBE32(ihdr, w);
  PutBE32(ihdr + 4, h);
  ihdr[8] = 8;  // depth
  ihdr[9] = 6;  // RGBA
  ihdr[12] = interlaced ? 1 : 0;
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  return out;
}

inline void Finish(Bytes& out) { PutChunk(out, "IEND", nullptr, 0); }

// Sample c (R, G, B, A) of the pixel at (x, y).
inline uint8_t Sample(uint32_t x, uint32_t y, int c) { return uint8_t(x * 31 + y * 17 + uint32_t(c) * 71 + 5); }

// The image's rows as the PNG filters them: filter byte 0 (none), then the RGBA samples;
// interlaced, the rows of each of the seven passes in turn.
inline Bytes RawRows(uint32_t w, uint32_t h, bool interlaced = false) {
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  static const Pass kWhole[1] = {{0, 0, 1, 1}};
  static const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  for (const Pass& p : interlaced ? std::vector<Pass>(kAdam7, kAdam7 + 7) : std::vector<Pass>(kWhole, kWhole + 1)) {
    if (p.x0 >= w) continue;  // a pass without columns has no rows either
    for (uint32_t y = p.y0; y < h; y += p.dy) {
      raw.push_back(0);
      for (uint32_t x = p.x0; x < w; x += p.dx)
        for (int c = 0; c < 4; ++c) raw.push_back(Sample(x, y, c));
    }
  }
  return raw;
}

// Deflates all of `in` into `out` with the given flush.
inline void DeflateInto(z_stream& z, const uint8_t* in, size_t n, int flush, Bytes& out) {
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(n);
  uint8_t buf[16384];
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    deflate(&z, flush);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (z.avail_out == 0 || z.avail_in > 0);
}

// Raw deflate blocks, not the last, for a MiB of zeros after a window of zeros: they may be
// repeated anywhere the output so far ends in 32 KiB of zeros.
inline const Bytes& MiBOfZerosBlock() {
  static const Bytes block = [] {
    const Bytes zeros(kMiB, 0);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    deflateSetDictionary(&z, zeros.data(), 32768);
    Bytes out;
    DeflateInto(z, zeros.data(), zeros.size(), Z_SYNC_FLUSH, out);
    deflateEnd(&z);
    return out;
  }();
  return block;
}

// A zlib stream of `raw`, then `mib` MiB of zeros (mib >= 1). Only the first MiB of zeros is
// deflated here; the others are one block repeated, so a stream that says gigabytes is made
// in milliseconds and holds about a kilobyte per MiB.
inline Bytes DeflateWithZeros(const Bytes& raw, uint32_t mib) {
  z_stream z{};
  deflateInit(&z, 9);
  Bytes out;
  DeflateInto(z, raw.data(), raw.size(), Z_NO_FLUSH, out);
  const Bytes zeros(kMiB, 0);
  DeflateInto(z, zeros.data(), zeros.size(), Z_SYNC_FLUSH, out);  // ends on a byte boundary
  deflateEnd(&z);
  const Bytes& block = MiBOfZerosBlock();
  out.reserve(out.size() + block.size() * (mib - 1) + 6);
  for (uint32_t i = 1; i < mib; ++i) out.insert(out.end(), block.begin(), block.end());
  out.push_back(0x03);  // an empty last block of fixed codes
  out.push_back(0x00);
  // Over zeros Adler-32's first sum stays 1 and the second counts the bytes.
  const uint64_t n = uint64_t(mib) * kMiB;
  const uLong zerosSum = uLong((n % 65521) << 16 | 1);
  uint8_t sum[4];
  PutBE32(sum, uint32_t(adler32_combine64(adler32(1, raw.data(), uInt(raw.size())), zerosSum, z_off64_t(n))));
  out.insert(out.end(), sum, sum + 4);
  return out;
}

// A zlib stream of the bytes as they are.
inline Bytes Deflate(const Bytes& raw) {
  z_stream z{};
  deflateInit(&z, 9);
  Bytes out;
  DeflateInto(z, raw.data(), raw.size(), Z_FINISH, out);
  deflateEnd(&z);
  return out;
}

// A zlib stream cut into IDAT chunks of at most `piece` bytes.
inline void PutIdats(Bytes& out, const Bytes& stream, size_t piece = 65536) {
  for (size_t at = 0; at < stream.size(); at += piece)
    PutChunk(out, "IDAT", stream.data() + at, std::min(piece, stream.size() - at));
}

// A w x h image whose pixel data goes on, after the last row, for `mib` MiB of zeros.
inline Bytes TrailingZeros(uint32_t w, uint32_t h, uint32_t mib, bool interlaced = false) {
  Bytes out = Start(w, h, interlaced);
  PutIdats(out, DeflateWithZeros(RawRows(w, h, interlaced), mib));
  Finish(out);
  return out;
}

// The data of a compressed text or profile chunk of the type whose text inflates to `mib`
// MiB of zeros.
inline Bytes CompressedTextData(const char* type, uint32_t mib) {
  Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  if (std::memcmp(type, "iTXt", 4) == 0)
    data.insert(data.end(), {1, 0, 0, 0});  // compressed, deflate, no language, no translation
  else
    data.push_back(0);  // deflate (zTXt, iCCP)
  const Bytes text = DeflateWithZeros({}, mib);
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

// Where a flood of chunks goes.
enum class Where { BeforePixels, AfterPixels };

// A 16 x 16 image with `count` copies of a chunk put before its pixel data or after it.
inline Bytes WithChunks(const char* type, const Bytes& data, uint32_t count, Where where) {
  Bytes out = Start(16, 16);
  if (where == Where::BeforePixels) PutChunks(out, type, data, count);
  PutIdats(out, Deflate(RawRows(16, 16)));
  if (where == Where::AfterPixels) PutChunks(out, type, data, count);
  Finish(out);
  return out;
}

// A w x h image written as a streaming writer writes it: the deflate output flushed at each
// row and each row's output in two IDAT chunks, the most chunks real files have.
inline Bytes TwoIdatsPerRow(uint32_t w, uint32_t h) {
  const Bytes raw = RawRows(w, h);
  const size_t row = 1 + size_t(w) * 4;
  Bytes out = Start(w, h);
  z_stream z{};
  deflateInit(&z, 9);
  for (uint32_t y = 0; y < h; ++y) {
    Bytes piece;
    DeflateInto(z, raw.data() + y * row, row, y + 1 < h ? Z_SYNC_FLUSH : Z_FINISH, piece);
    const size_t half = piece.size() / 2;
    PutChunk(out, "IDAT", piece.data(), half);
    PutChunk(out, "IDAT", piece.data() + half, piece.size() - half);
  }
  deflateEnd(&z);
  Finish(out);
  return out;
}

inline Bytes ShortText() { return {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}; }

// One hostile file: what it is, how to make it (some are made only when their turn comes,
// for they take tens of megabytes), and the words its refusal must contain (nullptr: the
// image is read, its rows whole).
struct Case {
  std::string name;
  std::function<Bytes()> make;
  const char* refusal;
};

inline std::vector<Case> HostileCases() {
  const Bytes empty;
  return {
      {"1 x 1 then 4 GiB of deflated zeros", [] { return TrailingZeros(1, 1, 4096); }, nullptr},
      {"16 x 16 then 1 GiB of deflated zeros", [] { return TrailingZeros(16, 16, 1024); }, nullptr},
      {"13 x 11 interlaced then 1 GiB of deflated zeros", [] { return TrailingZeros(13, 11, 1024, true); }, nullptr},
      {"1 x 1 interlaced then 1 GiB of deflated zeros", [] { return TrailingZeros(1, 1, 1024, true); }, nullptr},
      {"200 zTXt of 7 MiB each before the pixels",
       [] { return WithChunks("zTXt", CompressedTextData("zTXt", 7), 200, Where::BeforePixels); }, nullptr},
      {"200 zTXt of 7 MiB each after the pixels",
       [] { return WithChunks("zTXt", CompressedTextData("zTXt", 7), 200, Where::AfterPixels); }, nullptr},
      {"200 iTXt of 7 MiB each", [] { return WithChunks("iTXt", CompressedTextData("iTXt", 7), 200, Where::BeforePixels); },
       nullptr},
      {"200 iCCP of 7 MiB each", [] { return WithChunks("iCCP", CompressedTextData("iCCP", 7), 200, Where::BeforePixels); },
       nullptr},
      {"a million empty IDAT before the data", [=] { return WithChunks("IDAT", empty, 1000000, Where::BeforePixels); },
       "IDAT 块多于"},
      {"a million empty IDAT after the data", [=] { return WithChunks("IDAT", empty, 1000000, Where::AfterPixels); },
       "IDAT 块多于"},
      {"a million unknown chunks before the pixels", [=] { return WithChunks("teSt", empty, 1000000, Where::BeforePixels); },
       "图像数据以外的块多于 4096 个"},
      {"a million unknown chunks after the pixels", [=] { return WithChunks("teSt", empty, 1000000, Where::AfterPixels); },
       "图像数据以外的块多于 4096 个"},
      {"300,000 tEXt", [] { return WithChunks("tEXt", ShortText(), 300000, Where::BeforePixels); },
       "图像数据以外的块多于 4096 个"},
  };
}

// Each kind scaled down to a few kilobytes, within libFuzzer's default input length of 4096
// bytes, as seeds for the fuzz targets of the PNG reader.
inline std::vector<Bytes> FuzzSeeds() {
  const Bytes empty;
  return {
      TrailingZeros(1, 1, 3),
      TrailingZeros(5, 3, 2, true),
      WithChunks("zTXt", CompressedTextData("zTXt", 1), 2, Where::BeforePixels),
      WithChunks("iTXt", CompressedTextData("iTXt", 1), 1, Where::AfterPixels),
      WithChunks("iCCP", CompressedTextData("iCCP", 1), 1, Where::BeforePixels),
      WithChunks("IDAT", empty, 250, Where::BeforePixels),
      WithChunks("IDAT", empty, 250, Where::AfterPixels),
      WithChunks("teSt", empty, 250, Where::BeforePixels),
      WithChunks("tEXt", ShortText(), 150, Where::AfterPixels),
  };
}

}  // namespace hostile_png
