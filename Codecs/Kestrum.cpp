// Kestrum: PNG through libpng. libpng reports errors by longjmp, so each call keeps its state
// in a plain record made before setjmp and nothing with a destructor lives across it.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "ExifOrientation.h"
#include "Formats.h"
#include "OrientedRows.h"

namespace codec {
namespace {

// Chunks before the pixels (text, profiles) may not make libpng allocate more than this.
constexpr png_alloc_size_t kChunkMax = 8u << 20;

// Chunks other than IDAT in one file. A real file has a few dozen at most (text, profile,
// resolution, time, a writer's private notes); even an animation, two per frame, stays far
// below. Each costs a read and a CRC, so a flood of empty ones is refused before libpng sees it.
constexpr uint32_t kOtherChunksMax = 4096;

// IDAT chunks in one file: writers cut the pixel data at their output buffer (8 KiB and more)
// or, streaming, at each row of each interlace pass (fewer than two per image row), so no real
// file has more than one per 512 bytes of row data plus two per row. 4096 on top covers
// the smallest images. Empty IDAT chunks cost libpng a read each, and its chunk limits do not
// count them.
uint64_t IdatChunksMax(uint64_t rowBytes, uint64_t rows) { return 4096 + 2 * rows + rowBytes / 512; }

struct PngState {
  FILE* file = nullptr;
  CodecError* err = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool eof = false;       // the stream ended early
  bool rowsDone = false;  // every row was read: what follows is not needed
  bool measured = false;  // the chunks were walked to the file's end before libpng read them
  bool sawEnd = false;    // that walk found IEND
  bool sawExif = false;   // that walk read the eXIf chunk (the first: there is at most one)
  int orientation = 1;    // what the eXIf chunk says
  uint64_t rowBytes = 0;  // the image's rows as stored, filter bytes included
  uint64_t height = 0;    // as IHDR says, before libpng reads it
  bool writeFailed = false;
  int row = -1;           // the row being read or written (-1: before the rows)
  int rows = 0;
  uint8_t* greyRow = nullptr;  // grey image: the row of the last pass being read, to ink once read
  int pass = 0;
  int passes = 1;
  char message[200] = {};
};

void OnError(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  snprintf(s->message, sizeof s->message, "%s", msg ? msg : "未知错误");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// libpng leaves the last row's pass and row counters past the end; the pixels are then in
// the layer.
bool PastLastRow(png_structp png, const PngState& s) {
  if (s.rows <= 0) return false;  // not reading rows yet
  return png_get_current_pass_number(png) >= 7 ||
         (s.passes == 1 && png_get_current_row_number(png) >= png_uint_32(s.rows));
}

void ReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  // After the last row libpng would inflate whatever deflated data follows it (gigabytes of
  // zeros cost it seconds to minutes) and check the CRC of every chunk after. Neither changes
  // a pixel: reading stops here.
  if (PastLastRow(png, *s)) {
    s->rowsDone = true;
    png_error(png, "已读完所有行");
  }
  if (fread(out, 1, n, s->file) != n) {
    s->eof = true;
    png_error(png, "文件意外结束");
  }
}
void WriteBytes(png_structp png, png_bytep in, size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (fwrite(in, 1, n, s->file) != n) {
    s->writeFailed = true;
    png_error(png, "无法写入文件");
  }
}
void Flush(png_structp png) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  fflush(s->file);
}

// The failure after a longjmp, in plain words.
void ReportReadFailure(const PngState& s) {
  if (s.eof && s.row < 0) {
    s.err->Set("文件头不完整");
  } else if (s.eof) {
    if (s.passes > 1)
      s.err->Set("文件不完整，在第 %d 行中断（共 %d 行，第 %d 遍，共 %d 遍）", s.row, s.rows, s.pass + 1, s.passes);
    else
      s.err->Set("文件不完整，在第 %d 行中断（共 %d 行）", s.row, s.rows);
  } else if (s.row >= 0) {
    s.err->Set("PNG 数据在第 %d 行损坏（共 %d 行）：%s", s.row, s.rows, s.message);
  } else {
    s.err->Set("PNG 文件损坏：%s", s.message);
  }
}

// The IHDR chunk read ahead of libpng: the size is judged before libpng sees it, and a file far
// too short for its pixels is refused before anything of the image's size exists (deflate
// packs at most 1032 bytes into one).
bool CheckHeaderAhead(PngState& s) {
  png_byte ihdr[18];
  const size_t got = fread(ihdr, 1, sizeof ihdr, s.file);
  if (got < sizeof ihdr) {
    s.err->Set("文件头不完整");
    return false;
  }
  if (std::memcmp(ihdr + 4, "IHDR", 4) != 0) {
    s.err->Set("PNG 文件损坏：第一个块不是 IHDR");
    return false;
  }
  const uint64_t w = png_get_uint_32(ihdr + 8), h = png_get_uint_32(ihdr + 12);
  if (!CheckSize(int64_t(w), int64_t(h), s.err)) return false;
  const int depth = ihdr[16] ? ihdr[16] : 1;
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int channels = ihdr[17] < 7 && kChannels[ihdr[17]] ? kChannels[ihdr[17]] : 1;
  const uint64_t raw = h * (1 + (w * uint64_t(channels) * uint64_t(depth) + 7) / 8);
  s.rowBytes = raw;
  s.height = h;
  const int64_t left = BytesLeft(s.file);
  if (left >= 0 && uint64_t(left) * 1032 < raw) {
    s.err->Set("文件不完整：%lld 字节装不下 %llu x %llu 的图像", (long long)left + 26, (unsigned long long)w,
               (unsigned long long)h);
    return false;
  }
  return fseek(s.file, -long(sizeof ihdr), SEEK_CUR) == 0;
}

// A chunk's type as text, with anything but a letter shown as '?'.
void ChunkName(const png_byte* type, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    const png_byte c = type[i];
    out[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? char(c) : '?';
  }
  out[4] = 0;
}

// The orientation in an eXIf chunk whose head was just read; 1 when the chunk is larger than
// a camera's Exif block (one JPEG segment) or its CRC is wrong. The stream is left where it was.
int ExifChunkOrientation(FILE* f, const png_byte head[8], uint32_t length) {
  constexpr uint32_t kExifMax = 65533;
  const long at = ftell(f);
  if (length > kExifMax || at < 0) return kOrientNormal;
  std::vector<png_byte> data(size_t(length) + 4);
  const bool read = fread(data.data(), 1, data.size(), f) == data.size();
  if (fseek(f, at, SEEK_SET) != 0 || !read) return kOrientNormal;
  const uLong crc = crc32(crc32(0, head + 4, 4), data.data(), uInt(length));
  return crc == png_get_uint_32(data.data() + length) ? TiffOrientation(data.data(), length) : kOrientNormal;
}

// Every chunk's length measured against what the file still holds, before libpng sees any:
// libpng allocates and clears a text chunk's whole declared length before it finds out that
// the file is shorter. Pixel chunks may be cut short; the rows then tell where they ended.
// The chunks are counted on the way (see kOtherChunksMax and IdatChunksMax).
bool CheckChunksAhead(PngState& s) {
  const long start = ftell(s.file);
  int64_t left = BytesLeft(s.file);
  if (start < 0 || left < 0) return true;  // no end to measure against
  s.measured = true;
  const uint64_t idatMax = IdatChunksMax(s.rowBytes, s.height);
  uint64_t idats = 0, others = 0;
  bool ok = true;
  png_byte head[8];
  while (left >= 8 && fread(head, 1, 8, s.file) == 8) {
    left -= 8;
    const uint32_t length = png_get_uint_32(head);
    const bool pixels = std::memcmp(head + 4, "IDAT", 4) == 0;
    if (pixels ? ++idats > idatMax : ++others > kOtherChunksMax) {
      if (pixels)
        s.err->Set("PNG 文件损坏：图像数据分成的 IDAT 块多于 %llu 个", (unsigned long long)idatMax);
      else
        s.err->Set("PNG 文件损坏：图像数据以外的块多于 %u 个", kOtherChunksMax);
      ok = false;
      break;
    }
    if (int64_t(length) + 4 > left) {
      if (!pixels) {
        char name[5];
        ChunkName(head + 4, name);
        s.err->Set("文件不完整：%s 块声明了 %u 字节的数据，文件只余下 %lld 字节", name, length, (long long)left);
        ok = false;
      }
      break;
    }
    if (!s.sawExif && std::memcmp(head + 4, "eXIf", 4) == 0) {
      s.sawExif = true;
      s.orientation = ExifChunkOrientation(s.file, head, length);
    }
    s.sawEnd = std::memcmp(head + 4, "IEND", 4) == 0;
    if (s.sawEnd || fseek(s.file, long(length) + 4, SEEK_CUR) != 0) break;
    left -= int64_t(length) + 4;
  }
  return fseek(s.file, start, SEEK_SET) == 0 && ok;
}

bool IsMaskImage(png_structp png, png_infop info) {
  return png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS);
}

