/*
 * Brings a track into memory for the race and keeps its texture table and view distances.
 * BWorld_LoadTrack resets the object and animation states, builds the table from the shape files
 * and then loads the track file, looking for an abort between the steps. Textures and track data
 * are freed separately: BWorld_FreeTrack leaves the table alone, and building a new table empties
 * the old one first.
 */
#include "track/bworld.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/platform.h"
#include "track/anim.h"
#include "track/bwinit.h"
#include "track/bworldsm.h"
#include "track/track.h"

tBWorldTexture gBWorldTextures[kBWorldTextures];
// One past the last used entry rather than a number of textures, as filling starts at
// kBWorldFirstTexture.
int32_t gBWorldTextureCount = kBWorldFirstTexture;
// A negative value leaves the choice to the platform's detail level; zero or more overrides it.
int32_t gBWorldTextureClass = -1;
tBWorldDistances gBWorldDistances{200.0f, 150.0f, 110.0f};

namespace {

std::string TrackPath(const char* prefix, const char* name) {
  const char* folder = Track_GetFolder(GmeSetup_TrackId());
  return std::string(Paths_GetPath(2)) + (folder ? folder : "") + "\\" + prefix + (name ? name : "");
}

// Walks the sections of the loaded track, so it has to run after Bwinit_LoadFrd has succeeded.
void ClearLightStates() {
  for (int32_t s = 0; s < Track_SectionCount(); ++s) {
    const tFrdSection* section = Track_GetSection(s);
    for (int32_t i = 0; i < section->record->lightCount; ++i) section->lights[i].state = 0;
  }
}

int32_t TextureClass() { return gBWorldTextureClass >= 0 ? gBWorldTextureClass : Platform_GetDetailLevel(); }

bool CommentHas(uint8_t* shape, const char* token) {
  const char* comment = SHAPE_comment(shape);
  return comment && std::strstr(comment, token);
}

// The index a replacement shape names after its "<replace>", or -1 without the token.
int32_t ReplacedIndex(uint8_t* shape) {
  const char* comment = SHAPE_comment(shape);
  const char* token = comment ? std::strstr(comment, "<replace>") : nullptr;
  if (!token) return -1;
  return static_cast<int32_t>(std::strtol(token + 9, nullptr, 10));
}

// The next non-null shape of the file from `index` on, or -1.
int32_t NextShape(uint8_t* file, int32_t index) {
  const int32_t count = file ? SHAPE_count(file) : 0;
  for (; index < count; ++index)
    if (SHAPE_at(file, index)) return index;
  return -1;
}

bool NameIs(uint8_t* file, int32_t index, const char* name) {
  // The four name characters are packed in one word, the first in the lowest byte; the comparison
  // ignores case.
  uint32_t word = 0;
  SHAPE_getname(file, index, &word);
  char text[5] = {static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
                  static_cast<char>(word >> 24), 0};
  return strcasecmp(text, name) == 0;
}

// Above class 8 the "<little>" shapes are left out, otherwise the "<big>" ones, so a pair marked
// this way yields one texture. The mirrored marks work alike.
bool Skipped(uint8_t* shape, int32_t memoryClass) {
  if (CommentHas(shape, memoryClass > 8 ? "<little>" : "<big>")) return true;
  return CommentHas(shape, GmeSetup_IsMirrored() == 1 ? "<nonmirrored>" : "<mirrored>");
}

// The edge of every shape of the file, halved, biggest first in shape order, until the textures'
// cost (2 bytes a texel) fits the budget.
void FitEdges(uint8_t* file, int32_t count, int32_t* edges, int32_t memoryClass) {
  // Counts the shapes of the main file, including those Skipped drops later, so the real cost can
  // be lower than this total.
  int64_t total = 0;
  for (int32_t i = kBWorldFirstTexture; i < count; ++i) {
    uint8_t* shape = SHAPE_at(file, i);
    const tShapeView v{shape};
    edges[i] = shape ? Texture_PowerOfTwoBelow(v.width(), v.height()) : 0;
    total += 2 * static_cast<int64_t>(edges[i]) * edges[i];
  }
  const int64_t budget = BWorld_TextureBudget(memoryClass);
  // Each pass halves only edges equal to the limit, so the largest shrink first and the pass stops
  // as soon as the budget is met.
  for (int32_t limit = 256; total > budget && limit > 1; limit /= 2) {
    for (int32_t i = kBWorldFirstTexture; i < count && total > budget; ++i) {
      if (edges[i] != limit) continue;
      edges[i] = limit / 2;
      // Halving saves three quarters of the cost: an edge of 256 takes 131072 bytes, one of 128
      // takes 32768, and 98304 come off.
      total -= 3 * static_cast<int64_t>(limit) * limit / 2;
    }
  }
}

}  // namespace

std::string BWorld_TrackFilePath(const char* name) { return TrackPath("", name); }

std::string BWorld_TrackPrefixedPath(const char* suffix) { return TrackPath("Tr", suffix); }

// The bounds are exclusive: class 9 gets 0x800000 bytes, class 8 gets 0x600000 and class 3 the
// smallest budget.
int32_t BWorld_TextureBudget(int32_t memoryClass) {
  if (memoryClass > 8) return 0x800000;
  if (memoryClass > 6) return 0x600000;
  if (memoryClass > 3) return 0x200000;
  return 921600;
}

void BWorld_FreeTextures() {
  for (tBWorldTexture& t : gBWorldTextures) {
    if (t.texture.texture) Draw_DestroyTexture(t.texture.texture);
    t = {};
  }
  gBWorldTextureCount = kBWorldFirstTexture;
}

