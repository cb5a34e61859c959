// The HUD's damage meters, the needle and the gauge clusters over fake cars, on a toolkit that
// records what is drawn and knows a few animations by their frame names.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cars/carload.h"
#include "cars/parts.h"
#include "frontend/fei.h"
#include "graphics/loadshp.h"
#include "gui/ganimimage.h"
#include "gui/gproperty.h"
#include "gui/gstatictext.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "physics/psimdamage.h"
#include "physics/vehstatus.h"
#include "race/harness.h"
#include "race/hud.h"
#include "race/hudgauge.h"
#include "race/hudmeter.h"
#include "race/hudopts.h"
#include "race/racerules.h"
#include "render/camera.h"
#include "shell/paths.h"
#include "support/paths.h"

namespace racetest {
namespace {

// Animations by name with their frame names; draws are logged with their points.
class GaugeSystem : public RecordingSystem {
 public:
  // Maps an animation's name to its frame names in order; the position in the list is the frame
  // number. Fill it before the animation is loaded, because the frame count is taken at load time.
  std::map<std::string, std::vector<std::string>> frameNames;
  std::vector<std::vector<GPoint>> quads;
  std::vector<std::pair<GPoint, GPoint>> lines;
  std::vector<uint32_t> lineColours;
  std::vector<GRect> shapes;

  // A handle of 0 means the load failed and is passed on untouched. Names without an entry in
  // frameNames keep the frame count the base class gave them.
  int32_t LoadAnim(const char* name) override {
    const int32_t h = RecordingSystem::LoadAnim(name);
    if (h && frameNames.count(name)) anims[h].frames = static_cast<int>(frameNames[name].size());
    return h;
  }
  // Goes from the handle to the animation's name and from there to its list. An unknown handle, an
  // animation without a list and a missing frame name all answer -1, which is what drives the
  // widgets' fallbacks.
  int32_t FindAnimFrame(int32_t anim, const char* name) override {
    auto it = anims.find(anim);
    if (it == anims.end() || !frameNames.count(it->second.name)) return -1;
    const auto& names = frameNames[it->second.name];
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int32_t>(i);
    return -1;
  }
  // A turned quad comes as exactly four corners, copied here because the caller's array need not
  // outlive the call.
  void DrawShapeEx(int32_t, const GPoint* corners, const GColor*, int32_t) override {
    quads.emplace_back(corners, corners + 4);
  }
  void DrawShape(int32_t, const GRect& rect, const GColor*, int32_t) override { shapes.push_back(rect); }
  // The points go into lines and the first colour into lineColours, so the same index belongs to
  // the same call. A null colour is logged as 0.
  void DrawLine(const GPoint& a, const GPoint& b, const GColor* colour, const GColor*) override {
    lines.emplace_back(a, b);
    lineColours.push_back(colour ? colour->GetValueWord() : 0);
  }
};

class HudGauge : public RaceHarness {
 protected:
  // The order matters: the harness first, then the paths and options, then the cars, and the
  // toolkit before any widget. The recording system must be current and know its frame names
  // before a test loads an animation.
  void SetUp() override {
    RaceHarness::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    gplat::TIMER_setrate(128);
    Hud_ResetOptions();
    SetCars(2);
    slot_ = tPlayerSlot{};
    cars_[0].playerSlot = &slot_;
    cars_[0].performance = &perf_;
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsDamage, 1);  // the cars take damage: the meters show
    // The HUD shows the camera's target car, so without this no gauge cluster would be made.
    Camera_GetCurrent()->targetCar = &cars_[0];
    ASSERT_EQ(GStartup(1u << 20), 0);
    gauge_ = new GaugeSystem;
    system_ = gauge_;
    system_->MakeCurrent();
    gauge_->frameNames["bar5"] = {"b0", "b1", "b2", "b3", "b4"};
    gauge_->frameNames["icons"] = {"aer4", "aer5", "aer7", "hnd4", "hnd5", "hnd7", "pwr4", "pwr5", "pwr7"};
    gauge_->frameNames["red"] = {"td50", "td55", "td60", "td65"};
    gauge_->frameNames["red55"] = {"td50", "td55"};
    gauge_->frameNames["faces"] = {"mph", "kmh"};
    root_ = new TestRoot(nullptr);
    root_->BroadcastBegin();
    FeInstallTextProvider();
  }
  // The HUD goes before the harness that its widgets stand on. The camera stack is global and
  // holds a pointer to a car of this test, so each entry is cleared; the replay flag is global too
  // and would hide the meters in later tests.
  void TearDown() override {
    Hud_Create(nullptr);
    RaceRulesDestroy();
    for (Camera_tCamera& c : gCameraStack) c = Camera_tCamera{};
    gCameraTop = 0;
    gReplayRace = 0;
    RaceHarness::TearDown();
  }

  // Makes a widget under its parent and names it with the tag, which is the key that FindChild and
  // FindChildId look for.
  template <class T>
  T* Tagged(GUI* parent, const char* tag) {
    auto* w = new T(parent);
    w->SetName(GString(tag));
    return w;
  }
  // Loads by name through the recording system, so the number of frames is that of the matching
  // frameNames list.
  GAnimImage* Anim(GUI* parent, const char* tag, const char* anim) {
    auto* w = Tagged<GAnimImage>(parent, tag);
    EXPECT_EQ(w->mAnim.Load(anim, 0), 0);
    return w;
  }
  static std::string Text(GUI* w) {
    const char* t = w ? w->GetText().GetText() : nullptr;
    return t ? t : "";
  }
  // A missing widget counts as hidden, so a true result also proves that the widget exists.
  static bool Shown(const GUI* w) { return w && !(w->mStyle & GS_HIDE); }
  static int Frame(GAnimImage* w) { return w->mAnim.GetFrame(); }

