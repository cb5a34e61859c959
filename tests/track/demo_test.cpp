// The demo installation's tracks, as `make run` has them: listed from its track root and loaded
// through the race's track loading step, the night and wet flags choosing the variant.
#include <gtest/gtest.h>

#include <string>

#include "commlib/crc.h"
#include "host/profile.h"
#include "host/registry.h"
#include "render/trackcam.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "track/bworldsm.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/interim.h"
#include "track/track.h"
#include "track_env.h"

namespace {

class DemoTracks : public tracktest::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo_);
    ASSERT_EQ(Paths_Init(), 0);
  }
  uint32_t FileCrc(const std::string& folder, const std::string& name) {
    const std::vector<uint8_t> bytes = tracktest::ReadBytes(demo_ + "/Data/Tracks/" + folder + "/" + name);
    return Crc32(static_cast<int>(bytes.size()), bytes.data());
  }
  const std::string demo_ = testsupport::BuildDir() + "/demo";
};

TEST_F(DemoTracks, BothAreListedAndTheFirstIsTheDefault) {
  ASSERT_EQ(Track_BuildList(), 2);
  EXPECT_EQ(Track_IdAt(0), 1);
  EXPECT_EQ(Track_IdAt(1), 2);
  EXPECT_STREQ(Track_GetName(1), "Tri-Oval");
  EXPECT_STREQ(Track_GetName(2), "Industrial Run");
  // As the game main installs it.
  gGmeSetupServices.FirstTrackId = [] { return Track_IdAt(0); };
  GmeSetup_Reset();
  EXPECT_EQ(GmeSetup_TrackId(), 1);
}

TEST_F(DemoTracks, EachLoadsThroughTheRaceStepInEveryLight) {
  ASSERT_EQ(Track_BuildList(), 2);
  const struct {
    int id;
    int night, wet;
    const char* folder;
    const char* file;
  } cases[] = {
      {1, 0, 0, "Oval", "Tr.frd"},   {1, 1, 0, "Oval", "Trn.frd"},       {1, 0, 1, "Oval", "Trw.frd"},
      {1, 1, 1, "Oval", "Trn.frd"},  // no "nw" variant: the night one comes first
      {2, 0, 0, "Industrial", "Tr.frd"}, {2, 1, 1, "Industrial", "Tr.frd"},
  };
  for (const auto& c : cases) {
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(c.id));
    GmeSetup_Set32(kRsNight, static_cast<uint32_t>(c.night));
    GmeSetup_Set32(kRsRain, static_cast<uint32_t>(c.wet));
    GmeSetup_Set32(kRsAltitude, 0);
    gLoadAbortKind = 0;
    ASSERT_EQ(TrkLoad_LoadTrack(), 0) << c.file << " " << Krv_AbortText();
    EXPECT_EQ(Bwinit_GetTrackCrc(), FileCrc(c.folder, c.file)) << c.folder << "/" << c.file;
    EXPECT_EQ(GmeSetup_Get32(kRsAltitude), 500u);
    EXPECT_EQ(GmeSetup_Get32(kRsAirTemperature), 15u);
    EXPECT_GT(Track_SectionCount(), 8);
    // A car on the start line finds the road under it.
    tRoadPos pos;
    BWorldSm_InitRoadPos(0, &pos);
    const tVector3 start = Track_GetSlice(0)->position;
    EXPECT_EQ(BWorldSm_FindRoadPolygon(&start, &pos), 1) << c.folder;
    BWorld_FreeTrack();
  }
  EXPECT_TRUE(tracktest::Reports().empty());
}

TEST_F(DemoTracks, EachCameraFileLoadsWhole) {
  ASSERT_EQ(Track_BuildList(), 2);
  ASSERT_TRUE(TextSys_Load(0));
  const struct {
    int id;
    const char* folder;
    const char* firstTitle;  // the loading camera by the start line
  } tracks[] = {{1, "Oval", "The Home Stretch"}, {2, "Industrial", "TLI Warehouse"}};
  for (const auto& t : tracks) {
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(t.id));
    GmeSetup_Set32(kRsNight, 0);
    GmeSetup_Set32(kRsRain, 0);
    GmeSetup_Set32(kRsRaceType, 16);
    gLoadAbortKind = 0;
    ASSERT_EQ(TrkLoad_LoadTrack(), 0) << t.folder;
    const std::string file = demo_ + "/Data/Tracks/" + t.folder + "/TrCam.ini";
    int32_t sections = 0, zones = 0, placed = 0, loadings = 0;
    for (const char* key : {"numSinglePointCams", "numThreePointCams", "numLoadingCams"})
      sections += profile::GetInt(file, "counts", key, 0);
    // A race from the start line over a fifth of the lap: only the start line's loading camera is near.
    GmeSetup_Set32(kRsStartSlice, 0);
    GmeSetup_Set32(kRsFinishSlice, static_cast<uint32_t>(Track_SliceCount() / 5));
    Camera_LoadTrackCameras();
    EXPECT_EQ(gCameraTableCount, sections) << t.folder << ": every section valid";
    for (int32_t i = 0; i < gCameraTableCount; ++i) {
      const int32_t kind = gCameraTable[i].kind;
      zones += kind == 13 || kind == 14;
      loadings += kind == 10;
      placed += Camera_TypeOfKind(kind) >= 0;
      EXPECT_LE(gCameraTable[i].startSlice, gCameraTable[i].endSlice) << t.folder << " " << i;
    }
    EXPECT_EQ(zones, 2) << t.folder;
    EXPECT_GE(placed, 6) << t.folder;
    EXPECT_GE(loadings, 3) << t.folder;
    ASSERT_GE(gCameraLoadingChoice, 0);
    EXPECT_EQ(gCameraTable[gCameraLoadingChoice].slice, 4) << t.folder;
    EXPECT_STREQ(Camera_SetLoadingView(), t.firstTitle);
    BWorld_FreeTrack();
  }
  TextSys_Free();
  gCameraTableCount = 0;  // the next race's load empties it; the other tests expect no cameras
  gCameraLoadingChoice = -1;
  EXPECT_TRUE(tracktest::Reports().empty());
}

}  // namespace
