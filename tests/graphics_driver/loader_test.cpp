// The driver layer's contract: the entry table, the loading rules and their failure texts, the
// contexts, the rectangle adapter, the records that cross the interface, and the driver choice.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "host/registry.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// Loads small fake drivers from a test folder and checks what the loader accepts, what it reports
// and which entry pointers it leaves set. The Loader fixture sends reports into gReports and names
// the folder; a successful load fills the global PELTRO_ pointers, which the tests call or compare
// with null, and unloading clears them. The entry table and the record layouts are checked without
// loading a driver.
std::vector<std::string> gReports;
// Copies the text into a string, so the message stays readable after the caller's buffer is gone.
int CaptureReport(const char* text) {
  gReports.push_back(text);
  return 0;
}
void QuietLog(const char*) {}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    PELTRO_setreport(CaptureReport);
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(testsupport::InBuild(CALDREVO_FAKE_DRIVERS).c_str());
    ::unsetenv("PELTRO_DRIVERNAME");
  }
  // The driver is unloaded first, while reports and log lines are still captured; only then are
  // the callbacks taken away.
  void TearDown() override {
    PELTRO_loaddriver(nullptr);
    ::unsetenv("PELTRO_DRIVERNAME");
    PELTRO_setreport(nullptr);
    PELTRO_setlog(nullptr);
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it covers the unloading
  // too.
  testsupport::TempEnv env_;
};

// Rows are compared by index, so the order of the table matters as well as its contents. The
// number after @ is the size of the arguments in bytes, four for each: _PELTRO_setvideomode@12
// takes three.
TEST(EntryTable, NamesArgumentSizesAndRequiredFlags) {
  struct Row {
    const char* decorated;
    int bytes;
    bool required;
  };
  const Row expected[] = {
      {"_PELTRO_about@0", 0, true},           {"_PELTRO_is@0", 0, true},
      {"_PELTRO_init@0", 0, true},            {"_PELTRO_restore@0", 0, true},
      {"_PELTRO_selectdisplay@4", 4, true},   {"_PELTRO_setvideomode@12", 12, true},
      {"_PELTRO_window@4", 4, true},          {"_PELTRO_lockwindow@0", 0, true},
      {"_PELTRO_unlockwindow@4", 4, true},    {"_PELTRO_clearwindow@0", 0, true},
      {"_PELTRO_flushwindow@0", 0, true},     {"_PELTRO_pageflip@0", 0, true},
      {"_PELTRO_sync@4", 4, true},            {"_PELTRO_clip@16", 16, true},
      {"_PELTRO_setstate@8", 8, true},        {"_PELTRO_getstate@4", 4, false},
      {"_PELTRO_talloc@20", 20, true},        {"_PELTRO_tupdate@12", 12, true},
      {"_PELTRO_tupdaterect@36", 36, true},   {"_PELTRO_tfree@4", 4, false},
      {"_PELTRO_treset@0", 0, true},          {"_PELTRO_settexture@4", 4, true},
      {"_PELTRO_readrect@24", 24, false},     {"_PELTRO_writerect@24", 24, false},
      {"_PELTRO_readrect@20", 20, false},     {"_PELTRO_writerect@20", 20, false},
      {"_PELTRO_drawpoint@4", 4, true},       {"_PELTRO_drawline@8", 8, true},
      {"_PELTRO_drawtri@12", 12, true},       {"_PELTRO_drawquad@16", 16, true},
      {"_PELTRO_drawpointmesh@12", 12, true}, {"_PELTRO_drawlinemesh@12", 12, true},
      {"_PELTRO_drawtrimesh@12", 12, true},   {"_PELTRO_drawquadmesh@12", 12, true},
      {"_PELTRO_drawlinestrip@12", 12, true}, {"_PELTRO_drawtristrip@12", 12, true},
      {"_PELTRO_drawtrifan@12", 12, true},    {"_PELTRO_drawsprite@8", 8, false},
      {"_PELTRO_drawspritemesh@12", 12, false}, {"_PELTRO_createwindow@16", 16, false},
      {"_PELTRO_destroywindow@4", 4, false},  {"_PELTRO_getwindowtexture@4", 4, false},
  };
  static_assert(sizeof expected / sizeof expected[0] == kPeltroEntryCount);
  const tPeltroEntry* table = PELTRO_entries();
  for (int i = 0; i < kPeltroEntryCount; ++i) {
    SCOPED_TRACE(expected[i].decorated);
    EXPECT_STREQ(table[i].decorated, expected[i].decorated);
    EXPECT_EQ(table[i].argumentBytes, expected[i].bytes);
    EXPECT_EQ(table[i].required, expected[i].required);
    EXPECT_NE(table[i].slot, nullptr);
    // Comparing addresses shows that the lookup returns the table's own row, and that no earlier
    // row has the same decorated name.
    EXPECT_EQ(PELTRO_findentry(expected[i].decorated), &table[i]);
  }
  // The 20-byte rectangle forms are the only ones the contexts leave out.
  EXPECT_FALSE(PELTRO_findentry("_PELTRO_readrect@20")->inContext);
  EXPECT_TRUE(PELTRO_findentry("_PELTRO_readrect@24")->inContext);
  // The two rectangle forms differ only after the @, so the plain symbol of the shorter one
  // carries its size to stay distinct.
  EXPECT_STREQ(PELTRO_findentry("_PELTRO_readrect@20")->symbol, "PELTRO_readrect20");
}

