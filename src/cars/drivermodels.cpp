/*
 * Turns a driver's look (a model index and four colours) into a 32-bit texture shape. A template's
 * top byte marks each pixel as hair, skin, shirt, pants, clear or plain, and its low byte gives
 * the brightness of a marked one. Template pixels are loaded and checked by TemplatePixels,
 * recoloured by RecolorRows and returned as a new shape that nothing here keeps, so it is the
 * caller's. A template can also be read once with Quelm_ReadTemplate and recoloured repeatedly
 * from that copy. Quelm_MakeDriverTexture falls back to a small colour patch when the model's
 * template gives no texture.
 */
#include "cars/drivermodels.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "graphics/loadshp.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "track/bamanim.h"

// The row number is the driverIndex of a look, so reordering rows changes which model a look
// means. The first colour of an ordinary row comes from gHairColours and the second from
// gSkinColours, the reverse of the skin, hair order in driverColours and gRandomColourSets. The
// last row has no model name, which sends Quelm_MakeDriverTexture to its patch.
const tDriverModel gDriverModels[kDriverModelCount] = {
    {"M_Slick", "Mc_Slick", "driver18", "kTxtActor", 75.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF444444, 0xFF756844},
    {"F_Babs", "Fc_Babs", "driver22", "kTxtActress", 60.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFD45252, 0xFF795084},
    {"M_40sGI", "Mc_40sGI", "driver20", "kTxtGI", 90.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF756844},
    {"F_Rosie", "Fc_Rosie", "driver27", "kTxtRosie", 66.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFE58B26, 0xFF928F89},
    {"M_Grease", "Mc_Grease", "driver1", "kTxtGreaser", 82.0f, 0xFF000000, 0xFFFFCEA5, 0xFFD45252, 0xFF444444},
    {"F_Poodle", "Fc_Poodle", "driver2", "kTxtPoodle", 60.0f, 0xFF7A6431, 0xFFFFCEA5, 0xFF709E71, 0xFFE58B26},
    {"M_Beat", "Mc_Beat", "driver15", "kTxtBeatnik", 75.0f, 0xFFFFFFFF, 0xFFFFCEA5, 0xFF795084, 0xFF444444},
    {"F_Beat", "Fc_Beat", "driver23", "kTxtBeatnique", 64.0f, 0xFFAC450D, 0xFFFFCEA5, 0xFFFFD800, 0xFF756844},
    {"M_60s", "Mc_60s", "driver16", "kTxtFonz", 70.0f, 0xFF000000, 0xFFFFCEA5, 0xFF444444, 0xFF4351A8},
    {"F_Cheeta", "Fc_Cheeta", "driver14", "kTxtCheetah", 55.0f, 0xFFAC450D, 0xFFFFCEA5, 0xFF444444, 0xFF444444},
    {"M_Speed", "Mc_Speed", "driver33", "kTxtHelmet", 72.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF4351A8},
    {"F_Trixie", "Fc_Trixie", "driver28", "kTxtTrixie", 50.0f, 0xFFAC450D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFFFFD800},
    {"M_Hippie", "Mc_Hippie", "driver3", "kTxtHippie", 85.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF756844, 0xFF928F89},
    {"F_Hippie", "Fc_Hippie", "driver4", "kTxtHippieChick", 65.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF4351A8},
    {"M_Casidy", "Mc_Casidy", "driver19", "kTxtPartridge", 73.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFD45252, 0xFFE58B26},
    {"F_Jan", "Fc_Jan", "driver26", "kTxtBraidy", 58.0f, 0xFFFFF2A7, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF709E71},
    {"M_Afro", "Mc_Afro", "driver5", "kTxtMojo", 107.0f, 0xFF000000, 0xFF705F4E, 0xFFFFD800, 0xFF795084},
    {"F_Afro", "Fc_Afro", "driver6", "kTxtMamaFunk", 85.0f, 0xFF000000, 0xFFCEA47A, 0xFF444444, 0xFFFFFFFF},
    {"M_Mullet", "Mc_Mullet", "driver7", "kTxtMullet", 100.0f, 0xFF51411D, 0xFFCEA47A, 0xFFE58B26, 0xFF756844},
    {"F_Mullet", "Fc_Mullet", "driver8", "kTxtFemMullet", 80.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF928F89, 0xFF4351A8},
    {"M_Miami", "Mc_Miami", "driver21", "kTxtVice", 75.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFFFFFFFF},
    {"F_Gibson", "Fc_Gibson", "driver24", "kTxtBubblegum", 57.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFD45252, 0xFFFFD800},
    {"M_Punk", "Mc_Punk", "driver17", "kTxtPunker", 80.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF756844, 0xFF928F89},
    {"F_Warior", "Fc_Warior", "driver25", "kTxtValleygirl", 59.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF4351A8, 0xFF795084},
    {"M_Baldie", "Mc_Baldie", "driver9", "kTxtBaldie", 102.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF756844},
    {"F_Ninety", "Fc_Ninety", "driver10", "kTxtTamale", 51.0f, 0xFFFFF2A7, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF4351A8},
    {"M_Ninety", "Mc_Ninety", "driver29", "kTxtTownie", 88.0f, 0xFF51411D, 0xFFFFCEA5, 0xFFFFD800, 0xFF756844},
    {"F_Jogger", "Fc_Jogger", "driver30", "kTxtJockette", 60.0f, 0xFFFFF2A7, 0xFFFFCEA5, 0xFFFFFFFF, 0xFFD45252},
    {"M_ramone", "Mc_ramone", "driver31", "kTxtHardRockRebel", 75.0f, 0xFF000000, 0xFFFFCEA5, 0xFFFFFFFF, 0xFF4351A8},
    {"F_cheer", "Fc_cheer", "driver32", "kTxtCheerleader", 57.0f, 0xFF51411D, 0xFFFFCEA5, 0xFF4351A8, 0xFFFFFFFF},
    {"M_sanctioned", nullptr, "driver11", "kTxtHelmet", 75.0f, 0, 0, 0, 0},
    {"F_sanctioned", nullptr, "driver12", "kTxtHelmet", 60.0f, 0, 0, 0, 0},
    {nullptr, nullptr, "driver13", "kTxtFife", 75.0f, 0, 0, 0, 0},
};

