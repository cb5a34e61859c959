/*
 * Licence plates are composed here as 16-bit pictures and hung on cars as textured quads. A
 * plate's group and region indices pick a background shape from the design table; the background
 * also gives the text's fields, row and colour, and the font's glyph shapes are then blended over
 * it. For a race, the cars' plates share one atlas: building it stores each drawn car's uv cell
 * and sets its plateCell mark, which the later per-frame quad call tests before drawing. The race
 * cars must therefore be in gRaceCars before the race texture is created. A single plate can also
 * be built as a shape of its own, or drawn with a texture the caller supplies.
 */
#include "cars/plates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "graphics/loadshp.h"
#include "mesh/fce.h"
#include "platform/mem.h"
#include "render/render.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "track/cars.h"

namespace {

constexpr int kGameArtFolder = 3;

struct Region {
  const char* code;
  const char* key;
};
struct Group {
  // Index into kHalfWidth and kHeightFactor, so it fixes the size of the quad and has no part in
  // choosing the picture.
  int32_t type;
  const char* key;
  const Region* regions;
  int32_t count;
};

// A plate stores its region as an index into these tables, so reordering or inserting a row
// changes the design of plates already chosen. The code is the name of the background shape looked
// up in the plate art; the key finds the text shown for the region.
constexpr Region kUs[] = {
    {"ALAB", "kTxtUS_Alabama"},      {"ALAK", "kTxtUS_Alaska"},         {"ARIZ", "kTxtUS_Arizona"},
    {"ARKA", "kTxtUS_Arkansas"},     {"CALI", "kTxtUS_California"},     {"COLO", "kTxtUS_Colorado"},
    {"CONN", "kTxtUS_Connecticut"},  {"DELA", "kTxtUS_Delaware"},       {"WADC", "kTxtUS_District"},
    {"FLOR", "kTxtUS_Florida"},      {"GEOG", "kTxtUS_Georgia"},        {"HAWI", "kTxtUS_Hawaii"},
    {"IDAH", "kTxtUS_Idaho"},        {"ILLI", "kTxtUS_Illinois"},       {"INDI", "kTxtUS_Indiana"},
    {"IOWA", "kTxtUS_Iowa"},         {"KANS", "kTxtUS_Kansas"},         {"KENT", "kTxtUS_Kentucky"},
    {"LOUI", "kTxtUS_Louisiana"},    {"MAIN", "kTxtUS_Maine"},          {"MARY", "kTxtUS_Maryland"},
    {"MASS", "kTxtUS_Massachusetts"}, {"MICH", "kTxtUS_Michigan"},      {"MINN", "kTxtUS_Minnesota"},
    {"MISP", "kTxtUS_Mississippi"},  {"MISO", "kTxtUS_Missouri"},       {"MONT", "kTxtUS_Montana"},
    {"NEBR", "kTxtUS_Nebraska"},     {"NEVA", "kTxtUS_Nevada"},         {"NEWH", "kTxtUS_Newhampshire"},
    {"NEWJ", "kTxtUS_Newjersey"},    {"NEWM", "kTxtUS_Newmexico"},      {"NEWY", "kTxtUS_Newyork"},
    {"NCAR", "kTxtUS_Northcarolina"}, {"NDAK", "kTxtUS_Northdakota"},   {"OHIO", "kTxtUS_Ohio"},
    {"OKLA", "kTxtUS_Oklahoma"},     {"OREG", "kTxtUS_Oregon"},         {"PENN", "kTxtUS_Pennsylvania"},
    {"RHOD", "kTxtUS_Rhodeisland"},  {"SCAR", "kTxtUS_Southcarolina"},  {"SDAK", "kTxtUS_Southdakota"},
    {"TENN", "kTxtUS_Tennesse"},     {"TEXS", "kTxtUS_Texas"},          {"UTAH", "kTxtUS_Utah"},
    {"VERM", "kTxtUS_Vermont"},      {"VIRG", "kTxtUS_Virginia"},       {"WASH", "kTxtUS_Washington"},
    {"WVIR", "kTxtUS_Westvirg"},     {"WISC", "kTxtUS_Wisconsin"},      {"WYOM", "kTxtUS_Wyoming"},
};
constexpr Region kCanada[] = {
    {"CALB", "kTxtCanada_Alberta"},     {"CBRC", "kTxtCanada_BritishColumbia"}, {"CMAN", "kTxtCanada_Manitoba"},
    {"CNBR", "kTxtCanada_NewBrunswick"}, {"CNFN", "kTxtCanada_Newfoundland"},   {"CNOV", "kTxtCanada_NovaScotia"},
    {"CONT", "kTxtCanada_Ontario"},     {"CPEI", "kTxtCanada_PrinceEdwardIsland"}, {"CQUE", "kTxtCanada_Quebec"},
    {"CSAS", "kTxtCanada_Saskatchewan"},
};
constexpr Region kAustralia[] = {
    {"AAUS", "kTxtAustralia_Australia"},  {"AACT", "kTxtAustralia_ACT"},
    {"ANSW", "kTxtAustralia_NewSouthWales"}, {"ANFI", "kTxtAustralia_NorfolkIsland"},
    {"ANOT", "kTxtAustralia_NorthernTerritory"}, {"AQUE", "kTxtAustralia_Queensland"},
    {"ASOA", "kTxtAustralia_SouthAustralia"}, {"ATAS", "kTxtAustralia_Tasmania"},
    {"AVIC", "kTxtAustralia_Victoria"},   {"AWES", "kTxtAustralia_WesternAustralia"},
};
constexpr Region kEurope[] = {
    {"BRIT", "kTxtEurope_Britain"}, {"FRAN", "kTxtEurope_France"}, {"GERM", "kTxtEurope_Germany"}};
constexpr Region kAsia[] = {{"AJAP", "kTxtAsia_Japan"}, {"ASOK", "kTxtAsia_SouthKorea"}, {"ATAI", "kTxtAsia_Taiwan"}};

// The row number is the plate's group index, and its order carries meaning just as the regions'
// does. Canada and Asia share type 0, and so the quad size, with the US.
constexpr Group kGroups[kPlateGroups] = {
    {0, "kTxtUS", kUs, static_cast<int32_t>(std::size(kUs))},
    {0, "kTxtCanada", kCanada, static_cast<int32_t>(std::size(kCanada))},
    {2, "kTxtAustralia", kAustralia, static_cast<int32_t>(std::size(kAustralia))},
    {1, "kTxtEurope", kEurope, static_cast<int32_t>(std::size(kEurope))},
    {0, "kTxtAsia", kAsia, static_cast<int32_t>(std::size(kAsia))},
};
// The counts are also the divisors that wrap a region index in Plates_ComposePlate: US region 52
// becomes 52 % 51 = 1, Alaska. A changed count would move such plates to another design.
static_assert(std::size(kUs) == 51 && std::size(kCanada) == 10 && std::size(kAustralia) == 10 &&
              std::size(kEurope) == 3 && std::size(kAsia) == 3);

// In the car model's units, by group type; the half height is the half width times the factor.
// Type 0 gives 0.2 * 0.4 = 0.08, type 1 gives 0.25 * 0.2 = 0.05.
constexpr float kHalfWidth[3] = {0.2f, 0.25f, 0.21f};
constexpr float kHeightFactor[3] = {0.4f, 0.2f, 0.33f};

bool KnownGroup(int32_t group) { return group >= 0 && group < kPlateGroups; }

// Callers read 0 as "no text", so a lookup that leaves the index at -1 and one that answers index
// 0 both come out as 0.
int32_t TextIdOf(const char* key) {
  int index = -1;
  TextSys_FindText(key, &index);
  return index > 0 ? index : 0;
}

// The race's plate texture and each car's atlas cell (by car index; only the first eight have one).
tDtexTexture* gRaceTexture = nullptr;

// 5-6-5 to 8-bit channels and back: each field widened by repeating its top bits, so that full
// coverage is 255 and none 0.
void Unpack565(uint16_t p, int32_t c[3]) {
  const int32_t r = p >> 11 & 0x1F, g = p >> 5 & 0x3F, b = p & 0x1F;
  c[0] = r << 3 | r >> 2;
  c[1] = g << 2 | g >> 4;
  c[2] = b << 3 | b >> 2;
}
// Dropping the low bits undoes the widening exactly: a red of 16 unpacks to 132, and 132 >> 3 is
// 16 again. A pixel blended with zero coverage therefore keeps its value.
uint16_t Pack565(const int32_t c[3]) {
  return static_cast<uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
}

// The loaded file belongs to the caller, who gives it back with MEM_free once nothing points into
// its shapes.
uint8_t* LoadArt(const char* base) {
  char path[512];
  std::snprintf(path, sizeof path, "%s%s%s", Paths_GetPath(kGameArtFolder), base, ".fsh");
  return SHAPE_loadfilequiet(path, 0);
}

// The 16-bit pixels of a shape (a 5-6-5 one), or null for any other kind.
uint16_t* Pixels565(uint8_t* shape) {
  // A set top bit in the first byte rules the shape out even at 16 bits per pixel. The pixels
  // begin 16 bytes into the shape.
  if (!shape || (shape[0] & 0x80) || SHAPE_bpp(shape) != 16) return nullptr;
  return reinterpret_cast<uint16_t*>(shape + 16);
}

}  // namespace