void BWorld_BuildTextureTable(uint8_t* shapes, uint8_t* replacements) {
  BWorld_FreeTextures();
  const int32_t count = SHAPE_count(shapes);
  const int32_t memoryClass = TextureClass();
  // Zeroed, with at least one element, so that an empty file does not ask for zero bytes, for
  // which calloc may return null.
  auto* edges = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(int32_t)));
  if (!edges) return;
  FitEdges(shapes, count, edges, memoryClass);

  // Replacements are taken in file order while i rises, so their indices must ascend: one whose
  // index has already passed is never matched and holds up those behind it. A null replacement
  // file gives -1 and the main shapes are used throughout.
  int32_t replacement = NextShape(replacements, 0);
  int32_t replaced = replacement >= 0 ? ReplacedIndex(SHAPE_at(replacements, replacement)) : -1;
  for (int32_t i = kBWorldFirstTexture; i < count && gBWorldTextureCount < kBWorldTextures; ++i) {
    if (Krv_LoadAborted()) break;
    uint8_t* shape;
    if (i == replaced && replacement >= 0) {
      shape = SHAPE_at(replacements, replacement);
      replacement = NextShape(replacements, replacement + 1);
      if (replacement >= 0) {
        const int32_t next = ReplacedIndex(SHAPE_at(replacements, replacement));
        if (next >= 0) replaced = next;
      }
    } else {
      shape = SHAPE_at(shapes, i);
    }
    // A dropped shape takes no entry, so the later textures move up and a table index can differ
    // from its shape index.
    if (!shape || Skipped(shape, memoryClass)) continue;
    tBWorldTexture& entry = gBWorldTextures[gBWorldTextureCount++];
    const int type = tShapeView{shape}.type();
    // A replacement is made at the edge worked out for the shape it stands in for.
    Texture_CreateFromShape(nullptr, reinterpret_cast<const char*>(shape), edges[i], &entry.texture,
                            type == 0x7D ? 7 : 3, nullptr);
    entry.flags = 0;
    if (type == 0x7D || type == 5) entry.flags |= kBWorldTexTranslucent;
    // The name is read from the main file, so a replaced shape keeps its wind flags whatever the
    // replacement is called.
    if (NameIs(shapes, i, "WIND")) entry.flags |= kBWorldTexWind;
    if (NameIs(shapes, i, "WIN2")) entry.flags |= kBWorldTexWin2;
  }
  std::free(edges);
}

void BWorld_LoadTrack() {
  BWorldSm_ResetObjectStates();
  if (Krv_LoadAborted()) return;
  Anim_ResetSlots();
  if (Krv_LoadAborted()) return;
  BWorld_ApplyViewDistances();
  if (Krv_LoadAborted()) return;
  // In a night race this picks "Trn0.fsh" if it exists, otherwise "Tr0.fsh"; the replacements
  // choose their variant independently.
  uint8_t* shapes = SHAPE_loadfilequiet(Bwinit_VariantPath("0.fsh").c_str(), 0);
  uint8_t* replacements = SHAPE_loadfilequiet(Bwinit_VariantPath("0r.fsh").c_str(), 0);
  if (shapes) BWorld_BuildTextureTable(shapes, replacements);
  MEM_free(shapes);
  MEM_free(replacements);
  if (Krv_LoadAborted()) return;
  Bwinit_LoadFrd();
  if (Krv_LoadAborted()) return;
  ClearLightStates();
  Hrz_FogOff();
}

// Puts a loaded track back to its starting state without reading any file again.
void BWorld_ResetTrackState() {
  BWorldSm_ResetObjectStates();
  ClearLightStates();
  Anim_ResetSlots();
}

void BWorld_FreeTrack() {
  Bwinit_FreeFrd();
  BWorldSm_FreeCoverHeights();
}

// ---- View distances ----

namespace {

// Rows run from view distance level 0, the farthest, to 3, the nearest.
constexpr tBWorldDistances kDayDistances[4] = {
    {600.0f, 500.0f, 400.0f}, {500.0f, 200.0f, 150.0f}, {400.0f, 120.0f, 90.0f}, {200.0f, 100.0f, 50.0f}};
constexpr tBWorldDistances kNightDistances[4] = {
    {450.0f, 250.0f, 120.0f}, {375.0f, 100.0f, 50.0f}, {300.0f, 60.0f, 50.0f}, {150.0f, 50.0f, 50.0f}};

}  // namespace

// Stores the option only; the distances in use change at the next BWorld_ApplyViewDistances.
void BWorld_SetViewDistanceLevel(int32_t level) { gGameOptions.graphics.viewDistance = static_cast<teViewDist>(level); }

void BWorld_ApplyViewDistances() {
  int32_t level = gGameOptions.graphics.viewDistance;
  // An option outside the table falls back to level 2, which by day means 400, 120 and 90.
  if (level < 0 || level > 3) level = 2;
  gBWorldDistances = (GmeSetup_Get32(kRsNight) ? kNightDistances : kDayDistances)[level];
}

int32_t BWorld_CycleViewDistance() {
  // The mask wraps level 3 round to 0.
  const int32_t level = (static_cast<int32_t>(gGameOptions.graphics.viewDistance) + 1) & 3;
  BWorld_SetViewDistanceLevel(level);
  return level;
}

// Leaves the player's option untouched, so the next BWorld_ApplyViewDistances undoes it.
void BWorld_SetShortViewDistances() { gBWorldDistances = {100.0f, 50.0f, 30.0f}; }
