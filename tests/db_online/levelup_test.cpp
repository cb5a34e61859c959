// The level advance as a player meets it, headless on the stand-in server: persona 5001 logged in,
// a page with the navigation frame reads level 7 silently; the stand-in raises the level to 8 and
// pushes 419; the page reads the persona again on 106, and the frame congratulates with "Level 8"
// and the salary of 1,500 a level.
#include <chrono>
#include <string>

#include "db_online/standin.h"
#include "frontend/fedbhook.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vwidgets.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/gmesetup.h"
#include "support/paths.h"

namespace {

using namespace dbonline;

constexpr uint32_t kDemoPersona = 5001;

std::string gLevel, gSalary;
int gShown = 0;

int32_t Answer(GUI* box, int32_t) {
  if (GUI* t = box->FindChild("<LEVEL>")) gLevel = t->GetText().GetText() ? t->GetText().GetText() : "";
  if (GUI* t = box->FindChild("<SALARY>")) gSalary = t->GetText().GetText() ? t->GetText().GetText() : "";
  ++gShown;
  return 2;
}

VLFrame* gFrame = nullptr;
// What a page with the frame does on 106: it reads the persona again, and the frame's tick checks.
int OnPersonaChanged(GUI*, int32_t, GEventParam, GEventParam) {
  gFeCaches.persona->Get(kFeWaitPoll, false);
  gFrame->CheckLevelAdvance();
  return 0;
}

class LevelUp : public Online {
 protected:
  uint32_t LoginPersona() const override { return kDemoPersona; }
  void SetUp() override {
    Online::SetUp();
    if (HasFatalFailure()) return;
    // The toolkit stands on the platform's memory and file system, as the game starts them.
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
    gFrame = new VLFrame(page_);
    page_->AddHandler(kFeEventPersonaChanged, OnPersonaChanged);
    FeSetBoxAnswerer(Answer);
    gShown = 0;
    gPlayerOptions.lastLevel = 0;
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
    gFePage = nullptr;
    gFePageId = 0;
    if (page_) {
      GDestroyWidget(gFrame);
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

  RecordingSystem* system_ = nullptr;
  FEInterface* page_ = nullptr;
  bool filesys_ = false;
};

TEST_F(LevelUp, APushedPersonaChangeShowsTheNewLevelAndSalary) {
  ASSERT_NE(gFeCaches.tunables->Get(kFeWaitPoll, true), nullptr);
  ASSERT_NE(gFeCaches.persona->Get(kFeWaitPoll, false), nullptr);
  EXPECT_EQ(gFeCaches.persona->level, 7);
  gFrame->CheckLevelAdvance();
  EXPECT_EQ(gShown, 0) << "the first level read is only remembered";

  ASSERT_EQ(server_.Exec("INSERT OR REPLACE INTO persona_progress(persona_id, level) VALUES (5001, 8);"
                         "INSERT INTO pushes(persona_id, msg_id, payload) VALUES (5001, 419, X'A3010000');"),
            "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gShown == 0 && std::chrono::steady_clock::now() < deadline) {
    FeDbDeliverGuarded();
    GProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(gShown, 1) << "no congratulation within 10 s";
  EXPECT_EQ(gFeCaches.persona->level, 8);
  EXPECT_EQ(gLevel, "Level 8");
  EXPECT_EQ(gSalary, "$12,000");
}

}  // namespace
