// The channel's player list (declared in chatusers.h).
#include "screens/chatusers.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "commlib/bytes.h"
#include "db/dbclubs.h"
#include "db/dbpersona.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetutor.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "frontend/fei.h"
#include "screens/inventory.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/chat.h"
#include "screens/channels.h"
#include "screens/contactmail.h"
#include "screens/contacts.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/trade.h"
#include "shell/gmesetup.h"

int32_t gChatUsersSortMode = 0;

namespace {

constexpr uint32_t kReservedMask = 0x18000000u;
constexpr uint32_t kRowFlag = 8;  // item flag: ready (column 0), away (column 1)
constexpr int32_t kSeparatorValue = 12;

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
// A GString can hold a null text, and building a std::string from null is undefined, so null
// becomes the empty string here.
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// The text found under key is itself the format and receives one C string, so it must hold a
// single text conversion.
GString Fmt(const char* key, const std::string& arg) { return FeFormatString(Str(Txt(key)).c_str(), arg.c_str()); }
// Id 0 stands for a part the page's layout does not have, so callers get null for it without a
// lookup.
GUI* Part(uint32_t id) { return id ? GGetWidget(id) : nullptr; }

// Null while there is no session or the session has no services; the mute helpers below then do
// nothing and IsMuted reports 0.
INet_Contacts* Contacts() {
  INet* inet = gINetSession ? gINetSession->services : nullptr;
  return inet ? inet->Contacts() : nullptr;
}

// The players of the room the page chats in (the connection's own list holds who is on the
// server, not who is in the room).
cTQN_UserList* ServerUsers() {
  cTQN_Server* server = Chat_CurrentServer();
  return server ? &server->room.userList : nullptr;
}
const char* OwnName() { return gGmeSetupPersona.personaName.c_str(); }
// An empty name counts as not muted, so callers may pass the name RowName gives for a missing row.
int IsMuted(const char* name) {
  INet_Contacts* c = Contacts();
  return c && name && *name ? c->GetSelectedContact(name) : 0;
}
void MuteForRun(const char* name) {
  if (INet_Contacts* c = Contacts()) c->StoreContactByName(name, 0);
}
void Unmute(const char* name) {
  if (INet_Contacts* c = Contacts()) c->RemoveContactLocal(name);
}
void ViewCar(const cTQN_User& user) {
  // The status record carries the car reference at its start.
  const uint32_t car = commlib::LoadLE32(user.userData), vehicle = commlib::LoadLE32(user.userData + 4);
  if (car) Inventory_ShowCar(car, vehicle, 1);
}
void Boot(uint32_t userId) { Online_Lobby()->gameRoomServer.room.BootUser(userId); }

// Rules out a full list and the player's own name, compared without case, before the request runs
// inside a wait box. The box's result picks the notice: 2 added, 7 not found, 15 already listed.
// Other results end without a notice.
void AddBuddy(const char* name) {
  if (Contacts_BuddyListFull()) {
    Chat_AddNotice(Str(Txt("kTxtAlreadyHaveMaxContacts")).c_str());
    return;
  }
  if (strcasecmp(name, OwnName()) == 0) {
    Chat_AddNotice(Str(Txt("kTxtCannotAddToOwnList")).c_str());
    return;
  }
  // The name travels to the callback as a plain integer, not as a copy, so the caller's string has
  // to stay alive until the box returns.
  const int r = FeMessageBoxById(kFeBoxCancel, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), Contacts_AddBuddyWait, 0.0f,
                                 reinterpret_cast<intptr_t>(name));
  if (r == 2) Chat_AddNotice(Str(FeFormatTextById(Id("kTxtPersonaSAdded"), name)).c_str());
  else if (r == 7) Chat_AddNotice(Str(Txt("kTxtPersonaNotFound")).c_str());
  else if (r == 15) Chat_AddNotice(Str(Txt("kTxtPersonaAlreadyInList")).c_str());
}

