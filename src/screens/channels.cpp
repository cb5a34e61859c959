/*
 * Keeps the single chat connection joined to the channel stored in the player options, with a
 * drop-down box as its view. Away from the room pages each tick runs Refresh, which settles the
 * stored choice and then lets Connect take one step: leave a wrong server, connect, pick and join
 * the room, or find that it is already in. No step waits; a later tick reads the connection's
 * flags to learn how it went. The joined, switch and retry state is shared by all boxes, and the
 * lobby, the connection and the club id are reached through a replaceable table of functions.
 */
#include "screens/channels.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gplatform.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "netplay/lobby.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "screens/listparts.h"
#include "shell/gmesetup.h"

namespace {

constexpr const char* kUnavailable = "The selected channel is unavailable. Please choose another.";
constexpr const char* kConnectionLost = "Chat Connection Lost: reconnecting...";
constexpr const char* kServerUnavailable = "Chat server is currently unavailable.";
constexpr const char* kServerSilent = "Chat server not responding.";
// The one connect result told to the player as "unavailable"; other negative results read as "not
// responding".
constexpr int32_t kServerBusyResult = -20;

cTQN_Server& ChatServer(cTQN_PrimaryLobbyServer* lobby) { return lobby->chatServer; }

// The entries are matched by position, so they must keep the field order of tChannelServices.
const tChannelServices kDefaults = {
    Online_Lobby,
    [](const char* name) { return Online_Lobby()->ConnectChatServer(name, 0); },
    [] { Online_Lobby()->chatServer.Disconnect(0); },
    [](const char* room) { Online_Lobby()->chatServer.SelectRoom(room); },
    [] { Online_Lobby()->chatServer.room.Connect(0, 0); },
    [] { Online_Lobby()->chatServer.room.Disconnect(0); },
    [] {
      if (gOnlineRequestSink) gOnlineRequestSink->SendPlayerStatus(0);
    },
    [] { return gFeSetupExtras.clubId; },
    [] { return FeIsLobbyPage() || FeIsPitPage() ? 1 : 0; },
};
tChannelServices gServices = kDefaults;

// The channel state shared by every box: one chat connection serves them all.
bool gJoined = false;
// Set when a joined player is being moved to another server or room. Connect reads it when a join
// fails, to choose between asking the player again and moving on by itself.
bool gExplicitSwitch = false;
bool gInClubChannel = false;
// Tick time of the last connect failure that was acted on; it spaces out the handling of further
// failures.
int32_t gRetryTime = 0;

// Returns a reference, so assigning to Selected() writes the player option itself. It holds a row,
// or one of the two negative values.
int32_t& Selected() { return gPlayerOptions.chatChannel; }

GString Text(const char* key) { return FeTextById(GFindTextId(key)); }

GString PopulationLine(int count) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", count);
  GString line = Text("kTxtPopulation");
  line += "  ";
  line += number;
  return line;
}

// Closes the chat connection when it is open; the box no longer counts as joined.
void Leave(cTQN_PrimaryLobbyServer* lobby) {
  if (lobby && ChatServer(lobby).connected.load()) gServices.disconnectServer();
  gJoined = false;
}

// The connection (or its room) is on its way.
bool Connecting(cTQN_PrimaryLobbyServer* lobby) {
  // Covers both halves of a join, the server connection and the room. Connect starts nothing new
  // while either is under way, and the box blinks for both.
  if (!lobby) return false;
  cTQN_Server& chat = ChatServer(lobby);
  return chat.connecting.load() || chat.room.connecting.load();
}

}  // namespace

void ChatChannel_SetServices(const tChannelServices* services) {
  // Starting from the defaults drops whatever an earlier call had put in.
  gServices = kDefaults;
  if (!services) return;
  // Generic because each slot has its own function pointer type.
  auto take = [](auto& slot, auto value) {
    if (value) slot = value;
  };
  take(gServices.lobby, services->lobby);
  take(gServices.connectServer, services->connectServer);
  take(gServices.disconnectServer, services->disconnectServer);
  take(gServices.selectRoom, services->selectRoom);
  take(gServices.connectRoom, services->connectRoom);
  take(gServices.disconnectRoom, services->disconnectRoom);
  take(gServices.sendPlayerStatus, services->sendPlayerStatus);
  take(gServices.clubId, services->clubId);
  take(gServices.onRoomPage, services->onRoomPage);
}

