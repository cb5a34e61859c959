// A direct chat between two client programs on the four stand-ins: this process plays the demo
// account and runs this test program again for the second account ("rival"). Both log in and open
// the frame's Contacts from Home. The demo player picks the rival in the contact list and presses
// Chat; the rival's contact list shows the "Incomming Chat" box, and the rival accepts. A line goes
// each way through the lobby stand-in. The demo player closes the chat, and the rival is told that
// the chat was closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "gui/gclass.h"
#include "screens/chat.h"
#include "screens/contacts.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Str;

constexpr int kDeadlineSeconds = 180;
constexpr const char* kPartnerFolder = "CALDREVO_DIRECTCHAT_RIVAL";
constexpr const char* kDemoLine = "Evening. Docks at ten?";
constexpr const char* kRivalLine = "Make it eleven, the car is on the lift.";

struct tRun {
  uint32_t self = 0, partner = 0;
  std::vector<std::string> boxes, unexpected, pages;
  std::string incomingTitle;  // the title of the request box the rival answered
  bool contactsOpened = false, asked = false, chatOpened = false, sentLine = false, heardLine = false,
       closedChat = false, chatEnded = false, done = false;
  std::string timedOutOn;
};
tRun gRun;
std::string gEnded;  // this side's pages ended
std::string gAwait;  // the other side's pages ended

std::string BoxText(GUI* box) {
  GUI* t = box ? box->FindChild("<TEXT>") : nullptr;
  return t ? Str(t->GetText()) : "";
}

