// The HUD's widget tree: the root's update rhythm and forcing, which element shows when, the
// transparency handler, the standard view's texts and the opponent list's orders, lights and
// clicks, over fake cars on a toolkit that records what is drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cars/carload.h"
#include "frontend/fetext.h"
#include "frontend/fei.h"
#include "gui/gstatictext.h"
#include "host/registry.h"
#include "race/harness.h"
#include "race/hud.h"
#include "race/hudopts.h"
#include "race/hudview.h"
#include "race/minimap.h"
#include "race/racerules.h"
#include "render/camera.h"
#include "shell/paths.h"
#include "support/paths.h"

namespace racetest {
namespace {

// An element that records the updates that reach it.
class Probe : public VHudElement {
 public:
  explicit Probe(GUI* parent) : VHudElement(parent) {}
  void OnHudUpdate(int32_t elapsed, int32_t force) override {
    seen.emplace_back(elapsed, force);
    VHudElement::OnHudUpdate(elapsed, force);
  }
  std::vector<std::pair<int32_t, int32_t>> seen;
};

class HudTree : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    gplat::TIMER_setrate(128);
    Hud_ResetOptions();
    SetRacers(3);
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsLaps, 3);
    Camera_GetCurrent()->targetCar = &cars_[0];
    StartRoot();
    FeInstallTextProvider();  // the toolkit's start-up leaves it without one
  }
  void TearDown() override {
    Hud_Create(nullptr);
    RaceRulesDestroy();
    // A click may have switched the camera: the stack goes back to empty for the next test.
    for (Camera_tCamera& c : gCameraStack) c = Camera_tCamera{};
    gCameraTop = 0;
    gCameraFollowed[0] = gCameraOwn[0] = nullptr;
    gCarLists = {};
    gReplayRace = 0;
    gDragRace = 0;
    RaceHarness::TearDown();
  }
  void SetRacers(int n) {
    SetCars(n);
    gCarLists = {};
    static const char* const kNames[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay"};
    for (int i = 0; i < n; ++i) {
      cars_[i].carFlags |= kCarRacer;
      cars_[i].active = 1;
      slots_[i] = tPlayerSlot{};
      std::snprintf(slots_[i].name, sizeof slots_[i].name, "%s", kNames[i % 6]);
      cars_[i].playerSlot = &slots_[i];
      gCarLists.racers.cars[gCarLists.racers.count++] = &cars_[i];
    }
  }
  // A standard view with a GText child for every tag, begun, under the root.
  VStandardView* MakeView() {
    auto* view = new VStandardView(root_);
    for (const char* tag : {"<SPLITTIME_TITLE>", "<SPLITTIME>", "<LAPTIME_TITLE>", "<LAPTIME>", "<LAPCOUNT>",
                            "<LAPCOUNT_TITLE>", "<PLACE>", "<OFPLACE>", "<AHEAD>", "<AHEAD_TITLE>", "<NITROS>",
                            "<NITROS_TITLE>"}) {
      auto* text = new GText(view);
      text->SetName(GString(tag));
    }
    auto* list = new VOpponentList(view);
    list->SetName(GString("<OPPLIST>"));
    view->BroadcastBegin();
    return view;
  }
  static std::string Text(GUI* w) {
    const char* t = w ? w->GetText().GetText() : nullptr;
    return t ? t : "";
  }
  static bool Shown(GUI* w) { return w && !(w->mStyle & GS_HIDE); }

  std::array<tPlayerSlot, kCarsMax> slots_{};
};