void ChatChannel_ResetState() {
  gJoined = gExplicitSwitch = gInClubChannel = false;
  gRetryTime = 0;
}

bool ChatChannel_InClubChannel() { return gInClubChannel; }

// Joined on row 5 this gives 5. The club channel is row 0, so it gives 0 just as no channel does.
uint32_t ChatChannel_Current() { return gJoined && Selected() > 0 ? static_cast<uint32_t>(Selected()) : 0; }

int32_t ChatChannel_NextFree(int32_t start) {
  // From the club row the search runs as if from channel 1, so channel 2 is tried first.
  if (start == 0) start = 1;
  cTQN_PrimaryLobbyServer* lobby = gServices.lobby();
  int32_t i = start;
  // At most one lap: a start outside the public channels is never met again.
  for (int steps = 0; steps < kChannelCount; ++steps) {
    // 19 goes to 20, 20 wraps to 1, and a start outside the public rows, such as -1, also enters
    // at 1.
    i = i < 1 || i >= kChannelCount - 1 ? 1 : i + 1;
    if (i == start) return 0;
    char name[16];
    std::snprintf(name, sizeof name, "QLC%02d", i);
    // The name must be formed as in GetServerName, since the user count is looked up by it.
    // Without a lobby no channel qualifies and the result is 0.
    if (lobby && lobby->GetUserCount(name) < kChannelFull) return i;
  }
  return 0;
}

void ChatChannel_Leave() { Leave(gServices.lobby()); }

// ---- The box ----

VChannelList::VChannelList(GUI* parent) : GComboBox(parent) {}

int VChannelList::IsA(const char* name) const {
  if (name && std::strcmp(name, "VChannelList") == 0) return 1;
  return GComboBox::IsA(name);
}

// Row 5 gives "QLC05" once the box has that row. Row 0 depends on its item data, where Refresh
// stores the club id, so Refresh has to set that before the name is asked for.
std::string VChannelList::GetServerName(int32_t row) const {
  if (row < 1 || row >= kChannelCount) {
    const GListItem* item = row == 0 ? GetItem(0) : nullptr;
    return item && item->mData != 0 ? "QLCLUB" : "";
  }
  if (row >= GetCount()) return "";
  char name[16];
  std::snprintf(name, sizeof name, "QLC%02d", row);
  return name;
}

// Clubs share one server and are told apart by room: club 1234 gets room "1234" on "QLCLUB". Each
// public channel has a server of its own, so the same room name serves them all.
std::string VChannelList::GetRoomName(int32_t row) const {
  if (row < 1 || row >= kChannelCount) {
    const GListItem* item = row == 0 ? GetItem(0) : nullptr;
    if (!item || item->mData == 0) return "";
    char name[16];
    std::snprintf(name, sizeof name, "%d", static_cast<int>(item->mData));
    return name;
  }
  return row < GetCount() ? "LOBBY" : "";
}

int VChannelList::InitParts() {
  const int r = GComboBox::InitParts();
  // Emptied first so that setting the box up again does not double the rows.
  ResetContent();
  if (gServices.onRoomPage()) {
    Enable(0);
    Show(0);
    Leave(gServices.lobby());
    return r;
  }
  // A new box starts as not joined. If the connection is already in the right room, Connect sets
  // the flag again during the Refresh below, and no lost connection is announced in between.
  gJoined = false;
  if (GListBox* list = GetListBox()) list->mListStyle |= LS_ITEMTOOLTIPS;
  // An id of 0 ends the list. Row numbers double as channel numbers in GetServerName, so the texts
  // must come in channel order with the club first.
  for (int i = 0;; ++i) {
    const int32_t id = Chat_ChannelTextId(i);
    if (id == 0) break;
    AddString(FeTextById(id), 0, 0);
  }
  UpdatePopulation();
  SetCurSel(Selected());
  Refresh(1);
  return r;
}

void VChannelList::ShowChoice() {
  // A row that cannot be selected leaves the box blank; the prompt to choose appears just when no
  // row is chosen at all.
  if (Selected() < 0 || !SetCurSel(Selected())) {
    Clear();
    if (Selected() < 0) SetText(Text("kTxtChooseChannel"));
  }
}

