// The cockpit: the needle ranges read from part names, the needles, wheel and lever, which parts a
// look direction shows, the dice pendulum and the order of the mesh calls, over a small model made
// in memory and a renderer that records what it is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/fce.h"
#include "physics/psimengine.h"
#include "race/cockpit.h"
#include "race/harness.h"
#include "render/camera.h"
#include "render/view.h"
#include "shell/cockpit.h"

namespace racetest {
namespace {

// A cockpit model's header: part names (64 bytes each, any bytes), pivots and markers.
struct FakeModel {
  std::vector<uint8_t> image = std::vector<uint8_t>(kFceHeaderSize, 0);
  Mrc_tModel model{};
  FakeModel() { model.image = image.data(); }
  // A name of exactly 64 characters keeps no terminator.
  int Part(const std::string& name, tVector3 pivot = {0, 0, 0}) {
    const int p = model.partCount++;
    std::memcpy(image.data() + kFceOffPartNames + kFceNameSize * p, name.data(),
                std::min<size_t>(name.size(), kFceNameSize));
    std::memcpy(image.data() + kFceOffPartPositions + 12 * p, &pivot, 12);
    return p;
  }
  void Marker(const std::string& name, tVector3 at) {
    const int d = model.dummyCount++;
    std::memcpy(image.data() + kFceOffDummyNames + kFceNameSize * d, name.data(), name.size());
    std::memcpy(image.data() + kFceOffDummyPositions + 12 * d, &at, 12);
  }
};

// What the cockpit asked of the renderer, one line per call.
std::vector<std::string> gLog;
struct Drawn {
  const Mrc_tModel* model;
  int32_t part;
  bool rotated;
  tMatrix3 rotation;
};
std::vector<Drawn> gDrawn;
tMatrix3 gLightMatrix{};

void Log(const std::string& s) { gLog.push_back(s); }
const tCockpitRenderer kRecorder = {
    [] { Log("reset"); return 0xFF000000u; },
    [](const tVector3*) { Log("lightVector"); },
    [](const tVector3*) -> const tMatrix3* { Log("lightDirection"); return &gLightMatrix; },
    [](const tMatrix3*) { Log("lightMatrix"); },
    [](uint32_t a, uint32_t b) { Log("alpha " + std::to_string(a) + "/" + std::to_string(b)); },
    [](int32_t mode) { Log("mode " + std::to_string(mode)); },
    [](uint32_t rgb) { Log("colour " + std::to_string(rgb)); },
    [] { Log("begin"); },
    [](Mrc_tModel* m, int32_t part, const tMatrix3* m1, const tVector3*, const tMatrix3*, const tVector3*,
       const tMatrix3*, const tVector3*, void*) {
      Log("mesh " + std::to_string(part));
      gDrawn.push_back({m, part, m1 != nullptr, m1 ? *m1 : tMatrix3{}});
      return 0.0f;
    },
    [] { Log("end"); return tRenderList{nullptr, nullptr}; },
    [](tRenderNode*, tRenderNode*, int) { Log("sort"); return tRenderList{nullptr, nullptr}; },
    [](const tRenderView*, tRenderNode*) { Log("run"); },
    [](float fov, int mirror) { Log("fov " + std::to_string(static_cast<int>(fov)) + (mirror ? " mirrored" : "")); },
    [](const tRenderView*) { Log("fov again"); },
};

class Cockpit : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    SetCars(1);
    GmeSetup_Set32(kRsOwnCar, 0);
    cars_[0].performance = &perf_;
    cars_[0].roofClosed = 1;
    cars_[0].body.orientation = kIdentity;
    for (Camera_tCamera& c : gCameraStack) c = Camera_tCamera{};
    gCameraTop = 0;
    gCameraStack[0].flags = kCamInCar | kCamLooks;
    gCameraStack[0].targetCar = &cars_[0];
    Look(0, 0, 0);
    view_.orientation = view_.transposed = kIdentity;
    Cockpit_Reset();
    Cockpit_SetDiceModel(nullptr);
    Cockpit_Install();
    Cockpit_SetRenderer(&kRecorder);
    gLog.clear();
    gDrawn.clear();
  }
  void TearDown() override {
    Cockpit_SetRenderer(nullptr);
    Cockpit_SetHooks(nullptr);
    Cockpit_Reset();
    Cockpit_SetDiceModel(nullptr);
    Look(0, 0, 0);
    for (Camera_tCamera& c : gCameraStack) c = Camera_tCamera{};
    GmeSetup_Set32(kRsMirrored, 0);
    RaceHarness::TearDown();
  }
  // The look keys as the camera reads them on its tick.
  void Look(int back, int left, int right) {
    gSimLookBack = static_cast<uint8_t>(back);
    gSimLookLeft = static_cast<uint8_t>(left);
    gSimLookRight = static_cast<uint8_t>(right);
    Camera_Tick();
  }
  // The parts drawn, by index.
  std::vector<int> Parts() const {
    std::vector<int> out;
    for (const Drawn& d : gDrawn)
      if (d.model == &model_.model) out.push_back(d.part);
    return out;
  }
  // The z rotation's angle (turns) of a drawn part.
  static float TurnZ(const Drawn& d) { return MATH_atan2(d.rotation.m[0][1], d.rotation.m[0][0]); }
  // The gap between two angles, a whole turn apart being none.
  static float Gap(float a, float b) { return std::fabs(std::remainder(a - b, 1.0f)); }

