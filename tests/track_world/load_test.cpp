// The track load's texture table from the track folder's shape files: the demo oval with its
// shape files, without them (the track loads untextured) and with a shape file that is no shape
// file at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bworld.h"
#include "track/track.h"
#include "world_env.h"

// The escape test the tests replace, put back after each.
static int (*gSavedEscape)() = nullptr;

namespace {

namespace fs = std::filesystem;

class TrackLoad : public worldtest::Test {
 protected:
  void SetUp() override {
    worldtest::Test::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env_.dir());
    ASSERT_EQ(Paths_Init(), 0);
    folder_ = env_.path("Data/Tracks/Oval");
    fs::create_directories(folder_);
    const std::string demo = testsupport::BuildDir() + "/demo/Data/Tracks/Oval/";
    for (const char* name : {"info.ini", "Tr.frd"}) fs::create_symlink(demo + name, folder_ + "/" + name);
    gBWorldTextureClass = 16;
    gSavedEscape = gKrvEscapeDown;
    gKrvEscapeDown = [] { return 0; };
  }
  void TearDown() override {
    gBWorldTextureClass = -1;
    gKrvEscapeDown = gSavedEscape;
    Track_FreeList();
    worldtest::Test::TearDown();
  }
  void Load() {
    Track_FreeList();
    ASSERT_EQ(Track_BuildList(), 1);
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(Track_IdAt(0)));
    BWorld_LoadTrack();
    ASSERT_GT(Track_SectionCount(), 0);
  }
  testsupport::TempEnv env_;
  std::string folder_;
};

TEST_F(TrackLoad, TheShapeFilesFillTheTableAndWithoutThemTheTrackLoadsUntextured) {
  Load();
  EXPECT_EQ(gBWorldTextureCount, kBWorldFirstTexture);
  const std::string demo = testsupport::BuildDir() + "/demo/Data/Tracks/Oval/";
  for (const char* name : {"Tr0.fsh", "Tr0r.fsh"}) fs::create_symlink(demo + name, folder_ + "/" + name);
  Load();
  // Road, wall, roof, building, cone, knock-over, sign, billboard and the two panes.
  EXPECT_EQ(gBWorldTextureCount, kBWorldFirstTexture + 10);
  EXPECT_EQ(gBWorldTextures[15].flags, kBWorldTexWind | kBWorldTexTranslucent);
  EXPECT_EQ(gBWorldTextures[16].flags, kBWorldTexWin2 | kBWorldTexTranslucent);
  // The replacement file's roof in place of shape 10: 64 wide as the others, but its own texture.
  EXPECT_NE(gBWorldTextures[9].texture.texture, nullptr);
}

TEST_F(TrackLoad, AShapeFileThatIsNoShapeFileLeavesTheTrackUntextured) {
  std::ofstream(folder_ + "/Tr0.fsh") << "SHPI but not much else";
  Load();
  EXPECT_EQ(gBWorldTextureCount, kBWorldFirstTexture);
}

}  // namespace
