/*
 * Checks how the options record travels to SaveData/options.ini and back, how a player's own .ini
 * file is named and filled, and how the display mode list is built. The code under test works on
 * global records such as gGameOptions, gGmeMachine and gGmeSetupPersona, so the fixture resets
 * them before each of its tests and points the installation path at a temporary folder. A test
 * then changes a record or writes a file by hand, runs the save or load call and compares the
 * file's text or the record's fields. One test hands the file to Python's configparser, so the
 * format is also judged by an independent reader.
 */
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"

#include "host/registry.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;

namespace {

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has to be in the registry before Paths_Init runs, so that the files of the tests
    // land under the temporary folder.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env.path("SaveData"));
    // This is the language the tests expect in the options, whatever number the file holds.
    gLanguage = 1;
    gGmeMachine = tGmeMachine{};
    GfxMode_SetSource(nullptr);
    GmeSetup_ResetOptions();
  }
  // The persona is global too: left filled, it would give the next test a player file name.
  void TearDown() override { gGmeSetupPersona = tGmeSetupPersona{}; }
  std::string OptionsFile() const { return env.path("SaveData/options.ini"); }

  // Runs Python's configparser on a script; its output is the answer.
  std::string Python(const std::string& script) {
    WriteFile(env.path("check.py"), script);
    // Error output is joined to the normal output, so a Python exception shows up in the failed
    // comparison instead of being lost.
    std::string cmd = "/usr/bin/python3 " + env.path("check.py") + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }

  TempEnv env;
};

}  // namespace

TEST_F(Options, WrittenFileReadsBackWithEveryDefault) {
  GmeSetup_WriteOptionsFile();
  std::string text = ReadFile(OptionsFile());
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("[Options]\r\nlanguage=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("gamma=1.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("[audio.Dealer_9]"), std::string::npos);
  EXPECT_EQ(text.find("[joyInfo_0]"), std::string::npos);  // no controllers stored

  // Scramble the record, read the file back and write it again: every key must come back.
  std::memset(static_cast<void*>(&gGameOptions), 0x5A, sizeof gGameOptions);
  // The fill would leave a nonzero controller count, while the file just written has no joyInfo
  // section to go with it.
  gGameOptions.input.numJoy = 0;
  GmeSetup_ReadOptionsFile();
  // A save keeps sections it finds in an existing file, so the old one is removed: the second text
  // must come from the record alone.
  std::filesystem::remove(OptionsFile());
  GmeSetup_WriteOptionsFile();
  EXPECT_EQ(ReadFile(OptionsFile()), text);
  const tGameOptions& back = gGameOptions;
  EXPECT_EQ(back.audio.station, 2);
  EXPECT_EQ(back.input.effectVol[2], 50u);
  EXPECT_EQ(back.input.tuning[3], 256u);
  EXPECT_EQ(back.cameras.types[3], 4);
  EXPECT_FLOAT_EQ(back.input.mouseDZC, 0.1f);
}

TEST_F(Options, ConfigparserReadsOursAndWeReadItsFile) {
  gGameOptions.input.ctrlMap[3] = 0x80000001u;  // high bits travel as a negative "%d"
  // The doubled sign stores a single one, "Card 100% fast". That is why the script turns
  // interpolation off: configparser would otherwise take the % as the start of a reference.
  std::snprintf(gGameOptions.graphics.videocardname, 64, "Card 100%% fast");
  GmeSetup_WriteOptionsFile();
  std::string out = Python(
      "import configparser\n"
      "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
      "c.optionxform = str\n"
      "c.read(r'" + OptionsFile() + "')\n"
      "print(c.sections()[:4], c['audio']['station'], c['graphics']['gamma'], c['input']['ctrlMap_3'],"
      " c['graphics']['videocardname'], c['audio.Dealer_3']['colorlist'], len(c['cameras']))\n"
      "c['audio']['station'] = '4'\n"
      "c['hud']['mapScale'] = '2'\n"
      "c['graphics']['videocardname'] = '  Other card  '\n"
      "c['tqnLogin']['pitName'] = ''\n"
      "with open(r'" + OptionsFile() + "', 'w') as f: c.write(f)\n");
  // 0x80000001 as a signed 32-bit number is -2147483648 + 1 = -2147483647. The last number is the
  // count of keys in [cameras], and strict=True makes a duplicate section or key an error.
  EXPECT_EQ(out,
            "['Options', 'tqnLogin', 'audio', 'audio.Dealer_0'] 2 1.000000 -2147483647 Card 100% fast 0 "
            "29\n");
  GmeSetup_ResetOptions();
  // The text differs from the empty value in the file, so a reader that skipped empty text values
  // would leave "kept" behind.
  std::strcpy(gGameOptions.pitName, "kept");
  GmeSetup_ReadOptionsFile();
  EXPECT_EQ(gGameOptions.audio.station, 4);
  EXPECT_FLOAT_EQ(gGameOptions.hud.mapScale, 2.0f);  // a whole number typed by hand
  // configparser writes the value with its outer spaces and puts spaces around the equals sign;
  // the reader has to strip them.
  EXPECT_STREQ(gGameOptions.graphics.videocardname, "Other card");
  EXPECT_EQ(gGameOptions.input.ctrlMap[3], 0x80000001u);
  EXPECT_STREQ(gGameOptions.pitName, "");  // a text key reads its empty value
  EXPECT_EQ(gGameOptions.language, 1);
}