void InviteToClub(uint32_t userId) {
  const uint32_t club = gFeSetupExtras.clubId;
  DbClubMembership* membership = gFeCaches.club ? gFeCaches.club->GetMembership(kFeWaitCancelBox, true) : nullptr;
  const uint32_t rank = membership ? commlib::LoadLE32(membership->reply + kDbClubRankAt) : 0;
  if (!club || !membership || (rank != 1 && rank != 2)) {
    // A club without a membership record means the lookup gave nothing, so the rank is unknown and
    // the function ends without claiming that the player lacks it.
    if (!club || membership)
      Chat_AddNotice("Only Club Captains and Club Officers can invite players into a club.");
    return;
  }
  if (userId == DbGetMyPersonaId()) {
    Chat_AddNotice(Str(Txt("kTxtCannotInviteSelf")).c_str());
    return;
  }
  static DbStatusWord word{0};
  DbGetPersona(userId, &word);
  if (!FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 1, nullptr)) return;
  const intptr_t block = word.load();
  // The word can hold a status code in place of a pointer, so it is tested before the cast. Past
  // this line the block belongs to this function, and the three branches below all have to reach
  // DbFreePersona.
  if (!block || DbIsStatusCode(block)) return;
  const auto* persona = reinterpret_cast<const DbPersonaResult*>(block);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&persona->record);
  const std::string name(persona->record.name, strnlen(persona->record.name, sizeof persona->record.name));
  // The club and invitation fields are read by byte offset: a non-zero word at 149 means the
  // player has a club, and a non-zero byte at 169 means invitations are accepted.
  if (commlib::LoadLE32(raw + 149) != 0) {
    Chat_AddNotice(Str(Fmt("kTxtPlayerAlreadyInClub", name)).c_str());
  } else if (raw[169] != 0) {
    static DbStatusWord invite{0};
    DbClubInvite(club, name.c_str(), &invite);
    if (!FeWaitForRequest(&invite, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr)) {
      const intptr_t status = invite.load();
      // The general failure comes first and the reason after it; statuses other than 56 and 57 get
      // the database error box instead of a second notice.
      Chat_AddNotice(Str(Txt("kTxtCouldNotInvitePlayer")).c_str());
      if (status == 56) Chat_AddNotice(Str(Fmt("kTxtPlayerAlreadyInClub", name)).c_str());
      else if (status == 57) Chat_AddNotice(Str(Fmt("kTxtNotWaitedLongEnough", name)).c_str());
      else FeShowDbStatusError(status, Txt("kTxtTitleInviteToClub"), nullptr);
    }
  } else {
    Chat_AddNotice(Str(Fmt("kTxtPlayerNotAcceptingInvitations", name)).c_str());
  }
  DbFreePersona(block);
}

void SendMail(GUI* owner, const char* name) { Contacts_ComposeMail(owner, name, "", ""); }
void Notice(const char* text) { Chat_AddNotice(text); }
void SendStatus() {
  if (gOnlineRequestSink) gOnlineRequestSink->SendPlayerStatus(1);
}

// Filled by position, so the entries must keep the field order of tChannelUserServices. The lambda
// turns a condition into the int that the field's type asks for.
const tChannelUserServices kReal = {ServerUsers, DbGetMyPersonaId, OwnName,   Pit_InRaceRoom,
                                    Lobby_InLobbyRoom, Pit_IsHost, [] { return ChatChannel_InClubChannel() ? 1 : 0; },
                                    IsMuted, Lobby_MutePlayer, MuteForRun, Unmute, Trade_OpenWithUser,
                                    Lobby_ViewPersona, ViewCar, Boot, AddBuddy, InviteToClub, SendMail, Notice,
                                    SendStatus};
const tChannelUserServices* gServices = &kReal;

// Grows the list upwards and shrinks it again on the next press, by flipping the sign of
// mGrowListBy. With 250, a list at top 400 and height 200 goes to top 150 and height 450; the
// stored -250 then brings it back to 400 and 200.
int ExpandList(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !widget) return 0;
  GUI* parent = widget->mParent;
  if (!parent || !parent->IsA("VChannelUserList")) return 0;
  auto* list = static_cast<VChannelUserList*>(parent);
  const int32_t amount = list->mGrowListBy;
  list->mBounds.top -= amount;
  list->mBounds.height += amount;
  list->mGrowListBy = -amount;
  list->DispatchEvent(GEVENT_FRAMESIZE, amount, amount);
  return 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the caller's table must outlive its use here.
