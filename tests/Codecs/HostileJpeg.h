// Hostile JPEG files made in memory, for the codec tests and the fuzz seeds: libjpeg-turbo's
// encoder writes a small or flat image (arithmetic or Huffman coded, sequential or
// progressive, with any scan script), and byte edits then give it a larger frame, cut its
// data, end it early, or repeat a scan. Each maker is cheap: the costly files are those whose
// decode costs, not whose making does.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace hostile_jpeg {

using Bytes = std::vector<uint8_t>;

struct Encoding {
  int width = 64, height = 64;
  int components = 3;  // 1: grey, 3: colour (YCbCr in the file), 4: CMYK
  bool arithmetic = false;
  bool progressive = false;       // libjpeg's own progression, unless a script is given
  std::vector<jpeg_scan_info> script;  // a scan script of our own (progressive when Ss/Se say so)
  bool flat = false;                   // mid grey everywhere: arithmetic coding then needs no bytes
  int flatFrom = 1 << 30;              // mid grey from this row on
  int quality = 90;
  int sampling = 1;        // the luma's horizontal and vertical factor: 1 is 4:4:4, 2 is 4:2:0
  bool optimise = false;   // Huffman tables fitted to the image
  bool restartEachRow = false;  // a restart interval of one row of MCUs in every scan
};

// Sample k of pixel (x, y): a smooth picture with edges and noise, as a photograph has them.
inline uint8_t PhotoSample(int x, int y, int k) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(k) * 83492791u;
  h ^= h >> 13;
  const double smooth = 128 + 90 * std::sin(x * 0.031 + k) * std::cos(y * 0.017 - k);
  const int edge = ((x / 37 + y / 23) & 1) ? 20 : -20;
  const int v = int(smooth) + edge + int(h % 17) - 8;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline Bytes Encode(const Encoding& e) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(e.width);
  c.image_height = JDIMENSION(e.height);
  c.input_components = e.components;
  c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, e.quality, TRUE);
  for (int i = 0; i < c.num_components; ++i)
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = i == 0 ? e.sampling : 1;
  c.arith_code = e.arithmetic ? TRUE : FALSE;
  c.optimize_coding = e.optimise ? TRUE : FALSE;
  c.restart_in_rows = e.restartEachRow ? 1 : 0;
  if (e.progressive) jpeg_simple_progression(&c);
  if (!e.script.empty()) {
    c.scan_info = e.script.data();
    c.num_scans = int(e.script.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(e.width) * size_t(e.components));
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.width; ++x)
      for (int k = 0; k < e.components; ++k)
        row[size_t(x) * size_t(e.components) + size_t(k)] = e.flat || y >= e.flatFrom ? 128 : PhotoSample(x, y, k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
  Bytes out(buf, buf + size);
  free(buf);
  return out;
}

// A progression that no encoder would choose but every decoder must take: the DC scan, then
// each AC coefficient alone, first at the coarsest bit the encoder allows and then refined
// bit by bit: 1 + 63 x 11 scans of one component.
inline std::vector<jpeg_scan_info> SlowestScript() {
  constexpr int kMaxAl = 10;  // libjpeg's limit for 8-bit samples
  std::vector<jpeg_scan_info> s;
  s.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k <= 63; ++k) {
    s.push_back({1, {0}, k, k, 0, kMaxAl});
    for (int al = kMaxAl - 1; al >= 0; --al) s.push_back({1, {0}, k, k, al + 1, al});
  }
  return s;
}

// The DC scan and one AC scan, both at full precision: a scan that may be repeated as often
// as one likes, each time overwriting the same coefficients.
inline std::vector<jpeg_scan_info> RepeatableScript() { return {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}}; }

