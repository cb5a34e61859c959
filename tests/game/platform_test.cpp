// The game's platform set-up: the driver table and the driver files, the display-mode choice,
// the detail level, the resource warnings, the registry reads and the checks that end the start.
#include "game/platform.h"

#include "graphics/gfxstart.h"
#include "graphics/peltro.h"
#include "graphics/realsteps.h"
#include "graphics/set3d.h"
#include "host/msgbox.h"
#include "host/registry.h"
#include "host/window.h"
#include "platform/graph.h"
#include "platform/sysabort.h"
#include "game/krv.h"
#include "game/krvpc.h"

#include "support/paths.h"
#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testsupport::TempEnv;

namespace {

// Checks the set-up's choices with tables of inputs and expected results, and its messages and
// registry reads through a test message box handler and values written under this key. The driver
// choice links many of the tests: a short name from the registry finds a table entry, the entry's
// kind gives a library name, and that name becomes a file in the driver folder. The death tests at
// the end run the whole of PlatformInit with one link of that chain broken at a time, or with no
// internet.
constexpr const char* kKey = "SOFTWARE\\Ostrelli\\Caldrevo";
constexpr uint32_t kMB = 1024u * 1024u;

TEST(PlatformDrivers, ShortNamesFindTheirEntryAndTheLibraryOfTheirKind) {
  struct Case {
    const char* name;
    int entry, dxVersion, kind;
    const char* dll;
  } cases[] = {
      {"dx", 0, 8, 0, "dx8z.dll"},
      {"voodoo2", 1, 7, 1, "voodoo2z.dll"},
      // Every Direct3D choice checks the library of entry 0.
      {"dx6", 2, 7, 0, "dx8z.dll"},
      {"dx7", 3, 7, 0, "dx8z.dll"},
  };
  for (const Case& c : cases) {
    int entry = Platform_FindDriver(c.name);
    ASSERT_EQ(entry, c.entry) << c.name;
    const tPlatformDriver& d = Platform_DriverTable()[entry];
    // The version is the table's own and doesn't follow the digit in the name: "dx6" is entry 2
    // with version 7, and plain "dx" has version 8.
    EXPECT_EQ(d.dxVersion, c.dxVersion) << c.name;
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_STREQ(Platform_DriverDll(d.kind), c.dll) << c.name;
  }
  // Exact and case-sensitive; the end marker's empty name is never a match.
  for (const char* name : {"DX", "dx8", "", "voodoo"}) EXPECT_EQ(Platform_FindDriver(name), -1) << name;
  EXPECT_EQ(Platform_FindDriver(nullptr), -1);
  // A kind without a library gives an empty string, not null, so the result can be used as text.
  EXPECT_STREQ(Platform_DriverDll(2), "");
}

TEST(PlatformDrivers, LibraryNamesBecomeTheFilesOfTheDriverFolder) {
  struct Case {
    const char* dll;
    const char* file;
  } cases[] = {{"dx8z.dll", "softz.so"}, {"DX8Z.DLL", "softz.so"}, {"voodoo2z.dll", "voodoo2z.so"},
               {"softz", "softz"},       {"softz.so", "softz.so"}, {"", ""}};
  for (const Case& c : cases) {
    char out[64];
    // The two known libraries are matched without regard to case, as "DX8Z.DLL" shows; a name that
    // doesn't end in ".dll" passes through unchanged.
    REAL_driverfile(c.dll, out, sizeof out);
    EXPECT_STREQ(out, c.file) << c.dll;
  }
  char small[4];
  // The size counts the terminator: 4 bytes hold three letters of "softz.so" and the closing zero.
  REAL_driverfile("dx8z.dll", small, sizeof small);
  EXPECT_STREQ(small, "sof");
}

// Builds a mode marked usable, so that in the tables only size, shape and depth decide.
tVideoModeEntry Mode(int w, int h, int bits) {
  tVideoModeEntry m{};
  m.width = w;
  m.height = h;
  m.bits = bits;
  m.usable = 1;
  return m;
}

TEST(PlatformDisplayMode, TheNarrowestLargeEnough43ModeOfTheDepth) {
  struct Case {
    std::vector<tVideoModeEntry> modes;  // mode n is entry n - 1
    int depth, mode, otherDepth;
  } cases[] = {
      // 1280 x 1024 is not 4:3.
      {{Mode(1280, 1024, 32), Mode(1024, 768, 32)}, 32, 2, 32},
      {{Mode(1600, 1200, 32), Mode(1024, 768, 32), Mode(1280, 960, 32)}, 32, 2, 32},
      {{Mode(800, 600, 32), Mode(1024, 768, 32)}, 32, 1, 32},
      // Too small or another depth: none, but a usable depth is remembered.
      {{Mode(640, 480, 32), Mode(1024, 768, 16)}, 32, 0, 16},
      {{Mode(1024, 768, 8)}, 32, 0, 0},
      {{}, 32, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the expected 0 shows the function wrote it, even for an empty list.
    int other = -1;
    // The result counts from 1, with 0 for no match. In the second case 1024, 1280 and 1600 are
    // all wide enough and 4:3, and 1024, the narrowest, is mode 2. With 32 bits asked and only
    // 1024 x 768 x 16 large enough, the result is 0 and the other depth 16; an 8-bit mode is not
    // remembered.
    EXPECT_EQ(Platform_ChooseMode(c.modes.data(), static_cast<int>(c.modes.size()), 800, 600, c.depth, &other),
              c.mode);
    EXPECT_EQ(other, c.otherDepth);
  }
  // A null list gives 0 even with a count of 3, and the other-depth pointer may be null as well.
  EXPECT_EQ(Platform_ChooseMode(nullptr, 3, 800, 600, 32, nullptr), 0);
}

// The memory limits are exclusive: with caps 0x1, exactly 3 MB gives level 2 and one byte more
// gives 4. With caps 0 the level goes from 8 at 15 MB to 16 one byte above. Bit 0x8000 gives 16
// even with no memory reported.
TEST(PlatformDetail, LevelFromCapabilitiesAndVideoMemory) {
  struct Case {
    uint32_t caps, memory;
    int level;
  } cases[] = {
      {0x2, 7 * kMB, 4},          {0x2, 6 * kMB, 2},     {0x1, 3 * kMB + 1, 4}, {0x1, 3 * kMB, 2},
      {0x0, 7 * kMB + 1, 8},      {0x0, 15 * kMB, 8},    {0x0, 15 * kMB + 1, 16}, {0x8000, 0, 16},
      {0x11, 3 * kMB + 1, 4},     {0x0, 0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform_DetailLevel(c.caps, c.memory), c.level) << c.caps << " " << c.memory;
}

class PlatformBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed. It reads answer_ at each call, which lets a test change the player's reply
    // between two checks. Only the first 30 characters of a text are kept for comparison.
    host::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned flags) {
      boxes_.push_back(caption + "|" + text.substr(0, 30));
      flags_.push_back(flags);
      return answer_;
    });
  }
  void TearDown() override { host::SetMessageBoxHandler(nullptr); }
  std::vector<std::string> boxes_;
  std::vector<unsigned> flags_;
  int answer_ = host::kIdOk;
};