// ---- The design table

int32_t Plates_CountRegions() { return kPlateGroups; }
int32_t Plates_CountDesigns(int32_t group) { return KnownGroup(group) ? kGroups[group].count : 0; }
int32_t Plates_GroupTextId(int32_t group) { return KnownGroup(group) ? TextIdOf(kGroups[group].key) : 0; }
int32_t Plates_RegionTextId(int32_t group, int32_t region) {
  if (!KnownGroup(group) || region < 0 || region >= kGroups[group].count) return 0;
  return TextIdOf(kGroups[group].regions[region].key);
}
// Gives an empty string, not null, for an unknown group or a missing text, so the result can be
// printed directly. Plates_RegionCode differs: it answers null for a bad index.
const char* Plates_GroupName(int32_t group) {
  const int32_t id = Plates_GroupTextId(group);
  const char* text = id ? TextSys_GetText(id) : nullptr;
  return text ? text : "";
}
const char* Plates_RegionCode(int32_t group, int32_t region) {
  if (!KnownGroup(group) || region < 0 || region >= kGroups[group].count) return nullptr;
  return kGroups[group].regions[region].code;
}
int32_t Plates_GroupType(int32_t group) { return KnownGroup(group) ? kGroups[group].type : 0; }
float Plates_HeightFactor(int32_t type) { return type >= 0 && type < 3 ? kHeightFactor[type] : kHeightFactor[0]; }
float Plates_HalfWidth(int32_t type) { return type >= 0 && type < 3 ? kHalfWidth[type] : kHalfWidth[0]; }

