// The profile page and the page command that finds a persona by name, headless on the stand-in
// server with the toolkit over the demo's descriptions and texts. Two accounts in turn: the rival
// (persona 5002) hides a row and the cars on its own profile and leaves the page; the demo player
// (5001) then sees the rival's profile without them, without check boxes and without the cars tab,
// and finds "Vexa" by name through the server's id list.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/dbpersona.h"
#include "db/dbserver.h"
#include "db_online/standin.h"
#include "frontend/fedbhook.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "frontend/vgridview.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gscript.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "screens/profile.h"
#include "shell/gmesetup.h"
#include "shell/textsys.h"
#include "support/paths.h"

namespace {

using namespace dbonline;

constexpr uint32_t kDemo = 5001, kRival = 5002;

std::string S(const GString& s) { return s.GetText() ? s.GetText() : ""; }
bool Shown(const GUI* w) { return w && !(w->mStyle & GS_HIDE); }
bool Enabled(const GUI* w) { return w && !(w->mStyle & GS_DISABLE); }

std::vector<int32_t> gBoxes;  // the styled boxes the player met (waits left out)
int32_t Player(GUI*, int32_t style) {
  if (style == kFeBoxWait) return 0;  // a wait ends by itself once its request is answered
  gBoxes.push_back(style);
  return kFeBoxFirst;
}

std::vector<uint32_t> gViewed;

class ProfileOnline : public Online {
 protected:
  // The rival logs in first; the test logs in again as the demo player.
  uint32_t LoginPersona() const override { return kRival; }
  void SetUp() override {
    Online::SetUp();
    if (HasFatalFailure()) return;
    // The demo's texts in the scratch installation, so that labels read as the player sees them.
    std::filesystem::create_directories(install_.env.path("Data/Text"));
    std::filesystem::copy_file(testsupport::BuildDir() + "/demo/Data/Text/text.eng",
                               install_.env.path("Data/Text/text.eng"));
    gGameOptions.language = kLangEnglish;
    TextSys_Free();
    if (!MEM_pool(0)) {
      ASSERT_NE(MEM_init(32u * 1024u * 1024u), 0u);
    }
    ASSERT_EQ(FILESYS_init(0, 0), 1);
    filesys_ = true;
    ASSERT_EQ(GStartup(8u * 1024u * 1024u), 0);
    FeInstallTextProvider();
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
    gBoxes.clear();
    Profile_SetDb(nullptr);
    Profile_Install();
    BecomeLocal(kRival);
  }
  void TearDown() override {
    if (widget_) GDestroyWidget(widget_);
    widget_ = nullptr;
    if (page_) {
      Pump([] { return false; }, 100);
      FeDbHookUnsubscribe();
      Quelm_DestroyCaches();
    }
    FeSetBoxAnswerer(nullptr);
    FeSetScreenHooks(nullptr);
    gFePage = nullptr;
    gFePageId = 0;
    if (page_) {
      delete page_;
      delete system_;
      EXPECT_EQ(GShutdown(), 0);
    }
    if (filesys_) FILESYS_shutdown();
    GSetTextProvider(nullptr);
    TextSys_Free();
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    slot.personaId = 0;
    GmeSetup_SetLocalPlayer(slot);
    Online::TearDown();
  }
  // The game's own persona and its caches, as entering the game sets them.
  void BecomeLocal(uint32_t persona) {
    if (cachesUp_) {
      FeDbHookUnsubscribe();
      Quelm_DestroyCaches();
    }
    tPlayerSlot slot = GmeSetup_LocalPlayer();
    slot.personaId = persona;
    GmeSetup_SetLocalPlayer(slot);
    ASSERT_EQ(Quelm_CreateCaches(), 1);
    FeDbHookSubscribe();
    cachesUp_ = true;
  }
  // The database service logged in again, as another account's persona.
  void LoginAs(uint32_t persona) {
    DbStop();
    ASSERT_EQ(DbCreateLocalCopy(), 1);
    ASSERT_EQ(DbStart(), DB_SUCCESS);
    ASSERT_EQ(DbWaitStatus(&gDbService.startModeStatus, 5, kWaitMs), DB_SUCCESS);
    uint8_t key[kDbMaxKeyBlock] = {0};
    uint32_t length = 0;
    ASSERT_TRUE(DbLoadConnectionKey(key, &length));
    DbStatusWord login{0};
    DbServerLoginPersona(kUser, persona, "Demo", key, length, 0, 0, 0, &login);
    ASSERT_EQ(DbWaitStatus(&login, 5, kWaitMs), DB_SUCCESS);
    ASSERT_EQ(DbGetMode(), kDbModeOnline);
    BecomeLocal(persona);
  }
  // Runs the page's frames until done() or the bound.
  template <typename Done>
  bool Pump(Done done, int rounds = 500) {
    for (int i = 0; i < rounds && !done(); ++i) {
      FeTrackerPoll(64);
      FeDbDeliverGuarded();
      GProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // The profile page's widget showing the persona, once its record and summary are in.
  VProfPersona* Open(uint32_t persona) {
    ViewProfile_SetPersona(persona);
    GUI* w = GCreateWidget(GString("Screens\\Profile.gui"), GString("Profile"), GString("VProfPersona"), page_);
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    widget_ = w;
    // The page's wait box runs frames until the persona arrives; here the test runs them.
    w->AddHandler(GEVENT_INITIALUPDATE, nullptr);
    w->BroadcastBegin();
    auto* profile = static_cast<VProfPersona*>(w);
    EXPECT_TRUE(Pump([&] { return profile->Record() != nullptr && !profile->IsLoading(); })) << "no persona record";
    return profile;
  }
  void Close() {
    ViewProfile_Exit(widget_, GEVENT_EXIT, 0, 0);
    GDestroyWidget(widget_);
    widget_ = nullptr;
  }
  GUI* In(const char* section, const char* name) const {
    GUI* s = widget_->FindChild(section);
    return s ? s->FindChild(name) : nullptr;
  }
  VGridView* Grid() const { return static_cast<VGridView*>(In("SUMMARY", "<GridView>")); }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < Grid()->GetRowCount(); ++r) out.push_back(S(Grid()->GetCellWidget(r, 1)->GetText()));
    return out;
  }
  int Row(const char* key) const {
    const std::string label = S(FeTextById(GFindTextId(key)));
    for (int32_t r = 0; r < Grid()->GetRowCount(); ++r)
      if (S(Grid()->GetCellWidget(r, 1)->GetText()) == label) return r;
    return -1;
  }
  int64_t StoredOptions(uint32_t persona) {
    return server_.Count("SELECT options FROM persona_records WHERE persona_id = " + std::to_string(persona));
  }
  // Runs the script text from a description file (a trusted page), aimed at a widget of the page.
  GScript* Run(const char* text) {
    auto* target = new GWidget(page_);
    auto* script = new GScript(target);
    script->SetSourceUrl(GString(""));
    script->Parse(GString(text));
    script->Start(0);
    for (int i = 0; i < 4 && script->IsRunning(); ++i) script->Run(1);
    return script;
  }