// The offset of each marker 0xFF xx in the file, from the frame on (the entropy-coded data
// between holds no marker: a 0xFF there is followed by 0 or a restart).
struct Marker {
  size_t at;
  uint8_t code;
};
inline std::vector<Marker> Markers(const Bytes& j) {
  std::vector<Marker> out;
  for (size_t i = 2; i + 1 < j.size(); ++i) {
    if (j[i] != 0xFF || j[i + 1] == 0x00 || j[i + 1] == 0xFF || (j[i + 1] >= 0xD0 && j[i + 1] <= 0xD7)) continue;
    out.push_back({i, j[i + 1]});
    if (j[i + 1] == 0xD9) break;
    if (j[i + 1] != 0xD8 && i + 3 < j.size()) i += size_t(j[i + 2] << 8 | j[i + 3]) + 1;  // over the segment
  }
  return out;
}

inline bool IsFrame(uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// The same file whose frame header says w x h.
inline Bytes Resized(Bytes j, uint32_t w, uint32_t h) {
  for (const Marker& m : Markers(j))
    if (IsFrame(m.code)) {
      j[m.at + 5] = uint8_t(h >> 8), j[m.at + 6] = uint8_t(h), j[m.at + 7] = uint8_t(w >> 8), j[m.at + 8] = uint8_t(w);
      break;
    }
  return j;
}

// The file's headers in a frame of side x side, padded after its end to the length such a
// frame's Huffman-coded data needs at the least (a bit a block), so that the head read judges
// its scan headers: a frame of the largest size without the cost of making one.
inline Bytes HeadersAtSide(const Bytes& j, uint32_t side) {
  const Bytes resized = Resized(j, side, side);
  Bytes out(resized.size() + size_t(side / 8 + 1) * (side / 8 + 1) / 8, 0);
  std::copy(resized.begin(), resized.end(), out.begin());
  return out;
}

inline Bytes Cut(Bytes j, size_t n) {
  j.resize(std::min(n, j.size()));
  return j;
}

// The file cut `dataBytes` into the first scan's data and closed with an end of image, as a
// damaged file that still looks whole.
inline Bytes EndedEarly(const Bytes& j, size_t dataBytes) {
  for (const Marker& m : Markers(j))
    if (m.code == 0xDA) {
      Bytes out = Cut(j, m.at + 2 + size_t(j[m.at + 2] << 8 | j[m.at + 3]) + dataBytes);
      out.push_back(0xFF);
      out.push_back(0xD9);
      return out;
    }
  return j;
}

// The data of the scan whose header ends at `from`: up to the next marker (a 0xFF there is
// followed by 0 or a restart).
inline size_t ScanDataEnd(const Bytes& j, size_t from) {
  size_t end = from;
  while (end + 1 < j.size() && !(j[end] == 0xFF && j[end + 1] != 0x00 && (j[end + 1] < 0xD0 || j[end + 1] > 0xD7))) ++end;
  return end;
}

// A file of one row of MCUs, each of its scans one restart interval, grown to `height` rows
// of pixels (`mcuRows` rows of MCUs): each scan's data is repeated once a row, behind the
// restart markers a decoder expects. A flat image so grown decodes as the same flat image of
// the larger size, at a cost the encoder never paid.
inline Bytes RowsRepeated(const Bytes& j, uint32_t height, int mcuRows) {
  Bytes out;
  size_t copied = 0;
  for (const Marker& m : Markers(j)) {
    if (m.code != 0xDA) continue;
    const size_t data = m.at + 2 + size_t(j[m.at + 2] << 8 | j[m.at + 3]), end = ScanDataEnd(j, data);
    out.insert(out.end(), j.begin() + long(copied), j.begin() + long(end));
    for (int r = 1; r < mcuRows; ++r) {
      out.push_back(0xFF);
      out.push_back(uint8_t(0xD0 + (r - 1) % 8));
      out.insert(out.end(), j.begin() + long(data), j.begin() + long(end));
    }
    copied = end;
  }
  out.insert(out.end(), j.begin() + long(copied), j.end());
  for (const Marker& m : Markers(out))
    if (IsFrame(m.code)) return Resized(out, uint32_t(out[m.at + 7] << 8 | out[m.at + 8]), height);
  return out;
}

// A script of many thin scans of each colour component, as no encoder writes one: the DC of
// all three, then each component's AC band in ten slices, each sent at two bits short of full
// precision and refined twice: 1 + 3 x 30 = 91 scans.
inline std::vector<jpeg_scan_info> ThinSliceScript() {
  std::vector<jpeg_scan_info> s;
  s.push_back({3, {0, 1, 2}, 0, 0, 0, 0});
  for (int c = 0; c < 3; ++c)
    for (int slice = 0; slice < 10; ++slice) {
      const int from = 1 + slice * 63 / 10, to = (slice + 1) * 63 / 10;
      s.push_back({1, {c}, from, to, 0, 2});
      s.push_back({1, {c}, from, to, 2, 1});
      s.push_back({1, {c}, from, to, 1, 0});
    }
  return s;
}

// Scan `scan` (0 the first), its header and its data, `times` times more, before the end of
// image.
inline Bytes RepeatedScan(const Bytes& j, int scan, int times) {
  const std::vector<Marker> marks = Markers(j);
  int seen = 0;
  for (size_t i = 0; i + 1 < marks.size(); ++i)
    if (marks[i].code == 0xDA && seen++ == scan) {
      // The scan runs to the next marker after its data (the markers list skips the data).
      const size_t end = ScanDataEnd(j, marks[i].at + 2);
      const Bytes piece(j.begin() + long(marks[i].at), j.begin() + long(end));
      Bytes out(j.begin(), j.end() - 2);  // all but the end of image
      for (int t = 0; t < times; ++t) out.insert(out.end(), piece.begin(), piece.end());
      out.push_back(0xFF);
      out.push_back(0xD9);
      return out;
    }
  return j;
}

// The file with bytes put in at `at`.
inline Bytes Inserted(const Bytes& j, size_t at, const std::string& bytes) {
  Bytes out(j.begin(), j.begin() + long(at));
  for (char c : bytes) out.push_back(uint8_t(c));
  out.insert(out.end(), j.begin() + long(at), j.end());
  return out;
}

// A segment: the marker, its length, its data.
inline std::string Segment(uint8_t code, const std::string& data) {
  return std::string{'\xFF', char(code), char((data.size() + 2) >> 8), char(data.size() + 2)} + data;
}

// Segments with junk around them, as other programs write them, to be put in after the
// encoder's APP0: libjpeg warns of each once, "extraneous bytes before marker", and reads the
// image whole.
struct HeaderJunk {
  const char* name;
  std::string segments;
};
inline std::vector<HeaderJunk> HeaderJunkShapes() {
  const std::string adobe("Adobe\x00\x64\x00\x00\x00\x00\x01", 12);  // version 100, transform YCbCr
  return {
      {"a stray FF 00 after an APP14 segment", Segment(0xEE, adobe) + std::string("\xFF\0", 2)},
      {"five junk bytes after a COM segment", Segment(0xFE, "written by hand") + "\1\2\3\4\5"},
      {"16 junk bytes between an APP13 and an APP1 segment",
       Segment(0xED, std::string("Photoshop 3.0\0", 14)) + std::string(16, ' ') +
           Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33))},
      {"a 13-byte APP14 segment and one junk byte", Segment(0xEE, adobe.substr(0, 11)) + std::string(1, '\0')},
  };
}
// Where the segment after the encoder's APP0 begins.
inline size_t AfterApp0(const Bytes& j) { return 4 + size_t(j[4] << 8 | j[5]); }