TEST_F(PlatformBoxes, ResourceWarningsBelowTheLimits) {
  // 44040192 bytes are 42 MB. One byte less warns, the exact figure doesn't, and the disk limit
  // works the same way. OK lets the start go on with 1; Cancel ends it with 0.
  EXPECT_EQ(Platform_CheckResourcesWith(44040191ull, 1, kMinFreeDisk), 1);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Warning|Your system resources (RAM) ma"});
  EXPECT_EQ(flags_[0], host::kMbOkCancel | host::kMbIconWarning);
  boxes_.clear();
  EXPECT_EQ(Platform_CheckResourcesWith(44040192ull, 1, kMinFreeDisk), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Platform_CheckResourcesWith(44040192ull, 1, kMinFreeDisk - 1), 1);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Warning|Your hard drive has less than "});
  boxes_.clear();
  // A disk that can't be asked has room enough.
  EXPECT_EQ(Platform_CheckResourcesWith(44040192ull, 0, 0), 1);
  EXPECT_TRUE(boxes_.empty());
  answer_ = host::kIdCancel;
  EXPECT_EQ(Platform_CheckResourcesWith(44040191ull, 1, kMinFreeDisk), 0);
  EXPECT_EQ(Platform_CheckResourcesWith(44040192ull, 1, 0), 0);
}