const tDriverColour gSkinColours[kSkinColourCount] = {
    {0xFFFFCEA5, "kTxtWhite"}, {0xFFCEA47A, "kTxtTan"}, {0xFF705F4E, "kTxtBrown"}};
// Paired by position with gSkinColours: Quelm_ShadeColor finds the skin there and takes the entry
// of the same index here, so the two tables must be reordered together.
const uint32_t gSkinShades[kSkinColourCount] = {0xFF8C735A, 0xFF7C6248, 0xFF3F3123};
const tDriverColour gHairColours[kHairColourCount] = {
    {0xFFF4DB4C, "kTxtBlonde"}, {0xFF51411D, "kTxtBrown"},    {0xFF000000, "kTxtBlack"}, {0xFFAC450D, "kTxtRed"},
    {0xFF7A6431, "kTxtTan"},    {0xFFFFF2A7, "kTxtPlatinum"}, {0xFFFFFFFF, "kTxtWhite"}};
const tDriverColour gClothesColours[kClothesColourCount] = {
    {0xFF4351A8, "kTxtBlue"},   {0xFFFFFFFF, "kTxtWhite"},  {0xFFD45252, "kTxtRed"},   {0xFFE58B26, "kTxtOrange"},
    {0xFFFFD800, "kTxtYellow"}, {0xFF709E71, "kTxtGreen"},  {0xFF795084, "kTxtPurple"}, {0xFF756844, "kTxtBrown"},
    {0xFF444444, "kTxtBlack"},  {0xFF928F89, "kTxtGrey"}};
// Each row is in driverColours order: skin, hair, shirt, pants. The last row's hair, 0xFF795084,
// is not in gHairColours, so a colour taken from a look need not have an index in the hair table.
const uint32_t gRandomColourSets[kRandomColourSets][4] = {
    {0xFFFFCEA5, 0xFF000000, 0xFF444444, 0xFF444444}, {0xFFFFCEA5, 0xFFAC450D, 0xFF928F89, 0xFF4351A8},
    {0xFFFFCEA5, 0xFF51411D, 0xFF709E71, 0xFF4351A8}, {0xFFFFCEA5, 0xFF7A6431, 0xFF756844, 0xFF4351A8},
    {0xFFCEA47A, 0xFF51411D, 0xFFFFFFFF, 0xFF4351A8}, {0xFFCEA47A, 0xFFF4DB4C, 0xFF4351A8, 0xFFFFFFFF},
    {0xFFCEA47A, 0xFF000000, 0xFFD45252, 0xFF444444}, {0xFF705F4E, 0xFF000000, 0xFF795084, 0xFF444444},
    {0xFF705F4E, 0xFFFFFFFF, 0xFFFFD800, 0xFF709E71}, {0xFF705F4E, 0xFF000000, 0xFF928F89, 0xFF4351A8},
    {0xFFFFCEA5, 0xFF795084, 0xFF756844, 0xFF444444}};

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Quelm_RandomAppearance picks from rows 0 to 29 of gDriverModels. Rows 30 to 32, which carry no
// colours, stay out of the draw, so a new ordinary model has to go before them and raise this
// number.
constexpr int32_t kOrdinaryModels = 30;
constexpr int32_t kFallbackSize = 8;