// ---- Composing

void Plates_FieldBounds(uint8_t* background, int32_t bounds[4]) {
  // The default is one field over the whole plate with an empty right field at its end, which
  // Plates_LayoutText centres. It stands when there is no background, no point record or fewer
  // than four points.
  bounds[0] = 0;
  bounds[1] = bounds[2] = bounds[3] = kPlateWidth;
  const uint8_t* p = background ? SHAPE_points(background) : nullptr;
  if (!p) return;
  // The record holds at least its count word; the loader cut it where the chain ends, so check
  // that four points fit before reading them.
  const uint8_t* record = p - 8;
  // The record starts 8 bytes before its first point and holds the count, little-endian, in its
  // second word. The top byte is widened to unsigned before the shift so that a set high bit does
  // not land in a signed int's sign.
  const uint32_t count = static_cast<uint32_t>(record[4] | record[5] << 8 | record[6] << 16) |
                         static_cast<uint32_t>(record[7]) << 24;
  if (count < 4) return;
  // The four points are, in order, the start and end of the left field and the start and end of
  // the right one. Each point takes 8 bytes, of which the first word alone is used.
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* v = p + 8 * i;
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(v[0] | v[1] << 8 | v[2] << 16) |
                                            static_cast<uint32_t>(v[3]) << 24);
    // Bounds from the file are clamped to the plate, so no glyph is placed outside it.
    bounds[i] = std::clamp(value, 0, kPlateWidth);
  }
}