  GaugeSystem* gauge_ = nullptr;
  tPlayerSlot slot_{};
  Cars_tPerformance perf_{0, 7200, 0.0f};
};

// ---------------------------------------------------------------- damage meters

// A meter of each style with its three parts, begun without a layout file.
template <class Meter, class Part>
Meter* MakeMeter(GUI* root) {
  auto* meter = new Meter(root);
  for (const char* tag : {"<POWER>", "<HANDLING>", "<AERO>"}) {
    auto* part = new Part(meter);
    part->SetName(GString(tag));
  }
  // The call is qualified to run the base class's step instead of the meter's own, as there is no
  // layout file. The three part ids are therefore looked up by hand below.
  meter->GUI::InitParts();
  meter->powerId = meter->FindChildId("<POWER>");
  meter->handlingId = meter->FindChildId("<HANDLING>");
  meter->aeroId = meter->FindChildId("<AERO>");
  return meter;
}

// The text is the condition left, 100 times one minus the damage. The change to red lies just
// below half: 0.5 damage reads 50% in white and 0.51 reads 49% in red.
TEST_F(HudGauge, ThePercentMeterReadsTheConditionInWhiteOrRed) {
  auto* meter = MakeMeter<VDamagePercent, GText>(root_);
  struct Row {
    float damage;
    const char* text;
    uint32_t colour;
  };
  for (const Row& r : {Row{0.0f, "100%", 0xFFFFFFFFu}, Row{0.5f, "50%", 0xFFFFFFFFu}, Row{0.51f, "49%", 0xFFFF0000u},
                       Row{1.0f, "0%", 0xFFFF0000u}}) {
    // Engine damage feeds the power part. The aero part must stay at 100%, which shows that the
    // parts don't share one value.
    cars_[0].status.engineDamage = r.damage;
    meter->OnHudUpdate(0, 1);
    GUI* power = meter->FindChild("<POWER>");
    EXPECT_EQ(Text(power), r.text) << r.damage;
    EXPECT_EQ(power->mColor, r.colour) << r.damage;
    EXPECT_EQ(Text(meter->FindChild("<AERO>")), "100%");
  }
  // The style number is the option value that selects this meter, as in the test that remakes the
  // meter by option 3.
  EXPECT_EQ(meter->GetStyle(), 3);
  EXPECT_TRUE(meter->IsA("VDamageMeter") && meter->IsA("VHudElement"));
}

TEST_F(HudGauge, TheIconColourRunsFromIntactToBrokenAndFlashesAfterAHit) {
  // The arguments are the damage, the tick of the last hit and the current tick. These rows give
  // no hit, so the plain damage colour shows.
  EXPECT_EQ(Damage_IconColour(0.0f, 0, 500), kDamageIntact);
  EXPECT_EQ(Damage_IconColour(0.5f, 0, 500), kDamageHalf);
  EXPECT_EQ(Damage_IconColour(1.0f, 0, 500), kDamageBroken);
  // In between, blended: a quarter is half way from intact to half broken.
  const uint32_t quarter = Damage_IconColour(0.25f, 0, 500);
  EXPECT_NE(quarter, kDamageIntact);
  EXPECT_NE(quarter, kDamageHalf);
  // A hit at tick 1000: red in four windows, then the damage colour from tick 1105 on.
  std::string pattern;
  // Samples every five ticks from 0 to 130, 27 in all. Red shows at 0 to 10, 35 and 40, 65 and 70,
  // and 95 and 100, so after the first window the flashes come 30 ticks apart.
  for (int k = 0; k <= 130; k += 5) pattern += Damage_IconColour(0.5f, 1000, 1000 + k) == kDamageBroken ? 'R' : '.';
  EXPECT_EQ(pattern, "RRR....RR....RR....RR......");
  EXPECT_EQ(Damage_IconColour(0.5f, 1000, 1000 + 104), kDamageBroken);
  EXPECT_EQ(Damage_IconColour(0.5f, 1000, 1000 + 105), kDamageHalf);
  // A clock behind the hit (a replay seek) counts as the hit's own tick.
  EXPECT_EQ(Damage_IconColour(0.0f, 1000, 900), kDamageBroken);
}

// With style 0 the car's kind picks the icon set: kinds 1, 2 and 4 give the first, second and
// third. Styles 1, 2 and 3 name a set outright whatever the kind, and style 5 uses the third.
TEST_F(HudGauge, TheIconMeterPicksItsSetByStyleOrCarKind) {
  auto* meter = new VDamageIcon(root_);
  for (const char* tag : {"<POWER>", "<HANDLING>", "<AERO>"}) Anim(meter, tag, "icons");
  meter->GUI::InitParts();
  meter->powerId = meter->FindChildId("<POWER>");
  meter->handlingId = meter->FindChildId("<HANDLING>");
  meter->aeroId = meter->FindChildId("<AERO>");
  auto* aero = static_cast<GAnimImage*>(meter->FindChild("<AERO>"));
  auto* power = static_cast<GAnimImage*>(meter->FindChild("<POWER>"));
  struct Row {
    int style, kind, aeroFrame;
  };
  for (const Row& r :
       {Row{0, 1, 0}, Row{0, 2, 1}, Row{0, 4, 2}, Row{1, 2, 0}, Row{2, 1, 1}, Row{3, 1, 2}, Row{5, 1, 2}}) {
    gGameOptions.hud.style = static_cast<HUD_teHudStyle>(r.style);
    slot_.car.kind = static_cast<uint8_t>(r.kind);
    meter->OnHudUpdate(0, 1);
    EXPECT_EQ(Frame(aero), r.aeroFrame) << r.style << " " << r.kind;
    // The icons list holds three sets for each part in the order aero, handling, power, so the
    // power icons are frames 6 to 8.
    EXPECT_EQ(Frame(power), 6 + r.aeroFrame);
  }
  gRaceTicks = 2000;
  // The engine is damaged without a recent change tick and shows its plain colour, while the
  // body's change ten ticks back makes its icon flash. Each part keeps its own hit time.
  cars_[0].status.engineDamage = 0.5f;
  cars_[0].status.bodyDamage = 0.2f;
  cars_[0].status.bodyChangeTick = 1990;  // a hit ten ticks ago
  meter->OnHudUpdate(0, 1);
  EXPECT_EQ(power->mColor, kDamageHalf);
  EXPECT_EQ(aero->mColor, kDamageBroken);
  gRaceTicks = 2100;  // 110 ticks after: the damage colour again
  meter->OnHudUpdate(0, 1);
  // A hit tick of 0 stands for no hit; otherwise the expected colour, asked for at tick 0, would
  // itself be a flash.
  EXPECT_EQ(aero->mColor, Damage_IconColour(0.2f, 0, 0));
  // The race clock is global, so it is put back for the tests that follow.
  gRaceTicks = 0;
}

// Five frames give four steps, and the frame falls as the damage grows: half damage leaves frame
// 2. The bar is already at frame 0 by 0.9, before the part is wholly broken.
TEST_F(HudGauge, ABarShowsItsLastFrameIntactAndFrameZeroBroken) {
  auto* meter = new VDamageBars(root_);
  Anim(meter, "<HANDLING>", "bar5");
  auto* other = new GText(meter);  // a child of another class under a part's tag is skipped
  other->SetName(GString("<POWER>"));
  meter->GUI::InitParts();
  meter->handlingId = meter->FindChildId("<HANDLING>");
  meter->powerId = meter->FindChildId("<POWER>");
  auto* bar = static_cast<GAnimImage*>(meter->FindChild("<HANDLING>"));
  for (const auto& [damage, frame] : std::vector<std::pair<float, int>>{{0.0f, 4}, {0.5f, 2}, {0.9f, 0}, {1.0f, 0}}) {
    cars_[0].status.chassisDamage = damage;
    meter->OnHudUpdate(0, 1);
    EXPECT_EQ(Frame(bar), frame) << damage;
  }
  // The bars skip the text widget without writing to it, so a layout with the wrong class under a
  // tag does no harm.
  EXPECT_EQ(Text(other), "");
}

// A hard wall hit, head on at about 29 m/s, leaves the car a few per cent of body damage: the
// demo's bar shows it one step or more short of full once the race's damage step has run.
TEST_F(HudGauge, AHardWallHitShortensTheAeroBarOfTheDemosMeter) {
  // The real art is read just for its number of frames, because the test asks whether a realistic
  // hit is visible at the resolution of that bar. The drawing still goes to the recording system
  // under made-up frame names.
  std::ifstream in(testsupport::BuildDir() + "/demo/Data/FeArt/DamageBar.fsh", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stops the test when the demo's file is missing or damaged, before its frames are counted.
  ASSERT_EQ(SHAPE_checkfile(file.data(), file.size()), 1);
  const int frames = SHAPE_count(file.data());
  for (int i = 0; i < frames; ++i) gauge_->frameNames["demobar"].push_back("bar" + std::to_string(i));
  auto* meter = new VDamageBars(root_);
  GAnimImage* aero = Anim(meter, "<AERO>", "demobar");
  meter->GUI::InitParts();
  meter->aeroId = meter->FindChildId("<AERO>");

  // The car: its chassis and spoilers, new.
  tPartInfo infos[3] = {};
  const uint32_t types[3] = {20001, 29001, 30001};
  Parts_tCar parts{};
  for (int i = 0; i < 3; ++i) {
    infos[i].mPart.mAptId = types[i];
    infos[i].mStatusSlot = Parts_GetStatusSlot(types[i], 0);
    infos[i].mScale = 1.0f;
    // The parts form a singly linked list, and the last one ends it with null. The list must be
    // complete before the status is initialised from it below.
    infos[i].mNext = i < 2 ? &infos[i + 1] : nullptr;
  }
  parts.mParts = infos;
  Cars_tCar& car = cars_[0];
  car.parts = &parts;
  car.status.Init(&parts);
  car.carFlags = kCarPerson | kCarRacer;
  // With the identity orientation the car's own axes are the world's, so the contact point further
  // down can be given directly.
  car.body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  car.body.halfExtents = {0.9f, 0.7f, 2.2f};
  RaceRules_Install();
  RaceRulesCreate();
  gRaceDamageMode = 0;
  gRaceTicks = 4000;  // well after the start
  meter->OnHudUpdate(0, 1);
  EXPECT_EQ(Frame(aero), frames - 1) << "new: full";

  // The hit, then the race's damage step on the ticks until its refresh comes round.
  car.body.collisionNotice.kind = 3;
  car.body.collisionNotice.strength = 1500.0f * 29.0f;
  // The point lies at z 2.2, which is the car's half length, and in the middle of the other two
  // axes: the centre of the nose.
  car.body.collisionNotice.point = {0.0f, 0.0f, 2.2f};
  PSimDamage_Step(&car);
  // The notice is cleared after the first step so that the further steps don't count the same hit
  // again. They run on even ticks from 4000 to 4014.
  car.body.collisionNotice = tContact{};
  for (int i = 0; i < 8; ++i, gRaceTicks += 2) PSimDamage_Step(&car);
  // The limits guard the meaning of the check below: enough damage to matter, yet a few per cent
  // and not a wreck.
  ASSERT_GT(car.status.bodyDamage, 0.03f);
  ASSERT_LT(car.status.bodyDamage, 0.1f);
  meter->OnHudUpdate(0, 1);
  EXPECT_LT(Frame(aero), frames - 1) << "damage " << car.status.bodyDamage << " on a bar of " << frames << " frames";
  // The parts list lives on this function's stack, so the car must let go of it before the test
  // returns.
  car.parts = nullptr;
  car.status = tVehicleStatus{};
  gRaceTicks = 0;
}

// Four things hide the meter: the set-up's damage word, the element's option, a replay, and rules
// that answer yes to the no-damage query. Each is put back before the next is tried, so that each
// is seen to be enough alone.
TEST_F(HudGauge, NoMeterShowsWithDamageOffTheRulesQueryOrInAReplay) {
  auto* meter = MakeMeter<VDamagePercent, GText>(root_);
  GmeSetup_Set32(kRsDamage, 1);  // the set-up's word: damage on
  meter->OnHudUpdate(0, 1);
  EXPECT_TRUE(Shown(meter));
  GmeSetup_Set32(kRsDamage, 0);
  meter->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(meter));
  GmeSetup_Set32(kRsDamage, 1);
  gGameOptions.hud.elementShown[kHudElemDamage] = 0;
  meter->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(meter));
  gGameOptions.hud.elementShown[kHudElemDamage] = 1;
  gReplayRace = 1;
  meter->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(meter));
  gReplayRace = 0;
  // These rules live on the stack and change one answer only. The global pointer to them is
  // cleared at the end of the test, before they go out of scope.
  struct NoDamage : RaceRules {
    int32_t Query(int32_t id, Cars_tCar* car) override { return id == kRqNoDamage ? 1 : RaceRules::Query(id, car); }
  } rules;
  RaceRules_Install();
  gRaceRules = &rules;
  meter->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(meter));
  gRaceRules = nullptr;
}

