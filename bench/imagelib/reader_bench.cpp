// The image readers, each beside its library called directly on the same file, in the same run:
//
// BM_ReadPng: a 640 x 480 RGB PNG through PNG_open, PNG_info, PNG_read and PNG_close into
// B, G, R, A rows; BM_ReadPngLibpng: libpng reading the same file with the same transforms.
// BM_ReadJpeg: a 640 x 480 colour JPEG through the JPEG handler; BM_ReadJpegLibjpeg: libjpeg
// decoding it straight into B, G, R, A rows from its own stdio source, which reads the file 4096
// bytes at a time as ours does. Target for both: at most 1.1 times the library's time.
// BM_ReadJpeg also prints "times_memory_source", its time over libjpeg's decoding from the
// whole file in memory, whose Huffman decoder takes its fast path more often.
// BM_ReadGif: a 640 x 480 GIF of one picture of 256 colours through the GIF handler;
// BM_ReadGifSlurp: giflib's DGifSlurp of the same file. Target: at most 1.5 times.
//
// Each of ours prints "times_library", its time over the library's, as the median of five
// back-to-back repetitions of both.
#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "platform/mem.h"
#include "support/jpegfile.h"
#include "support/memstream.h"
#include "support/ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 640, kHeight = 480;

struct Setup {
  Setup() { MEM_initdefault(); }
};
const Setup gSetup;

// A picture with the smooth areas, edges and noise of a photograph: R, G, B.
Bytes Photo() {
  Bytes rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245 + 12345;
      const double r = std::hypot(x - 320.0, y - 200.0);
      const int n = static_cast<int>((noise >> 16) % 9) - 4;
      uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * kWidth + x)];
      p[0] = static_cast<uint8_t>(std::clamp(128 + 100 * std::sin(r / 23) + n, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(x * 255.0 / kWidth + n, 0.0, 255.0));
      p[2] = static_cast<uint8_t>((x / 80 + y / 60) % 2 ? 200 + n : 40 + n);
    }
  return rgb;
}

// ---- the files, written by the libraries