// Signature, then the chunks up to the pixels; false with the error set.
bool OpenRead(PngState& s, ImageHead* head) {
  png_byte sig[8];
  const size_t got = fread(sig, 1, 8, s.file);
  if (got < 8 || png_sig_cmp(sig, 0, 8) != 0) {
    if (got > 0 && png_sig_cmp(sig, 0, got) == 0)
      s.err->Set("文件头不完整");
    else
      s.err->Set("不是 PNG 文件");
    return false;
  }
  if (!CheckHeaderAhead(s) || !CheckChunksAhead(s)) return false;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (!s.png) {
    s.err->Set("内存不足");
    return false;
  }
  s.info = png_create_info_struct(s.png);
  if (!s.info) {
    s.err->Set("内存不足");
    return false;
  }
  if (setjmp(png_jmpbuf(s.png))) {
    ReportReadFailure(s);
    return false;
  }
  png_set_read_fn(s.png, &s, ReadBytes);
  png_set_sig_bytes(s.png, 8);
  png_set_chunk_malloc_max(s.png, kChunkMax);
  png_set_chunk_cache_max(s.png, 1000);
  // Only IHDR, PLTE, tRNS, IDAT and IEND change the pixels; every other chunk, text and
  // profiles too, is skipped unread: a compressed one is not inflated.
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(s.png, s.info);
  const png_uint_32 w = png_get_image_width(s.png, s.info), h = png_get_image_height(s.png, s.info);
  if (!CheckSize(w, h, s.err)) return false;
  head->width = int(w);
  head->height = int(h);
  head->bits = png_get_bit_depth(s.png, s.info);
  head->format = IsMaskImage(s.png, s.info) ? OLayer::myFORMAT_A16 : OLayer::myFORMAT_C32;
  head->Orient(s.orientation);
  return true;
}

