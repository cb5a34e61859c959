// The front-end system's fonts, palettes, shapes, animations and cursor.
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "fe_fixture.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "platform/sysabort.h"
#include "support/paths.h"

namespace fetest {
namespace {

// Binary mode keeps the bytes as they are on disk, which matters because later tests cut these
// files in half or use their size as a limit. The braces make a default iterator, which marks the
// end of the stream. A file that cannot be opened gives an empty string, not a failure.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Test, MatchFontPicksTheBestScoringBuiltInFace) {
  struct Case {
    const char* faces;
    int32_t size;  // 0: none given
    int bold;      // -1: not asked
    int italic;
    const char* face;
  } cases[] = {
      {"Arial, Helvetica", 10, 1, -1, "_Arial10bfix"},  // 18 and 22 both score 0; 18 first
      {"Arial", 0, 0, -1, "_Verdana5fix"},              // the first sans-serif font without penalty
      {"Cursive", 0, -1, -1, "_Verdana5fix"},           // every candidate -3: the first wins
      {"Fantasy, Wingdings", 0, -1, -1, "_Wingdings8"},
      {"Fantasy", 0, -1, -1, "Times12"},
      {"Arial, Wingdings", 0, -1, -1, "_Verdana5fix"},  // a family ends the look at the list
      {"", 0, -1, -1, "Times12"},
      {" courier new ", 9, -1, -1, "_Courier9fix"},      // trimmed, upper-cased; 23 and 25 score 0
      {"Courier", 11, -1, -1, "_Courier14"},              // 24 is 10, one off: the scalable one wins
      {"Times", 12, 1, -1, "_Times12b"},
      {"dreadnought", 0, -1, -1, "Dreadnought16"},
      {"Vantage", 0, -1, -1, "Vantage16b"},
  };
  // The size and the flags go through locals because the table row is const. A size of 0 or a flag
  // of -1 becomes a null pointer, so "not asked" stays distinct from an asked 0: the second row
  // really asks for a face that is not bold.
  for (const Case& c : cases) {
    int32_t size = c.size;
    int bold = c.bold, italic = c.italic;
    const GString face = system_->MatchFont(c.faces, c.size ? &size : nullptr, c.bold < 0 ? nullptr : &bold,
                                            c.italic < 0 ? nullptr : &italic);
    EXPECT_STREQ(face.GetText(), c.face) << c.faces;
  }
}

TEST_F(Test, FontsLoadFromTheFileAndCreateDefineSelectAndMeasure) {
  // The demo file's four fonts, handles counting by 4.
  const int32_t body = system_->FindFont("Body"), title = system_->FindFont("Title");
  ASSERT_NE(body, 0);
  // Two steps of 4, so one more font lies between Body and Title. The selection checks below reach
  // it as body + 4.
  EXPECT_EQ(title, body + 8);
  EXPECT_EQ(system_->FindFont("body"), 0) << "names are compared with case";
  // Both start at the opposite of what is expected, so a call that left them unwritten would fail
  // the checks. The null arguments are the values this call does not want.
  int shadow = 0, bold = 1;
  GString face;
  int32_t height = 0;
  ASSERT_EQ(system_->GetFontInfo(title, nullptr, &bold, nullptr, nullptr, &shadow, nullptr, &face, nullptr, &height), 1);
  EXPECT_EQ(shadow, 1);
  EXPECT_EQ(bold, 0);
  EXPECT_STREQ(face.GetText(), "Vantage16b");
  EXPECT_GT(height, 0);
  // Handle 0 reports the default font.
  ASSERT_EQ(system_->GetFontInfo(0, nullptr, &bold, nullptr, nullptr, &shadow, nullptr, &face, nullptr, nullptr), 1);
  EXPECT_STREQ(face.GetText(), "Vantage12bi");
  // Shadow is still 1 from the Title font here, so a sum of 0 also proves that the default font's
  // value was written over it.
  EXPECT_EQ(bold + shadow, 0);

  // Reuse without a name finds the same parameters; a name always makes a new font.
  const int32_t a = system_->CreateFont(16, 0, 0, 0, 0, 0, "_Arial16", "", 1);
  ASSERT_NE(a, 0);
  EXPECT_EQ(system_->CreateFont(16, 0, 0, 0, 0, 0, "_Arial16", "", 1), a);
  const int32_t named = system_->CreateFont(16, 0, 0, 0, 0, 0, "_Arial16", "Big", 1);
  EXPECT_NE(named, a);
  EXPECT_EQ(system_->CreateFont(16, 0, 0, 0, 0, 0, "_Arial16", "Big", 1), 0) << "a name in use";
  int32_t points = 0;
  system_->GetFontInfo(named, &points, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(points, 16) << "scaled so that its ascent is the size in points";

  // Defining changes an existing font and does not make one: a handle 100 steps past the last one
  // issued is refused with 0.
  EXPECT_EQ(system_->DefineFont(named + 400, 10, 1, 0, 0, 0, 0, "_Arial16"), 0);
  EXPECT_EQ(system_->DefineFont(named, 10, 1, 0, 1, 0, 0, "_Arial16"), 1);
  int underline = 0;
  system_->GetFontInfo(named, nullptr, &bold, nullptr, &underline, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Bold was last read as 0 and underline starts at 0, so the sum reaches 2 only if the new
  // definition set both flags.
  EXPECT_EQ(bold + underline, 2);

  // SelectFont returns the font selected before, with 0 standing for the default. The chain
  // therefore runs 0, body, body + 4, and then 0 again, because the unknown handle 12345 moved the
  // selection to the default.
  EXPECT_EQ(system_->SelectFont(body), 0);
  EXPECT_EQ(system_->SelectFont(body + 4), body);
  EXPECT_EQ(system_->SelectFont(12345), body + 4);
  EXPECT_EQ(system_->SelectFont(body), 0) << "an unknown handle selected the default";
  GRect box;
  EXPECT_EQ(system_->MeasureText(GString(""), &box), 0);
  ASSERT_EQ(system_->MeasureText(GString("Hello"), &box), 1);
  EXPECT_GT(box.width, 20);
  int32_t bodyHeight = 0;
  system_->GetFontInfo(body, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &bodyHeight);
  // The line height is that of the selected font, so this relies on Body having been selected
  // again above.
  EXPECT_EQ(system_->GetLineHeight(), bodyHeight);

  // A reload forgets the handles issued before.
  system_->Reload();
  EXPECT_EQ(system_->GetFontName(named).GetLength(), 0);
  // Numbering goes on after a reload instead of starting over, so a handle kept from before cannot
  // come to mean one of the new fonts.
  EXPECT_GT(system_->FindFont("Body"), named);
}

// The print device takes a plain function, which cannot carry a capture, so the string to collect
// into is reached through this global. While it is null, printed text is dropped.
std::string* gPrinted = nullptr;
int Printed(int, const char* text) {
  if (gPrinted) *gPrinted += text;
  return 1;
}

// Scales far out of range made line heights past 32 bits (a text box of 48 then took away
// -2147483648): each is said and taken as missing (0.0); the fonts in range keep theirs.
TEST_F(Test, FontScalesOutOfRangeAreReportedAndTakenAsMissing) {
  // The file is replaced, not extended, so these eight sections are its whole content. 134217728
  // is 2^27: it fits 32 bits itself, but times a line height of 16 it is 2^31, one past the
  // largest int32_t. The other sections try values past the range on either side, infinity, a
  // value that is no number, and the bounds themselves.
  std::ofstream(Path("Data/GUI/system/fonts.gdc"), std::ios::binary | std::ios::trunc)
      << "[Tall]\nface=_Arial10fix\nscaleX=1.00\nscaleY=134217728\n\n"
         "[Huge]\nface=_Arial10fix\nscaleX=1.00\nscaleY=1e30\n\n"
         "[Deep]\nface=_Arial10fix\nscaleX=1.00\nscaleY=-3e9\n\n"
         "[Inf]\nface=_Arial10fix\nscaleX=1.00\nscaleY=inf\n\n"
         "[NaN]\nface=_Arial10fix\nscaleX=1.00\nscaleY=nan\n\n"
         "[Wide]\nface=_Arial10fix\nscaleX=2147483648\nscaleY=1.00\n\n"
         "[Plain]\nface=_Arial10fix\nscaleX=1.00\nscaleY=1.00\n\n"
         "[Big]\nface=_Arial10fix\nscaleX=100\nscaleY=-100\n";
  std::string printed;
  gPrinted = &printed;
  // The device must be on before the reload, because the messages come while the file is read. It
  // is switched off and the pointer cleared straight after, as printed is a local and the device
  // stays installed beyond this test.
  PRINT_installdevice(7, "test", Printed);
  PRINT_setdevice(7, 1);
  system_->Reload();
  PRINT_setdevice(7, 0);
  gPrinted = nullptr;

  // Besides returning the height, this leaves the font selected, and it checks that the two ways
  // of asking for the height agree. The start value of -1 keeps an unwritten result from passing
  // as the expected 0. EXPECT is used because a failing ASSERT returns without a value, which a
  // lambda returning a number does not allow.
  auto height = [&](const char* name) {
    const int32_t font = system_->FindFont(name);
    EXPECT_NE(font, 0) << name;
    int32_t h = -1, ascent = -1;
    system_->GetFontInfo(font, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ascent, &h);
    system_->SelectFont(font);
    EXPECT_EQ(system_->GetLineHeight(), h) << name;
    return h;
  };
  const int32_t plain = height("Plain");
  // The later checks compare with 0 and with a multiple of this height, so they would tell nothing
  // apart if it were 0 itself.
  ASSERT_GT(plain, 0);
  for (const char* name : {"Tall", "Huge", "Deep", "Inf", "NaN"}) {
    EXPECT_EQ(height(name), 0) << name;
    EXPECT_NE(printed.find(std::string("font ") + name + ": scaleY"), std::string::npos) << name << printed;
  }
  EXPECT_EQ(height("Wide"), plain) << "only the x scale was out of range";
  EXPECT_NE(printed.find("font Wide: scaleX"), std::string::npos) << printed;
  GRect box;
  system_->SelectFont(system_->FindFont("Wide"));
  ASSERT_EQ(system_->MeasureText(GString("Hello"), &box), 1);
  EXPECT_EQ(box.width, 0) << "drawn with no width, as a missing x scale is";
  // The bounds are inclusive and the sign is kept: if the plain height were 12, this one would
  // have to be -1200.
  EXPECT_EQ(height("Big"), -100 * plain) << "the bounds themselves are in range";
  EXPECT_EQ(printed.find("font Plain"), std::string::npos);
  EXPECT_EQ(printed.find("font Big"), std::string::npos);
}

TEST_F(Test, SavedFontsReloadWithTwoDecimalsAndAFailedWriteIsReported) {
  EXPECT_EQ(system_->SaveFont("Nobody"), GERR_NOTFOUND);
  EXPECT_EQ(system_->SaveFont(""), GERR_NOTFOUND);
  const std::string fonts = Path("Data/GUI/system/fonts.gdc");
  // Appended, so the demo fonts stay. The values are chosen to change on saving: 0.666 must be
  // rounded to 0.67 where cutting it off would give 0.66, and the lower-case face must come back
  // in the font's own spelling.
  std::ofstream(fonts, std::ios::app) << "\n[Odd]\nface=_times12\nscaleX=0.666\nscaleY=1\n";
  system_->Reload();
  ASSERT_NE(system_->FindFont("Odd"), 0);
  ASSERT_EQ(system_->SaveFont("Odd"), GERR_NONE);
  const std::string text = ReadText(fonts);
  EXPECT_NE(text.find("scaleX=0.67"), std::string::npos) << text;
  EXPECT_NE(text.find("face=_Times12"), std::string::npos) << "the face as the font names it";
  // Both searches give the first match, so they agree only if the first style key in the file is
  // the drop shadow one. An empty style key written for a font above it would move the first
  // search forward.
  EXPECT_EQ(text.find("style="), text.find("style=FEF_DROPSHADOW")) << "no style, no key";

  // A file that cannot be written (here a folder stands in its place) reports 14.
  std::filesystem::remove(fonts);
  // A folder of the same name makes opening for writing fail even for a user whom file permissions
  // would not stop.
  std::filesystem::create_directory(fonts);
  EXPECT_EQ(system_->SaveFont("Odd"), GERR_READONLY);
  EXPECT_NE(system_->FindFont("Odd"), 0) << "the font stays";
  EXPECT_EQ(system_->SavePalette("Warning"), GERR_NONE) << "other files are not touched";
}

// Scales near 2^31, or not numbers, in the fonts file (tests/gui_fesystem/hostile/
// fonts_huge_scales.gdc) are held when read: the font's measures are rounded to integers.
TEST_F(Test, FontScalesNearTheIntegerLimitsAreHeld) {
  const std::string fonts = Path("Data/GUI/system/fonts.gdc");
  std::ofstream(fonts, std::ios::app | std::ios::binary)
      << ReadText(testsupport::SourceDir() + "/tests/gui_fesystem/hostile/fonts_huge_scales.gdc");
  system_->Reload();
  int32_t unit = 0, huge = 0, unreadable = -1, ascent = 0;
  ASSERT_NE(system_->FindFont("Huge"), 0);
  // Unit is the yardstick: the limits below are multiples of its line height, not fixed pixel
  // counts.
  system_->GetFontInfo(system_->FindFont("Unit"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &unit);
  system_->GetFontInfo(system_->FindFont("Huge"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &ascent, &huge);
  system_->GetFontInfo(system_->FindFont("Unreadable"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, &unreadable);
  ASSERT_GT(unit, 0);
  // A scale past the file's range is taken as missing, as one that is no number.
  int32_t missing = -1;
  system_->GetFontInfo(system_->FindFont("Missing"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &missing);
  // Comparing with a font that has no scale at all, and not with a number, keeps the test
  // independent of what a missing scale yields.
  EXPECT_EQ(huge, missing);
  EXPECT_GE(ascent, 0);
  EXPECT_LE(ascent, unit * 100);
  EXPECT_EQ(unreadable, missing) << "a scale that is no number reads as a missing one";
}

// The page loop reloads before every page; unchanged files are not parsed again, but the tables
// must come out exactly as a fresh read gives them, and any change to a file must be seen at once.
TEST_F(Test, ReloadGivesTheFilesTablesAfreshAndSeesEveryChange) {
  const int32_t body = system_->FindFont("Body"), warning = system_->FindPalette("Warning");
  ASSERT_NE(body, 0);
  ASSERT_NE(warning, 0);
  // What a reload must forget: a font changed at run time, fonts and palettes defined at run time.
  ASSERT_EQ(system_->DefineFont(body, 30, 1, 0, 1, 0, 0, "_Courier14"), 1);
  ASSERT_NE(system_->CreateFont(16, 0, 0, 0, 0, 0, "_Arial16", "Big", 0), 0);
  const GColor red(0xffff0000u);
  ASSERT_NE(system_->DefinePalette(&red, 1, "Red"), 0);
  system_->SetPaletteColor(warning, CLRS_EDGE, &red);

  system_->Reload();
  const int32_t body2 = system_->FindFont("Body"), warning2 = system_->FindPalette("Warning");
  EXPECT_GT(body2, body) << "new handles";
  EXPECT_GT(warning2, warning);
  EXPECT_EQ(system_->GetFontName(body).GetLength(), 0) << "the old handle is unknown";
  EXPECT_EQ(system_->GetPaletteName(warning).GetLength(), 0);
  EXPECT_EQ(system_->FindFont("Big"), 0);
  EXPECT_EQ(system_->FindPalette("Red"), 0);
  // It captures nothing, so it converts to a plain function pointer, and the counter travels
  // through the void pointer. The comma makes the result 1 whatever the count is.
  auto count = [](const GString&, int32_t, void* a, void*) { return ++*static_cast<int*>(a), 1; };
  int seen = 0;
  EXPECT_EQ(system_->EnumFonts(count, &seen, nullptr), 4);
  EXPECT_EQ(system_->EnumPalettes(nullptr, nullptr, nullptr), 5) << "the file's five palettes only";
  GString face;
  // Set to 1 beforehand, since both flags were also switched on at run time above: the sum is 0
  // only if the call writes the file's values.
  int bold = 1, underline = 1;
  system_->GetFontInfo(body2, nullptr, &bold, nullptr, &underline, nullptr, nullptr, &face, nullptr, nullptr);
  EXPECT_STREQ(face.GetText(), "_Arial10fix") << "the file's face again";
  EXPECT_EQ(bold + underline, 0);
  system_->SelectPalette(warning2);
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xffff6020u)) << "the file's colour again";

  // Rewritten in place at once, to the same length: a stamp of size and time alone could miss it.
  const std::string fonts = Path("Data/GUI/system/fonts.gdc"), palettes = Path("Data/GUI/system/Palettes.gdc");
  std::string text = ReadText(fonts);
  const size_t at = text.find("[Body]");
  // Checked before the edit because replace throws when given npos as its position. The new name
  // has the same six characters, so the file keeps its length.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "[Bodz]");
  std::ofstream(fonts, std::ios::binary | std::ios::trunc) << text;
  text = ReadText(palettes);
  const size_t edge = text.find("[Warning]");
  ASSERT_NE(edge, std::string::npos);
  text.replace(edge, 9, "[Warnin2]");
  std::ofstream(palettes, std::ios::binary | std::ios::trunc) << text;
  system_->Reload();
  EXPECT_EQ(system_->FindFont("Body"), 0);
  EXPECT_NE(system_->FindFont("Bodz"), 0);
  EXPECT_EQ(system_->FindPalette("Warning"), 0);
  EXPECT_NE(system_->FindPalette("Warnin2"), 0);

  // Files that went away leave empty tables; files that come back are read again.
  std::filesystem::rename(fonts, fonts + ".away");
  std::filesystem::rename(palettes, palettes + ".away");
  system_->Reload();
  EXPECT_EQ(system_->FindFont("Bodz"), 0);
  EXPECT_EQ(system_->FindPalette("Warnin2"), 0);
  std::filesystem::rename(fonts + ".away", fonts);
  std::filesystem::rename(palettes + ".away", palettes);
  system_->Reload();
  EXPECT_NE(system_->FindFont("Bodz"), 0);
  EXPECT_NE(system_->FindPalette("Warnin2"), 0);
}

// A clock in nanoseconds since the system clock's epoch, moved on by 3600 * 10^9, which is one
// hour. With it, files written a moment ago count as changed long ago.
int64_t AnHourAhead() {
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()) +
         3600ll * 1000000000ll;
}

// Files whose last change lies well behind the clock are not read again while their identity, size
// and times stay; how editors and copies change a file must still show.
TEST_F(Test, SettledFilesAreReadAgainWhenReplacedOrResizedEvenWithTheirOldTime) {
  namespace fs = std::filesystem;
  // Set before the first reload, as a file's age is judged against this clock when the file is
  // read.
  GSetDescriptionClock(AnHourAhead);
  const std::string fonts = Path("Data/GUI/system/fonts.gdc");
  system_->Reload();  // now read with the clock far ahead: settled
  system_->Reload();
  ASSERT_NE(system_->FindFont("Body"), 0);

  // Saved as editors save: a new file renamed over the old one, same length.
  std::string text = ReadText(fonts);
  text.replace(text.find("[Body]"), 6, "[Bodz]");
  std::ofstream(fonts + ".new", std::ios::binary) << text;
  fs::rename(fonts + ".new", fonts);
  system_->Reload();
  EXPECT_EQ(system_->FindFont("Body"), 0);
  EXPECT_NE(system_->FindFont("Bodz"), 0);

  // Rewritten in place to another length, its old time put back, as a copy that keeps times does.
  system_->Reload();
  const auto time = fs::last_write_time(fonts);
  // The new name is one character longer, seven for six. With the write time put back below, the
  // size is what gives the change away.
  text.replace(text.find("[Bodz]"), 6, "[Body2]");
  std::ofstream(fonts, std::ios::binary | std::ios::trunc) << text;
  // The temporary stream above is closed at the end of its statement, so the last write is done by
  // now. Setting the time any earlier would let that write stamp the file anew.
  fs::last_write_time(fonts, time);
  system_->Reload();
  // Put back ahead of the checks, because the hook is not part of the fixture object and would
  // outlast this test.
  GSetDescriptionClock(nullptr);
  EXPECT_EQ(system_->FindFont("Bodz"), 0);
  EXPECT_NE(system_->FindFont("Body2"), 0);
}

TEST_F(Test, PalettesLoadInKeyOrderAndSaveOnlyWhatDiffersFromTheDefaults) {
  EXPECT_EQ(system_->GetPaletteColor(CLRS_HILITE), GColor(0x7f7f7fffu));
  EXPECT_EQ(system_->GetPaletteColor(12), GColor(0u));
  const int32_t warning = system_->FindPalette("Warning");
  ASSERT_NE(warning, 0);
  EXPECT_EQ(warning % 4, 0);
  const int32_t before = system_->SelectPalette(warning);
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xffff6020u));
  EXPECT_EQ(system_->GetPaletteColor(CLRS_BACKGROUND), GColor(0xffffffffu));
  EXPECT_NE(before, warning);
  EXPECT_EQ(system_->SelectPalette(warning), warning) << "selecting the current palette changes nothing";
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xffff6020u));
  EXPECT_EQ(system_->SelectPalette(0), warning);
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xff000000u)) << "0 is the default palette";
  // After selecting 0, the handle reported as current is the one seen at the start, so 0 and that
  // handle name the same palette.
  EXPECT_EQ(system_->SelectPalette(before), before) << "the default was current before too";
  // An unknown handle selects the default palette as well.
  system_->SelectPalette(warning);
  EXPECT_EQ(system_->SelectPalette(warning + 4000), warning);
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xff000000u));
  EXPECT_EQ(system_->SelectPalette(warning), before);
  system_->SelectPalette(before);

  EXPECT_EQ(system_->DefinePalette(nullptr, 0, "Warning"), 0);
  const GColor edge(0xff102030u);
  // The count is 0 although a colour is passed, so the palette's own edge colour is set by the
  // call below.
  const int32_t one = system_->DefinePalette(&edge, 0, "OneKey");
  ASSERT_NE(one, 0);
  system_->SetPaletteColor(one, CLRS_EDGE, &edge);
  system_->SetPaletteColor(0, CLRS_EDGE, &edge);  // the default palette never changes
  EXPECT_EQ(system_->GetPaletteColor(CLRS_EDGE), GColor(0xff000000u));
  // Empty names do not clash and are not matched with each other: each call makes a palette of its
  // own.
  EXPECT_NE(system_->DefinePalette(nullptr, 0, ""), system_->DefinePalette(nullptr, 0, ""));
  ASSERT_EQ(system_->SavePalette("OneKey"), GERR_NONE);
  EXPECT_EQ(system_->SavePalette(""), GERR_NOTFOUND);
  const std::string text = ReadText(Path("Data/GUI/system/Palettes.gdc"));
  const std::string section = text.substr(text.find("[OneKey]"));
  // 0xff102030 is written as alpha, red, green, blue: 255, 16, 32, 48. The second search starts
  // one past that entry and runs to the end of the file, so any further colour key fails the test.
  // If the entry is absent, npos + 1 wraps to 0 and the search covers the whole section.
  EXPECT_EQ(section.find("CLRS_", section.find("CLRS_EDGE=[255, 16, 32, 48]") + 1), std::string::npos) << section;
}