void VChannelList::Refresh(int verbose) {
  const uint32_t club = gServices.clubId();
  if (GListItem* row0 = GetItem(0)) {
    // GetServerName and GetRoomName read the club id from here, so it is stored before Connect
    // asks for either.
    row0->mData = static_cast<intptr_t>(club);
    EnableItem(0, club != 0);
  }
  // Without a club the club row cannot stay chosen, so the choice falls back to none and the block
  // below closes the connection.
  if (Selected() == 0 && club == 0) {
    Selected() = kChannelNone;
    Clear();
  }
  if (Selected() < 0) {
    Clear();
    SetText(Text("kTxtChooseChannel"));
    // A refused choice (-2) ends here as -1 on the pass after Connect set it, so both negative
    // values lead to the same state.
    Selected() = kChannelNone;
    Leave(gServices.lobby());
    return;
  }
  if (Connect(Selected() == 0, verbose) == 1) ShowChoice();
}

int VChannelList::Connect(int isClub, int verbose) {
  cTQN_PrimaryLobbyServer* lobby = gServices.lobby();
  const std::string server = GetServerName(Selected());
  const std::string room = GetRoomName(Selected());
  // Empty names mean the row cannot be joined, for instance the club row without a club.
  if (!lobby || !lobby->connected.load() || server.empty() || room.empty()) return 0;
  cTQN_Server& chat = ChatServer(lobby);
  // A join already under way is left to finish; its outcome is read on a later pass.
  if (Connecting(lobby)) return 0;

  // A failure takes the player elsewhere: back to choosing after their own choice, on to the next
  // channel with room when the box was only rejoining.
  auto failed = [&] {
    if (gExplicitSwitch) {
      gExplicitSwitch = false;
      FePostChatNotice(kUnavailable, 0);
      // The negative value stops the automatic joining: ShowChoice puts up the prompt, and the
      // next Refresh closes the connection.
      Selected() = kChannelRefused;
    } else {
      // With no room anywhere this yields 0, the club row; without a club the next Refresh turns
      // that into no choice.
      Selected() = ChatChannel_NextFree(Selected());
    }
    return 1;
  };

  if (!chat.connected.load()) {
    if (chat.lastError.load() < 0) {
      const int32_t now = gplat::TIMER_getticks();
      // After a failure was acted on at time t, a further one waits until t plus five seconds. The
      // error stays set meanwhile, so each pass returns here and starts no new connect.
      if (now - gRetryTime < GSecondsToTicks(5.0f)) return 0;
      gRetryTime = now;
      // Cleared so that the same failure is not handled twice and a later pass can connect again.
      chat.lastError = 0;
      return failed();
    }
    if (verbose && gJoined) {
      // Clearing the flag keeps the notice to one per loss, and makes the connect below count as a
      // rejoin rather than a switch.
      gJoined = false;
      FePostChatNotice(kConnectionLost, 0);
    }
  }

  if (chat.connected.load() && strcasecmp(chat.roomServerName, server.c_str()) != 0) {
    LobbyLog("Changing chat servers: ", chat.roomServerName, " => ", server.c_str());
    // The flag is read again below, so once the disconnect has cleared it the same call goes on to
    // connect to the new server.
    gServices.disconnectServer();
  }

  if (chat.connected.load()) {
    gServices.sendPlayerStatus();
    // Ends up as the commId of the room record: the club id, or the row plus one, so row 5 gives
    // 6.
    const int32_t number = isClub ? static_cast<int32_t>(gServices.clubId()) : Selected() + 1;
    if (chat.room.InRoom()) {
      if (chat.room.IsNamed(room.c_str())) {
        // Arrival ends the switch: a failure from now on counts as one of rejoining and moves the
        // player on.
        gJoined = true;
        gExplicitSwitch = false;
        gInClubChannel = isClub != 0;
      } else {
        // Right server, wrong room: the room is left now and a later pass joins the wanted one. A
        // refusal then sends the player back to choosing.
        gExplicitSwitch = true;
        gServices.disconnectRoom();
      }
    } else if (chat.room.lastError.load() < 0) {
      chat.room.lastError = 0;
      return failed();
    } else {
      // The order matters: the room is picked, its record gets the number, and then the join
      // starts. A club room that already has a commId keeps it, while a public room's is
      // overwritten.
      gServices.selectRoom(room.c_str());
      chat.room.EditRecord([&](cTQN_RoomRecord& r) {
        if (!isClub || r.commId == 0) r.commId = number;
      });
      gServices.connectRoom();
      gInClubChannel = isClub != 0;
      LobbyLog("Connecting to chat room: ", room.c_str());
    }
    return 0;
  }

  if (gJoined) {
    // A joined player changing servers skips the test for a full channel. A box that is not joined
    // passes a full one by and returns 1, so the new choice is shown first and connected on a
    // later pass.
    gExplicitSwitch = true;
  } else if (lobby->GetUserCount(server.c_str()) >= kChannelFull) {
    Selected() = ChatChannel_NextFree(Selected());
    return 1;
  }
  // The result tells just whether the attempt could start; a failure after that shows up in
  // lastError.
  const int r = gServices.connectServer(server.c_str());
  if (verbose && r < 0) FePostChatNotice(r == kServerBusyResult ? kServerUnavailable : kServerSilent, 0);
  return 0;
}