// An index outside the table gives opaque black, which is also a real entry of gHairColours, so
// the result alone does not tell a bad index from a black one.
uint32_t ColourAt(const tDriverColour* table, int32_t count, int32_t index) {
  return index >= 0 && index < count ? table[index].colour : kOpaqueBlack;
}

// Each channel of c scaled by t / 256, rounded up from t = 255 to c itself.
uint32_t Tint(uint32_t c, uint32_t t) {
  uint32_t out = kOpaqueBlack;
  // Adding 255 before the shift is what brings full brightness back to the exact colour: 0xCE at t
  // = 255 gives (206 * 255 + 255) >> 8 = 206, where a plain shift would give 205. At t = 128 it
  // gives 103, and at t = 0 it gives 0.
  for (int shift = 0; shift <= 16; shift += 8) out |= ((((c >> shift) & 0xFFu) * t + 255u) >> 8) << shift;
  return out;
}

// The first picture of a template file, when it is 256 x 256 at 32 bits: its unpacked pixels.
// *file and *unpacked hold what the caller frees.
const uint8_t* TemplatePixels(const char* name, void** file, uint8_t** unpacked, int* rowBytes) {
  *file = nullptr;
  *unpacked = nullptr;
  if (!name || !*name) return nullptr;
  size_t size = 0;
  *file = BamFile_Load(name, 0, nullptr, &size);
  // From here on a null result can still leave *file or *unpacked set, so the caller frees them
  // whether or not pixels came back.
  if (!*file) return nullptr;
  auto* bytes = static_cast<uint8_t*>(*file);
  uint8_t* shape = SHAPE_checkfile(bytes, size) ? SHAPE_at(bytes, 0) : nullptr;
  if (!shape) return nullptr;
  uint8_t* plain = SHAPE_unpack(shape);
  // SHAPE_unpack may hand back the shape itself, which lies inside the file's buffer. Only a
  // separate buffer is recorded, otherwise the caller would free memory that belongs to *file.
  if (plain != shape) *unpacked = plain;
  if (!plain) return nullptr;
  const tShapeView view{plain};
  // The loops that use these pixels run over fixed sizes with four bytes per pixel and check
  // nothing further, so any other size or depth has to be refused here.
  if (view.width() != kDriverTemplateSize || view.height() != kDriverTemplateSize || SHAPE_bpp(plain) != 32 ||
      view.packed())
    return nullptr;
  *rowBytes = SHAPE_rowbytes(plain);
  // The pointer leads into *file or *unpacked and is valid only until the caller frees them.
  return view.pixels();
}

