#include "frontend/fepages.h"
#include "frontend/quelm.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "db/dbserver.h"
#include "frontend/feerrors.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "graphics/winstate.h"
#include "gui/gcontainer.h"
#include "gui/gdialog.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "online/session.h"
#include "platform/hlsfile.h"
#include "platform/sysabort.h"
#include "render/screen.h"
#include "shell/browser.h"
#include "shell/interim.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/platform.h"

namespace {

int32_t TextId(const char* key) { return gFeTextProvider.FindTextId(key); }

// Two null texts count as equal and a single null as different, so strcmp is reached only with two
// real strings.
bool SameName(const GString& a, const char* b) {
  const char* text = a.GetText();
  if (!text || !b) return !text && !b;
  return std::strcmp(text, b) == 0;
}

uint32_t CurrentLobbyId() { return GmeSetup_Get32(kRsLobbyId); }

// The lobby whose LOBBY room the player is in, 0 when in none.
uint32_t LobbyRoomId() {
  // The room is known by its name, so the id has to be looked up; the test comes first because the
  // name is empty outside a room.
  const tFeScreenHooks& screens = FeScreens();
  return screens.lobbyInLobbyRoom() ? screens.lobbyFindIdByName(screens.lobbyGetLobbyRoomName()) : 0;
}

// Starts the switch to a page: the page loop builds it once this page's run has ended.
void SwitchTo(const GString& name) {
  // The name goes in before the run is ended, so that it is in place when the loop looks for the
  // next page.
  gFePage->SetNextPage(name);
  gFePage->EndModal(kFeExitNext);
}

int PostExitFirst(int32_t code) { return gFePage->PostEventFirst(GEVENT_EXIT, code, gFePage->mID); }


}  // namespace

void FeDeleteHistoryEntry(void* entry) { delete static_cast<FeHistoryEntry*>(entry); }

void FeGotoPage(const char* name, uint32_t lobbyId, int record) {
  if (!name || !gFePage) return;
  // Being on the right page is not enough when a lobby is asked for: the same page shown for lobby
  // 3 is still switched when the call names lobby 5. Only the room of that very lobby makes the
  // call a no-op.
  if (SameName(gFePage->mName, name)) {
    if (lobbyId == 0) return;
    if (FeScreens().lobbyInLobbyRoom() && LobbyRoomId() == lobbyId) return;
  }
  // Tested before the lobby is touched, so a page that is already ending causes no change of lobby
  // either.
  if (gFePage->GetExitCode()) return;
  if (lobbyId != 0) {
    // The old lobby's id is read before the attempt, and only on a lobby page. If the new lobby
    // cannot be entered, the player is put back into the old one and the page stays as it was,
    // with nothing added to the history.
    const uint32_t back = gFePage->mConn == VICONN_LOBBY ? CurrentLobbyId() : 0;
    if (!FeScreens().lobbyEnter(lobbyId, 1)) {
      if (back) FeScreens().lobbyEnsureEntered(back);
      return;
    }
  }
  if (record) FePushHistory();
  SwitchTo(GString(name));
}

// The page left is recorded if it may be, so a later FeGoBack returns to it. Without an up page
// nothing changes, the history included.
int FeGoUp() {
  if (!gFePage) return 0;
  GString up = gFePage->mUpUI;
  if (up.GetLength() == 0) return 0;
  FePushHistory();
  SwitchTo(up);
  return 1;
}

// The page left is not recorded, so repeated calls walk towards the oldest entry: with C then B in
// the list, the first call goes to C and the second to B.
int FeGoBack() {
  if (!gFeHistory || !gFePage) return 0;
  // Taking the entry out passes its ownership to this function, which deletes it only after
  // SwitchTo has used its name.
  auto* entry = static_cast<FeHistoryEntry*>(gFeHistory->RemoveHead());
  if (!entry) return 0;
  SwitchTo(entry->mName);
  delete entry;
  return 1;
}

void FePushHistory() {
  if (!gFeHistory || !gFePage || !gFePage->mbStackable) return;
  // An entry holds a page name and no lobby id, so pages tied to a lobby or a race room are not
  // recorded.
  if (gFePage->mConn == VICONN_LOBBY || gFePage->mConn == VICONN_PIT) return;
  // New entries go in at the head, so the tail is the oldest: with ten held, the next push makes
  // eleven and the trim deletes the oldest one.
  gFeHistory->AddHead(new FeHistoryEntry(gFePage->mName), FeDeleteHistoryEntry);
  while (gFeHistory->GetCount() > kFeHistoryCap) delete static_cast<FeHistoryEntry*>(gFeHistory->RemoveTail());
}

