// The navigation frame around every page after the login: the profile panel, the menus and the
// buttons that lead around the front end, the page title, the navigation path, the server clock,
// the player-list switch and the notice tag. The frame's widgets are laid out in the pages'
// description files and find their behaviour through the LFrame_ handlers registered here.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "gui/gstring.h"
#include "frontend/lframemenus.h"
#include "gui/gui.h"

class cQ;
class cTQN_DirectChat;
class INet_Contacts;
class INet_Mail;

// The frame's handlers, in the order of their registration.
int LFrame_WebButtonCursor(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_FetchingDataCursor(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileToLevel(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileAvatar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileIns(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileCar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileRepairAll(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileRank(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ProfileCash(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetEng(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetBody(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetChassis(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ExitToSystem(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Back(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Home(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_MakeRaceMenu(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_MakeCarsMenu(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_MakeCommunityMenu(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_MakeHelpMenu(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_DoMenuJump(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Options(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ShowPlayerList(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SelectPersona(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ViewPersona(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Garage(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Inventory(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Contacts(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ContactsIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_TradeWindow(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_Clubs(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetTitle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetLobbyTitle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_SetNavPath(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_ServerClockIdle(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int LFrame_NotifyTag(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// Starts the cash blink (three seconds) unless one is running; the home page calls it when the
// mayor's letter pays the player.
void LFrame_BlinkCash();

// The screens' services the frame's buttons lead to, installed by the screens at start. An empty
// entry is a service not there yet: its button is disabled (and answers "not available" if it is
// pressed all the same), never silently dead.
struct tLFrameScreenHooks {
  std::string (*lobbyRaceTypeName)(uint32_t lobbyId);  // "" for none or an unknown lobby
  int (*garageCanChangeCar)();
  void (*garageChangeCarDialog)();
  void (*inventoryOpen)();
  int (*inventoryRepairCar)(uint32_t carInstanceId);
  void (*workShopShowBrokenParts)();
  void (*contactsOpenDialog)();
  void (*clubProcessNotices)();
  int (*tradeIsRequestPending)();
  void (*tradeOpenPending)();
  void (*viewProfileSetPersona)(uint32_t personaId);
};
void LFrame_SetScreenHooks(const tLFrameScreenHooks* hooks);  // null takes them away
const tLFrameScreenHooks& LFrame_ScreenHooks();

// Where the frame reads the online services: the session's, unless a test puts its own (null
// entries of a table put in stand for none).
struct tLFrameOnline {
  cTQN_DirectChat* (*directChat)();
  INet_Contacts* (*contacts)();
  INet_Mail* (*mail)();
};
void LFrame_SetOnline(const tLFrameOnline* online);  // null restores the session's

// The clock's two texts for a server time, in the C locale whatever the player's: "%a %I:%M %p "
// and "%a %m/%d/%y ", each followed by the zone text; empty when the time cannot be formatted.
void LFrame_FormatClock(const std::tm& time, const char* zone, std::string* text, std::string* tip);

// The contact watcher's scan of a contact list: notices of advances, club moves and log-ons and
// offs against the copies the contacts service kept, each record handed back to the service.
void LFrame_WatchContacts(cQ* list, INet_Contacts* contacts);

// Module state for tests: back to the start of a run.
void LFrame_Reset();
// The notice tag's current kind (0 none, 1 mail, 2 trade, 3 club) and the player-list state.
int LFrame_NoticeKind();
int LFrame_PlayerListState();
