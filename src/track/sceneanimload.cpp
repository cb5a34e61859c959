// Placing a track's figures from its environment file, and removing them at the race's end;
// the flag girls the race markers place; the module's own small profile reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "host/path.h"
#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/frd.h"
#include "track/sceneanim_local.h"

using namespace sceneanim;

namespace {

// Set by SceneAnim_RaceLoad alone; SceneAnim_RaceUnload returns at once while it is false, so a
// direct call of SceneAnim_LoadTrack does not arm the unload.
bool gLoaded = false;
bool gLoading = false;
bool gHasStart = false;
int32_t gFinishIndex = -1;  // the finish-line figure's slot; -1 none
// Figures keep raw pointers into this list, so it must be complete before the first figure gets a
// route and may be freed only after the figures are gone.
std::vector<SceneAnim_tPathPoint> gPath;
// Empty means that the settings file is chosen by time of day and weather.
std::string gSettingsOverride;

constexpr float kPointLimit = 500000.0f;
constexpr const char* kPaths = "animpathlist";
constexpr const char* kFigures = "animationlist";

// ---- The profile reader's cache ----

struct IniSection {
  std::string name;
  // A run of entries in the shared key list; keyCount stays 0 until the section is closed.
  size_t firstKey = 0, keyCount = 0;
};
struct IniKey {
  std::string key, value;
};
// Holds one file at a time. A file that could not be opened is still valid, with no sections, so
// repeated look-ups do not try to open it again.
struct IniCacheState {
  bool valid = false;
  std::string file;
  std::vector<IniSection> sections;
  std::vector<IniKey> keys;
} gIni;

// Lines are cut to 515 characters on loading, so a value always fits the buffer of this size in
// Read.
constexpr size_t kIniLineBuffer = 516;

std::string SettingsFile() {
  if (!gSettingsOverride.empty()) return gSettingsOverride;
  const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
  return BWorld_TrackFilePath(night ? (wet ? "TrNW.ini" : "TrN.ini") : (wet ? "TrW.ini" : "Tr.ini"));
}

// Leaves out as it was when the key is missing. A key with nothing after its equals sign is
// dropped by the loader and so counts as missing too.
bool Read(const std::string& file, const char* section, const char* key, std::string* out) {
  char buffer[kIniLineBuffer];
  if (!IniCache_GetString(section, key, "", buffer, sizeof buffer, file.c_str())) return false;
  *out = buffer;
  return true;
}

// A figure entry "name,x,y,z,heading[,colour[,dx,dy,dz[,ambient[,added]]]]"; false when the count
// of values is not 4, 5, 8, 9 or 10.
struct FigureEntry {
  std::string definition;
  tVector3 position{};
  float heading = 0.0f;
  uint32_t lightColour = 0xFFFFFF;
  tVector3 lightDirection{0.0f, 1.0f, 0.0f};
  float ambient = 0.25f;
  uint32_t addedColour = 0;
};

// Takes the name up to the first comma and counts the numbers after it. Counts of 6 and 7 are
// refused because they would give only part of the light direction.
bool ParseFigure(const std::string& text, bool roadLightByDefault, FigureEntry* e) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  e->definition = text.substr(0, comma);
  // Scanned through unsigned copies, as %x requires; they start from the defaults, so an entry of
  // four values keeps white light.
  unsigned colour = e->lightColour, added = e->addedColour;
  const int n = std::sscanf(text.c_str() + comma + 1, "%f,%f,%f,%f,%x,%f,%f,%f,%f,%x", &e->position.x, &e->position.y,
                            &e->position.z, &e->heading, &colour, &e->lightDirection.x, &e->lightDirection.y,
                            &e->lightDirection.z, &e->ambient, &added);
  if (n != 4 && n != 5 && n != 8 && n != 9 && n != 10) return false;
  // Only an entry without a colour of its own takes the road's light at its position, and only
  // when the caller asks for it: the animation list does, the finish line does not.
  if (n == 4 && roadLightByDefault) colour = BWorldSm_GetLightAt(&e->position);
  // A short entry ends with these defaults even if the caller's structure held other values.
  if (n < 8) e->lightDirection = {0.0f, 1.0f, 0.0f};
  if (n < 9) e->ambient = 0.25f;
  if (n < 10) added = 0;
  e->lightColour = colour;
  e->addedColour = added;
  return true;
}