void CloseRead(PngState& s) {
  if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
}

// Transformations that make libpng's rows the layer's own: B, G, R, A bytes for a colour
// layer; for a mask layer 8-bit grey in the first half of the row, which the last pass turns
// into the layer's coverage, once no pass writes into the row any more. 16-bit samples are scaled
// to 8 bits with rounding, both ways.
void SetLayerTransforms(png_structp png, png_infop info, int format) {
  const int depth = png_get_bit_depth(png, info);
  if (depth == 16) png_set_scale_16(png);
  if (format == OLayer::myFORMAT_A16) {
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    return;
  }
  png_set_expand(png);  // palette, low depths and tRNS to 8-bit channels with alpha
  const int type = png_get_color_type(png, info);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
}

}  // namespace

bool PngReadHead(FILE* f, ImageHead* head, CodecError* err) {
  PngState s;
  s.file = f;
  s.err = err;
  const bool ok = OpenRead(s, head);
  CloseRead(s);
  return ok;
}

bool PngDecode(FILE* f, const LayerLock& lock, JobControl* control, CodecError* err) {
  PngState s;
  s.file = f;
  s.err = err;
  ImageHead head;
  OrientedRows rows;
  bool ok = OpenRead(s, &head) && CheckTarget(lock, head, err);
  if (ok) {
    const bool grey = head.format == OLayer::myFORMAT_A16;
    if (setjmp(png_jmpbuf(s.png))) {
      ok = s.rowsDone;
      if (ok) {
        // The last row's read ended here, before it was inked and placed.
        if (s.greyRow) GreyRowToInk(s.greyRow, head.FileWidth());
        rows.PlaceLast();
      } else {
        ReportReadFailure(s);
      }
    } else {
      SetLayerTransforms(s.png, s.info, head.format);
      s.passes = png_set_interlace_handling(s.png);
      png_read_update_info(s.png, s.info);
      if (png_get_rowbytes(s.png, s.info) != size_t(head.FileWidth()) * (grey ? 1 : 4)) {
        err->Set("不支持此 PNG 像素布局");
        ok = false;
      } else {
        s.rows = head.FileHeight();
        rows.Start(lock, head.orientation, s.passes > 1);
        // Interlaced passes write their pixels into the rows the earlier passes filled (libpng
        // leaves a row that is not in the pass alone). The last row ends in ReadBytes, which
        // stops libpng before it reads on. The job hears of the rows of all passes as a share
        // of the image's height. A grey image's last pass visits every row, in its pass or
        // not, since each row is whole then and turned into ink.
        for (s.pass = 0; s.pass < s.passes; ++s.pass) {
          const bool lastPass = s.pass == s.passes - 1;
          for (s.row = 0; s.row < s.rows; ++s.row) {
            if (!RowGoesOn(control, (s.pass * s.rows + s.row) / s.passes, s.rows, err)) png_error(s.png, "已取消");
            const bool visit = s.passes == 1 || PNG_ROW_IN_INTERLACE_PASS(s.row, s.pass) || (grey && lastPass);
            uint8_t* row = visit ? rows.Row(s.row) : nullptr;
            s.greyRow = grey && lastPass ? row : nullptr;
            png_read_row(s.png, row, nullptr);
            if (!visit) continue;
            if (s.greyRow) GreyRowToInk(row, head.FileWidth());
            s.greyRow = nullptr;
            rows.Place(s.row);
          }
        }
        s.rowsDone = true;  // libpng needed no read after the last row
      }
    }
  }
  // The chunks after the rows are not read, but a file cut before its end is still refused.
  if (ok && s.measured && !s.sawEnd) {
    err->Set("文件不完整，在最后一行之后中断");
    ok = false;
  }
  CloseRead(s);
  return ok;
}

