// The front end's page loop, its exit-code map, the page log line, the description-file walks and
// the page classes, on a started toolkit over the recording driver with pages described in a
// scratch installation. Pages end themselves through a scripted handler bound to their first
// update, so no test waits for time to pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/fepages.h"
#include "gui/gcontainer.h"
#include "gui/gproperty.h"
#include "gui_fesystem/fe_fixture.h"
#include "host/registry.h"
#include "host/system.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "shell/krvpc.h"

namespace {

// What a page does at its first update: end with a code, naming the next page.
struct tScript {
  // Handed to EndModal. In the page loop 4 leads on to `next`, while codes such as 16 or 20 end
  // the loop.
  int code;
  std::string next;
};
// Keyed by the page's mName. A page with no entry is still recorded in gShown, but the handler
// does not end it, so a test running the loop needs a script for each page it expects to reach.
std::map<std::string, tScript> gScripts;
std::vector<std::string> gShown;

// Bound to each page that Page() describes. It records the visit before looking up the script, so
// gShown holds the order in which pages came up, scripted or not. The cast relies on the hook
// being registered for FEInterface widgets.
int RunScript(GUI* widget, int32_t, GEventParam, GEventParam) {
  auto* page = static_cast<VInterface*>(widget);
  const std::string name = page->mName.GetText() ? page->mName.GetText() : "";
  gShown.push_back(name);
  auto it = gScripts.find(name);
  if (it == gScripts.end()) return 0;
  page->SetNextPage(it->second.next.c_str());
  page->EndModal(it->second.code);
  return 0;
}
// Registers RunScript under the name that the description line "*GEVENT_INITIALUPDATE=Test_Script"
// uses. The two spellings must stay equal, or the pages lose the handler that ends them.
GEventHook gScriptHook("FEInterface", "GEVENT_INITIALUPDATE", GEVENT_INITIALUPDATE, "Test_Script", RunScript);

// Creates missing folders and replaces an existing file. The stream is a temporary, so it is
// closed before the function returns and the text can be read back at once.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// Adds at the head, so the page remembered last is the newest entry. The delete function goes in
// with the entry because the list holds it from here on.
void Remember(const char* name) { gFeHistory->AddHead(new FeHistoryEntry(GString(name)), FeDeleteHistoryEntry); }

// Builds one page section with the scripted handler bound. `extra` takes further key lines, each
// ended by its own newline.
std::string Page(const char* name, const char* extra = "") {
  return std::string("[") + name + ".FEInterface]\n*GEVENT_INITIALUPDATE=Test_Script\nGUI.mBounds=[0, 0] 800, 600\n" +
         extra + "\n";
}

// Gives each test a fresh page file, history and lobby client, and resets the globals that the
// page loop and the exit map write, since these outlive a single test.
class Frontend : public fetest::Test {
 protected:
  void SetUp() override {
    fetest::Test::SetUp();
    // Login is the one scripted page that is not stackable. Bare has neither the handler nor a
    // stackable key, so it serves for testing what loading does when keys are missing.
    Write(Path("Data/GUI/System/GInterface.gui"),
          Page("Login", "VInterface.mConn=VICONN_LOGIN\nVInterface.mbStackable=0\n") +
              Page("Home", "VInterface.mbStackable=1\nVInterface.mUpUI=Login\n") + Page("Garage", "VInterface.mbStackable=1\n") +
              Page("Shop", "VInterface.mbStackable=1\n") + "[Bare.FEInterface]\nGUI.mBounds=[0, 0] 800, 600\n");
    gScripts.clear();
    gShown.clear();
    gFeHistory = new GCallbackList;
    gFeSystem = system_;
    gFeReturnPage[0] = 0;
    gExitAction = 0;
    gExitUrl[0] = 0;
    // Logged out by default, which makes Login the start page; tests that need a login set this to
    // 1.
    lobby_.connected = 0;
    Online_SetLobby(&lobby_);
  }
  void TearDown() override {
    // The lobby client is a member of the fixture, so its address is withdrawn before the fixture
    // goes away. The toolkit is shut down last, after everything built on it.
    Online_SetLobby(nullptr);
    delete gFeHistory;
    gFeHistory = nullptr;
    gFeSystem = nullptr;
    fetest::Test::TearDown();
  }