TEST_F(Test, ShapesLoadByFileAndPictureAndShareOneReferenceCountedEntry) {
  EXPECT_EQ(system_->LoadShape("[Demo norm"), 0) << "no ']'";
  EXPECT_EQ(system_->LoadShape("[Demo] "), 0);
  EXPECT_EQ(system_->LoadShape("[Demo] nope"), 0);
  // Blanks around the file and picture names are dropped and the file name's case is ignored, so
  // this and the next call name one entry. Each load adds a reference, so it takes two releases
  // below before the shape is gone.
  const int32_t a = system_->LoadShape(" [ demo ]norm ");
  ASSERT_NE(a, 0);
  EXPECT_EQ(system_->LoadShape("[DEMO] norm"), a);
  EXPECT_STREQ(system_->GetShapeName(a).GetText(), "[DEMO] norm");
  GRect source;
  GPoint hot;
  ASSERT_EQ(system_->GetShapeSize(a, &source, &hot), 1);
  EXPECT_EQ(source.width, 96);
  EXPECT_EQ(source.height, 32);
  system_->ReleaseShape(a);
  EXPECT_EQ(system_->GetShapeSize(a, nullptr, nullptr), 1);
  system_->ReleaseShape(a);
  EXPECT_EQ(system_->GetShapeSize(a, nullptr, nullptr), 0);
  system_->ReleaseShape(a);  // ignored
  // A reference cannot bring back a shape whose last one was released.
  EXPECT_EQ(system_->AddRefShape(a), 0);
}

