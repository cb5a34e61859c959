// A club invitation between two client programs on the four stand-ins: this process plays the demo
// account, captain of "Night Owls", and runs this test program again for the second account
// ("rival", persona 5002, here without a club). The captain opens the club from the frame's Clubs
// button and invites the rival by name; the rival's client hears of the invitation from the server,
// its Clubs button takes it through the invitation, which it accepts. The captain then opens the
// new member's profile, as the members page's link does, and promotes him; the rival's next visit
// to the club tells of the promotion once.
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_install.h"
#include "db/dbserver.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/lframe.h"
#include "gui/gclass.h"
#include "screens/clubs.h"
#include "shell/gmesetup.h"

namespace {

namespace fs = std::filesystem;
using clientrun::Press;
using clientrun::Str;

constexpr int kDeadlineSeconds = 180;
constexpr const char* kPartnerFolder = "CALDREVO_CLUBRUN_RIVAL";
constexpr uint32_t kRival = 5002;
constexpr const char* kRivalDbName = "Vexa";  // the rival persona's name on the database server

struct tRun {
  bool host = false;
  std::string folder;  // where the two sides leave their marks
  std::vector<std::string> boxes, unexpected, pages, dialogs;
  // The captain's steps, then the member's.
  bool invitePressed = false, invited = false, profileAsked = false, promotePressed = false, promoted = false;
  bool asked = false, accepted = false, joined = false, toldPromotion = false, done = false;
  int clubVisits = 0;
  std::string timedOutOn;
};
tRun gRun;

std::string Mark(const char* name) { return gRun.folder + "/" + name; }
bool Marked(const char* name) { return fs::exists(Mark(name)); }
void SetMark(const char* name) { std::ofstream(Mark(name)) << "1\n"; }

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
  const std::string name = Str(box->mName), text = BoxText(box);
  gRun.boxes.push_back(std::string(box->GetClassName()) + " " + name + ": " + text);
  if (!gRun.host) std::printf("box %s\n", gRun.boxes.back().c_str()), std::fflush(stdout);
  if (box->IsA("VGlobalShardDlg") || style == kFeBoxWait || style == kFeBoxCancel) return 0;
  if (box->IsA("VPersonaSelectDlg")) {
    if (GUI* ok = box->FindChild("<OK>")) ok->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 0;
  }
  if (clientrun::TakenAsItComes(box)) return kFeBoxFirst;
  // The dialogs the hands below act in.
  if (name == "Clubs" || name == "ClubProfile") return 0;
  if (gRun.host) {
    if (style & kFeBoxInput) {  // the name to invite
      if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(kRivalDbName));
      return kFeBoxFirst;
    }
    if (name == "ClubInvite") return kFeBoxFirst;  // yes, this one
    if (IsText(text, "kTxtPersonaPromoted")) {
      gRun.promoted = true;
      return kFeBoxFirst;
    }
  } else {
    if (name == "ClubInvitation") {
      gRun.accepted = true;
      if (GUI* accept = box->FindChild("<ACCEPT>")) accept->DispatchEvent(BEVENT_PRESSED, 0, 0);
      return box->mResult ? 0 : kFeBoxSecond;
    }
    if (IsText(text, "kTxtYouveBeenInvited")) {  // see the invitations?
      gRun.asked = true;
      return kFeBoxFirst;
    }
    if (IsText(text, "kTxtNotifyPromotion")) {
      gRun.toldPromotion = true;
      return kFeBoxFirst;
    }
  }
  gRun.unexpected.push_back(gRun.boxes.back());
  return kFeBoxFirst;
}

// The player's hands in the dialog on top of the page, once a frame; a press that opens a box of
// its own runs that box's frames here too, where the hands act in the new one.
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

bool PressIn(GUI* dialog, const char* name) {
  GUI* button = dialog->FindChild(name);
  if (!button || !button->IsEnabled() || !button->IsVisible()) return false;
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  return true;
}

