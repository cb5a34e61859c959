// Game textures: turns shapes (found by name in a loaded shape file, or given directly) and
// picture shapes into driver textures, choosing the driver format by the picture's transparency
// and the driver's abilities and scaling to a square power-of-two size on request; fills the
// texture records that render-list nodes point at; loads the effects shape file's textures once
// per race load; repaints car textures with paint tints; and offers small shape services
// (unpacking, type conversion, square resize, saving as BMP).
//
// Main thread only (loading and the front end). Shapes are outside input only through loaded
// shape files, which the loader checked whole.
#pragma once
#include <cstdint>

struct tDtexTexture;

// The game's texture record; nodes refer to a texture by the address of `texture`.
struct Texture_tTexture {
  tDtexTexture* texture;  // null when creation failed or nothing was made
  int16_t width, height;  // of the source shape
  uint8_t flags;          // kTextureTransparent, kTextureAdditive, kTextureGlow
  uint8_t id;             // 255 for transparent and additive textures, else a running number
};

enum : uint8_t {
  kTextureTransparent = 0x04,
  kTextureAdditive = 0x42,
  kTextureGlow = 0x08,  // set by the effects loader on the halo and glow textures
};

// Driver texture formats made here.
enum : int32_t {
  kTexFormatPalette = 2,
  kTexFormat1555 = 3,
  kTexFormat565 = 4,
  kTexFormat8888 = 6,
  kTexFormat4444 = 7,
  kTexFormat1555B = 11,  // filled exactly like 3
};

// Transparency classes of a source picture.
enum : int32_t { kTransOpaque = 0, kTransKeyed = 1, kTransAlpha = 2 };

// The effects shape file's textures, filled at every race load (empty without the file).
struct tTextureEffects {
  Texture_tTexture lines[10];   // "lin0".."lin9"
  Texture_tTexture shadow;      // "shad": car and object shadows
  Texture_tTexture skid[6];     // "skd0" "skd1" "skdg" "skdw" "skdm" "skdd": the skid-mark kinds
  Texture_tTexture dots[2];     // "odot" "udot": the mini-map dots
  Texture_tTexture mirror;      // "mirr"
  Texture_tTexture countdown[2];  // "ctd0" "ctd1"
  Texture_tTexture xmas;
  Texture_tTexture halo[3];     // "hlw0".."hlw2"; hlw0 is also the sun flare
  Texture_tTexture cone;        // "glw1": light cones
  Texture_tTexture carLight[2]; // "glw2" "glw5"
  Texture_tTexture glw6;
  Texture_tTexture glow;        // "glw3"
  Texture_tTexture pool;        // "glw4": headlight pools
  Texture_tTexture sunFlare;    // "glw7"
  Texture_tTexture cockpit[2];  // "cdsh" "tchr"
  Texture_tTexture zones[2];    // "ezon" "rzon": race markers
  Texture_tTexture cursors[9];  // "mous" "c080" "c090" "c100" "c110" in the first five
  Texture_tTexture ghost;       // "GHST"
  Texture_tTexture lampHousing;  // "lmph": the HUD's start lamps and drag tree
  Texture_tTexture lamp;         // "lmpl": white, tinted in the lamp's colour
  Texture_tTexture lampGlow;     // "lmpg"
};
extern tTextureEffects gTextureFx;

// The shared conversion palette (blue, green, red, alpha per entry) of the 8-bit sources and of
// format-2 textures; a zeroed table of the module unless a caller points it elsewhere.
extern uint8_t (*gTexturePalette)[4];
// When not 0, its value with the low four bits cleared, as an alpha nibble, is the least alpha
// the 8-8-8-8 to 4-4-4-4 conversion writes.
extern int32_t gTextureAlphaFloor;
// The running id of opaque textures; the effects load sets it back to 0.
extern uint8_t gTextureIdCounter;

// --- Creation ---
// Fills `record` from the shape `name` of `shapeFile`, or from the shape at `name` itself when
// the file is null. size 0 keeps the shape's size, else the texture is square; format 0 chooses,
// 3, 4, 6 or 7 asks; reuse fills that texture instead of making one. 0 in every case; a shape
// missing from the file leaves the record as it was.
int Texture_CreateFromShape(uint8_t* shapeFile, const char* name, int32_t size, Texture_tTexture* record,
                            int32_t format, tDtexTexture* reuse);
int Texture_CreateFromShapeMinAlpha(uint8_t* shapeFile, const char* name, int32_t size, Texture_tTexture* record,
                                    int32_t format, tDtexTexture* reuse);