Bytes PngFile() {
  const Bytes rgb = Photo();
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, const_cast<uint8_t*>(&rgb[static_cast<size_t>(y) * kWidth * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes JpegFile() { return benchfiles::Jpeg(Photo(), kWidth, kHeight, 85); }

Bytes GifFile() {
  const Bytes rgb = Photo();
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &error);
  // Each pixel to a 6 x 7 x 6 colour cube.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 252; ++i)
    map->Colors[i] = {static_cast<GifByteType>(i / 42 * 51), static_cast<GifByteType>(i / 6 % 7 * 42),
                      static_cast<GifByteType>(i % 6 * 51)};
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
  std::vector<GifPixelType> line(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * kWidth + x)];
      line[x] = static_cast<GifPixelType>((p[0] * 6 / 256) * 42 + (p[1] * 7 / 256) * 6 + p[2] * 6 / 256);
    }
    EGifPutLine(gif, line.data(), kWidth);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// ---- ours: the whole sequence of a handler

// The file's stream is made once: open starts from its beginning wherever it was left.
bool ReadThrough(const IMAGEHANDLER& handler, const Bytes& file, Bytes& rows) {
  static std::map<const Bytes*, std::unique_ptr<testsupport::ReadStream>> streams;
  auto& stream = streams[&file];
  if (!stream) stream = std::make_unique<testsupport::ReadStream>(file);
  IMAGEREADER* reader = nullptr;
  if (!handler.open(&reader, stream->get(), "bench", 0)) return false;
  IMAGEINFO* info = handler.info(reader, 0);
  bool ok = info && static_cast<size_t>(info->width) * info->height * (info->bits / 8) == rows.size() &&
            handler.read(reader, info, rows.data(), static_cast<ptrdiff_t>(info->width) * (info->bits / 8)) == 1;
  if (info) MEM_libfree(info);
  handler.close(reader);
  return ok;
}

// ---- the libraries called directly

struct Memory {
  const Bytes* file;
  size_t at;
};

bool LibpngRead(const Bytes& file, Bytes& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Memory memory{&file, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &memory, [](png_structp p, png_bytep data, size_t n) {
    auto* m = static_cast<Memory*>(png_get_io_ptr(p));
    if (m->at + n > m->file->size()) png_error(p, "Read Error");
    std::memcpy(data, m->file->data() + m->at, n);
    m->at += n;
  });
  png_read_info(png, info);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_read_update_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_read_row(png, &rows[static_cast<size_t>(y) * kWidth * 4], nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// From a stream over the file's bytes through libjpeg's stdio source, or from memory.
bool LibjpegRead(const Bytes& file, Bytes& rows, bool fromMemory = false) {
  jpeg_decompress_struct d;
  jpeg_error_mgr error;
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  FILE* f = nullptr;
  if (fromMemory) {
    jpeg_mem_src(&d, file.data(), file.size());
  } else {
    f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    jpeg_stdio_src(&d, f);
  }
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &rows[static_cast<size_t>(d.output_scanline) * kWidth * 4];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  if (f) std::fclose(f);
  return true;
}

// The picture's indices go to `raster` when one is given.
bool GiflibSlurp(const Bytes& file, Bytes* raster = nullptr) {
  Memory memory{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(
      &memory,
      [](GifFileType* g, GifByteType* data, int n) {
        auto* m = static_cast<Memory*>(g->UserData);
        const size_t take = std::min<size_t>(static_cast<size_t>(n), m->file->size() - m->at);
        std::memcpy(data, m->file->data() + m->at, take);
        m->at += take;
        return static_cast<int>(take);
      },
      &error);
  const bool ok = gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1;
  if (ok && raster) raster->assign(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + kWidth * kHeight);
  if (gif) DGifCloseFile(gif, &error);
  return ok;
}

// ---- the benchmarks

const IMAGEHANDLER kPng{PNG_about, PNG_identify, PNG_open, PNG_info, PNG_read, PNG_close};
const IMAGEHANDLER kJpeg{JPEG_about, JPEG_identify, JPEG_open, JPEG_info, JPEG_read, JPEG_close};
const IMAGEHANDLER kGif{GIF_about, GIF_identify, GIF_open, GIF_info, GIF_read, GIF_close};

const Bytes& Png() {
  static const Bytes file = PngFile();
  return file;
}
const Bytes& Jpeg() {
  static const Bytes file = JpegFile();
  return file;
}
const Bytes& Gif() {
  static const Bytes file = GifFile();
  return file;
}

// Times ours; the library's time over ours goes to the counter, as ours over the library's.
template <typename Ours, typename Library>
void Compare(benchmark::State& state, Ours ours, Library library) {
  if (!ours() || !library()) return state.SkipWithError("a reader failed");
  for (auto _ : state) ours();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["times_library"] = 1.0 / benchratio::MedianRatio(library, ours);
}

void BM_ReadPng(benchmark::State& state) {
  Bytes ours(static_cast<size_t>(kWidth) * kHeight * 4), theirs(ours.size());
  Compare(state, [&] { return ReadThrough(kPng, Png(), ours); }, [&] { return LibpngRead(Png(), theirs); });
  if (ours != theirs) state.SkipWithError("the two sides read different pixels");
}
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);

void BM_ReadPngLibpng(benchmark::State& state) {
  Bytes rows(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) LibpngRead(Png(), rows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ReadPngLibpng)->Unit(benchmark::kMillisecond);

void BM_ReadJpeg(benchmark::State& state) {
  Bytes ours(static_cast<size_t>(kWidth) * kHeight * 4), theirs(ours.size());
  Compare(state, [&] { return ReadThrough(kJpeg, Jpeg(), ours); }, [&] { return LibjpegRead(Jpeg(), theirs); });
  if (ours != theirs) state.SkipWithError("the two sides read different pixels");
  state.counters["times_memory_source"] = 1.0 / benchratio::MedianRatio(
                                              [&] { return LibjpegRead(Jpeg(), theirs, true); },
                                              [&] { return ReadThrough(kJpeg, Jpeg(), ours); });
}
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);

void BM_ReadJpegLibjpeg(benchmark::State& state) {
  Bytes rows(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) LibjpegRead(Jpeg(), rows);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ReadJpegLibjpeg)->Unit(benchmark::kMillisecond);

void BM_ReadGif(benchmark::State& state) {
  Bytes ours(static_cast<size_t>(kWidth) * kHeight);
  Compare(state, [&] { return ReadThrough(kGif, Gif(), ours); }, [&] { return GiflibSlurp(Gif()); });
  Bytes theirs;
  if (!GiflibSlurp(Gif(), &theirs) || ours != theirs) state.SkipWithError("the two sides read different pixels");
}
BENCHMARK(BM_ReadGif)->Unit(benchmark::kMillisecond);

void BM_ReadGifSlurp(benchmark::State& state) {
  for (auto _ : state) GiflibSlurp(Gif());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ReadGifSlurp)->Unit(benchmark::kMillisecond);

}  // namespace
