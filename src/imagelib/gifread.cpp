// The GIF reader. Open walks the file's blocks once and keeps, per picture, where its colour table
// and its data lie with what its graphic control extension said; a read of picture k fills the
// canvas, replays the pictures before it that leave something behind, then draws picture k. Its
// LZW data is decoded here, a chunk of rows at a time, and drawn clipped to the canvas.
#include <algorithm>
#include <cstring>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/readshared.h"
#include "platform/mem.h"

using namespace imageread;

namespace {

constexpr IMAGEABOUT kAbout =
    About(kImageGif, kAboutCapsGif, {".gif", nullptr, nullptr, nullptr}, "1.19", "GIF", "Compuserve GIF");
constexpr int kMaxCodes = 4096;
enum { kDisposeKeep = 1, kDisposeBackground = 2 };

struct Picture {
  int left, top, width, height;
  bool interlaced;
  int tableBits;       // bits of its own colour table, 0 without one
  int64_t tableAt;
  int minimumCode;     // the LZW minimum code size
  int64_t dataAt;      // its first data sub-block
  int64_t dataBytes;   // the data without the sub-blocks' counts
  int disposal;
  int transparent;     // -1 for none
  int delay;           // hundredths of a second
};

struct GifState {
  int width, height, background;
  int globalBits;  // 0 without a global colour table
  uint8_t global[256][3];
  Picture* pictures;
  int count, room;
};

GifState* StateOf(IMAGEREADER* reader) { return reader ? static_cast<GifState*>(reader->state) : nullptr; }

void Free(GifState* s) {
  if (!s) return;
  if (s->pictures) MEM_libfree(s->pictures);
  MEM_libfree(s);
}

bool Add(GifState* s, const Picture& p) {
  if (s->count == s->room) {
    const int room = s->room ? s->room * 2 : 8;
    auto* grown = static_cast<Picture*>(MEM_liballoc(sizeof(Picture) * static_cast<size_t>(room)));
    if (!grown) return false;
    if (s->count) std::memcpy(grown, s->pictures, sizeof(Picture) * static_cast<size_t>(s->count));
    if (s->pictures) MEM_libfree(s->pictures);
    s->pictures = grown;
    s->room = room;
  }
  s->pictures[s->count++] = p;
  return true;
}

int ReadByte(STREAM* stream) {
  uint8_t b;
  return ReadAll(stream, &b, 1) ? b : -1;
}

// Passes over data sub-blocks up to their terminator; the payload bytes, or -1 when the stream
// ends first.
int64_t SkipBlocks(STREAM* stream) {
  int64_t total = 0;
  for (;;) {
    const int n = ReadByte(stream);
    if (n < 0) return -1;
    if (n == 0) return total;
    if (!STREAM_seek(stream, STREAM_tell(stream) + n) || STREAM_tell(stream) > STREAM_size(stream)) return -1;
    total += n;
  }
}

// The walk of open: the screen descriptor and the global table, then every block to the trailer.
bool Walk(STREAM* stream, GifState* s) {
  uint8_t h[13];
  if (!ReadStart(stream, h, 13) || std::memcmp(h, "GIF", 3) != 0) return false;
  s->width = static_cast<int>(Le16(h + 6));
  s->height = static_cast<int>(Le16(h + 8));
  s->background = h[11];
  if (!SizeOk(s->width, s->height)) return false;
  if (h[10] & 0x80) {
    s->globalBits = (h[10] & 7) + 1;
    if (!ReadAll(stream, s->global, 3 << s->globalBits)) return false;
  }
  // What the last graphic control extension said, for the picture after it.
  int disposal = 0, transparent = -1, delay = 0;
  for (;;) {
    const int block = ReadByte(stream);
    if (block == 0x3B) return true;
    if (block == 0x21) {
      const int label = ReadByte(stream);
      if (label < 0) return false;
      if (label == 0xF9) {
        const int n = ReadByte(stream);
        if (n < 0) return false;
        if (n == 0) continue;  // no data: that count was the terminator
        uint8_t g[255];
        if (!ReadAll(stream, g, n)) return false;
        if (n >= 4) {
          disposal = (g[0] >> 2) & 7;
          delay = static_cast<int>(Le16(g + 1));
          transparent = (g[0] & 1) ? g[3] : -1;
        }
      }
      if (SkipBlocks(stream) < 0) return false;
    } else if (block == 0x2C) {
      uint8_t d[9];
      if (!ReadAll(stream, d, 9)) return false;
      Picture p{};
      p.left = static_cast<int>(Le16(d));
      p.top = static_cast<int>(Le16(d + 2));
      p.width = static_cast<int>(Le16(d + 4));
      p.height = static_cast<int>(Le16(d + 6));
      p.interlaced = (d[8] & 0x40) != 0;
      if (d[8] & 0x80) {
        p.tableBits = (d[8] & 7) + 1;
        p.tableAt = STREAM_tell(stream);
        if (!STREAM_seek(stream, p.tableAt + (3 << p.tableBits))) return false;
      }
      p.minimumCode = ReadByte(stream);
      if (p.minimumCode < 2 || p.minimumCode > 11) return false;
      p.dataAt = STREAM_tell(stream);
      p.dataBytes = SkipBlocks(stream);
      if (p.dataBytes < 0) return false;
      p.disposal = disposal;
      p.transparent = transparent;
      p.delay = delay;
      disposal = 0, transparent = -1, delay = 0;
      if (!Add(s, p)) return false;
    } else {
      return false;
    }
  }
}

// ---------------------------------------------------------------- drawing

// Where decoded rows go: picture rows onto the canvas, clipped, interlaced rows to their places,
// the transparent index left out.
struct Target {
  uint8_t* canvas;
  ptrdiff_t rowStep;
  int canvasWidth, canvasHeight;
  const Picture* p;
  int rowsDone = 0;  // picture rows decoded so far, in the file's order

