// The demo installation's tracks, as `make run` has them: listed from its track root and loaded
// through the race's track loading step, the night and wet flags choosing the variant.
#include <gtest/gtest.h>

#include <string>

#include "commlib/crc.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/paths.h"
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
  const std::string demo_ = std::string(CALDREVO_BUILD_DIR) + "/demo";
};

TEST_F(DemoTracks, BothAreListedAndTheFirstIsTheDefault) {
  ASSERT_EQ(Track_BuildList(), 2);
  EXPECT_EQ(Track_IdAt(0), 1);
  EXPECT_EQ(Track_IdAt(1), 2);
  EXPECT_STREQ(Track_GetName(1), "Tri-Oval");
  EXPECT_STREQ(Track_GetName(2), "Industrial Run");
  GmeSetup_DefaultServices();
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

}  // namespace