TEST_F(HudTree, TheRootBuildsItsChildrenAndTakesNoInput) {
  Hud_Create(root_);
  VHud* hud = Hud_Get();
  ASSERT_NE(hud, nullptr);
  EXPECT_STREQ(hud->mName.GetText(), "<HUD>");
  EXPECT_TRUE(hud->mStyle & GS_DISABLE);
  EXPECT_TRUE(hud->mStyle & GS_NOFOCUS);
  EXPECT_FALSE(hud->mStyle & GS_TAB);
  GUI* map = hud->FindChildById(hud->mapId);
  GUI* view = hud->FindChildById(hud->standardViewId);
  ASSERT_TRUE(map && view);
  EXPECT_TRUE(map->IsA("VMap") && map->IsA("VHudElement") && map->IsA("GUI"));
  EXPECT_STREQ(view->GetClassName(), "VStandardView");
  // The cluster of the car's kind (none set: the digital one) and the meter of the option (bars).
  GUI* gauge = hud->FindChildById(hud->gaugeId);
  GUI* meter = hud->FindChildById(hud->damageMeterId);
  ASSERT_TRUE(gauge && meter);
  EXPECT_STREQ(gauge->GetClassName(), "VGuageDigitalView");
  EXPECT_STREQ(meter->GetClassName(), "VDamageBars");

  // A drag race gets the drag form; a null parent only removes the HUD.
  gDragRace = 1;
  Hud_Create(root_);
  ASSERT_NE(Hud_Get(), nullptr);
  GUI* drag = Hud_Get()->FindChildById(Hud_Get()->standardViewId);
  ASSERT_NE(drag, nullptr);
  EXPECT_STREQ(drag->GetClassName(), "VStandardViewDrag");
  EXPECT_TRUE(drag->IsA("VStandardView"));
  EXPECT_EQ(root_->FindChild("<HUD>"), static_cast<GUI*>(Hud_Get()));
  Hud_Create(nullptr);
  EXPECT_EQ(Hud_Get(), nullptr);
  EXPECT_EQ(root_->FindChild("<HUD>"), nullptr);
}

TEST_F(HudTree, UpdatesEverySixteenTicksAndAtOnceOnASwitchOrReappearing) {
  Hud_Create(root_);
  VHud* hud = Hud_Get();
  ASSERT_NE(hud, nullptr);
  auto* probe = new Probe(hud);
  using Seen = std::vector<std::pair<int32_t, int32_t>>;

  hud->OnTick(1);  // a new target car: forced, the count kept
  hud->OnTick(10);
  EXPECT_EQ(probe->seen, (Seen{{1, 1}}));
  hud->OnTick(5);  // 16 ticks: the periodic update
  EXPECT_EQ(probe->seen.back(), std::make_pair(16, 0));
  hud->OnTick(15);
  EXPECT_EQ(probe->seen.size(), 2u);

  Camera_GetCurrent()->targetCar = &cars_[1];  // the camera switches: at once
  hud->OnTick(1);
  EXPECT_EQ(probe->seen.back(), std::make_pair(16, 1));
  // The forced update kept the count, so the periodic one follows on the next tick.
  hud->OnTick(0);
  EXPECT_EQ(probe->seen.back(), std::make_pair(16, 0));
  ASSERT_EQ(probe->seen.size(), 4u);

  // Hidden, nothing runs; reappearing forces the next update.
  gGameOptions.hud.bShowHud = 0;
  hud->OnTick(20);
  EXPECT_TRUE(hud->mStyle & GS_HIDE);
  EXPECT_EQ(probe->seen.size(), 4u);
  gGameOptions.hud.bShowHud = 1;
  hud->OnTick(1);
  EXPECT_FALSE(hud->mStyle & GS_HIDE);
  EXPECT_EQ(probe->seen.back(), std::make_pair(21, 1));
  // Without a target car the HUD hides.
  Camera_GetCurrent()->targetCar = nullptr;
  hud->OnTick(32);
  EXPECT_TRUE(hud->mStyle & GS_HIDE);
  EXPECT_EQ(probe->seen.size(), 5u);
}