bool PngEncode(FILE* f, const LayerLock& lock, const EncodeParams& params, CodecError* err) {
  PngState s;
  s.file = f;
  s.err = err;
  const bool mask = lock.nPixelSize == 2;
  // A mask row goes through this one-row buffer; colour rows go to libpng as they are.
  std::vector<uint8_t> grey;
  if (mask) grey.resize(size_t(lock.nWidth) * 2);
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    err->Set("内存不足");
    if (s.png) png_destroy_write_struct(&s.png, nullptr);
    return false;
  }
  volatile bool ok = true;
  if (setjmp(png_jmpbuf(s.png))) {
    if (err->Empty()) {
      if (s.writeFailed)
        err->Set("无法写入文件（第 %d 行，共 %d 行）", s.row < 0 ? 0 : s.row, lock.nHeight);
      else
        err->Set("PNG 写入失败：%s", s.message);
    }
    ok = false;
  } else {
    png_set_write_fn(s.png, &s, WriteBytes, Flush);
    png_set_compression_level(s.png, Z_DEFAULT_COMPRESSION);
    png_set_IHDR(s.png, s.info, png_uint_32(lock.nWidth), png_uint_32(lock.nHeight), 8,
                 mask ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);
    if (!mask) png_set_bgr(s.png);
    s.rows = lock.nHeight;
    for (s.row = 0; s.row < s.rows; ++s.row) {
      if (!RowGoesOn(params.control, s.row, s.rows, err)) png_error(s.png, "已取消");
      if (mask) {
        MaskRowToGreyAlpha(lock, s.row, grey.data());
        png_write_row(s.png, grey.data());
      } else {
        png_write_row(s.png, lock.Row(s.row));
      }
    }
    png_write_end(s.png, nullptr);
  }
  png_destroy_write_struct(&s.png, &s.info);
  return ok;
}

}  // namespace codec