void ChatUsers_SetServices(const tChannelUserServices* services) { gServices = services ? services : &kReal; }
const tChannelUserServices& ChatUsers_Services() { return *gServices; }

// Decodes fixed little-endian fields out of the packed record, whose level starts at the odd
// offset 53. Level bytes 0x2C 0x01 give 0x012C, which is 300.
tPlayerStatusView ChatUsers_ReadStatus(const cTQN_User& user) {
  tPlayerStatusView v;
  v.location = commlib::LoadLE32(user.userData + 36);
  v.flags = user.userData[44];
  v.level = commlib::LoadLE16(user.userData + 53);
  return v;
}

// Compares numbers because text order would put "10" before "9". Text without leading digits
// counts as 0.
int32_t ChatUsers_CompareLevel(const GListItem* a, const GListItem* b, int32_t column) {
  if (a && b) {
    const long x = std::strtol(Str(a->mText).c_str(), nullptr, 10), y = std::strtol(Str(b->mText).c_str(), nullptr, 10);
    if (x != y) return x < y ? -1 : 1;
  }
  return GListModel::CompareText(a, b, column);
}

VChannelUserList::VChannelUserList(GUI* parent) : VTqnUserList(parent) {}

// Falls back to the base class, so the list also answers to its base names. ExpandList relies on
// this check before its static_cast.
int VChannelUserList::IsA(const char* name) const {
  return name && std::strcmp(name, "VChannelUserList") == 0 ? 1 : VTqnUserList::IsA(name);
}

int VChannelUserList::Load(GPropertyFile& file) {
  file.ReadInt("VChannelUserList.mGrowListBy", mGrowListBy, 0);
  return VTqnUserList::Load(file);
}
int VChannelUserList::Save(GPropertyFile& file) {
  file.WriteInt("VChannelUserList.mGrowListBy", mGrowListBy, 0);
  return VTqnUserList::Save(file);
}

// Decides whether a row can be acted on, not whether it is listed: Visit adds users without asking
// it. Id 0 means no row, and an id with bit 27 or 28 set is refused, so 0x08000001 fails while
// 0x00000001 passes.
bool VChannelUserList::Shown(uint32_t id) { return id != 0 && (id & kReservedMask) == 0; }
bool VChannelUserList::ValidOther(uint32_t id) const { return Shown(id) && id != gServices->ownId(); }

// The user id lives in the data word of the column 0 cell. A negative or missing row gives 0,
// which Shown rejects, so GetCurSel can be passed in unchecked.
uint32_t VChannelUserList::RowId(int32_t row) const {
  const GListItem* cell = row >= 0 ? GetItem(row, 0) : nullptr;
  return cell ? static_cast<uint32_t>(cell->mData) : 0;
}
std::string VChannelUserList::RowName(int32_t row) const {
  const GListItem* cell = row >= 0 ? GetItem(row, 0) : nullptr;
  return cell ? Str(cell->mText) : std::string();
}

uint32_t VChannelUserList::GetSelectedUserId() { return RowId(GetCurSel()); }

// Refills one member object, so the pointer's contents change with the next call. It is built from
// the row's id and name with no status record, which is why the car command fetches its own copy
// from the room's list.
cTQN_User* VChannelUserList::GetSelectedUser() {
  const int32_t row = GetCurSel();
  if (row < 0) return nullptr;
  mSelected = cTQN_User(RowId(row), RowName(row).c_str(), nullptr, 0);
  return &mSelected;
}

