// Licence plates: the plate designs (regions grouped by country, each region's background a
// shape of the plate art), composing a plate's picture from its background and its text in the
// plate font, the race's texture holding the plates of the first eight cars, and the quad that
// shows a plate on the car model's ":PPlicense" part. The front end lists the designs for the
// persona's plate; the car loading makes the race texture; the 3D car adds each racer's quad.
//
// Main thread, except the picture routines, which touch nothing but their arguments.
#pragma once
#include <cstdint>

#include "render/renderlist.h"

struct Cars_tCar;
struct Mrc_tModel;
struct tMatrix3;
struct tRenderView;
struct tVector3;
struct tDtexTexture;

constexpr int32_t kPlateWidth = 64;
constexpr int32_t kPlateHeight = 32;
constexpr int32_t kPlateTextMax = 7;  // characters shown; the record keeps 8 bytes with the NUL
constexpr int32_t kPlateGroups = 5;
constexpr int32_t kPlateAtlasSize = 128;  // the race texture: 2 x 4 cells of one plate each
constexpr int32_t kPlateAtlasCars = 8;

// A plate as the persona and the race slot keep it.
struct Plates_tPlate {
  char text[8];
  int32_t group;   // into the design table
  int32_t region;  // into the group's regions
};

// ---- The design table
int32_t Plates_CountRegions();  // the number of groups
int32_t Plates_CountDesigns(int32_t group);  // regions of a group; 0 for an unknown group
// Text ids of the names ("kTxtUS", "kTxtUS_Alabama" ...); 0 out of range or without the key.
int32_t Plates_GroupTextId(int32_t group);
int32_t Plates_RegionTextId(int32_t group, int32_t region);
const char* Plates_GroupName(int32_t group);  // the group's text; "" when none
// The four-letter code naming the region's background shape; null out of range.
const char* Plates_RegionCode(int32_t group, int32_t region);
int32_t Plates_GroupType(int32_t group);  // the plate type, 0 out of range
float Plates_HeightFactor(int32_t type);
float Plates_HalfWidth(int32_t type);

// ---- Composing
// Where a plate's characters go: the text cut to 7 characters, dealt between the background's
// left and right text fields (bounds read from its 0x7C attachment, clamped to the plate; an
// inverted field holds nothing), the left characters right-aligned to the left field's end and
// the right ones from the right field's start, or, with one field, centred in it. Spaces count
// as characters and are placed, though nothing is drawn for them.
struct Plates_tLayout {
  int32_t count;
  char characters[kPlateTextMax];
  int32_t x[kPlateTextMax];  // each character's left pixel on the plate
};
void Plates_LayoutText(const char* text, const int32_t bounds[4], Plates_tLayout* out);
// The field bounds of a background: its 0x7C attachment's four x values (left start, left end,
// right start, right end), clamped to 0..64; 0, 64, 64, 64 without one.
void Plates_FieldBounds(uint8_t* background, int32_t bounds[4]);
// One character at (x, row) of a 5-6-5 image, clipped to it: a space draws nothing; a-z and
// codes 224..255 take their upper case; the glyph "%04x" of the font file blends the colour
// (0xRRGGBB) over the image by its coverage per channel. The cursor moves on 8 pixels either way.
void Plates_DrawGlyph(int32_t character, int32_t* cursor, uint8_t* fontFile, uint16_t* pixels, int32_t row,
                      int32_t imageWidth, int32_t imageHeight, uint32_t colour);
// The plate into a 5-6-5 image at (x, y): the background of its region (clipped to the image;
// a missing one leaves the pixels as they were), then its text. Group and region wrap round
// their counts (7 is group 2).
void Plates_ComposePlate(uint16_t* pixels, int32_t x, int32_t y, int32_t imageWidth, int32_t imageHeight,
                         uint8_t* plateFile, uint8_t* fontFile, const Plates_tPlate& plate);
// A 64 x 32 5-6-5 shape of the plate, composed from the installed art; the caller frees it with
// MEM_free. Null without memory.
uint8_t* Plates_BuildPlateShape(const Plates_tPlate& plate);

// ---- The race texture
// The 128 x 128 5-6-5 picture of the first eight race cars' plates, each car's cell's texture
// coordinates stored in the car; 0 when the plate art is missing (nothing composed).
int32_t Plates_BuildRaceAtlas(uint16_t pixels[kPlateAtlasSize * kPlateAtlasSize]);
// At car load: the race texture from the atlas (none when composing failed). The previous one
// is freed first; Plates_FreeRaceTexture frees it at the race's end.
void Plates_CreateRaceTexture();
void Plates_FreeRaceTexture();
tDtexTexture* Plates_RaceTexture();
// The texture coordinates of an atlas cell: left u, top v, right u, bottom v.
void Plates_CellUv(int32_t carIndex, float uv[4]);

// ---- The plate quad
// The race form: the car's plate on its body model's ":PPlicense" part, placed by `position`
// and `matrix` (the model's), textured with the car's atlas cell (u exchanged in a mirrored
// world), lit with the car's colour (the top edge white while its lamps are on). Nothing for a
// car without the part, with the part broken, or facing away wholly inside the view; a full
// render arena drops the quad (the arena logs it).
tRenderList Plates_AddPlateToList(const tRenderView* view, Cars_tCar* car, const tVector3& position,
                                  const tMatrix3& matrix);
// The front end's form: any model with the part, the plate's own texture over the whole quad,
// the top two corners in `colourTop` and the bottom two in `colourBottom`. An unknown group
// draws nothing.
tRenderList Plates_DrawPlate(const tRenderView* view, const Mrc_tModel* model, const Plates_tPlate& plate,
                             const tVector3& position, const tMatrix3& matrix, uint32_t colourTop,
                             uint32_t colourBottom, tDtexTexture* const* texture);