// Null when the definition does not load or the figure is refused; on success the figure takes
// over the hold on the definition.
AnimFigure* Create(const FigureEntry& e, int32_t isProtected, int32_t hidden) {
  tBamDef* def = BamDef_Load(e.definition.c_str());
  if (!def) return nullptr;
  AnimFigure* f = SceneAnim_CreateFigure(def, &e.position, e.heading, isProtected, e.lightColour, e.addedColour,
                                         &e.lightDirection, e.ambient, hidden);
  // A refused figure (the same one twice, or no slot left) gives its hold back.
  if (!f) BamDef_Release(def);
  return f;
}

// The subtraction is valid only for a figure that lies in gPool.
int32_t IndexOf(const AnimFigure* f) { return f ? static_cast<int32_t>(f - gPool) : -1; }

// Stops at the first missing or refused point instead of skipping it: routes name points by index,
// so a gap would shift all the later ones.
void ReadPath(const std::string& file) {
  gPath.clear();
  std::string text;
  int count = 0;
  if (!Read(file, kPaths, "count", &text) || std::sscanf(text.c_str(), "%d", &count) != 1 || count <= 0) return;
  // The list grows with what is read: the count only bounds the keys asked for.
  for (int i = 0; i < count; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "p%d", i);
    if (!Read(file, kPaths, key, &text) || text.empty()) break;
    // Starts at zero because the scan may fill fewer than four fields: "10 20" gives x 10, y 20, z
    // 0 and heading 0.
    SceneAnim_tPathPoint p{0.0f, 0.0f, 0.0f, 0.0f};
    std::sscanf(text.c_str(), "%f %f %f %f", &p.x, &p.y, &p.z, &p.heading);
    // Written as a negated "within limits" test so that a NaN coordinate, which fails every
    // comparison, is refused as well.
    if (!(std::fabs(p.x) <= kPointLimit && std::fabs(p.y) <= kPointLimit && std::fabs(p.z) <= kPointLimit)) break;
    gPath.push_back(p);
  }
}

// The entry gives a name and, optionally, six light values; the place and heading come from the
// race's start slice, not from the file.
void PlaceStartingLine(const std::string& file) {
  std::string text;
  if (!Read(file, kFigures, "startingline", &text) || text.empty()) return;
  gHasStart = true;
  const tTrackSlice* slice = Track_GetSlice(static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice)));
  if (!slice) return;
  FigureEntry e;
  e.position = slice->position;
  e.position.y += 0.01f;
  // The slice's direction in the x-z plane, turned back by 0.75: a forward of (1, 0, 0) has angle
  // 0 and gives -0.75.
  e.heading = MATH_atan2(-slice->forward.z, slice->forward.x) - 0.75f;
  e.lightColour = BWorldSm_GetLightAt(&e.position);
  const size_t comma = text.find(',');
  // Without a comma the position is npos, and substr then takes the whole text as the name.
  e.definition = text.substr(0, comma);
  if (comma != std::string::npos) {
    unsigned colour = 0, added = 0;
    tVector3 d{};
    float ambient = 0.0f;
    char tail = 0;
    // Exactly six values must follow. The extra %c catches anything behind them, which makes the
    // count 7, and then no figure is placed.
    if (std::sscanf(text.c_str() + comma + 1, "%x,%f,%f,%f,%f,%x%c", &colour, &d.x, &d.y, &d.z, &ambient, &added,
                    &tail) != 6)
      return;
    e.lightColour = colour;
    e.lightDirection = d;
    e.ambient = ambient;
    e.addedColour = added;
  }
  Create(e, 1, 0);
}

}  // namespace

// ---- Race load and teardown ----

bool SceneAnim_Loaded() { return gLoaded; }
bool SceneAnim_Loading() { return gLoading; }
int32_t SceneAnim_PathPointCount() { return static_cast<int32_t>(gPath.size()); }
// The pointer goes stale when the path is read again or the race is unloaded.
const SceneAnim_tPathPoint* SceneAnim_PathPoints() { return gPath.empty() ? nullptr : gPath.data(); }
// Null goes back to the file chosen by weather. Nothing is reloaded here; the next read uses the
// new name.
void SceneAnim_SetSettingsFile(const char* path) { gSettingsOverride = path ? path : ""; }