void FeClearHistory() {
  if (gFeHistory) gFeHistory->RemoveAll();
}

GString FeGetHistoryHead() {
  auto* entry = gFeHistory ? static_cast<FeHistoryEntry*>(gFeHistory->GetHead()) : nullptr;
  return entry ? entry->mName : GString();
}

void FeOnLogin() {
  FeClearHistory();
  FeScreens().tradeResetState();
  Sys_SendSystemReport();
}

int FeEndPage(int32_t exitCode) {
  if (!gFePage) return 0;
  if (const int32_t pending = gFePage->GetExitCode()) return pending;
  return PostExitFirst(exitCode);
}

int FeConfirmExit() {
  if (!gFePage) return 0;
  GMsgBox* box = GMsgBox::Create(GString("system\\GDialogs.gui"), GString("Exit"), GString("GMsgBox"), gFePage,
                                 FeTextById(TextId("kTextExitGame")), FeTextById(TextId("kTxtCaldrevo")));
  if (!box) return 0;
  const int32_t result = FeRunModalBox(box, nullptr, 0);
  GDestroyWidget(box);
  if (result != kFeBoxFirst) return 0;
  // Events are handled while the box runs, so the page is tested again before the exit is posted.
  // The result is 1 even if the page was already ending, since the player did confirm.
  if (gFePage && !gFePage->GetExitCode()) PostExitFirst(kFeExitClient);
  return 1;
}

void FeLaunchBrowser(const char* url) {
  if (!url) return;
  // The address is copied before the exit is posted, so it no longer depends on the caller's
  // string; one longer than gExitUrl is cut to fit.
  std::snprintf(gExitUrl, sizeof gExitUrl, "%s", url);
  if (gFePage && !gFePage->GetExitCode()) PostExitFirst(kFeExitBrowser);
}

// From full screen there are up to two questions. The first asks to minimise; if the player agrees
// but the window cannot be minimised, the second offers to shut the client down and browse
// afterwards. Any answer but Yes ends the call with nothing opened.
void FeOpenWebPage(const char* url) {
  if (!url) return;
  if (Screen_IsWindowed()) {
    Browser_Open(url);
    return;
  }
  const int32_t title = TextId("kTxtCaldrevo");
  if (FeMessageBoxById(kFeBoxYesNo, TextId("kTxtAboutToMinimize"), title) != kFeBoxFirst) return;
  if (Window_Minimise()) {
    Browser_Open(url);
    return;
  }
  if (FeMessageBoxById(kFeBoxYesNo, TextId("kTxWarnShutDownToBrowse"), title) == kFeBoxFirst) FeLaunchBrowser(url);
}

GString FeGetPageName() { return gFePage ? gFePage->mName : GString(); }

int FeIsOnPage(const char* name, uint32_t lobbyId) {
  if (!gFePage || !SameName(gFePage->mName, name)) return 0;
  // A lobby id of 0 accepts the page whatever lobby it belongs to.
  if (lobbyId == 0) return 1;
  return FeScreens().lobbyInLobbyRoom() && LobbyRoomId() == lobbyId ? 1 : 0;
}

int FeIsPageEnding() { return gFePage && gFePage->GetExitCode() ? 1 : 0; }
int32_t FeGetExitCode() { return gFePage ? gFePage->GetExitCode() : 0; }
int FeIsLobbyPage() { return gFePage && gFePage->mConn == VICONN_LOBBY ? 1 : 0; }
int FeIsPitPage() { return gFePage && gFePage->mConn == VICONN_PIT ? 1 : 0; }

uint32_t FeGetPageLobbyId() {
  // Other pages answer 0 even if the game setup still holds a lobby id.
  if (!gFePage || (gFePage->mConn != VICONN_LOBBY && gFePage->mConn != VICONN_PIT)) return 0;
  return CurrentLobbyId();
}