// The file's frame made another kind (0xC1 extended, 0xC2 progressive) of `bits` samples.
inline Bytes WithPrecision(Bytes j, uint8_t frame, uint8_t bits) {
  for (const Marker& m : Markers(j))
    if (IsFrame(m.code)) {
      j[m.at + 1] = frame;
      j[m.at + 4] = bits;
      break;
    }
  return j;
}

// Small files of the shapes above for the fuzz targets' seeds: each junk shape, and 12-bit
// frames.
inline std::vector<Bytes> FuzzSeeds() {
  Encoding small;
  small.width = 24;
  small.height = 16;
  const Bytes clean = Encode(small);
  std::vector<Bytes> out;
  for (const HeaderJunk& h : HeaderJunkShapes()) out.push_back(Inserted(clean, AfterApp0(clean), h.segments));
  out.push_back(WithPrecision(clean, 0xC1, 12));
  out.push_back(WithPrecision(clean, 0xC2, 12));
  return out;
}

// One hostile file: what it is, its bytes, and the words its refusal must contain.
struct Case {
  std::string name;
  Bytes bytes;
  const char* words;
};

// The hostile files, each at a size where the old decode cost seconds or hundreds of
// megabytes, with the damaged-but-cheap ones that were already refused beside them.
inline std::vector<Case> HostileCases() {
  Encoding strip;  // a photograph's first rows: a large file cut short
  strip.width = 9000;
  strip.height = 16;
  strip.arithmetic = true;
  const Bytes arith = Resized(Encode(strip), 9000, 9000);
  Encoding progStrip = strip;
  progStrip.width = 7000;
  progStrip.progressive = true;
  const Bytes arithProgressive = Resized(Encode(progStrip), 7000, 7000);
  Encoding huffStrip = strip;
  huffStrip.arithmetic = false;
  const Bytes huffman = Resized(Encode(huffStrip), 9000, 9000);

  // Flat grey, one row of blocks: once the coder's statistics have settled, a further row
  // costs it no byte, so the frame grows to 9000 rows.
  Encoding slow;
  slow.width = 9000;
  slow.height = 8;
  slow.components = 1;
  slow.flat = true;
  slow.arithmetic = true;
  slow.script = SlowestScript();
  Encoding valid = slow;  // the same progression in Huffman coding, whose end-of-band runs cover it all
  valid.width = valid.height = 1000;
  valid.arithmetic = false;
  Encoding photo;  // a baseline photograph, cut in its rows
  photo.width = 640;
  photo.height = 480;
  const Bytes baseline = Encode(photo);
  Encoding repeatable;  // flat grey in Huffman coding: end-of-band runs cover the image
  repeatable.width = repeatable.height = 2000;
  repeatable.components = 1;
  repeatable.flat = true;
  repeatable.script = RepeatableScript();
  const Bytes repeated = Encode(repeatable);
  Encoding thin;  // flat colour, one row of MCUs to a restart interval, grown to 10000 rows
  thin.width = 10000;
  thin.height = 8;
  thin.flat = true;
  thin.restartEachRow = true;
  thin.optimise = true;
  thin.script = ThinSliceScript();
  return {
      {"arithmetic 9000 x 9000 ending after 100 bytes of data", EndedEarly(arith, 100), "文件不完整"},
      {"arithmetic 9000 x 9000 whose data ends after 16 rows", arith, "文件不完整"},
      {"arithmetic 9000 x 9000 cut without its end", Cut(arith, arith.size() / 2), "文件不完整"},
      {"progressive arithmetic 7000 x 7000 ending after 100 bytes", EndedEarly(arithProgressive, 100), "文件不完整"},
      {"Huffman 9000 x 9000 whose data ends after 16 rows", huffman, "文件不完整"},
      {"Huffman 9000 x 9000 cut without its end", Cut(huffman, huffman.size() / 2), "文件不完整"},
      {"Huffman 640 x 480 cut in its rows", Cut(baseline, baseline.size() * 3 / 5), "文件不完整，在第 "},
      {"arithmetic 9000 x 9000 of 694 scans", Resized(Encode(slow), 9000, 9000), "扫描过多"},
      {"Huffman 1000 x 1000 of 694 valid scans", Encode(valid), "扫描过多"},
      {"Huffman 2000 x 2000 with its AC scan 10000 times", RepeatedScan(repeated, 1, 10000), "扫描过多"},
      {"Huffman 10000 x 10000 of 91 thin scans", RowsRepeated(Encode(thin), 10000, 1250), "扫描过多"},
  };
}

}  // namespace hostile_jpeg
