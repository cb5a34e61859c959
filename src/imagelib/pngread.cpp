// The PNG reader, over libpng. libpng reports errors by a long jump back to the function that set
// its jump buffer, across libpng's frames and our read callback: no object with a destructor may
// live in any of them, and what must survive a jump lives in the reader's state.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/readshared.h"
#include "platform/mem.h"

using namespace imageread;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr IMAGEABOUT kAbout = About(kImagePng, kAboutCapsPng, {".png", nullptr, nullptr, nullptr}, "1.10", "PNG",
                                    "Portable Network Graphics");

struct PngState {
  STREAM* stream;
  png_structp png;
  png_infop info;
  bool rowsRead;  // the picture's data was read: another read starts again from the signature
};

void* Allocate(png_structp, png_alloc_size_t size) { return MEM_liballoc(size); }
void Release(png_structp, png_voidp block) { MEM_libfree(block); }
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Quiet(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (STREAM_read(state->stream, data, static_cast<int64_t>(length)) != static_cast<int64_t>(length))
    png_error(png, "Read Error");
}

void End(PngState* s) {
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
  s->png = nullptr;
  s->info = nullptr;
}

// A new libpng reader over the stream from its start, through the headers up to the picture's data.
bool Begin(PngState* s) {
  End(s);
  s->rowsRead = false;
  if (!STREAM_seek(s->stream, 0)) return false;
  s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, Fail, Quiet, s, Allocate, Release);
  if (!s->png) return false;
  if (setjmp(png_jmpbuf(s->png))) {
    End(s);
    return false;
  }
  s->info = png_create_info_struct(s->png);
  if (!s->info) png_error(s->png, "no memory");
  png_set_read_fn(s->png, s, ReadBytes);
  png_read_info(s->png, s->info);
  if (SizeOk(png_get_image_width(s->png, s->info), png_get_image_height(s->png, s->info))) return true;
  End(s);
  return false;
}

// Bits of a picture's buffer: indices for palette and grey pictures, else B, G, R, A.
int BufferBits(int colourType) {
  return colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY ? 8 : 32;
}

// The rows through libpng's transforms: samples cut to 8 bits, small ones one to a byte, grey with
// alpha made colour, colour made B, G, R, A (opaque where the file has no alpha).
bool ReadRows(PngState* s, void* pixels, ptrdiff_t rowStep) {
  png_structp png = s->png;
  png_infop info = s->info;
  if (setjmp(png_jmpbuf(png))) return false;
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int height = static_cast<int>(png_get_image_height(png, info));
  s->rowsRead = true;
  png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (BufferBits(type) == 32) png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != png_get_image_width(png, info) * static_cast<size_t>(BufferBits(type) / 8))
    return false;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) png_read_row(png, Row(pixels, rowStep, y), nullptr);
  return true;
}

PngState* StateOf(IMAGEREADER* reader) { return reader ? static_cast<PngState*>(reader->state) : nullptr; }

}  // namespace

const IMAGEABOUT* PNG_about() { return &kAbout; }

int PNG_identify(STREAM* stream) {
  uint8_t b[8];
  if (!ReadStart(stream, b, 8) || std::memcmp(b, kSignature, 4) != 0) return 0;
  return std::memcmp(b + 4, kSignature + 4, 4) == 0 ? 100 : 50;
}

int PNG_open(IMAGEREADER** reader, STREAM* stream, const char*, int) {
  if (!reader) return 0;
  *reader = nullptr;
  auto* s = static_cast<PngState*>(MEM_liballoc(sizeof(PngState)));
  if (!s) return 0;
  *s = PngState{stream, nullptr, nullptr, false};
  if (!stream || !Begin(s) || !(*reader = NewReader(kImagePng, stream, 1, 0, s))) {
    End(s);
    MEM_libfree(s);
    return 0;
  }
  return 1;
}

IMAGEINFO* PNG_info(IMAGEREADER* reader, int image) {
  PngState* s = StateOf(reader);
  if (!s || image != 0 || !s->png) return nullptr;
  png_structp png = s->png;
  png_infop pi = s->info;
  const int type = png_get_color_type(png, pi);
  const int fileDepth = png_get_bit_depth(png, pi);
  const int depth = std::min(fileDepth, 8);  // 16-bit samples are read as 8
  const int bits = BufferBits(type);
  const int pictureDepth = bits == 8 ? depth : type == PNG_COLOR_TYPE_RGB ? 24 : 32;
  IMAGEINFO* info = NewInfo(kImagePng, 0, static_cast<int>(png_get_image_width(png, pi)),
                            static_cast<int>(png_get_image_height(png, pi)), bits, pictureDepth);
  if (!info) return nullptr;
  const int channel = type == PNG_COLOR_TYPE_PALETTE ? 8 : depth;
  info->redBits = info->greenBits = info->blueBits = channel;
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA) info->alphaBits = channel;
  info->dpi = static_cast<float>(png_get_x_pixels_per_meter(png, pi) * 0.0254);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, pi, &colours, &count) || count <= 0) {
      MEM_libfree(info);
      return nullptr;
    }
    count = std::min(count, 256);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (!png_get_tRNS(png, pi, &alpha, &alphas, nullptr)) alphas = 0;
    for (int i = 0; i < count; ++i) {
      info->palette[i][0] = colours[i].blue;
      info->palette[i][1] = colours[i].green;
      info->palette[i][2] = colours[i].red;
      info->palette[i][3] = i < alphas ? alpha[i] : 255;
    }
    info->colours = count;
    if (alphas > 0) info->alphaBits = 8;
  } else if (type == PNG_COLOR_TYPE_GRAY) {
    info->colours = 1 << depth;
    GreyRamp(info, info->colours);
  }
  return info;
}

int PNG_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep) {
  PngState* s = StateOf(reader);
  if (!s || !info || info->image != 0) return 0;
  if ((s->rowsRead || !s->png) && !Begin(s)) return 0;
  const int bits = BufferBits(png_get_color_type(s->png, s->info));
  const int width = static_cast<int>(png_get_image_width(s->png, s->info));
  const int height = static_cast<int>(png_get_image_height(s->png, s->info));
  if (!RowsFit(info, width, height, bits, pixels, rowStep)) return 0;
  if (!ReadRows(s, pixels, rowStep)) {
    End(s);
    return 0;
  }
  return 1;
}

int PNG_close(IMAGEREADER* reader) {
  PngState* s = StateOf(reader);
  if (!s) return 0;
  End(s);
  MEM_libfree(s);
  FreeReader(reader);
  return 1;
}
