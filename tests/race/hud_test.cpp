// The HUD options and layout: the defaults by language, the layout variants, the element
// rectangles against an independent Python computation, the start lights' timing, the stunt
// score's separators, the debug overlay's switch and quad count, and the options file's "hud"
// section read and written by Python's configparser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cars/cars.h"
#include "host/registry.h"
#include "race/hudopts.h"
#include "race/hudpasses.h"
#include "race/racerules.h"
#include "render/hudpasses.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bwinit.h"
#include "track/frd.h"
#include "track/frdwrite.h"

namespace {

// Runs a command through the shell and returns what it wrote to standard output, read in blocks of
// up to 4096 bytes. If the pipe can't be opened the result is an empty string, and the exit status
// from pclose is dropped, so a caller sees a failed command through the text it compares.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class Hud : public ::testing::Test {
 protected:
  // The registry value comes before Paths_Init, so the paths lead into this test's own temporary
  // directory. SaveData has to exist there because one test writes options.ini into it. A failed
  // ASSERT here ends the set-up, and the test body is then not run.
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env_.path("SaveData"));
    GmeSetup_Reset();
    RaceRules_Install();
    Hud_Install();
  }
  // Hooks, defaults and rules are globals that outlive the fixture. The start lights test leaves
  // gRaceRules pointing at an object on its own stack, which is gone by now, so the pointer must
  // be cleared before the next test.
  void TearDown() override {
    Hud_SetHooks(nullptr);
    GmeSetup_SetHudDefaults(nullptr);
    gRaceRules = nullptr;
  }
  testsupport::TempEnv env_;
};

TEST_F(Hud, DefaultsFollowTheLanguageAndKeepTheControlTips) {
  for (const teLanguage language : {kLangEnglish, kLangGerman, kLangSwedish}) {
    // Clearing the options and then setting two flags gives the reset something to undo:
    // transparency must go back to 0 while the control tips flag must survive.
    gGameOptions.hud = {};
    gGameOptions.hud.bHideControlTips = 1;
    gGameOptions.hud.bIsTransparent = 1;
    gGameOptions.language = language;
    Hud_ResetOptions();
    const auto& h = gGameOptions.hud;
    // Units 0 is miles and 1 is kilometres; of the three languages tried, English alone gets
    // miles.
    EXPECT_EQ(h.units, language == kLangEnglish ? 0 : 1) << language;
    EXPECT_EQ(h.bShowHud, 1);
    EXPECT_EQ(h.style, 0);
    EXPECT_EQ(h.bIsTransparent, 0);
    EXPECT_EQ(h.mapMode, 2);
    EXPECT_EQ(h.mapScale, 1.0f);
    EXPECT_EQ(h.damageMeter, 1);
    EXPECT_EQ(h.splitTimeMode, 3);
    // The literal 14 also pins kHudElements: another element count would give vectors of different
    // length and fail here.
    EXPECT_EQ(std::vector<uint8_t>(h.elementShown, h.elementShown + kHudElements), std::vector<uint8_t>(14, 1));
    EXPECT_EQ(h.bHideControlTips, 1) << "not reset";
  }
  // The options' reset hands the HUD's part to the HUD, after it set the language.
  gLanguage = 1;
  // The units follow from gLanguage through the whole reset: language 1 gives 1 and language 0
  // gives 0 again, so the HUD's part has to run after the language is stored.
  GmeSetup_ResetOptions();
  EXPECT_EQ(gGameOptions.hud.units, 1);
  EXPECT_EQ(gGameOptions.hud.mapScale, 1.0f);
  gLanguage = 0;
  GmeSetup_ResetOptions();
  EXPECT_EQ(gGameOptions.hud.units, 0);
}

// Style 0 lets the car decide: kind 1 gives variant 0, kind 2 gives 1, kinds 4 and 0 give 2, and
// kind 9 masked to three bits is 1, so variant 0. The other styles ignore the kind, as style 1
// with kind 2 still gives 0. Styles 6 and -1 fall to variant 2.
TEST_F(Hud, LayoutVariantByStyleAndCarKind) {
  struct Case {
    int style, kind, variant;
  } cases[] = {{0, 1, 0}, {0, 2, 1}, {0, 4, 2}, {0, 0, 2}, {0, 9, 0},  // kind: the low three bits
               {1, 2, 0}, {2, 1, 1}, {3, 1, 2}, {4, 1, 4}, {5, 1, 3}, {6, 1, 2}, {-1, 1, 2}};
  for (const Case& c : cases) {
    tCarRef car;
    car.SetIds(5, 6);
    car.kind = static_cast<uint8_t>(c.kind);
    // The layout variant is worked out from the active car and the style, so both must be in place
    // before Hud_UpdateLayoutVariant.
    GmeSetup_SetActiveCar(car);
    gGameOptions.hud.style = static_cast<HUD_teHudStyle>(c.style);
    Hud_UpdateLayoutVariant();
    EXPECT_EQ(Hud_GetLayoutVariant(), c.variant) << "style " << c.style << " kind " << c.kind;
  }
  // The damage meter's shown flag is derived from its style: 0 hides the element, and style 2
  // brings it back.
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(0);
  Hud_UpdateDamageElement();
  EXPECT_EQ(gGameOptions.hud.elementShown[kHudDamageMeter], 0);
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(2);
  Hud_UpdateDamageElement();
  EXPECT_EQ(gGameOptions.hud.elementShown[kHudDamageMeter], 1);
}