  RecordingSystem* system_ = nullptr;
  FEInterface* page_ = nullptr;
  GUI* widget_ = nullptr;
  bool filesys_ = false, cachesUp_ = false;
};

TEST_F(ProfileOnline, WhatTheRivalHidesTheDemoPlayerDoesNotSee) {
  // The rival's own profile: what it hides already (the racing record) comes back checked.
  ASSERT_EQ(server_.Exec("UPDATE persona_records SET options = 1024 WHERE persona_id = 5002"), "");
  Open(kRival);
  ASSERT_TRUE(ViewProfile_IsOwnProfile());
  EXPECT_EQ(S(In("SUMMARY", "<playername>")->GetText()), "Vexa");
  ASSERT_EQ(Grid()->GetRowCount(), 9) << "the owner sees every row";
  EXPECT_EQ(In("RACING", "<cb_Hide>")->DispatchEvent(BEVENT_GETCHECK, 0, 0), 1) << "the stored racing flag";
  const int bank = Row("kTxtBankBalance");
  ASSERT_GE(bank, 0);
  auto* bankBox = static_cast<GButton*>(Grid()->GetCellWidget(bank, 0));
  EXPECT_TRUE(Shown(bankBox));
  EXPECT_EQ(bankBox->DispatchEvent(BEVENT_GETCHECK, 0, 0), 0);
  // Hide the bank balance and the cars, show the racing record again; leaving stores the word.
  bankBox->SetCheck(1);
  static_cast<GButton*>(In("CARS", "<cb_Hide>"))->SetCheck(1);
  static_cast<GButton*>(In("RACING", "<cb_Hide>"))->SetCheck(0);
  Close();
  ASSERT_TRUE(StoreBecomes(server_, "SELECT options FROM persona_records WHERE persona_id = 5002", 3))
      << StoredOptions(kRival);

  // The demo player's account.
  LoginAs(kDemo);
  if (HasFatalFailure()) return;
  Open(kRival);
  EXPECT_FALSE(ViewProfile_IsOwnProfile());
  EXPECT_EQ(S(In("SUMMARY", "<playername>")->GetText()), "Vexa");
  EXPECT_EQ(Grid()->GetRowCount(), 8);
  EXPECT_EQ(Row("kTxtBankBalance"), -1) << "hidden by its owner";
  EXPECT_GE(Row("kTxtRacesCompleted"), 0);
  for (int32_t r = 0; r < Grid()->GetRowCount(); ++r) EXPECT_FALSE(Shown(Grid()->GetCellWidget(r, 0))) << r;
  EXPECT_FALSE(Shown(In("SUMMARY", "<EDIT>")));
  EXPECT_FALSE(Enabled(widget_->FindChild("<tab_CARS>"))) << "the cars are hidden";
  EXPECT_TRUE(Enabled(widget_->FindChild("<tab_RACE>")));
  EXPECT_FALSE(Shown(In("RACING", "<LOADREPLAY>")));
  // The rival's club, named by the server.
  const int club = Row("kTxtClubMembership");
  ASSERT_GE(club, 0);
  EXPECT_TRUE(Pump([&] { return S(Grid()->GetCellWidget(club, 2)->GetText()) != "..."; }));
  EXPECT_FALSE(S(Grid()->GetCellWidget(club, 2)->GetText()).empty());
  Close();
  EXPECT_EQ(StoredOptions(kRival), 3) << "another player's settings are not stored by the viewer";
  EXPECT_TRUE(gBoxes.empty()) << gBoxes.size() << " boxes";
}

// A page command naming a persona: the name goes to the server's id list, and the profile of the
// persona it names is asked for; a name nobody carries opens nothing.
TEST_F(ProfileOnline, APageCommandFindsAPersonaByName) {
  static tFeScreenHooks hooks{};
  hooks.lobbyViewPersona = [](GUI*, uint32_t id) { gViewed.push_back(id); };
  FeSetScreenHooks(&hooks);
  gViewed.clear();
  GScript* s = Run("VViewPersona(  vexa ); VMessage(never)");
  EXPECT_EQ(gViewed, std::vector<uint32_t>{kRival}) << "the name is found whatever its case";
  EXPECT_FALSE(s->IsRunning()) << "the command ends the script";
  GDestroyWidget(s);
  s = Run("VViewPersona(Nobody Here)");
  EXPECT_EQ(gViewed.size(), 1u);
  GDestroyWidget(s);
  EXPECT_TRUE(gBoxes.empty()) << "an empty list is no error";
}

}  // namespace