TEST_F(Test, APictureHeaderGivesSignedTwelveBitPositions) {
  uint8_t* picture = SHAPE_alloc(4, 2, 32, kMemHigh);
  ASSERT_NE(picture, nullptr);
  tShapeView view{picture};
  // Two signed 12-bit fields share this word, and the mask keeps the four bits above each. The low
  // field 0x001 gives left = 1. The high field 0xFFF is 4095, and less 4096 that is -1, the
  // expected top.
  view.setPosition((view.position() & 0xF000F000u) | 0x0FFF0001u);
  picture[8] = 3;  // centre x
  const int32_t shape = system_->CreateShape(picture, "pos");
  ASSERT_NE(shape, 0);
  EXPECT_EQ(system_->CreateShape(picture, "pos"), shape);
  GRect source;
  GPoint hot;
  ASSERT_EQ(system_->GetShapeSize(shape, &source, &hot), 1);
  EXPECT_EQ(source.left, 1);
  EXPECT_EQ(source.top, -1);
  EXPECT_EQ(hot.x, 3);
  system_->ReleaseShape(shape);
  // One release for each of the two CreateShape calls. The picture's memory stays the test's own,
  // and is freed only after the shape is gone.
  system_->ReleaseShape(shape);
  MEM_free(picture);
}

