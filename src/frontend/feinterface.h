// The game's screen roots: VInterface, with what every screen description may set (the page
// above it, whether leaving it goes into the history, the online connection it lives on, its
// title and navigation path), and FEInterface, the class of every front-end page.
#pragma once
#include <cstdint>

#include "gui/gstring.h"
#include "gui/gwidget.h"

// The online connection a page lives on.
enum : uint32_t {
  VICONN_NONE = 0,   // an ordinary page of a logged-in player: the login is watched
  VICONN_LOGIN = 1,  // the login sequence: nothing is watched
  VICONN_LOBBY = 2,  // a lobby page: the login and the lobby room are watched
  VICONN_PIT = 3,    // a race-room page: the login and the race room are watched
  VICONN_SIM = 4,    // the race's own interface: nothing is watched
};
extern const GValueName kVInterfaceConnNames[];

class VInterface : public GInterface {
 public:
  // Becomes the current page (gFePage, gFePageId); the destructor clears both.
  explicit VInterface(GUI* parent);
  ~VInterface() override;

  const char* GetClassName() const override = 0;
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;

  static uint32_t GetCurrentId();

  const GString& GetNextPage() const { return mNextPage; }
  void SetNextPage(const GString& name) { mNextPage = name; }
  // The page's modal result: non-zero once the page is ending.
  int32_t GetExitCode() const { return mResult; }

  GString mUpUI;
  int32_t mbStackable = 1;
  uint32_t mConn = VICONN_NONE;
  GString mNextPage;
  GString mTitle;
  GString mNavPath;
};

class FEInterface : public VInterface {
 public:
  explicit FEInterface(GUI* parent);

  const char* GetClassName() const override { return "FEInterface"; }
  int IsA(const char* name) const override;
  int Realize() override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnExit(int32_t result, GUI* sender) override;
  int OnModalKeyDown(int32_t key, int32_t flags) override;

  // Shows the lost-connection message once per page, then goes back to the login.
  void OnConnectionLost(int32_t dbStatus, int32_t onlineError);
  int HasLostConnection() const { return mConnectionLost; }

  uint32_t mPagePartId = 0;
  int32_t mConnectionLost = 0;

 private:
  // Ticks run since the page was realized: the second says the first frame has been shown.
  int32_t mTicks = 0;

  void CheckLogin();
  void CheckLobby();
  void CheckRaceRoom();
  // Chat notice and message of a lost connection or a boot.
  void TellLost(const char* textKey);
};

// Hot-key scan codes and the Alt flags of key events.
enum : int32_t {
  kFeKeyF1 = 59,
  kFeKeyO = 24,
  kFeKeyF4 = 62,
  kFeKeyLeft = 203,
  kFeAltFlags = 0x300000,
};
