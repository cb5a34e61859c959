// The test drive from "Home" and back, in this process, as a player takes it on loopback: the four
// stand-ins on free ports, the client headless on the software driver (client_install.h). The player
// logs in, presses "Test Drive" on Home and drives the first track the dialog lists; the race is
// ended by its race-over event, the results are left by their "To the lobby" button, and the
// front end's next pass must come back to "Home", the page the drive was started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "gui/glistbox.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "shell/krv.h"
#include "shell/sim.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Str;

constexpr int kDeadlineSeconds = 120;
// The race runs this many ticks (1/64 s each) before its race-over is posted, so that the
// results' replay has a drive to show.
constexpr int32_t kRaceOverTick = 32;

// What the player saw on the way.
struct tDrive {
  std::vector<std::string> boxes;       // every box and dialog, by class, name and text
  std::vector<std::string> unexpected;  // boxes a player would have had to read
  std::vector<std::string> tracks;      // the test-drive dialog's rows, in its order
  std::string track;                    // the row driven
  std::vector<std::string> pages;       // the pages of the first pass, in the order they came up
  int32_t exitCode = 0;                 // the first pass's last page's exit code
  std::string returnPage;               // the page the front end remembered for after the race
  int firstPassResult = 0;
  int32_t raceOverAt = 0;               // the race tick the race-over was posted at
  bool pressedTestDrive = false, resultsShown = false, leftResults = false, raceTimedOut = false;
  int passes = 0;
  std::string secondPassPage;           // the page the next pass started on
  std::string timedOutOn;
};
tDrive gDrive;

int32_t Answer(GUI* box, int32_t style) {
  std::string text;
  if (GUI* t = box->FindChild("<TEXT>")) text = Str(t->GetText());
  gDrive.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + text);
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (Str(box->mName) == "TestDrive") {
    // The first listed track is selected as the dialog opens; the player presses OK.
    auto* list = static_cast<GListBox*>(box->FindChild("<LIST>"));
    if (list && list->IsA("GListBox"))
      for (int32_t row = 0; row < list->GetRowCount(); ++row)
        if (const GListItem* item = list->GetItem(row, 0)) gDrive.tracks.push_back(Str(item->mText));
    if (const GListItem* chosen = list && list->GetCurSel() >= 0 ? list->GetItem(list->GetCurSel(), 0) : nullptr)
      gDrive.track = Str(chosen->mText);
    GUI* ok = box->FindChild("<OK>");
    if (!ok) return kFeBoxSecond;
    // The press is posted to the dialog, which ends its run with it.
    ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  gDrive.unexpected.push_back(gDrive.boxes.back());
  return kFeBoxFirst;
}

int RecordPageExit(GUI* widget, int32_t, GEventParam code, GEventParam) {
  if (widget && widget == static_cast<GUI*>(gFePage)) gDrive.exitCode = static_cast<int32_t>(code);
  return 0;
}

void DriveScript(const std::string& page) {
  if (gDrive.pages.empty() || gDrive.pages.back() != page) gDrive.pages.push_back(page);
  if (page == "Home" && !gDrive.pressedTestDrive) gDrive.pressedTestDrive = clientrun::Press("TestDrive");
}

// Each race tick: the race is ended by its race-over event once it has run a little.
void RaceTick() {
  if (!gReplayRace && !gDrive.raceOverAt && gRaceTicks >= kRaceOverTick) {
    gDrive.raceOverAt = gRaceTicks;
    SimGUI_PostRaceEvent(kRaceEventOver);
  }
}

