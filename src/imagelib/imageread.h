// The image readers: one handler per file format (GIF, JPEG, PNG, BMP), each with the same six
// operations, reading pictures from a buffered stream into an IMAGEINFO and the caller's pixel
// rows. BMP and GIF are decoded here, PNG through libpng and JPEG through libjpeg. A caller that
// does not know the format probes the handlers in kImageHandlers' order (IMAGE_handlerof) and
// takes the first that recognises the stream.
//
// A handler's operations, in the order a caller uses them:
//   about()                           its description record (static; never freed)
//   identify(stream)                  a score, 0 when the stream is not of this format; seeks the
//                                     stream to 0 first, and leaves it anywhere
//   open(&reader, stream, name, flag) the number of pictures in the file, 0 when it cannot be
//                                     read (no reader is left then); name and flag are not used.
//                                     The stream stays the caller's and must outlive the reader.
//   info(reader, image)               a new IMAGEINFO of picture `image` (freed with MEM_libfree),
//                                     or null
//   read(reader, info, pixels, step)  1 when the picture was read into the rows, else 0
//   close(reader)                     frees the reader: 1, or 0 for a null one
//
// The pixel rows of a read: info->height rows of info->width x info->bits / 8 bytes, top to
// bottom, `rowStep` bytes apart (negative for rows laid bottom-up); 8 bits are palette indices,
// 32 are B, G, R, A. A read checks the record against the file and writes nothing outside those
// rows whatever the file holds; after a failed read the rows may hold part of the picture.
// Nothing is reported: a file that cannot be read gives null or 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hlsfile.h"

struct IMAGEINFO;

// A handler's description.
struct IMAGEABOUT {
  uint32_t format;           // the format code of imageinfo.h
  uint32_t size;             // 256
  uint32_t version;          // 331
  uint32_t capabilities;     // what the handler can do (BMP 0x93D7, PNG 0xA3D7, JPEG 0xB3D7, GIF 0x201B4D7)
  char extensions[4][16];    // the default file extensions, ".bmp" and the like; unused ones empty
  char handlerVersion[16];   // "1.25" and the like
  char shortName[16];        // "BMP", "PNG", "JPG", "GIF"
  char longName[64];         // "Windows BMP" and the like
  uint8_t reserved[80];
};
static_assert(sizeof(IMAGEABOUT) == 256);

// An open file: what every handler keeps, with its own state behind `state`.
struct IMAGEREADER {
  uint32_t format;
  uint32_t size;     // sizeof(IMAGEREADER)
  int32_t images;    // pictures in the file
  int32_t current;   // the picture last read; -1 for a GIF
  STREAM* stream;    // the caller's
  void* state;       // the format's
};

struct IMAGEHANDLER {
  const IMAGEABOUT* (*about)();
  int (*identify)(STREAM* stream);
  int (*open)(IMAGEREADER** reader, STREAM* stream, const char* name, int flag);
  IMAGEINFO* (*info)(IMAGEREADER* reader, int image);
  int (*read)(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep);
  int (*close)(IMAGEREADER* reader);
};

// The handlers in the order a stream is probed: GIF, JPEG, PNG, BMP.
extern const IMAGEHANDLER kImageHandlers[4];
// The first handler of kImageHandlers whose identify gives the stream a score, or null.
const IMAGEHANDLER* IMAGE_handlerof(STREAM* stream);

// BMP: Windows 3, OS/2, version 4 and 5 and bit-field headers; 1, 4, 8, 16, 24 and 32 bits; RLE8
// and RLE4. Score 100 for "BM".
const IMAGEABOUT* BMP_about();
int BMP_identify(STREAM* stream);
int BMP_open(IMAGEREADER** reader, STREAM* stream, const char* name, int flag);
IMAGEINFO* BMP_info(IMAGEREADER* reader, int image);
int BMP_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep);
int BMP_close(IMAGEREADER* reader);

// PNG through libpng: 16-bit samples are cut to 8, palette and grey pictures of 8 bits or less
// read as indices. Score 100 for the whole signature, 50 when only its first 4 bytes match.
const IMAGEABOUT* PNG_about();
int PNG_identify(STREAM* stream);
int PNG_open(IMAGEREADER** reader, STREAM* stream, const char* name, int flag);
IMAGEINFO* PNG_info(IMAGEREADER* reader, int image);
int PNG_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep);
int PNG_close(IMAGEREADER* reader);

// JPEG through libjpeg: grey pictures as indices into a grey ramp, colour and CMYK as B, G, R, A;
// a picture tagged "KAVIXARGB" in an APP13 marker holds alpha, red, green and blue in its four
// components. Open reads the headers; a read decodes straight into the rows. Score 99
// when the file starts with FF D8 FF and an APP0, APP1 or APP13 marker.
const IMAGEABOUT* JPEG_about();
int JPEG_identify(STREAM* stream);
int JPEG_open(IMAGEREADER** reader, STREAM* stream, const char* name, int flag);
IMAGEINFO* JPEG_info(IMAGEREADER* reader, int image);
int JPEG_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep);
int JPEG_close(IMAGEREADER* reader);

// GIF: every picture of the file, as palette indices on the whole canvas; reading picture k
// replays the pictures before it that stay on the canvas (disposal 1) or clear their rectangle
// (disposal 2). Score 100 for "GIF87a" and "GIF89a".
const IMAGEABOUT* GIF_about();
int GIF_identify(STREAM* stream);
int GIF_open(IMAGEREADER** reader, STREAM* stream, const char* name, int flag);
IMAGEINFO* GIF_info(IMAGEREADER* reader, int image);
int GIF_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep);
int GIF_close(IMAGEREADER* reader);