// The reference points into the page, so it must not be kept beyond the page's life; the shared
// null string stands in when there is no page.
const GString& FeGetPageTitle() { return gFePage ? gFePage->mTitle : GNullString(); }
const GString& FeGetNavPath() { return gFePage ? gFePage->mNavPath : GNullString(); }
GString FeGetUpPage() { return gFePage ? gFePage->mUpUI : GString(); }

// The id is read once into a local, so the value tested is the value posted to even if the main
// thread changes pages in between.
void FePostToInterface(int32_t event, GEventParam value, GEventParam object) {
  // The window and database threads call this: the page is named by its id, and the toolkit
  // takes its locks to queue the event.
  if (const uint32_t page = gFePageId) GPostEvent(page, event, value, object);
}

namespace {

const tDbFrontEndHooks kDbNotices = {
    [](int status) { FePostToInterface(kFeEventConnectionLost, status, 0); },
    FePostChatNotice,
};

}  // namespace

void FePages_Install() {
  tWindowHooks hooks{};
  hooks.postToFrontEnd = FePostToInterface;
  Window_SetHooks(&hooks);
  DbSetFrontEndHooks(&kDbNotices);
}

int FeBroadcastEvent(int32_t event, GEventParam value, GEventParam object) {
  return gFePage ? gFePage->Broadcast(event, value, object, 2) : 0;
}

int FeUpdateGui(GUI* root) { return GUpdate(root); }

void FePostChatNotice(const char* text, int server) {
  if (!text) return;
  if (server) {
    // Without the game's texts the sender still shows, as the chat names server lines.
    const char* sender = GGetText(TextId("kTxtServer"));
    Chat_AddLine(0, 6, sender ? sender : "Server", text);
  } else
    Chat_AddLine(0, 5, "", text);
}

void FeSetRankLogo(GAnim* image) {
  if (!image) return;
  int32_t frame = Quelm_PersonaRank();
  const int32_t last = image->GetFrameCount() - 1;
  // The upper limit is applied before the lower one, so an image without frames still gives 0:
  // last is -1, the frame drops to -1 and is then raised to 0. With 8 frames, a rank of 12 shows
  // frame 7.
  if (frame > last) frame = last;
  if (frame < 0) frame = 0;
  image->SetFrame(frame);
}

GString FeNextScreenshotName(const char* folder) {
  if (!folder || !*folder) return GString();
  char name[600];
  // The first number without a file is taken, so gaps are filled: with 01 and 03 present the
  // result is 02. When all 99 exist, the loop runs out with the name for 99 still in the buffer.
  for (int n = 1; n <= 99; ++n) {
    std::snprintf(name, sizeof name, "%s\\Quelm%02d.bmp", folder, n);
    if (!FILE_exists(name)) break;
  }
  return GString(name);
}

void FeScreenshot(const GRect* rect, int message) {
  GSystem* system = GGetSystem();
  if (!gFePage || !system) return;
  const GString file = FeNextScreenshotName(Platform_GetDesktopFolder());
  // An empty name must stop here, because four characters are taken off its length below.
  if (file.GetLength() == 0) return;
  system->ShowCursor(0);
  // The page is redrawn while the cursor is hidden, so this drawing does not contain it.
  GDrawWidget(gFePage);
  system->ShowCursor(1);
  // The device writes the picture when it next presents the frame, to the name it is given with
  // ".bmp" appended: it is given the name without it.
  const std::string base(file.GetText(), static_cast<size_t>(file.GetLength()) - 4);
  system->SaveScreenshot(base.c_str(), rect);
  if (message) FeMessageBox(kFeBoxOk, file, FeTextById(TextId("kTextFileSaved")));
}

void FeFatalOnlineError(int32_t onlineError) {
  if (onlineError == 0 || onlineError == -51) return;
  const GString text = FeOnlineErrorText(onlineError);
  SYS_abort("%s\n%s(%d)", text.GetText() ? text.GetText() : "", "fepages.cpp", __LINE__);
}

// Database and online codes look up their texts through different functions, so one kind must not
// be passed to the other's abort.
void FeFatalDbError(int32_t dbStatus) {
  if (dbStatus == 0 || dbStatus == -51) return;
  const GString text = FeErrorText(dbStatus);
  SYS_abort("%s\n%s(%d)", text.GetText() ? text.GetText() : "", "fepages.cpp", __LINE__);
}

// ---------------------------------------------------------------- the screens' services