TEST(DriverRecords, LayoutsKeepTheirOrder) {
  EXPECT_EQ(sizeof(tVideoModeEntry), 40u);
  EXPECT_EQ(offsetof(tVideoModeEntry, bits), 8u);
  EXPECT_EQ(offsetof(tVideoModeEntry, usable), 16u);
  EXPECT_EQ(offsetof(tVideoModeEntry, maxBuffers), 20u);
  EXPECT_EQ(offsetof(tVideoModeEntry, maxBuffersDepth), 24u);
  EXPECT_EQ(offsetof(tDriverInfo, version), 8u);
  EXPECT_EQ(offsetof(tDriverInfo, caps), 12u);
  EXPECT_EQ(offsetof(tDriverInfo, minTextureWidth), 16u);
  EXPECT_EQ(offsetof(tDriverInfo, maxTextureHeight), 32u);
  EXPECT_EQ(offsetof(tDriverInfo, maxTextureFormat), 44u);
  // Widened addresses keep their order.
  EXPECT_LT(offsetof(tDriverInfo, textureFormats), offsetof(tDriverInfo, maxPaletteKind));
  EXPECT_LT(offsetof(tDriverInfo, modes), offsetof(tDriverInfo, videoMemory));
  EXPECT_LT(offsetof(tDriverInfo, renderLevel), offsetof(tDriverInfo, description));
  // The second vertex is the first with one more coordinate pair at the end: 32 bytes plus 8 makes
  // 40, and u2 starts at 32 where the shorter record stops.
  EXPECT_EQ(sizeof(tDriverVertex), 32u);
  EXPECT_EQ(sizeof(tDriverVertex2), 40u);
  EXPECT_EQ(offsetof(tDriverVertex, colour), 16u);
  EXPECT_EQ(offsetof(tDriverVertex, u), 24u);
  EXPECT_EQ(offsetof(tDriverVertex2, u2), 32u);
}

TEST_F(Loader, LoadsAGoodDriverAndSetsItsInterfaceVersion) {
  ASSERT_EQ(PELTRO_loaddriver("full"), 1);
  EXPECT_EQ(PELTRO_getcontext(), 1);
  EXPECT_NE(std::string(PELTRO_loadedfile()).find("/fullz.so"), std::string::npos);  // "full" then "fullz"
  EXPECT_EQ(PELTRO_getstate(kStateVersion), kDriverInterfaceOpen);
  EXPECT_NE(PELTRO_drawtri, nullptr);
  EXPECT_EQ(PELTRO_drawsprite, nullptr);  // optional, absent
  // A null name unloads: the slots go back to null and context 0 becomes current again.
  PELTRO_loaddriver(nullptr);
  EXPECT_EQ(PELTRO_drawtri, nullptr);
  EXPECT_EQ(PELTRO_getcontext(), 0);
}

