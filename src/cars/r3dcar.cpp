/*
 * Turns a car's assembled model into the data its drawing needs, and picks detail levels and
 * race-number pictures. R3dCar_SetupCar works on a car whose parts are already assembled: it
 * stores the reflection size, then R3dCar_ScanModelMarkers walks the part names for engine,
 * exhaust and light points. The number path goes from the text to glyph names, to shapes read from
 * the art file, to one blended 32 x 32 picture and its texture. The draw tick, the other cars'
 * reflection size and the dice model are shared file state, so R3dCar_RaceStart has to run before
 * the cars it should affect are set up.
 */
#include "cars/r3dcar.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cars/cars.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/plates.h"
#include "graphics/loadshp.h"
#include "mesh/fce.h"
#include "platform/mem.h"
#include "shell/paths.h"

namespace {

int32_t gDrawTick = 0;
int32_t gOtherEnvMapSize = 256;
// Borrowed from the player's car parts, not owned: it is only dropped here, never freed.
const Mrc_tModel* gFuzzyDice = nullptr;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int32_t DigitOr(char c, int32_t fallback) { return c >= '0' && c <= '9' ? c - '0' : fallback; }

uint32_t ColourOf(char c) {
  switch (c) {
    case 'B': return 0x0000FF;
    case 'O': return 0xE4A400;
    case 'R': return 0xFF0000;
    case 'Y': return 0xFFFF00;
    default: return 0xFFFFDE;
  }
}

// The model's half sizes: half the span of all its parts' vertices (placed at their parts).
tVector3 ModelHalfSize(const Mrc_tModel* m) {
  tVector3 lo{0, 0, 0}, hi{0, 0, 0};
  bool any = false;
  for (int32_t p = 0; p < m->partCount; ++p) {
    tVector3 a, b;
    if (!Mrc_GetPartBounds(m, p, &a, &b, 0)) continue;
    // The first part with bounds replaces the zero box, so the origin is not counted in: parts
    // from x = 1 to 3 give a half size of 1, not 1.5. With no bounds at all the result is zero.
    if (!any) lo = a, hi = b, any = true;
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  }
  return {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
}

}  // namespace

bool R3dCar_ParseLight(const char* name, tVector3 position, R3dCar_tLight* out) {
  // strchr also finds the terminating NUL, so an empty name would pass the letter test without the
  // last check.
  if (!name || !std::strchr("BHIMPRST", name[0]) || name[0] == '\0') return false;
  char c[8] = {};
  // The zero padding lets short names fall back to the defaults below. "HWYN7" gives a head lamp
  // of the default colour, flagY 1, style N, size 7 x 0.2 = 1.4, digit2 5, digit3 0 and a beam.
  std::strncpy(c, name, 7);
  R3dCar_tLight l{};
  l.position = position;
  l.kind = c[0];
  l.colour = ColourOf(c[1]);
  l.flagY = IsLetter(c[2]) && c[2] == 'Y' ? 1 : 0;
  if (l.kind == 'M' || l.kind == 'S') l.flagY = 0;
  l.style = IsLetter(c[3]) ? c[3] : 'N';
  l.size = static_cast<float>(DigitOr(c[4], 5)) * 0.2f;
  l.digit2 = DigitOr(c[5], 5);
  l.digit3 = DigitOr(c[6], 0);
  l.hasBeam = l.kind == 'H' || l.kind == 'I' ? 1 : 0;
  *out = l;
  return true;
}

// Any other kind, S included, falls to the default and counts as unlit.
bool R3dCar_LightIsLit(const R3dCar_tLight& light, int32_t brake, int32_t gear, int32_t lightMode) {
  switch (light.kind) {
    case 'B': return brake != 0;
    case 'H': case 'M': case 'P': return lightMode != 0;
    case 'I': return lightMode == 2;
    case 'R': return gear == 0;
    case 'T': return brake != 0 || lightMode != 0;
    default: return false;
  }
}

void R3dCar_ParseLights(Cars_tCar* car, const Mrc_tModel* model) {
  if (!car || !model) return;
  // Appends after whatever the car already holds, so the caller clears lightCount first; the limit
  // is tested before each write.
  for (int32_t p = 0; p < model->partCount && car->lightCount < kR3dMaxLights; ++p) {
    R3dCar_tLight l;
    char name[kFceNameSize + 1];
    if (R3dCar_ParseLight(PartsModel_PartName(model, p, name), Mrc_PartPosition(model, p), &l))
      car->lights[car->lightCount++] = l;
  }
}

void R3dCar_ScanModelMarkers(Cars_tCar* car) {
  car->lightCount = 0;
  car->exhaustCount = 0;
  // Defaults, kept for any wheel that has no usable tyre entry below.
  for (tVector3& w : car->wheelSize) w = {0.18f, 0.19f, 0.19f};
  const auto* body = car->parts ? static_cast<const Mrc_tModel*>(Parts_GetBodyModel(car->parts)) : nullptr;
  if (!body) {
    car->engineOffset = {0, 0, 0};
    return;
  }
  const tVector3 half = ModelHalfSize(body);
  bool engine = false;
  for (int32_t p = 0; p < body->partCount; ++p) {
    char buffer[kFceNameSize + 1];
    const char* name = PartsModel_PartName(body, p, buffer);
    // Only the prefix is compared, and the first match wins.
    if (!engine && std::strncmp(name, ":ENGINE", 7) == 0) {
      car->engineOffset = Mrc_PartPosition(body, p);
      engine = true;
    } else if (std::strncmp(name, ":EXHAUST", 8) == 0 && car->exhaustCount < kR3dMaxExhausts) {
      car->exhaustOffset[car->exhaustCount++] = Mrc_PartPosition(body, p);
    }
  }
  // Measured from the model's origin along its length: a half length of 2 puts the engine at z =
  // 1.7 and the default exhaust at z = -1.74.
  if (!engine) car->engineOffset = {0.0f, 0.0f, 0.85f * half.z};
  if (car->exhaustCount == 0) {
    car->exhaustOffset[0] = {0.75f * half.x, -0.5f * half.y, -0.87f * half.z};
    car->exhaustCount = 1;
  }
  // Wheel sizes in the physics' order: the tyres drawn in slots 8 (front left) to 11 (rear left).
  if (const Parts_tRenderEntry* e = Parts_GetRenderList(car->parts, 0)) {
    for (; e; e = e->next) {
      if (e->order < 8 || e->order > 11 || !e->model) continue;
      tVector3 h;
      if (Mrc_GetPartHalfExtents(static_cast<const Mrc_tModel*>(e->model), e->partIndex, &h)) car->wheelSize[e->order - 8] = h;
    }
  }
  // The body goes first, so its lights have first claim on the 32 places; the loop after it skips
  // the body to avoid listing them twice.
  R3dCar_ParseLights(car, body);
  for (const tPartInfo* i = car->parts->mParts; i; i = i->mNext)
    if (i->mModel && i->mModel != body) R3dCar_ParseLights(car, static_cast<const Mrc_tModel*>(i->mModel));
}

int32_t R3dCar_SetupCar(Cars_tCar* car, int32_t playerCar) {
  if (!car || !car->parts || !Parts_GetBodyModel(car->parts)) return -1;
  // The size is copied into the car here, so a later change of gOtherEnvMapSize does not reach it.
  car->envMapSize = playerCar ? 256 : (car->carFlags & kCarTraffic) ? 128 : gOtherEnvMapSize;
  if (playerCar) {
    // The fuzzy dice hang from the first model whose second name list names them.
    gFuzzyDice = nullptr;
    for (const tPartInfo* i = car->parts->mParts; i && !gFuzzyDice; i = i->mNext) {
      const auto* m = static_cast<const Mrc_tModel*>(i->mModel);
      if (m && Mrc_FindDummyIndex(m, ":PHfuzzydice") >= 0) gFuzzyDice = m;
    }
  }
  R3dCar_ScanModelMarkers(car);
  car->wetLook = 0;
  return 0;
}

const Mrc_tModel* R3dCar_FuzzyDiceModel() { return gFuzzyDice; }

const R3dCar_tDetailRow& R3dCar_DetailRow(int32_t mirrorView, int32_t option) {
  static const R3dCar_tDetailRow kRows[2][3] = {
      {{80, {25, 50, 100, 300}}, {60, {0, 25, 85, 200}}, {40, {0, 0, 75, 150}}},
      {{20, {0, 25, 50, 150}}, {0, {0, 0, 40, 100}}, {0, {0, 0, 35, 75}}},
  };
  return kRows[mirrorView ? 1 : 0][std::clamp(option, 0, 2)];
}

// The factors compound. The main view's {0, 25, 85, 200} becomes {0, 37.5, 127.5, 300} for
// traffic, then {0, 31.875, 108.375, 300} with low detail. A t0 of 0 stays 0, which keeps level 0
// switched off.
void R3dCar_Thresholds(const R3dCar_tDetailRow& row, int32_t traffic, int32_t lowDetail, float zoom, float t[4]) {
  for (int i = 0; i < 4; ++i) t[i] = row.t[i];
  if (traffic)
    for (int i = 1; i < 4; ++i) t[i] *= 1.5f;
  if (lowDetail)
    for (int i = 0; i < 3; ++i) t[i] *= 0.85f;
  if (zoom != 1.0f)
    for (int i = 0; i < 4; ++i) t[i] *= zoom;
}

// The tests rely on ascending thresholds. With {25, 50, 100, 300}, 24 gives level 0, 50 gives 2
// and 300 gives -1.
int32_t R3dCar_LevelAtDistance(const float t[4], float distance) {
  if (t[0] != 0.0f && distance < t[0]) return 0;
  if (distance < t[1]) return 1;
  if (distance < t[2]) return 2;
  if (distance < t[3]) return 3;
  return -1;
}

int32_t R3dCar_NumberGlyphNames(const char* number, char names[][8], int32_t maxNames) {
  if (!number) return 0;
  const int32_t length = static_cast<int32_t>(std::strlen(number));
  int32_t n = 0;
  for (int32_t i = 0; i < length && n < maxNames; ++i) {
    // Going through uint8_t keeps codes above 127 from turning negative and spoiling the
    // hexadecimal name.
    uint32_t c = static_cast<uint8_t>(number[i]);
    if ((c >= 'a' && c <= 'z') || c >= 224) c -= 32;
    // The whole string's length decides the form, not the count written: "a" gives "b041", while
    // "a7" gives "0041" and "0037".
    std::snprintf(names[n++], 8, length == 1 ? "b%03x" : "%04x", c);
  }
  return n;
}

void R3dCar_ComposeNumber(const R3dCar_tGlyph* background, const R3dCar_tGlyph* glyphs, int32_t count,
                          uint32_t out[32 * 32]) {
  std::fill(out, out + 32 * 32, 0xFFFFFFFFu);
  if (background && background->pixels)
    for (int32_t y = 0; y < std::min(32, background->height); ++y)
      for (int32_t x = 0; x < std::min(32, background->width); ++x) out[y * 32 + x] = background->pixels[y * background->width + x];
  // Missing glyphs add no width, so the remaining ones close up and stay centred.
  int32_t total = 0, highest = 0;
  for (int32_t g = 0; g < count; ++g)
    if (glyphs[g].pixels) total += glyphs[g].width, highest = std::max(highest, glyphs[g].height);
  // Two glyphs 10 wide start at 6 and 16. A total of 36 starts at -2, and the clipping below cuts
  // two pixels from each side.
  int32_t x0 = (32 - total) / 2;
  const int32_t y0 = (32 - highest) / 2;
  for (int32_t g = 0; g < count; ++g) {
    const R3dCar_tGlyph& gl = glyphs[g];
    if (!gl.pixels) continue;
    for (int32_t y = 0; y < gl.height; ++y)
      for (int32_t x = 0; x < gl.width; ++x) {
        const int32_t px = x0 + x, py = y0 + y;
        if (px < 0 || px >= 32 || py < 0 || py >= 32) continue;
        const uint32_t src = gl.pixels[y * gl.width + x];
        const uint32_t a = src >> 24;
        uint32_t& dst = out[py * 32 + px];
        uint32_t result = 0;
        // The glyph's channels are inverted: at alpha 255 over white, a 255 channel comes out as 0
        // and a 0 channel as 255. Alpha 0 leaves the pixel exactly as it was, since 256 x dc >> 8
        // is dc.
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t gc = shift == 24 ? a : (src >> shift) & 0xFF;
          const uint32_t dc = (dst >> shift) & 0xFF;
          const uint32_t v = (a * (255 - gc) + (256 - a) * dc) >> 8;
          result |= std::min<uint32_t>(v, 255) << shift;
        }
        dst = result;
      }
    x0 += gl.width;
  }
}