// A number key with an empty value leaves station at its default 2, unlike a text key, which
// becomes empty. [Graphics] and GAMMA also show that section and key names match in either case,
// and language=3 gives way to the installation's 1.
TEST_F(Options, EmptyValueKeepsTheDefaultAndLanguageFollowsTheInstallation) {
  WriteFile(OptionsFile(), "[Options]\nlanguage=3\n[audio]\nstation=\nmenuVolume = 40\n[Graphics]\nGAMMA=0.5\n");
  GmeSetup_ReadOptionsFile();
  EXPECT_EQ(gGameOptions.language, 1);
  EXPECT_EQ(gGameOptions.audio.station, 2);
  EXPECT_EQ(gGameOptions.audio.menuVolume, 40);
  EXPECT_FLOAT_EQ(gGameOptions.graphics.gamma, 0.5f);
}

TEST_F(Options, GraphicsDefaultsFollowTheProcessor) {
  struct {
    uint32_t mhz;
    int view, track, car, sfx, shaded, chrome, slow;
  } const cases[] = {
      {400, 3, 3, 2, 1, 1, 1, 1},
      {250, 3, 4, 2, 2, 0, 0, 1},
      {700, 1, 1, 0, 0, 2, 3, 0},
      {0, 0, 0, 0, 0, 2, 3, 0},  // no clock known: the fastest level
  };
  for (const auto& c : cases) {
    // The clock is the one machine value that varies; the others stay as SetUp cleared them. A
    // clock of 0 must not be ranked below 250 MHz, and the window stays 800 wide at 16 bits in
    // each row.
    gGmeMachine.cpuMHz = c.mhz;
    GmeSetup_ApplyGraphicsOptions();
    const auto& g = gGameOptions.graphics;
    EXPECT_EQ(g.viewDistance, c.view) << c.mhz;
    EXPECT_EQ(g.trackDetail, c.track) << c.mhz;
    EXPECT_EQ(g.carDetail, c.car) << c.mhz;
    EXPECT_EQ(g.specialFXlevel, c.sfx) << c.mhz;
    EXPECT_EQ(g.carsShaded, c.shaded) << c.mhz;
    EXPECT_EQ(g.carChrome, c.chrome) << c.mhz;
    EXPECT_EQ(g.cpuIsSlow, c.slow) << c.mhz;
    EXPECT_EQ(g.desiredWindowWidth, 800);
    EXPECT_EQ(g.desiredWindowBpp, 16);
  }
}

TEST_F(Options, StartupLoadWritesOnlyWhenSomethingChanged) {
  GmeSetup_LoadOptions();  // no file: written
  ASSERT_TRUE(std::filesystem::exists(OptionsFile()));
  WriteFile(OptionsFile(), ReadFile(OptionsFile()) + "\r\n[extra]\r\nmine=1\r\n");
  // The time is compared as well as the text, since a rewrite with identical content would pass a
  // text comparison.
  auto stamp = std::filesystem::last_write_time(OptionsFile());
  std::string before = ReadFile(OptionsFile());
  GmeSetup_LoadOptions();  // same machine: untouched
  EXPECT_EQ(ReadFile(OptionsFile()), before);
  EXPECT_EQ(std::filesystem::last_write_time(OptionsFile()), stamp);
  std::strcpy(gGmeMachine.videoCardName, "New card");
  GmeSetup_LoadOptions();  // new card: rewritten, other sections kept
  std::string after = ReadFile(OptionsFile());
  EXPECT_NE(after.find("videocardname=New card"), std::string::npos);
  EXPECT_NE(after.find("[extra]\r\nmine=1"), std::string::npos);
}

TEST_F(Options, TheTunesAreSavedAfterTheOptionsFileOnlyOnceInstalled) {
  // The hook is a plain function pointer, so its lambda can't capture; it reaches these through
  // static storage. They outlive the test, hence the clearing and assigning by hand.
  static std::vector<bool> fileThere;
  fileThere.clear();
  static std::string file;
  file = OptionsFile();
  GmeSetup_WriteOptionsFile();  // nothing installed: only the options file
  // With the file gone, the hook can record true only if the save has put it back before calling
  // the hook.
  std::filesystem::remove(file);
  const tGmeSetupOptionsHooks hooks = {[] { fileThere.push_back(std::filesystem::exists(file)); }};
  GmeSetup_SetOptionsHooks(&hooks);
  GmeSetup_WriteOptionsFile();
  GmeSetup_SaveOptions();
  GmeSetup_SetOptionsHooks(nullptr);
  GmeSetup_WriteOptionsFile();
  // One entry comes from GmeSetup_WriteOptionsFile and one from GmeSetup_SaveOptions; the writes
  // before installing and after removing the hooks add none.
  EXPECT_EQ(fileThere, (std::vector<bool>{true, true}));
}

