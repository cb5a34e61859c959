// Services on the current page: switching pages, the history, ending the page, the queries,
// posting events from other threads, and the screenshot's file numbers.
#include "frontend/fepages.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/gameevents.h"
#include "gui/gcontainer.h"
#include "gui/ginput.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

using boxtest::Str;

namespace {

class Pages : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    history_ = new GCallbackList;
    gFeHistory = history_;
    page_->SetName("Here");
  }
  void TearDown() override {
    gFeHistory = nullptr;
    delete history_;
    Boxes::TearDown();
  }
  std::vector<std::string> History() const {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < history_->GetCount(); ++i)
      names.push_back(Str(static_cast<FeHistoryEntry*>(history_->GetAt(i))->mName));
    return names;
  }
  // The page's queued exit, as the page loop would see it: -1 when none is queued.
  int32_t QueuedExit() {
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    return page_->PeekEvent(type, a, b, GEVENT_EXIT, GEVENT_EXIT, 0) ? static_cast<int32_t>(a) : -1;
  }
  GCallbackList* history_ = nullptr;
};

TEST_F(Pages, HistoryKeepsTheTenNewestAndGoesBackNewestFirst) {
  for (int i = 1; i <= 11; ++i) {
    page_->SetName(("P" + std::to_string(i)).c_str());
    FePushHistory();
  }
  ASSERT_EQ(history_->GetCount(), 10u);
  EXPECT_EQ(History().front(), "P11");
  EXPECT_EQ(History().back(), "P2");  // P1 dropped
  EXPECT_EQ(Str(FeGetHistoryHead()), "P11");
  std::vector<std::string> back;
  while (true) {
    page_->mResult = 0;
    if (!FeGoBack()) break;
    back.push_back(Str(page_->GetNextPage()));
    EXPECT_EQ(page_->GetExitCode(), kFeExitNext);
  }
  EXPECT_EQ(back.size(), 10u);
  EXPECT_EQ(back.front(), "P11");
  EXPECT_EQ(back.back(), "P2");
  EXPECT_TRUE(FeGetHistoryHead().IsEmpty());
}

TEST_F(Pages, PagesThatAreNeverRecorded) {
  page_->mbStackable = 0;
  FePushHistory();
  page_->mbStackable = 1;
  page_->mConn = VICONN_LOBBY;
  FePushHistory();
  page_->mConn = VICONN_PIT;
  FePushHistory();
  EXPECT_EQ(history_->GetCount(), 0u);
  page_->mConn = VICONN_NONE;
  FePushHistory();
  EXPECT_EQ(History(), std::vector<std::string>{"Here"});
  FeClearHistory();
  EXPECT_EQ(history_->GetCount(), 0u);
}

TEST_F(Pages, GoingToAPage) {
  FeGotoPage("Here", 0, 1);  // the page already shown
  EXPECT_EQ(page_->GetExitCode(), 0);
  FeGotoPage(nullptr, 0, 1);
  EXPECT_EQ(page_->GetExitCode(), 0);
  FeGotoPage("Home", 0, 1);
  EXPECT_EQ(page_->GetExitCode(), kFeExitNext);
  EXPECT_EQ(Str(page_->GetNextPage()), "Home");
  EXPECT_EQ(History(), std::vector<std::string>{"Here"});
  // Ending: nothing more, with or without a lobby.
  FeGotoPage("Other", 0, 1);
  FeGotoPage("Other", 5, 1);
  EXPECT_EQ(Str(page_->GetNextPage()), "Home");
  EXPECT_EQ(history_->GetCount(), 1u);
}

TEST_F(Pages, ALobbyThatCannotBeEnteredKeepsThePage) {
  FeGotoPage("SimLobby", 5, 1);  // nobody can enter a lobby here
  EXPECT_EQ(page_->GetExitCode(), 0);
  EXPECT_EQ(history_->GetCount(), 0u);
}