// Whether a box's text is the key's text with its one "%s" filled in.
bool IsText(const std::string& text, const char* key) {
  const std::string format = Str(FeTextById(GFindTextId(key)));
  const size_t at = format.find("%s");
  if (at == std::string::npos) return text == format;
  const std::string head = format.substr(0, at), tail = format.substr(at + 2);
  return text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int32_t Answer(GUI* box, int32_t style) {
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + Str(box->mName) + ": " + BoxText(box));
  if (gRun.self != 5001) std::printf("box %s\n", gRun.boxes.back().c_str()), std::fflush(stdout);
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (Str(box->mName) == "Contacts") return 0;  // stays open: the dialog hands below act in it
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  // The chat's end: the partner closed it.
  if (IsText(BoxText(box), "kTxtHasClosed")) {
    gRun.chatEnded = true;
    return kFeBoxFirst;
  }
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

// Whether the chat box holds a line of the given text.
bool Holds(VChat* chat, const char* text) {
  for (int32_t row = 0; row < chat->RowCount(); ++row)
    if (const GListItem* item = chat->Item(row, 1); item && Str(item->mText) == text) return true;
  return false;
}

void Say(VChat* chat, const char* text) {
  chat->SetText(GString(text));
  chat->OnAccept();
}

// The player's hands in whatever dialog or box is on top of the page, once a frame. A press that
// opens a box of its own runs that box's frames here too: the hands act in the new one, not again
// in the one they are pressing in.
class DialogHands final : public GInputDevice {
 public:
  explicit DialogHands(std::function<void(GUI*)> script) : GInputDevice(0), script_(std::move(script)) {}
  GUI* Update(GUI* root) override {
    GUI* top = GGetModalWidget();
    if (!top || top == static_cast<GUI*>(gFePage)) return root;
    for (GUI* acting : acting_)
      if (acting == top) return root;
    acting_.push_back(top);
    script_(top);
    acting_.pop_back();
    return root;
  }

 private:
  std::function<void(GUI*)> script_;
  std::vector<GUI*> acting_;
};

// The partner's row in the open contact list, online, selected; false while it is not there.
bool SelectPartner(GUI* dialog) {
  GUI* widget = dialog->FindChild("<LIST>");
  if (!widget || !widget->IsA("VContactPlayerList")) return false;
  auto* list = static_cast<VContactPlayerList*>(widget);
  const int32_t row = list->FindRow(gRun.partner);
  const GListItem* name = row >= 0 ? list->GetItem(row, list->mPlayerCol) : nullptr;
  if (!name || !(name->mFlags & kContactOnlineFlag)) return false;
  list->ClearSelection();
  list->SelectItem(row, 1);
  list->OnSelChange();
  return true;
}

void InDialog(GUI* top) {
  const std::string name = Str(top->mName);
  const bool host = gRun.self == 5001;
  if (name == "Contacts") {
    if (gRun.chatEnded || (host && gRun.closedChat)) {
      if (GUI* close = top->FindChild("<CANCEL>")) close->DispatchEvent(BEVENT_PRESSED, 0, 0);
      return;
    }
    // The demo player asks once the rival shows online; the rival waits for the request.
    if (host && !gRun.asked && SelectPartner(top)) {
      if (GUI* chat = top->FindChild("<CHAT>"); chat && chat->IsEnabled()) {
        gRun.asked = true;
        chat->DispatchEvent(BEVENT_PRESSED, 0, 0);
      }
    }
    return;
  }
  if (name == "Chat") {
    gRun.chatOpened = true;
    GUI* widget = top->FindChild("<CHAT>");
    if (!widget || !widget->IsA("VChat")) return;
    auto* chat = static_cast<VChat*>(widget);
    const char* mine = host ? kDemoLine : kRivalLine;
    const char* theirs = host ? kRivalLine : kDemoLine;
    gRun.heardLine = gRun.heardLine || Holds(chat, theirs);
    // The demo player speaks first; the rival answers what it heard. The demo player, answered,
    // closes the chat.
    if (!gRun.sentLine && (host || gRun.heardLine)) {
      Say(chat, mine);
      gRun.sentLine = true;
    }
    if (host && gRun.heardLine && !gRun.closedChat) {
      gRun.closedChat = true;
      if (GUI* cancel = top->FindChild("<CANCEL>")) cancel->DispatchEvent(BEVENT_PRESSED, 0, 0);
    }
    return;
  }
  // The rival's request box: accept.
  if (GUI* title = top->FindChild("<TITLE>"); title && Str(title->GetText()) == "Incomming Chat") {
    gRun.incomingTitle = Str(title->GetText());
    if (GUI* accept = top->FindChild("<B1>")) accept->DispatchEvent(BEVENT_PRESSED, 0, 0);
  }
}

void OnPage(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
  if (page != "Home") return;
  const bool host = gRun.self == 5001;
  const bool over = host ? gRun.closedChat : gRun.chatEnded;
  if (over) {
    // The demo player stays until the rival has left.
    if (host && !fs::exists(gAwait)) return;
    gRun.done = true;
    FeEndPage(kFeExitClient);
    return;
  }
  if (!gRun.contactsOpened || !Contacts_DialogOpen()) {
    gRun.contactsOpened = true;
    Contacts_OpenDialog(gFePage);  // what the frame's Contacts button does
  }
}

int PlayPages(const char*) {
  auto* hands = new clientrun::PlayerHands(OnPage, kDeadlineSeconds);
  GAddFrameHandler(hands);
  GAddFrameHandler(new DialogHands(InDialog));
  FeRunPages("Login");
  gRun.timedOutOn = hands->timedOutOn;
  if (!gEnded.empty()) std::ofstream(gEnded) << "ended\n";
  return 13;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

void WriteReport(const std::string& folder, int status) {
  std::ofstream out(folder + "/report.txt");
  out << "status=" << status << "\ntimedout=" << gRun.timedOutOn << "\nincoming=" << gRun.incomingTitle
      << "\nchat=" << gRun.chatOpened << "\nsent=" << gRun.sentLine << "\nheard=" << gRun.heardLine
      << "\nended=" << gRun.chatEnded << "\ndone=" << gRun.done << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& b : gRun.boxes) out << "box=" << b << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
}

class DirectChatRun : public ::testing::Test {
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

TEST_F(DirectChatRun, TheRivalAcceptsLinesGoBothWaysAndTheEndIsTold) {
  const std::string rival = env_.path("rival");
  rival_ = clientrun::StartPartner(demo_, rival, *standins_, kPartnerFolder, "DirectChatRunRival.*");
  ASSERT_GT(rival_, 0);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gRun.self = 5001;
  gRun.partner = 5002;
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
  EXPECT_EQ(gRun.timedOutOn, "") << Joined(gRun.pages) << Joined(gRun.boxes) << rivalOutput;
  EXPECT_TRUE(gRun.unexpected.empty()) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.asked);
  EXPECT_TRUE(gRun.chatOpened) << "the rival accepted: the demo player's Chat dialog opened";
  EXPECT_TRUE(gRun.heardLine) << "the rival's line reached the demo player";
  EXPECT_TRUE(gRun.done);
  bool requested = false;
  for (const std::string& b : gRun.boxes)
    requested = requested || (b.find(": ") != std::string::npos && IsText(b.substr(b.find(": ") + 2), "kTxtRequestingChatWith"));
  EXPECT_TRUE(requested) << "the request box waited for the answer\n" << Joined(gRun.boxes);

  ASSERT_EQ(rival_, -1) << "the rival did not end: " << rivalOutput;
  EXPECT_TRUE(WIFEXITED(rivalStatus) && WEXITSTATUS(rivalStatus) == 0) << rivalOutput;
  EXPECT_NE(report.find("status=0\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("incoming=Incomming Chat\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("heard=1\n"), std::string::npos) << "the demo player's line reached the rival\n" << rivalOutput;
  EXPECT_NE(report.find("sent=1\n"), std::string::npos) << rivalOutput;
  EXPECT_NE(report.find("ended=1\n"), std::string::npos) << "the rival was told of the end\n" << rivalOutput;
  EXPECT_EQ(report.find("unexpected="), std::string::npos) << rivalOutput;

  // The lobby stand-in carried the frames both ways.
  EXPECT_NE(lobby.find("from user 5001 relayed"), std::string::npos) << lobby;
  EXPECT_NE(lobby.find("from user 5002 relayed"), std::string::npos) << lobby;
}

// The rival's part of the test above; skipped when run on its own.
TEST(DirectChatRunRival, AcceptsTheDemoPlayersRequestAndAnswers) {
  const char* folder = std::getenv(kPartnerFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the second client of DirectChatRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  gRun.self = 5002;
  gRun.partner = 5001;
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  gEnded = std::string(folder) + "/ended.txt";
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  WriteReport(folder, status);
  EXPECT_EQ(status, 0);
}

}  // namespace
