// Two clients in the street lobby's chat room, in this process (the demo account) and in this test
// program run again for the second account alone ("rival"), on the four stand-ins, each typing into
// the lobby's chat box as a player does: each sees the other online in its contact list (the
// "Contacts" dialog's list); the rival whispers with "/w" and with the box's Whisper part to the
// demo player picked in the frame's player list; the demo player answers with a room line and
// "/r", which reach the rival; the lobby stand-in's log shows every line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/lobbymsg.h"
#include "screens/chat.h"
#include "screens/chatusers.h"
#include "screens/contacts.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Press;
using clientrun::Str;

constexpr int kDeadlineSeconds = 180;
constexpr const char* kPartnerFolder = "CALDREVO_CHATRUN_RIVAL";
constexpr const char* kRoomLine = "Anyone up for the docks?";
constexpr const char* kWhisper = "Meet me there in five";
constexpr const char* kListWhisper = "Bring the coupe";
constexpr const char* kReply = "On my way";

// What a client saw on its way.
struct tRun {
  uint32_t self = 0, partner = 0;
  std::vector<std::string> boxes, unexpected, pages;
  std::string contactRow;   // the partner's row in the contact list: name, whereabouts, online mark
  std::string partnerName;
  std::vector<std::string> received;  // the lobby chat box's rows: "sender|text"
  bool sent = false, done = false;
  int frames = 0, sentFrame = -1000;
  std::string timedOutOn;
};
tRun gRun;
std::string gEnded;  // written once the pages have ended
std::string gAwait;  // the rival's pages ended: the demo player leaves after that

int32_t Answer(GUI* box, int32_t style) {
  GUI* t = box->FindChild("<TEXT>");
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + (t ? Str(t->GetText()) : ""));
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

// The partner's row as the contact list shows it, "" while it is not online there. The services'
// online check runs again with each look (selecting the same owner re-checks the states).
std::string PartnerRow() {
  INet_Contacts* contacts = gINetSession && gINetSession->services ? gINetSession->services->Contacts() : nullptr;
  if (!contacts) return "";
  GUI* dialog = GCreateWidget("system\\GDialogs.gui", "Contacts", "GDialog", gFePage);
  if (!dialog) return "";
  dialog->BroadcastBegin();  // selects the player's contacts, which checks who is online
  std::string row;
  if (GUI* widget = dialog->FindChild("<LIST>"); widget && widget->IsA("VContactPlayerList")) {
    auto* list = static_cast<VContactPlayerList*>(widget);
    list->Rebuild(contacts->GetContactList());
    const int32_t r = list->FindRow(gRun.partner);
    const GListItem* name = r >= 0 ? list->GetItem(r, list->mPlayerCol) : nullptr;
    const GListItem* where = r >= 0 ? list->GetItem(r, list->mLocationCol) : nullptr;
    if (name && where && (name->mFlags & kContactOnlineFlag)) row = Str(name->mText) + " / " + Str(where->mText);
  }
  GDestroyWidget(dialog);
  return row;
}

// The rows of the lobby page's chat box, which takes the room's lines as a player sees them.
void TakeRoomLines() {
  GUI* widget = gFePage ? gFePage->FindChild("<CHAT>") : nullptr;
  if (!widget || !widget->IsA("VChat")) return;
  const auto* chat = static_cast<VChat*>(widget);
  gRun.received.clear();
  for (int32_t row = 0; row < chat->RowCount(); ++row) {
    const GListItem* sender = chat->Item(row, 0);
    const GListItem* text = chat->Item(row, 1);
    gRun.received.push_back((sender ? Str(sender->mText) : "") + "|" + (text ? Str(text->mText) : ""));
  }
}

// Whether the partner's line shows in the box: a room line as it was said, a whisper after its
// "[whispered] " mark. The lobby names a player by its first ten characters.
bool Received(bool whisper, const char* text) {
  const std::string want = std::string(whisper ? "[whispered] " : "") + text;
  for (const std::string& line : gRun.received) {
    const size_t bar = line.find('|');
    if (bar != std::string::npos && line.compare(bar + 1, std::string::npos, want) == 0 &&
        line.compare(0, 10, gRun.partnerName, 0, 10) == 0)
      return true;
  }
  return false;
}

VChat* ChatBox() {
  GUI* widget = gFePage ? gFePage->FindChild("<CHAT>") : nullptr;
  return widget && widget->IsA("VChat") ? static_cast<VChat*>(widget) : nullptr;
}

// Types a line into the chat box and presses Enter.
void Type(const std::string& line) {
  if (VChat* box = ChatBox()) {
    box->SetText(GString(line.c_str()));
    box->OnAccept();
  }
}

// Picks the partner in the player list the box whispers to and presses the box's Whisper part.
bool WhisperFromList(const char* text) {
  VChat* box = ChatBox();
  GUI* widget = box ? Chat_PlayerList(box) : nullptr;
  if (!widget || !widget->IsA("VChannelUserList")) return false;
  auto* list = static_cast<VChannelUserList*>(widget);
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    const GListItem* cell = list->GetItem(row, 0);
    if (!cell || static_cast<uint32_t>(cell->mData) != gRun.partner) continue;
    list->ClearSelection();
    list->SetItemSelected(row, 1);
    box->SetText(GString(text));
    if (GUI* part = GGetWidget(box->mWhisperId)) box->OnChildNotify(part, BEVENT_PRESSED, 0, 0);
    return true;
  }
  return false;
}

