// From "Home" to the start of a race, in this process, as players take the road on loopback: the
// four stand-ins on free ports, the client headless on the software driver (client_install.h), the
// test's hands on the pages and its answers to the boxes.
// - Two clients: this process hosts (the demo account) and a second program, this test program
//   run again for the guest's test alone, joins ("rival"). The host creates a cash room from the
//   street lobby; the guest's room list shows its row, the guest joins from it and readies; the
//   host's "Race" goes once every other user is ready, and both pages end with a room's race (16).
// - A time trial: "Time Trial Race" on Home opens the trial's lobby, whose top-ten frame asks the
//   web stand-in for the lobby's page; its "Race" makes a one-player room named after the room
//   channel the database gave, and the page ends with 16.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "online/gameserver.h"
#include "screens/pit.h"
#include "screens/pitlist.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Press;
using clientrun::Str;

constexpr const char* kRoom = "Harbour Sprint";
constexpr const char* kWager = "100";
constexpr int kDeadlineSeconds = 240;
// The guest's part: set for the second program, naming the folder it runs in.
constexpr const char* kGuestFolder = "CALDREVO_ROOMRUN_GUEST";

// What a client saw on its way.
struct tRun {
  std::vector<std::string> boxes;       // every box and dialog, by class and text
  std::vector<std::string> unexpected;  // boxes a player would have had to read
  std::vector<std::string> pages;       // the pages, in the order they came up
  int32_t exitCode = 0;                 // the exit code the last page ended with
  std::map<std::string, std::string> row;  // the guest's row of the host's room
  std::string roomName;                 // the room the page ended in
  uint32_t channel = 0;                 // the room channel the database gave the race
  bool created = false, joined = false, pressedRace = false;
  int pitFrames = 0;
  int rowsSeen = 0;                     // the rows the guest's list held when last looked at
  std::string timedOutOn;
};
tRun gRun;
clientrun::PlayerHands* gHands = nullptr;

std::string Text(GUI* widget) { return widget ? Str(widget->GetText()) : ""; }

int32_t Answer(GUI* box, int32_t style) {
  std::string text = Text(box->FindChild("<TEXT>"));
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + text);
  // The shard list's download, the login, the waits and the boxes that end by themselves.
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (box->IsA("VPitCreateDlg")) {
    // A cash race for the wager, under the room's name.
    box->FindChild("<NAME>")->SetText(kRoom);
    auto* cash = static_cast<GButton*>(box->FindChild("<CASH>"));
    cash->SetCheck(1);
    box->OnChildNotify(cash, BEVENT_CHECKED, 1, 0);
    box->FindChild("<WAGER>")->SetText(kWager);
    return kFeBoxFirst;
  }
  // The guest agrees to pay the cash race's fee.
  if (text.find("to enter. Join it?") != std::string::npos) return kFeBoxFirst;
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

// The row of the room's name in the page's room list, -1 while there is none.
int RoomRow(VPitList* list) {
  for (int32_t row = 0; row < list->GetRowCount(); ++row)
    if (GListItem* name = list->GetItem(row, list->mRaceNameCol); name && Str(name->mText) == kRoom) return row;
  return -1;
}

void RememberPage(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
}

// Presses the race-room page's race button once it is enabled; the page's exit code and the room
// it ended in are kept.
void PressRace() {
  if (!Press("Race")) return;
  gRun.pressedRace = true;
  if (cTQN_GameRoomServer* rooms = Online_RaceRoomServer()) gRun.roomName = rooms->room.Record().name;
  gRun.channel = GmeSetup_Get32(kRsRoomSetting240);
}

void HostScript(const std::string& page) {
  RememberPage(page);
  if (page == "Home") {
    Press("Street");
  } else if (page == "SimLobby" && !gRun.created) {
    gRun.created = true;
    Press("Create");
  } else if (page == "SimPit") {
    // As the host, once the guest is in: "Race" is enabled when the guest is ready.
    cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
    if (Pit_IsHost() && rooms && rooms->room.userList.Count() >= 2) PressRace();
  }
}