// The lobby's answers come from the screens' services: a lobby that cannot be entered sends the
// player back to the lobby of the page left, and the page is the lobby's while its room is.
TEST_F(Pages, LobbiesAreTheScreensServices) {
  static std::vector<std::string> asked;
  static int entered;
  asked.clear();
  tFeScreenHooks hooks{};
  hooks.lobbyEnter = [](uint32_t id, int box) {
    asked.push_back("enter " + std::to_string(id) + " " + std::to_string(box));
    return entered;
  };
  hooks.lobbyEnsureEntered = [](uint32_t id) { asked.push_back("back to " + std::to_string(id)); };
  hooks.lobbyInLobbyRoom = [] { return 1; };
  hooks.lobbyGetLobbyRoomName = [] { return "Room7"; };
  hooks.lobbyFindIdByName = [](const char* name) { return std::strcmp(name, "Room7") == 0 ? 7u : 0u; };
  FeSetScreenHooks(&hooks);
  page_->mConn = VICONN_LOBBY;
  GmeSetup_Set32(kRsLobbyId, 3);
  entered = 0;
  FeGotoPage("SimLobby", 5, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"enter 5 1", "back to 3"}));
  EXPECT_EQ(page_->GetExitCode(), 0);
  EXPECT_EQ(FeIsOnPage("Here", 7), 1);
  EXPECT_EQ(FeIsOnPage("Here", 5), 0);
  asked.clear();
  FeGotoPage("Here", 7, 1);  // already in that lobby's room
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(page_->GetExitCode(), 0);
  entered = 1;
  FeGotoPage("SimLobby", 5, 1);
  EXPECT_EQ(asked, std::vector<std::string>{"enter 5 1"});
  EXPECT_EQ(page_->GetExitCode(), kFeExitNext);
  GmeSetup_Set32(kRsLobbyId, 0);

  // Without the screens every service answers, as a front end with no lobby and no bindings.
  FeSetScreenHooks(nullptr);
  EXPECT_EQ(FeScreens().lobbyInLobbyRoom(), 0);
  EXPECT_STREQ(FeScreens().lobbyGetLobbyRoomName(), "");
  std::string first = "KEY", second = "UP";
  FeScreens().optionsBindingText(0x1234, &first, &second);
  EXPECT_EQ(first + second, "");
}

TEST_F(Pages, UpPage) {
  EXPECT_EQ(FeGoUp(), 0);
  page_->mUpUI = "Parent";
  EXPECT_EQ(FeGoUp(), 1);
  EXPECT_EQ(Str(page_->GetNextPage()), "Parent");
  EXPECT_EQ(Str(FeGetUpPage()), "Parent");
  EXPECT_EQ(History(), std::vector<std::string>{"Here"});
}

TEST_F(Pages, EndingKeepsTheFirstCode) {
  EXPECT_EQ(FeIsPageEnding(), 0);
  page_->mResult = kFeExitNext;
  EXPECT_EQ(FeEndPage(kFeExitClient), kFeExitNext);
  EXPECT_EQ(QueuedExit(), -1);
  page_->mResult = 0;
  FeEndPage(kFeExitClient);
  EXPECT_EQ(QueuedExit(), kFeExitClient);
}

TEST_F(Pages, LaunchBrowserStoresTheAddressAndEndsOnce) {
  FeLaunchBrowser("https://example.org/a");
  EXPECT_STREQ(gExitUrl, "https://example.org/a");
  EXPECT_EQ(QueuedExit(), kFeExitBrowser);
  page_->mResult = kFeExitNext;  // ending already: the address is kept, the code is not changed
  FeLaunchBrowser("https://example.org/b");
  EXPECT_STREQ(gExitUrl, "https://example.org/b");
  std::string longUrl(700, 'x');
  FeLaunchBrowser(longUrl.c_str());
  EXPECT_EQ(std::strlen(gExitUrl), 511u);
  gExitUrl[0] = 0;
}