TEST_F(HudTree, AHiddenElementPassesNothingDownUnlessForced) {
  auto* element = new VHudElement(root_);
  auto* probe = new Probe(element);
  auto* grandchild = new Probe(probe);
  element->Show(0);
  element->DispatchEvent(QLEVENT_HUD_UPDATE, 7, 0);
  EXPECT_TRUE(probe->seen.empty());
  element->DispatchEvent(QLEVENT_HUD_UPDATE, 7, 1);
  EXPECT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(grandchild->seen.size(), 1u);
  // A shown element passes it on, once to each descendant.
  element->Show(1);
  EXPECT_EQ(element->DispatchEvent(QLEVENT_HUD_UPDATE, 3, 0), 1);
  EXPECT_EQ(probe->seen.size(), 2u);
  EXPECT_EQ(grandchild->seen.size(), 2u);
  EXPECT_TRUE(element->mStyle & GS_NOFOCUS);
}

TEST_F(HudTree, WhichElementShows) {
  // Per element: shown in the player's view, in a replay, and when another car is watched.
  struct Row {
    int element;
    bool player, replay, other;
  };
  const Row rows[] = {
      {kHudElemMirror, true, true, true},     {kHudElemDamage, true, false, false},
      {kHudElemMap, true, true, true},        {kHudElemAhead, true, false, true},
      {kHudElemPlace, true, false, true},     {kHudElemLapCount, true, false, false},
      {kHudElemLapTime, true, false, false},  {kHudElemSplit, true, false, false},
      {kHudElemSpeed, true, false, false},    {kHudElemTach, true, false, false},
      {kHudElemGear, true, false, false},     {kHudElemOil, true, false, false},
      {kHudElemTemp, true, false, false},     {kHudElemOpponents, true, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.element);
    Camera_GetCurrent()->targetCar = &cars_[0];
    gReplayRace = 0;
    EXPECT_EQ(Hud_IsElementShown(r.element), r.player);
    gReplayRace = 1;
    EXPECT_EQ(Hud_IsElementShown(r.element), r.replay);
    gReplayRace = 0;
    Camera_GetCurrent()->targetCar = &cars_[2];
    EXPECT_EQ(Hud_IsElementShown(r.element), r.other);
    // Its own flag off, or no target car: never.
    Camera_GetCurrent()->targetCar = &cars_[0];
    gGameOptions.hud.elementShown[r.element] = 0;
    EXPECT_FALSE(Hud_IsElementShown(r.element));
    gGameOptions.hud.elementShown[r.element] = 1;
    Camera_GetCurrent()->targetCar = nullptr;
    EXPECT_FALSE(Hud_IsElementShown(r.element));
  }
  Camera_GetCurrent()->targetCar = &cars_[0];
  gGameOptions.hud.splitTimeMode = static_cast<HUD_teSpiltTimeMode>(0);
  EXPECT_FALSE(Hud_IsElementShown(kHudElemSplit));
  // A lone racer has no place, car ahead or opponents to show.
  SetRacers(1);
  EXPECT_FALSE(Hud_IsElementShown(kHudElemPlace));
  EXPECT_FALSE(Hud_IsElementShown(kHudElemOpponents));
  EXPECT_FALSE(Hud_IsElementShown(99));
}

TEST_F(HudTree, BoundWidgetsFollowTheTransparencyOption) {
  // The layouts bind the handler by name through the toolkit's hook table.
  bool registered = false;
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    registered |= std::string(h->mHandlerName) == "Hud_SetAlpha" && h->mId == QLEVENT_HUD_UPDATE &&
                  std::string(h->mEventName) == "QLEVENT_HUD_UPDATE";
  EXPECT_TRUE(registered);

  auto* element = new VHudElement(root_);
  auto* text = new GText(element);
  text->mColor = 0x20123456u;
  text->AddHandler(QLEVENT_HUD_UPDATE, Hud_SetAlpha);
  gGameOptions.hud.bIsTransparent = 1;
  element->DispatchEvent(QLEVENT_HUD_UPDATE, 16, 0);
  EXPECT_EQ(text->mColor, 0x7F123456u);
  gGameOptions.hud.bIsTransparent = 0;
  element->DispatchEvent(QLEVENT_HUD_UPDATE, 16, 0);
  EXPECT_EQ(text->mColor, 0xFF123456u);
}