namespace {

constexpr int kGameArtFolder = 3;

// A 32-bit shape's pixels (ARGB); a shape of another type reads as missing.
struct ShapePixels {
  // Owns the memory that glyph.pixels points into, so it must outlive every use of the glyph.
  std::vector<uint32_t> pixels;
  R3dCar_tGlyph glyph{};
};
bool ReadGlyph(uint8_t* file, const char* name, ShapePixels* out) {
  uint8_t* shape = SHAPE_find(file, name);
  if (!shape) return false;
  const tShapeView view{shape};
  if (view.type() != SHAPE_typeforbpp(32) || view.packed()) return false;
  const int32_t w = view.width(), h = view.height();
  if (w <= 0 || h <= 0 || w > 32 || h > 32) return false;
  out->pixels.resize(static_cast<size_t>(w * h));
  const uint8_t* p = view.pixels();
  // Rows are stepped by the shape's own byte width, which need not be 4 x w.
  const int32_t row = SHAPE_rowbytes(shape);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* q = p + y * row + 4 * x;
      out->pixels[static_cast<size_t>(y * w + x)] =
          q[0] | static_cast<uint32_t>(q[1]) << 8 | static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
    }
  // Set only after the resize, which may move the buffer.
  out->glyph = {w, h, out->pixels.data()};
  return true;
}

}  // namespace

