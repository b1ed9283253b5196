// Sevlin: JPEG through libjpeg-turbo. Errors come back by longjmp, and so do warnings from
// the first scan's data on: libjpeg answers a truncated or corrupt stream with a warning and
// grey rows, which would half-load the image. A warning while the header is read (junk
// before a marker, a short APPn segment) costs no pixel: libjpeg reads the image whole, as
// every other reader does. Two kinds of hostile file cost far more than their size without any
// warning, and are refused here: data that ends early in arithmetic coding (the decoder
// then makes up the rest of the image from zero bits), and scans without end (each scan of a
// progressive or multi-scan file walks its components' whole area).
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <jerror.h>

#include "Formats.h"
#include "JpegExifReader.h"
#include "OrientedRows.h"

namespace codec {
namespace {

struct JpegError {
  jpeg_error_mgr mgr;  // first: libjpeg hands this address back
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool eof = false;
};

void OnExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  longjmp(e->jump, 1);
}
// libjpeg's global_state while jpeg_read_header runs (DSTATE_INHEADER, private to the library).
constexpr int kReadingHeader = 201;

void OnMessage(j_common_ptr info, int level) {
  if (level >= 0 || info->global_state == kReadingHeader) return;  // traces, and what the header shrugs off
  auto* e = reinterpret_cast<JpegError*>(info->err);
  e->eof = info->err->msg_code == JWRN_JPEG_EOF;
  OnExit(info);
}

void InitError(JpegError* e) {
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = OnExit;
  e->mgr.emit_message = OnMessage;
}

// The file as libjpeg reads it. Where the library's own source would make up an end of
// image and go on, this one stops: a file that ends before its end marker is incomplete,
// whatever the coding. It counts the bytes handed over, so the monitor can tell whether the
// decoder still reads.
struct FileSource {
  jpeg_source_mgr pub;  // first: libjpeg hands this address back
  FILE* file = nullptr;
  uint64_t delivered = 0;
  JOCTET buffer[16384];

  uint64_t Consumed() const { return delivered - pub.bytes_in_buffer; }

  static void Init(j_decompress_ptr) {}
  static boolean Fill(j_decompress_ptr d) {
    auto* s = reinterpret_cast<FileSource*>(d->src);
    const size_t got = fread(s->buffer, 1, sizeof s->buffer, s->file);
    if (got == 0) {
      reinterpret_cast<JpegError*>(d->err)->eof = true;
      ERREXIT(d, JERR_INPUT_EOF);
    }
    s->delivered += got;
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = got;
    return TRUE;
  }
  static void Skip(j_decompress_ptr d, long n) {
    auto* s = reinterpret_cast<FileSource*>(d->src);
    while (n > long(s->pub.bytes_in_buffer)) {
      n -= long(s->pub.bytes_in_buffer);
      Fill(d);
    }
    if (n > 0) {
      s->pub.next_input_byte += n;
      s->pub.bytes_in_buffer -= size_t(n);
    }
  }
  static void Term(j_decompress_ptr) {}

  void Attach(j_decompress_ptr d, FILE* f) {
    file = f;
    pub.init_source = Init;
    pub.fill_input_buffer = Fill;
    pub.skip_input_data = Skip;
    pub.resync_to_restart = jpeg_resync_to_restart;
    pub.term_source = Term;
    pub.bytes_in_buffer = 0;
    pub.next_input_byte = nullptr;
    d->src = &pub;
  }
};

// The work of all scans: each scan walks the whole area of every component it holds, so its
// work is the samples of those components (counted in 8 x 8 blocks), and the file's is the
// sum over its scans, measured against the image's pixels. Real encoders stay far below
// kMaxSamplesPerPixel: libjpeg's own progressive script decodes 6 samples a pixel for grey, 8
// for 4:2:0 colour, 14 for 4:4:4 and 24 for CMYK, a sequential file one sample a pixel for
// each component, and other encoders' scripts some 10 passes over 4:4:4 colour. A file that
// asks for more is made to cost, not to show a picture: at the largest image every sample a
// pixel is some 0.1 s of work, whatever the scan codes. The budget is the same for every
// layout, so extra components buy a file no more scans. The head read walks the file's scan
// headers and refuses it before anything of the image's size exists, and so does the decode
// before it starts; the decode then counts the scans again as they arrive, for a file that
// changed meanwhile.
class ScanBudget {
 public:
  static constexpr uint64_t kMaxSamplesPerPixel = 32;