  cTQN_PrimaryLobbyServer lobby_;
};

TEST(FrontendExitCodes, EachCodeMapsToItsResultAndLogName) {
  struct Row {
    int code;
    int result;
    const char* logName;
  } rows[] = {
      {16, 8, "Simulation"},       {20, 8, "Simulation"},  {21, 16, "Simulation(replay)"},
      {18, 13, "ExitToBrowser"},   {19, 13, "ExitToTamsel"}, {4, 13, "ExitToSystem"},
      {6, 13, "ExitToSystem"},     {7, 13, "ExitToSystem"},  {0, 13, "ExitToSystem"},
  };
  for (const Row& r : rows) {
    // Mapping a code can also set gExitAction, so both globals are cleared to keep the rows
    // independent of their order.
    gExitAction = 0;
    gExitUrl[0] = 0;
    const tFeExitMapping m = FeMapExitCode(r.code);
    EXPECT_EQ(m.result, r.result) << r.code;
    EXPECT_STREQ(m.logName, r.logName) << r.code;
  }
}

TEST(FrontendExitCodes, BrowserExitOpensTheAddressOnlyWhenOneIsSet) {
  gExitAction = 0;
  gExitUrl[0] = 0;
  FeMapExitCode(18);
  EXPECT_EQ(gExitAction, 0u);  // no address: nothing to open
  std::snprintf(gExitUrl, sizeof gExitUrl, "https://example.org/");
  FeMapExitCode(18);
  EXPECT_EQ(gExitAction, 1u);
  FeMapExitCode(19);
  EXPECT_EQ(gExitAction, 2u);
  // There is no fixture here to reset the globals, so the test puts them back for whatever runs
  // next.
  gExitAction = 0;
  gExitUrl[0] = 0;
}

TEST(FrontendPageLog, LineIsQuotedStampNameAndLobby) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  char line[256];
  // 2026-03-04 05:06:07 UTC
  const int64_t when = 1772600767;
  // The stamp is in local time, which is why the zone is fixed to UTC first. The quotes enclose
  // the stamp alone; the name and the lobby number follow bare.
  FeFormatPageLog(line, sizeof line, "Home", 42, when);
  EXPECT_STREQ(line, "\"26/03/04 05:06:07\",Home,42");
  FeFormatPageLog(line, sizeof line, "ExitToSystem", 0, when);
  EXPECT_STREQ(line, "\"26/03/04 05:06:07\",ExitToSystem,0");

  // A long name is cut so that the line stays within 255 characters.
  const std::string longName(400, 'x');
  // Uncut, the line would take 20 characters for the quoted stamp and its comma, 400 for the name
  // and 2 for ",7", 422 in all. The buffer of 256 has room for 255 and the terminator, and the
  // return value is the length written.
  EXPECT_EQ(FeFormatPageLog(line, sizeof line, longName.c_str(), 7, when), 255);
  EXPECT_EQ(std::string(line).size(), 255u);
}