void InDialog(GUI* top) {
  const std::string name = Str(top->mName);
  if (gRun.dialogs.empty() || gRun.dialogs.back() != name) gRun.dialogs.push_back(name);
  if (gRun.host && name == "Clubs") {
    if (!gRun.invitePressed) {
      gRun.invitePressed = PressIn(top, "<INVITE>");
      return;
    }
    if (!gRun.invited) {
      gRun.invited = true;
      SetMark("invited");
      return;
    }
    if (!gRun.profileAsked && Marked("accepted")) {
      // The members page's link for the new member.
      gRun.profileAsked = true;
      top->PostEvent(kClubEventViewMember, static_cast<GEventParam>(kRival), 0);
      return;
    }
    if (gRun.promoted && Marked("ended")) PressIn(top, "<CANCEL>");
    return;
  }
  if (gRun.host && name == "ClubProfile") {
    // Once the member's profile has come in.
    GUI* shown = top->FindChild("<NAME>");
    if (!gRun.promotePressed && shown && !Str(shown->GetText()).empty())
      gRun.promotePressed = PressIn(top, "<PROMOTE>");
    else if (gRun.promoted && !Marked("promoted")) SetMark("promoted");
    if (gRun.promoted) PressIn(top, "<CANCEL>");
    return;
  }
  if (!gRun.host && name == "Clubs") {
    // The member's club: the first visit after joining, then the one after the promotion.
    if (gRun.accepted && !gRun.joined) {
      gRun.joined = true;
      SetMark("accepted");
    }
    PressIn(top, "<CANCEL>");
  }
}

// The frame's Clubs button: what its press does.
void PressClubs() {
  if (LFrame_ScreenHooks().clubProcessNotices) LFrame_ScreenHooks().clubProcessNotices();
}

void OnPage(const std::string& page) {
  if (gRun.pages.empty() || gRun.pages.back() != page) gRun.pages.push_back(page);
  if (page != "Home") return;
  if (gRun.host) {
    if (gRun.promoted && Marked("ended")) {
      gRun.done = true;
      FeEndPage(kFeExitClient);
    } else if (!gRun.invitePressed || (gRun.invited && !gRun.promoted && gRun.clubVisits < 20)) {
      // Into the club (again, should the dialog have closed on the way).
      ++gRun.clubVisits;
      PressClubs();
    }
    return;
  }
  if (gRun.toldPromotion) {
    gRun.done = true;
    FeEndPage(kFeExitClient);
    return;
  }
  // The member goes to the club once the server's notice came: first the invitation, then the
  // promotion.
  const bool invitation = !gRun.joined && DbTakeClubNotice(0) != 0;
  const bool promotion = gRun.joined && Marked("promoted") && static_cast<int32_t>(gPlayerOptions.clubNotify) != 0;
  if (invitation || promotion) PressClubs();
}