// Meter options 1, 2 and 3 stand for the bars, the icons and the percentages, and 0 for no meter.
// Remaking gives a new widget, so the ids are read from the HUD again after each update and no
// widget pointer is kept.
TEST_F(HudGauge, TheHudRemakesTheMeterAndTheClusterWhenTheirOptionChanges) {
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(2);
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(1);
  Hud_Create(root_);
  VHud* hud = Hud_Get();
  ASSERT_NE(hud, nullptr);
  // Returns the class name behind an id, or an empty string when the id is 0 or no longer leads to
  // a child.
  auto cls = [&](uint32_t id) -> std::string {
    GUI* w = id ? hud->FindChildById(id) : nullptr;
    return w ? w->GetClassName() : "";
  };
  EXPECT_EQ(cls(hud->damageMeterId), "VDamageIcon");
  EXPECT_EQ(cls(hud->gaugeId), "VGuageFatFender");
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(3);
  gGameOptions.hud.style = static_cast<HUD_teHudStyle>(3);
  // An ordinary update without the force flag is enough for the HUD to notice both changed
  // options.
  hud->OnHudUpdate(0, 0);
  EXPECT_EQ(cls(hud->damageMeterId), "VDamagePercent");
  EXPECT_EQ(cls(hud->gaugeId), "VGuageMuscle");
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(0);
  hud->OnHudUpdate(0, 0);
  EXPECT_EQ(hud->damageMeterId, 0u);
  // A second update with the option still at 0 must neither make a meter nor trip over the one
  // already removed.
  hud->OnHudUpdate(0, 0);
  EXPECT_EQ(hud->damageMeterId, 0u);
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(7);  // out of range: none
  hud->OnHudUpdate(0, 0);
  EXPECT_EQ(hud->damageMeterId, 0u);
  gGameOptions.hud.damageMeter = static_cast<HUD_teDamageMeterStyle>(1);
  hud->OnHudUpdate(0, 0);
  EXPECT_EQ(cls(hud->damageMeterId), "VDamageBars");
  // No target car: the cluster is not made.
  Camera_GetCurrent()->targetCar = nullptr;
  // Called directly, since the options have not changed and an update would have no reason to
  // remake the cluster. The id must end at 0 and not keep that of the old cluster.
  hud->CreateGauge();
  EXPECT_EQ(hud->gaugeId, 0u);
}

