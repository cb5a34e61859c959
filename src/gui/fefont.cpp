// The front-end system's fonts: named parameters over the built-in texture fonts, the fonts file,
// and the matcher that picks a built-in font for a list of face names.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/font.h"
#include "gui/fesystem.h"
#include "gui/gproperty.h"
#include "gui/gview.h"
#include "platform/sysabort.h"
#include "render/ozsfont.h"
#include "render/texfont.h"

// Keeps a table of named fonts, each a set of scales, style bits and an index into the built-in
// texture fonts. LoadFonts parses the fonts file into kept entries and builds the table from them,
// while CreateFont and DefineFont start from a point size and work out the scales.
// CompleteFontParams then measures the texture font and stores the height and ascent ratio.
// SelectFont points mCurrentFont at one entry's parameters or at the default, and MeasureText and
// GetLineHeight read through that pointer. The texture fonts are shared and hold their scale as
// state, so it has to be set before a font is measured.
const GValueName kFEFontStyleNames[] = {
    {"FEF_ITALIC", 0, FEF_ITALIC},       {"FEF_BOLD", 0, FEF_BOLD},
    {"FEF_STRIKEOUT", 0, FEF_STRIKEOUT}, {"FEF_UNDERLINE", 0, FEF_UNDERLINE},
    {"FEF_DROPSHADOW", 0, FEF_DROPSHADOW}, {nullptr, 0, 0},
};