// Places characters in 8-pixel columns within one or two fields. The cases below first reduce a
// plate with a single usable field to a left field plus an empty right one at its end, so that the
// rest has two cases to handle: centred in one field, or split around a gap.
void Plates_LayoutText(const char* text, const int32_t bounds[4], Plates_tLayout* out) {
  *out = {};
  int32_t l0 = bounds[0], l1 = bounds[1], r0 = bounds[2], r1 = bounds[3];
  const bool leftEmpty = l0 == l1, rightEmpty = r0 == r1;
  if (l1 < r0 && rightEmpty) {
    // The empty right field may lie far off; pulling it to the left field's end makes (l0 + r1) /
    // 2 below the middle of the left field.
    r0 = r1 = l1;
  } else if (l1 < r0 && leftEmpty) {
    // Only the right field has room, so it takes the left one's place. l1 must be set before the
    // last line copies it.
    l0 = r0;
    l1 = r1;
    r0 = r1 = l1;
  } else if (l1 == r0) {
    // Fields that touch have no gap to split around and become one: 0..30 and 30..64 turn into
    // 0..64.
    l1 = r1;
    r0 = r1;
  }
  // An inverted field holds nothing.
  const int32_t leftCap = std::max((l1 - l0) / 8, 0), rightCap = std::max((r1 - r0) / 8, 0);
  int32_t length = 0;
  while (text && length < kPlateTextMax && text[length]) ++length;
  // Characters are dealt out left first, then in turn, until a field is full and the other takes
  // the rest. Five characters with room for three on each side go 3 and 2; with room for two on
  // the left they go 2 and 3. What fits in neither field is dropped from the end of the text.
  int32_t left = 0, right = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (right < rightCap && (right < left || left == leftCap)) ++right;
    else if (left < leftCap) ++left;
  }
  // The first `left` characters go left, the next `right` characters right.
  int32_t n = 0;
  if (rightCap == 0) {
    // Half the text's width is 4 pixels a character. Five characters in 0..64 start at 32 - 20 =
    // 12 and end at 52, leaving 12 on both sides.
    const int32_t start = (l0 + r1) / 2 - 4 * left;
    for (int32_t i = 0; i < left; ++i, ++n) {
      out->characters[n] = text[i];
      out->x[n] = start + 8 * i;
    }
  } else {
    // Both groups sit against the gap: the left one ends at l1, the right one starts at r0. With
    // l1 = 28, r0 = 36 and three characters on the left, those stand at 4, 12 and 20 and the right
    // ones at 36, 44 and on.
    for (int32_t i = 0; i < left; ++i, ++n) {
      out->characters[n] = text[i];
      out->x[n] = l1 - 8 * left + 8 * i;
    }
    for (int32_t i = 0; i < right; ++i, ++n) {
      out->characters[n] = text[left + i];
      out->x[n] = r0 + 8 * i;
    }
  }
  out->count = n;
}

void Plates_DrawGlyph(int32_t character, int32_t* cursor, uint8_t* fontFile, uint16_t* pixels, int32_t row,
                      int32_t imageWidth, int32_t imageHeight, uint32_t colour) {
  // The cursor moves on before any early return, so a space or a character without a glyph still
  // takes up its column.
  const int32_t x = *cursor;
  *cursor += 8;
  character &= 0xFF;
  if (character == ' ' || !fontFile || !pixels) return;
  // Lower case is folded onto the capitals' glyphs: 'a' (97) becomes 65, and codes 224 to 255
  // become 192 to 223.
  if ((character >= 'a' && character <= 'z') || character >= 224) character -= 32;
  char name[8];
  // Glyph shapes are named by their code in four hex digits, 'A' being "0041". The mask to one
  // byte above keeps the name within the buffer.
  std::snprintf(name, sizeof name, "%04x", static_cast<unsigned>(character));
  uint8_t* glyph = SHAPE_find(fontFile, name);
  const uint16_t* g = Pixels565(glyph);
  if (!g) return;
  const tShapeView view{glyph};
  const int32_t w = view.width(), h = view.height();
  const int32_t text[3] = {static_cast<int32_t>(colour >> 16 & 0xFF), static_cast<int32_t>(colour >> 8 & 0xFF),
                           static_cast<int32_t>(colour & 0xFF)};
  for (int32_t gy = 0; gy < h; ++gy) {
    const int32_t py = row + gy;
    // Clipping is against the whole picture, not the plate's own cell; within an atlas the
    // position passed in decides which cell is written.
    if (py < 0 || py >= imageHeight) continue;
    for (int32_t gx = 0; gx < w; ++gx) {
      const int32_t px = x + gx;
      if (px < 0 || px >= imageWidth) continue;
      // The glyph's pixels are coverage per channel, not colour. Black text over white with a red
      // texel of 16 has cover 132, giving 255 * 123 / 255 = 123, which packs to 15.
      int32_t cover[3], back[3], out[3];
      Unpack565(g[gy * w + gx], cover);
      uint16_t& target = pixels[py * imageWidth + px];
      Unpack565(target, back);
      for (int32_t c = 0; c < 3; ++c) out[c] = (text[c] * cover[c] + back[c] * (255 - cover[c])) / 255;
      target = Pack565(out);
    }
  }
}

