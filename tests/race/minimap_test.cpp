// The mini-map's modes and zoom as the in-race keys step them.
#include <gtest/gtest.h>

#include <string>

#include "race/minimap.h"
#include "shell/gmesetup.h"

namespace {

class MiniMap : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gGameOptions.hud;
    gGameOptions.hud.bShowHud = 1;
    gGameOptions.hud.mapScale = 1.0f;
  }
  void TearDown() override { gGameOptions.hud = saved_; }
  // The mode, or "hidden".
  static std::string State() {
    return gGameOptions.hud.elementShown[2] ? std::to_string(static_cast<int>(gGameOptions.hud.mapMode)) : "hidden";
  }
  decltype(gGameOptions.hud) saved_{};
};

TEST_F(MiniMap, EachPressStepsFourThreeTwoOneHiddenAndRoundAgain) {
  Map_SetMode(1.0f, 2, 1);
  std::string seen;
  for (int press = 0; press < 6; ++press) {
    Map_CycleMode();
    seen += State() + " ";
  }
  EXPECT_EQ(seen, "1 hidden 4 3 2 1 ");
  // Without the HUD the key does nothing.
  gGameOptions.hud.bShowHud = 0;
  Map_CycleMode();
  EXPECT_EQ(State(), "1");
}

TEST_F(MiniMap, ZoomStaysWithinOneAndFour) {
  for (int i = 0; i < 40; ++i) Map_Zoom(0);
  EXPECT_EQ(gGameOptions.hud.mapScale, 4.0f);
  Map_Zoom(2);  // neither in nor out
  EXPECT_EQ(gGameOptions.hud.mapScale, 4.0f);
  for (int i = 0; i < 40; ++i) Map_Zoom(1);
  EXPECT_EQ(gGameOptions.hud.mapScale, 1.0f);
  // Setting a mode recomputes the zoom one step in and one out: 4.0 comes out as 3.9.
  Map_SetMode(4.0f, 3, 1);
  EXPECT_FLOAT_EQ(gGameOptions.hud.mapScale, 3.9f);
}

}  // namespace