TEST_F(Loader, FailureTextsFollowTheInstalledVersion) {
  struct Case {
    const char* version;  // InstalledVersion bytes 3 and 7, or null for none
    std::string expected;
  };
  const Case cases[] = {
      {"\x08\x01", "PELTRO_opendll - LOADLIBRARY FAILED ON \"nothere\".\nGETLASTERROR CODE IS "},
      {"\x07\x00", "You have DirectX 7.0. Please install DirectX 8.\nCould not load \"nothere\""},
      {nullptr, "You do not have DirectX 8. Please install DirectX 8.\nCould not load \"nothere\""},
  };
  for (const Case& c : cases) {
    gReports.clear();
    // Removes the value left by the previous case; without this the null case would still find
    // version 7.
    host::RegDeleteKey(host::RegRoot::LocalMachine, "Software\\Microsoft\\DirectX");
    if (c.version) {
      host::RegValue v;
      v.type = host::kRegBinary;
      // Only bytes 3 and 7 carry the version, so "\x08\x01" is stored as 0 0 0 8 0 0 0 1. The
      // bytes are read by index, which lets the second be zero in "\x07\x00".
      v.data = {0, 0, 0, static_cast<uint8_t>(c.version[0]), 0, 0, 0, static_cast<uint8_t>(c.version[1])};
      host::RegCreateKey(host::RegRoot::LocalMachine, "Software\\Microsoft\\DirectX");
      host::RegSet(host::RegRoot::LocalMachine, "Software\\Microsoft\\DirectX", "InstalledVersion", v);
    }
    EXPECT_EQ(PELTRO_opendll("nothere"), 0);
    ASSERT_EQ(gReports.size(), 1u);
    // Only the beginning is compared, because the first text goes on with an error code that the
    // test does not fix.
    EXPECT_EQ(gReports[0].substr(0, c.expected.size()), c.expected);
  }
  gReports.clear();
  EXPECT_EQ(PELTRO_opendll(nullptr), 0);
  EXPECT_EQ(gReports.at(0), "PELTRO_opendll - NO LIBRARY SPECIFIED.\n");
}

// The rectangle entries are all optional in the entry table, so an incomplete pair needs a check
// beyond the required flags. A rejected driver must leave no slot filled, not even PELTRO_about.
TEST_F(Loader, MissingEntriesOrAnIncompleteRectanglePairAreRejected) {
  for (const char* name : {"norect", "readonly"}) {
    gReports.clear();
    EXPECT_EQ(PELTRO_loaddriver(name), 0) << name;
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], "PELTRO_opendll - not a p3ltro DLL");
    EXPECT_EQ(PELTRO_about, nullptr);
  }
}

TEST_F(Loader, OnlyTheDriverFolderIsSearched) {
  char out[512];
  EXPECT_EQ(PELTRO_resolvename("../softz.so", false, out, sizeof out), 0);
  EXPECT_EQ(PELTRO_resolvename("/usr/lib/x86_64-linux-gnu/libc.so", false, out, sizeof out), 0);
  // An absolute path is accepted when it lies inside the driver folder; the refusals above concern
  // where the file is, not the form of the path.
  ASSERT_EQ(PELTRO_resolvename(testsupport::InBuild(CALDREVO_FAKE_DRIVERS "/fullz.so").c_str(), false, out, sizeof out), 1);
  EXPECT_EQ(PELTRO_resolvename("dx8", true, out, sizeof out), 1);
  EXPECT_NE(std::string(out).find("/dx8z.so"), std::string::npos);
  gReports.clear();
  // This names a system library rather than a driver in the folder, and the refusal must produce
  // exactly one report.
  EXPECT_EQ(PELTRO_loaddriver("/lib/x86_64-linux-gnu/libm.so.6"), 0);
  EXPECT_EQ(gReports.size(), 1u);
}