TEST_F(HudTree, GaugeClusterByStyleAndCarKind) {
  tPlayerSlot& slot = slots_[0];
  const struct {
    int style, kind, cluster;
  } rows[] = {{0, 1, 0}, {0, 2, 1}, {0, 4, 2}, {0, 3, 3}, {0, 0, 3}, {1, 4, 0}, {2, 1, 1}, {3, 1, 2}, {4, 1, 3}, {9, 1, 3}};
  for (const auto& r : rows) {
    slot.car.kind = static_cast<uint8_t>(r.kind | 8);  // the catalogue bit is not the kind
    EXPECT_EQ(Hud_GaugeClusterIndex(r.style, &cars_[0]), r.cluster) << r.style << " " << r.kind;
  }
}

// ---------------------------------------------------------------- the standard view

TEST_F(HudTree, ALapCompletionFlashesTheCountAndTheLastLap) {
  RaceRules_Install();
  RaceRulesCreate();
  ASSERT_NE(gRaceRules, nullptr);
  gRaceRules->phase = kPhaseRacing;
  VStandardView* view = MakeView();
  GUI* count = view->FindChild("<LAPCOUNT>");
  GUI* time = view->FindChild("<LAPTIME>");
  Race_tCarData& d = cars_[0].raceData;
  d.lapIndex = 1;
  d.lapTimes[0] = 3000;
  d.lapMark = 5000;
  // Bit 4 of the clock decides: set hides the count, clear hides the lap's time.
  int countHidden = 0, timeHidden = 0, ticks = 0;
  for (gRaceTicks = 5000; gRaceTicks < 5000 + kHudLapFlashTicks; ++gRaceTicks, ++ticks) {
    view->OnHudUpdate(1, 0);
    countHidden += !Shown(count);
    timeHidden += !Shown(time);
    if (Shown(time)) {
      EXPECT_EQ(Text(time), FeFormatRaceTime(3000, 2).GetText());
    }
  }
  EXPECT_EQ(countHidden, ticks / 2);
  EXPECT_EQ(timeHidden, ticks / 2);
  // After the flash both stay, and the count reads the next lap of three.
  gRaceTicks = 5000 + kHudLapFlashTicks + 16;
  view->OnHudUpdate(1, 0);
  EXPECT_TRUE(Shown(count) && Shown(time));
  EXPECT_EQ(Text(count), "2/3");
  RaceRulesDestroy();
}

TEST_F(HudTree, PastTheTimeLimitTheLabelReadsDisqualifiedInRed) {
  GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(kRaceTimeTrial));
  RaceRules_Install();
  RaceRulesCreate();
  ASSERT_NE(gRaceRules, nullptr);
  ASSERT_TRUE(RaceRules_Query(kRqTimeTrial, nullptr));
  gRaceRules->phase = kPhaseRacing;
  VStandardView* view = MakeView();
  GUI* title = view->FindChild("<LAPTIME_TITLE>");
  GUI* time = view->FindChild("<LAPTIME>");
  const int32_t start = Race_GetCarStartTime(&cars_[0]);
  GmeSetup_Set32(kRsTimeLimit, 6400);
  gRaceTicks = start + 6000;
  view->OnHudUpdate(1, 0);
  EXPECT_EQ(Text(title), "Time Left");
  EXPECT_EQ(Text(time), FeFormatRaceTime(400, 2).GetText());
  EXPECT_EQ(time->mColor, kHudWhite);
  gRaceTicks = start + 6464;
  view->OnHudUpdate(1, 0);
  EXPECT_EQ(Text(title), "Disqualified");
  EXPECT_EQ(Text(time), FeFormatRaceTime(64, 2).GetText());
  EXPECT_EQ(time->mColor, kHudRed);
  GmeSetup_Set32(kRsTimeLimit, 0);
  RaceRulesDestroy();
}