// The player's hands in the race: on the results (the replay of the drive under their panel) the
// "To the lobby" button is pressed once it is up. Past the deadline the race is left as the
// window's close button leaves it.
class RaceHands final : public GInputDevice {
 public:
  RaceHands() : GInputDevice(0), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds)) {}
  GUI* Update(GUI* root) override {
    if (std::chrono::steady_clock::now() > deadline_) {
      if (!gDrive.raceTimedOut) Sim_RequestLeave();
      gDrive.raceTimedOut = true;
      return root;
    }
    if (!gReplayRace || gDrive.leftResults || !gSimInterface || GGetModalWidget() != gSimInterface) return root;
    GUI* overlay = gSimOverlayShown ? gSimInterface->FindChild("<OVERLAY>") : nullptr;
    GUI* button = overlay ? overlay->FindChild("ToLobby") : nullptr;
    if (!button || !button->IsEnabled()) return root;
    gDrive.resultsShown = true;
    gDrive.leftResults = true;
    button->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return root;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

int (*gRealRaceInterface)() = nullptr;

int RunRaceWithHands() {
  GAddFrameHandler(new RaceHands);
  return gRealRaceInterface();
}

// The front end's passes: the first from the login page to the drive, the second only looked at.
int DrivePages(const char* startPage) {
  ++gDrive.passes;
  if (gDrive.passes == 1) {
    auto* hands = new clientrun::PlayerHands(DriveScript, kDeadlineSeconds);
    GAddFrameHandler(hands);
    GAddEventFilter(GEVENT_EXIT, RecordPageExit);
    gDrive.firstPassResult = FeRunPages("Login");
    GAddEventFilter(GEVENT_EXIT, nullptr);
    gDrive.timedOutOn = hands->timedOutOn;
    gDrive.returnPage = gFeReturnPage;
    gRealRaceInterface = gKrvServices.RunRaceInterface;
    gKrvServices.RunRaceInterface = RunRaceWithHands;
    gSimRaceTickHook = RaceTick;
    return gDrive.firstPassResult;
  }
  gSimRaceTickHook = nullptr;
  if (gDrive.passes > 2) return kFeRunLeave;
  // The next pass picks its own start page, as the client's does; the player leaves from it.
  GAddFrameHandler(new clientrun::PlayerHands(
      [](const std::string& page) {
        if (gDrive.secondPassPage.empty()) gDrive.secondPassPage = page;
        FeEndPage(kFeExitClient);
      },
      kDeadlineSeconds));
  FeRunPages(startPage);
  return kFeRunLeave;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

class TestDriveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_ = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo_ + "/registry.ini")) << "the demo installation is built with the tests";
    fs::create_directories(env_.path("servers"));
    standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo_, demo_ + "/registry.ini");
    ASSERT_EQ(standins_->Start(testsupport::StandIns::DemoShards()), "");
    gDrive = {};
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    gSimRaceTickHook = nullptr;
    standins_.reset();
  }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string demo_;
  std::unique_ptr<testsupport::StandIns> standins_;
};

TEST_F(TestDriveRun, HomesTestDriveRacesAndTheNextPassStartsOnHome) {
  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  const int status = clientrun::RunClient(DrivePages);
  const std::string seen = Joined(gDrive.pages) + Joined(gDrive.boxes);

  EXPECT_EQ(status, 0) << seen;
  EXPECT_EQ(gDrive.timedOutOn, "") << seen;
  EXPECT_TRUE(gDrive.unexpected.empty()) << seen;
  // The demo's two test-drive lobbies open to the persona, by name; the first is driven.
  ASSERT_FALSE(gDrive.tracks.empty()) << seen;
  EXPECT_EQ(gDrive.tracks.size(), 2u) << Joined(gDrive.tracks);
  EXPECT_TRUE(std::is_sorted(gDrive.tracks.begin(), gDrive.tracks.end())) << Joined(gDrive.tracks);
  EXPECT_EQ(gDrive.track, gDrive.tracks.front());
  // "Home" ends with the race from a page, and is the page remembered for after it.
  EXPECT_EQ(gDrive.pages, (std::vector<std::string>{"Home"})) << seen;
  EXPECT_EQ(gDrive.exitCode, kFeExitPageRace) << seen;
  EXPECT_EQ(gDrive.firstPassResult, kFeRunRace);
  EXPECT_EQ(gDrive.returnPage, "Home");
  // The race ran until its race-over, the results came and the player left them.
  EXPECT_GE(gDrive.raceOverAt, kRaceOverTick);
  EXPECT_FALSE(gDrive.raceTimedOut) << seen;
  EXPECT_TRUE(gDrive.resultsShown);
  EXPECT_TRUE(gDrive.leftResults);
  // Back in the front end, on the page the drive started from.
  EXPECT_EQ(gDrive.passes, 2);
  EXPECT_EQ(gDrive.secondPassPage, "Home") << seen;
}

}  // namespace