void SceneAnim_RaceLoad() {
  gLoaded = true;
  SceneAnim_LoadTrack();
}

// The path comes first because routes point into it. The starting line is placed for street races
// only, then the finish line, then the numbered animations.
void SceneAnim_LoadTrack() {
  gLoading = true;
  const bool street = GmeSetup_IsStreetRace() != 0;
  const std::string file = SettingsFile();
  // Read afresh: the file may have changed since the last race.
  IniCache_Load(file.c_str());
  ReadPath(file);
  if (street) PlaceStartingLine(file);

  std::string text;
  FigureEntry finish;
  // The finish line's slot is remembered for SceneAnim_LastLapReached; a figure that could not be
  // created gives -1.
  if (Read(file, kFigures, "finishline", &text) && ParseFigure(text, false, &finish))
    gFinishIndex = IndexOf(Create(finish, 0, 0));

  // The first missing number ends the list, so with animation0, animation1 and animation3 the last
  // is not read. A malformed entry is only skipped.
  for (int i = 0;; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "animation%d", i);
    if (!Read(file, kFigures, key, &text)) break;
    FigureEntry e;
    if (!ParseFigure(text, true, &e)) continue;
    AnimFigure* f = Create(e, 0, 0);
    std::string route;
    int first = 0, count = 0;
    // The same key, looked up in the path section, holds the route as "first count". Without a
    // usable route the figure stays placed but gets no path.
    if (!f || !Read(file, kPaths, key, &route) || std::sscanf(route.c_str(), "%d %d", &first, &count) != 2 || count <= 0)
      continue;
    // The sum is made in 64 bits so that large numbers from the file cannot overflow. With 10
    // points "4 5" is accepted and "4 7" hides the figure, which keeps its slot.
    if (first < 0 || static_cast<int64_t>(first) + count >= SceneAnim_PathPointCount()) {
      f->hidden = 1;
      continue;
    }
    f->path = &gPath[static_cast<size_t>(first)];
    f->pathLength = count;
  }
  gLoading = false;
}

// The figures go before the points their routes refer to. A second call does nothing.
void SceneAnim_RaceUnload() {
  if (!gLoaded) return;
  SceneAnim_ClearAll();
  gPath.clear();
  gPath.shrink_to_fit();
  gLoaded = false;
}

// Figures are removed while their slots are still intact, then the slots are reset, and only then
// is the definition cache emptied, since placed figures hold definitions from it.
void SceneAnim_ClearAll() {
  for (int32_t i = 0; i < gCount; ++i)
    if (gPool[i].placed) gPool[i].Remove();
  for (int32_t i = 0; i < gCount; ++i) gPool[i] = AnimFigure{};
  gCount = 0;
  // This figure lies outside the pool, so the loops above do not reach it.
  if (gTuning.placed) gTuning.Remove();
  BamDef_EmptyCache();
  BamMedia_EmptyLists();
  gHasStart = false;
  gFinishIndex = -1;
  gPoolFullLogged = false;
}

// Asks the settings file rather than the placed figures, so it can answer before the track's
// figures are loaded.
bool SceneAnim_HasStartingLine() {
  if (!GmeSetup_IsStreetRace()) return false;
  std::string text;
  return Read(SettingsFile(), kFigures, "startingline", &text) && !text.empty();
}

// The figure is created protected and hidden, at the slice's position with heading 0. Null when
// there is no such slice or the figure is refused.
AnimFigure* SceneAnim_PlaceFlagFigure(int32_t sliceIndex) {
  const tTrackSlice* slice = Track_GetSlice(sliceIndex);
  if (!slice) return nullptr;
  FigureEntry e;
  e.definition = "Comp-TurnGirl.def";
  e.position = slice->position;
  const uint32_t road = BWorldSm_GetLightAt(&e.position);
  const uint32_t hsv = MathKrv_RgbToHsv(road);
  // The low byte is the brightness, raised by a fifth and capped: 200 becomes 240, while 220 would
  // be 264 and becomes 255. Hue and saturation are kept.
  const uint32_t value = std::min<uint32_t>(255, (hsv & 0xFF) * 12 / 10);
  e.lightColour = MathKrv_HsvToRgb((hsv & ~0xFFu) | value);
  e.addedColour = road;
  // Saved and put back rather than cleared, so a call during a track load does not end the loading
  // state early.
  const bool wasLoading = gLoading;
  gLoading = true;
  AnimFigure* f = Create(e, 1, 1);
  gLoading = wasLoading;
  return f;
}

