// What the three codecs share: the error in plain words, the image head with its size check,
// the check of the target layer, and the layer rows as 8-bit pixels for the writers. The
// readers and writers work on stdio streams, so tests and fuzz targets can feed them memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "OImageCodec.h"

struct JobControl;

namespace codec {

// The last failure of a reader or writer, in plain words.
class CodecError {
 public:
  // printf-style; the first failure of a call is kept, later ones add nothing.
  void Set(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Clear() { m_text.clear(); }
  bool Empty() const { return m_text.empty(); }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

struct ImageHead {
  int width = 0;   // the sides as the image is shown
  int height = 0;
  int bits = 0;    // bits per sample in the file
  int format = 0;  // OLayer::myFORMAT_A16 or myFORMAT_C32
  uint64_t workBytes = 0;  // what the decoder allocates beside the layer, when it grows with the image
  int orientation = 1;  // EXIF 1..8: how the file's rows turn to be shown (ExifOrientation.h)

  // Orientations 5 to 8 turn the image a quarter: the file stores it with the sides swapped.
  bool Turned() const { return orientation >= 5 && orientation <= 8; }
  int FileWidth() const { return Turned() ? height : width; }
  int FileHeight() const { return Turned() ? width : height; }
  // Takes the orientation of an image whose sides were set as the file stores them.
  void Orient(int value) {
    orientation = value;
    if (Turned()) std::swap(width, height);
  }
};

// Sides in 1..IMAGE_SIDE_MAX, else the error names the size.
bool CheckSize(int64_t width, int64_t height, CodecError* err);
// The locked layer must have the image's size and the pixel size of its format.
bool CheckTarget(const LayerLock& lock, const ImageHead& head, CodecError* err);

// What a writer needs besides the layer.
struct EncodeParams {
  int quality = 100;           // 1..100, JPEG only
  uint32_t background = 0;     // 0x00RRGGBB
  JobControl* control = nullptr;  // progress by row; the abort bit stops the writer
};

// Before row `row` of `rows`, for the readers and the writers alike: the row becomes the
// job's progress (out of rows), and the answer is false, with the error saying the job was
// cancelled, once its abort is asked. Without a job (null) it always goes on.
bool RowGoesOn(JobControl* control, int row, int rows, CodecError* err);

// A layer row as 8-bit pixels: a colour layer as it is (B, G, R, A bytes); a mask layer as
// the grey of its colour with the coverage's high byte as alpha.
void RowToBgra(const LayerLock& lock, int y, uint8_t* out);
// The same for a mask layer as grey and alpha byte pairs.
void MaskRowToGreyAlpha(const LayerLock& lock, int y, uint8_t* out);
// The grey a mask layer exports in: the luminance of its colour (red in the low byte).
uint8_t MaskGrey(uint32_t layerColour);
// TRUE when any pixel is less than opaque.
bool LayerHasAlpha(const LayerLock& lock);
// A grey image arrives as a black mask layer of its ink: the coverage whose black, composed
// over white, gives the grey back.
uint16_t InkOf(uint8_t grey);
// 8-bit greys in the first half of a mask row to their ink, in place.
void GreyRowToInk(uint8_t* row, int width);

// A stream's length from its current position to the end (the position is kept); -1 when
// it cannot be told.
int64_t BytesLeft(FILE* f);

}  // namespace codec