TEST_F(Test, AnimationsFindFramesByPaddedCodeAndReadTheirRates) {
  const int32_t anim = system_->LoadAnim("Spinner");
  ASSERT_NE(anim, 0);
  EXPECT_EQ(system_->LoadAnim("Spinner"), anim);
  EXPECT_EQ(system_->LoadAnim("Missing"), 0);
  int32_t count = 0;
  ASSERT_EQ(system_->GetAnimFrameCount(anim, &count), 1);
  EXPECT_EQ(count, 4);
  EXPECT_FLOAT_EQ(system_->GetAnimFPS(anim, 2), 8.0f);
  EXPECT_EQ(system_->FindAnimFrame(anim, "fr02"), 2);
  // The whole code must match: the beginning of one finds nothing and gives -1, while a bad
  // animation handle gives an error code instead.
  EXPECT_EQ(system_->FindAnimFrame(anim, "fr"), -1);
  EXPECT_EQ(system_->FindAnimFrame(0, "fr01"), GERR_BADARGS);
  const int32_t frame = system_->GetAnimFrame(anim, 1);
  ASSERT_NE(frame, 0);
  EXPECT_EQ(system_->IsAnimFrame(anim, frame), 1);
  // Four frames mean indexes 0 to 3, so 4 is the first one out of range. Reading at 4 below gives
  // 0, not an error.
  EXPECT_EQ(system_->SetAnimFrame(anim, frame, 4), GERR_RANGE);
  EXPECT_EQ(system_->SetAnimFrame(anim, frame, 3), GERR_NONE);
  EXPECT_EQ(system_->GetAnimFrame(anim, 4), 0);

  // Frames without comments have no rate.
  const int32_t demo = system_->LoadAnim("Demo");
  EXPECT_FLOAT_EQ(system_->GetAnimFPS(demo, 0), 0.0f);
  EXPECT_EQ(system_->FindAnimFrame(demo, "down"), 2);
  system_->ReleaseAnim(demo);
  system_->ReleaseAnim(anim);
  system_->ReleaseAnim(anim);
  EXPECT_EQ(system_->GetAnimName(anim).GetLength(), 0);
  GRect source;
  EXPECT_EQ(system_->GetShapeSize(frame, &source, nullptr), 1) << "a frame shape outlives its animation";
  // GetAnimFrame handed out a reference of its own, which kept the shape alive after both
  // references to the animation were released and is given back here.
  system_->ReleaseShape(frame);
}