  static constexpr tMatrix3 kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  FakeModel model_;
  Cars_tPerformance perf_{0, 7200, 0.0f};
  tRenderView view_{};
};

TEST_F(Cockpit, RangesComeFromThePartNamesAndABadTextChangesNothing) {
  model_.Part(":F_RPM(0.0 to 0.75/8000)");
  model_.Part(":F_MPH(-0.1 to 0.6/140)");
  Cockpit_SetModel(&model_.model);
  EXPECT_EQ(gCockpit.enabled, 1);
  EXPECT_FLOAT_EQ(gCockpit.rpmMax, 0.75f);
  EXPECT_EQ(gCockpit.rpmSteps, 8000);
  EXPECT_FLOAT_EQ(gCockpit.mphMin, -0.1f);
  EXPECT_EQ(gCockpit.mphSteps, 140);

  // A later part overrides; a step count of 0 would divide the angle by nothing: it is kept.
  model_.Part(":F_RPM(0 to 1/0)");
  model_.Part(":F_MPH(0.2 to)");  // only the first value scans
  Cockpit_ParseRanges();
  EXPECT_EQ(gCockpit.rpmSteps, 8000);
  EXPECT_FLOAT_EQ(gCockpit.rpmMax, 1.0f);
  EXPECT_FLOAT_EQ(gCockpit.mphMin, 0.2f);
  EXPECT_FLOAT_EQ(gCockpit.mphMax, 0.6f);
  EXPECT_TRUE(std::isfinite(Cockpit_NeedleAngle(4000.0f, gCockpit.rpmMin, gCockpit.rpmMax, gCockpit.rpmSteps)));

  // No needle parts: ranges of 0 with the default scales; null changes nothing.
  FakeModel plain;
  plain.Part(":F_dash");
  Cockpit_SetModel(&plain.model);
  EXPECT_FLOAT_EQ(gCockpit.rpmMax, 0.0f);
  EXPECT_EQ(gCockpit.rpmSteps, kCockpitRpmSteps);
  EXPECT_EQ(gCockpit.mphSteps, kCockpitMphSteps);
  Cockpit_SetModel(nullptr);
  EXPECT_EQ(gCockpit.model, &plain.model);
}

TEST_F(Cockpit, ANameIsReadWithinItsFieldAlsoWithoutATerminator) {
  // 64 characters, no "(": the range text of the next part's name must not be read as its own.
  std::string full = ":F_RPM";
  full.resize(kFceNameSize, 'x');
  model_.Part(full);
  model_.Part("(0.0 to 0.5/100)");
  Cockpit_SetModel(&model_.model);
  EXPECT_FLOAT_EQ(gCockpit.rpmMax, 0.0f);
  EXPECT_EQ(gCockpit.rpmSteps, kCockpitRpmSteps);
}

