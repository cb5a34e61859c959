// The front-end system's palettes: twelve colour classes, a default palette and the palettes of
// the palettes file or defined at run time.
#include <algorithm>

#include "gui/fesystem.h"
#include "gui/gproperty.h"

namespace {

// Keeps palettes as arrays of colours indexed by colour class, each starting from built-in
// defaults. LoadPalettes turns the palettes file into kept entries and builds palettes from them,
// and DefinePalette adds others at run time. Both append to mPalettes with rising handles, the
// order that PaletteOf needs for its binary search. SelectPalette chooses the palette that
// GetPaletteColor reads, and SavePalette writes a named one back to its section of the file.
const char* const kPalettesFile = "system\\Palettes.gdc";
// Handles 4, 8, 12 ... for the whole process; the default palettes take one too.
int32_t gLastPalette = 0;

// The name doubles as the key in the palettes file, and the color is the value used when nothing
// else sets it.
struct ColorClass {
  const char* name;
  uint32_t color;
};
// The rows must stand in the order of the CLRS_ constants, because the table is indexed by them.
const ColorClass kClasses[CLRS_COUNT] = {
    {"CLRS_NORMAL", 0xff7f7f7f},     {"CLRS_FOCUS", 0xff7f7f7f},       {"CLRS_DISABLED", 0xff7f7f7f},
    {"CLRS_SELECTED", 0xff7f7f7f},   {"CLRS_BACKGROUND", 0xffffffff},  {"CLRS_EDGE", 0xff000000},
    {"CLRS_EDGEHILITE", 0xffececec}, {"CLRS_EDGESHADOW", 0xff3f3f3f},  {"CLRS_DROPSHADOW", 0xff000000},
    {"CLRS_CARET", 0xff000000},      {"CLRS_DIVIDOR", 0xff000000},     {"CLRS_HILITE", 0x7f7f7fff},
};
// The order in which the file's keys are read and written.
const int32_t kFileOrder[CLRS_COUNT] = {CLRS_NORMAL,     CLRS_FOCUS,      CLRS_DISABLED,   CLRS_SELECTED,
                                        CLRS_EDGE,       CLRS_BACKGROUND, CLRS_CARET,      CLRS_EDGEHILITE,
                                        CLRS_EDGESHADOW, CLRS_DROPSHADOW, CLRS_DIVIDOR,    CLRS_HILITE};

}  // namespace

const char* GGetColorClassName(int32_t colorClass) {
  return colorClass >= 0 && colorClass < CLRS_COUNT ? kClasses[colorClass].name : "";
}

GPalette::GPalette() : mName("") {
  for (int32_t c = 0; c < CLRS_COUNT; ++c) mColors[c] = kClasses[c].color;
  // The counter moves before it is used, so the first handle is 4 and 0 stays free to mean no
  // palette.
  gLastPalette += 4;
  mHandle = gLastPalette;
}

// A new palette has to be appended before a later one is, or the handles would be out of order and
// this search could miss entries.
GPalette* FESystem::PaletteOf(int32_t handle) const {
  auto it = std::lower_bound(mPalettes.begin(), mPalettes.end(), handle,
                             [](const GPalette* p, int32_t h) { return p->mHandle < h; });
  return it != mPalettes.end() && (*it)->mHandle == handle ? *it : nullptr;
}

// The count is returned even without a callback, unlike in EnumFonts.
int32_t FESystem::EnumPalettes(GEnumNamedFn callback, void* a, void* user) {
  if (callback)
    for (GPalette* p : mPalettes) callback(p->mName, p->mHandle, a, user);
  return static_cast<int32_t>(mPalettes.size());
}

void FESystem::LoadPalettes() {
  // Parsed again only when the file's bytes changed since it was read last (see LoadFonts).
  if (!GDescriptionUnchanged(kPalettesFile, &mPalettesStamp)) {
    mKeptPalettes.clear();
    GPropertyFile file(kPalettesFile);
    const int32_t sections = file.GetSectionCount();
    for (int32_t i = 0; i < sections; ++i) {
      const GString section = file.GetSectionName(i);
      if (!section.GetText() || !*section.GetText()) continue;
      file.SelectSection(section.GetText());
      KeptPalette kept;
      kept.name = section;
      for (int32_t c : kFileOrder) {
        // The class default goes in first, so a key that the section lacks still leaves a defined
        // colour.
        uint32_t color = kClasses[c].color;
        file.ReadColor(kClasses[c].name, color, color);
        kept.colors[c] = color;
      }
      mKeptPalettes.push_back(kept);
    }
  }
  for (const KeptPalette& kept : mKeptPalettes) {
    auto* palette = new GPalette;
    if (!palette) return;
    palette->mName = kept.name;
    for (int32_t c = 0; c < CLRS_COUNT; ++c) palette->mColors[c] = kept.colors[c];
    mPalettes.push_back(palette);
  }
}

int32_t FESystem::DefinePalette(const GColor* colors, int32_t count, const char* name) {
  // Tested before the palette is built, so a refused name uses up no handle.
  if (name && *name && FindPalette(name)) return 0;
  auto* palette = new GPalette;
  if (!palette) return 0;
  palette->mName = name ? name : "";
  // Colours past the last class are ignored, and with fewer the rest keep their defaults: three
  // colours set classes 0 to 2.
  if (colors)
    for (int32_t c = 0; c < std::min<int32_t>(count, CLRS_COUNT); ++c) palette->mColors[c] = colors[c];
  mPalettes.push_back(palette);
  return palette->mHandle;
}

int32_t FESystem::FindPalette(const char* name) {
  if (!name || !*name) return 0;
  for (GPalette* p : mPalettes)
    if (p->mName.EqualsText(name)) return p->mHandle;
  return 0;
}

GString FESystem::GetPaletteName(int32_t palette) {
  const GPalette* p = PaletteOf(palette);
  return p ? p->mName : GString("");
}

// Returns the earlier handle for a later restore; 0 or an unknown handle selects the default
// palette.
int32_t FESystem::SelectPalette(int32_t palette) {
  const int32_t before = mCurrentPalette->mHandle;
  if (palette == before) return before;
  GPalette* p = palette ? PaletteOf(palette) : nullptr;
  mCurrentPalette = p ? p : &mDefaultPalette;
  return before;
}

// Reaches only palettes in mPalettes. An unknown handle, a null color or a class out of range
// changes nothing.
void FESystem::SetPaletteColor(int32_t palette, int32_t colorClass, const GColor* color) {
  GPalette* p = PaletteOf(palette);
  if (!p || !color || colorClass < 0 || colorClass >= CLRS_COUNT) return;
  p->mColors[colorClass] = *color;
}

GColor FESystem::GetPaletteColor(int32_t colorClass) {
  return colorClass >= 0 && colorClass < CLRS_COUNT ? mCurrentPalette->mColors[colorClass] : GColor(0);
}

int FESystem::SavePalette(const char* name) {
  const GPalette* palette = nullptr;
  if (name && *name)
    for (const GPalette* p : mPalettes)
      if (p->mName.EqualsText(name)) {
        palette = p;
        break;
      }
  if (!palette) return GERR_NOTFOUND;
  GPropertyFile file(kPalettesFile);
  if (file.IsReadOnly()) return GERR_READONLY;
  file.SelectSection(name);
  for (int32_t c : kFileOrder) file.WriteColor(kClasses[c].name, palette->mColors[c], kClasses[c].color);
  // Saved here, not when the file is given back, so that a failed write is reported.
  file.Flush();
  // Still being marked as changed after the flush means that the write failed.
  return file.IsChanged() ? GERR_READONLY : GERR_NONE;
}