TEST_F(Pages, ConfirmExitEndsTheClientOnYes) {
  boxtest::gAnswer = [](GUI* box, int32_t) { return boxtest::Press(box, "<CANCEL>"); };  // No
  EXPECT_EQ(FeConfirmExit(), 0);
  EXPECT_EQ(QueuedExit(), -1);
  boxtest::gAnswer = [](GUI* box, int32_t) { return boxtest::Press(box, "<OK>"); };  // Yes
  EXPECT_EQ(FeConfirmExit(), 1);
  EXPECT_EQ(QueuedExit(), kFeExitClient);
  ASSERT_EQ(boxtest::gSeen.size(), 2u);
  EXPECT_EQ(boxtest::gSeen[0].text, Str(FeTextById(gFeTextProvider.FindTextId("kTextExitGame"))));
  EXPECT_EQ(boxtest::gSeen[0].title, Str(FeTextById(gFeTextProvider.FindTextId("kTxtCaldrevo"))));
}

TEST_F(Pages, Queries) {
  EXPECT_EQ(Str(FeGetPageName()), "Here");
  EXPECT_EQ(FeIsOnPage("Here", 0), 1);
  EXPECT_EQ(FeIsOnPage("here", 0), 0);
  EXPECT_EQ(FeIsOnPage("Here", 3), 0);  // not in that lobby
  GmeSetup_Set32(kRsLobbyId, 9);
  EXPECT_EQ(FeGetPageLobbyId(), 0u);
  EXPECT_EQ(FeIsLobbyPage(), 0);
  page_->mConn = VICONN_LOBBY;
  EXPECT_EQ(FeIsLobbyPage(), 1);
  EXPECT_EQ(FeGetPageLobbyId(), 9u);
  page_->mConn = VICONN_PIT;
  EXPECT_EQ(FeIsPitPage(), 1);
  EXPECT_EQ(FeGetPageLobbyId(), 9u);
  GmeSetup_Set32(kRsLobbyId, 0);
  page_->mTitle = "Title";
  EXPECT_EQ(&FeGetPageTitle(), &page_->mTitle);
}

TEST_F(Pages, EventsPostedFromOtherThreadsReachThePage) {
  std::thread window([] { FePostToInterface(kFeEventAltTab, 0, 0); });
  window.join();
  FePostToInterface(kFeEventConnectionLost, 85, 0);
  int32_t type = 0;
  GEventParam a = 0, b = 0;
  ASSERT_TRUE(page_->PeekEvent(type, a, b, 97, 128, 1));
  EXPECT_EQ(type, kFeEventAltTab);
  ASSERT_TRUE(page_->PeekEvent(type, a, b, 97, 128, 1));
  EXPECT_EQ(type, kFeEventConnectionLost);
  EXPECT_EQ(a, 85);
}

// Records what a screenshot asks of the device; the device adds ".bmp" to the name it is given.
class ShotSystem : public RecordingSystem {
 public:
  int32_t ShowCursor(int show) override {
    log.push_back(show ? "show" : "hide");
    return 1;
  }
  void DrawWidgetTree(GUI*) override { log.push_back("draw"); }
  void SaveScreenshot(const char* name, const GRect* rect) override {
    log.push_back(std::string("save ") + name);
    shotRect = rect ? *rect : GRect(-1, -1, -1, -1);
  }
  GRect shotRect;
};

TEST_F(Pages, ScreenshotDrawsThePageWithoutTheCursorIntoTheNextFreeFile) {
  namespace fs = std::filesystem;
  const std::string desk = env_.path("desk");
  fs::create_directories(desk);
  std::ofstream(desk + "/Quelm01.bmp") << "x";
  host::RegSetString(host::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     "Desktop", desk);
  ShotSystem shots;
  shots.MakeCurrent();
  ASSERT_EQ(gFePage, page_) << "the page is current";
  gFePage = nullptr;
  FeScreenshot(nullptr, 0);  // no current page: nothing
  EXPECT_TRUE(shots.log.empty());
  gFePage = page_;
  const GRect part(10, 20, 300, 200);
  FeScreenshot(&part, 1);
  system_->MakeCurrent();
  // Given "Quelm02" the device writes "Quelm02.bmp"; the player is told that name.
  ASSERT_GE(shots.log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(shots.log.begin(), shots.log.begin() + 4),
            (std::vector<std::string>{"hide", "draw", "show", "save " + desk + "\\Quelm02"}));
  EXPECT_EQ(shots.shotRect, part);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].text, desk + "\\Quelm02.bmp");
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxOk);
}