TEST_F(Test, ATruncatedShapeFileIsATableEntryWithoutPictures) {
  const std::string demo = ReadText(Path("Data/FeArt/Demo.fsh"));
  std::ofstream(Path("Data/FeArt/Cut.fsh"), std::ios::binary) << demo.substr(0, demo.size() / 2);
  EXPECT_EQ(system_->LoadShape("[Cut] down"), 0);
  EXPECT_EQ(system_->GetCacheCount(FECACHE_SHAPEFILES), 1);
  // The buffer holds the whole file but only half its size is passed, so a picture beyond that
  // half must be reported as absent even though its bytes are there.
  const int32_t anim = system_->CreateAnim(demo.data(), static_cast<uint32_t>(demo.size() / 2), "cut");
  ASSERT_NE(anim, 0);
  EXPECT_EQ(system_->GetAnimFrame(anim, 2), 0);
  system_->ReleaseAnim(anim);
}

TEST_F(Test, TrimmingDropsTheLeastUsedShapeFilesFirst) {
  // Three copies of one file: the one used most is kept.
  const std::string demo = ReadText(Path("Data/FeArt/Demo.fsh"));
  for (const char* name : {"BigA", "BigB", "BigC"})
    std::ofstream(Path(std::string("Data/FeArt/") + name + ".fsh"), std::ios::binary) << demo;
  EXPECT_EQ(system_->LoadShape("[BigA] norm"), system_->LoadShape("[BigA] norm"));
  system_->LoadShape("[BigB] norm");
  system_->LoadShape("[BigC] norm");
  system_->LoadShape("[BigC] down");
  ASSERT_EQ(system_->GetCacheCount(FECACHE_SHAPEFILES), 3);
  const int32_t one = static_cast<int32_t>(demo.size());
  // Room for one and a half files: one copy fits and two do not, so two of the three must go.
  system_->TrimShapeFiles(static_cast<uint32_t>(one + one / 2));
  EXPECT_EQ(system_->GetCacheCount(FECACHE_SHAPEFILES), 1);
  EXPECT_EQ(system_->GetCacheCount(FECACHE_SHAPES), 4) << "shapes keep their textures";
  system_->TrimShapeFiles(0);
  EXPECT_EQ(system_->GetCacheCount(FECACHE_SHAPEFILES), 0);
}