void Plates_ComposePlate(uint16_t* pixels, int32_t x, int32_t y, int32_t imageWidth, int32_t imageHeight,
                         uint8_t* plateFile, uint8_t* fontFile, const Plates_tPlate& plate) {
  if (!pixels) return;
  // Indices out of range still give a plate: group 7 wraps to 2 and a negative remainder becomes
  // 0. The group is settled first because the region wraps by that group's count.
  int32_t group = plate.group % kPlateGroups;
  if (group < 0) group = 0;
  const int32_t count = kGroups[group].count;
  int32_t region = plate.region % count;
  if (region < 0) region = 0;
  uint8_t* background = plateFile ? SHAPE_find(plateFile, kGroups[group].regions[region].code) : nullptr;
  const uint16_t* bg = Pixels565(background);
  // Row for a background that sets none. A nonzero centre y in the shape replaces it below, less
  // 10, so a centre of 16 gives this same row.
  int32_t textRow = 6;
  if (bg) {
    const tShapeView view{background};
    // The copy is cropped to the plate's size, but source rows are still stepped by the shape's
    // full width; stepping by the cropped width would skew a wider shape.
    const int32_t w = std::min(view.width(), kPlateWidth), h = std::min(view.height(), kPlateHeight);
    for (int32_t row = 0; row < h; ++row) {
      if (y + row < 0 || y + row >= imageHeight) continue;
      for (int32_t col = 0; col < w; ++col)
        if (x + col >= 0 && x + col < imageWidth) pixels[(y + row) * imageWidth + x + col] = bg[row * view.width() + col];
    }
    if (view.centreY() != 0) textRow = view.centreY() - 10;
  }
  // Text is black unless the background's comment holds three numbers, "r,g,b". Each is clamped to
  // a byte so that it cannot spill into its neighbour's bits.
  uint32_t colour = 0;
  if (const char* comment = bg ? SHAPE_comment(background) : nullptr) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(comment, "%d,%d,%d", &r, &g, &b) == 3)
      colour = static_cast<uint32_t>(std::clamp(r, 0, 255) << 16 | std::clamp(g, 0, 255) << 8 | std::clamp(b, 0, 255));
  }
  int32_t bounds[4];
  Plates_FieldBounds(bg ? background : nullptr, bounds);
  char text[9] = {};
  // Copies the whole array, so plate.text must not grow past these nine bytes.
  std::memcpy(text, plate.text, sizeof plate.text);
  Plates_tLayout layout;
  Plates_LayoutText(text, bounds, &layout);
  for (int32_t i = 0; i < layout.count; ++i) {
    // Each character gets a fresh cursor from the layout; the step Plates_DrawGlyph makes is
    // thrown away, since the gap between fields is not a multiple of it.
    int32_t cursor = x + layout.x[i];
    Plates_DrawGlyph(static_cast<uint8_t>(layout.characters[i]), &cursor, fontFile, pixels, y + textRow, imageWidth,
                     imageHeight, colour);
  }
}

// The caller owns the returned shape. Unlike the atlas, it is built even when art is missing, and
// the pixels are cleared first because a missing or small background leaves some of them
// unwritten.
uint8_t* Plates_BuildPlateShape(const Plates_tPlate& plate) {
  uint8_t* shape = SHAPE_alloc(kPlateWidth, kPlateHeight, 16, 0);
  if (!shape) return nullptr;
  auto* pixels = reinterpret_cast<uint16_t*>(shape + 16);
  std::memset(pixels, 0, sizeof(uint16_t) * kPlateWidth * kPlateHeight);
  uint8_t* plates = LoadArt("plate");
  uint8_t* font = LoadArt("platefnt");
  Plates_ComposePlate(pixels, 0, 0, kPlateWidth, kPlateHeight, plates, font, plate);
  MEM_free(plates);
  MEM_free(font);
  return shape;
}

// ---- The race texture

void Plates_CellUv(int32_t carIndex, float uv[4]) {
  // Two cells to a row, four rows. Car 5 is column 1, row 2: u 0.5 to 1.0, v 0.5 to 0.75. These
  // literals must agree with the pixel position Plates_BuildRaceAtlas uses for the same index.
  const int32_t column = carIndex & 1, row = carIndex / 2;
  uv[0] = static_cast<float>(column) * 64.0f / 128.0f;
  uv[1] = static_cast<float>(row) * 32.0f / 128.0f;
  uv[2] = uv[0] + 0.5f;
  uv[3] = uv[1] + 0.25f;
}

