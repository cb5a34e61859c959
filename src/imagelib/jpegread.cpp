// The JPEG reader, over libjpeg. libjpeg reports errors through its error manager, whose exit
// here jumps back to the function that set the jump buffer, across libjpeg's frames and our source
// and marker callbacks: no object with a destructor may live in any of them, and what must
// survive a jump lives in the reader's state.
//
// Open reads the headers, which info describes; a read decodes the picture straight into the
// caller's rows.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/readshared.h"
#include "platform/mem.h"

using namespace imageread;

namespace {

constexpr IMAGEABOUT kAbout =
    About(kImageJpeg, kAboutCapsJpeg, {".jpg", ".jpeg", ".jfif", nullptr}, "1.12", "JPG", "JPeg");
constexpr int kSourceBytes = 4096;
// The APP13 tag of pictures whose four components are alpha, red, green and blue.
constexpr char kAlphaTag[9] = {'K', 'A', 'V', 'I', 'X', 'A', 'R', 'G', 'B'};

struct ErrorJump {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

struct Source {
  jpeg_source_mgr manager;
  STREAM* stream;
  bool atStart;  // nothing read yet: an empty stream is an error, not a short file
  JOCTET buffer[kSourceBytes];
};

struct JpegState {
  jpeg_decompress_struct decoder;
  ErrorJump error;
  Source source;
  bool created;
  bool alphaTag;  // the APP13 tag was found in the headers last read
  // What open found in the headers.
  int width, height, components;
  bool alphaFirst;  // tagged, with four components
  float dpi;
};

[[noreturn]] void ErrorExit(j_common_ptr decoder) { std::longjmp(reinterpret_cast<ErrorJump*>(decoder->err)->jump, 1); }
void Silent(j_common_ptr) {}

// ---- the data source: the stream through a 4096-byte buffer

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr decoder) {
  auto* src = reinterpret_cast<Source*>(decoder->src);
  int64_t n = STREAM_read(src->stream, src->buffer, kSourceBytes);
  if (n <= 0) {
    if (src->atStart) ERREXIT(decoder, JERR_INPUT_EMPTY);
    // A file cut short ends as if it had its end marker: libjpeg fills what is missing.
    WARNMS(decoder, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->atStart = false;
  src->manager.next_input_byte = src->buffer;
  src->manager.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void SkipSource(j_decompress_ptr decoder, long count) {
  jpeg_source_mgr* src = decoder->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillSource(decoder);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

int NextByte(j_decompress_ptr decoder) {
  jpeg_source_mgr* src = decoder->src;
  if (src->bytes_in_buffer == 0) FillSource(decoder);
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// APP13: the alpha tag when the marker holds at least its 9 bytes; the rest is passed over.
boolean ReadApp13(j_decompress_ptr decoder) {
  long length = NextByte(decoder) << 8;
  length |= NextByte(decoder);
  if (length < 2) ERREXIT(decoder, JERR_BAD_LENGTH);
  length -= 2;
  if (length >= static_cast<long>(sizeof kAlphaTag)) {
    bool tagged = true;
    for (char c : kAlphaTag) tagged &= NextByte(decoder) == static_cast<uint8_t>(c);
    if (tagged) static_cast<JpegState*>(decoder->client_data)->alphaTag = true;
    length -= sizeof kAlphaTag;
  }
  SkipSource(decoder, length);
  return TRUE;
}

// ---- decoding

void Destroy(JpegState* s) {
  if (s->created) jpeg_destroy_decompress(&s->decoder);
  s->created = false;
}

// A decoder over the stream from its start, through the headers. Callers hold the jump.
void ReadHeaders(JpegState* s) {
  if (!STREAM_seek(s->source.stream, 0)) ERREXIT(&s->decoder, JERR_INPUT_EMPTY);
  s->source.manager.bytes_in_buffer = 0;
  s->source.manager.next_input_byte = nullptr;
  s->source.atStart = true;
  s->alphaTag = false;
  jpeg_read_header(&s->decoder, TRUE);
  const int components = s->decoder.num_components;
  if ((components != 1 && components != 3 && components != 4) ||
      !SizeOk(s->decoder.image_width, s->decoder.image_height))
    ERREXIT(&s->decoder, JERR_BAD_IN_COLORSPACE);
}

// The decoder, and what the headers say of the picture.
bool Create(JpegState* s) {
  if (setjmp(s->error.jump)) return false;
  s->decoder.err = jpeg_std_error(&s->error.manager);
  s->error.manager.error_exit = ErrorExit;
  s->error.manager.output_message = Silent;
  jpeg_create_decompress(&s->decoder);
  s->created = true;
  s->decoder.client_data = s;
  s->decoder.src = &s->source.manager;
  s->source.manager.init_source = InitSource;
  s->source.manager.fill_input_buffer = FillSource;
  s->source.manager.skip_input_data = SkipSource;
  s->source.manager.resync_to_restart = jpeg_resync_to_restart;
  s->source.manager.term_source = TermSource;
  jpeg_set_marker_processor(&s->decoder, JPEG_APP0 + 13, ReadApp13);
  ReadHeaders(s);
  const jpeg_decompress_struct& d = s->decoder;
  s->width = static_cast<int>(d.image_width);
  s->height = static_cast<int>(d.image_height);
  s->components = d.num_components;
  s->alphaFirst = s->alphaTag && d.num_components == 4;
  if (d.saw_JFIF_marker && d.density_unit == 1) s->dpi = d.X_density;
  if (d.saw_JFIF_marker && d.density_unit == 2) s->dpi = static_cast<float>(d.X_density * 2.54);
  jpeg_abort_decompress(&s->decoder);
  return true;
}

// Four components of a row into B, G, R, A, in place: alpha, red, green and blue for a tagged
// picture, else CMYK, whose samples are stored inverted when an Adobe marker says so.
void FromFour(const JpegState* s, uint8_t* p) {
  const int invert = s->decoder.saw_Adobe_marker ? 255 : 0;
  for (int x = 0; x < s->width; ++x, p += 4) {
    if (s->alphaFirst) {
      const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    } else {
      const int c = p[0] ^ invert, m = p[1] ^ invert, y = p[2] ^ invert, k = p[3] ^ invert;
      p[0] = static_cast<uint8_t>(255 - std::min(255, y + k));
      p[1] = static_cast<uint8_t>(255 - std::min(255, m + k));
      p[2] = static_cast<uint8_t>(255 - std::min(255, c + k));
      p[3] = 255;
    }
  }
}

// Decodes the picture into the rows: grey as bytes, colour as B, G, R and 255 (libjpeg-turbo
// writes that order itself), four components as FromFour makes them.
bool Decode(JpegState* s, void* pixels, ptrdiff_t rowStep) {
  jpeg_decompress_struct* d = &s->decoder;
  if (setjmp(s->error.jump)) {
    jpeg_abort_decompress(d);
    return false;
  }
  ReadHeaders(s);
  if (static_cast<int>(d->image_width) != s->width || static_cast<int>(d->image_height) != s->height ||
      d->num_components != s->components)
    ERREXIT(d, JERR_BAD_IN_COLORSPACE);  // the stream changed under the reader
  d->out_color_space = s->components == 1 ? JCS_GRAYSCALE : s->components == 3 ? JCS_EXT_BGRX : JCS_CMYK;
  jpeg_start_decompress(d);
  while (d->output_scanline < d->output_height) {
    uint8_t* row = Row(pixels, rowStep, static_cast<int>(d->output_scanline));
    jpeg_read_scanlines(d, &row, 1);
    if (s->components == 4) FromFour(s, row);
  }
  jpeg_finish_decompress(d);
  return true;
}

JpegState* StateOf(IMAGEREADER* reader) { return reader ? static_cast<JpegState*>(reader->state) : nullptr; }

}  // namespace

const IMAGEABOUT* JPEG_about() { return &kAbout; }

int JPEG_identify(STREAM* stream) {
  uint8_t b[4];
  if (!ReadStart(stream, b, 4) || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return 0;
  return b[3] == 0xE0 || b[3] == 0xE1 || b[3] == 0xED ? 99 : 0;
}

int JPEG_open(IMAGEREADER** reader, STREAM* stream, const char*, int) {
  if (!reader) return 0;
  *reader = nullptr;
  if (!stream) return 0;
  auto* s = static_cast<JpegState*>(MEM_liballoc(sizeof(JpegState)));
  if (!s) return 0;
  std::memset(s, 0, sizeof *s);
  s->source.stream = stream;
  if (!Create(s) || !(*reader = NewReader(kImageJpeg, stream, 1, 0, s))) {
    Destroy(s);
    MEM_libfree(s);
    return 0;
  }
  return 1;
}

IMAGEINFO* JPEG_info(IMAGEREADER* reader, int image) {
  const JpegState* s = StateOf(reader);
  if (!s || image != 0) return nullptr;
  const bool grey = s->components == 1;
  IMAGEINFO* info = NewInfo(kImageJpeg, 0, s->width, s->height, grey ? 8 : 32, grey ? 8 : 24);
  if (!info) return nullptr;
  if (grey) {
    info->colours = 256;
    GreyRamp(info, 256);
  }
  info->options = s->alphaFirst ? 1 : 0;
  info->compression = 1;
  info->quality = 70;
  info->redBits = info->greenBits = info->blueBits = 8;
  info->alphaBits = s->alphaFirst ? 8 : 0;
  info->dpi = s->dpi;
  return info;
}

int JPEG_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep) {
  JpegState* s = StateOf(reader);
  if (!s || !info || info->image != 0) return 0;
  if (!RowsFit(info, s->width, s->height, s->components == 1 ? 8 : 32, pixels, rowStep)) return 0;
  return Decode(s, pixels, rowStep) ? 1 : 0;
}

int JPEG_close(IMAGEREADER* reader) {
  JpegState* s = StateOf(reader);
  if (!s) return 0;
  Destroy(s);
  MEM_libfree(s);
  FreeReader(reader);
  return 1;
}