TEST_F(Loader, EnvironmentOverridesUnlessThePathIsForced) {
  ::setenv("PELTRO_DRIVERNAME", "full", 1);
  ASSERT_EQ(PELTRO_loaddriver("packed"), 1);
  EXPECT_NE(std::string(PELTRO_loadedfile()).find("/fullz.so"), std::string::npos);
  // The leading ! makes the requested name win over the environment, and is dropped before the
  // file is looked up.
  ASSERT_EQ(PELTRO_loaddriver("!packed"), 1);
  EXPECT_NE(std::string(PELTRO_loadedfile()).find("/packedz.so"), std::string::npos);
}

TEST_F(Loader, DefaultsAndRectangleAdapters) {
  ASSERT_EQ(PELTRO_loaddriver("packed"), 1);
  EXPECT_EQ(PELTRO_getstate(5), 0);  // no getstate: the default
  EXPECT_EQ(PELTRO_tfree(nullptr), 0);
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so the counters found
  // below belong to the very copy the loader is calling. The dlclose at the end releases just this
  // extra reference.
  void* module = ::dlopen(testsupport::InBuild(CALDREVO_FAKE_DRIVERS "/packedz.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto* calls = static_cast<int32_t*>(::dlsym(module, "gFakeCalls"));
  auto* heights = static_cast<int32_t*>(::dlsym(module, "gFakeHeights"));
  char buffer[64 * 16];
  EXPECT_EQ(PELTRO_readrect(0, 0, 4, 10, buffer, 0), 1);  // stride 0: one call, full height
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(heights[0], 10);
  calls[0] = 0;
  // A non-zero stride is served one row at a time, and the first failure stops the loop: four
  // calls are made, rows 6 to 11 are not tried, and the result is 0.
  EXPECT_EQ(PELTRO_readrect(0, 2, 4, 10, buffer, 16), 0);  // rows 2, 3, 4 and the failing 5
  EXPECT_EQ(calls[0], 4);
  EXPECT_EQ(heights[3], 1);
  // With no rows to copy nothing can fail, so the result is success.
  EXPECT_EQ(PELTRO_writerect(0, 0, 4, 0, buffer, 16), 1);  // height 0
  ::dlclose(module);
}

TEST_F(Loader, ContextsCopyAndRestoreTheSlots) {
  ASSERT_EQ(PELTRO_loaddriver("full"), 1);
  auto tri = PELTRO_drawtri;
  PELTRO_selectcontext(9);  // outside 0..7: context 0
  EXPECT_EQ(PELTRO_getcontext(), 0);
  EXPECT_EQ(PELTRO_drawtri, nullptr);
  // Context 1 kept its own copy of the slots while context 0 was current, so the same pointer
  // returns without another load.
  PELTRO_selectcontext(1);
  EXPECT_EQ(PELTRO_drawtri, tri);
}

TEST_F(Loader, ChoiceScoresCandidatesOfTheFolder) {
  PELTRO_setcpufeatures(1, 0, 6);
  GFX_globals().flags = 0;  // windowed
  char path[260];
  // Version 107 and windowed: 90. Version 90 without a window: 100 x 25 / 100.
  EXPECT_EQ(PELTRO_probe("full", path, sizeof path, ""), 90);
  EXPECT_STREQ(path, "fullz");
  EXPECT_EQ(PELTRO_probe("weak", path, sizeof path, ""), 25);
  EXPECT_EQ(PELTRO_probe("absent", path, sizeof path, ""), 0);
  // 90 at "full" ends the search before any later candidate.
  EXPECT_STREQ(PELTRO_choosedriver(), "fullz");
  ::setenv("PELTRO_DRIVERNAME", "weak", 1);
  // A name from the environment comes back as it was given, "weak" and not "weakz", and wins
  // although "full" scores higher.
  EXPECT_STREQ(PELTRO_choosedriver(), "weak");
}

}  // namespace
