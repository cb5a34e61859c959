// Placing a track's figures from environment files that Python's configparser writes with CRLF
// line ends, as another tool would; the flag girl; the module's own profile reader.
#include <cmath>
#include <cstring>
#include <fstream>

#include "shell/gmesetup.h"
#include "shell/mathkrv.h"
#include "track/bworldsm.h"
#include "track/figures_env.h"
#include "track/frd.h"

namespace figuretest {
namespace {

// Runs the whole path from a settings file to placed figures, as often as a test has cases. A
// failed assertion inside Load leaves only Load, so the test body still goes on to its own checks.
class Placing : public Figures {
 protected:
  void SetUp() override {
    Figures::SetUp();
    // Both definitions must be on disk before a Load, since the entries name them by file.
    Define("ped.def", "SEGMENT walk 0 3\nLOOPSEGMENTFOREVER walk\n");
    Define("Comp-TurnGirl.def", "FEMALE\nSEGMENT wave 0 3\nLOOPSEGMENTFOREVER wave\n");
    // Type 5 passes over the starting line entry; the test that wants that figure sets 16.
    GmeSetup_Set32(kRsRaceType, 5);
    GmeSetup_Set32(kRsStartSlice, 10);
  }
  // Writes Tr.ini through configparser ("section|key|value" items) and loads the race's figures.
  void Load(const std::vector<std::string>& items) {
    // The last case's figures must go first: many cases use the same definition, spot and heading,
    // and a figure left standing there would have the new one refused as a duplicate.
    SceneAnim_RaceUnload();
    SceneAnim_ClearAll();
    const std::string file = Art() + "Tr.ini";
    std::vector<std::string> args = {file};
    args.insert(args.end(), items.begin(), items.end());
    bool ok = false;
    bamtest::RunPython("figures_ini.py", args, &ok);
    ASSERT_TRUE(ok);
    // Guards the premise: with bare line feeds the cases could pass without meeting a carriage
    // return.
    ASSERT_NE(bamtest::ReadFile(file).find("\r\n"), std::string::npos) << "CRLF line ends";
    SceneAnim_SetSettingsFile(file.c_str());
    SceneAnim_RaceLoad();
  }
  // Adds up the placed flags over the pool, so a slot that holds no placed figure adds nothing.
  int32_t Placed() {
    int32_t n = 0;
    for (int32_t i = 0; i < SceneAnim_FigureCount(); ++i) n += SceneAnim_Figure(i)->placed;
    return n;
  }
};

// Points are read from p0 upwards until the count is reached or one cannot be used, and later ones
// are not looked at. With p0 and p2 but no p1 the result is 1, not 2. A huge count is harmless for
// the same reason: reading ends at the missing p1. An empty p0 counts as missing and gives 0.
TEST_F(Placing, PathPointsEndAtAMissingKeyOrAPointOutOfRange) {
  struct Case {
    const char* what;
    std::vector<std::string> items;
    int32_t points;
  } cases[] = {
      {"p1 missing", {"animpathlist|count|3", "animpathlist|p0|1 0 4 0", "animpathlist|p2|1 0 12 0"}, 1},
      {"x = 600000", {"animpathlist|count|3", "animpathlist|p0|1 0 4 0", "animpathlist|p1|600000 0 8 0",
                      "animpathlist|p2|1 0 12 0"}, 1},
      {"all three", {"animpathlist|count|3", "animpathlist|p0|1 0 4 0", "animpathlist|p1|1 0 8 0.25",
                     "animpathlist|p2|1 0 12 0.5"}, 3},
      {"more keys than the count", {"animpathlist|count|2", "animpathlist|p0|1 0 4 0", "animpathlist|p1|1 0 8 0",
                                    "animpathlist|p2|1 0 12 0"}, 2},
      {"a count far beyond the keys", {"animpathlist|count|2000000000", "animpathlist|p0|1 0 4 0"}, 1},
      {"an empty point", {"animpathlist|count|2", "animpathlist|p0|", "animpathlist|p1|1 0 4 0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.items);
    ASSERT_EQ(SceneAnim_PathPointCount(), c.points);
    // Only the complete list gets here; "1 0 12 0.5" is x, y, z and heading.
    if (c.points == 3) {
      EXPECT_FLOAT_EQ(SceneAnim_PathPoints()[2].z, 12.0f);
      EXPECT_FLOAT_EQ(SceneAnim_PathPoints()[2].heading, 0.5f);
    }
  }
}

TEST_F(Placing, NumberedFiguresStopAtTheFirstMissingOne) {
  Load({"animationlist|animation1|ped.def,0,0,8,0"});
  EXPECT_EQ(Placed(), 0);
  // 0 and 1 are placed; the gap at 2 ends the reading, so 3 is not reached.
  Load({"animationlist|animation0|ped.def,0,0,8,0", "animationlist|animation1|ped.def,1,0,8,0",
        "animationlist|animation3|ped.def,2,0,8,0"});
  EXPECT_EQ(Placed(), 2);
}

// After the definition come x, y, z and heading, then optionally a hexadecimal light colour, three
// numbers of light direction, the ambient share and the added colour. The optional parts come
// whole and in that order, so the lengths are 4, 5, 8, 9 and 10. Six values break off inside the
// direction and three lack a heading, and both are refused.
TEST_F(Placing, FigureEntriesTakeFourFiveEightNineOrTenValues) {
  const tVector3 at{1.0f, 0.0f, 8.0f};
  // Without a colour of its own a figure takes the road's light, made opaque. The point must match
  // the entries' 1,0,8, because the light is looked up there.
  const uint32_t road = BWorldSm_GetLightAt(&at) | 0xFF000000u;
  struct Case {
    const char* values;
    bool placed;
    uint32_t light, added;
    float ly, ambient;
  } cases[] = {
      {"1,0,8,0", true, road, 0xFF000000u, 1.0f, 0.25f},
      {"1,0,8,0,123456", true, 0xFF123456u, 0xFF000000u, 1.0f, 0.25f},
      {"1,0,8,0,123456,0", false, 0, 0, 0, 0},
      {"1,0,8,0,123456,0,-1,0", true, 0xFF123456u, 0xFF000000u, -1.0f, 0.25f},
      {"1,0,8,0,123456,0,-1,0,0.5", true, 0xFF123456u, 0xFF000000u, -1.0f, 0.5f},
      {"1,0,8,0,123456,0,-1,0,0.5,202020", true, 0xFF123456u, 0xFF202020u, -1.0f, 0.5f},
      {"1,0,8", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    Load({std::string("animationlist|animation0|ped.def,") + c.values});
    ASSERT_EQ(Placed(), c.placed ? 1 : 0);
    if (!c.placed) continue;
    const AnimFigure* f = SceneAnim_Figure(0);
    EXPECT_EQ(f->lightColour, c.light);
    EXPECT_EQ(f->addedColour, c.added);
    EXPECT_FLOAT_EQ(f->lightDirection.y, c.ly);
    EXPECT_FLOAT_EQ(f->ambient, c.ambient);
    EXPECT_FLOAT_EQ(f->position.z, 8.0f);
    EXPECT_EQ(f->offRoad, 0);
  }
  // x = 40 lies outside the strip's -8 to 8; the figure is still created and only marked.
  Load({"animationlist|animation0|ped.def,40,0,8,0"});
  EXPECT_EQ(SceneAnim_Figure(0)->offRoad, 1) << "beside the strip, no road under it";
}

// The pair is a first point and a length, and with three points their sum must stay below 3. "0 2"
// and "1 1" both reach 2 and are kept with lengths 2 and 1; "0 3" and "1 2" reach 3, so the figure
// is hidden and its length is 0. A negative start hides it too, while a lone number leaves it
// visible without a path.
TEST_F(Placing, APathThatEndsAtTheLastPointHidesItsFigure) {
  const std::vector<std::string> points = {"animpathlist|count|3", "animpathlist|p0|1 0 4 0",
                                           "animpathlist|p1|1 0 8 0", "animpathlist|p2|1 0 12 0"};
  struct Case {
    const char* path;
    int hidden;
    int32_t length;
  } cases[] = {{"0 3", 1, 0}, {"1 2", 1, 0}, {"0 2", 0, 2}, {"1 1", 0, 1}, {"0 0", 0, 0}, {"-1 2", 1, 0}, {"0", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> items = points;
    items.push_back("animationlist|animation0|ped.def,1,0,4,0");
    items.push_back(std::string("animpathlist|animation0|") + c.path);
    Load(items);
    // A hidden figure still counts as placed.
    ASSERT_EQ(Placed(), 1);
    EXPECT_EQ(SceneAnim_Figure(0)->hidden, c.hidden);
    EXPECT_EQ(SceneAnim_Figure(0)->PathCount(), c.length);
  }
}

// The second entry matches in definition, spot and heading, so creation refuses it.
TEST_F(Placing, TheSameFigureListedTwiceIsPlacedOnce) {
  Load({"animationlist|animation0|ped.def,1,0,8,0.25", "animationlist|animation1|ped.def,1,0,8,0.25"});
  EXPECT_EQ(Placed(), 1);
}

TEST_F(Placing, TheStartingLineFigureOnlyInAStreetRace) {
  const std::vector<std::string> items = {"animationlist|startingline|Comp-TurnGirl.def"};
  GmeSetup_Set32(kRsRaceType, 5);
  Load(items);
  EXPECT_EQ(Placed(), 0);
  EXPECT_FALSE(SceneAnim_HasStartingLine());
  GmeSetup_Set32(kRsRaceType, 16);
  Load(items);
  ASSERT_EQ(Placed(), 1);
  EXPECT_TRUE(SceneAnim_HasStartingLine());
  const AnimFigure* f = SceneAnim_Figure(0);
  const tTrackSlice* slice = Track_GetSlice(10);
  // The figure stands a hundredth of a unit above the slice's own height.
  EXPECT_FLOAT_EQ(f->position.y, slice->position.y + 0.01f);
  EXPECT_FLOAT_EQ(f->position.z, slice->position.z);
  // Along +z: atan2(-1, 0) is a quarter turn back, less three quarters.
  EXPECT_NEAR(f->heading, -1.0f, 1e-5f);
  // The tail replaces the light; a malformed tail skips the figure but the line still counts.
  Load({"animationlist|startingline|Comp-TurnGirl.def,ff0000,0,-1,0,0.75,101010"});
  ASSERT_EQ(Placed(), 1);
  EXPECT_EQ(SceneAnim_Figure(0)->lightColour, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(SceneAnim_Figure(0)->ambient, 0.75f);
  // The full tail has six values after the name; this one stops inside the light direction.
  Load({"animationlist|startingline|Comp-TurnGirl.def,ff0000,0,-1"});
  EXPECT_EQ(Placed(), 0);
  EXPECT_TRUE(SceneAnim_HasStartingLine());
}

TEST_F(Placing, TheFlagFigureStandsHiddenOnItsSliceAFifthBrighter) {
  SceneAnim_RaceLoad();
  AnimFigure* f = SceneAnim_PlaceFlagFigure(20);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hidden, 1);
  EXPECT_FLOAT_EQ(f->position.z, Track_GetSlice(20)->position.z);
  // The light is read back at the figure's own position, so the expected colours follow whatever
  // the road has there.
  const uint32_t road = BWorldSm_GetLightAt(&f->position);
  const uint32_t hsv = MathKrv_RgbToHsv(road);
  // The low byte of the packed HSV is the brightness. It grows by 12/10 in whole numbers and is
  // capped: 100 becomes 120, and 220 would be 264 but stays at 255. The added colour keeps the
  // road's light unraised.
  const uint32_t brighter = MathKrv_HsvToRgb((hsv & ~0xFFu) | std::min<uint32_t>(255, (hsv & 0xFF) * 12 / 10));
  EXPECT_EQ(f->lightColour, brighter | 0xFF000000u);
  EXPECT_EQ(f->addedColour, road | 0xFF000000u);
  EXPECT_EQ(SceneAnim_PlaceFlagFigure(100000), nullptr) << "no such slice";
  SceneAnim_RaceUnload();
  EXPECT_EQ(SceneAnim_FigureCount(), 0);
  EXPECT_FALSE(SceneAnim_Loaded());
}

// Section and key names match in either case, but spaces belong to the key and the value, so
// "spaced" does not find " spaced ". An empty value and a key above the first section both count
// as not found.
TEST_F(Placing, TheProfileReaderTrimsNothingAndDropsOnlyACarriageReturn) {
  const std::string file = Art() + "reader.ini";
  // With "long=" the line has 705 characters; cut to 515 it leaves 510 of the value. The key after
  // it must still be found, so the cut-off rest may not disturb the next line.
  std::string longValue(700, 'v');
  // Binary mode keeps the mixed line ends exactly as written on every platform.
  std::ofstream(file, std::ios::binary) << "top=before any section\n[First]\r\nKey=crlf\r\nbare=lf\n"
                                        << " spaced = kept\nempty=\n[second]\nlong=" << longValue << "\n"
                                        << "last=no line feed";
  IniCache_Clear();
  char out[1024];
  struct Case {
    const char *section, *key;
    int found;
    std::string value;
  } cases[] = {
      {"first", "KEY", 1, "crlf"},
      {"FIRST", "bare", 1, "lf"},  // the f stays: only a carriage return is dropped
      {"first", " spaced ", 1, " kept"},
      {"first", "spaced", 0, ""},
      {"first", "empty", 0, ""},
      {"first", "top", 0, ""},
      {"second", "long", 1, std::string(515 - 5, 'v')},  // the line cut to 515 characters
      {"second", "last", 1, "no line feed"},
      {"second", "key", 0, ""},
      {"third", "key", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // The marker shows whether the buffer was written: on a miss the reader returns 0 and does not
    // even copy the default.
    std::strcpy(out, "untouched");
    EXPECT_EQ(IniCache_GetString(c.section, c.key, "default", out, sizeof out, file.c_str()), c.found);
    EXPECT_EQ(std::string(out), c.found ? c.value : "untouched");
  }
  // Room for three characters and the terminator: "crlf" is shortened to "crl" and still reported
  // as found.
  char small[4];
  EXPECT_EQ(IniCache_GetString("first", "key", "", small, sizeof small, file.c_str()), 1);
  EXPECT_STREQ(small, "crl");
  EXPECT_EQ(IniCache_GetString("first", "key", "", out, sizeof out, (Art() + "missing.ini").c_str()), 0);
}

}  // namespace
}  // namespace figuretest