// Works out the page kind first, since the fill, the buttons and the menu all depend on it. Parts
// are remembered by widget id, with 0 for one that the layout lacks, and are looked up afresh at
// each use.
int VChannelUserList::InitParts() {
  RemoveAll();
  mInitialised = false;
  const int conn = gFePage ? gFePage->mConn : 0;
  mPageKind = conn == VICONN_PIT ? 2 : conn == VICONN_LOBBY ? 1 : 0;
  if (mPageKind) gServices->sendStatus();
  // Runs while mInitialised is still false, so the players already in a race room are listed
  // without an entry notice for each.
  Rebuild(true);
  if (GUI* expand = FindChild("<EXPAND>"); expand && expand->IsA("GButton"))
    expand->AddHandler(BEVENT_PRESSED, ExpandList);
  auto idOf = [&](const char* name) {
    GUI* part = FindChild(name);
    return part ? part->mID : 0u;
  };
  // The part named <TRADE> serves two purposes: its id goes to mBootId on a race-room page and to
  // mTradeId on the others.
  mMuteId = idOf("<MUTE>");
  mProfileId = idOf("<PROFILE>");
  mCarId = idOf("<CAR>");
  mMenuId = idOf("<MENU>");
  (mPageKind == 2 ? mBootId : mTradeId) = idOf("<TRADE>");
  if (GUI* mute = Part(mMuteId); mute && mute->IsA("GButton")) {
    mute->Enable(0);
    // The check style lets the button show the muted state, which UpdateButtons and SetMuted write
    // into it.
    static_cast<GButton*>(mute)->mButtonStyle |= BS_CHECK;
  }
  for (uint32_t id : {mProfileId, mTradeId, mBootId, mCarId})
    if (GUI* part = Part(id)) part->Enable(0);
  if (GUI* part = Part(mMenuId); part && part->IsA("GMenu")) {
    auto* menu = static_cast<GMenu*>(part);
    menu->RemoveAllItems();
    // Asks for the part itself because mTradeId is not filled on a race-room page, where the same
    // part yields the boot item. An item id of 0 means that the item was not added.
    const bool hasTrade = FindChild("<TRADE>") != nullptr;
    mInfoItem = mProfileId ? menu->AddItem(Txt("kTxtInfo"), 0, kUsersInfo, 0) : 0;
    mViewCarItem = mCarId ? menu->AddItem(Txt("kTxtViewCar"), 0, kUsersViewCar, 0) : 0;
    mTradeItem = hasTrade && mPageKind != 2 ? menu->AddItem(Txt("kTxtTrade"), 0, kUsersTrade, 0) : 0;
    mMuteItem = mMuteId ? menu->AddItem(Txt("kTxtMute"), 0, kUsersMute, 0) : 0;
    mBootItem = hasTrade && mPageKind == 2 ? menu->AddItem(Txt("kTxtBoot"), 0, kUsersBoot, 0) : 0;
    menu->AddItem(GString(""), MIF_SEPARATOR, kSeparatorValue, 0);
    mAddBuddyItem = menu->AddItem(Txt("kTextAddBuddy"), 0, kUsersAddBuddy, 0);
    mInviteItem = menu->AddItem(GString("Invite to Club"), 0, kUsersInviteToClub, 0);
    mMailItem = menu->AddItem(GString("Send Mail"), 0, kUsersSendMail, 0);
    menu->AddItem(GString(""), MIF_SEPARATOR, kSeparatorValue, 0);
    menu->AddItem(GString("Arrange"), 0, 0, 0);
    // The submenu belongs to the item just appended, so nothing may be added between "Arrange" and
    // this line.
    if (GMenu* sub = menu->OpenSubMenu(menu->GetItemCount() - 1)) {
      sub->AddItem(GString("Unsorted"), 0, kUsersUnsorted, 0);
      sub->AddItem(GString("by Name"), 0, kUsersByName, 0);
      sub->AddItem(GString("by Level"), 0, kUsersByLevel, 0);
    }
    // The menu stays disabled and hidden in the page; OnMouseUp brings it up as a popup.
    menu->Enable(0);
    menu->Show(0);
  }
  const int r = VTqnUserList::InitParts();
  mInitialised = true;
  return r;
}

// The rows are brought up to date before the buttons, so that these are judged by the current
// selection. Running UpdateButtons on each tick also picks up changes of host or mute state that
// come without a selection change.
void VChannelUserList::OnTick(int32_t elapsed) {
  Rebuild(false);
  UpdateButtons();
  VTqnUserList::OnTick(elapsed);
}

