#include "BlockDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

namespace block_deflate {
namespace {

// libdeflate's levels; 0 would store the bytes uncompressed.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 12;

// One thread's libdeflate state, freed when the thread ends. The compressor is made again
// only when a different level is asked for.
class ThreadCoders {
 public:
  ThreadCoders() = default;
  ThreadCoders(const ThreadCoders&) = delete;
  ThreadCoders& operator=(const ThreadCoders&) = delete;
  ~ThreadCoders() {
    if (m_compressor) libdeflate_free_compressor(m_compressor);
    if (m_decompressor) libdeflate_free_decompressor(m_decompressor);
  }

  libdeflate_compressor* Compressor(int level) {
    if (level < kMinLevel || level > kMaxLevel) return nullptr;
    if (m_compressor && m_level == level) return m_compressor;
    if (m_compressor) libdeflate_free_compressor(m_compressor);
    m_compressor = libdeflate_alloc_compressor(level);
    m_level = level;
    return m_compressor;
  }
  libdeflate_decompressor* Decompressor() {
    if (!m_decompressor) m_decompressor = libdeflate_alloc_decompressor();
    return m_decompressor;
  }

 private:
  libdeflate_compressor* m_compressor = nullptr;
  int m_level = 0;
  libdeflate_decompressor* m_decompressor = nullptr;
};

thread_local ThreadCoders t_coders;

// A part's zlib header, and the empty stored block (at most a byte of its 3 header bits, then
// the two length words) that ends a part other than the last on a byte boundary.
constexpr size_t kHeaderBytes = 2;
constexpr size_t kMarkerBytes = 5;

// The zlib header libdeflate writes for a whole stream at that level: 32 KiB window, the
// level's hint, the check bits.
void StoreZlibHeader(uint8_t* out, int level) {
  const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78, flg = hint << 6;
  out[0] = uint8_t(cmf);
  out[1] = uint8_t(flg + 31 - (cmf * 256 + flg) % 31);
}

// libdeflate ends every run of blocks with a final one and pads it to a byte. To let another
// part follow, the final block's flag is cleared and an empty stored block appended where its
// end-of-block code ends: the stored block's header takes the padding's zero bits (and, when
// fewer than 3 are left, the zero byte after), then its lengths 0 and 0xFFFF follow on the
// next byte boundary. zlib's inflate, stopping after each block, finds the final block's first
// bit and its last; n bytes of raw deflate at raw, room for kMarkerBytes after them. Returns
// the part's new size, 0 when the data is not one whole deflate run of n bytes.
size_t UnfinalBlocks(uint8_t* raw, size_t n) {
  // The inflated bytes are not needed: they pass through a scratch buffer.
  static thread_local uint8_t scratch[1 << 16];
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = raw;
  z.avail_in = uInt(n);
  uint64_t header = 0, end = 0;  // bit offsets of the final block's header and of its end
  bool found = false;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // input ran out inside a block
    if (z.data_type & 128) {
      // Between blocks: the next header starts after the bits inflate holds unread.
      const uint64_t at = uint64_t(z.total_in) * 8 - uint64_t(z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        found = true;
        break;
      }
      header = at;
    }
  }
  inflateEnd(&z);
  if (!found || (end + 7) / 8 != n) return 0;
  raw[header / 8] &= uint8_t(~(1u << (header % 8)));
  size_t size = n;
  // Fewer than 3 padding bits: the stored block's header runs into a further zero byte.
  if (uint64_t(n) * 8 - end < 3) raw[size++] = 0;
  const uint8_t lengths[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(raw + size, lengths, sizeof lengths);
  return size + sizeof lengths;
}

}  // namespace

uint64_t EncodeBound(uint64_t inBytes, int level) {
  libdeflate_compressor* c = t_coders.Compressor(level);
  return c ? libdeflate_zlib_compress_bound(c, size_t(inBytes)) : 0;
}

uint64_t Encode(const void* in, uint64_t inBytes, void* out, uint64_t room, int level) {
  libdeflate_compressor* c = t_coders.Compressor(level);
  return c ? libdeflate_zlib_compress(c, in, size_t(inBytes), out, size_t(room)) : 0;
}

bool Decode(const void* in, uint64_t inBytes, void* out, uint64_t room, uint64_t* written) {
  libdeflate_decompressor* d = t_coders.Decompressor();
  if (!d) return false;
  size_t used = 0, made = 0;
  // With both counts asked for, libdeflate takes a stream that fills less than room and
  // one followed by other bytes.
  if (libdeflate_zlib_decompress_ex(d, in, size_t(inBytes), out, size_t(room), &used, &made) != LIBDEFLATE_SUCCESS)
    return false;
  *written = made;
  return true;
}


uint64_t PartBound(uint64_t inBytes, int level) {
  libdeflate_compressor* c = t_coders.Compressor(level);
  return c ? libdeflate_deflate_compress_bound(c, size_t(inBytes)) + kHeaderBytes + kMarkerBytes : 0;
}

uint64_t EncodePart(const void* in, uint64_t inBytes, void* out, uint64_t room, int level, int flags,
                    uint32_t* check) {
  libdeflate_compressor* c = t_coders.Compressor(level);
  const size_t head = (flags & kFirstPart) ? kHeaderBytes : 0;
  if (!c || room < head + kMarkerBytes) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  const size_t n = libdeflate_deflate_compress(c, in, size_t(inBytes), bytes + head, size_t(room) - head - kMarkerBytes);
  if (n == 0) return 0;
  if (head) StoreZlibHeader(bytes, level);
  *check = uint32_t(libdeflate_adler32(1, in, size_t(inBytes)));
  if (flags & kLastPart) return head + n;
  const size_t end = UnfinalBlocks(bytes + head, n);
  return end ? head + end : 0;
}

uint32_t JoinChecks(uint32_t a, uint32_t b, uint64_t bBytes) {
  return uint32_t(adler32_combine(a, b, z_off_t(bBytes)));
}

}  // namespace block_deflate