TEST_F(Cockpit, TheTachometerNeedleTurnsByItsRangeAndTheSpeedometerReadsMph) {
  model_.Part(":F_RPM(0.0 to 0.75/8000)");
  model_.Part(":F_MPH(0.0 to 0.5/100)");
  Cockpit_SetModel(&model_.model);
  cars_[0].speed = -20.0f;  // 44.74 mph
  gGameOptions.hud.units = static_cast<GameSetup_units>(1);  // km/h on the HUD: the dial stays mph
  struct Row {
    int32_t rpm;
    int mirrored;
    float angle;
  };
  for (const Row& r : {Row{4000, 0, -0.375f}, Row{8000, 0, -0.75f}, Row{11000, 0, -0.75f}, Row{4000, 1, 0.375f},
                       Row{0, 0, 0.0f}}) {
    GmeSetup_Set32(kRsMirrored, static_cast<uint32_t>(r.mirrored));
    cars_[0].engine.rpm = r.rpm;
    gDrawn.clear();
    Cockpit_Draw(&view_);
    ASSERT_EQ(gDrawn.size(), 2u);
    EXPECT_LT(Gap(TurnZ(gDrawn[0]), r.angle), 1e-5f) << r.rpm << " " << r.mirrored;
    EXPECT_NEAR(TurnZ(gDrawn[1]), (r.mirrored ? 1 : -1) * 20.0f * 2.23699f * 0.5f / 100.0f, 1e-5f);
  }
}

TEST_F(Cockpit, TheLookDirectionAndTheRoofChooseTheParts) {
  const int front = model_.Part(":F_dash");
  const int left = model_.Part(":L_door");
  const int both = model_.Part(":F:L_pillar");
  const int back = model_.Part(":B_seat");
  const int roof = model_.Part(":F:B_TOP");
  const int right = model_.Part(":R_door");
  Cockpit_SetModel(&model_.model);
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{front, both, roof}));
  gDrawn.clear();
  Look(0, 1, 0);
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{left, both}));
  // On a mirrored track the keys are exchanged twice over: the left key still shows ":L".
  GmeSetup_Set32(kRsMirrored, 1);
  Look(0, 1, 0);
  gDrawn.clear();
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{left, both}));
  GmeSetup_Set32(kRsMirrored, 0);
  Look(0, 0, 1);
  gDrawn.clear();
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{right}));
  Look(1, 0, 0);
  gDrawn.clear();
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{back, roof}));
  // An open car: nothing at all looking back, no roof looking forward.
  cars_[0].roofClosed = 0;
  gDrawn.clear();
  gLog.clear();
  Cockpit_Draw(&view_);
  EXPECT_TRUE(gLog.empty());
  Look(0, 0, 0);
  Cockpit_Draw(&view_);
  EXPECT_EQ(Parts(), (std::vector<int>{front, both}));
  // Not the in-car camera, or another car: nothing.
  gLog.clear();
  gCameraStack[0].flags = kCamLooks;
  Cockpit_Draw(&view_);
  gCameraStack[0].flags = kCamInCar | kCamLooks;
  Cockpit_Reset();
  Cockpit_Draw(&view_);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(Cockpit, TheLeverShowsOnlyForAnAutomaticAndTurnsPerGear) {
  const int lever = model_.Part(":F_SHIFT", {0, 0, 0});
  Cockpit_SetModel(&model_.model);
  Cockpit_Draw(&view_);
  EXPECT_TRUE(Parts().empty());
  perf_.automatic = 1;
  for (int gear = 0; gear < 4; ++gear) {
    cars_[0].gearShown = static_cast<uint8_t>(gear);
    gDrawn.clear();
    Cockpit_Draw(&view_);
    ASSERT_EQ(Parts(), (std::vector<int>{lever}));
    // No column marker: about z.
    EXPECT_NEAR(TurnZ(gDrawn[0]), 0.05f - 0.04f * gear, 1e-5f);
  }
  // With the marker the lever turns about the column: a column along z turns it about z too.
  model_.Marker(":W_AXIS", {0, 0, 1});
  cars_[0].gearShown = 2;
  gDrawn.clear();
  Cockpit_Draw(&view_);
  ASSERT_EQ(gDrawn.size(), 1u);
  EXPECT_NEAR(std::fabs(TurnZ(gDrawn[0])), 0.03f, 1e-4f);
}