// The room's users, visited one at a time under the list's lock.
int VChannelUserList::Visit(void* item, int, int, void*) {
  const auto* user = static_cast<const cTQN_User*>(item);
  if (!user) return 1;
  const tPlayerStatusView status = ChatUsers_ReadStatus(*user);
  const uint32_t own = gServices->ownId();
  // Without flag 8 the record's location is not used to hide the user. With it, a club channel
  // leaves out other players who are in a lobby or race room or whose location is not 0.
  if (status.flags & 8) {
    const bool show = user->id == own || mPageKind != 0 || !gServices->inClubChannel() ||
                      ((status.flags & 1) == 0 && status.location == 0);
    if (!show) return 1;
  }
  const bool away = (status.flags & 2) != 0;
  const std::string level = std::to_string(status.level);
  // An existing row is changed in place, so a new level does not move it, even when the list is
  // sorted by level.
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    if (RowId(row) != user->id) continue;
    if (GListItem* cell = GetItem(row, 1)) {
      cell->mText = GString(level.c_str());
      cell->mFlags = away ? (cell->mFlags | kRowFlag) : (cell->mFlags & ~kRowFlag);
    }
    if (mPageKind == 2)
      if (GListItem* cell = GetItem(row, 0))
        cell->mFlags = user->ready ? (cell->mFlags | kRowFlag) : (cell->mFlags & ~kRowFlag);
    return 1;
  }
  int32_t at = GetRowCount();
  // Finds the first row that belongs after the new one; equal rows stay ahead of it. By level, a
  // new 7 among 3, 7 and 12 stops at the 12 and goes in at index 2. In mode 0 the loop does not
  // run and the row goes to the end.
  for (int32_t row = 0; gChatUsersSortMode && row < GetRowCount(); ++row) {
    const bool before =
        gChatUsersSortMode == 1
            ? std::strtol(Str(GetItem(row, 1) ? GetItem(row, 1)->mText : GString("")).c_str(), nullptr, 10) >
                  status.level
            : strcasecmp(RowName(row).c_str(), user->name) > 0;
    if (before) {
      at = row;
      break;
    }
  }
  // With 200 rows one more is still added; from 201 on new users are turned away, while known ones
  // were already updated above.
  if (GetRowCount() > kUsersMaxRows) return 0;
  const int32_t selected = GetCurSel();
  const int32_t row = at;
  InsertRow(at);
  GListItem name(user->name, static_cast<intptr_t>(user->id));
  if (mPageKind == 2 && user->ready) name.mFlags |= kRowFlag;
  GListItem lvl(level.c_str(), static_cast<intptr_t>(user->id));
  if (away) lvl.mFlags |= kRowFlag;
  SetItem(name, row, 0);
  SetItem(lvl, row, 1);
  // A row inserted at or above the selected one pushes it down by one. With row 4 selected and an
  // insert at 2, the player to keep in view is now at row 5.
  if (selected >= 0 && selected >= at) EnsureVisible(selected + 1);
  if (mInitialised && mPageKind == 2 && user->id != own)
    gServices->notice(Str(Fmt("kTxtPlayerEntersRoom", user->name)).c_str());
  return 1;
}

// Brings the rows in step with the room in two passes: rows whose user has gone are removed, then
// Iterate hands the users to Visit, which updates or adds. Without a user list the rows are
// cleared.
void VChannelUserList::Rebuild(bool full) {
  cTQN_UserList* users = gServices->users();
  if (!users) {
    RemoveAll();
    return;
  }
  if (full) {
    // Marks the list as changed so that the TakeChanged test below cannot skip the refill of the
    // rows just removed.
    users->SetChanged();
    RemoveAll();
  }
  const int inRace = gServices->inRaceRoom(), inLobby = gServices->inLobbyRoom();
  const int kind = inRace ? 2 : inLobby ? 1 : 0;
  // While the player's actual room does not match the kind of page, the rows are left alone. The
  // return comes before TakeChanged, so the pending change is still there once the two agree.
  if (kind != mPageKind) return;
  // An unchanged list ends the tick's work here, before any row is compared.
  if (!users->TakeChanged()) return;
  const bool clubChannel = mPageKind == 0 && gServices->inClubChannel();
  const uint32_t own = gServices->ownId();
  // Runs from the last row up, because removing a row shifts those below it and a forward loop
  // would skip one.
  for (int32_t row = GetRowCount() - 1; row >= 0; --row) {
    const uint32_t id = RowId(row);
    bool gone = !users->HasKey(id);
    // In a club channel, being in the room's list is not enough: a player who went into a lobby or
    // race room, or to another location, loses the row too.
    if (!gone && clubChannel) {
      cTQN_User user;
      if (users->FindCopy(id, &user)) {
        const tPlayerStatusView s = ChatUsers_ReadStatus(user);
        gone = (s.flags & 1) != 0 || s.location != 0;
      }
    }
    if (!gone) continue;
    // Copied before the removal, since the notice needs the name after the row is gone.
    const std::string name = RowName(row);
    RemoveRow(row);
    if (mPageKind == 2 && mInitialised && !full && id != own)
      gServices->notice(Str(Fmt("kTxtPlayerLeavesRoom", name)).c_str());
  }
  users->Iterate(0, nullptr, this);
}