TEST_F(Hud, RectanglesMatchAnIndependentComputation) {
  Hud_BuildRects(1280, 960);
  int32_t mirror[4];
  // The four numbers are top, left, bottom, right. The mirror is 384 wide and centred: (1280 -
  // 384) / 2 = 448, and 448 + 384 = 832.
  Hud_GetElementRect(kHudMirror, mirror);
  EXPECT_EQ(std::vector<int32_t>(mirror, mirror + 4), (std::vector<int32_t>{16, 448, 148, 832}));

  for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{800, 600}}) {
    // The rectangles depend on the screen size, so they are built again for each size before any
    // is read.
    Hud_BuildRects(w, h);
    std::ostringstream ours;
    for (int e = 0; e < kHudElements; ++e)
      for (int v = 0; v < kHudVariants; ++v) {
        int32_t r[4];
        Hud_ElementRect(e, v, r);
        ours << e << ' ' << v << ' ' << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << '\n';
      }
    const std::string python = Shell("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/hud_rects.py " +
                                   std::to_string(w) + " " + std::to_string(h));
    // 14 elements times 5 variants make 70 lines. Checking the count first stops the test with a
    // clear message when Python did not run or the script broke off.
    ASSERT_EQ(std::count(python.begin(), python.end(), '\n'), 70);
    EXPECT_EQ(ours.str(), python) << w << " x " << h;
  }
  // The ones make sure that the zeros below were written by the call. Elements run from 0 to 13,
  // so 14 is the first one out of range.
  int32_t r[4] = {1, 1, 1, 1};
  Hud_ElementRect(14, 0, r);
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(4, 0));
}

// Rules that show start lights (or not, as a test drive) with the start at tick 1024.
struct LightRules : RaceRules {
  explicit LightRules(bool lights) : lights(lights) {}
  // Answers just the two questions the start lights depend on and hands the rest to the base
  // rules.
  int32_t Query(int32_t id, Cars_tCar* car) override {
    if (id == kRqStartLights) return lights;
    if (id == kRqStartTime) return 1024;
    return RaceRules::Query(id, car);
  }
  bool lights;
};

// With the start at 1024, red is lit from 896 (128 ticks before) to 959, amber from 960 (64
// before) to 1023 and green from 1024 to 1095. At 1096, 72 ticks after the start, the lamps are
// gone. The table holds both sides of each change.
TEST_F(Hud, StartLightsRunFromTheSetTimeTo72TicksAfterTheStart) {
  Cars_tCar car{};
  LightRules race(true), testDrive(false);
  struct Case {
    int32_t tick;
    const char* lamps;  // red, amber, green: lit upper case, dim lower; "-" none shown
  } cases[] = {{895, "-"}, {896, "Rag"}, {959, "Rag"}, {960, "rAg"}, {1023, "rAg"},
               {1024, "raG"}, {1095, "raG"}, {1096, "-"}, {5000, "-"}};
  for (const Case& c : cases) {
    gRaceTicks = c.tick;
    for (LightRules* rules : {&race, &testDrive}) {
      gRaceRules = rules;
      uint32_t colours[3];
      bool lit[3];
      std::string seen = "-";
      // The arrays are left uninitialised on purpose of the result: they may be read only when the
      // call returns true.
      if (Hud_StartLights(&car, colours, lit)) {
        seen.clear();
        for (int i = 0; i < 3; ++i) seen += lit[i] ? "RAG"[i] : "rag"[i];
        // A dim lamp keeps its hue with 0x44 in place of 0xFF in its channels; the alpha is full
        // either way.
        const uint32_t expected[3] = {lit[0] ? 0xFFFF0000u : 0xFF440000u, lit[1] ? 0xFFFFFF00u : 0xFF444400u,
                                      lit[2] ? 0xFF00FF00u : 0xFF004400u};
        EXPECT_EQ(std::vector<uint32_t>(colours, colours + 3), std::vector<uint32_t>(expected, expected + 3));
      }
      EXPECT_EQ(seen, rules == &race ? c.lamps : "-") << c.tick << (rules == &race ? "" : " test drive");
    }
  }
  EXPECT_FALSE(Hud_StartLights(nullptr, nullptr, nullptr));
}

TEST_F(Hud, StuntScoresHaveThousandsSeparators) {
  const std::pair<int32_t, const char*> cases[] = {{1234567, "1,234,567"}, {5000, "5,000"}, {999, "999"},
                                                   {1000000, "1,000,000"}, {1000, "1,000"}, {0, "0"},
                                                   {2000050, "2,000,050"}};
  for (const auto& [score, text] : cases) {
    // Sixteen bytes hold the longest positive score: 2,147,483,647 takes 13 characters and the
    // terminator. Groups after the first keep their leading zeros, as in 2,000,050.
    char out[16];
    Hud_FormatScore(score, out);
    EXPECT_STREQ(out, text) << score;
  }
}