void GuestScript(const std::string& page) {
  RememberPage(page);
  if (page == "Home") {
    Press("Street");
  } else if (page == "SimLobby" && !gRun.joined) {
    auto* list = static_cast<VPitList*>(gFePage->FindChild("<PITS>"));
    if (!list || !list->IsA("VPitList")) return;
    const int row = RoomRow(list);
    gRun.rowsSeen = list->GetRowCount();
    if (row < 0) return;
    for (auto [name, column] : {std::pair{"name", list->mRaceNameCol}, {"players", list->mPlayersCol},
                                {"host", list->mHostCol}, {"type", list->mTypeCol}, {"restriction", list->mRestrictionCol}})
      if (GListItem* item = list->GetItem(row, column)) gRun.row[name] = Str(item->mText);
    // The row opens the room's panel; accepting it joins.
    gRun.joined = true;
    list->SelectItem(row, 1);
    list->DispatchEvent(LEVENT_SELCHANGED, row, 0);
    list->DispatchEvent(WEVENT_ACCEPT, row, 0);
  } else if (page == "SimPit" && !gRun.pressedRace) {
    // "Ready to race" once the room's page has settled: the guest waits in its box for the host.
    if (++gRun.pitFrames >= 10) PressRace();
  }
}

std::string gWebLog;  // the web stand-in's requests

void TrialScript(const std::string& page) {
  RememberPage(page);
  if (page == "Home") {
    Press("TimeTrial");
  } else if (page == "SimTTLobby" && !gRun.pressedRace) {
    // Once the top-ten frame has asked for its page.
    if (testsupport::ReadFile(gWebLog).find("/top10.html?lobby=") != std::string::npos) PressRace();
  }
}

clientrun::PlayerHands::Script gScript;
std::string gPagesEnded;  // written once the pages have ended
std::string gAwait;       // waited for before the client leaves: the other client's pages ended

// Each page's end as it is dispatched: the exit code it ends with.
int RecordPageExit(GUI* widget, int32_t, GEventParam code, GEventParam) {
  if (widget && widget == static_cast<GUI*>(gFePage)) gRun.exitCode = static_cast<int32_t>(code);
  return 0;
}

int PlayPages(const char*) {
  gHands = new clientrun::PlayerHands(gScript, kDeadlineSeconds);
  GAddFrameHandler(gHands);
  GAddEventFilter(GEVENT_EXIT, RecordPageExit);
  FeRunPages("Login");
  GAddEventFilter(GEVENT_EXIT, nullptr);
  gRun.timedOutOn = gHands->timedOutOn;
  if (!gPagesEnded.empty()) std::ofstream(gPagesEnded) << gRun.exitCode << "\n";
  // The host stays in the room until the guest's race has started too.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  while (!gAwait.empty() && !fs::exists(gAwait) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The race itself is other tests' work: the client leaves here.
  return 13;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

class RoomRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gPagesEnded.clear();
    gAwait.clear();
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
  std::string LobbyLog() const { return testsupport::ReadFile(env_.path("servers") + "/lobby.log"); }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string demo_;
  std::unique_ptr<testsupport::StandIns> standins_;
  pid_t guest_ = -1;
};

// The guest's folder holds its installation, settings, runtime and configuration folders, and the
// file it writes what it saw to.
void WriteGuestReport(const std::string& folder, int status) {
  std::ofstream out(folder + "/report.txt");
  out << "status=" << status << "\nexit=" << gRun.exitCode << "\nroom=" << gRun.roomName
      << "\ntimedout=" << gRun.timedOutOn << "\nrows=" << gRun.rowsSeen << "\n";
  for (const auto& [name, text] : gRun.row) out << "row." << name << "=" << text << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
  for (const std::string& b : gRun.boxes) out << "box=" << b << "\n";
}

std::multimap<std::string, std::string> ReadReport(const std::string& path) {
  std::multimap<std::string, std::string> report;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos) report.emplace(line.substr(0, eq), line.substr(eq + 1));
  return report;
}

std::string First(const std::multimap<std::string, std::string>& report, const std::string& key) {
  const auto it = report.find(key);
  return it == report.end() ? "" : it->second;
}