void VChannelUserList::UpdateButtons() {
  const int32_t row = GetCurSel();
  const uint32_t id = RowId(row);
  const uint32_t own = gServices->ownId();
  auto enable = [](uint32_t part, bool on) {
    if (GUI* p = Part(part)) p->Enable(on ? 1 : 0);
  };
  // The player's own row allows profile and car but not mute, trade or boot, hence the two
  // different checks.
  enable(mMuteId, ValidOther(id));
  enable(mProfileId, Shown(id));
  enable(mCarId, Shown(id));
  if (GUI* trade = Part(mTradeId)) {
    trade->Enable(ValidOther(id) ? 1 : 0);
    trade->SetText(Txt("kTxtTrade"));
  }
  if (GUI* boot = Part(mBootId)) {
    // Room and host are asked again each time, as mPageKind tells just what kind of page this is
    // and not who hosts now.
    boot->Enable(ValidOther(id) && mPageKind == 2 && gServices->inRaceRoom() && gServices->isHost() ? 1 : 0);
    boot->SetText(Txt("kTxtBoot"));
  }
  // Muted only when every selected other player is.
  bool muted = false;
  // The own row is skipped, and one unmuted player settles the answer. With no other player
  // selected, muted stays false and the button offers to mute.
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    if (!IsSelected(r) || RowId(r) == own) continue;
    if (!gServices->isMuted(RowName(r).c_str())) {
      muted = false;
      break;
    }
    muted = true;
  }
  if (GUI* mute = Part(mMuteId); mute && mute->IsA("GButton")) {
    auto* button = static_cast<GButton*>(mute);
    // Sets the check only on a difference, since this runs on every tick.
    if (button->mChecked != (muted ? 1 : 0)) button->SetCheck(muted ? 1 : 0);
    button->SetText(Txt(muted ? "kTxtUnmute" : "kTxtMute"));
  }
}

void VChannelUserList::PrepareMenu() {
  const int32_t row = GetCurSel();
  const uint32_t id = RowId(row);
  const bool other = ValidOther(id);
  GMenu::EnableItem(mTradeItem, other);
  GMenu::EnableItem(mAddBuddyItem, other);
  GMenu::EnableItem(mMuteItem, other);
  GMenu::EnableItem(mMailItem, other);
  GMenu::EnableItem(mInfoItem, Shown(id));
  GMenu::EnableItem(mViewCarItem, Shown(id));
  GMenu::EnableItem(mBootItem, other && mPageKind == 2 && gServices->inRaceRoom() && gServices->isHost());
  bool officer = false;
  // Asks with kFeWaitNone, unlike InviteToClub, which waits with a box, so opening the menu is not
  // held up. Until the membership is at hand, the invite item stays disabled.
  if (other && gFeSetupExtras.clubId && gFeCaches.club) {
    const DbClubMembership* m = gFeCaches.club->GetMembership(kFeWaitNone, false);
    const uint32_t rank = m ? commlib::LoadLE32(m->reply + kDbClubRankAt) : 0;
    officer = rank == 1 || rank == 2;
  }
  GMenu::EnableItem(mInviteItem, officer);
  const bool muted = id != gServices->ownId() && gServices->isMuted(RowName(row).c_str());
  if (mMuteItem) GMenu::SetItemText(mMuteItem, Txt(muted ? "kTxtUnmute" : "kTxtMute"));
}