int PlayPages(const char*) {
  auto* hands = new clientrun::PlayerHands(OnPage, kDeadlineSeconds);
  GAddFrameHandler(hands);
  GAddFrameHandler(new DialogHands(InDialog));
  FeRunPages("Login");
  gRun.timedOutOn = hands->timedOutOn;
  if (!gRun.host) SetMark("ended");
  return 13;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

bool Sql(const std::string& file, const std::string& sql, std::string* error) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
  char* message = nullptr;
  if (ok) sqlite3_busy_timeout(db, 5000);
  if (ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ok = false;
    if (message) *error = message;
  }
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}
int64_t Count(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    value = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

class ClubRun : public ::testing::Test {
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

TEST_F(ClubRun, TheCaptainInvitesTheOtherAcceptsAndHearsOfThePromotion) {
  // The rival leaves the demo club, of a level to be an officer; nobody else's invitation waits.
  const std::string store = standins_->Database();
  std::string error;
  ASSERT_TRUE(Sql(store,
                  "DELETE FROM club_members WHERE persona_id = 5002; DELETE FROM club_invites;"
                  " INSERT OR REPLACE INTO persona_progress(persona_id, level) VALUES (5002, 8);",
                  &error))
      << error;

  const std::string rival = env_.path("rival");
  rival_ = clientrun::StartPartner(demo_, rival, *standins_, kPartnerFolder, "ClubRunRival.*");
  ASSERT_GT(rival_, 0);

  ASSERT_TRUE(clientrun::MakeInstall(demo_, env_.path("install"), env_.path("registry.ini"), *standins_));
  ASSERT_TRUE(clientrun::UseInstall(env_.path("install"), "demo"));
  FeSetBoxAnswerer(Answer);
  gRun.host = true;
  gRun.folder = rival;
  const int status = clientrun::RunClient(PlayPages);

  int rivalStatus = -1;
  for (int waited = 0; waited < kDeadlineSeconds * 10 && rival_ > 0; ++waited) {
    if (::waitpid(rival_, &rivalStatus, WNOHANG) == rival_) rival_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string report = testsupport::ReadFile(rival + "/report.txt");
  const std::string rivalOutput = testsupport::ReadFile(rival + "/output.txt") + report;

  EXPECT_EQ(status, 0) << Joined(gRun.boxes);
  EXPECT_EQ(gRun.timedOutOn, "") << Joined(gRun.pages) << Joined(gRun.dialogs) << Joined(gRun.boxes) << rivalOutput;
  EXPECT_TRUE(gRun.unexpected.empty()) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.invited);
  EXPECT_TRUE(gRun.promoted) << Joined(gRun.boxes);
  EXPECT_TRUE(gRun.done);

  ASSERT_EQ(rival_, -1) << "the rival did not end: " << rivalOutput;
  EXPECT_TRUE(WIFEXITED(rivalStatus) && WEXITSTATUS(rivalStatus) == 0) << rivalOutput;
  for (const char* line : {"status=0\n", "asked=1\n", "accepted=1\n", "joined=1\n", "promotion=1\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << rivalOutput;
  EXPECT_EQ(report.find("unexpected="), std::string::npos) << rivalOutput;

  // The server's store: the rival an officer of the club, no invitation left, the notices taken.
  EXPECT_EQ(Count(store, "SELECT rank FROM club_members WHERE club_id = 1 AND persona_id = 5002"), 2);
  EXPECT_EQ(Count(store, "SELECT COUNT(*) FROM club_invites"), 0);
  EXPECT_EQ(Count(store, "SELECT COUNT(*) FROM pushes WHERE persona_id = 5002 AND msg_id IN (384, 416)"), 0);
  // The members page the web serves follows: the new officer listed with his rank.
  const std::string page = testsupport::ReadFile(env_.path("servers") + "/web/clubs/members1.html");
  EXPECT_NE(page.find("<a href=\"KESTRIX:Club_MemberInfo(5002)\">Vexa</a> (Officer)"), std::string::npos) << page;
}

// The rival's part of the test above; skipped when run on its own.
TEST(ClubRunRival, AcceptsTheInvitationAndIsToldOfThePromotion) {
  const char* folder = std::getenv(kPartnerFolder);
  if (!folder || !*folder) GTEST_SKIP() << "the second client of ClubRun, which starts it";
  ::setenv("CALDREVO_HEADLESS", "1", 1);
  gRun = {};
  gRun.folder = folder;
  ASSERT_TRUE(clientrun::UseInstall(std::string(folder) + "/install", "rival"));
  FeSetBoxAnswerer(Answer);
  const int status = clientrun::RunClient(PlayPages);
  FeSetBoxAnswerer(nullptr);
  std::ofstream out(std::string(folder) + "/report.txt");
  out << "status=" << status << "\ntimedout=" << gRun.timedOutOn << "\nasked=" << gRun.asked
      << "\naccepted=" << gRun.accepted << "\njoined=" << gRun.joined << "\npromotion=" << gRun.toldPromotion << "\n";
  for (const std::string& p : gRun.pages) out << "page=" << p << "\n";
  for (const std::string& d : gRun.dialogs) out << "dialog=" << d << "\n";
  for (const std::string& b : gRun.boxes) out << "box=" << b << "\n";
  for (const std::string& b : gRun.unexpected) out << "unexpected=" << b << "\n";
  EXPECT_EQ(status, 0);
}

}  // namespace