TEST_F(HudTree, TheLeaderSeesTheGapToTheSecondInGreen) {
  RaceRules_Install();
  RaceRulesCreate();
  ASSERT_NE(gRaceRules, nullptr);
  gRaceRules->phase = kPhaseRacing;
  gGameOptions.hud.splitTimeMode = static_cast<HUD_teSpiltTimeMode>(1);
  gRaceTicks = Race_GetCarStartTime(&cars_[0]) + 64 * 60;
  for (int i = 0; i < 3; ++i) {
    cars_[i].raceData.position = i + 1;
    cars_[i].raceData.progress = 300 - 20 * i;
    cars_[i].speed = 30.0f;
  }
  VStandardView* view = MakeView();
  GUI* title = view->FindChild("<SPLITTIME_TITLE>");
  GUI* gap = view->FindChild("<SPLITTIME>");
  view->OnHudUpdate(1, 0);
  const int32_t expected = Race_TimeGap(&cars_[0], &cars_[1]);
  ASSERT_GT(expected, 1);
  EXPECT_EQ(Text(title), FeTextById(1608).GetText());
  EXPECT_EQ(Text(title), "Ahead");
  EXPECT_EQ(Text(gap), FeFormatRaceTime(expected, 2).GetText());
  EXPECT_EQ(gap->mColor, kHudGreen);
  EXPECT_TRUE(Shown(gap));
  // The place, and the car ahead of the second.
  EXPECT_EQ(Text(view->FindChild("<PLACE>")), "1");
  EXPECT_EQ(Text(view->FindChild("<OFPLACE>")), "of 3");
  EXPECT_FALSE(Shown(view->FindChild("<AHEAD>")));
  Camera_GetCurrent()->targetCar = &cars_[1];
  view->OnHudUpdate(1, 0);
  EXPECT_EQ(Text(view->FindChild("<AHEAD>")), "Ann");
  EXPECT_TRUE(Shown(view->FindChild("<AHEAD_TITLE>")));
  RaceRulesDestroy();
}

TEST_F(HudTree, NitrousReadsWhatIsLeftInPercent) {
  VStandardView* view = MakeView();
  GUI* nitrous = view->FindChild("<NITROS>");
  Cars_tPerformance performance{0, 7000, 4.0f};
  cars_[0].performance = &performance;
  const struct {
    float used;
    const char* shown;
  } rows[] = {{0.0f, "100%"}, {1.0f, "75%"}, {2.2f, "45%"}, {3.0f, "25%"}, {9.0f, "0%"}};
  for (const auto& r : rows) {
    cars_[0].status.nitrousUsed = r.used;
    view->OnHudUpdate(1, 0);
    EXPECT_EQ(Text(nitrous), r.shown);
    EXPECT_TRUE(Shown(nitrous));
  }
  // Another car's view, a replay, or no nitrous: hidden.
  performance.nitrous = 0.0f;
  view->OnHudUpdate(1, 0);
  EXPECT_FALSE(Shown(nitrous));
  EXPECT_FALSE(Shown(view->FindChild("<NITROS_TITLE>")));
}