// ---------------------------------------------------------------- the needle

TEST_F(HudGauge, TheNeedleClampsSweepsWithoutOvershootAndSnapsWhenForced) {
  auto* needle = new VNeedle(root_);
  EXPECT_TRUE(needle->mStyle & GS_DISABLE);
  // Targets are held between 0 and 1. A second argument of 1 lets the needle sweep, so the value
  // stays where it was and only the target moves; 0 sets both at once.
  needle->SetValue(1.7f, 1);
  EXPECT_FLOAT_EQ(needle->target, 1.0f);
  EXPECT_FLOAT_EQ(needle->value, 0.0f);
  needle->SetValue(-0.3f, 0);
  EXPECT_FLOAT_EQ(needle->target, 0.0f);
  EXPECT_FLOAT_EQ(needle->value, 0.0f);

  // A gap of 0.5 closes by 5 x the tick's length each tick: under 0.01 after a second.
  needle->SetValue(0.5f, 1);
  // With n ticks to the second, each tick leaves 1 - 5/n of the gap. After n ticks that is a
  // little under e to the -5, about 0.0067, so a gap of 0.5 shrinks to roughly 0.003 and never
  // quite reaches 0.
  const int32_t perSecond = GSecondsToTicks(1.0f);
  ASSERT_GT(perSecond, 0);
  float last = needle->value;
  for (int i = 0; i < perSecond; ++i) {
    needle->OnTick(1);
    ASSERT_LE(needle->value, 0.5f);
    ASSERT_GE(needle->value, last);
    last = needle->value;
  }
  EXPECT_LT(0.5f - needle->value, 0.01f);
  EXPECT_GT(0.5f - needle->value, 0.0f);
  // A long pause does not throw it past the target.
  needle->SetValue(0.1f, 1);
  // Ten seconds in one step would move the needle 50 times the gap if the step were not limited.
  // It has to land on the target exactly.
  needle->OnTick(perSecond * 10);
  EXPECT_FLOAT_EQ(needle->value, 0.1f);
  // A forced update shows the target at once.
  needle->SetValue(0.9f, 1);
  // The second argument is the force flag: without it the needle stays at 0.1 although the target
  // is 0.9, and with it the value jumps.
  needle->OnHudUpdate(0, 0);
  EXPECT_FLOAT_EQ(needle->value, 0.1f);
  needle->OnHudUpdate(0, 1);
  EXPECT_FLOAT_EQ(needle->value, 0.9f);
}

