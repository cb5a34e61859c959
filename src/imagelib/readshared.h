// What the image readers share: the records they make, byte-order helpers over read bytes, the
// checks of a caller's rows and the limits on sizes taken from files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"

namespace imageread {

constexpr uint32_t kVersion = 331;
constexpr uint32_t kAboutCapsBmp = 0x93D7, kAboutCapsPng = 0xA3D7, kAboutCapsJpeg = 0xB3D7, kAboutCapsGif = 0x201B4D7;

inline uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A picture's sides as a caller can hold them: both at least 1, and 32-bit rows of them no more
// than 2 GB in all, so that the buffer's size fits a signed 32-bit count.
inline bool SizeOk(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width * height <= 0x1FFFFFFF;
}

// A zeroed record of picture `image` from the library allocator, its heading fields filled (format,
// size, version, index, sides, bits, depth, quality 100); null without memory.
IMAGEINFO* NewInfo(uint32_t format, int image, int width, int height, int bits, int depth);
// A reader from the library allocator; null without memory.
IMAGEREADER* NewReader(uint32_t format, STREAM* stream, int images, int current, void* state);
void FreeReader(IMAGEREADER* reader);

// Whether the caller's record and rows are those of the picture the file holds: the record's sides
// and bits equal the file's, there are rows, and their step holds a row.
bool RowsFit(const IMAGEINFO* info, int width, int height, int bits, const void* pixels, ptrdiff_t rowStep);
inline uint8_t* Row(void* pixels, ptrdiff_t rowStep, int y) { return static_cast<uint8_t*>(pixels) + y * rowStep; }

// Exactly `count` bytes from the stream.
inline bool ReadAll(STREAM* stream, void* buffer, int64_t count) {
  return STREAM_read(stream, buffer, count) == count;
}
// The first `count` bytes of the stream (seeking it to 0 first) into `buffer`.
bool ReadStart(STREAM* stream, uint8_t* buffer, int count);

// Entries 0 to count - 1 of the palette as a grey ramp from black to white, opaque.
void GreyRamp(IMAGEINFO* info, int count);

}  // namespace imageread

namespace imageread {

// A handler description, laid out at compile time.
constexpr void CopyText(char* to, size_t room, const char* text) {
  for (size_t i = 0; i + 1 < room && text[i]; ++i) to[i] = text[i];
}
constexpr IMAGEABOUT About(uint32_t format, uint32_t capabilities, const char* const (&extensions)[4],
                           const char* handlerVersion, const char* shortName, const char* longName) {
  IMAGEABOUT a{};
  a.format = format;
  a.size = sizeof(IMAGEABOUT);
  a.version = kVersion;
  a.capabilities = capabilities;
  for (int i = 0; i < 4; ++i)
    if (extensions[i]) CopyText(a.extensions[i], sizeof a.extensions[i], extensions[i]);
  CopyText(a.handlerVersion, sizeof a.handlerVersion, handlerVersion);
  CopyText(a.shortName, sizeof a.shortName, shortName);
  CopyText(a.longName, sizeof a.longName, longName);
  return a;
}

}  // namespace imageread
