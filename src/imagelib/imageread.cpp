/*
 * Gives the format readers their common ground: zeroed picture records, reader handles, a check of
 * the caller's rows, and the table that matches a stream to its format. In the GIF and JPEG
 * readers, open wraps its state in a handle, and read decodes only after RowsFit agrees.
 */
#include "imagelib/imageread.h"

#include <cstring>

#include "imagelib/readshared.h"
#include "platform/mem.h"

namespace imageread {

IMAGEINFO* NewInfo(uint32_t format, int image, int width, int height, int bits, int depth) {
  auto* info = static_cast<IMAGEINFO*>(MEM_liballoc(sizeof(IMAGEINFO)));
  if (!info) return nullptr;
  std::memset(info, 0, sizeof *info);
  info->format = format;
  // Marks the short form, so IMAGE_extension gives null for this record.
  info->size = kImageInfoSize;
  info->version = kVersion;
  info->image = image;
  info->width = width;
  info->height = height;
  info->bits = bits;
  info->depth = depth;
  info->quality = 100;
  return info;
}

// On null the state still belongs to the caller, which must free it.
IMAGEREADER* NewReader(uint32_t format, STREAM* stream, int images, int current, void* state) {
  auto* r = static_cast<IMAGEREADER*>(MEM_liballoc(sizeof(IMAGEREADER)));
  if (!r) return nullptr;
  r->format = format;
  r->size = sizeof(IMAGEREADER);
  r->images = images;
  r->current = current;
  r->stream = stream;
  r->state = state;
  return r;
}

// Frees the handle alone; close must release the state separately.
void FreeReader(IMAGEREADER* reader) { MEM_libfree(reader); }

bool RowsFit(const IMAGEINFO* info, int width, int height, int bits, const void* pixels, ptrdiff_t rowStep) {
  if (!info || !pixels || info->width != width || info->height != height || info->bits != bits) return false;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * (bits / 8);
  // Five pixels at 32 bits take 20 bytes: steps 20 and -20 pass, 19 would overlap rows.
  return rowStep >= rowBytes || rowStep <= -rowBytes;
}

// Rewinding lets probes follow one another wherever the last stopped.
bool ReadStart(STREAM* stream, uint8_t* buffer, int count) {
  return stream && STREAM_seek(stream, 0) && ReadAll(stream, buffer, count);
}

void GreyRamp(IMAGEINFO* info, int count) {
  for (int i = 0; i < count; ++i) {
    // A count of 4 gives 0, 85, 170, 255; a count of 1 must avoid dividing by zero.
    const auto v = static_cast<uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
    info->palette[i][0] = info->palette[i][1] = info->palette[i][2] = v;
    info->palette[i][3] = 255;
  }
}

}  // namespace imageread

const IMAGEHANDLER kImageHandlers[4] = {
    {GIF_about, GIF_identify, GIF_open, GIF_info, GIF_read, GIF_close},
    {JPEG_about, JPEG_identify, JPEG_open, JPEG_info, JPEG_read, JPEG_close},
    {PNG_about, PNG_identify, PNG_open, PNG_info, PNG_read, PNG_close},
    {BMP_about, BMP_identify, BMP_open, BMP_info, BMP_read, BMP_close},
};

const IMAGEHANDLER* IMAGE_handlerof(STREAM* stream) {
  for (const IMAGEHANDLER& h : kImageHandlers)
    if (h.identify(stream) > 0) return &h;
  return nullptr;
}