TEST(PlatformWindow, SuspendAndStandByAreRefused) {
  for (uintptr_t query : {0u, 1u}) {
    intptr_t result = 0;
    EXPECT_EQ(Platform_DenySuspend(nullptr, 0, 536, query, 0, &result), 1);
    EXPECT_EQ(result, 0x424D5144);
  }
  intptr_t result = 7;
  // Another event of the same message is still reported as handled, but the result is left alone:
  // the 7 put in beforehand comes back.
  EXPECT_EQ(Platform_DenySuspend(nullptr, 0, 536, 7, 0, &result), 1);
  EXPECT_EQ(result, 7);
}

TEST(PlatformRegistry, DriverChoiceAndCardValues) {
  TempEnv env;
  char name[64] = "", description[128] = "";
  EXPECT_EQ(Platform_ReadDriverChoice(name), 0);
  EXPECT_EQ(Platform_ReadCardInfo(description), 0);
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", "dx7");
  EXPECT_EQ(Platform_ReadDriverChoice(name), 0);  // the device is needed too
  // The device value only has to exist: 0 is a valid device, not a missing one.
  host::RegSetDword(host::RegRoot::LocalMachine, kKey, "D3D Device", 0);
  EXPECT_EQ(Platform_ReadDriverChoice(name), 1);
  EXPECT_STREQ(name, "dx7");
  // A name longer than its buffer is cut, never overrun.
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", std::string(100, 'd'));
  EXPECT_EQ(Platform_ReadDriverChoice(name), 1);
  EXPECT_EQ(std::strlen(name), 63u);

  // With nothing stored the answer is 1, and a stored "1" turns it to 0, so this setting reads the
  // opposite way round from disableflush.
  EXPECT_EQ(Platform_GetIncludeDuplicates(), 1);
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "3D Device Description", "Caldrevo software renderer");
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "3D Card", "Kyro II");
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "includeduplicates", "1");
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "disableflush", "1");
  EXPECT_EQ(Platform_ReadCardInfo(description), 1);
  EXPECT_STREQ(description, "Caldrevo software renderer");
  EXPECT_STREQ(Platform_GetCardName(), "Kyro II");
  EXPECT_EQ(Platform_GetIncludeDuplicates(), 0);
  EXPECT_EQ(Platform_IsFlushDisabled(), 1);
}

TEST(PlatformRegistry, AFullInstallIsInstallLevel2) {
  TempEnv env;
  // The install level lives in a subkey of its own below kKey. A missing value and level 1 both
  // count as not full.
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
  EXPECT_EQ(Platform_IsFullInstall(), 0);
  host::RegSetDword(host::RegRoot::LocalMachine, key, "InstallLevel", 2);
  EXPECT_EQ(Platform_IsFullInstall(), 1);
  host::RegSetDword(host::RegRoot::LocalMachine, key, "InstallLevel", 1);
  EXPECT_EQ(Platform_IsFullInstall(), 0);
}

TEST(PlatformCard, QuirkCardsByTheirAdapterDescription) {
  struct Case {
    const char* description;
    int quirk;
  } cases[] = {
      {"PowerVR KYRO", 0},          {"PowerVR Kyro II", 1},     {"Kyro", 1},
      {"3D Prophet 4500 (64MB)", 1}, {"Hercules 3D Prophet 4000XT", 1}, {"3D Prophet 4800", 0},
      {"Software renderer", 0},     {"", 0},                    {nullptr, 0},
  };
  // The match is case-sensitive and may start anywhere: "Kyro" is found but "KYRO" isn't, and
  // "Hercules" in front does no harm. The model number counts too, as 4500 matches and 4800
  // doesn't.
  for (const Case& c : cases) EXPECT_EQ(Platform_AdapterHasQuirk(c.description), c.quirk) << c.description;
}

TEST(PlatformWindow, TheWindowedStateIsTheOppositeOfTheFullScreenBit) {
  int32_t saved = GFX_globals().flags;
  GFX_globals().flags = 0x6;
  // Only bit 0 changes: 0x6 becomes 0x7 for full screen and 0x6 again for a window, with the other
  // two bits kept.
  Platform_SetWindowedState(0);
  EXPECT_EQ(GFX_globals().flags, 0x7);
  Platform_SetWindowedState(1);
  EXPECT_EQ(GFX_globals().flags, 0x6);
  GFX_globals().flags = saved;
}