void R3dCar_NumberPicture(uint8_t* numberArt, const char* number, uint32_t out[32 * 32]) {
  char names[3][8];
  const int32_t count = R3dCar_NumberGlyphNames(number, names, 3);
  ShapePixels background, glyphs[3];
  // Entries start with null pixels, so a glyph that cannot be read is skipped when composing.
  R3dCar_tGlyph list[3] = {};
  const bool withBackground = numberArt && ReadGlyph(numberArt, "gn32", &background);
  for (int32_t i = 0; i < count; ++i)
    if (numberArt && ReadGlyph(numberArt, names[i], &glyphs[i])) list[i] = glyphs[i].glyph;
  R3dCar_ComposeNumber(withBackground ? &background.glyph : nullptr, list, count, out);
}

void R3dCar_BuildNumberTextures() {
  char path[512];
  std::snprintf(path, sizeof path, "%scnum%s", Paths_GetPath(kGameArtFolder), ".fsh");
  // Without the number art every number is the white background alone.
  uint8_t* art = SHAPE_loadfilequiet(path, 0);
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !car->parts || !car->playerSlot || (car->playerSlot->kind & 0x0C)) continue;
    // The fourth byte stays zero and ends the text even when all three characters are used.
    char number[4] = {};
    std::memcpy(number, car->playerSlot->raceNumber, 3);
    if (!number[0]) continue;
    uint32_t pixels[32 * 32];
    R3dCar_NumberPicture(art, number, pixels);
    // The old texture is released before its pointer is overwritten, so building again does not
    // leak it.
    Parts_FreeTexture(car->parts->mNumberTex);
    car->parts->mNumberTex = Parts_PictureTexture(32, 32, pixels);
  }
  if (art) MEM_free(art);
}

void Car3D_Reset() { gDrawTick = 0; }
void R3dCar_MarkDrawTick(int32_t tick) { gDrawTick = tick; }
int32_t R3dCar_LastDrawTick() { return gDrawTick; }
int32_t R3dCar_OtherEnvMapSize() { return gOtherEnvMapSize; }

void R3dCar_RaceStart() {
  // The player's car reflects at 256; the others at 256 only on the highest car detail.
  gOtherEnvMapSize = gGameOptions.graphics.carDetail >= 2 ? 256 : 128;
  gDrawTick = 0;
}

void R3dCar_RaceEnd() {
  Plates_FreeRaceTexture();
  gDrawTick = 0;
  // The dice model belongs to the car's parts, so the pointer must not outlast the race.
  gFuzzyDice = nullptr;
}