TEST_F(HudGauge, TheNeedlesAnglesComeFromItsLayoutVectors) {
  // Angles are in whole turns, with 0 straight up along z. Left is a quarter turn and right is
  // minus a quarter, so positive angles turn anticlockwise.
  EXPECT_FLOAT_EQ(Needle_VectorAngle(GVector(-1, 0, 0)), 0.25f);
  EXPECT_FLOAT_EQ(Needle_VectorAngle(GVector(1, 0, 0)), -0.25f);
  EXPECT_FLOAT_EQ(Needle_VectorAngle(GVector(0, 0, 1)), 0.0f);

  const std::string path = env_.path("needle.gui");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The first section gives both end vectors, two style flags and a sub-clip whose width is the
    // 3 after the bracket. The second is empty, to show what a needle gets when its layout names
    // nothing.
    std::fputs("[swept.VNeedle]\nVNeedle.mStart=[-1.00, 0.00, 0.00]\nVNeedle.mEnd=[1.00, 0.00, 0.00]\n"
               "VNeedle.mNeedleStyle=VNS_TOP|VNS_SUBCLIP\nVNeedle.mSubClip=[2, 1] 3, 4\n[bare.VNeedle]\n",
               f);
    std::fclose(f);
  }
  GPropertyFile file(path.c_str());
  file.SelectSection("swept.VNeedle");
  auto* swept = new VNeedle(root_);
  swept->Load(file);
  EXPECT_FLOAT_EQ(swept->startAngle, 0.25f);
  EXPECT_FLOAT_EQ(swept->endAngle, -0.25f);
  EXPECT_EQ(swept->style, VNS_TOP | VNS_SUBCLIP);
  EXPECT_EQ(swept->subClip.width, 3);
  // From pointing left over straight up to pointing right.
  for (const auto& [v, angle] : std::vector<std::pair<float, float>>{{0.0f, 0.25f}, {0.5f, 0.0f}, {1.0f, -0.25f}}) {
    // The angle runs in a straight line from start to end: at 0.5 it is 0.25 + 0.5 * (-0.25 -
    // 0.25) = 0.
    swept->SetValue(v, 0);
    EXPECT_NEAR(swept->CurrentAngle(), angle, 1e-6f);
  }
  // A layout that names neither vector: both zero, the needle does not turn.
  file.SelectSection("bare.VNeedle");
  auto* bare = new VNeedle(root_);
  bare->Load(file);
  for (float v : {0.0f, 0.5f, 1.0f}) {
    bare->SetValue(v, 0);
    EXPECT_FLOAT_EQ(bare->CurrentAngle(), 0.0f);
  }
}

TEST_F(HudGauge, TheTurnedQuadMatchesPythonsMath) {
  // The corners of a 30 x 40 image turned about its centre, from Python's math module:
  // w, h = 15, 20; t = a * 2 * pi; (w - w cos t - h sin t, h - h cos t + w sin t), ... rounded.
  struct Row {
    // In whole turns. For 0.25 the cosine is 0 and the sine 1, so the first corner is (15 - 20, 20
    // + 15) = (-5, 35): the top left corner has moved to the bottom left.
    float angle;
    int corners[4][2];
  };
  const Row rows[] = {
      {0.0f, {{0, 0}, {30, 0}, {30, 40}, {0, 40}}},
      {0.1f, {{-9, 13}, {15, -5}, {39, 27}, {15, 45}}},
      {0.25f, {{-5, 35}, {-5, 5}, {35, 5}, {35, 35}}},
      {-0.3f, {{39, 12}, {29, 40}, {-9, 28}, {1, 0}}},
      {0.4375f, {{21, 44}, {-7, 33}, {9, -4}, {37, 7}}},
      {-0.125f, {{19, -5}, {40, 16}, {11, 45}, {-10, 24}}},
  };
  for (const Row& r : rows) {
    // The corners are relative to the top left of the unturned image, so negative values are
    // normal. Their order is top left, top right, bottom right, bottom left before the turn.
    GPoint q[4];
    Needle_QuadCorners(r.angle, 30, 40, q);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(q[i].x, r.corners[i][0]) << r.angle << " corner " << i;
      EXPECT_EQ(q[i].y, r.corners[i][1]) << r.angle << " corner " << i;
    }
  }
}