// The base class handles the release first, so the selection is settled before the menu is
// prepared for it.
int VChannelUserList::OnMouseUp(int32_t button, int32_t flags) {
  const int r = VTqnUserList::OnMouseUp(button, flags);
  if (button != 1 || GetCurSel() < 0) return r;
  GUI* part = Part(mMenuId);
  if (!part || !part->IsA("GMenu")) return r;
  auto* menu = static_cast<GMenu*>(part);
  PrepareMenu();
  if (GUI* root = GetRoot(); root && menu->mParent != root) {
    // The menu is taken from its old parent before the root adopts it, so it does not end up under
    // two. Later clicks still reach it, because Part looks it up by id and not among this list's
    // children.
    if (menu->mParent) menu->mParent->RemoveChild(menu);
    root->AddChild(menu);
  }
  menu->BringToTop();
  const int32_t chosen = menu->TrackPopupAt(GGetCursorPos());
  // A result of 0 means nothing was chosen. Otherwise the item's data word is the command number
  // given in InitParts.
  if (chosen) Command(static_cast<int32_t>(GMenu::GetItemData(chosen)));
  return 1;
}

// Shared by the menu, the buttons and OnAccept. The selection is read here and not passed in, so
// the commands test the id themselves and do not rely on a disabled item or button.
void VChannelUserList::Command(int32_t command) {
  const int32_t row = GetCurSel();
  const uint32_t id = RowId(row);
  const std::string name = RowName(row);
  switch (command) {
    case kUsersTrade:
      if (ValidOther(id)) gServices->trade(this, id);
      break;
    case kUsersInfo:
      if (Shown(id)) {
        gServices->viewPersona(this, id);
        VTutor::SendEvent("playersviewinfo", "");
      }
      break;
    case kUsersMute:
      if (ValidOther(id)) SetMuted(name.c_str(), !gServices->isMuted(name.c_str()));
      break;
    case kUsersBoot: ConfirmBoot(id, name.c_str()); break;
    case kUsersViewCar:
      // The row holds no car, so a copy of the user's current record is taken from the room's
      // list; a player who has just left opens nothing.
      if (cTQN_UserList* users = gServices->users(); users && Shown(id)) {
        cTQN_User user;
        if (users->FindCopy(id, &user)) gServices->viewCar(user);
        VTutor::SendEvent("playersviewcar", "");
      }
      break;
    case kUsersAddBuddy:
      if (ValidOther(id)) gServices->addBuddy(name.c_str());
      break;
    case kUsersInviteToClub:
      // Needs just a row: the service itself answers a wrong rank or the player's own id with a
      // notice.
      if (id) gServices->inviteToClub(id);
      break;
    case kUsersSendMail:
      if (ValidOther(id)) gServices->sendMail(this, name.c_str());
      break;
    case kUsersByName: Sort(2); break;
    case kUsersByLevel: Sort(1); break;
    case kUsersUnsorted: Sort(0); break;
    default: break;
  }
}

// Modes 1 and 2 reorder the present rows at once. Mode 0 leaves them where they are and just makes
// Visit append new players. The mode is global, so other lists follow it when they insert.
void VChannelUserList::Sort(int32_t mode) {
  gChatUsersSortMode = mode;
  if (mode == 2) GListModel::Sort(0, GListModel::CompareText);
  else if (mode == 1) GListModel::Sort(1, ChatUsers_CompareLevel);
  if (GetCurSel() >= 0) EnsureVisible(GetCurSel());
}

// Mutes or unmutes one player other than the own one, whose name is compared without case.
void VChannelUserList::SetMuted(const char* name, bool mute) {
  if (!name || !*name || strcasecmp(name, gServices->ownName()) == 0) return;
  if (mute) gServices->mute(this, name);
  else gServices->unmute(name);
  if (RowName(GetCurSel()) == name)
    if (GUI* part = Part(mMuteId); part && part->IsA("GButton")) {
      // Asks for the state again instead of using the mute argument, since the mute service asks
      // for how long and may end without muting.
      const bool now = gServices->isMuted(name) != 0;
      static_cast<GButton*>(part)->SetCheck(now ? 1 : 0);
      part->SetText(Txt(now ? "kTxtUnmute" : "kTxtMute"));
    }
}