void Script(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
  if (page == "Home") {
    Press("Street");
    return;
  }
  if (page != "SimLobby" || gRun.done) return;
  ++gRun.frames;
  if (gRun.contactRow.empty() && gRun.frames % 20 == 1) gRun.contactRow = PartnerRow();
  TakeRoomLines();
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  cTQN_User partner;
  const bool together = rooms && rooms->room.userList.FindCopy(gRun.partner, &partner);
  const bool host = gRun.self == 5001;
  // The rival whispers first, again now and then until the answers come: a line sent while the
  // other client is listed in the room but has not yet taken the room's channel is lost. The demo
  // player answers both whispers with its room line and a reply, so the rival is surely in the
  // room then.
  const bool answered = Received(false, kRoomLine) && Received(true, kReply);
  if (host) {
    if (!gRun.sent && Received(true, kWhisper) && Received(true, kListWhisper)) {
      Type(kRoomLine);
      Type(std::string("/r ") + kReply);
      gRun.sent = true;
    }
  } else if (together && !answered && gRun.frames - gRun.sentFrame >= 100) {
    // Each whisper only until it has been answered for: the throttle lets three lines through at once.
    if (!gRun.sent || !Received(false, kRoomLine)) {
      Type(std::string("/w Demo Driver,") + kWhisper);
      gRun.sent = WhisperFromList(kListWhisper) || gRun.sent;
    }
    gRun.sentFrame = gRun.frames;
  }
  // The demo player stays until the rival has heard it and left.
  const bool finished = host ? gRun.sent && fs::exists(gAwait) : answered;
  if (finished && !gRun.contactRow.empty()) {
    gRun.done = true;
    FeEndPage(kFeExitClient);
  }
}


int PlayPages(const char*) {
  auto* hands = new clientrun::PlayerHands(Script, kDeadlineSeconds);
  GAddFrameHandler(hands);
  FeRunPages("Login");
  gRun.timedOutOn = hands->timedOutOn;
  if (!gEnded.empty()) std::ofstream(gEnded) << "ended\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  while (!gAwait.empty() && !fs::exists(gAwait) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 13;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

void WriteReport(const std::string& folder, int status) {
  std::ofstream out(folder + "/report.txt");
  out << "status=" << status << "\ntimedout=" << gRun.timedOutOn << "\ncontact=" << gRun.contactRow
      << "\ndone=" << gRun.done << "\n";
  for (const std::string& r : gRun.received) out << "received=" << r << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
}

class ChatRun : public ::testing::Test {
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
    if (rival_ > 0) ::kill(rival_, SIGKILL), ::waitpid(rival_, nullptr, 0);
    standins_.reset();
  }

  testsupport::TempEnv env_{testsupport::Scratch::kMemory};
  std::string demo_;
  std::unique_ptr<testsupport::StandIns> standins_;
  pid_t rival_ = -1;
};

TEST_F(ChatRun, TwoClientsSeeEachOtherOnlineAndTheirRoomLineAndWhisperMeet) {
  const std::string rival = env_.path("rival");
  rival_ = clientrun::StartPartner(demo_, rival, *standins_, kPartnerFolder, "ChatRunRival.*");
  ASSERT_GT(rival_, 0);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gRun.self = 5001;
  gRun.partner = 5002;
  gRun.partnerName = "Rival Driv";  // the lobby names a player by ten characters
  gAwait = rival + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);

  int rivalStatus = -1;
  for (int waited = 0; waited < kDeadlineSeconds * 10 && rival_ > 0; ++waited) {
    if (::waitpid(rival_, &rivalStatus, WNOHANG) == rival_) rival_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string report = testsupport::ReadFile(rival + "/report.txt");
  const std::string rivalOutput = testsupport::ReadFile(rival + "/output.txt") + report;
  const std::string lobby = testsupport::ReadFile(env_.path("servers") + "/lobby.log");

  EXPECT_EQ(status, 0) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.timedOutOn, "") << Joined(gRun.pages) << Joined(gRun.received) << gRun.contactRow;
  EXPECT_TRUE(gRun.unexpected.empty()) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.done) << Joined(gRun.received);
  // The demo player's contact list: the rival online, somewhere the list can name.
  EXPECT_EQ(gRun.contactRow.rfind("Rival Driver / ", 0), 0u) << gRun.contactRow;

  ASSERT_EQ(rival_, -1) << "the rival did not end: " << rivalOutput;
  EXPECT_TRUE(WIFEXITED(rivalStatus) && WEXITSTATUS(rivalStatus) == 0) << rivalOutput;
  EXPECT_NE(report.find("status=0\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("done=1\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("contact=Demo Driver / "), std::string::npos) << rivalOutput;
  EXPECT_EQ(report.find("unexpected="), std::string::npos) << rivalOutput;

  // The room line and the list's whisper in the lobby's room; "/w" and "/r" as direct chat on the
  // lobby itself (channel 0).
  for (const std::string& line : {std::string("chat from user 5001: \"") + kRoomLine + "\"",
                                  std::string("channel 0: whisper from user 5002 to user 5001: \"") + kWhisper + "\"",
                                  std::string("channel 0: whisper from user 5001 to user 5002: \"") + kReply + "\"",
                                  std::string("channel 100: whisper from user 5002 to user 5001: \"") + kListWhisper + "\""})
    EXPECT_NE(lobby.find(line), std::string::npos) << line << "\n" << lobby;
}

// The rival's part of the test above; skipped when run on its own.
TEST(ChatRunRival, WhispersToTheDemoPlayerAndHearsItsRoomLine) {
  const char* folder = std::getenv(kPartnerFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the second client of ChatRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  gRun.self = 5002;
  gRun.partner = 5001;
  gRun.partnerName = "Demo Drive";
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  gEnded = std::string(folder) + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  WriteReport(folder, status);
  EXPECT_EQ(status, 0);
}

}  // namespace