namespace {

const char* const kFontsFile = "system\\fonts.gdc";
// Handles 1, 5, 9 ... for the whole process.
int32_t gNextFont = 1;

// The families of the display faces (fonts 1 and 31, and 3, 29 and 30).
const char* const kDisplayFamilyA = "DREADNOUGHT";
const char* const kDisplayFamilyB = "VANTAGE";

// Ties a face name to the family code that MatchFont compares with the family in a texture font's
// attributes.
struct Family {
  const char* name;
  int32_t family;
};
// The names must be in upper case: MatchFont upper-cases each wanted face and then compares
// exactly.
const Family kFamilies[] = {
    {"ARIAL", 0x20},        {"HELVETICA", 0x20},      {"MACCARONI", 0x20},    {kDisplayFamilyA, 0x20},
    {"VERDANA", 0x20},      {"COURIER", 0x30},        {"COURIER NEW", 0x30},  {"TIMES NEW ROMAN", 0x10},
    {"TIMES ROMAN", 0x10},  {"ROMAN", 0x10},          {"TIMES", 0x10},        {"SERIF", 0x10},
    {"CURSIVE", 0x40},      {"OL'54", 0x40},
};

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, where a plain cast would drop the
// fraction.
int32_t Nearest(float v) { return static_cast<int32_t>(std::lround(v)); }

// The scale is set before the size is read, and it stays on the shared font afterwards. A font
// that is not there measures 0, which ScalesForSize and CompleteFontParams test before they
// divide.
float Height(int32_t index, float scale) {
  tFont* font = TexFont_GetFont(index);
  if (!font) return 0.0f;
  FONT_setstatef(font, kFontScaleY, scale);
  return FONT_getstatef(font, kFontSize);
}

// Works like Height: it too leaves its scale on the font and gives 0 for a missing one.
int32_t Ascent(int32_t index, float scale) {
  tFont* font = TexFont_GetFont(index);
  if (!font) return 0;
  FONT_setstatef(font, kFontScaleY, scale);
  return OzsFont_GetScaledAscent(font);
}

// The scales that make a font's ascent `size` points (4/3 pixel each) on the screen; 1.0 when
// the font has a fixed size or no measures.
void ScalesForSize(int32_t index, int32_t size, float* x, float* y) {
  *x = *y = 1.0f;
  const TexFont_tAttributes* a = TexFont_GetAttributes(index);
  // Both scales are already 1.0 here, so each early return leaves a usable result.
  if (!size || !a || a->fixed || !TexFont_GetFont(index)) return;
  const float h1 = Height(index, 1.0f);
  if (h1 == 0.0f) return;
  const float ratio = static_cast<float>(Ascent(index, 1.0f)) / h1;
  if (ratio == 0.0f) return;
  float sx, sy;
  GGetViewFactors(&sx, &sy, nullptr, nullptr);
  // With size 12, a height of 20 and an ascent of 16, the ratio is 0.8 and v is 16 / 20 = 0.8. At
  // a view factor of 1 the scale is 0.8 / 0.8 = 1.0, as the ascent already is the 16 pixels that
  // 12 points need; at a view factor of 2 it is 0.5. GetFontInfo turns this sum round.
  const float v = static_cast<float>(size) * 1.3333334f / h1;
  *x = v / (ratio * sx);
  *y = v / (ratio * sy);
}

// A scale of the fonts file: a font a hundred times its built-in size is already taller than any
// screen, and far larger ones made line heights past 32 bits that the text layouts subtract from
// their boxes. One out of range is said and taken as missing.
constexpr float kFileScaleMost = 100.0f;

float FileScale(const GString& font, const char* key, float scale) {
  // The limits themselves pass and so do negative scales; 100.5, an infinity or a NaN gives 0.0.
  // The finite test is needed as well, so that a NaN is refused plainly.
  if (std::isfinite(scale) && std::fabs(scale) <= kFileScaleMost) return scale;
  PRINT_printf(2, "LoadFonts - %s: font %s: %s %g outside -%g to %g; 0.0 taken\n", kFontsFile, font.GetText(), key,
               static_cast<double>(scale), static_cast<double>(kFileScaleMost), static_cast<double>(kFileScaleMost));
  return 0.0f;
}

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for the negative values that
  // a signed char has above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks only, not tabs. A string of nothing but blanks gives an empty one, which has to be
// caught before the second search.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// Needs index and scaleY to be set already, and has to run again whenever either changes, as the
// line height is read from the stored value.
void CompleteFontParams(FEFontParams* p) {
  p->height = Height(p->index, p->scaleY);
  p->ascentRatio = p->height != 0.0f ? static_cast<float>(Ascent(p->index, p->scaleY)) / p->height : 0.0f;
  // Stands in when the font is missing or measures nothing, so that the stored ratio is never 0.
  if (p->ascentRatio == 0.0f) p->ascentRatio = 0.78f;
}

int32_t FESystem::FaceIndex(const char* face) {
  // Compared in place against each file name up to its dot: a page switch looks up every font of
  // the fonts file, and building the 36 names each time cost more than the rest of the reload.
  const char* wanted = face ? face : "";
  // Comparing lengths first keeps a face that is only the start of a longer file name from
  // matching. A null face has length 0.
  const size_t length = std::strlen(wanted);
  for (int32_t n = 0; n < kTexFontCount; ++n) {
    const char* file = TexFont_GetFileName(n);
    // A slot without a file answers to the name NULL, the same text GetFaceName gives for it.
    const char* name = file ? file : "NULL";
    const char* dot = file ? std::strchr(file, '.') : nullptr;
    const size_t nameLength = dot ? static_cast<size_t>(dot - file) : std::strlen(name);
    if (nameLength != length) continue;
    size_t i = 0;
    while (i < length && std::toupper(static_cast<unsigned char>(name[i])) ==
                             std::toupper(static_cast<unsigned char>(wanted[i])))
      ++i;
    if (i == length) return n;
  }
  // An unknown face gives font 3, so the caller cannot tell a failed lookup from a request for
  // that font.
  return 3;
}

GString FESystem::GetFaceName(int32_t index) {
  const char* file = TexFont_GetFileName(index);
  if (!file) return GString("NULL");
  const char* dot = std::strchr(file, '.');
  // The copy is made to end the text at the dot; a name without a dot is taken whole.
  return GString(std::string(file, dot ? static_cast<size_t>(dot - file) : std::strlen(file)).c_str());
}

// A binary search, which relies on mFonts being in rising handle order. LoadFonts and CreateFont
// keep it so by taking the next handle and appending at the end. Handles start at 1, so 0 finds
// nothing.
FEFont* FESystem::FontOf(int32_t handle) const {
  auto it = std::lower_bound(mFonts.begin(), mFonts.end(), handle,
                             [](const FEFont* f, int32_t h) { return f->mHandle < h; });
  return it != mFonts.end() && (*it)->mHandle == handle ? *it : nullptr;
}

int32_t FESystem::EnumFonts(GEnumNamedFn callback, void* a, void* user) {
  if (!callback) return 0;
  for (FEFont* f : mFonts) callback(f->mName, f->mHandle, a, user);
  return static_cast<int32_t>(mFonts.size());
}

void FESystem::EnumFontFaces(GEnumFaceFn callback, void* a, void* user) {
  if (!callback) return;
  for (int32_t n = 0; n < kTexFontCount; ++n) callback(GetFaceName(n).GetText(), a, user);
}

int32_t FESystem::FindFont(const char* name) {
  // Fonts made without a name store an empty one, so an empty request must be turned away before
  // the search.
  if (!name || !*name) return 0;
  for (FEFont* f : mFonts)
    if (f->mName.EqualsText(name)) return f->mHandle;
  return 0;
}

GString FESystem::GetFontName(int32_t font) {
  const FEFont* f = FontOf(font);
  return f ? f->mName : GString("");
}

void FESystem::LoadFonts() {
  // Goes back to the default before the table is filled, so text is not drawn with an earlier
  // selection. The new fonts are appended to mFonts, which is not emptied here.
  mCurrentFont = &mDefaultFont;
  // The file is parsed again only when its bytes changed since it was read last: the page loop
  // reloads before every page. The faces are looked up again each time, as the built-in fonts
  // may have come since.
  if (!GDescriptionUnchanged(kFontsFile, &mFontsStamp)) {
    mKeptFonts.clear();
    GPropertyFile file(kFontsFile);
    const int32_t sections = file.GetSectionCount();
    for (int32_t i = 0; i < sections; ++i) {
      const GString section = file.GetSectionName(i);
      // A section without a name could not be selected or found later, so it makes no font.
      if (!section.GetText() || !*section.GetText()) continue;
      file.SelectSection(section.GetText());
      KeptFont kept;
      kept.name = section;
      file.ReadString("face", kept.face, GString(""));
      file.ReadFloat("scaleX", kept.scaleX, 0.0f);
      file.ReadFloat("scaleY", kept.scaleY, 0.0f);
      kept.scaleX = FileScale(section, "scaleX", kept.scaleX);
      kept.scaleY = FileScale(section, "scaleY", kept.scaleY);
      file.ReadFlags("style", kept.style, kFEFontStyleNames, 0);
      mKeptFonts.push_back(kept);
    }
  }
  for (const KeptFont& kept : mKeptFonts) {
    auto* font = new FEFont;
    if (!font) return;
    font->mName = kept.name;
    // The counter is not reset by a reload, so a font gets a new handle each time and callers must
    // look it up again by name.
    font->mHandle = gNextFont;
    gNextFont += 4;
    font->mParams.scaleX = kept.scaleX;
    font->mParams.scaleY = kept.scaleY;
    font->mParams.style = kept.style;
    font->mParams.index = FaceIndex(kept.face.GetText());
    font->mParams.handle = font->mHandle;
    // Comes after index and scaleY are filled in, as it measures with both.
    CompleteFontParams(&font->mParams);
    mFonts.push_back(font);
  }
}

// Gives 0 when the name is taken or the face's font has no attributes. Bold and italic are dropped
// unless the font's attributes hold 1 for them, while the other styles are taken as asked.
int32_t FESystem::CreateFont(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut,
                             const char* faces, const char* name, int reuse) {
  const bool named = name && *name;
  if (named && FindFont(name)) return 0;
  const int32_t index = FaceIndex(faces);
  const TexFont_tAttributes* a = TexFont_GetAttributes(index);
  if (!a) return 0;
  const bool useBold = bold && a->bold == 1, useItalic = italic && a->italic == 1;
  // A fixed font keeps its own size, and ScalesForSize leaves it at 1.0 whatever was asked.
  if (a->fixed) size = a->size;
  FEFontParams p;
  p.index = index;
  ScalesForSize(index, size, &p.scaleX, &p.scaleY);
  p.style = (useBold ? FEF_BOLD : 0) | (useItalic ? FEF_ITALIC : 0) | (shadow ? FEF_DROPSHADOW : 0) |
            (strikeOut ? FEF_STRIKEOUT : 0) | (underline ? FEF_UNDERLINE : 0);
  // Only an unnamed request may share an entry, though the entry found may itself have a name.
  // Comparing the scales exactly works because the same font, size and view factors give the same
  // sums.
  if (reuse && !named) {
    for (FEFont* f : mFonts)
      if (f->mParams.index == index && f->mParams.scaleX == p.scaleX && f->mParams.scaleY == p.scaleY &&
          f->mParams.style == p.style)
        return f->mHandle;
  }
  auto* font = new FEFont;
  if (!font) return 0;
  font->mName = named ? name : "";
  font->mHandle = gNextFont;
  gNextFont += 4;
  p.handle = font->mHandle;
  CompleteFontParams(&p);
  font->mParams = p;
  mFonts.push_back(font);
  return font->mHandle;
}

// Changes the entry in place, keeping its handle and name. If the font is selected, mCurrentFont
// points at these same parameters, so the change shows at once in MeasureText and GetLineHeight.
int FESystem::DefineFont(int32_t handle, int32_t size, int bold, int italic, int underline, int shadow, int strikeOut,
                         const char* faces) {
  FEFont* f = handle ? FontOf(handle) : nullptr;
  if (!f) return 0;
  FEFontParams& p = f->mParams;
  // Sets or clears one bit and leaves the others alone.
  auto set = [&p](uint32_t flag, int on) { p.style = on ? (p.style | flag) : (p.style & ~flag); };
  set(FEF_BOLD, bold);
  set(FEF_ITALIC, italic);
  set(FEF_UNDERLINE, underline);
  set(FEF_DROPSHADOW, shadow);
  set(FEF_STRIKEOUT, strikeOut);
  p.index = FaceIndex(faces);
  ScalesForSize(p.index, size, &p.scaleX, &p.scaleY);
  CompleteFontParams(&p);
  return 1;
}

// A handle of 0 or an unknown one reports the default font, and the result is 1 either way. Each
// output may be null.
int FESystem::GetFontInfo(int32_t handle, int32_t* size, int* bold, int* italic, int* underline, int* shadow,
                          int* strikeOut, GString* face, int32_t* ascent, int32_t* height) {
  const FEFont* f = handle ? FontOf(handle) : nullptr;
  const FEFontParams& p = f ? f->mParams : mDefaultFont;
  if (size) {
    *size = 0;
    // The inverse of ScalesForSize: an ascent of 16 at view factor 1 and scale 1.0 gives 0.75 * 16
    // = 12 points. A font without measures reports size 0.
    if (TexFont_GetFont(p.index) && Height(p.index, 1.0f) != 0.0f) {
      float sy;
      GGetViewFactors(nullptr, &sy, nullptr, nullptr);
      *size = Nearest(0.75f * static_cast<float>(Ascent(p.index, 1.0f)) * sy * p.scaleY);
    }
  }
  if (bold) *bold = (p.style & FEF_BOLD) ? 1 : 0;
  if (italic) *italic = (p.style & FEF_ITALIC) ? 1 : 0;
  if (underline) *underline = (p.style & FEF_UNDERLINE) ? 1 : 0;
  if (shadow) *shadow = (p.style & FEF_DROPSHADOW) ? 1 : 0;
  if (strikeOut) *strikeOut = (p.style & FEF_STRIKEOUT) ? 1 : 0;
  if (face) *face = GetFaceName(p.index);
  if (ascent) *ascent = Nearest(p.height * p.ascentRatio);
  if (height) *height = Nearest(p.height);
  return 1;
}

int FESystem::SaveFont(const char* name) {
  const FEFont* f = nullptr;
  if (name && *name)
    for (const FEFont* each : mFonts)
      if (each->mName.EqualsText(name)) {
        f = each;
        break;
      }
  if (!f) return GERR_NOTFOUND;
  GPropertyFile file(kFontsFile);
  if (file.IsReadOnly()) return GERR_READONLY;
  file.SelectSection(name);
  // The face is written as the file name up to its dot, the form that FaceIndex looks up at the
  // next load.
  file.WriteString("face", GetFaceName(f->mParams.index).GetText(), nullptr);
  file.WriteFloat("scaleX", f->mParams.scaleX, 2, 0.0f);
  file.WriteFloat("scaleY", f->mParams.scaleY, 2, 0.0f);
  file.WriteFlags("style", f->mParams.style, kFEFontStyleNames, 0);
  // Saved here, not when the file is given back, so that a failed write is reported.
  file.Flush();
  // A file still marked as changed after the flush was not written.
  return file.IsChanged() ? GERR_READONLY : GERR_NONE;
}

// Returns the handle selected before, so a caller can restore it with a second call. A handle of 0
// or an unknown one selects the default.
int32_t FESystem::SelectFont(int32_t font) {
  const int32_t before = mCurrentFont->handle;
  if (font == before) return before;
  FEFont* f = font ? FontOf(font) : nullptr;
  mCurrentFont = f ? &f->mParams : &mDefaultFont;
  return before;
}

int FESystem::MeasureText(const GString& text, GRect* out) {
  const char* chars = text.GetText();
  if (!chars || !*chars) return 0;
  tFont* font = TexFont_GetFont(mCurrentFont->index);
  if (!font) return 0;
  // Scales and slant are set on every call, because the texture font is shared and keeps whatever
  // its last user left.
  FONT_setstatef(font, kFontScaleX, mCurrentFont->scaleX);
  FONT_setstatef(font, kFontScaleY, mCurrentFont->scaleY);
  FONT_setstatef(font, kFontSlant, (mCurrentFont->style & FEF_ITALIC) ? 0.33f : 0.0f);
  tFontExtent e{};
  FONT_measuretext(font, chars, &e);
  if (out) *out = GRect(Nearest(e.top), Nearest(e.left), Nearest(e.width), Nearest(e.height));
  return 1;
}

int32_t FESystem::GetLineHeight() { return Nearest(mCurrentFont->height); }

// Scores the texture fonts against the first face in the list that kFamilies knows, and returns
// the name of the best. A null size, bold or italic means that the caller does not mind.
GString FESystem::MatchFont(const char* faces, int32_t* size, int* bold, int* italic) {
  if (!faces || !*faces) return GetFaceName(8);
  // 0 is unwanted, 1 is no preference and 2 is wanted.
  const int wantBold = !bold ? 1 : (*bold ? 2 : 0);
  const int wantItalic = !italic ? 1 : (*italic ? 2 : 0);
  bool candidate[kTexFontCount] = {};
  int score[kTexFontCount] = {};
  // Only the first 255 characters of the list count.
  const std::string list(faces, std::min<size_t>(std::strlen(faces), 255));
  for (int32_t f = 0; f < kTexFontCount; ++f) {
    const TexFont_tAttributes* a = TexFont_GetAttributes(f);
    if (!a || !a->family) continue;
    size_t at = 0;
    while (at <= list.size()) {
      const size_t comma = list.find(',', at);
      const std::string token = Upper(Trim(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      // Moving past the end stops the loop after the last face: for "A,B" the position goes 0, 2,
      // 4 with a length of 3.
      at = comma == std::string::npos ? list.size() + 1 : comma + 1;
      // These names answer at once, but only if no known face stands before them, since a known
      // one ends the loop below.
      if (token == "WINGDINGS" || token == "WINGDING") return GetFaceName(35);
      if (token == kDisplayFamilyA) return GetFaceName(31);
      if (token == kDisplayFamilyB) return GetFaceName(29);
      const Family* family = nullptr;
      for (const Family& each : kFamilies)
        if (token == each.name) {
          family = &each;
          break;
        }
      if (!family) continue;
      candidate[f] = true;
      // The highest score wins. For "Courier" at size 12 in bold, a Courier font fixed at size 10
      // that has 0 for bold scores -2 - 10 = -12, and a scalable font of another family with 1 for
      // bold scores -3 and is taken.
      int s = family->family == a->family ? 0 : -3;
      if (size && *size && a->fixed && a->size) s -= std::abs(*size - a->size);
      if ((wantBold == 2 && a->bold == 0) || (wantBold == 0 && a->bold == 2)) s -= 10;
      if ((wantItalic == 2 && a->italic == 0) || (wantItalic == 0 && a->italic == 2)) s -= 10;
      score[f] = s;
      break;
    }
  }
  int best = -1;
  // On a tie the font with the lowest index stays. With no candidate the answer is font 8, as for
  // an empty list.
  for (int32_t f = 0; f < kTexFontCount; ++f)
    if (candidate[f] && (best < 0 || score[f] > score[best])) best = f;
  return GetFaceName(best < 0 ? 8 : best);
}