  // The picture row of the n-th row in the file.
  int PictureRow(int n) const {
    if (!p->interlaced) return n;
    const int h = p->height;
    const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
    if (n < pass1) return n * 8;
    n -= pass1;
    if (n < pass2) return 4 + n * 8;
    n -= pass2;
    if (n < pass3) return 2 + n * 4;
    return 1 + (n - pass3) * 2;
  }
  // Whether no row still to come lands on the canvas.
  bool Done() const {
    if (rowsDone >= p->height) return true;
    return !p->interlaced && p->top + rowsDone >= canvasHeight;
  }
  void Put(const uint8_t* row, int count) {
    const int y = p->top + PictureRow(rowsDone);
    if (y >= canvasHeight || p->left >= canvasWidth) return;
    const int n = std::min(count, canvasWidth - p->left);
    uint8_t* d = canvas + y * rowStep + p->left;
    if (p->transparent < 0) {
      std::memcpy(d, row, static_cast<size_t>(n));
      return;
    }
    const auto t = static_cast<uint8_t>(p->transparent);
    for (int x = 0; x < n; ++x)
      if (row[x] != t) d[x] = row[x];
  }
};

// Decodes LZW codes of `bits` minimum size from `in` into rows for the target. A code past the
// next free entry breaks the picture (false); data ending early, with or without its end code,
// leaves the rest of the picture undrawn. A full table takes no more entries until a clear code.
bool Lzw(const uint8_t* in, int64_t size, int minimumCode, Target& target, uint8_t* out, int64_t chunk) {
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t first[kMaxCodes];
  uint16_t length[kMaxCodes];
  const int clear = 1 << minimumCode, end = clear + 1;
  for (int c = 0; c < clear; ++c) {
    suffix[c] = first[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }
  const int width = target.p->width;
  int codeBits = minimumCode + 1, next = clear + 2, old = -1;
  uint64_t acc = 0;
  int accBits = 0;
  int64_t at = 0, pos = 0;
  auto flush = [&](bool last) {
    int64_t done = 0;
    for (; pos - done >= width && !target.Done(); done += width, ++target.rowsDone) target.Put(out + done, width);
    if (last && pos > done && !target.Done()) target.Put(out + done, static_cast<int>(pos - done));
    std::memmove(out, out + done, static_cast<size_t>(pos - done));
    pos -= done;
  };
  while (!target.Done()) {
    while (accBits < codeBits && at < size) {
      acc |= static_cast<uint64_t>(in[at++]) << accBits;
      accBits += 8;
    }
    if (accBits < codeBits) break;
    const int code = static_cast<int>(acc & ((1u << codeBits) - 1));
    acc >>= codeBits;
    accBits -= codeBits;
    if (code == clear) {
      codeBits = minimumCode + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    if (code == end) break;
    if (old < 0) {
      if (code >= clear) return false;
      out[pos++] = static_cast<uint8_t>(code);
      old = code;
    } else {
      if (code > next || (code == next && next >= kMaxCodes)) return false;
      if (next < kMaxCodes) {
        // The new entry is the previous string and the first byte of this one, which for the
        // entry about to be made (code == next) is the previous string's own first byte.
        prefix[next] = static_cast<uint16_t>(old);
        suffix[next] = first[code == next ? old : code];
        first[next] = first[old];
        length[next] = static_cast<uint16_t>(length[old] + 1);
        ++next;
        if (next == (1 << codeBits) && codeBits < 12) ++codeBits;
      }
      // The string, written from its end back.
      int c = code;
      uint8_t* p = out + pos + length[code] - 1;
      for (; c >= clear; c = prefix[c]) *p-- = suffix[c];
      *p = static_cast<uint8_t>(c);
      pos += length[code];
      old = code;
    }
    if (pos >= chunk) flush(false);
  }
  flush(true);
  return true;
}

void Fill(uint8_t* canvas, ptrdiff_t rowStep, int x0, int y0, int x1, int y1, uint8_t index) {
  for (int y = y0; y < y1; ++y) std::memset(canvas + y * rowStep + x0, index, static_cast<size_t>(x1 - x0));
}

// Draws one picture; false when its data is broken or there is no memory for it.
bool Draw(STREAM* stream, const GifState* s, const Picture& p, uint8_t* canvas, ptrdiff_t rowStep) {
  if (p.width == 0 || p.height == 0 || p.dataBytes == 0) return true;
  if (p.dataBytes > 0x7FFFFFFF) return false;
  auto* data = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(p.dataBytes)));
  // Decoded rows gather in chunks of about 64 KB, with room for the longest string past the last.
  const int64_t chunk = std::max<int64_t>(65536 / p.width, 1) * p.width;
  auto* out = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(chunk + kMaxCodes)));
  bool ok = data && out && STREAM_seek(stream, p.dataAt);
  for (int64_t at = 0; ok && at < p.dataBytes;) {
    const int n = ReadByte(stream);
    ok = n > 0 && at + n <= p.dataBytes && ReadAll(stream, data + at, n);
    at += n;
  }
  if (ok) {
    Target target{canvas, rowStep, s->width, s->height, &p};
    ok = Lzw(data, p.dataBytes, p.minimumCode, target, out, chunk);
  }
  if (data) MEM_libfree(data);
  if (out) MEM_libfree(out);
  return ok;
}

