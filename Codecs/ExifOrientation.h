// The EXIF orientation of an image: how the rows its file stores are to be turned or mirrored
// to show it as the camera held it. Only the Orientation entry (0x0112) of the first IFD is
// read. The block comes from outside: anything out of place (an offset outside the block, an
// entry count the block cannot hold, an entry cut short, another type or count, a value
// outside 1..8) gives 1, the image as stored. No offset but the first IFD's is followed, so
// the read costs at most one pass over the block and never loops.
#pragma once
#include <cstddef>
#include <cstdint>

namespace codec {

// Orientation values as the TIFF tag defines them: where the stored first row and first
// column lie in the image as shown.
enum ExifOrientationValue : int {
  kOrientNormal = 1,      // top, left
  kOrientMirror = 2,      // top, right: mirrored left to right
  kOrientHalfTurn = 3,    // bottom, right: turned 180 degrees
  kOrientFlip = 4,        // bottom, left: mirrored top to bottom
  kOrientTranspose = 5,   // left, top: mirrored along the main diagonal
  kOrientQuarterCw = 6,   // right, top: turned 90 degrees clockwise
  kOrientTransverse = 7,  // right, bottom: mirrored along the other diagonal
  kOrientQuarterCcw = 8,  // left, bottom: turned 90 degrees counter-clockwise
};

// The orientation in a TIFF structure ("II" or "MM", 42, the first IFD's offset ...), as a
// PNG eXIf chunk holds it; 1 when there is none or the block is damaged.
int TiffOrientation(const uint8_t* block, size_t size);

// The same for a JPEG APP1 segment's body: "Exif\0\0", then the TIFF structure.
int App1Orientation(const uint8_t* body, size_t size);

// True for the APP1 body of an Exif block (rather than XMP or another maker's data).
bool IsExifApp1(const uint8_t* body, size_t size);

}  // namespace codec