namespace {

// The screens' services as a front end without the screens answers them.
void NoRoomToLeave(int) {}
void NoCarToRestore(int) {}
int NotInRoom() { return 0; }
void NoScreen() {}
uint32_t NoLobbyToResume() { return 0; }
// Null here, where the name services below give an empty string, so callers must test a page name
// before using it.
const char* NoLobbyPage(uint32_t) { return nullptr; }
void NoLobbyToEnter(uint32_t) {}
int LobbyNotEntered(uint32_t, int) { return 0; }
uint32_t NoLobbyFound(const char*) { return 0; }
const char* NoLobbyRoomName() { return ""; }
const char* NoLobbyName(uint32_t) { return ""; }
void NoControlsReset(int, GUI*) {}
int NoLobbyExists(uint32_t) { return 0; }
void NoPersonaView(GUI*, uint32_t) {}
// Both outputs are emptied, so a caller does not go on showing an earlier binding's texts; either
// pointer may be null.
void NoBindingTexts(uint32_t, std::string* first, std::string* second) {
  if (first) first->clear();
  if (second) second->clear();
}

constexpr tFeScreenHooks kNoScreens = {.pitLeaveRoom = NoRoomToLeave,
                                       .pitInRaceRoom = NotInRoom,
                                       .pitUpdateRoom = NoScreen,
                                       .lobbyResume = NoLobbyToResume,
                                       .lobbyGetPageName = NoLobbyPage,
                                       .lobbyLeave = NoRoomToLeave,
                                       .lobbyInLobbyRoom = NotInRoom,
                                       .lobbyEnsureEntered = NoLobbyToEnter,
                                       .lobbyEnter = LobbyNotEntered,
                                       .lobbyFindIdByName = NoLobbyFound,
                                       .lobbyGetLobbyRoomName = NoLobbyRoomName,
                                       .garageRestoreCurrentCar = NoCarToRestore,
                                       .optionsOpenDialog = NoScreen,
                                       .chatLeaveChannel = NoScreen,
                                       .tradeResetState = NoScreen,
                                       .optionsBindingText = NoBindingTexts,
                                       .lobbyGetName = NoLobbyName,
                                       .optionsResetControlsPage = NoControlsReset,
                                       .lobbyExists = NoLobbyExists,
                                       .lobbyViewPersona = NoPersonaView};
tFeScreenHooks gScreens = kNoScreens;

}  // namespace

void FeSetScreenHooks(const tFeScreenHooks* hooks) {
  gScreens = kNoScreens;
  if (!hooks) return;
  auto take = [](auto& entry, auto given) {
    if (given) entry = given;
  };
  take(gScreens.pitLeaveRoom, hooks->pitLeaveRoom);
  take(gScreens.pitInRaceRoom, hooks->pitInRaceRoom);
  take(gScreens.pitUpdateRoom, hooks->pitUpdateRoom);
  take(gScreens.lobbyResume, hooks->lobbyResume);
  take(gScreens.lobbyGetPageName, hooks->lobbyGetPageName);
  take(gScreens.lobbyLeave, hooks->lobbyLeave);
  take(gScreens.lobbyInLobbyRoom, hooks->lobbyInLobbyRoom);
  take(gScreens.lobbyEnsureEntered, hooks->lobbyEnsureEntered);
  take(gScreens.lobbyEnter, hooks->lobbyEnter);
  take(gScreens.lobbyFindIdByName, hooks->lobbyFindIdByName);
  take(gScreens.lobbyGetLobbyRoomName, hooks->lobbyGetLobbyRoomName);
  take(gScreens.garageRestoreCurrentCar, hooks->garageRestoreCurrentCar);
  take(gScreens.optionsOpenDialog, hooks->optionsOpenDialog);
  take(gScreens.chatLeaveChannel, hooks->chatLeaveChannel);
  take(gScreens.tradeResetState, hooks->tradeResetState);
  take(gScreens.optionsBindingText, hooks->optionsBindingText);
  take(gScreens.lobbyGetName, hooks->lobbyGetName);
  take(gScreens.optionsResetControlsPage, hooks->optionsResetControlsPage);
  take(gScreens.lobbyExists, hooks->lobbyExists);
  take(gScreens.lobbyViewPersona, hooks->lobbyViewPersona);
}

// The reference is to the live table, so a holder sees later installs.
const tFeScreenHooks& FeScreens() { return gScreens; }