// Headless, the window is made with the game icon and takes it again from the game main.
TEST(PlatformWindow, TheWindowCarriesTheGameIcon) {
  host::Icon icon;
  ASSERT_TRUE(host::LoadIcon(testsupport::SourceDir() + "/data/demo/caldrevo.bmp", icon));
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.argb[0] >> 24, 0u);                 // a clear corner
  EXPECT_EQ(icon.argb[16 * 32 + 16] >> 24, 0xFFu);   // an opaque middle
  EXPECT_FALSE(host::LoadIcon(testsupport::SourceDir() + "/data/demo/registry.ini", icon));

  // Set before GRAPH_init so that the window already has the icon when it is made.
  GRAPH_seticon(&icon);
  GRAPH_setbackground(0xFF000000u);
  ASSERT_NE(GRAPH_init(64, 48, 0), 0u);
  host::Icon shown = GRAPH_host()->CurrentIcon();
  EXPECT_EQ(shown.width, 32);
  EXPECT_EQ(shown.argb, icon.argb);

  host::Icon small;
  small.width = small.height = 2;
  small.argb = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  const host::Icon* savedIcon = gGameIcon;
  gGameIcon = &small;
  Krv_SetWindowIcon();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The new icon may show only after a delay, so the test polls for its width, 2 instead of 32.
  // After 20 seconds it gives up, and the comparison below fails instead of the test hanging.
  while (GRAPH_host()->CurrentIcon().width != 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(GRAPH_host()->CurrentIcon().argb, small.argb);
  // gGameIcon points at a local here, so it must be put back before the test returns; the same
  // goes for the icon given to GRAPH_seticon.
  gGameIcon = savedIcon;
  GRAPH_shutdown();
  GRAPH_seticon(nullptr);
}

// The checks that end the start: each shows its message and the process ends with 0.
class PlatformInitDeath : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style googletest starts the test program afresh for each death check and runs the
    // test again up to that check. SetUp and the registry changes before the check are therefore
    // repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A complete set of values to start from, so that each check fails for the one it breaks.
    host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", "dx");
    host::RegSetDword(host::RegRoot::LocalMachine, kKey, "D3D Device", 0);
    host::RegSetString(host::RegRoot::LocalMachine, kKey, "3D Device Description", "Caldrevo software renderer");
    PELTRO_setdriverfolder(env_.dir().c_str());  // holds no driver
  }
  TempEnv env_;
};

TEST_F(PlatformInitDeath, MissingOrUnknownDriverChoiceAndMissingLibrary) {
  auto ended = testing::ExitedWithCode(kSysExitFailure);
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", "dx9");
  EXPECT_EXIT(PlatformInit(), ended, "Warning #2  \\] Caldrevo is unable to access some critical files");
  // "dx7" checks the library of entry 0: our software driver, not a "dx7z" one.
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", "dx7");
  EXPECT_EXIT(PlatformInit(), ended, "A required DLL was not found. \\(softz.so\\)");
  host::RegSetString(host::RegRoot::LocalMachine, kKey, "Peltro Driver", "voodoo2");
  EXPECT_EXIT(PlatformInit(), ended, "A required DLL was not found. \\(voodoo2z.so\\)");
  host::RegDeleteValue(host::RegRoot::LocalMachine, kKey, "D3D Device");
  // The changes add up, which also shows the order of the checks. The driver is still "voodoo2"
  // with its library missing, yet the missing device is reported, so the device is checked before
  // the library. Below, the device is still gone when the description goes too, and the message is
  // about the description, which therefore comes earlier still.
  EXPECT_EXIT(PlatformInit(), ended, "Warning #4  \\]");
  host::RegDeleteValue(host::RegRoot::LocalMachine, kKey, "3D Device Description");
  EXPECT_EXIT(PlatformInit(), ended, "Warning #3  \\]");
}

TEST_F(PlatformInitDeath, NoInternetEndsBeforeAnythingElse) {
  ::setenv("CALDREVO_INTERNET", "0", 1);
  // The driver folder is empty here as well, so getting this message and not the one about the DLL
  // shows that the connection is checked first.
  EXPECT_EXIT(PlatformInit(), testing::ExitedWithCode(kSysExitFailure), "\\[Caldrevo Online\\] Could not connect to the internet.");
  ::unsetenv("CALDREVO_INTERNET");
}

}  // namespace