// The lowest byte comes first in memory, so a template pixel's brightness is its first byte and
// its mark is its fourth.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Spelt out byte by byte so that the compiler makes it one store, as it makes Le32 one load.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The template rows `in` (rowIn bytes apart) recoloured into a new 32-bit shape, its rows in
// order or upside down; null when no shape can be had.
uint8_t* RecolorRows(const tCarRef& look, const uint8_t* in, size_t rowIn, bool upsideDown) {
  uint8_t* out = SHAPE_alloc(kDriverTemplateSize, kDriverTemplateSize, 32, 0);
  if (!out) return nullptr;
  const uint32_t skin = look.driverColours[0], hair = look.driverColours[1], shirt = look.driverColours[2],
                 pants = look.driverColours[3];
  const auto rowOut = static_cast<size_t>(SHAPE_rowbytes(out));
  uint8_t* pixels = tShapeView{out}.pixels();
  // Every marked pixel by its top byte and brightness, once: a re-skin recolours 65536 pixels,
  // and templates mix their kinds closely enough that any branch per pixel is mispredicted
  // often. So each top byte names a row of tints (row 0 all zero, for top byte 0 and for the
  // unmarked ones) and a mask that lets the template word through (unmarked ones, above 0x80
  // too, are drawn as they are): a pixel is two look-ups and an or, taken by every pixel alike.
  static const auto kRule = [] {
    struct {
      std::array<uint16_t, 256> row{};  // the row's first entry in lut
      std::array<uint32_t, 256> keep{};
    } rule;
    rule.keep.fill(0xFFFFFFFFu);
    // Top byte 0 keeps nothing and its row stays 0, so such a pixel comes out as 0, fully clear,
    // whatever its lower bytes hold.
    rule.keep[0x00] = 0;
    for (uint32_t k = 1; k <= 4; ++k) {
      // The marks 0x20, 0x40, 0x60 and 0x80 get the rows starting at 256, 512, 768 and 1024. Their
      // template word is masked out so that only the tint remains.
      rule.row[0x20 * k] = static_cast<uint16_t>(256 * k);
      rule.keep[0x20 * k] = 0;
    }
    return rule;
  }();
  uint32_t lut[5 * 256];
  // Unmarked pixels look up row 0 with their low byte and have the result or'd into their own
  // colour, so the whole row must be zero.
  std::memset(lut, 0, 256 * sizeof lut[0]);
  // This order must follow the marks, 0x20 hair to 0x80 pants, and is not the order of
  // driverColours.
  const uint32_t colours[4] = {hair, skin, shirt, pants};
  for (int k = 0; k < 4; ++k)
    for (uint32_t t = 0; t < 256; ++t) lut[256 * (k + 1) + t] = Tint(colours[k], t);
  for (int32_t y = 0; y < kDriverTemplateSize; ++y) {
    const uint8_t* src = in + rowIn * static_cast<size_t>(upsideDown ? kDriverTemplateSize - 1 - y : y);
    uint8_t* dst = pixels + rowOut * static_cast<size_t>(y);
    for (int32_t x = 0; x < kDriverTemplateSize; ++x) {
      const uint32_t v = Le32(src + 4 * x);
      const uint32_t top = v >> 24;
      // With skin 0xFFFFCEA5, the word 0x40000080 reads lut[512 + 128] = 0xFF806753 and its mask
      // is 0. The unmarked word 0x10123456 reads a zero from row 0 and passes through as
      // 0xFF123456, its top byte made opaque.
      Put32(dst + 4 * x, lut[kRule.row[top] + (v & 0xFFu)] | ((v | 0xFF000000u) & kRule.keep[top]));
    }
  }
  return out;
}

// The named template recoloured, read for this once; null when it is not usable.
uint8_t* Recolor(const tCarRef& look, const char* name, bool upsideDown) {
  void* file = nullptr;
  uint8_t* unpacked = nullptr;
  int rowIn = 0;
  const uint8_t* in = TemplatePixels(name, &file, &unpacked, &rowIn);
  uint8_t* out = in ? RecolorRows(look, in, static_cast<size_t>(rowIn), upsideDown) : nullptr;
  // The new shape holds its own pixels, so both buffers can go now; they are freed on the failing
  // paths too.
  if (unpacked) MEM_free(unpacked);
  if (file) MEM_free(file);
  return out;
}

}  // namespace

int32_t Quelm_SkinColorCount() { return kSkinColourCount; }
int32_t Quelm_HairColorCount() { return kHairColourCount; }
int32_t Quelm_ClothesColorCount() { return kClothesColourCount; }
uint32_t Quelm_SkinColor(int32_t index) { return ColourAt(gSkinColours, kSkinColourCount, index); }
uint32_t Quelm_HairColor(int32_t index) { return ColourAt(gHairColours, kHairColourCount, index); }
uint32_t Quelm_ClothesColor(int32_t index) { return ColourAt(gClothesColours, kClothesColourCount, index); }

const char* Quelm_ColorNameKey(const tDriverColour* table, int32_t count, int32_t index) {
  const auto u = static_cast<uint32_t>(index);
  // The unsigned compare also sends negative indices past the table. For the three skin colours, 0
  // to 2 give their names, 3 gives the custom colour text, and 4 or -1 give "kTxtNo".
  if (u < static_cast<uint32_t>(count)) return table[u].nameText;
  return u == static_cast<uint32_t>(count) ? "kTxtCustomColor" : "kTxtNo";
}

uint32_t Quelm_ShadeColor(uint32_t colour) {
  for (int32_t i = 0; i < kSkinColourCount; ++i)
    if (gSkinColours[i].colour == colour) return gSkinShades[i];
  // A colour that is not an exact entry of the skin table gets each channel cut to seven tenths,
  // rounded down: 200 becomes 140.
  uint32_t out = kOpaqueBlack;
  for (int shift = 0; shift <= 16; shift += 8) out |= (((colour >> shift) & 0xFFu) * 7u / 10u) << shift;
  return out;
}

void Quelm_RandomColorSet(tCarRef* look) {
  const uint32_t* set = gRandomColourSets[MATH_rand() % kRandomColourSets];
  for (int i = 0; i < 4; ++i) look->driverColours[i] = set[i];
}