TEST_F(HudGauge, TheNeedleDrawsItsQuadOrLines) {
  auto* needle = new VNeedle(root_);
  // The rectangle is given as top, left, width, height, so the centre lies at x 200 + 40 = 240 and
  // y 100 + 30 = 130.
  needle->mBounds = GRect(100, 200, 80, 60);
  needle->startAngle = 0.25f;
  needle->endAngle = -0.25f;
  needle->SetValue(0.5f, 0);  // straight up
  needle->mColor = 0xFF123456u;
  GSystem* s = system_;
  // Paint works in the widget's own coordinates. The pushed origin turns them into the screen
  // positions checked below, and it must be popped again at the end.
  s->PushOrigin(needle->ClientToScreenRect(needle->GetClientRect()));
  needle->Paint(s);
  // No image: a line from the pivot (radius 40 up from the centre) to the centre, and its shadow.
  ASSERT_EQ(gauge_->lines.size(), 2u);
  EXPECT_EQ(gauge_->lines[0].first.x, 240);
  EXPECT_EQ(gauge_->lines[0].first.y, 90);
  EXPECT_EQ(gauge_->lines[0].second.x, 240);
  EXPECT_EQ(gauge_->lines[0].second.y, 130);
  // The shadow is the same line one pixel to the right, in black at about half opacity.
  EXPECT_EQ(gauge_->lines[1].first.x, 241);
  EXPECT_EQ(gauge_->lineColours, (std::vector<uint32_t>{0xFF123456u, 0x7F000000u}));

  // With an image (30 x 40): the quad round the pivot; its radius is 40 - 20.
  ASSERT_EQ(needle->image.Load("needle"), 0);
  needle->Paint(s);
  ASSERT_EQ(gauge_->quads.size(), 1u);
  // The pivot is now 20 above the centre, at y 130 - 20 = 110, and the image lies centred on it:
  // 15 to each side, 20 up and down.
  EXPECT_EQ(gauge_->quads[0][0].x, 240 - 15);
  EXPECT_EQ(gauge_->quads[0][0].y, 110 - 20);
  EXPECT_EQ(gauge_->quads[0][2].x, 240 + 15);
  EXPECT_EQ(gauge_->quads[0][2].y, 110 + 20);

  // Flat: the image slides along the width by the value.
  needle->style = VNS_FLAT;
  needle->SetValue(1.0f, 0);
  needle->Paint(s);
  ASSERT_EQ(gauge_->shapes.size(), 1u);
  // The image can travel the width less its own, 80 - 30 = 50, so the value 1 puts it at 200 + 50
  // and it still ends inside the widget.
  EXPECT_EQ(gauge_->shapes[0].left, 200 + 50);
  EXPECT_EQ(gauge_->shapes[0].top, 100);
  s->PopOrigin();
}

// ---------------------------------------------------------------- gauges

// An analog cluster with every dial, each with its needle and faces.
template <class T>
T* MakeAnalog(HudGauge* t, GUI* root, const char* redAnim = "red") {
  auto* cluster = new T(root);
  // Gives a dial its tag and the needle it moves. All the needles share one tag, so they can be
  // told apart only by their dial.
  auto dial = [&](GUI* d, const char* tag) {
    d->SetName(GString(tag));
    auto* needle = new VNeedle(d);
    needle->SetName(GString("<NEEDLE>"));
  };
  auto* tach = new VGuageTach(cluster);
  dial(tach, "<RPM>");
  auto* red = new GAnimImage(tach);
  red->SetName(GString("<RED>"));
  red->mAnim.Load(redAnim, 0);
  auto* speed = new VGuageSpeed(cluster);
  dial(speed, "<SPEED>");
  auto* face = new GAnimImage(speed);
  face->SetName(GString("<BACK>"));
  face->mAnim.Load("faces", 0);
  dial(new VGuageOil(cluster), "<OIL>");
  dial(new VGuageTemp(cluster), "<TEMP>");
  auto* gear = new VGuageGear(cluster);
  dial(gear, "<GEAR>");
  auto* gearFace = new GAnimImage(gear);
  gearFace->SetName(GString("<BACK>"));
  // The gear dial borrows the two-frame animation just for its count: frame 0 is the automatic's
  // face and frame 1 the manual's.
  gearFace->mAnim.Load("faces", 0);
  for (const char* tag : {"<GEAR_COVER>", "<OIL_COVER>", "<TEMP_COVER>", "<BACK>"}) {
    auto* w = new GText(cluster);
    w->SetName(GString(tag));
  }
  (void)t;
  // The ids as the cluster's InitParts finds them, without a layout file.
  cluster->VAnalogGuageView::InitParts();
  // Each dial then finds its own needle and faces. Without this step the dials would have no ids
  // for them and their needles would not move.
  for (GUI* d : {cluster->FindChild("<RPM>"), cluster->FindChild("<SPEED>"), cluster->FindChild("<OIL>"),
                 cluster->FindChild("<TEMP>"), cluster->FindChild("<GEAR>")})
    d->InitParts();
  return cluster;
}

// Looks up the dial first and the needle inside it, because a search from the cluster could return
// another dial's needle. Both must exist, as nothing here checks for null.
VNeedle* NeedleOf(GUI* cluster, const char* dial) {
  return static_cast<VNeedle*>(cluster->FindChild(dial)->FindChild("<NEEDLE>"));
}

// A digital cluster with its ten texts.
VGuageDigitalView* MakeDigital(GUI* root) {
  auto* d = new VGuageDigitalView(root);
  for (const char* tag : {"<GEAR>", "<OIL>", "<OIL_TITLE>", "<RPM>", "<RPM_TITLE>", "<RPM_X1000>", "<SPEED>",
                          "<SPEED_TITLE>", "<TEMP>", "<TEMP_TITLE>"}) {
    auto* w = new GText(d);
    w->SetName(GString(tag));
  }
  // The ids are filled in by hand, since the view's own InitParts is not run here.
  d->gearId = d->FindChildId("<GEAR>");
  d->oilId = d->FindChildId("<OIL>");
  d->oilTitleId = d->FindChildId("<OIL_TITLE>");
  d->rpmId = d->FindChildId("<RPM>");
  d->rpmTitleId = d->FindChildId("<RPM_TITLE>");
  d->rpmX1000Id = d->FindChildId("<RPM_X1000>");
  d->speedId = d->FindChildId("<SPEED>");
  d->speedTitleId = d->FindChildId("<SPEED_TITLE>");
  d->tempId = d->FindChildId("<TEMP>");
  d->tempTitleId = d->FindChildId("<TEMP_TITLE>");
  return d;
}