// Any figure but the finish line passes at once. For the finish line one racing driven car is
// enough: in a race of 3 laps, a lap count of 2.
bool SceneAnim_LastLapReached(int32_t figureIndex) {
  if (figureIndex != gFinishIndex) return true;
  const int32_t laps = static_cast<int32_t>(GmeSetup_Get32(kRsLaps));
  for (int32_t i = 0; i < DrivenCount(); ++i) {
    const Cars_tCar* car = Driven(i);
    if (car && CarRacing(car) && CarLaps(car) >= laps - 1) return true;
  }
  return false;
}

// ---- The profile reader ----

void IniCache_Clear() { gIni = IniCacheState{}; }

// Replaces the whole cache. Spaces are not trimmed and there is no comment syntax, so "; a=1" is
// stored under the key "; a".
void IniCache_Load(const char* fileName) {
  gIni = IniCacheState{};
  gIni.valid = true;
  gIni.file = fileName ? fileName : "";
  // The system's file calls, not the game's file layer; the name through the one path layer.
  std::FILE* file = fileName ? std::fopen(host::ResolvePath(fileName).c_str(), "rb") : nullptr;
  if (!file) return;
  std::string content;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
  std::fclose(file);

  // Keys before the first section belong to none and are dropped.
  auto closeSection = [&] {
    if (!gIni.sections.empty()) gIni.sections.back().keyCount = gIni.keys.size() - gIni.sections.back().firstKey;
  };
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    // A last line without a line feed is still read, but keeps its carriage return if it has one.
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = content.size();
    size_t lineEnd = end;
    // Only a carriage return before the line feed is dropped.
    if (!lastLine && lineEnd > at && content[lineEnd - 1] == '\r') --lineEnd;
    std::string line = content.substr(at, std::min(lineEnd - at, kIniLineBuffer - 1));
    at = end + 1;
    // The equals sign is tested before the brackets, so "[a=b]" is a key named "[a" and not a
    // section.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      if (eq + 1 >= line.size() || gIni.sections.empty()) continue;
      gIni.keys.push_back({line.substr(0, eq), line.substr(eq + 1)});
      continue;
    }
    // The closing bracket is searched from the opening one on; text outside the pair is ignored,
    // so "x [abc] y" opens section "abc".
    const size_t lb = line.find('['), rb = line.find(']', lb == std::string::npos ? 0 : lb);
    if (lb == std::string::npos || rb == std::string::npos) continue;
    closeSection();
    gIni.sections.push_back({line.substr(lb + 1, rb - lb - 1), gIni.keys.size(), 0});
  }
  closeSection();
}

// Names match without regard to case and the first match wins. The unnamed default is not used: on
// a miss the result is 0 and out is untouched.
int32_t IniCache_GetString(const char* section, const char* key, const char*, char* out, int32_t size,
                           const char* fileName) {
  if (!section || !key || !fileName) return 0;
  // A file already in the cache is not read again, which is why SceneAnim_LoadTrack calls
  // IniCache_Load itself.
  if (!gIni.valid || gIni.file != fileName) IniCache_Load(fileName);
  for (const IniSection& s : gIni.sections) {
    if (strcasecmp(s.name.c_str(), section) != 0) continue;
    for (size_t k = s.firstKey; k < s.firstKey + s.keyCount; ++k) {
      if (strcasecmp(gIni.keys[k].key.c_str(), key) != 0) continue;
      if (out && size > 0) {
        const size_t n = std::min(gIni.keys[k].value.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, gIni.keys[k].value.data(), n);
        out[n] = '\0';
      }
      return 1;
    }
    // Only the first section of a given name is searched, even when the key stands in a later one.
    return 0;
  }
  return 0;
}