TEST_F(Test, TheCursorCyclesItsFramesAtMostOnceATwentiethOfASecond) {
  system_->FlushCaches();
  GSetCursorPos(GPoint(400, 300));
  // The texture the arrow is drawn with tells its frames apart.
  auto drawn = [this] {
    driver_.Clear();
    system_->DrawCursor();
    return driver_.drawn.empty() ? intptr_t{-1} : driver_.drawn.back().texture;
  };
  std::vector<intptr_t> seen;
  for (int i = 0; i < 9; ++i) {
    // 6.4 ticks for 0.05 s is 128 ticks a second, so 7 ticks are about 0.055 s and each draw moves
    // on one frame. The 6 ticks added after the loop are about 0.047 s, too short for another.
    gTicks += 7;  // more than 0.05 s (6.4 ticks)
    seen.push_back(drawn());
  }
  ASSERT_NE(seen[0], -1);
  std::set<intptr_t> distinct(seen.begin(), seen.begin() + 4);
  EXPECT_EQ(distinct.size(), 4u) << "frames 0 to 3 of the arrow";
  for (size_t i = 4; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 4]) << "the cycle has four frames";
  gTicks += 6;
  EXPECT_EQ(drawn(), seen.back()) << "not yet 0.05 s later";

  // SetCursor returns the kind shown before, so this also tells that the arrow cycled above was
  // kind 1.
  EXPECT_EQ(system_->SetCursor(4), 1);
  EXPECT_NE(drawn(), -1) << "kind 4 has one picture, shown whatever the frame";
  EXPECT_EQ(system_->SetCursor(2), 4);
  EXPECT_EQ(drawn(), -1) << "kind 2 has none";
  system_->SetCursor(0);
  EXPECT_EQ(drawn(), -1) << "kind 0 hides the cursor";
  system_->SetCursor(1);
  // ShowCursor returns the count after the change. Kind 1 was chosen again just before, so it is
  // the count alone that hides the cursor here.
  EXPECT_EQ(system_->ShowCursor(0), 0);
  EXPECT_EQ(drawn(), -1) << "a show count of 0 hides it";
  EXPECT_EQ(system_->ShowCursor(1), 1);
  EXPECT_EQ(system_->GetCursorSize(1), GSize(32, 32));
}

}  // namespace
}  // namespace fetest