TEST_F(HudGauge, SpeedReadsInTheOptionsUnitOnBothClusters) {
  cars_[0].speed = -25.0f;  // backing up reads the same
  auto* digital = MakeDigital(root_);
  auto* fender = MakeAnalog<VGuageFatFender>(this, root_);
  struct Row {
    int units;
    const char* text;
    float needle;
  };
  // 25 m/s is 90 km/h on a dial that ends at 160, or 55.92 mph on one that ends at 80. The text is
  // rounded to 56, but the needle uses the unrounded speed, about 0.699.
  for (const Row& r : {Row{1, "90", 90.0f / 160.0f}, Row{0, "56", 25.0f * 2.23699f / 80.0f}}) {
    gGameOptions.hud.units = static_cast<GameSetup_units>(r.units);
    digital->OnHudUpdate(0, 1);
    fender->OnHudUpdate(0, 1);
    EXPECT_EQ(Text(digital->FindChild("<SPEED>")), r.text);
    EXPECT_EQ(Text(digital->FindChild("<SPEED_TITLE>")), r.units ? "km/h" : "mph");
    EXPECT_NEAR(NeedleOf(fender, "<SPEED>")->target, r.needle, 1e-5f);
    auto* face = static_cast<GAnimImage*>(fender->FindChild("<SPEED>")->FindChild("<BACK>"));
    EXPECT_EQ(Frame(face), r.units);
  }
}

// The frame name is built from the red line in hundreds: 6600 x 5/6 = 5500 asks for "td55", frame
// 1. At 9000 the red line is 7500 and frame 0 shows although this art has a "td55", so that frame
// is not a fallback for all red lines.
TEST_F(HudGauge, TheRedLinePicksItsZoneFrameOrFallsBack) {
  struct Row {
    const char* anim;
    int32_t maxRpm;
    int frame;
  };
  // 7200 x 5/6 = 6000: "td60"; an art with only td55 shows that; neither: frame 0.
  for (const Row& r : {Row{"red", 7200, 2}, Row{"red55", 7200, 1}, Row{"red", 9000, 0}, Row{"red", 6600, 1}}) {
    perf_.maxRpm = r.maxRpm;
    auto* fender = MakeAnalog<VGuageFatFender>(this, root_, r.anim);
    fender->OnHudUpdate(0, 1);
    auto* red = static_cast<GAnimImage*>(fender->FindChild("<RPM>")->FindChild("<RED>"));
    EXPECT_EQ(Frame(red), r.frame) << r.anim << " " << r.maxRpm;
    // Each row needs a cluster with its own art, so the old one is taken out of the tree before
    // the next is made.
    GDestroyWidget(fender);
  }
  perf_.maxRpm = 9001;
  // 45005 / 6 is 7500.83, and the fraction is cut off, not rounded.
  EXPECT_EQ(Gauge::RedLine(&cars_[0]), 7500);  // 9001 x 5 / 6 in whole numbers
}

TEST_F(HudGauge, TheShoeBoxCoversTheHoleOfAHiddenDial) {
  auto* box = MakeAnalog<VGuageShoeBox>(this, root_);
  // MakeAnalog runs the set-up of the analog base class alone, so the ids that belong to this
  // cluster are filled in here.
  box->gearCoverId = box->FindChildId("<GEAR_COVER>");
  box->oilCoverId = box->FindChildId("<OIL_COVER>");
  box->tempCoverId = box->FindChildId("<TEMP_COVER>");
  auto& shown = gGameOptions.hud.elementShown;
  box->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(box->FindChild("<GEAR_COVER>")));
  shown[kHudElemGear] = 0;
  box->OnHudUpdate(0, 1);
  EXPECT_TRUE(Shown(box->FindChild("<GEAR_COVER>")));
  EXPECT_FALSE(Shown(box->FindChild("<GEAR>")));
  // The gear dial is still hidden from the step before. With the speed dial gone as well, there is
  // no face left around the hole and the cover goes too.
  shown[kHudElemSpeed] = 0;
  box->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(box->FindChild("<GEAR_COVER>")));
  // The oil cover while the temperature or the tach shows; both gone: no cover.
  shown[kHudElemOil] = 0;
  box->OnHudUpdate(0, 1);
  EXPECT_TRUE(Shown(box->FindChild("<OIL_COVER>")));
  shown[kHudElemTemp] = shown[kHudElemTach] = 0;
  box->OnHudUpdate(0, 1);
  EXPECT_FALSE(Shown(box->FindChild("<OIL_COVER>")));
  EXPECT_FALSE(Shown(box->FindChild("<TEMP_COVER>")));
}