TEST_F(Hud, TheDebugOverlayNeedsBothShiftKeys) {
  // No key is down in a test: the key only ever switches the overlay off, and the race set-up
  // starts with it off.
  for (int i = 0; i < 3; ++i) {
    // Called several times in a row, since a plain flip of the flag would turn the overlay on at
    // the first call.
    Hud_ToggleDebugOverlay();
    EXPECT_FALSE(Hud_IsDebugOverlayOn());
  }
  Hud_InitRace();
  EXPECT_FALSE(Hud_IsDebugOverlayOn());
}

TEST_F(Hud, TheDebugOverlaysQuadCountSumsTheSlicesSection) {
  EXPECT_EQ(Hud_ChunkQuadCount(0), 0) << "no track";
  // A ring of 32 slices (four sections) whose second section gains polygons in lists 2 and 10.
  tFlatTrack ring;
  ring.slices = 32;
  tFrdBuild build;
  ASSERT_TRUE(Frd_BuildFlat(ring, &build));
  ASSERT_GE(build.sections.size(), 4u);
  tFrdBuildSection& second = build.sections[1];
  ASSERT_FALSE(second.polys[kFrdRoadList].empty());
  // Copies of an existing road polygon are added, three to list 2 and five to list 10, so the
  // section ends up 8 above its neighbours.
  for (int i = 0; i < 3; ++i) second.polys[2].push_back(second.polys[kFrdRoadList][0]);
  for (int i = 0; i < 5; ++i) second.polys[10].push_back(second.polys[kFrdRoadList][0]);
  auto sum = [](const tFrdBuildSection& s) {
    size_t n = 0;
    for (const auto& list : s.polys) n += list.size();
    return static_cast<int>(n);
  };
  const std::vector<uint8_t> bytes = Frd_Write(build);
  // The block comes from malloc because std::free is handed to the loader along with it to release
  // it.
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  ASSERT_TRUE(Bwinit_LoadFrdBlock(block, bytes.size(), std::free));
  struct Case {
    int slice, quads;
  };
  // Eight slices share a section, so slices 8 and 15 both read the second section and 31 reads the
  // fourth. Slices outside the ring give 0.
  const Case cases[] = {{0, sum(build.sections[0])}, {8, sum(second)}, {15, sum(second)},
                        {31, sum(build.sections[3])}, {-1, 0}, {100000, 0}};
  for (const Case& c : cases) EXPECT_EQ(Hud_ChunkQuadCount(c.slice), c.quads) << c.slice;
  // The flat ring's sections start out equal, so the difference is exactly the 3 + 5 polygons
  // added above.
  EXPECT_EQ(sum(second), sum(build.sections[0]) + 8);
  Bwinit_FreeFrd();
  EXPECT_EQ(Hud_ChunkQuadCount(8), 0);
}

TEST_F(Hud, ConfigParserReadsTheHudSectionAndWeReadItsOwn) {
  Hud_ResetOptions();
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(4);
  gGameOptions.hud.mapScale = 2.5f;
  gGameOptions.hud.units = static_cast<GameSetup_units>(1);
  gGameOptions.hud.elementShown[13] = 0;
  GmeSetup_WriteOptionsFile();
  const std::string file = env_.path("SaveData/options.ini");
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string script = env_.path("hud.py");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The optionxform line keeps the case of the keys, which ConfigParser would otherwise turn to
    // lower case when it writes the file back. It also writes spaces round the equals sign, so our
    // reader has to accept that form.
    std::fputs(
        "import configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1])\n"
        "h = c['hud']\n"
        "print(h['style'], float(h['mapScale']), h['units'], h['bIsElementShown_13'], h['bIsElementShown_0'])\n"
        "h['style'] = '5'\n"
        "h['mapMode'] = '3'\n"
        "h['mapScale'] = '1.75'\n"
        "h['bIsElementShown_2'] = '0'\n"
        "with open(sys.argv[1], 'w') as out:\n"
        "    c.write(out)\n",
        f);
    // The script must be closed, and so flushed to disk, before Python is started on it.
    std::fclose(f);
  }
  EXPECT_EQ(Shell("/usr/bin/python3 " + script + " " + file), "4 2.5 1 0 1\n");
  // Clearing the options first means the non-zero values below can come from the file alone. The
  // units were not touched by the script, so they also show that our own value survived Python's
  // rewrite.
  gGameOptions.hud = {};
  GmeSetup_ReadOptionsFile();
  EXPECT_EQ(gGameOptions.hud.style, 5);
  EXPECT_EQ(gGameOptions.hud.mapMode, 3);
  // 1.75 and 2.5 have exact binary forms, so comparing the floats for equality is sound here.
  EXPECT_EQ(gGameOptions.hud.mapScale, 1.75f);
  EXPECT_EQ(gGameOptions.hud.elementShown[2], 0);
  EXPECT_EQ(gGameOptions.hud.elementShown[13], 0);
  EXPECT_EQ(gGameOptions.hud.units, 1);
}

}  // namespace