TEST_F(HudTree, TheDragFormShowsElapsedTotalAndDialIn) {
  GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(kRaceDrag));
  RaceRules_Install();
  RaceRulesCreate();
  ASSERT_NE(gRaceRules, nullptr);
  gRaceRules->phase = kPhaseRacing;
  gDragRace = 1;
  auto* view = new VStandardViewDrag(root_);
  for (const char* tag : {"<SPLITTIME_TITLE>", "<SPLITTIME>", "<LAPTIME_TITLE>", "<LAPTIME>", "<LAPCOUNT>",
                          "<LAPCOUNT_TITLE>"})
    (new GText(view))->SetName(GString(tag));
  view->BroadcastBegin();
  GUI* dialIn = view->FindChild("<LAPCOUNT>");
  GUI* total = view->FindChild("<LAPTIME>");
  slots_[0].handicap = 64 * 12;
  Race_tCarData& d = cars_[0].raceData;
  const int32_t start = Race_GetCarStartTime(&cars_[0]);
  d.startTime = start;
  d.lineTime = start;
  // Without dial-in times only the total shows.
  gRaceTicks = start + 64 * 5;
  view->OnHudUpdate(1, 0);
  EXPECT_FALSE(Shown(dialIn));
  EXPECT_FALSE(Shown(view->FindChild("<SPLITTIME>")));
  EXPECT_TRUE(Shown(total));
  EXPECT_EQ(Text(view->FindChild("<LAPTIME_TITLE>")), "Total time");
  GmeSetup_Set32(kRsHandicapRace, 1);
  view->OnHudUpdate(1, 0);
  EXPECT_TRUE(Shown(dialIn));
  EXPECT_EQ(Text(view->FindChild("<LAPCOUNT_TITLE>")), "Dial-In");
  EXPECT_EQ(Text(dialIn), FeFormatRaceTime(64 * 12, 2).GetText());
  EXPECT_EQ(Text(view->FindChild("<SPLITTIME_TITLE>")), "Elapsed");
  EXPECT_EQ(dialIn->mColor, kHudRed) << "under the dial-in";
  gRaceTicks = start + 64 * 13;
  view->OnHudUpdate(1, 0);
  EXPECT_EQ(dialIn->mColor, kHudGreen);
  EXPECT_EQ(total->mColor, kHudWhite);
  d.finishState = kFinishFouled;
  view->OnHudUpdate(1, 0);
  EXPECT_EQ(total->mColor, kHudRed);
  EXPECT_EQ(view->FindChild("<SPLITTIME>")->mColor, kHudRed);
}

// ---------------------------------------------------------------- the opponent list

TEST_F(HudTree, LatencyLights) {
  const struct {
    int32_t ms;
    uint32_t colour;
    bool blinks;
  } rows[] = {{0, kHudGreen, false},  {200, kHudGreen, false}, {201, kHudYellow, false}, {500, kHudYellow, false},
              {501, kHudRed, false},  {10000, kHudRed, false}, {10001, kHudRed, true}};
  for (const auto& r : rows) {
    EXPECT_EQ(Hud_LatencyColour(r.ms), r.colour) << r.ms;
    EXPECT_TRUE(Hud_LatencyLit(r.ms, 32)) << r.ms;
    EXPECT_EQ(Hud_LatencyLit(r.ms, 31), !r.blinks) << r.ms;
  }
  // A network car's latency is the age of its last state; the local car's how far the newest
  // state runs ahead of its own frame ticks.
  gRaceTicks = 1000;
  gSimTicksDone = 990;
  cars_[1].carFlags |= kCarNetworkDriven;
  cars_[1].netStateTick = 1000 - 13;
  EXPECT_EQ(Hud_CarLatency(&cars_[1]), 13 * 1000 / 64);
  cars_[1].netStateTick = 1010;
  EXPECT_EQ(Hud_CarLatency(&cars_[1]), 0);
  EXPECT_EQ(Hud_CarLatency(&cars_[0]), 20 * 1000 / 64);
  EXPECT_EQ(Hud_CarLatency(nullptr), 0);
}