void VChannelList::UpdatePopulation() {
  cTQN_PrimaryLobbyServer* lobby = gServices.lobby();
  for (int32_t row = 0; row < GetCount(); ++row) {
    const std::string server = GetServerName(row), room = GetRoomName(row);
    if (server.empty() || room.empty()) continue;
    int count = 0;
    // Public rows use the server's user count. Clubs share a server, so row 0 counts the users of
    // the room itself, and shows 0 unless the player is in it.
    if (lobby && row != 0) {
      count = lobby->GetUserCount(server.c_str());
    } else if (lobby) {
      cTQN_Room& chatRoom = ChatServer(lobby).room;
      if (chatRoom.InRoom() && chatRoom.IsNamed(room.c_str())) count = chatRoom.userList.Count();
    }
    GListItem* item = GetItem(row);
    if (!item) continue;
    item->mTipText = PopulationLine(count);
    // The box's own tooltip is left alone while the list is open.
    if (row == Selected() && !IsListShown()) mToolTip = item->mTipText;
    // A page may show the chosen channel's line beside the box as well.
    if (row == Selected())
      if (GUI* shown = ListParts_Get(ListParts_Find(this, "<POPULATION>"))) shown->SetText(item->mTipText);
  }
}

void VChannelList::OnTick(int32_t elapsed) {
  GComboBox::OnTick(elapsed);
  if (gServices.onRoomPage()) {
    Leave(gServices.lobby());
    return;
  }
  // This polling carries a join forward step by step. It is not verbose, so a loss found here
  // raises no lost-connection notice.
  Refresh(0);
  const GListItem* item = Selected() >= 0 ? GetItem(Selected()) : nullptr;
  if (!item) return;
  auto show = [this](const GString& text) {
    // Sets the text just when it differs, as this runs on each tick.
    if (GetText() != text) SetText(text);
  };
  if (Connecting(gServices.lobby())) {
    mBlinkClock += elapsed;
    // The clock runs from -1.5 to 1 second: up to 0 the channel's name shows, above it the
    // "Connecting" text. Each round is thus 1.5 seconds of name and 1 second of notice.
    if (mBlinkClock > GSecondsToTicks(1.0f)) mBlinkClock = -GSecondsToTicks(1.5f);
    show(mBlinkClock <= 0 ? item->mText : Text("kTextConnecting"));
  } else {
    show(item->mText);
    mPopulationClock += elapsed;
    if (mPopulationClock >= GSecondsToTicks(1.0f)) {
      UpdatePopulation();
      mPopulationClock = 0;
    }
  }
}

void VChannelList::OnSelChange() {
  GComboBox::OnSelChange();
  // The choice is stored before Refresh runs, because Refresh and Connect work from the option and
  // not from the box's selection. A negative mCurSel counts as no choice.
  Selected() = mCurSel;
  const GListItem* item = mCurSel >= 0 ? GetItem(mCurSel) : nullptr;
  mToolTip = item ? item->mTipText : GString();
  if (!gServices.onRoomPage()) Refresh(1);
}

void VChannelList::OnShowList(int open) {
  GComboBox::OnShowList(open);
  if (open) EnableItem(0, gServices.clubId() != 0);
}

int VChannelList::OnSetCursor(GSystem* system) {
  // During a join the box picks the cursor itself and returns 1; otherwise the base class decides.
  if (system && Connecting(gServices.lobby())) {
    system->SetCursor(3);
    return 1;
  }
  return GComboBox::OnSetCursor(system);
}

GREGISTER_CLASS(VChannelList, "VChannelList", "GComboBox");