int32_t Plates_BuildRaceAtlas(uint16_t pixels[kPlateAtlasSize * kPlateAtlasSize]) {
  std::memset(pixels, 0, sizeof(uint16_t) * kPlateAtlasSize * kPlateAtlasSize);
  uint8_t* plates = LoadArt("plate");
  uint8_t* font = LoadArt("platefnt");
  // Failing here, before the loop, leaves every car's plateCell as it was, so no car is marked for
  // an atlas that was not drawn.
  if (!plates || !font) {
    MEM_free(plates);
    MEM_free(font);
    return 0;
  }
  const int32_t cars = std::min(gRaceCars.count, kPlateAtlasCars);
  for (int32_t i = 0; i < cars; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    // A car without a player slot keeps group 0, region 0 and no text: a blank plate of the first
    // US design.
    Plates_tPlate plate = {};
    if (const tPlayerSlot* slot = car->playerSlot) {
      std::memcpy(plate.text, slot->plate, sizeof plate.text);
      // The copied text may fill the array, so its end is forced.
      plate.text[kPlateTextMax] = 0;
      plate.group = static_cast<int32_t>(slot->plateRegion);
      plate.region = static_cast<int32_t>(slot->plateDesign);
    }
    Plates_CellUv(i, car->plateUv);
    // This mark is what lets Plates_AddPlateToList draw the car's plate; it goes together with the
    // uv cell just stored.
    car->plateCell = 1;
    Plates_ComposePlate(pixels, (i & 1) * kPlateWidth, (i / 2) * kPlateHeight, kPlateAtlasSize, kPlateAtlasSize,
                        plates, font, plate);
  }
  MEM_free(plates);
  MEM_free(font);
  return 1;
}

void Plates_FreeRaceTexture() {
  Parts_FreeTexture(gRaceTexture);
  // Cleared so that a second call cannot give the same texture back twice.
  gRaceTexture = nullptr;
}

tDtexTexture* Plates_RaceTexture() { return gRaceTexture; }

void Plates_CreateRaceTexture() {
  Plates_FreeRaceTexture();
  // The marks of all cars go first, including those beyond the atlas. Otherwise a car left without
  // a cell now, or a failed build, would keep drawing with an old one.
  for (int32_t i = 0; i < gRaceCars.count; ++i)
    if (Cars_tCar* car = gRaceCars.cars[i]) car->plateCell = 0;
  std::vector<uint16_t> atlas(kPlateAtlasSize * kPlateAtlasSize);
  if (!Plates_BuildRaceAtlas(atlas.data())) return;
  gRaceTexture = Parts_PictureTexture(kPlateAtlasSize, kPlateAtlasSize, atlas.data());
}

// ---- The plate quad