TEST_F(HudTree, FinishedFirstThenRacingByGapThenOutTiesByName) {
  SetRacers(6);  // Ann Bob Cid Dee Eve Fay
  for (int i = 0; i < 6; ++i) cars_[i].raceData.finishState = kFinishRacing;
  auto finish = [&](int i, int32_t time) {
    cars_[i].raceData.finishState = kFinishDone;
    cars_[i].raceData.lapMark = time;
    cars_[i].aiFlags |= kCarFinished;
  };
  finish(4, 9000);  // Eve
  finish(2, 8000);  // Cid
  cars_[1].raceData.finishState = kFinishFouled;  // Bob: out
  cars_[5].raceData.finishState = kFinishLeft;    // Fay: out
  cars_[0].timeGap = 0;   // Ann, the target
  cars_[3].timeGap = -64; // Dee: behind
  VStandardView* view = MakeView();
  auto* list = static_cast<VOpponentList*>(view->FindChild("<OPPLIST>"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetRowCount(), 6);
  view->OnHudUpdate(1, 0);
  std::string order, statuses;
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    order += std::string(list->GetItem(row, kOppColCar)->mText.GetText()) + " ";
    const GListItem* status = list->GetItem(row, kOppColStatus);
    statuses += std::string(status->mText.GetText() ? status->mText.GetText() : "") + "|";
  }
  EXPECT_EQ(order, "Cid Eve Dee Ann Bob Fay ");
  EXPECT_EQ(statuses, std::string("Finished|Finished|") + FeFormatRaceTime(64, 2).GetText() +
                          "|--------  |Faulted|Aborted|");
  EXPECT_EQ(list->GetItem(2, kOppColStatus)->mData, static_cast<intptr_t>(kHudRed));
  EXPECT_EQ(list->GetItem(4, kOppColStatus)->mData, static_cast<intptr_t>(kHudRed));
  // The viewed car's row is the selected one.
  EXPECT_EQ(list->GetCurSel(), 3);
  // Two out cars order by name whichever comes first.
  const GListItem bob("Bob", 1), fay("Fay", 5);
  EXPECT_LT(OppList_CompareStanding(&bob, &fay, 0), 0);
  EXPECT_GT(OppList_CompareStanding(&fay, &bob, 0), 0);
}

TEST_F(HudTree, ClickingARowWatchesItsCarButNotTheWatchedOne) {
  SetRacers(3);
  gSimCursorShown = 1;
  gGameState = 3;
  VStandardView* view = MakeView();
  auto* list = static_cast<VOpponentList*>(view->FindChild("<OPPLIST>"));
  ASSERT_NE(list, nullptr);
  list->mBounds = GRect(100, 500, 200, 120);
  view->OnHudUpdate(1, 0);
  GmeSetup_Set32(kRsWatchedCar, 0);
  // Rows are 10 high (the recording system's line height) with 5 between, from 5 below the top.
  auto clickRow = [&](int row) {
    gSimMouseButtons = 1;
    gSimMouseX = 520;
    gSimMouseY = 100 + 5 + row * 15 + 3;
    system_->PushOrigin(list->mBounds);
    list->Paint(system_);
    system_->PopOrigin();
    gSimMouseButtons = 0;
  };
  int switches = 0;
  gCameraFollowed[0] = nullptr;
  clickRow(0);  // the watched car itself: nothing
  EXPECT_EQ(GmeSetup_Get32(kRsWatchedCar), 0u);
  EXPECT_EQ(gCameraFollowed[0], nullptr);
  clickRow(2);
  switches += gCameraFollowed[0] != nullptr;
  EXPECT_EQ(GmeSetup_Get32(kRsWatchedCar), static_cast<uint32_t>(list->GetItem(2, kOppColCar)->mData));
  EXPECT_EQ(gCameraFollowed[0], &cars_[list->GetItem(2, kOppColCar)->mData]);
  EXPECT_EQ(switches, 1);
  gSimCursorShown = 0;
}

TEST_F(HudTree, TheListDeletesOnceThroughEitherBase) {
  auto* parent = new VHudElement(root_);
  auto* list = new VOpponentList(parent);
  list->SetItem(GListItem("row", 0), 0, 0);
  // Through the list model while still in the tree: it leaves the tree and goes once.
  GListModel* model = list;
  delete model;
  EXPECT_EQ(parent->GetChildCount(), 0u);
  // Through the widget tree.
  auto* second = new VOpponentList(parent);
  (void)second;
  EXPECT_EQ(GDestroyWidget(parent), 0);
}

}  // namespace
}  // namespace racetest