// One selected player is toggled by the current state and goes through SetMuted. Several are
// confirmed once and then treated alike without a question for each, through muteForRun or unmute.
void VChannelUserList::ToggleMute(GUI* button) {
  const uint32_t own = gServices->ownId();
  std::vector<std::string> names;
  for (int32_t r = 0; r < GetRowCount(); ++r)
    if (IsSelected(r) && RowId(r) != own) names.push_back(RowName(r));
  if (names.size() == 1) {
    SetMuted(names[0].c_str(), !gServices->isMuted(names[0].c_str()));
    return;
  }
  if (names.empty()) return;
  const GString text = FeFormatString(Str(Txt("kTxtNPlayers")).c_str(), static_cast<int>(names.size()));
  if (FeMessageBox(kFeBoxYesNo, text, button ? button->GetText() : GString("")) != kFeBoxFirst) return;
  // The button's check gives one direction for the whole group, so a mixed selection ends up the
  // same and is not flipped player by player.
  const bool mute = button && button->IsA("GButton") && static_cast<GButton*>(button)->mChecked;
  for (const std::string& n : names) {
    if (mute) gServices->muteForRun(n.c_str());
    else gServices->unmute(n.c_str());
  }
}

// Repeats the page, room and host checks of UpdateButtons, so a boot command that arrives by
// another way is dropped before the question is shown.
void VChannelUserList::ConfirmBoot(uint32_t userId, const char* name) {
  if (mPageKind != 2 || !gServices->inRaceRoom() || !gServices->isHost() || !ValidOther(userId)) return;
  if (FeMessageBox(kFeBoxYesNo, Fmt("kTxtEjectConfrim", name ? name : ""), Txt("kTxtCaldrevo")) == kFeBoxFirst)
    gServices->boot(userId);
}

void VChannelUserList::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && type == BEVENT_PRESSED) {
    const uint32_t id = child->mID;
    const uint32_t user = GetSelectedUserId();
    // Mute comes before the test for a selected user because ToggleMute gathers the selected rows
    // itself. Id 0 is ruled out, as it also stands for a missing mute button.
    if (id && id == mMuteId) {
      ToggleMute(child);
    } else if (user) {
      if (id == mProfileId) Command(kUsersInfo);
      else if (id == mCarId) Command(kUsersViewCar);
      else if (user != gServices->ownId() && id == mBootId) Command(kUsersBoot);
      else if (user != gServices->ownId() && id == mTradeId) Command(kUsersTrade);
    }
  }
  VTqnUserList::OnChildNotify(child, type, a, b);
}

void VChannelUserList::OnAccept() {
  if (GetSelectedUserId()) Command(kUsersInfo);
}
void VChannelUserList::OnCancel() {
  Enable(0);
  Show(0);
}

// The first match wins: ready on a race-room page, then away, then muted, then the base colour. A
// player both away and muted is thus shown as away, and the own row can be coloured as ready but
// not as away or muted.
GColor VChannelUserList::GetItemColor(GSystem* system, int32_t row, int32_t column) {
  const GListItem* first = GetItem(row, 0);
  const GListItem* second = GetItem(row, 1);
  if (mPageKind == 2 && first && (first->mFlags & kRowFlag)) return GColor(kUsersReadyColour);
  if (first && static_cast<uint32_t>(first->mData) != gServices->ownId()) {
    if (second && (second->mFlags & kRowFlag)) return GColor(kUsersAwayColour);
    const std::string name = Str(first->mText);
    if (strcasecmp(name.c_str(), gServices->ownName()) != 0 && gServices->isMuted(name.c_str()))
      return GColor(kUsersMutedColour);
  }
  return VTqnUserList::GetItemColor(system, row, column);
}

void VChannelUserList::OnSelChange() {
  // Updates the buttons at once, so they do not show the previous player's state until the next
  // tick.
  UpdateButtons();
  VTqnUserList::OnSelChange();
}

GREGISTER_CLASS(VChannelUserList, "VChannelUserList", "VTqnUserList");