// The index the canvas starts with and disposed rectangles return to, for a read of picture k.
uint8_t FillIndex(const GifState* s, int k) {
  const int t = s->pictures[k].transparent;
  return static_cast<uint8_t>(t >= 0 ? t : s->background);
}

}  // namespace

const IMAGEABOUT* GIF_about() { return &kAbout; }

int GIF_identify(STREAM* stream) {
  uint8_t b[6];
  if (!ReadStart(stream, b, 6)) return 0;
  return std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0 ? 100 : 0;
}

int GIF_open(IMAGEREADER** reader, STREAM* stream, const char*, int) {
  if (!reader) return 0;
  *reader = nullptr;
  auto* s = static_cast<GifState*>(MEM_liballoc(sizeof(GifState)));
  if (!s) return 0;
  std::memset(s, 0, sizeof *s);
  if (!stream || !Walk(stream, s) || s->count == 0 || !(*reader = NewReader(kImageGif, stream, s->count, -1, s))) {
    Free(s);
    return 0;
  }
  return s->count;
}

IMAGEINFO* GIF_info(IMAGEREADER* reader, int image) {
  const GifState* s = StateOf(reader);
  if (!s || image < 0 || image >= s->count) return nullptr;
  const Picture& p = s->pictures[image];
  const int depth = p.tableBits ? p.tableBits : s->globalBits ? s->globalBits : 8;
  IMAGEINFO* info = NewInfo(kImageGif, image, s->width, s->height, 8, depth);
  if (!info) return nullptr;
  info->colours = 1 << depth;
  if (p.tableBits) {
    uint8_t table[256][3];
    if (!STREAM_seek(reader->stream, p.tableAt) || !ReadAll(reader->stream, table, 3 << p.tableBits)) {
      MEM_libfree(info);
      return nullptr;
    }
    for (int i = 0; i < info->colours; ++i)
      info->palette[i][0] = table[i][2], info->palette[i][1] = table[i][1], info->palette[i][2] = table[i][0];
  } else if (s->globalBits) {
    for (int i = 0; i < info->colours; ++i)
      info->palette[i][0] = s->global[i][2], info->palette[i][1] = s->global[i][1], info->palette[i][2] = s->global[i][0];
  } else {
    GreyRamp(info, info->colours);
  }
  for (int i = 0; i < info->colours; ++i) info->palette[i][3] = 255;
  if (p.transparent >= 0) {
    info->palette[p.transparent][3] = 0;
    info->alphaBits = 1;
  }
  info->redBits = info->greenBits = info->blueBits = 8;
  info->options = p.interlaced ? 1 : 0;
  info->compression = 1;
  info->fps = p.delay ? 100.0f / static_cast<float>(p.delay) : 15.0f;
  return info;
}

int GIF_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep) {
  const GifState* s = StateOf(reader);
  if (!s || !info || info->image < 0 || info->image >= s->count ||
      !RowsFit(info, s->width, s->height, 8, pixels, rowStep))
    return 0;
  auto* canvas = static_cast<uint8_t*>(pixels);
  const int k = info->image;
  const uint8_t fill = FillIndex(s, k);
  Fill(canvas, rowStep, 0, 0, s->width, s->height, fill);
  for (int j = 0; j < k; ++j) {
    const Picture& p = s->pictures[j];
    if (p.disposal == kDisposeKeep && !Draw(reader->stream, s, p, canvas, rowStep)) return 0;
    if (p.disposal == kDisposeBackground && p.left < s->width && p.top < s->height)
      Fill(canvas, rowStep, p.left, p.top, std::min(s->width, p.left + p.width), std::min(s->height, p.top + p.height),
           fill);
  }
  return Draw(reader->stream, s, s->pictures[k], canvas, rowStep) ? 1 : 0;
}

int GIF_close(IMAGEREADER* reader) {
  GifState* s = StateOf(reader);
  if (!s) return 0;
  Free(s);
  FreeReader(reader);
  return 1;
}
