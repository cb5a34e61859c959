// The in-race interface made from the demo installation's layouts on the software driver, in the
// replay of the race just run, with rules that answer the questions a test gives: the fixture of
// the results, pause menu and race room tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics_driver/softgfx.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "race/harness.h"
#include "race/hudopts.h"
#include "race/replay.h"
#include "race/results.h"
#include "race/resultsui.h"
#include "race/simgui.h"
#include "render/draw.h"
#include "render/texfont.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "shell/paths.h"
#include "shell/textsys.h"

namespace racetest {

class ScreenRules : public RaceRules {
 public:
  int32_t Query(int32_t id, Cars_tCar*) override {
    for (const auto& [question, answer] : answers)
      if (question == id) return answer;
    return 0;
  }
  std::vector<std::pair<int32_t, int32_t>> answers;
};

inline int32_t gScreenClock = 0;
inline int32_t StepScreenClock() { return ++gScreenClock; }

// What the results' speech was given, fill by fill.
inline std::vector<uint32_t> gSpoken;
inline int Speak(uint32_t flags) {
  gSpoken.push_back(flags);
  return 0;
}

class SimScreen : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    ASSERT_TRUE(softgfx::Start());
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    // The texts of this installation, whatever table an earlier test of the program left loaded.
    TextSys_Free();
    ASSERT_TRUE(TextSys_Load(0));
    gplat::TIMER_setrate(128);
    gScreenClock = 1000;
    gplat::TIMER_setticksource(StepScreenClock);
    gGameOptions.hud.units = static_cast<GameSetup_units>(1);
    gRaceRules = nullptr;
    gDragRace = 0;
    gSimResultSpeech = Speak;
    gSpoken.clear();
    gResults[0] = Results_tGroup{};
    gResultsServer = Results_tServer{};
    gResultsTrial = Results_tTrial{};
    Results_ClearContest();
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsOnline, 0);
    GmeSetup_Set32(kRsRounds, 0);
    gSimSortColumn = 1;
    gSimRaceAgainRequested = 0;
  }
  void TearDown() override {
    SimGUI_Destroy();
    gSimResultSpeech = nullptr;
    gRaceRules = nullptr;
    gDragRace = 0;
    gReplayRace = 0;
    GmeSetup_Set32(kRsOnline, 0);
    Replay_SetViewedOnline(0);
    gplat::TIMER_setticksource(nullptr);
    softgfx::Stop();
    RaceHarness::TearDown();
  }

  // The interface of a race the rules describe, in the replay of the race just run.
  void Build(std::vector<std::pair<int32_t, int32_t>> answers, uint8_t drag = 0) {
    rules_.answers = std::move(answers);
    gRaceRules = &rules_;
    gDragRace = drag;
    gLoadAbortKind = 0;
    SimGUI_Create();
    ASSERT_NE(gSimInterface, nullptr);
    Replay_SetViewedOnline(1);
    gReplayRace = 1;
  }

  // A widget by its path of names from the interface ("<PAUSE>/<TAB_HUD>").
  static GUI* Find(const std::string& path) {
    GUI* at = gSimInterface;
    std::string rest = path;
    while (at && !rest.empty()) {
      const size_t slash = rest.find('/');
      at = at->FindChild(rest.substr(0, slash).c_str());
      rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return at;
  }
  // The race events waiting in the toolkit's queue for the interface, taken out.
  static std::vector<int> PostedRaceEvents() {
    std::vector<int> codes;
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    while (gSimInterface->PeekEvent(type, a, b, QLEVENT_RACEEVENT, QLEVENT_RACEEVENT, 1)) codes.push_back(int(a));
    return codes;
  }

  // The widget and its subtree drawn with the game's fonts over a dark ground, compared with the
  // reference picture (CALDREVO_UPDATE_REFERENCES=1 writes it anew).
  static void ExpectPicture(GUI* widget, const char* file) {
    DTEX_enable();
    Draw_CreateLock();
    TexFont_InstallDriver();
    TexFont_Init();
    const GColor ground(0xFF203040u);
    gSimSystem->BeginFrame();
    gSimSystem->ResetWidgetStates();
    gSimSystem->FillRect(GRect(0, 0, 800, 600), &ground, 1);
    GUI::Render(widget, gSimSystem, GRENDER_LAYOUT);
    gSimSystem->EndFrame();
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    TexFont_Shutdown();
    FONT_setdriver(nullptr);
    DTEX_disable();
    Draw_DestroyLock();
    const GRect box = GVirtualToScreenRect(widget->GetExtent());
    std::vector<uint32_t> part;
    for (int32_t y = box.top; y < box.top + box.height; ++y)
      for (int32_t x = box.left; x < box.left + box.width; ++x) part.push_back(page[size_t(y) * 800 + size_t(x)] | 0xFF000000u);
    refimage::ExpectMatches(testsupport::InSource(RACE_REF_DIR) + "/" + file, part, box.width, box.height);
  }

  ScreenRules rules_;
};

}  // namespace racetest