TEST_F(RoomRun, ACashRoomOneClientCreatesIsListedJoinedAndRacedByAnother) {
  // The guest: this program again, for its guest test alone, in a folder of its own.
  const std::string guest = env_.path("guest");
  guest_ = clientrun::StartPartner(demo_, guest, *standins_, kGuestFolder, "RoomRunGuest.*");
  ASSERT_GT(guest_, 0);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gScript = HostScript;
  gAwait = guest + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);

  // The guest ends by itself once its page has ended (or its deadline has passed).
  int guestStatus = -1;
  for (int waited = 0; waited < kDeadlineSeconds * 10 && guest_ > 0; ++waited) {
    if (::waitpid(guest_, &guestStatus, WNOHANG) == guest_) guest_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto report = ReadReport(guest + "/report.txt");
  const std::string guestOutput = testsupport::ReadFile(guest + "/output.txt") + testsupport::ReadFile(guest + "/report.txt");
  const std::string lobby = LobbyLog();

  EXPECT_EQ(status, 0) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.timedOutOn, "") << Joined(gRun.pages) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.unexpected.empty()) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.pages, (std::vector<std::string>{"Home", "SimLobby", "SimPit"})) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.exitCode, kFeExitRoomRace) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.roomName, kRoom);

  ASSERT_EQ(guest_, -1) << "the guest did not end: " << guestOutput;
  EXPECT_TRUE(WIFEXITED(guestStatus) && WEXITSTATUS(guestStatus) == 0) << guestOutput;
  EXPECT_EQ(First(report, "status"), "0") << guestOutput;
  EXPECT_EQ(First(report, "timedout"), "") << guestOutput;
  EXPECT_EQ(report.count("unexpected"), 0u) << guestOutput;
  // The guest's list showed the host's room as it was published: the host alone in its places,
  // the cash race's fee.
  EXPECT_EQ(First(report, "row.name"), kRoom);
  EXPECT_EQ(First(report, "row.players").substr(0, 2), "1/") << First(report, "row.players");
  // The set-up's player name is the persona record's ten characters ("Demo Driver" is longer than
  // a persona the game creates may be).
  EXPECT_EQ(First(report, "row.host"), "Demo Drive");
  EXPECT_NE(First(report, "row.type").find(kWager), std::string::npos) << First(report, "row.type");
  EXPECT_EQ(First(report, "exit"), std::to_string(kFeExitRoomRace)) << guestOutput;
  EXPECT_EQ(First(report, "room"), kRoom);

  // The lobby stand-in: the room opened by the host, told to the guest, joined, both ready.
  EXPECT_NE(lobby.find(std::string("\"") + kRoom + "\": user 5001 joins (1 in), its master"), std::string::npos) << lobby;
  EXPECT_NE(lobby.find(std::string("\"") + kRoom + "\": user 5002 joins (2 in)"), std::string::npos) << lobby;
  EXPECT_NE(lobby.find("user 5002 ready"), std::string::npos) << lobby;
  EXPECT_NE(lobby.find("user 5001 ready"), std::string::npos) << lobby;
}

// The guest's part of the test above; skipped when run on its own.
TEST(RoomRunGuest, JoinsTheHostsRoomFromTheLobbysList) {
  const char* folder = std::getenv(kGuestFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the guest of RoomRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  gScript = GuestScript;
  gPagesEnded = std::string(folder) + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  WriteGuestReport(folder, status);
  EXPECT_EQ(status, 0);
}

// A suite of its own, so a process of its own: the game main is started once a process, as the
// client starts it; a second start in one process leaves the first one's driver pictures behind.
class TimeTrialRun : public RoomRun {};

TEST_F(TimeTrialRun, ATimeTrialOpensItsTopTenAndRacesInARoomNamedAfterItsChannel) {
  // The top-ten page's address names this test's web stand-in, as the server's table gives it.
  const std::string web = standins_->ShardUrl().substr(0, standins_->ShardUrl().rfind('/'));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(standins_->Database().c_str(), &db), SQLITE_OK);
  const std::string update = "UPDATE url_table SET address = '" + web + "/top10.html?lobby=%u' WHERE key = 3";
  EXPECT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gScript = TrialScript;
  gWebLog = env_.path("servers") + "/webserver.log";
  const int status = clientrun::RunClient(PlayPages);

  EXPECT_EQ(status, 0) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.timedOutOn, "") << Joined(gRun.pages) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.unexpected.empty()) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.pages, (std::vector<std::string>{"Home", "SimTTLobby"})) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.exitCode, kFeExitRoomRace) << Joined(gRun.boxes);
  // The demo's time trial is lobby 4; its room is named after the channel the database gave.
  ASSERT_NE(gRun.channel, 0u);
  EXPECT_EQ(gRun.roomName, std::to_string(gRun.channel));
  const std::string lobby = LobbyLog();
  EXPECT_NE(lobby.find("room " + std::to_string(gRun.channel) + " \"" + gRun.roomName + "\": user 5001 joins (1 in)"),
            std::string::npos)
      << lobby;
  EXPECT_NE(testsupport::ReadFile(env_.path("servers") + "/webserver.log").find("/top10.html?lobby=4 "),
            std::string::npos)
      << testsupport::ReadFile(env_.path("servers") + "/webserver.log");
}

}  // namespace
