// Services that act on the current page: going to another page, up or back through the history,
// ending the page or the client, asking which page is shown, posting and broadcasting events to
// it, the chat notice, the rank logo, the screenshot and the fatal errors; and the screens'
// services, which the screens install. All run on the main thread except FePostToInterface.
#pragma once
#include <cstdint>
#include <string>

#include "gui/gstring.h"
#include "gui/gui.h"

class GAnim;

// One page left behind, newest first in gFeHistory (at most 10); the list deletes what it holds.
class FeHistoryEntry {
 public:
  explicit FeHistoryEntry(const GString& name) : mName(name) {}
  virtual ~FeHistoryEntry() = default;
  GString mName;
};
// The history's deleter of an entry.
void FeDeleteHistoryEntry(void* entry);
constexpr uint32_t kFeHistoryCap = 10;

// Switches to a page (a lobby id other than 0 enters that lobby first); record puts the page
// left into the history. Nothing while the page is ending or when the page is already shown.
void FeGotoPage(const char* name, uint32_t lobbyId, int record);
int FeGoUp();    // 1 when the page's up page was started
int FeGoBack();  // 1 when the newest history entry's page was started
void FePushHistory();
void FeClearHistory();
GString FeGetHistoryHead();
// The player entered the game from the login.
void FeOnLogin();

// Ends the page with the code (posted first); the pending code when the page is already ending.
int FeEndPage(int32_t exitCode);
// Asks "Exit"; 1 (and the page ends with 6) when the player confirmed.
int FeConfirmExit();
// Remembers the address and ends the client so that the browser opens it afterwards.
void FeLaunchBrowser(const char* url);
// Opens the address now in a window; from full screen asks first (see the box texts).
void FeOpenWebPage(const char* url);

GString FeGetPageName();
int FeIsOnPage(const char* name, uint32_t lobbyId);
int FeIsPageEnding();
int32_t FeGetExitCode();
int FeIsLobbyPage();
int FeIsPitPage();
uint32_t FeGetPageLobbyId();
const GString& FeGetPageTitle();
const GString& FeGetNavPath();
GString FeGetUpPage();

// Posts to the current page at the back of the queue; nothing without a page. Any thread.
void FePostToInterface(int32_t event, GEventParam value, GEventParam object);
// Gives the window-state operations (graphics/winstate.h) the post above, through which the
// window's close, restore and Alt+Tab reach the current page, and tells the database layer's
// server link where its notices go: the server lost to the current page (kFeEventConnectionLost),
// a server's notice to the main chat. The game main calls it at start.
void FePages_Install();
// Posts to the current page and all its descendants; 0 without a page.
int FeBroadcastEvent(int32_t event, GEventParam value, GEventParam object);
int FeUpdateGui(GUI* root);
// A line in the main chat: from the server (kind 6) or a plain notice (kind 5).
void FePostChatNotice(const char* text, int server);
// The rank logo shows the current persona's rank, at most its last frame.
void FeSetRankLogo(GAnim* image);
// Saves the screen (or the rectangle) as the next free "Quelm01.bmp" .. "Quelm99.bmp" on the
// user's desktop; with message, tells the player the file's name.
void FeScreenshot(const GRect* rect, int message);
// The file the next screenshot is written to ("" without a desktop folder); 99 is reused.
GString FeNextScreenshotName(const char* folder);

// A code's error text through the fatal abort, which ends the process; 0 and -51 do nothing.
void FeFatalOnlineError(int32_t onlineError);
void FeFatalDbError(int32_t dbStatus);

// The screens' services that the front end's pages and the race call: the race room, the lobby,
// the garage's current car, the options dialog and bindings, the chat channel and the trade window.
// The screens library installs them when the game starts (Screens_Install). An empty entry, or
// nothing installed, answers as a front end without those screens: no lobby is entered, found or
// resumed and none has a page, no race room is joined, the requests to leave, update, open or
// reset do nothing, and a binding has no texts.
struct tFeScreenHooks {
  void (*pitLeaveRoom)(int flag);
  int (*pitInRaceRoom)();
  void (*pitUpdateRoom)();
  uint32_t (*lobbyResume)();
  const char* (*lobbyGetPageName)(uint32_t lobbyId);
  void (*lobbyLeave)(int flag);
  int (*lobbyInLobbyRoom)();
  void (*lobbyEnsureEntered)(uint32_t lobbyId);
  int (*lobbyEnter)(uint32_t lobbyId, int withWaitBox);  // 1 when entered
  uint32_t (*lobbyFindIdByName)(const char* name);       // 0: no such lobby
  const char* (*lobbyGetLobbyRoomName)();                // "" outside a lobby room
  void (*garageRestoreCurrentCar)(int wait);  // the saved active car made current again
  void (*optionsOpenDialog)();
  void (*chatLeaveChannel)();
  void (*tradeResetState)();
  void (*optionsBindingText)(uint32_t code, std::string* first, std::string* second);
  // A lobby's name ("" unknown); the race's results title.
  const char* (*lobbyGetName)(uint32_t lobbyId);
  // The options screen's reset of one controls page (0 controller, 1 dead zone, 2 force feedback,
  // 3 tuning, 4 mouse), run on the page; the race's pause menu offers them.
  void (*optionsResetControlsPage)(int page, GUI* widget);
  // Page commands: whether a lobby of the directory has that id; a persona's profile dialog.
  int (*lobbyExists)(uint32_t lobbyId);
  void (*lobbyViewPersona)(GUI* owner, uint32_t personaId);
};
// Null takes the screens away again.
void FeSetScreenHooks(const tFeScreenHooks* hooks);
// The services to call: every entry is set, an empty one of the installed table by its answer
// above.
const tFeScreenHooks& FeScreens();
