// The race room's player list, with two clients on the four stand-ins: this process hosts a room
// from the street lobby (the demo account), the second program, this test program run again for the
// guest's test alone ("rival"), joins it from the lobby's room list. On the race-room page both see
// each other in the page's player list. The guest's boot button stays disabled on the host's row,
// and a boot the guest sends all the same is refused by the lobby: nobody leaves. The host picks
// the guest, presses Boot and confirms: the guest is out of the room, told so, and back on the
// street lobby's page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "gui/gclass.h"
#include "online/gameserver.h"
#include "screens/chatusers.h"
#include "screens/pit.h"
#include "screens/pitlist.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Press;
using clientrun::Str;

constexpr const char* kRoom = "Boot Camp";
constexpr int kDeadlineSeconds = 240;
constexpr const char* kGuestFolder = "CALDREVO_BOOTRUN_GUEST";
constexpr uint32_t kHost = 5001, kGuest = 5002;

struct tRun {
  uint32_t self = 0, other = 0;
  std::vector<std::string> boxes, unexpected, pages;
  bool created = false, joined = false, listed = false, tried = false, booted = false, done = false;
  int bootEnabled = -1;        // the boot button on the other's row, as the list enabled it
  int othersAfterTry = -1;     // the room's users a while after the guest's own boot went out
  int framesSinceTry = 0;
  bool toldBooted = false;     // the guest's notice that the host removed it
  std::string timedOutOn;
};
tRun gRun;
std::string gTried;  // written by the guest once its own boot was refused
std::string gEnded;  // written by the guest once its pages have ended
std::string gAwait;  // the host waits for it before it leaves

int32_t Answer(GUI* box, int32_t style) {
  GUI* t = box->FindChild("<TEXT>");
  const std::string text = t ? Str(t->GetText()) : "";
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + text);
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (box->IsA("VPitCreateDlg")) {
    box->FindChild("<NAME>")->SetText(kRoom);
    return kFeBoxFirst;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  if (text.rfind("Boot ", 0) == 0) return kFeBoxFirst;  // the host's confirmation
  if (text.find("removed you from the race room") != std::string::npos) {
    gRun.toldBooted = true;
    return kFeBoxFirst;
  }
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

VChannelUserList* PageList() {
  GUI* widget = gFePage ? gFePage->FindChild("<PLAYERS>") : nullptr;
  return widget && widget->IsA("VChannelUserList") ? static_cast<VChannelUserList*>(widget) : nullptr;
}

// Picks the persona's row in the page's list; false while it is not there.
bool Pick(VChannelUserList* list, uint32_t persona) {
  for (int32_t row = 0; list && row < list->GetRowCount(); ++row)
    if (const GListItem* cell = list->GetItem(row, 0); cell && static_cast<uint32_t>(cell->mData) == persona) {
      list->ClearSelection();
      list->SetItemSelected(row, 1);
      list->OnSelChange();
      return true;
    }
  return false;
}

int RoomUsers() {
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  return rooms ? rooms->room.userList.Count() : -1;
}

void Remember(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
}

void HostScript(const std::string& page) {
  Remember(page);
  if (page == "Home") {
    Press("Street");
  } else if (page == "SimLobby" && !gRun.created) {
    gRun.created = true;
    Press("Create");
  } else if (page == "SimPit" && !gRun.done) {
    VChannelUserList* list = PageList();
    if (!gRun.booted) {
      if (!fs::exists(gTried) || !Pick(list, gRun.other)) return;
      gRun.listed = true;
      GUI* boot = list->mBootId ? GGetWidget(list->mBootId) : nullptr;
      gRun.bootEnabled = boot && boot->IsEnabled() ? 1 : 0;
      if (!gRun.bootEnabled) return;
      gRun.booted = true;
      boot->DispatchEvent(BEVENT_PRESSED, 0, 0);  // asks, and boots on the answer
    } else if (RoomUsers() == 1 && fs::exists(gAwait)) {
      gRun.done = true;
      FeEndPage(kFeExitClient);
    }
  }
}

int RoomRow(VPitList* list) {
  for (int32_t row = 0; row < list->GetRowCount(); ++row)
    if (GListItem* name = list->GetItem(row, list->mRaceNameCol); name && Str(name->mText) == kRoom) return row;
  return -1;
}

void GuestScript(const std::string& page) {
  Remember(page);
  if (page == "Home") {
    Press("Street");
  } else if (page == "SimLobby" && !gRun.joined) {
    auto* list = static_cast<VPitList*>(gFePage->FindChild("<PITS>"));
    if (!list || !list->IsA("VPitList")) return;
    const int row = RoomRow(list);
    if (row < 0) return;
    gRun.joined = true;
    list->SelectItem(row, 1);
    list->DispatchEvent(LEVENT_SELCHANGED, row, 0);
    list->DispatchEvent(WEVENT_ACCEPT, row, 0);
  } else if (page == "SimPit" && !gRun.tried) {
    VChannelUserList* list = PageList();
    if (!Pick(list, gRun.other)) return;
    gRun.listed = true;
    GUI* boot = list->mBootId ? GGetWidget(list->mBootId) : nullptr;
    gRun.bootEnabled = boot && boot->IsEnabled() ? 1 : 0;
    // What a forged client could send: the lobby must refuse it.
    ChatUsers_Services().boot(gRun.other);
    gRun.tried = true;
  } else if (page == "SimPit" && gRun.tried && gRun.othersAfterTry < 0) {
    if (++gRun.framesSinceTry < 60) return;
    gRun.othersAfterTry = RoomUsers();
    std::ofstream(gTried) << "tried\n";
  } else if (page == "SimLobby" && gRun.tried && !gRun.done) {
    // Booted: back on the street lobby.
    gRun.done = true;
    FeEndPage(kFeExitClient);
  }
}

clientrun::PlayerHands::Script gScript;

int PlayPages(const char*) {
  auto* hands = new clientrun::PlayerHands(gScript, kDeadlineSeconds);
  GAddFrameHandler(hands);
  FeRunPages("Login");
  gRun.timedOutOn = hands->timedOutOn;
  if (!gEnded.empty()) std::ofstream(gEnded) << "ended\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  while (!gAwait.empty() && !fs::exists(gAwait) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 13;
}

std::string Report(int status) {
  std::ostringstream out;
  out << "status=" << status << "\ntimedout=" << gRun.timedOutOn << "\nlisted=" << gRun.listed
      << "\nbootenabled=" << gRun.bootEnabled << "\nafter=" << gRun.othersAfterTry << "\ntold=" << gRun.toldBooted
      << "\ndone=" << gRun.done << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& b : gRun.boxes) out << "box=" << b << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
  return out.str();
}

class BootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_ = testsupport::BuildDir() + "/demo";
    ASSERT_TRUE(fs::exists(demo_ + "/registry.ini")) << "the demo installation is built with the tests";
    fs::create_directories(env_.path("servers"));
    standins_ = std::make_unique<testsupport::StandIns>(env_.path("servers"), demo_, demo_ + "/registry.ini");
    ASSERT_EQ(standins_->Start(testsupport::StandIns::DemoShards()), "");
    gRun = {};
  }
  void TearDown() override {
    FeSetBoxAnswerer(nullptr);
    if (guest_ > 0) ::kill(guest_, SIGKILL), ::waitpid(guest_, nullptr, 0);
    standins_.reset();
  }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string demo_;
  std::unique_ptr<testsupport::StandIns> standins_;
  pid_t guest_ = -1;
};

TEST_F(BootRun, TheHostBootsFromTheRoomsPlayerListAndTheGuestCannot) {
  const std::string guest = env_.path("guest");
  guest_ = clientrun::StartPartner(demo_, guest, *standins_, kGuestFolder, "BootRunGuest.*");
  ASSERT_GT(guest_, 0);
  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gRun.self = kHost;
  gRun.other = kGuest;
  gTried = guest + "/tried.txt";
  gAwait = guest + "/ended.txt";
  gScript = HostScript;
  const int status = clientrun::RunClient(PlayPages);

  int guestStatus = -1;
  for (int waited = 0; waited < kDeadlineSeconds * 10 && guest_ > 0; ++waited) {
    if (::waitpid(guest_, &guestStatus, WNOHANG) == guest_) guest_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string report = testsupport::ReadFile(guest + "/report.txt");
  const std::string guestOutput = testsupport::ReadFile(guest + "/output.txt") + report;
  const std::string lobby = testsupport::ReadFile(env_.path("servers") + "/lobby.log");

  EXPECT_EQ(status, 0) << Report(status);
  EXPECT_EQ(gRun.timedOutOn, "") << Report(status) << guestOutput;
  EXPECT_TRUE(gRun.unexpected.empty()) << Report(status);
  EXPECT_TRUE(gRun.done) << Report(status) << guestOutput;
  EXPECT_EQ(gRun.bootEnabled, 1) << "the host's list boots";

  ASSERT_EQ(guest_, -1) << "the guest did not end: " << guestOutput;
  EXPECT_TRUE(WIFEXITED(guestStatus) && WEXITSTATUS(guestStatus) == 0) << guestOutput;
  EXPECT_NE(report.find("listed=1\n"), std::string::npos) << guestOutput;
  EXPECT_NE(report.find("bootenabled=0\n"), std::string::npos) << "a guest's list does not boot\n" << guestOutput;
  EXPECT_NE(report.find("after=2\n"), std::string::npos) << "the guest's own boot moved nobody\n" << guestOutput;
  EXPECT_NE(report.find("told=1\n"), std::string::npos) << guestOutput;
  EXPECT_NE(report.find("page=SimPit\npage=SimLobby\n"), std::string::npos) << guestOutput;
  EXPECT_EQ(report.find("unexpected="), std::string::npos) << guestOutput;

  EXPECT_NE(lobby.find("by user 5002 refused"), std::string::npos) << lobby;
  EXPECT_NE(lobby.find("user 5002 booted by its host 5001"), std::string::npos) << lobby;
}

// The guest's part of the test above; skipped when run on its own.
TEST(BootRunGuest, JoinsTriesToBootTheHostAndIsBooted) {
  const char* folder = std::getenv(kGuestFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the guest of BootRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  gRun.self = kGuest;
  gRun.other = kHost;
  gTried = std::string(folder) + "/tried.txt";
  gEnded = std::string(folder) + "/ended.txt";
  gScript = GuestScript;
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  std::ofstream(std::string(folder) + "/report.txt") << Report(status);
  EXPECT_EQ(status, 0);
}

}  // namespace