TEST_F(Options, FailedSaveKeepsTheOldFile) {
  GmeSetup_WriteOptionsFile();
  std::string before = ReadFile(OptionsFile());
  // The temporary file can't be made: a folder is in its way.
  std::filesystem::create_directories(OptionsFile() + ".tmp");
  // The changed station makes a save that did get through visible in the text.
  gGameOptions.audio.station = 4;
  GmeSetup_WriteOptionsFile();
  EXPECT_EQ(ReadFile(OptionsFile()), before);
}

TEST_F(Options, PlayerFileNameAndRecord) {
  char name[512];
  EXPECT_EQ(GmeSetup_PlayerIniName(name, sizeof name), 0);  // nothing handed over
  tGmeSetupPersona& net = gGmeSetupPersona;
  net.shardId = "3";
  EXPECT_EQ(GmeSetup_PlayerIniName(name, sizeof name), 0);  // no persona
  net.personaName = "Speedy Joe";
  ASSERT_EQ(GmeSetup_PlayerIniName(name, sizeof name), 1);
  EXPECT_EQ(std::string(name), std::string(Paths_GetPath(1)) + "P3_Speedy Joe.ini");
  // Separators, ".." and control characters in a persona give 0 and no name, so the name can't
  // lead to another folder.
  for (const char* bad : {"../evil", "a/b", "a\\b", "..", "tab\there", "nl\n"}) {
    net.personaName = bad;
    EXPECT_EQ(GmeSetup_PlayerIniName(name, sizeof name), 0) << bad;
  }
  net.personaName = "Joe";

  GmeSetup_Reset();
  tCarRef car;
  // activeCar takes the first id alone, while the drag record's section [CAR 44 12] is named by
  // both.
  car.SetIds(44, 12);
  GmeSetup_SetActiveCar(car);
  GmeSetup_SavePlayerOptions(nullptr);
  std::string text = ReadFile(env.path("SaveData/P3_Joe.ini"));
  EXPECT_NE(text.find("activeCar=44\r\n"), std::string::npos);
  EXPECT_NE(text.find("faveCarNums[0]=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("chatchannel=1\r\n"), std::string::npos);

  float dial = 9.5f, best = 11.25f;
  GmeSetup_SaveDragRecord(car, &dial, &best);
  // Values that were never saved make sure the numbers checked next come from the file.
  dial = best = -1;
  GmeSetup_LoadDragRecord(car, &dial, &best);
  EXPECT_FLOAT_EQ(dial, 9.5f);
  EXPECT_FLOAT_EQ(best, 11.25f);
  EXPECT_NE(ReadFile(env.path("SaveData/P3_Joe.ini")).find("[CAR 44 12]"), std::string::npos);

  // The new file leaves out faveCarNums[0], which was 1 before. After loading it reads "0", so a
  // missing key does not keep the earlier value.
  WriteFile(env.path("SaveData/P3_Joe.ini"), "[Options]\nfaveCarNums[2]=42\nlastlevel=7\n");
  GmeSetup_LoadPlayerOptions();
  EXPECT_EQ(gPlayerOptions.lastLevel, 7);
  EXPECT_STREQ(GmeSetup_LocalPlayer().faveNumbers[2], "42");
  EXPECT_STREQ(GmeSetup_LocalPlayer().faveNumbers[0], "0");
}

TEST(DisplayModes, ListsUsableModesOnly) {
  // Of the 40 modes reported, 39 are usable and the list stops at 30. Mode i has id 100 + i and
  // width 640 + 16 * i, so i = 1 gives 656 and odd ones have 32 bits.
  GfxMode_SetSource([](GfxModeReport report, void* ctx) {
    for (int i = 0; i < 40; ++i) report(ctx, 100 + i, 640 + 16 * i, 480, i % 2 ? 32 : 16, i != 3);
  });
  GfxMode_Refresh();
  EXPECT_EQ(GfxMode_Count(), 30);
  EXPECT_EQ(GfxMode_IdAt(3), 104);  // mode 103 was not usable
  EXPECT_STREQ(GfxMode_Text(0), "640 x 480 (16 bpp) ");
  EXPECT_STREQ(GfxMode_ShortText(1), "656 x 480");
  EXPECT_STREQ(GfxMode_Text(30), "error");
  EXPECT_EQ(GfxMode_Select(105), 32);
  // Id 105 is i = 5, with width 640 + 80 = 720, but it sits at index 4 because 103 was left out.
  EXPECT_EQ(gGameOptions.graphics.graphicsModeIndex, 4);
  EXPECT_EQ(gGameOptions.graphics.desiredWindowWidth, 720);
  EXPECT_EQ(GfxMode_CurrentId(), 105);
  EXPECT_EQ(GfxMode_Select(999), 30);  // not listed: the first entry
  EXPECT_EQ(GfxMode_CurrentId(), 100);
  // The last index is 29, so 30 is one past the end and must not change which mode is current.
  GfxMode_SetCurrent(30);
  EXPECT_EQ(GfxMode_CurrentId(), 100);
  GfxMode_SetSource(nullptr);
}