  explicit ScanBudget(const jpeg_decompress_struct& d)
      : m_imageBlocks((uint64_t(d.image_width) + 7) / 8 * ((uint64_t(d.image_height) + 7) / 8)) {}
  static uint64_t Blocks(const jpeg_component_info& c) {
    return uint64_t(c.width_in_blocks) * c.height_in_blocks;
  }
  // Adds one scan; false with the error set once the scans ask too much.
  bool Add(uint64_t blocks, CodecError* err) {
    ++m_scans;
    m_blocks += blocks;
    if (m_blocks <= kMaxSamplesPerPixel * m_imageBlocks) return true;
    err->Set("扫描过多：前 %d 个扫描要解码的样本已达图像像素的 %llu 倍以上（上限 %llu 倍）", m_scans,
             (unsigned long long)(m_blocks / m_imageBlocks), (unsigned long long)kMaxSamplesPerPixel);
    return false;
  }

 private:
  uint64_t m_imageBlocks, m_blocks = 0;
  int m_scans = 0;
};

// The blocks of the scan whose header libjpeg read last.
uint64_t CurrentScanBlocks(const jpeg_decompress_struct& d) {
  uint64_t blocks = 0;
  for (int i = 0; i < d.comps_in_scan; ++i) blocks += ScanBudget::Blocks(*d.cur_comp_info[i]);
  return blocks;
}

// A stream's bytes one by one, through a buffer.
class ByteReader {
 public:
  explicit ByteReader(FILE* f) : m_file(f) {}
  int Get() { return m_at < m_size || Refill() ? m_buffer[m_at++] : -1; }
  // Past the next 0xFF; false at the end.
  bool SkipToFF() {
    for (;;) {
      if (m_at == m_size && !Refill()) return false;
      const void* ff = memchr(m_buffer + m_at, 0xFF, m_size - m_at);
      if (ff) {
        m_at = size_t(static_cast<const uint8_t*>(ff) - m_buffer) + 1;
        return true;
      }
      m_at = m_size;
    }
  }
  bool Skip(size_t n) {
    while (n > 0) {
      if (m_at == m_size && !Refill()) return false;
      const size_t step = std::min(n, m_size - m_at);
      m_at += step;
      n -= step;
    }
    return true;
  }

 private:
  bool Refill() {
    m_size = fread(m_buffer, 1, sizeof m_buffer, m_file);
    m_at = 0;
    return m_size > 0;
  }
  FILE* m_file;
  uint8_t m_buffer[16384];
  size_t m_size = 0, m_at = 0;
};

// Reads the scan headers from where libjpeg stands (the first scan's data) to the end of
// image, and counts each scan's work; the stream is left where it was. Only the budget is
// judged here: what else is wrong with the markers, libjpeg finds as it decodes.
bool WalkScans(FILE* f, const jpeg_decompress_struct& d, CodecError* err) {
  const long at = ftell(f), data = at - long(d.src->bytes_in_buffer);
  // Where the stream cannot be walked, the monitor judges the scans as they arrive.
  if (at < 0 || fseek(f, data, SEEK_SET) != 0) return true;
  ScanBudget budget(d);
  bool ok = budget.Add(CurrentScanBlocks(d), err);
  ByteReader r(f);
  while (ok && r.SkipToFF()) {
    int m = r.Get();
    while (m == 0xFF) m = r.Get();
    if (m < 0 || m == 0xD9) break;                 // the end, or the end of image
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // a stuffed 0xFF; no length
    const int hi = r.Get(), lo = r.Get();
    if (lo < 0 || (hi << 8 | lo) < 2) break;
    size_t length = size_t(hi << 8 | lo) - 2;
    if (m == 0xDA) {  // a scan: its components' ids
      const int count = r.Get();
      if (count < 1 || length < size_t(1 + 2 * count)) break;
      uint64_t blocks = 0;
      for (int i = 0; i < count; ++i) {
        const int id = r.Get();
        r.Get();
        for (int c = 0; c < d.num_components; ++c)
          if (d.comp_info[c].component_id == id) blocks += ScanBudget::Blocks(d.comp_info[c]);
      }
      length -= size_t(1 + 2 * count);
      ok = budget.Add(blocks, err);
    }
    if (!r.Skip(length)) break;
  }
  return fseek(f, at, SEEK_SET) == 0 && ok;
}

// Called by libjpeg before each row it reads and, for a file of several scans, before each
// row of MCUs it takes in. It counts the scans as they come (the budget the walk judged: the
// file may have changed since), and catches arithmetic data that ended early: there the
// decoder meets the next marker and makes up zero bits without a word. An encoder drops its
// last zero bytes, so a scan may end its data a little before its last MCU, and an image
// whose bottom band is one flat colour (a letterboxed frame) ends it that band before. A scan
// that goes on without reading a byte while a marker waits, for more rows of MCUs than
// FlatTailRows allows (8, or a sixteenth of the image's rows of MCUs if that is more), has
// been cut short. The allowance grows with the image so that a taller flat band still loads;
// kept to a sixteenth, a cut file is decoded for at most a sixteenth of the image past where
// its data ended before it is refused. (A wholly flat arithmetic-coded image taller than the
// allowance is refused the same way: once its coder's statistics settle it reads no byte, and
// it cannot be told from a cut one.)
struct ReadMonitor {
  static constexpr JDIMENSION kFlatTailRows = 8;
  static constexpr JDIMENSION kFlatTailShare = 16;

