// Pixel-format conversion: shapes into shapes of another type, texture pixels between driver
// formats and palette kinds, and colours to palette indices. Conversions run row by row through
// tables of row converters indexed by source and target converter family; one without a direct
// converter goes through intermediate types, ten steps at most. Module state (the converted
// palette table, the platform palette and its remap table) belongs to the main thread.
#pragma once
#include <cstdint>

// (destination row, source row, pixel count)
using RowConverter = void (*)(uint8_t* destination, const uint8_t* source, int count);

// A new shape of the target type (or of the last type reached after ten steps); null, with the
// message on the print route, when the shape's type or palette has no conversion. The source
// stays as it was; the caller frees the result with MEM_free.
uint8_t* SHAPE_converttype(uint8_t* shape, int targetType, int remap, int keyed);
uint8_t* SHAPE_convertto(uint8_t* shape, int targetType);
uint8_t* SHAPE_converttobpp(uint8_t* shape, int depth);
// The one-step converter from the shape's type to `targetType`, or null when one step does not
// reach it. For an indexed source and a direct-colour target it prepares the palette tables.
RowConverter SHAPE_rowconverter(uint8_t* shape, int targetType, int keyed);

// Converts `count` pixels between driver formats (1-7, 11, 12 and 13 as sources); 1 done, 0 when
// a format has no conversion or ten steps did not reach the target. Palettes are 2^bits entries
// in the layout of their kind (1 RGB 555, 2 RGB 565, 3 RGB 888, 4 ARGB 8888, 5 ARGB 4444, 6 ARGB
// 1555, 8 RGB 565).
int TEXTURE_converttype(int sourceFormat, int sourcePaletteKind, int targetFormat, int targetPaletteKind,
                        const void* sourcePixels, void* targetPixels, const void* sourcePalette, void* targetPalette,
                        int count);

// The platform palette (the palette of an 8-bit screen; shapes without one use it) and the
// remap of its indices.
uint32_t* SHAPE_platformpalette();
void SHAPE_setremap(const uint8_t* table, int first, int count);
// Index of the platform palette's entry nearest to an ARGB colour (entries 0-253).
int SHAPE_nearestcolour(uint32_t argb);
// Bytes of one palette entry of a kind (0 for an unknown kind) and its colour.
int TEXTURE_palettebytes(int kind);
uint32_t TEXTURE_paletteentry(int kind, const void* palette, int index);
