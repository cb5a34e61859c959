// Shapes: images in memory with a 16-byte header, their pixels in one of many pixel types, mip
// levels and a chain of attachments (palette, comment, name, points, run-time record); shape
// files (.fsh) hold a directory of named shapes. This module loads and checks shape files, reads
// shapes and their attachments, makes empty shapes, unpacks packed and colour-block pixels, and
// keeps the pixel-type tables that the rest of the graphics read.
//
// Every multi-byte field is little-endian and read by byte. A shape file is outside input: the
// loader checks it whole (directory, pixel sizes, attachment chains, packed streams) before any
// other call sees it, so the accessors below trust a loaded file.
#pragma once
#include <cstddef>
#include <cstdint>

// A view of a 16-byte shape header.
struct tShapeView {
  uint8_t* header;
  int code() const { return header[0]; }  // with the packed bit 0x80
  int type() const { return header[0] & 0x7F; }
  bool packed() const { return (header[0] & 0x80) != 0; }
  uint32_t next() const { return header[1] | (header[2] << 8) | (static_cast<uint32_t>(header[3]) << 16); }
  int width() const { return static_cast<int16_t>(header[4] | (header[5] << 8)); }
  int height() const { return static_cast<int16_t>(header[6] | (header[7] << 8)); }
  int centreX() const { return static_cast<int16_t>(header[8] | (header[9] << 8)); }
  int centreY() const { return static_cast<int16_t>(header[10] | (header[11] << 8)); }
  uint32_t position() const {
    return header[12] | (header[13] << 8) | (header[14] << 16) | (static_cast<uint32_t>(header[15]) << 24);
  }
  int mips() const { return static_cast<int>(position() >> 28); }
  void setPosition(uint32_t p) {
    for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<uint8_t>(p >> (8 * i));
  }
  void setNext(uint32_t offset) {
    for (int i = 0; i < 3; ++i) header[1 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  uint8_t* pixels() const { return header + 16; }
};

// Attachment codes.
enum : int {
  kClut666 = 0x22, kClut1555Swapped = 0x23, kClut888 = 0x24, kClut565 = 0x29, kClut8888 = 0x2A,
  kClutA565 = 0x2C, kClut1555 = 0x2D, kClutA555 = 0x2E,
  kAttachComment = 0x6F, kAttachName = 0x70, kAttachPoints = 0x7C, kAttachRuntime = 0x69,
};

// ---- files
// Loads "name" (".fsh" appended when its last path part has no dot) with the pack loader into a
// block of the given memory flags; null when it is missing, too long a name, or not a shape file.
// The reporting form reports a missing file; both free a block that is not a shape file.
uint8_t* SHAPE_loadfile(const char* name, uint32_t memoryFlags, int report);
uint8_t* SHAPE_loadfilereport(const char* name, uint32_t memoryFlags);
uint8_t* SHAPE_loadfilequiet(const char* name, uint32_t memoryFlags);
// Checks a shape file of `size` bytes: 1 when every directory entry, pixel block and packed stream
// lies inside it; attachment chains that step outside, or records that do not fit, are cut there
// (in place). 0 for a file that is not safe to use. The loader calls it; so do in-memory users.
int SHAPE_checkfile(uint8_t* file, size_t size);

int SHAPE_count(const uint8_t* file);
// The shape record at `index`, or null when the index is not below the count.
uint8_t* SHAPE_at(uint8_t* file, int index);
// Stores the 4-character directory name as a word (its first character in the low byte); 0 and
// a stored 0 beyond the count.
int SHAPE_getname(const uint8_t* file, int index, uint32_t* name);
// The first shape whose 'p' name text, or else its directory name, equals `name` exactly.
uint8_t* SHAPE_find(uint8_t* file, const char* name);
uint8_t* SHAPE_locate(uint8_t* file, const char* name);

// ---- attachments (first record of the code along the shape's chain, or null)
uint8_t* SHAPE_attachment(uint8_t* shape, int code);
const char* SHAPE_comment(uint8_t* shape);
const char* SHAPE_nametext(uint8_t* shape);
const uint8_t* SHAPE_points(uint8_t* shape);

// ---- pixel types
int SHAPE_typebits(int type);          // bits per pixel of type & 0x7F, 0 for an invalid type
int SHAPE_typefamily(int type);        // converter family 0-7, or -1
int SHAPE_rowbytesof(int type, int width);
int SHAPE_bpp(const uint8_t* shape);
int SHAPE_rowbytes(const uint8_t* shape);
int SHAPE_texformat(const uint8_t* shape);
int SHAPE_typeoftexformat(int format);
int SHAPE_typeforbpp(int depth);
int SHAPE_clutforbpp(int depth);       // palette attachment code for a palette depth
void SHAPE_setheader(uint8_t* header, int type, int width, int height);

// ---- making and unpacking (blocks from the tagged allocator, freed by the caller with MEM_free)
// A shape of width 1-16384 and height 1-8192 at `depth` (0: the screen's, 16 when none), with a
// grey-ramp palette at 8 bits or less and a run-time record; null otherwise.
uint8_t* SHAPE_alloc(int width, int height, int depth, uint32_t memoryFlags);
// An unpacked copy of a packed or colour-block shape (no attachments: read them from the source),
// or the shape itself when there is nothing to unpack.
uint8_t* SHAPE_unpack(uint8_t* shape);
// Pixel bytes of all levels plus 16, or 0.
int SHAPE_datasize(const uint8_t* shape);