TEST_F(Cockpit, TheMeshCallsComeInTheDrawingsOrder) {
  model_.Part(":F_dash:S");
  model_.Part(":F_DM");
  model_.Part(":F_LDASH");
  FakeModel dice;
  dice.Part("dice", {0.1f, 0.2f, 0.3f});
  Cockpit_SetModel(&model_.model);
  Cockpit_SetDiceModel(&dice.model);
  cars_[0].lightColour = 0xFF808080u;
  Cockpit_Draw(&view_);
  const std::string colour = "colour " + std::to_string(cars_[0].lightColour);
  const std::vector<std::string> want = {
      "fov 80", "reset", "lightVector", "lightDirection",
      // a depth-sorted plain part
      "alpha 255/63", "mode 1", colour, "begin", "mesh 0", "end", "sort", "run",
      // a mirror: its own light turn, put back after
      "alpha 255/63", "mode 1", colour, "lightMatrix", "begin", "mesh 1", "end", "run", "lightMatrix",
      // the dashboard light, skipped with the lights off
      "alpha 255/63", "mode 1", colour,
      // the dice, sorted
      "alpha 255/63", "mode 1", colour, "begin", "mesh 0", "end", "sort", "run", "fov again"};
  EXPECT_EQ(gLog, want);
  Cockpit_SetDiceModel(nullptr);
}

TEST_F(Cockpit, TheDiceSwingWithinBoundsAndSettleAtRest) {
  tVector3 eye{9, 9, 9};
  Cockpit_ResetDice(&eye);  // the cameras' call, through the layers' hook
  EXPECT_EQ(eye.x, 0.0f);
  EXPECT_FLOAT_EQ(gCockpitDice.swayX, 0.02f);
  EXPECT_FLOAT_EQ(gCockpitDice.swayY, 0.005f);
  EXPECT_FLOAT_EQ(gCockpitDice.swayZ, 0.002f);
  // Hard acceleration swings them, but never past a quarter turn.
  tCockpitDice d = gCockpitDice;
  for (int i = 0; i < 2000; ++i) {
    Cockpit_StepDice(d, {i < 1000 ? 400.0f : -400.0f, 0.0f, i % 200 < 100 ? 400.0f : -400.0f});
    ASSERT_LE(std::fabs(d.swayX), 0.25f);
    ASSERT_LE(std::fabs(d.swayZ), 0.25f);
  }
  // At rest they settle toward hanging straight.
  const float start = std::fabs(d.swayX) + std::fabs(d.swayZ);
  for (int i = 0; i < 64 * 60; ++i) Cockpit_StepDice(d, {0.0f, 0.0f, 0.0f});
  EXPECT_LT(std::fabs(d.swayX) + std::fabs(d.swayZ), start);
  EXPECT_LT(std::fabs(d.swayX), 0.02f);
  EXPECT_LT(std::fabs(d.swayZ), 0.02f);

  // The car step moves them only for the local car in the cockpit view with a dice model.
  model_.Part(":F_dash");
  model_.Marker(":EYE", {0.3f, 1.1f, -0.2f});
  Cockpit_SetModel(&model_.model);
  Cockpit_ResetDice(&eye);
  EXPECT_FLOAT_EQ(eye.y, 1.1f);
  cars_[0].localAccel = {100.0f, 0.0f, 0.0f};
  Cockpit_UpdateDice(&cars_[0]);
  EXPECT_FLOAT_EQ(gCockpitDice.swayX, 0.02f);  // no dice model yet
  FakeModel dice;
  dice.Part("dice");
  Cockpit_SetDiceModel(&dice.model);
  Cockpit_UpdateDice(&cars_[0]);
  EXPECT_LT(gCockpitDice.swayX, 0.02f);
  Cockpit_SetDiceModel(nullptr);
}

}  // namespace
}  // namespace racetest
