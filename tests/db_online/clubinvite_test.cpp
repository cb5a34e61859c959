// A club invitation as the invited player meets it, headless on the stand-in server: persona 5001
// logged in with no club; a club's invitation waits in the server's store and the server's notice
// raises the flag; the club entry asks, offers the club and accepts, and the server makes 5001 a
// member. The club then promotes 5001: the pushed promotion reaches the player option, and the next
// visit of the club entry tells of it once and clears it.
#include <chrono>
#include <string>
#include <thread>

#include "db/dbpersona.h"
#include "db/dbserver.h"
#include "db_online/standin.h"
#include "frontend/fedbhook.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "screens/clubentry.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

using namespace dbonline;

constexpr uint32_t kDemoPersona = 5001;
constexpr int kClub = 31;

std::vector<std::string> gSeen;  // the boxes and dialogs the player met, by style or name

int32_t Player(GUI* box, int32_t style) {
  if (style == kFeBoxWait) return 0;  // the waits end by themselves
  if (style != 0) {
    gSeen.push_back("box " + std::to_string(style));
    return kFeBoxFirst;  // yes, show me; OK
  }
  const std::string name = box->mName.GetText() ? box->mName.GetText() : "";
  gSeen.push_back(name);
  if (name == "ClubInvitation") {
    if (GUI* accept = box->FindChild("<ACCEPT>")) accept->DispatchEvent(BEVENT_PRESSED, 0, 0);
    return box->mResult ? 0 : kFeBoxSecond;
  }
  return kFeBoxSecond;
}

class ClubInvite : public Online {
 protected:
  uint32_t LoginPersona() const override { return kDemoPersona; }
  void SetUp() override {
    Online::SetUp();
    if (HasFatalFailure()) return;
    if (!MEM_pool(0)) {
      ASSERT_NE(MEM_init(32u * 1024u * 1024u), 0u);
    }
    ASSERT_EQ(FILESYS_init(0, 0), 1);
    filesys_ = true;
    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    system_ = new RecordingSystem;
    system_->MakeCurrent();
    page_ = new FEInterface(nullptr);
    page_->mBounds = GRect(0, 0, 800, 600);
    page_->mConn = VICONN_LOGIN;
    page_->BroadcastBegin();
    gFePage = page_;
    gFePageId = page_->mID;
    FeSetBoxAnswerer(Player);
    gSeen.clear();
    gPlayerOptions.clubNotify = eClubNotify{0};
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    slot.personaId = kDemoPersona;
    GmeSetup_SetLocalPlayer(slot);
    ASSERT_EQ(Quelm_CreateCaches(), 1);
    FeDbHookSubscribe();
  }
  void TearDown() override {
    FeDbHookUnsubscribe();
    Quelm_DestroyCaches();
    FeSetBoxAnswerer(nullptr);
    gPlayerOptions.clubNotify = eClubNotify{0};
    gFePage = nullptr;
    gFePageId = 0;
    if (page_) {
      delete page_;
      delete system_;
      EXPECT_EQ(GShutdown(), 0);
    }
    if (filesys_) FILESYS_shutdown();
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    slot.personaId = 0;
    GmeSetup_SetLocalPlayer(slot);
    Online::TearDown();
  }
  // Pushes (their payload begins with the message id) go out with the persona's next request: a
  // persona read carries them.
  template <typename Done>
  bool Until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      DbStatusWord status{0};
      DbGetPersona(kDemoPersona, &status);
      const intptr_t r = Wait(status);
      if (!DbIsStatusCode(r)) DbFreePersona(r);
      FeDbDeliverGuarded();
      GProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  int64_t Rank() {
    return server_.Count("SELECT COALESCE((SELECT rank FROM club_members WHERE club_id = " + std::to_string(kClub) +
                         " AND persona_id = 5001), -1)");
  }

  RecordingSystem* system_ = nullptr;
  FEInterface* page_ = nullptr;
  bool filesys_ = false;
};

TEST_F(ClubInvite, TheInvitedPlayerAcceptsAndLaterHearsOfThePromotion) {
  // Only the test's invitation waits.
  ASSERT_EQ(server_.Exec("DELETE FROM club_members WHERE persona_id = 5001; DELETE FROM club_blocked;"
                         " DELETE FROM club_invites WHERE persona_id = 5001;"
                         " INSERT OR REPLACE INTO clubs(club_id, name, description) VALUES (31, 'Night Owls', 'Fast at night');"
                         " INSERT OR REPLACE INTO club_members(club_id, persona_id, rank) VALUES (31, 120, 1);"
                         " INSERT INTO club_invites VALUES (31, 5001);"
                         " INSERT INTO pushes(persona_id, msg_id, payload) VALUES (5001, 384, X'80010000');"),
            "");
  ASSERT_TRUE(Until([] { return DbTakeClubNotice(0) != 0; })) << "the server's notice raised the flag";

  Club_ProcessNotices();
  std::string seen;
  for (const std::string& x : gSeen) seen += x + "; ";
  ASSERT_GE(gSeen.size(), 2u) << seen;
  EXPECT_EQ(gSeen[0], "box 4") << "asked whether to see the invitations";
  EXPECT_EQ(gSeen[1], "ClubInvitation");
  for (const std::string& s : gSeen) EXPECT_NE(s, "NoClub") << "a member goes to the club, not the no-club dialog";
  EXPECT_EQ(Rank(), 3) << "a member of the club";
  EXPECT_EQ(server_.Count("SELECT COUNT(*) FROM club_invites WHERE persona_id = 5001"), 0);
  EXPECT_EQ(DbTakeClubNotice(0), 0) << "no invitation waits any more";

  // The captain promotes 5001: the server's push reaches the player option.
  gSeen.clear();
  ASSERT_EQ(server_.Exec("UPDATE club_members SET rank = 2 WHERE club_id = 31 AND persona_id = 5001;"
                         " INSERT INTO pushes(persona_id, msg_id, payload) VALUES (5001, 416, X'A0010000');"),
            "");
  ASSERT_TRUE(Until([] { return static_cast<int32_t>(gPlayerOptions.clubNotify) == 1; })) << "the promotion came";
  Club_ProcessNotices();
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(gSeen[0], "box 1") << "the promotion told once";
  EXPECT_EQ(static_cast<int32_t>(gPlayerOptions.clubNotify), 0);
  gSeen.clear();
  Club_ProcessNotices();
  for (const std::string& s : gSeen) EXPECT_NE(s, "box 1") << "not told twice";
}

}  // namespace