// The shown gear counts from reverse at 0, so a manual's 2 reads "1" and its lever stands at 2/7.
// An automatic's 3 reads "D". The updates are not forced, which lets the fender's needle start
// from 0 while the muscle's is there at once.
TEST_F(HudGauge, AnAutomaticInDriveShowsDAndItsGearNeedle) {
  perf_.automatic = 1;
  cars_[0].gearShown = 3;
  auto* digital = MakeDigital(root_);
  auto* fender = MakeAnalog<VGuageFatFender>(this, root_);
  auto* muscle = MakeAnalog<VGuageMuscle>(this, root_);
  muscle->backId = muscle->FindChildId("<BACK>");
  digital->OnHudUpdate(0, 0);
  fender->OnHudUpdate(0, 0);
  muscle->OnHudUpdate(0, 0);
  EXPECT_EQ(Text(digital->FindChild("<GEAR>")), "D");
  EXPECT_NEAR(NeedleOf(fender, "<GEAR>")->target, 0.6f, 1e-6f);
  EXPECT_FLOAT_EQ(NeedleOf(fender, "<GEAR>")->value, 0.0f);  // it sweeps
  EXPECT_NEAR(NeedleOf(muscle, "<GEAR>")->value, 0.667f, 1e-3f);  // it jumps
  // The gear face: automatic frame 0, manual frame 1; manual letters and lever positions.
  perf_.automatic = 0;
  cars_[0].gearShown = 2;
  digital->OnHudUpdate(0, 0);
  fender->OnHudUpdate(0, 0);
  EXPECT_EQ(Text(digital->FindChild("<GEAR>")), "1");
  EXPECT_NEAR(NeedleOf(fender, "<GEAR>")->target, 2.0f / 7.0f, 1e-6f);
  EXPECT_EQ(Frame(static_cast<GAnimImage*>(fender->FindChild("<GEAR>")->FindChild("<BACK>"))), 1);
  // A gear beyond the letters of its gearbox answers 0, which means no letter.
  EXPECT_EQ(Gauge::GearLetter(true, 6), 0);
  EXPECT_EQ(Gauge::GearLetter(false, 0), 'R');
  EXPECT_EQ(Gauge::GearLetter(false, 8), 0);
}

TEST_F(HudGauge, TheDigitalTextsAndTheirWarnings) {
  auto* digital = MakeDigital(root_);
  perf_.maxRpm = 7200;  // red line 6000
  struct Row {
    int32_t rpm;
    float oil, temp;
    const char *rpmText, *oilText, *tempText;
    bool rpmRed, oilRed, tempRed;
  };
  // 5950 and 6001 both read "6.0", so the colour comes from the true engine speed and not from the
  // text. Oil is low at 0.2 but not at 0.25, and the temperature is hot at 0.95 but not at 0.9.
  // The last row holds values outside 0 to 1, which give no warning.
  for (const Row& r : {Row{5950, 0.25f, 0.9f, "6.0", "Normal", "Normal", false, false, false},
                       Row{6001, 0.2f, 0.95f, "6.0", "Low", "HOT", true, true, true},
                       Row{800, 2.0f, -1.0f, "0.8", "Normal", "Normal", false, false, false}}) {
    cars_[0].engine.rpm = r.rpm;
    cars_[0].engine.oilPressure = r.oil;
    cars_[0].engine.tempGauge = r.temp;
    digital->OnHudUpdate(0, 0);
    EXPECT_EQ(Text(digital->FindChild("<RPM>")), r.rpmText);
    EXPECT_EQ(digital->FindChild("<RPM>")->mColor == 0xFFFF0000u, r.rpmRed) << r.rpm;
    EXPECT_EQ(digital->FindChild("<OIL>")->mColor == 0xFFFF0000u, r.oilRed) << r.oil;
    EXPECT_EQ(digital->FindChild("<TEMP>")->mColor == 0xFFFF0000u, r.tempRed) << r.temp;
    EXPECT_EQ(Text(digital->FindChild("<OIL>")), r.oilText);
    EXPECT_EQ(Text(digital->FindChild("<TEMP>")), r.tempText);
  }
  // A hidden element hides its title with it.
  gGameOptions.hud.elementShown[kHudElemTach] = 0;
  digital->OnHudUpdate(0, 0);
  EXPECT_FALSE(Shown(digital->FindChild("<RPM_X1000>")));
  EXPECT_TRUE(Shown(digital->FindChild("<OIL_TITLE>")));
  // Without a car the queries answer the safe values.
  EXPECT_TRUE(Gauge::LowOil(nullptr));
  EXPECT_FALSE(Gauge::Hot(nullptr));
  EXPECT_FLOAT_EQ(Gauge::OilPressure(nullptr), 0.0f);
}

// Style 4 comes first so that the next row has to bring the same cluster back from -450 to 0; the
// position is set on each update and not just when the cluster is made.
TEST_F(HudGauge, StyleFourPutsTheDigitalClusterAtTheTop) {
  auto* digital = MakeDigital(root_);
  for (const auto& [style, top] : std::vector<std::pair<int, int>>{{4, -450}, {5, 0}, {3, 0}}) {
    gGameOptions.hud.style = static_cast<HUD_teHudStyle>(style);
    digital->OnHudUpdate(0, 0);
    EXPECT_EQ(digital->mBounds.top, top) << style;
    EXPECT_EQ(digital->mBounds.left, 0);
  }
}

TEST_F(HudGauge, ADialOutsideAnAnalogClusterOrHiddenDoesNothing) {
  auto* tach = new VGuageTach(root_);
  auto* needle = new VNeedle(tach);
  needle->SetName(GString("<NEEDLE>"));
  // The dial does find its needle here, so the target that stays at 0 is due to the missing
  // cluster, which would supply the dial's range.
  tach->InitParts();
  cars_[0].engine.rpm = 3000;
  tach->OnHudUpdate(0, 1);
  EXPECT_FLOAT_EQ(needle->target, 0.0f);
  auto* fender = MakeAnalog<VGuageFatFender>(this, root_);
  fender->OnHudUpdate(0, 1);
  EXPECT_FLOAT_EQ(NeedleOf(fender, "<RPM>")->target, 0.5f);
  gGameOptions.hud.elementShown[kHudElemTach] = 0;
  // 3000 rpm put the needle at 0.5. Doubling the speed would move it if the hidden dial were still
  // updated.
  cars_[0].engine.rpm = 6000;
  fender->OnHudUpdate(0, 1);
  EXPECT_FLOAT_EQ(NeedleOf(fender, "<RPM>")->target, 0.5f);
  // The digital cluster has no maximum: the base answers 0.
  EXPECT_FLOAT_EQ(MakeDigital(root_)->GetMaxRpm(), 0.0f);
}

}  // namespace
}  // namespace racetest