void Quelm_RandomAppearance(tCarRef* look) {
  // The model is drawn before the colours, so swapping the two steps would change the look that a
  // given run of random numbers yields.
  look->driverIndex = MATH_rand() % kOrdinaryModels;
  Quelm_RandomColorSet(look);
}

// The one-pixel form of the rule that RecolorRows keeps in its tables. Both must change together,
// or the same template pixel would come out differently by the two ways.
uint32_t Quelm_RecolorPixel(uint32_t v, uint32_t hair, uint32_t skin, uint32_t shirt, uint32_t pants) {
  if (v > 0x80FFFFFFu) return v | 0xFF000000u;
  const uint32_t t = v & 0xFFu;
  switch (v >> 24) {
    case 0x00: return 0;
    case 0x20: return Tint(hair, t);
    case 0x40: return Tint(skin, t);
    case 0x60: return Tint(shirt, t);
    case 0x80: return Tint(pants, t);
    default: return v | 0xFF000000u;
  }
}

uint8_t* Quelm_RecolorTexture(const tCarRef* look, const char* templateName) {
  return look ? Recolor(*look, templateName, true) : nullptr;
}

bool Quelm_ReadTemplate(const char* templateName, tDriverTemplate* out) {
  // Emptied first, so a failed read leaves no rows of an earlier template behind, and
  // Quelm_RecolorTemplate refuses the empty copy by its size.
  out->rows.clear();
  void* file = nullptr;
  uint8_t* unpacked = nullptr;
  int rowIn = 0;
  const uint8_t* in = TemplatePixels(templateName, &file, &unpacked, &rowIn);
  if (in) {
    constexpr size_t kRow = 4 * kDriverTemplateSize;
    out->rows.resize(kRow * kDriverTemplateSize);
    // Rows are copied one at a time because the shape's rows may lie further apart than the 4 *
    // kDriverTemplateSize bytes kept of each. They stay in file order; the turn upside down comes
    // in Quelm_RecolorTemplate.
    for (size_t y = 0; y < kDriverTemplateSize; ++y)
      std::memcpy(out->rows.data() + kRow * y, in + static_cast<size_t>(rowIn) * y, kRow);
  }
  if (unpacked) MEM_free(unpacked);
  if (file) MEM_free(file);
  return in != nullptr;
}

uint8_t* Quelm_RecolorTemplate(const tCarRef* look, const tDriverTemplate& kept) {
  if (!look || kept.rows.size() != 4u * kDriverTemplateSize * kDriverTemplateSize) return nullptr;
  return RecolorRows(*look, kept.rows.data(), 4u * kDriverTemplateSize, true);
}

uint8_t* Quelm_MakeDriverTexture(tCarRef* look) {
  if (!look) return nullptr;
  // One colour without a full top byte, as in a zeroed look, replaces all four. The new set is
  // written into the caller's look, so a later call with the same look keeps those colours.
  for (uint32_t c : look->driverColours)
    if ((c >> 24) != 0xFFu) {
      Quelm_RandomColorSet(look);
      break;
    }
  const uint32_t skin = look->driverColours[0], hair = look->driverColours[1], shirt = look->driverColours[2],
                 pants = look->driverColours[3];
  const uint32_t shade = Quelm_ShadeColor(skin);
  // A peer's car reference may carry any model; a row without a name has no template either.
  const char* model = look->driverIndex < kDriverModelCount ? gDriverModels[look->driverIndex].modelName : nullptr;
  if (model) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.fsh", model);
    // Rows keep their order here, unlike in Quelm_RecolorTexture. A missing or unsuitable template
    // and a failed allocation both drop through to the patch below.
    if (uint8_t* texture = Recolor(*look, name, false)) return texture;
  }
  uint8_t* out = SHAPE_alloc(kFallbackSize, kFallbackSize, 32, 0);
  if (!out) return nullptr;
  uint8_t* pixels = tShapeView{out}.pixels();
  const int rowBytes = SHAPE_rowbytes(out);
  for (int32_t y = 0; y < kFallbackSize; ++y)
    for (int32_t x = 0; x < kFallbackSize; ++x) {
      // The patch is two bands of four rows, split at columns 3 and 6: shirt, skin and skin shade
      // in the first, hair, pants and black in the second. Pixel (4, 1) is skin and pixel (4, 5)
      // is pants.
      const uint32_t c = y < 4 ? (x < 3 ? shirt : x < 6 ? skin : shade) : (x < 3 ? hair : x < 6 ? pants : kOpaqueBlack);
      Put32(pixels + static_cast<ptrdiff_t>(y) * rowBytes + 4 * x, c);
    }
  return out;
}
