// The image library's picture record: the readers fill one per picture, the writers (BMP, FSH)
// take one beside the pixels. A plain record of 32-bit fields in two sizes: 10384 bytes, and
// 10920 with the FSH writer's palette values and colour-cycling ranges at its end. The writers
// read the size field to know which form they hold.
#pragma once
#include <cstddef>
#include <cstdint>

// Format codes as multi-character constants (the first character in the high byte).
constexpr uint32_t kImageBmp = 0x2E424D50;   // '.BMP'
constexpr uint32_t kImagePng = 0x00504E47;   // 'PNG'
constexpr uint32_t kImageJpeg = 0x4A504547;  // 'JPEG'
constexpr uint32_t kImageGif = 0x2E474946;   // '.GIF'
constexpr uint32_t kImageShpi = 0x53485049;  // "SHPI": a picture taken from a shape
constexpr uint32_t kImageShpp = 0x53485050;  // "SHPP"
constexpr uint32_t kImageTim = 0x2E54494D;   // ".TIM"
constexpr uint32_t kImageIlbm = 0x494C424D;  // "ILBM"

constexpr uint32_t kImageInfoSize = 10384;
constexpr uint32_t kImageInfoExtSize = 10920;
constexpr uint32_t kImageInfoVersion = 331;
constexpr int kImageMaxPoints = 1024;
constexpr int kImageMaxRanges = 32;

struct IMAGEINFO {
  uint32_t format;        // a format code above
  uint32_t size;          // kImageInfoSize or kImageInfoExtSize
  uint32_t version;       // 331 from the readers
  int32_t image;          // index of the picture within its file
  int32_t width, height;  // pixels
  int32_t bits;           // of the pixel buffer: 8 (one palette index a byte) or 32 (B, G, R, A)
  int32_t depth;          // of the picture: 1, 4, 8, 15, 16, 24 or 32
  int32_t reserved0;
  int32_t colours;                 // palette entries used
  uint8_t palette[256][4];         // B, G, R, A
  int32_t options;                 // BMP: header variant; FSH: option flags
  int32_t compression;             // the compression to write with
  int32_t quality;
  int32_t reserved1;
  int32_t alphaBits, redBits, greenBits, blueBits;
  int32_t centreX, centreY, positionX, positionY;
  int32_t pointCount;
  char name[32];                   // need not end in a NUL
  char comment[1024];              // need not end in a NUL
  int32_t points[kImageMaxPoints][2];
  float dpi;
  float fps;
  int32_t reserved2[3];
};
static_assert(sizeof(IMAGEINFO) == kImageInfoSize);
static_assert(offsetof(IMAGEINFO, palette) == 40 && offsetof(IMAGEINFO, options) == 1064 &&
              offsetof(IMAGEINFO, name) == 1116 && offsetof(IMAGEINFO, points) == 2172);

// The 10920-byte form.
struct IMAGEINFOEXT {
  IMAGEINFO info;
  uint32_t paletteValues[2];  // the FSH palette record's bytes 12-15 for ".TIM" and "SHPP" pictures
  int32_t rangeCount;
  int32_t ranges[kImageMaxRanges][4];
  int32_t reserved[3];
};
static_assert(sizeof(IMAGEINFOEXT) == kImageInfoExtSize);

// The extension of a record whose size field names the long form, else null.
inline const IMAGEINFOEXT* IMAGE_extension(const IMAGEINFO* info) {
  return info && info->size == kImageInfoExtSize ? reinterpret_cast<const IMAGEINFOEXT*>(info) : nullptr;
}