namespace {

// The four corners of the plate in the world, projected onto the arena, and whether the quad
// shows: null when there is no part, no arena, or the plate faces away wholly inside the view.
tDriverVertex* PlateCorners(const tRenderView* view, const Mrc_tModel* model, int32_t type, const tVector3& position,
                            const tMatrix3& matrix) {
  // The part serves as an anchor: only its position is used, and the quad's size comes from the
  // plate type.
  const int32_t part = model ? Mrc_FindPartIndex(model, ":PPlicense") : -1;
  if (part < 0) return nullptr;
  const tVector3 p = Mrc_PartPosition(model, part);
  const float w = Plates_HalfWidth(type), h = w * Plates_HeightFactor(type);
  // A front plate is seen from the other side: its x axis turns round so that the text reads.
  const float xw = p.z > 0.0f ? -w : w;
  // Corners run top left, top right, bottom right, bottom left as the text reads. The uv and
  // colour arrays of both callers follow this order.
  const tVector3 local[4] = {
      {p.x - xw, p.y + h, p.z}, {p.x + xw, p.y + h, p.z}, {p.x + xw, p.y - h, p.z}, {p.x - xw, p.y - h, p.z}};
  tVector3 world[4];
  for (int32_t i = 0; i < 4; ++i) {
    // Turned first, then moved; the other way round the matrix would swing the car's world
    // position about the origin too.
    VEC3_mulmatrix(&local[i], &matrix, &world[i]);
    VEC3_add(&world[i], &position, &world[i]);
  }
  uint8_t any = 0;
  tDriverVertex* v = R3dCar_ProjectQuad(view, world, 0, &any);
  if (!v) return nullptr;
  // With this bit set the quad is kept whichever way it faces; the winding test below runs only
  // when it is clear.
  if (any & 1) return v;
  // Wholly inside: shown when either corner triangle faces the eye (clockwise on the screen,
  // whose y runs down; a mirrored view turns the winding round).
  auto area = [&](int a, int b, int c) {
    // Twice the signed area, positive for clockwise with y down: (0,0), (10,0), (10,5) gives 50.
    // An edge-on plate gives 0 and is hidden.
    return (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[c].x - v[a].x) * (v[b].y - v[a].y);
  };
  const float sign = view->mirror ? -1.0f : 1.0f;
  if (sign * area(0, 1, 2) > 0.0f || sign * area(0, 2, 3) > 0.0f) return v;
  return nullptr;
}

// Wraps the projected corners in a one-node list, or an empty list when there are none. Colours
// are written into the vertices themselves, while the uvs go in the node, as its flag says.
tRenderList QuadList(tDriverVertex* v, const float uv[4][2], const uint32_t colours[4], void* const* texture,
                     float key) {
  if (!v) return {};
  // A full arena drops the plate; the arena has logged it.
  auto* node = Render_GetTm<tPolyNode>();
  if (!node) return {};
  *node = {};
  node->head.type = kNodeQuad;
  node->head.key = key;
  node->flags = kNodeNodeUv;
  node->texture = texture;
  for (int32_t i = 0; i < 4; ++i) {
    node->v[i] = &v[i];
    v[i].colour = colours[i];
    node->uv[i][0] = uv[i][0];
    node->uv[i][1] = uv[i][1];
  }
  return {&node->head, &node->head};
}

}  // namespace

tRenderList Plates_AddPlateToList(const tRenderView* view, Cars_tCar* car, const tVector3& position,
                                  const tMatrix3& matrix) {
  if (!view || !car || !car->parts || !car->plateCell) return {};
  const auto* model = static_cast<const Mrc_tModel*>(Parts_GetBodyModel(car->parts));
  // An unknown group is drawn at type 0's size.
  int32_t group = car->playerSlot ? static_cast<int32_t>(car->playerSlot->plateRegion) : 0;
  const int32_t type = KnownGroup(group) ? Plates_GroupType(group) : 0;
  tDriverVertex* v = PlateCorners(view, model, type, position, matrix);
  if (!v) return {};
  float left = car->plateUv[0], right = car->plateUv[2];
  // Only u is swapped, so the text reads the right way round in a mirrored race while top and
  // bottom stay put.
  if (GmeSetup_IsMirrored()) std::swap(left, right);
  const float top = car->plateUv[1], bottom = car->plateUv[3];
  const float uv[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  // The top byte is forced full so that the car's light colour cannot make the plate see-through.
  // With a light mode set, the two upper corners go to full white and fade down to the car's light
  // at the lower ones.
  const uint32_t lit = car->lightColour | 0xFF000000u;
  const uint32_t upper = car->lightMode != 0 ? 0xFFFFFFFFu : lit;
  const uint32_t colours[4] = {upper, upper, lit, lit};
  // The node holds the address of gRaceTexture, not the texture, so it follows the variable if the
  // race texture is replaced.
  return QuadList(v, uv, colours, reinterpret_cast<void* const*>(&gRaceTexture), car->viewDistance);
}

tRenderList Plates_DrawPlate(const tRenderView* view, const Mrc_tModel* model, const Plates_tPlate& plate,
                             const tVector3& position, const tMatrix3& matrix, uint32_t colourTop,
                             uint32_t colourBottom, tDtexTexture* const* texture) {
  // An unknown group draws nothing here, where the race path falls back to type 0.
  if (!view || !KnownGroup(plate.group)) return {};
  tDriverVertex* v = PlateCorners(view, model, Plates_GroupType(plate.group), position, matrix);
  if (!v) return {};
  static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint32_t colours[4] = {colourTop, colourTop, colourBottom, colourBottom};
  // There is no car to give a view distance, so the sort key comes from the first corner's
  // projected z. The uvs cover the whole texture, which must hold this one plate.
  return QuadList(v, kUv, colours, reinterpret_cast<void* const*>(texture), v[0].z * 600.0f);
}