// Converts and creates; the transparency goes to *transparency, the format used to *format, 0 to
// *spare. The texture, or null when none could be made.
tDtexTexture* Texture_CreateFromShapeData(uint8_t* shape, int32_t* transparency, Texture_tTexture* record,
                                          int32_t size, int32_t* format, int32_t* spare, tDtexTexture* reuse);
// The texture of a file's shape at its own size, in the format the driver offers for it (the
// assembled cars' part, skin and gloss textures); null for a missing shape or none made.
tDtexTexture* Texture_CreateFromFileShape(uint8_t* shapeFile, int32_t index);
// The same converted to a square of side `size` (0: its own size) in the driver format `format`
// (0: the one the driver offers): an assembled car's skin, gloss and dashboard.
tDtexTexture* Texture_CreateFromFileShapeAs(uint8_t* shapeFile, int32_t index, int32_t size, int32_t format);
// A square texture of `size` from a picture shape (creation flags into the upper 16 bits of the
// driver's creation word); answers the format used, the texture (or null) to *texture.
int32_t Texture_CreateFromPicture(tDtexTexture** texture, uint8_t* shape, int32_t size, int32_t format,
                                  int32_t creationFlags);
int32_t Texture_CreateFromPictureMinAlpha(tDtexTexture** texture, uint8_t* shape, int32_t size, int32_t format,
                                          int32_t creationFlags);

// --- Conversion ---
// The side of a square destination for `size` (0: none, the source's own size is kept).
int32_t Texture_SquareSide(int32_t sourceWidth, int32_t size);
// Scans the source's pixels: kTransOpaque, kTransKeyed or kTransAlpha.
int32_t Texture_TransparencyClass(uint8_t* shape);
// The driver format for a source of `type` and transparency class, asked `format` (0 chooses);
// 0 when the driver offers none.
int32_t Texture_ChooseFormat(int32_t type, int32_t transparencyClass, int32_t format);
// Writes the converted picture into `destination` (a 16-byte header, then the pixels) and its
// width and height into that header. The destination must hold the larger of the two sizes'
// pixels at 4 bytes each (Texture_ConvertBytes).
void Texture_Convert(uint8_t* destination, uint8_t* source, int32_t* transparency, int32_t size, int32_t* format);
int32_t Texture_ConvertBytes(uint8_t* source, int32_t size);

// The converters: a source picture (its own row stride) into a destination of dw x dh pixels,
// written row after row; each answers 1 when its transparency rule was met.
struct tTextureSource {
  const uint8_t* pixels;
  int32_t width, height, stride;
};
int Texture_Convert4To1555(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert4To565(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert4To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert4To8888(uint32_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8To8(uint8_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8To1555(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8To565(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8To8888(uint32_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert1555To1555(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert1555To565(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert1555To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert1555To8888(uint32_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert565To1555(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert565To565(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert565To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert565To8888(uint32_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8888To1555(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8888To565(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8888To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert8888To8888(uint32_t* d, int dw, int dh, const tTextureSource& s);
int Texture_Convert4444To4444(uint16_t* d, int dw, int dh, const tTextureSource& s);

// --- The effects ---
// Once per race load: the id counter back to 0, the effects shape file's textures (between two
// loading-abort checks). 1 when the loading was aborted.
int Texture_LoadEffects();
void Texture_LoadEffectShapes();

// --- Shape services ---
// An unpacked copy of a packed shape (the caller frees it when it differs), else the shape.
uint8_t* Texture_ResolveShape(uint8_t* shape);
// A new shape of the pixel type, or null.
uint8_t* Texture_ShapeToType(uint8_t* shape, int32_t type);
// Replaces a 15-, 16- or 32-bit shape by a `size` x `size` one (nearest sampling).
void Texture_ResizeSquare(uint8_t** shape, int32_t size);
// Writes the shape as a 32-bit BMP picture; 1 when written.
int Texture_SaveShapeAsBmp(uint8_t* shape, const char* path);
int32_t Texture_PowerOfTwoBelow(int32_t a, int32_t b);
// The clear colour from the sky's background colour.
void Texture_SetClearColour();

// --- Paint ---
// A tint: hue (0..255 a full turn), saturation, top value, contrast, input offset, output offset.
struct Texture_tTint {
  uint8_t hue, saturation, top, contrast, inputOffset, outputOffset;
};
static_assert(sizeof(Texture_tTint) == 6);
uint32_t Texture_HsvToRgb(int32_t h, int32_t s, int32_t v);
void Texture_BuildTintTable(uint8_t table[256], const Texture_tTint* tint);
uint32_t Texture_TintColour(int32_t value, const Texture_tTint* tint);
// Repaints a 32-bit shape: pixels whose alpha marks one of the eight tints take its colour.
void Texture_TintPicture(uint8_t* shape, const Texture_tTint tints[8]);