TEST(FrontendPageLog, StampMatchesPythonsStrftime) {
  // Python serves as an independent reference for the stamp; a machine without it skips the test
  // instead of failing.
  if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // The first and last times are one second before a new year in UTC. Berlin is an hour ahead in
  // winter, so 946684799 must give 00/01/01 00:59:59; a stamp made in UTC would show the wrong
  // year as well as the wrong hour.
  for (int64_t when : {int64_t{946684799}, int64_t{1772600767}, int64_t{1798761599}}) {
    char line[256];
    FeFormatPageLog(line, sizeof line, "P", 0, when);
    const std::string cmd = "TZ=Europe/Berlin python3 -c \"import time; print(time.strftime('%y/%m/%d %H:%M:%S', "
                            "time.localtime(" + std::to_string(when) + ")))\"";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char stamp[64] = {0};
    // fgets keeps the newline that print adds, and it fails if the command printed nothing.
    ASSERT_NE(std::fgets(stamp, sizeof stamp, p), nullptr);
    ::pclose(p);
    std::string expected = std::string("\"") + stamp;
    expected.pop_back();  // the newline
    EXPECT_EQ(std::string(line), expected + "\",P,0") << when;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// Either Alt bit, 0x100000 or 0x200000, is enough. A set low bit means the key is being held, so
// 0x100001 is refused, as are a key release and any other key, such as 29.
TEST(FrontendKeys, AltEnterSwitchesOnlyOnAFirstPressWithAlt) {
  struct Row {
    int32_t type, key, flags, handled;
  } rows[] = {
      {GEVENT_KEYDOWN, 28, 0x100000, 1}, {GEVENT_KEYDOWN, 28, 0x200000, 1}, {GEVENT_KEYDOWN, 28, 0, 0},
      {GEVENT_KEYDOWN, 28, 0x100001, 0}, {GEVENT_KEYUP, 28, 0x100000, 0},   {GEVENT_KEYDOWN, 29, 0x100000, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(FeAltEnterHook(nullptr, r.type, r.key, r.flags), r.handled) << r.key << " " << r.flags;
}

TEST(FrontendKeys, DoubleClickTimeComesFromTheMouseSettingInTicks) {
  testsupport::TempEnv env;
  EXPECT_EQ(host::DoubleClickTime(), 500u);
  // The toolkit counts 128 ticks a second: 500 ms * 128 / 1000 = 64, and 333 ms gives 42.6.
  EXPECT_EQ(FeDoubleClickTicks(500), 64);
  EXPECT_EQ(FeDoubleClickTicks(333), 42);  // 42.6 rounds down
  host::RegSetString(host::RegRoot::CurrentUser, "Control Panel\\Mouse", "DoubleClickSpeed", "900");
  EXPECT_EQ(host::DoubleClickTime(), 900u);
  // Text that is not a number falls back to the default of 500 rather than to 0.
  host::RegSetString(host::RegRoot::CurrentUser, "Control Panel\\Mouse", "DoubleClickSpeed", "fast");
  EXPECT_EQ(host::DoubleClickTime(), 500u);
}

TEST_F(Frontend, LoopGoesFromPageToPageAndMapsTheLastExit) {
  gScripts["Login"] = {4, "Home"};
  gScripts["Home"] = {16, ""};
  // With no page named and nobody logged in, the loop starts at Login. Code 4 leads to Home, whose
  // 16 ends the loop and maps to 8. Afterwards no page is current and its id is 0.
  EXPECT_EQ(FeRunPages(nullptr), 8);
  EXPECT_EQ(gShown, (std::vector<std::string>{"Login", "Home"}));
  EXPECT_EQ(gFePage, nullptr);
  EXPECT_EQ(gFePageId, 0u);
  EXPECT_EQ(gFeHistory->GetCount(), 0u);
}

TEST_F(Frontend, LoopEndsTheClientWhenAPageIsMissingOrNamesNoNextPage) {
  // Code 4 normally carries on to the next page, but GInterface.gui has no section for this one.
  // The loop then returns 13, the same result as an exit to the system, and an empty name below
  // does the same.
  gScripts["Home"] = {4, "Nowhere"};
  EXPECT_EQ(FeRunPages("Home"), 13);
  EXPECT_EQ(gShown, (std::vector<std::string>{"Home"}));

  gShown.clear();
  gScripts["Home"] = {4, ""};
  EXPECT_EQ(FeRunPages("Home"), 13);
  EXPECT_EQ(gShown.size(), 1u);
}

TEST_F(Frontend, RaceFromAPageIsRememberedAsTheNextStartPage) {
  gScripts["Garage"] = {20, ""};
  EXPECT_EQ(FeRunPages("Garage"), 8);
  EXPECT_STREQ(gFeReturnPage, "Garage");

  // Not logged in to a lobby: the front end starts at the login whatever was remembered.
  EXPECT_STREQ(FeChooseStartPage(), "Login");
  // The remembered page was kept all along; the login check merely came before it.
  lobby_.connected = 1;
  EXPECT_STREQ(FeChooseStartPage(), "Garage");

  // The remembered page starts the next pass; ending it otherwise forgets it.
  gShown.clear();
  gScripts["Garage"] = {4, ""};
  EXPECT_EQ(FeRunPages(nullptr), 13);
  EXPECT_EQ(gShown, (std::vector<std::string>{"Garage"}));
  EXPECT_STREQ(gFeReturnPage, "");
  // Logged in with nothing remembered, the start page is Home.
  EXPECT_STREQ(FeChooseStartPage(), "Home");
}

TEST_F(Frontend, VisitingLoginEmptiesTheHistory) {
  // Seeds an entry so that the history has something to lose. Home is stackable too, so leaving it
  // must not leave a record behind either.
  Remember("Shop");
  gScripts["Home"] = {4, "Login"};
  gScripts["Login"] = {6, ""};
  EXPECT_EQ(FeRunPages("Home"), 13);
  EXPECT_EQ(gFeHistory->GetCount(), 0u);
}

TEST_F(Frontend, StackableIsZeroWhenTheKeyIsMissingAndOneOnConstruction) {
  FEInterface fresh(nullptr);
  EXPECT_EQ(fresh.mbStackable, 1);
  // Constructing a page makes it the current one at once, without the page loop. The key tests
  // below build their page in this way.
  EXPECT_EQ(gFePage, &fresh);
  EXPECT_EQ(VInterface::GetCurrentId(), fresh.mID);

  GPropertyFile file("System\\GInterface.gui");
  file.SelectSection("Bare.FEInterface");
  // Loading overwrites the constructor's 1 with 0 when the key is absent. A page that should enter
  // the history must therefore say mbStackable=1 in its description, as Home does.
  fresh.Load(file);
  EXPECT_EQ(fresh.mbStackable, 0);
  EXPECT_EQ(fresh.mConn, static_cast<uint32_t>(VICONN_NONE));
  file.SelectSection("Login.FEInterface");
  fresh.Load(file);
  EXPECT_EQ(fresh.mConn, static_cast<uint32_t>(VICONN_LOGIN));
}

TEST_F(Frontend, PageSaveWritesItsKeysInOrderLeavingOutDefaults) {
  FEInterface page(nullptr);
  page.mUpUI = "Home";
  // 0 is what loading assumes for a missing key, so saving leaves it out. That is why mConn comes
  // directly after mUpUI in the key positions checked below.
  page.mbStackable = 0;
  page.mConn = VICONN_LOBBY;
  page.mTitle = "Lobby";
  GPropertyFile file("Saved.gui");
  file.SelectSection("Lobby.FEInterface");
  page.Save(file);
  ASSERT_GE(file.GetKeyCount(), 3);
  EXPECT_STREQ(file.GetKeyName(0).GetText(), "VInterface.mUpUI");
  EXPECT_STREQ(file.GetKeyName(1).GetText(), "VInterface.mConn");
  EXPECT_STREQ(file.GetValueAt(1).GetText(), "VICONN_LOBBY");
  EXPECT_STREQ(file.GetKeyName(2).GetText(), "VInterface.mTitle");
}

// Adds one page built by hand, so that keys, ticks and events can be sent to it directly and its
// exit code read without running the loop.
class Keys : public Frontend {
 protected:
  void SetUp() override {
    Frontend::SetUp();
    page_ = new FEInterface(nullptr);
    page_->mName = "Home";
    page_->mbStackable = 1;
  }
  void TearDown() override {
    // The page goes first, while the history and the toolkit it was built on still exist.
    delete page_;
    Frontend::TearDown();
  }
  FEInterface* page_ = nullptr;
};

TEST_F(Keys, HotKeysNeedTheirAltAndAFirstPress) {
  struct Row {
    int32_t key, flags, handled;
  } rows[] = {
      {kFeKeyO, 0, 0},          {kFeKeyO, 0x100000, 1}, {kFeKeyF4, 0, 0},    {kFeKeyLeft, 0, 0},
      {kFeKeyLeft, 0x200000, 1}, {kFeKeyF1, 0x100001, 0}, {kFeKeyO, 0x100002, 0}, {30, 0x100000, 0},
  };
  // Alt+Left counts as handled even when there is nowhere to go back to. Besides the low bit, the
  // next one up also rules a press out, as 0x100002 shows.
  for (const Row& r : rows) EXPECT_EQ(page_->OnModalKeyDown(r.key, r.flags), r.handled) << r.key << " " << r.flags;
  EXPECT_EQ(page_->GetExitCode(), 0);  // Alt+Left found no history
}

TEST_F(Keys, F1OpensHelpExceptOnTheLoginPage) {
  page_->mName = "Login";
  EXPECT_EQ(page_->OnModalKeyDown(kFeKeyF1, 0), 0);
  EXPECT_EQ(page_->GetExitCode(), 0);
  page_->mName = "Home";
  // Help is an ordinary page switch: exit code 4 with Help as the next page.
  EXPECT_EQ(page_->OnModalKeyDown(kFeKeyF1, 0x100000), 1);
  EXPECT_EQ(page_->GetExitCode(), 4);
  EXPECT_STREQ(page_->GetNextPage().GetText(), "Help");
}

TEST_F(Keys, AltLeftGoesBackToTheNewestHistoryEntry) {
  Remember("Shop");
  Remember("Garage");
  EXPECT_EQ(page_->OnModalKeyDown(kFeKeyLeft, 0x100000), 1);
  EXPECT_EQ(page_->GetExitCode(), 4);
  EXPECT_STREQ(page_->GetNextPage().GetText(), "Garage");
  // Going back takes the entry off the list, which leaves only Shop.
  EXPECT_EQ(gFeHistory->GetCount(), 1u);
}

TEST_F(Keys, ConnectionLossReactsOncePerPage) {
  page_->mConn = VICONN_NONE;
  lobby_.connected = 0;
  page_->OnTick(10);  // the login check finds the lobby client logged out
  EXPECT_EQ(page_->HasLostConnection(), 1);
  EXPECT_EQ(page_->GetExitCode(), 4);
  EXPECT_STREQ(page_->GetNextPage().GetText(), "Login");
  // The page that lost its connection was recorded when it switched to Login.
  EXPECT_EQ(gFeHistory->GetCount(), 1u);
  // A second report within the page changes nothing: no second record, no second switch.
  page_->HandleEvent(102, 85, 0);
  page_->OnTick(10);
  EXPECT_EQ(gFeHistory->GetCount(), 1u);
}

TEST_F(Keys, LoginPagesAndTheRaceWatchNothing) {
  lobby_.connected = 0;
  // Pages with either of these connection kinds ignore both ways of learning about a loss, the
  // check on each tick and the event.
  for (uint32_t conn : {uint32_t{VICONN_LOGIN}, uint32_t{VICONN_SIM}}) {
    page_->mConn = conn;
    page_->OnTick(10);
    page_->HandleEvent(102, 85, 0);
    EXPECT_EQ(page_->HasLostConnection(), 0) << conn;
    EXPECT_EQ(page_->GetExitCode(), 0) << conn;
  }
}

TEST_F(Keys, LobbyPageLosingItsRoomGoesUpOrHome) {
  page_->mName = "SimTTLobby";
  page_->mConn = VICONN_LOBBY;
  lobby_.connected = 1;  // logged in but out of the lobby room
  // With no page above it, the lobby page falls back to Home; the second page below names one and
  // goes there instead.
  page_->mUpUI = "";
  page_->OnTick(10);
  EXPECT_EQ(page_->GetExitCode(), 4);
  EXPECT_STREQ(page_->GetNextPage().GetText(), "Home");

  // A new page is needed because a page reacts to a loss only once, and page_ has already done so.
  FEInterface other(nullptr);
  other.mName = "SimLobby";
  other.mConn = VICONN_LOBBY;
  other.mUpUI = "Lobbies";
  other.OnTick(10);
  EXPECT_EQ(other.GetExitCode(), 4);
  EXPECT_STREQ(other.GetNextPage().GetText(), "Lobbies");
}

TEST_F(Keys, RaceFromAPageRemembersItAndAnyOtherEndForgets) {
  page_->mName = "Garage";
  page_->OnExit(20, nullptr);
  EXPECT_STREQ(gFeReturnPage, "Garage");
  EXPECT_EQ(page_->GetExitCode(), 20);
  // Called directly on the same page: any code other than a race start empties the remembered
  // name, even one stored a moment before.
  page_->OnExit(4, nullptr);
  EXPECT_STREQ(gFeReturnPage, "");
}

// --- Description-file walks ---

void CountKeys(const char* key, const char* value, void* user) {
  (*static_cast<std::map<std::string, std::string>*>(user))[key] = value;
}

TEST_F(Frontend, WalkSeesEveryKeyOfEverySection) {
  // CHILDREN is reported like any other key. Other.gui is not written here, and the walk still
  // succeeds because it does not follow the name.
  Write(Path("Data/GUI/Walk.gui"), "[A.GText]\nGUI.mText=one\n\n[B.GText]\nCHILDREN=Other.gui\n");
  std::map<std::string, std::string> keys;
  EXPECT_EQ(FeWalkDescriptionFile("Walk.gui", CountKeys, &keys), 1);
  EXPECT_EQ(keys["GUI.mText"], "one");
  EXPECT_EQ(keys["CHILDREN"], "Other.gui");
  EXPECT_EQ(FeWalkDescriptionFile("Missing.gui", CountKeys, &keys), 0);
}

TEST_F(Frontend, ControlsWalkAcquiresEveryFileOnceEvenInACycle) {
  // A names B, B names A back and itself: the walk must end, and release what it acquired.
  Write(Path("Data/GUI/system/cmn.ctrls"), "[CONTROLS]\nScreens\\A.gui=1\n\n[ART]\nScreens\\A.gui=1\nScreens\\Off.gui=0\n");
  Write(Path("Data/GUI/Screens/A.gui"), "[X.GText]\nCHILDREN=Screens\\B.gui\nGStaticImage.mShape=[Demo] norm\n");
  Write(Path("Data/GUI/Screens/B.gui"), "[Y.GText]\nCHILDREN=Screens\\A.gui\n\n[Z.GText]\nCHILDREN=Screens\\B.gui\n");
  Write(Path("Data/GUI/Screens/Off.gui"), "[W.GText]\nGStaticImage.mShape=[Demo] never\n");
  // CONTROLS lists A alone; B is reached through A's CHILDREN key. Each file must be acquired
  // once, however many times the cycle names it.
  FeLoadGuiResources("CONTROLS");
  GDescriptionFile* a = GDescriptionFile::Acquire("Screens\\A.gui");
  GDescriptionFile* b = GDescriptionFile::Acquire("Screens\\B.gui");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetUseCount(), 2);  // the walk's use and ours
  EXPECT_EQ(b->GetUseCount(), 2);
  // The test gives back its own uses first, so that only the walk's remain for the release below
  // to drop.
  GDescriptionFile::Release("Screens\\A.gui");
  GDescriptionFile::Release("Screens\\B.gui");
  FeReleaseGuiResources("CONTROLS");
  GDescriptionFile* again = GDescriptionFile::Acquire("Screens\\A.gui");
  // The count is 1 because this Acquire is the only use left; a use the walk had kept would make
  // it 2.
  EXPECT_EQ(again->GetUseCount(), 1);  // everything the walk acquired was released
  GDescriptionFile::Release("Screens\\A.gui");

  // The art walk ends too and leaves out files switched off with 0.
  FePreloadArtShapes(system_, "ART");
  // A missing system or section name must be tolerated; the calls only have to return.
  FePreloadArtShapes(nullptr, "ART");
  FePreloadArtShapes(system_, nullptr);
}

}  // namespace