TEST(Screenshots, NumbersRunFromOneToNinetyNine) {
  namespace fs = std::filesystem;
  testsupport::TempEnv env;
  const std::string folder = env.path("desk");
  fs::create_directories(folder);
  EXPECT_EQ(Str(FeNextScreenshotName(folder.c_str())), folder + "\\Quelm01.bmp");
  for (int n = 1; n <= 3; ++n) std::ofstream(folder + "/Quelm0" + std::to_string(n) + ".bmp") << "x";
  EXPECT_EQ(Str(FeNextScreenshotName(folder.c_str())), folder + "\\Quelm04.bmp");
  for (int n = 4; n <= 99; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/Quelm%02d.bmp", n);
    std::ofstream(folder + name) << "x";
  }
  EXPECT_EQ(Str(FeNextScreenshotName(folder.c_str())), folder + "\\Quelm99.bmp");
  EXPECT_TRUE(FeNextScreenshotName("").IsEmpty());
}

// A hot key pressed while a box runs over the page (the login box, say) reaches the page through
// the front end's key hook as it does when the page runs alone: Alt+O opens the options, Alt+F4
// asks the exit question, whose Yes ends the page and the box with it. A plain key or a held key's
// repeat does nothing; with no box over the page the hook leaves the key to the page's own path.
int gOptionsOpened = 0;
int32_t gHotKey = 0, gHotFlags = 0;

TEST_F(Pages, HotKeysReachThePageWhileABoxRunsOverIt) {
  tFeScreenHooks hooks{};
  hooks.optionsOpenDialog = [] { ++gOptionsOpened; };
  FeSetScreenHooks(&hooks);
  EXPECT_EQ(FeHotKeyHook(page_, GEVENT_KEYDOWN, kFeKeyF4, GMOD_LALT), 0) << "no box: the page hears it itself";
  EXPECT_EQ(QueuedExit(), -1);
  struct Case {
    int32_t key, flags;
    int options;
    bool asked;
  } const cases[] = {
      {kFeKeyO, GMOD_LALT, 1, false},
      {kFeKeyO, 0, 0, false},
      {kFeKeyF4, GMOD_RALT | 1, 0, false},  // held down: a repeat
      {kFeKeyF4, 0, 0, false},
      {kFeKeyF4, GMOD_RALT, 0, true},  // last: its Yes ends the page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.flags));
    gOptionsOpened = 0;
    boxtest::gSeen.clear();
    gHotKey = c.key;
    gHotFlags = c.flags;
    // Yes to the exit question, once the hot key was pressed again over it (no second question).
    boxtest::gAnswer = [](GUI* box, int32_t style) -> int32_t {
      if (style == kFeBoxWait) return 0;
      if (boxtest::gSeen.size() == 1) {
        FeHotKeyHook(box, GEVENT_KEYDOWN, gHotKey, gHotFlags);
        for (int i = 0; i < 5; ++i) FeUpdateGui(box);
      }
      return kFeBoxFirst;
    };
    const int32_t r = FeMessageBox(kFeBoxWait, GString("Logging in..."), GString("Caldrevo"), [](GUI* box) {
      // As the login's wait does: the frames drawn while the call runs deliver the key.
      FeHotKeyHook(box, GEVENT_KEYDOWN, gHotKey, gHotFlags);
      for (int i = 0; i < 20 && box->mResult == 0; ++i) FeUpdateGui(box);
      if (box->mResult == 0) box->EndModal(kFeBoxSecond);  // the call ended: nothing stopped it
    });
    EXPECT_EQ(gOptionsOpened, c.options);
    const std::string question = Str(FeTextById(gFeTextProvider.FindTextId("kTextExitGame")));
    const bool asked = std::any_of(boxtest::gSeen.begin(), boxtest::gSeen.end(),
                                   [&](const boxtest::tSeen& seen) { return seen.text == question; });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(boxtest::gSeen.size(), c.asked ? 1u : 0u) << "one question only";
    EXPECT_EQ(page_->GetExitCode(), c.asked ? kFeExitClient : 0);
    EXPECT_EQ(r == kFeBoxSecond, !c.asked) << "the box ends with the page";
  }
  FeSetScreenHooks(nullptr);
}

}  // namespace
