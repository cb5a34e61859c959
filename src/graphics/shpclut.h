// Palette attachments of shapes read as tables: 32-bit ARGB, 16-bit 565, and alpha over 565.
// A table lives in this module until the next call of the same form (main thread only).
#pragma once
#include <cstdint>

// The shape's first palette attachment (0x22-0x24, 0x29, 0x2A, 0x2C-0x2E), or null.
uint8_t* SHAPE_clut(uint8_t* shape);
// Entries of a palette record (at most 256 are read).
int SHAPE_clutcount(const uint8_t* clut);
// 256 entries each (those past the record's count are 0); null, with the message on the print
// route, for a code that is not a palette.
const uint32_t* getclutptr(const uint8_t* clut);
const uint16_t* getclut16ptr(const uint8_t* clut);
const uint32_t* getclut16aptr(const uint8_t* clut);