  static JDIMENSION FlatTailRows(const jpeg_decompress_struct& d) {
    return std::max(kFlatTailRows, d.total_iMCU_rows / kFlatTailShare);
  }

  jpeg_progress_mgr pub;  // first: libjpeg hands this address back
  const FileSource* source;
  CodecError* err;
  ScanBudget budget;
  int scan = 0;
  bool waiting = false;  // a marker waits and no byte was read since waitFrom
  JDIMENSION waitFrom = 0;
  uint64_t waitAt = 0;

  ReadMonitor(j_decompress_ptr d, const FileSource* s, CodecError* e, JobControl* c)
      : source(s), err(e), budget(*d), control(c) {
    pub.progress_monitor = Check;
    d->progress = &pub;
  }

  static void Check(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    auto* m = reinterpret_cast<ReadMonitor*>(d->progress);
    if (m->scan != d->input_scan_number) {
      m->scan = d->input_scan_number;
      m->waiting = false;
      if (!m->budget.Add(CurrentScanBlocks(*d), m->err)) Refuse(info);
    }
    if (d->arith_code && m->CutShort(*d)) {
      const JDIMENSION rowsPerMcu = JDIMENSION(d->max_v_samp_factor) * DCTSIZE;
      m->err->Set("文件不完整：第 %d 个扫描的数据在第 %u 行中断（共 %u 行）", m->scan,
                  std::min(m->waitFrom * rowsPerMcu, d->image_height), d->image_height);
      Refuse(info);
    }
    if (!m->ReportRow(*d)) Refuse(info);
  }
  bool CutShort(const jpeg_decompress_struct& d) {
    const uint64_t at = source->Consumed();
    if (d.unread_marker == 0) {
      waiting = false;
      return false;
    }
    if (!waiting || at != waitAt) {
      waiting = true;
      waitFrom = d.input_iMCU_row;
      waitAt = at;
    }
    return d.input_iMCU_row > waitFrom + FlatTailRows(d);
  }
  static void Refuse(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

  // The job hears of the rows as libjpeg counts its passes: a one-scan image's rows as they
  // are put out; a file of several scans takes its first share while its scans come in, the
  // rest as its rows are put out. libjpeg may raise its estimate of the passes on the way,
  // so the rows never go back. False once the job is cancelled.
  bool ReportRow(const jpeg_decompress_struct& d) {
    if (pub.pass_limit > 0 && pub.total_passes > 0) {
      const uint64_t limit = uint64_t(pub.pass_limit);
      const uint64_t done = uint64_t(pub.completed_passes) * limit + std::min(uint64_t(pub.pass_counter), limit);
      const uint64_t rows = std::min(done * d.image_height / (uint64_t(pub.total_passes) * limit), uint64_t(d.image_height));
      row = std::max(row, int(rows));
    }
    return RowGoesOn(control, row, int(d.image_height), err);
  }
  JobControl* control;
  int row = 0;  // the most rows reported
};

bool LooksLikeJpeg(FILE* f, CodecError* err) {
  unsigned char sig[3];
  const size_t got = fread(sig, 1, 3, f);
  if (got < 3 || sig[0] != 0xFF || sig[1] != 0xD8 || sig[2] != 0xFF) {
    err->Set(got > 0 && sig[0] == 0xFF && (got < 2 || sig[1] == 0xD8) ? "文件头不完整" : "不是 JPEG 文件");
    return false;
  }
  return fseek(f, -3, SEEK_CUR) == 0;
}

// libjpeg-turbo as built here reads 8-bit samples only; a file of other samples is not damaged.
constexpr int kSampleBits = 8;
void RefusePrecision(int bits, CodecError* err) { err->Set("不支持 %d 位 JPEG：只能读取 8 位 JPEG", bits); }

void ReportReadFailure(const JpegError& e, int row, int rows, CodecError* err) {
  if (e.mgr.msg_code == JERR_BAD_PRECISION)
    RefusePrecision(e.mgr.msg_parm.i[0], err);
  else if (row < 0)
    err->Set(e.eof ? "文件头不完整" : "JPEG 文件损坏：%s", e.message);
  else if (e.eof)
    err->Set("文件不完整，在第 %d 行中断（共 %d 行）", row, rows);
  else
    err->Set("JPEG 数据在第 %d 行损坏（共 %d 行）：%s", row, rows, e.message);
}

// What libjpeg allocates beside the layer for a file of several scans (progressive, or
// sequential with a scan per component): the whole image's coefficients, 64 of 2 bytes a
// block, each component's blocks rounded up to whole sampling units. A file of one scan is
// decoded a row of MCUs at a time, in memory that does not grow with the image.
uint64_t CoefficientBytes(jpeg_decompress_struct* d) {
  if (!jpeg_has_multiple_scans(d)) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < d->num_components; ++c) {
    const jpeg_component_info& k = d->comp_info[c];
    const uint64_t h = uint64_t(k.h_samp_factor), v = uint64_t(k.v_samp_factor);
    bytes += (k.width_in_blocks + h - 1) / h * h * ((k.height_in_blocks + v - 1) / v * v) * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// Reads the header into d; false with the error set.
bool ReadHeader(jpeg_decompress_struct* d, const JpegExifReader& exif, ImageHead* head, CodecError* err) {
  jpeg_read_header(d, TRUE);
  if (d->data_precision != kSampleBits) {
    RefusePrecision(d->data_precision, err);
    return false;
  }
  if (!CheckSize(d->image_width, d->image_height, err)) return false;
  head->width = int(d->image_width);
  head->height = int(d->image_height);
  head->Orient(exif.Orientation());
  head->bits = d->data_precision;
  head->format = d->jpeg_color_space == JCS_GRAYSCALE ? OLayer::myFORMAT_A16 : OLayer::myFORMAT_C32;
  head->workBytes = CoefficientBytes(d);
  return true;
}

// Huffman coding spends at least one bit on each 8 x 8 block of the first component: a file
// far shorter than that is refused before anything of the image's size exists.
bool CheckLength(const jpeg_decompress_struct& d, int64_t fileBytes, CodecError* err) {
  if (d.arith_code || fileBytes < 0) return true;
  const uint64_t blocks = (uint64_t(d.image_width) + 7) / 8 * ((uint64_t(d.image_height) + 7) / 8);
  if (uint64_t(fileBytes) * 8 < blocks) {
    err->Set("文件不完整：%lld 字节装不下 %u x %u 的图像", (long long)fileBytes, d.image_width,
             d.image_height);
    return false;
  }
  return true;
}

// CMYK samples (inverted when an Adobe marker says so) to B, G, R, A bytes, in place.
void CmykToBgra(uint8_t* p, int width, bool inverted) {
  for (int x = 0; x < width; ++x, p += 4) {
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Here 255 means no ink.
    p[2] = uint8_t((c * k + 127) / 255);
    p[1] = uint8_t((m * k + 127) / 255);
    p[0] = uint8_t((y * k + 127) / 255);
    p[3] = 0xFF;
  }
}

// The header, and with a lock the rows too; head receives what the header says.
bool ReadJpeg(FILE* f, ImageHead* head, const LayerLock* lock, JobControl* control, CodecError* err) {
  if (!LooksLikeJpeg(f, err)) return false;
  const int64_t fileBytes = BytesLeft(f);
  jpeg_decompress_struct d;
  JpegError e;
  FileSource source;
  JpegExifReader exif;
  OrientedRows rows;
  d.err = &e.mgr;
  InitError(&e);
  volatile bool ok = false;
  if (setjmp(e.jump)) {
    // Past the header (203: a progressive image's scans being read) the rows count.
    ReportReadFailure(e, lock && d.global_state >= 203 ? int(d.output_scanline) : -1, int(d.image_height), err);
  } else {
    jpeg_create_decompress(&d);
    source.Attach(&d, f);
    exif.Attach(&d);
    if (!ReadHeader(&d, exif, head, err) || !CheckLength(d, fileBytes, err) || !WalkScans(f, d, err)) {
    } else if (!lock) {
      ok = true;
    } else if (CheckTarget(*lock, *head, err)) {
      ReadMonitor monitor(&d, &source, err, control);
      const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
      d.out_color_space = head->format == OLayer::myFORMAT_A16 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGRA;
      jpeg_start_decompress(&d);
      if (int(d.output_width) != head->FileWidth() || int(d.output_height) != head->FileHeight()) {
        err->Set("不支持此 JPEG 布局");
      } else {
        rows.Start(*lock, head->orientation, false);
        while (d.output_scanline < d.output_height) {
          const int y = int(d.output_scanline);
          JSAMPROW row = rows.Row(y);
          jpeg_read_scanlines(&d, &row, 1);
          if (head->format == OLayer::myFORMAT_A16)
            GreyRowToInk(row, int(d.output_width));
          else if (cmyk)
            CmykToBgra(row, int(d.output_width), d.saw_Adobe_marker);
          rows.Place(y);
        }
        jpeg_finish_decompress(&d);
        ok = true;
      }
    }
  }
  jpeg_destroy_decompress(&d);
  return ok;
}

}  // namespace

bool JpegReadHead(FILE* f, ImageHead* head, CodecError* err) { return ReadJpeg(f, head, nullptr, nullptr, err); }

bool JpegDecode(FILE* f, const LayerLock& lock, JobControl* control, CodecError* err) {
  ImageHead head;
  return ReadJpeg(f, &head, &lock, control, err);
}

bool JpegEncode(FILE* f, const LayerLock& lock, const EncodeParams& params, CodecError* err) {
  // One row of RGB: the layer's pixels over the background.
  std::vector<uint8_t> rgb(size_t(lock.nWidth) * 3), bgra(size_t(lock.nWidth) * 4);
  const uint32_t bg[3] = {(params.background >> 16) & 0xFF, (params.background >> 8) & 0xFF, params.background & 0xFF};
  jpeg_compress_struct c;
  JpegError e;
  c.err = &e.mgr;
  InitError(&e);
  volatile int row = 0;
  volatile bool ok = false;
  if (setjmp(e.jump)) {
    if (err->Empty()) err->Set("JPEG 写入在第 %d 行失败（共 %d 行）：%s", int(row), lock.nHeight, e.message);
  } else {
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(lock.nWidth);
    c.image_height = JDIMENSION(lock.nHeight);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    const int quality = params.quality < 1 ? 1 : params.quality > 100 ? 100 : params.quality;
    jpeg_set_quality(&c, quality, TRUE);
    if (quality >= 90) {
      c.comp_info[0].h_samp_factor = 1;
      c.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < lock.nHeight; ++y) {
      row = y;
      if (!RowGoesOn(params.control, y, lock.nHeight, err)) break;
      RowToBgra(lock, y, bgra.data());
      for (int x = 0; x < lock.nWidth; ++x) {
        const uint8_t* p = &bgra[size_t(x) * 4];
        uint8_t* q = &rgb[size_t(x) * 3];
        const uint32_t a = p[3];
        if (a == 0xFF) {  // most pixels: no blending
          q[0] = p[2], q[1] = p[1], q[2] = p[0];
        } else {
          for (int k = 0; k < 3; ++k) q[k] = uint8_t((p[2 - k] * a + bg[k] * (255 - a) + 127) / 255);
        }
      }
      JSAMPROW r = rgb.data();
      jpeg_write_scanlines(&c, &r, 1);
      row = y + 1;
    }
    if (row == lock.nHeight) {
      jpeg_finish_compress(&c);
      ok = true;
    }
  }
  jpeg_destroy_compress(&c);
  return ok;
}

}  // namespace codec
