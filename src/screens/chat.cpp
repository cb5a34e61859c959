/*
 * Runs the chat boxes, in which an edit line sits over a two-column list of sender and text. On a
 * tick a box passes the current server's messages to Chat_Receive, lets direct chat handle its
 * own, and then shows at most one line from its queue. Typed text goes the other way: it is
 * remembered, tried as a command, and otherwise sent as the box's queue demands. A line's kind
 * travels in the item data of its cells and decides its colours. The handlers at the end carry a
 * list's rows and size from one page to the next.
 */
#include "screens/chat.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetutor.h"
#include "frontend/fehelp.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/chatlist.h"
#include "screens/contacts.h"
#include "screens/filter.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"

namespace {

// The lines the chat line lists hand out: sender and text each at most 255 characters.
constexpr size_t kTakeSize = 256;

// The cell-colour answer of "<LIST>": the colour of the cell's kind, 0 for the list's own.
int CellColor(GUI* widget, int32_t, GEventParam, GEventParam b) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(widget);
  // The cell is packed into one value, row in the low 16 bits and column in the next 16:
  // 0x00010005 is row 5, column 1.
  const int32_t row = static_cast<int32_t>(b & 0xFFFF);
  const int32_t column = static_cast<int32_t>((b >> 16) & 0xFFFF);
  // A selected row keeps the list's own colour so that the selection stays readable, unless the
  // list hides its caret.
  if (list->IsSelected(row) && !(list->mListStyle & LS_HIDECARET)) return 0;
  // The class check must come before the cast below, since the colours are read from the VChat
  // that owns the list.
  if (!list->mParent || !list->mParent->IsA("VChat")) return 0;
  const GListItem* item = list->GetItem(row, column);
  if (!item) return 0;
  auto* chat = static_cast<VChat*>(list->mParent);
  const VChatKindLook look = VChat_KindLook(static_cast<int32_t>(item->mData));
  return static_cast<int>(chat->ColourOf(column == 0 ? look.sender : look.text));
}

// "<EXPAND>" of the list: the list grows upwards by the box's amount, or shrinks back.
int ExpandToggle(GUI* button, int32_t, GEventParam, GEventParam) {
  if (!button || !button->mParent || !button->mParent->IsA("GListBox")) return 0;
  GUI* list = button->mParent;
  if (!list->mParent || !list->mParent->IsA("VChat")) return 0;
  auto* chat = static_cast<VChat*>(list->mParent);
  // The bottom edge stays put. With an amount of 100, top 300 and height 200 become 200 and 300;
  // the stored amount turns to -100, so the next press undoes it exactly.
  const int32_t amount = chat->mGrowListBy;
  list->mBounds.top -= amount;
  list->mBounds.height += amount;
  chat->mGrowListBy = -amount;
  // Lets the list react to its new size; ChannelChatList, where it is bound, saves the bounds and
  // scrolls to the last row.
  list->DispatchEvent(GEVENT_FRAMESIZE, amount, amount);
  return 0;
}

// Copies at most size-1 characters and terminates.
void CopyCut(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  // Reads no further than size-1 characters, so the source needs no terminator within that length.
  // Null text gives an empty string.
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

std::string TextOf(GUI* widget) {
  const char* t = widget->GetText().GetText();
  return t ? t : "";
}

}  // namespace

// Gives the colours of both columns and two flags, which OnTick uses for the whisper prefix and
// the reply target. A kind outside 1 to 7 looks like kind 3.
VChatKindLook VChat_KindLook(int32_t kind) {
  using C = VChatKindLook;
  switch (kind) {
    case 1: return {C::kName, C::kWhisper, true, true};
    case 2: return {C::kName, C::kSecondWhisper, false, true};
    case 3: return {C::kName, C::kText, false, false};
    case 4: return {C::kName, C::kWhisper, true, false};
    case 5: return {C::kUserEvent, C::kUserEvent, false, false};
    case 6: return {C::kEvent, C::kEvent, false, false};
    case 7: return {C::kEvent, C::kWhisper, true, true};
    default: return {C::kName, C::kText, false, false};
  }
}

VChat::VChat(GUI* parent) : GEditText(parent) {}

int VChat::IsA(const char* name) const {
  return name && std::strcmp(name, "VChat") == 0 ? 1 : GEditText::IsA(name);
}

int VChat::Load(GPropertyFile& file) {
  file.ReadInt("VChat.mGrowListBy", mGrowListBy, 0);
  file.ReadColor("VChat.mNameColor", mNameColor, kVChatNameColor);
  file.ReadColor("VChat.mTextColor", mTextColor, kVChatNameColor);
  file.ReadColor("VChat.mWhisperColor", mWhisperColor, kVChatWhisperColor);
  file.ReadColor("VChat.mEventColor", mEventColor, kVChatEventColor);
  file.ReadColor("VChat.mUserEventColor", mUserEventColor, kVChatUserEventColor);
  return GEditText::Load(file);
}

int VChat::Save(GPropertyFile& file) {
  file.WriteInt("VChat.mGrowListBy", mGrowListBy, 0);
  file.WriteColor("VChat.mNameColor", mNameColor, 0);
  file.WriteColor("VChat.mTextColor", mTextColor, 0);
  file.WriteColor("VChat.mWhisperColor", mWhisperColor, 0);
  file.WriteColor("VChat.mEventColor", mEventColor, 0);
  file.WriteColor("VChat.mUserEventColor", mUserEventColor, 0);
  return GEditText::Save(file);
}

uint32_t VChat::ColourOf(VChatKindLook::Colour colour) const {
  switch (colour) {
    case VChatKindLook::kName: return mNameColor;
    case VChatKindLook::kText: return mTextColor;
    case VChatKindLook::kWhisper: return mWhisperColor;
    case VChatKindLook::kSecondWhisper: return mWhisper2Color;
    case VChatKindLook::kEvent: return mEventColor;
    case VChatKindLook::kUserEvent: return mUserEventColor;
  }
  // Reached just for a value outside the enumeration, which is drawn like ordinary text.
  return mTextColor;
}

// The queue decides both which lines the box takes and how Submit sends; the option is handed to
// ParseCommand. Set them before InitParts, which already takes the waiting lines of mQueue.
void VChat::SetChatMode(int32_t queue, int32_t option) {
  mQueue = queue;
  mCommandOption = option;
}

// The list is looked up by name on each call and may be missing or of another class. The helpers
// below then do nothing, or answer 0 or null.
GListBox* VChat::GetList() const {
  GUI* list = FindChild("<LIST>");
  return list && list->IsA("GListBox") ? static_cast<GListBox*>(list) : nullptr;
}

int32_t VChat::RowCount() const {
  GListBox* list = GetList();
  return list ? list->GetRowCount() : 0;
}

const GListItem* VChat::Item(int32_t row, int32_t column) const {
  GListBox* list = GetList();
  return list ? list->GetItem(row, column) : nullptr;
}

void VChat::RemoveRow(int32_t row) {
  if (GListBox* list = GetList()) list->RemoveRow(row);
}

void VChat::RemoveAllRows() {
  if (GListBox* list = GetList()) list->RemoveAll();
}

void VChat::ScrollTo(int32_t row) {
  if (GListBox* list = GetList()) list->EnsureVisible(row);
}

int VChat::InitParts() {
  // Kept for OnChildNotify, which takes an id of 0 as a part the box does not have.
  mSendId = FindChildId("<SEND>");
  mWhisperId = FindChildId("<WHISPER>");
  // The chat's own echoes carry the persona's name, which is known by now.
  Chat_SetOwnName(VChat_OwnName());
  if (GListBox* list = GetList()) {
    // The text goes into column 1, so two columns are needed. A nonzero result from AddColumn ends
    // the loop, which could otherwise run forever.
    while (list->GetColumnCount() < 2)
      if (list->AddColumn() != 0) break;
    list->AddHandler(LEVENT_GETCOLOR, CellColor);
    list->mListStyle |= LS_OWNERDRAW;
    GUI* expand = list->FindChild("<EXPAND>");
    if (expand && expand->IsA("GButton")) expand->AddHandler(BEVENT_PRESSED, ExpandToggle);
  }
  // Lines that queued up before the box existed are taken in one go, not one per tick. The count
  // is read once, so lines arriving meanwhile are left for OnTick, and the list scrolls once at
  // the end.
  const int waiting = Chat_LineCount(mQueue);
  int32_t last = -1;
  for (int i = 0; i < waiting; ++i) {
    int32_t kind = 0;
    char sender[kTakeSize], text[kTakeSize];
    uint32_t senderId = 0;
    if (!Chat_TakeLine(mQueue, &kind, sender, sizeof sender, text, sizeof text, &senderId)) break;
    const int32_t row = AddLine(sender, text, kind, 0);
    if (row >= 0) last = row;
  }
  if (last >= 0) ScrollTo(last);
  SetMaxChars(kVChatMaxChars);
  // The base class comes last, so the lines above may go in before the list's own parts are set
  // up; SetCell allows for that by finding the column's template by name.
  return GEditText::InitParts();
}

int32_t VChat::AddLine(const char* sender, const char* text, int32_t kind, int scroll) {
  // A maximum of 0 rows means that the box shows no lines. A result of -1 tells the caller that
  // nothing was added.
  if (mMaxRows == 0 || !text || !*text) return -1;
  GListBox* list = GetList();
  if (!list) return -1;
  while (list->GetRowCount() >= mMaxRows && list->GetRowCount() > 0) list->RemoveRow(0);
  // Old rows were dropped first: with a maximum of 100 and 100 rows present, row 0 goes and the
  // new line starts at row 99.
  const int32_t row = list->GetRowCount();
  // Both cells carry the kind, because CellColor looks at one cell at a time.
  SetCell(GListItem(sender ? sender : "", kind), row, 0);
  SetCell(GListItem(text, kind), row, 1);
  // Counted again because a wrapped text takes several rows: three pieces starting at row 10
  // return 12.
  const int32_t last = list->GetRowCount() - 1;
  if (scroll) ScrollTo(last);
  return last;
}

int32_t VChat::AddLineAtTop(const char* sender, const char* text, int32_t kind) {
  if (!text || !*text) return -1;
  GListBox* list = GetList();
  // A full list turns the line down here, where AddLine would drop the oldest. Lines put in at the
  // top are older than those below, so they are the ones to lose.
  if (!list || list->GetRowCount() >= mMaxRows) return -1;
  list->InsertRow(0);
  SetCell(GListItem(sender ? sender : "", kind), 0, 0);
  SetCell(GListItem(text, kind), 0, 1);
  return 0;
}

// Splits a long text into rows. The column's own text widget lays it out, so the breaks fall where
// its font and width put them.
void VChat::SetCell(const GListItem& item, int32_t row, int32_t column) {
  GListBox* list = GetList();
  if (!list) return;
  // Before the list's own parts are set up its template is found by name.
  GUI* part = column == 1 ? list->GetColumnWidget(1) : nullptr;
  if (column == 1 && !part) part = list->FindChild("<COLUMN1>");
  GSystem* system = GGetSystem();
  const char* whole = item.mText.GetText();
  // Without something to measure with, or with nothing to measure, the cell is stored whole.
  // Sender cells take this path as well.
  if (column != 1 || !part || !part->IsA("GText") || !system || !whole || !*whole) {
    list->SetItem(item, row, column);
    return;
  }
  auto* layout = static_cast<GText*>(part);
  // The widget is borrowed as a ruler: its text and the system's font are changed here and put
  // back before any return below.
  const int32_t previousFont = system->SelectFont(layout->GetFont());
  const GString kept = layout->GetText();
  layout->SetText(item.mText);
  std::vector<GString> lines;
  GString line;
  GRect rect;
  GTextLine cursor;
  for (int more = layout->GetFirstLine(line, rect, cursor); more && !line.IsEmpty() && line.GetLength() > 0;
       more = layout->GetNextLine(line, rect, cursor))
    lines.push_back(line);
  // What the layout could not place (a font that cannot measure it) stays on the last line.
  const int32_t placed = cursor.start + cursor.length;
  // If 30 of 40 characters were placed, the last 10 are appended to the last piece. A cursor still
  // at 0 adds nothing, since it would repeat the whole text.
  const int32_t length = static_cast<int32_t>(std::strlen(whole));
  if (!lines.empty() && placed < length && placed > 0) lines.back().Append(whole + placed);
  layout->SetText(kept);
  system->SelectFont(previousFont);
  // Nothing could be laid out, so the text goes in as a single row.
  if (lines.empty()) {
    list->SetItem(item, row, 1);
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // Three pieces at row 10 fill rows 10, 11 and 12. The added rows get an empty sender of the
    // same kind, while the sender of row 10 is left to the caller.
    const int32_t r = row + static_cast<int32_t>(i);
    GListItem cell(item);
    cell.mText = lines[i];
    if (i > 0) list->SetItem(GListItem("", item.mData), r, 0);
    list->SetItem(cell, r, 1);
  }
}

void VChat::OnTick(int32_t elapsed) {
  GEditText::OnTick(elapsed);
  // A hidden or disabled box takes no messages, so they stay in place for a box that can show
  // them.
  if (!IsVisible() || !IsEnabled()) return;
  VChat_DeliverLookups();
  cTQN_Server* server = Chat_CurrentServer();
  // TakeNext hands over the message, which is deleted at the end of the round. The loop takes all
  // that are waiting, whichever queue this box shows.
  while (cTQN_LobbyMessage* m = server->room.messageList.TakeNext()) {
    // What a peer sent is text of its own length, never trusted to end inside it.
    const char* payload = m->payload ? reinterpret_cast<const char*>(m->payload) : "";
    const std::string text(payload, m->payload ? strnlen(payload, m->length) : 0);
    // One longer than the field, so a name that fills it without a terminator still fits whole.
    char name[sizeof m->name + 1];
    CopyCut(name, sizeof name, m->name);
    Chat_Receive(name, m->userId, text.c_str(), m->type == 150 ? 2 : 1, 0);
    delete m;
  }
  Online_Lobby()->directChat.ProcessIncoming();

  int32_t kind = 0;
  char sender[kTakeSize], text[kTakeSize];
  uint32_t senderId = 0;
  // One line per tick: when several wait, the rest follow on later ticks.
  if (!Chat_TakeLine(mQueue, &kind, sender, sizeof sender, text, sizeof text, &senderId)) return;
  const VChatKindLook look = VChat_KindLook(kind);
  std::string shown = look.whispered ? std::string(kVChatWhisperedPrefix) + text : std::string(text);
  AddLine(sender, shown.c_str(), kind, 1);
  // Remembers whom a reply goes to. Lines without a sender id, or of a kind that sets no reply,
  // leave the earlier target in place.
  if (senderId != 0 && look.setsReply) mReplyTarget = senderId;
}

int VChat::OnKeyDown(int32_t key, int32_t flags) {
  constexpr int32_t kUp = 200, kDown = 208;
  if (key != kUp && key != kDown) return GEditText::OnKeyDown(key, flags);
  const int count = ChatHistory_Count();
  // Position 0 is the newest entry and -1 means not browsing. With three entries, repeated Up
  // gives 0, 1, 2 and stays at 2, and Down leads back to -1. An empty history stays at -1.
  mHistoryPos = key == kUp ? std::min(mHistoryPos + 1, count - 1) : std::max(mHistoryPos - 1, -1);
  if (mHistoryPos < 0) mHistoryPos = -1;
  char entry[kChatHistoryRecord];
  // Back at -1 the edit line keeps the text it has.
  if (mHistoryPos >= 0 && ChatHistory_Get(mHistoryPos, entry)) {
    // An entry can be longer than this box accepts, so it is cut to the limit; a limit of 0 means
    // none.
    if (mMaxChars > 0 && std::strlen(entry) > mMaxChars) entry[mMaxChars] = 0;
    SetText(GString(entry));
    SetCaretPos(static_cast<int32_t>(std::strlen(entry)), 1);
  }
  return 1;
}

bool VChat::Throttled() const {
  // The ticks are subtracted unsigned and the result read as signed, so the test holds when the
  // counter wraps. At 0x7FFFFFF0 with a release at 0x80000010 the difference is -32, still
  // throttled. A release time of 0 means no throttle.
  return mReleaseTime != 0 && static_cast<int32_t>(static_cast<uint32_t>(gplat::TIMER_getticks()) -
                                                   static_cast<uint32_t>(mReleaseTime)) < 0;
}

void VChat::RememberTyped(const char* text) {
  if (!text || !*text) return;
  char newest[kChatHistoryRecord];
  // Sending the same text twice in a row stores it once. The comparison stops at the length a
  // history record can hold, so a longer text still matches its cut copy.
  if (!ChatHistory_Get(0, newest) || std::strncmp(newest, text, kChatHistoryRecord - 1) != 0) ChatHistory_Add(text);
  // Ends browsing, so the next Up starts at the newest entry again.
  mHistoryPos = -1;
}

void VChat::ClearText(bool caretToStart) {
  SetText(GString());
  if (caretToStart) SetCaretPos(0, 1);
}

void VChat::SendText(const char* text, int32_t kind, uint32_t target) {
  Throttle(text);
  if (!text || !*text) return;
  // The copy is what gets sent, so the size of mLastSent limits the length of a sent line.
  CopyCut(mLastSent, sizeof mLastSent, text);
  // Carries just the target's id and lives for this call. A target of 0 passes null instead, as
  // for a line to the whole room.
  const cTQN_User user(target, "", nullptr, 0);
  Chat_Send(kind, mLastSent, target ? &user : nullptr, &Chat_CurrentServer()->room);
}

void VChat::WhisperToPartner(const char* text) {
  const cTQN_User* partner = Chat_WhisperPartner();
  if (!partner || !text || !*text) return;
  // The box puts the player's own line into the list itself, before sending. Without a partner or
  // text neither happens.
  AddLine(VChat_OwnName(), text, kChatDirectQuiet, 1);
  Throttle(text);
  CopyCut(mLastSent, sizeof mLastSent, text);
  Chat_Send(kChatDirectQuiet, mLastSent, partner, nullptr);
}

// Returns whether the text was dealt with, which OnAccept needs to know before it clears the line.
bool VChat::Submit(bool fromSend) {
  const std::string text = TextOf(this);
  // Remembered before the command test, so commands can be called back with the Up key too.
  RememberTyped(text.c_str());
  if (ParseCommand(text.c_str(), mCommandOption)) return true;
  switch (mQueue) {
    case kVChatDirect: {
      // The partner is asked for at the moment of sending, so the line goes to whoever the session
      // names then.
      DirectChatSession session{};
      Online_Lobby()->directChat.GetSession(&session);
      SendText(text.c_str(), kChatBuddyLine, session.partnerId);
      return true;
    }
    case kVChatWhisper: WhisperToPartner(text.c_str()); return true;
    default:
      // Enter outside a room sends nothing, and the false result keeps the typed text in the box.
      if (!fromSend && !Chat_CurrentServer()->room.InRoom()) return false;
      SendText(text.c_str(), kChatRoom, 0);
      if (!fromSend) VTutor::SendEvent("chatsent", "");
      return true;
  }
}

void VChat::OnAccept() {
  // While throttled, Enter is ignored and the text stays for another try.
  if (Throttled()) return;
  if (!Submit(false)) return;
  ClearText(false);
  // The base class is told after the text has gone out and the line is empty.
  GEditText::OnAccept();
}

void VChat::Whisper() {
  const std::string text = TextOf(this);
  RememberTyped(text.c_str());
  // A whisper box already has its partner; any other box needs a player picked in the list beside
  // it.
  if (mQueue == kVChatWhisper) {
    WhisperToPartner(text.c_str());
    ClearText(true);
    return;
  }
  GUI* players = Chat_PlayerList(this);
  if (!players) return;
  const cTQN_User* user = static_cast<VTqnUserList*>(players)->GetSelectedUser();
  // Without a real user picked the typed text stays, so the player can choose one and press again.
  if (!user || user->id == 0) return;
  SendText(text.c_str(), kChatWhisper, user->id);
  ClearText(true);
}

void VChat::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && !Throttled()) {
    // The two parts report differently: the send part by an accept event, the whisper part by a
    // press. While throttled neither acts, but the base class still gets the notification.
    if (type == WEVENT_ACCEPT && mSendId != 0 && child->mID == mSendId) {
      Submit(true);
      ClearText(false);
    } else if (type == BEVENT_PRESSED && mWhisperId != 0 && child->mID == mWhisperId) {
      Whisper();
    }
  }
  GEditText::OnChildNotify(child, type, a, b);
}

GUI* Chat_PlayerList(const GUI* box) {
  if (!box) return nullptr;
  GUI* players = box->FindSibling(GString("<PLAYERS>"));
  // Else the navigation frame's list beside the box: the page's frame holds the player list.
  for (uint32_t i = 0; !players && box->mParent && i < box->mParent->mChildren.GetCount(); ++i) {
    auto* sibling = static_cast<GUI*>(box->mParent->mChildren.GetAt(i));
    if (sibling != box) players = sibling->FindChild("<PLAYERS>");
  }
  // The class is checked here because Whisper casts the result to VTqnUserList without asking
  // again.
  return players && players->IsA("VTqnUserList") ? players : nullptr;
}

cTQN_Server* Chat_CurrentServer() {
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  // Lobby and race-room pages talk through the room server, other pages through the chat server
  // that the channel box keeps joined. The answer changes with the page, so ask again for each
  // use.
  if (FeIsLobbyPage() || FeIsPitPage()) return &lobby->gameRoomServer;
  return &lobby->chatServer;
}

const char* VChat_OwnName() {
  // Main thread; the persona record's field need not end inside it.
  static char name[sizeof(TQNPersonaRecord::personaName) + 1];
  // Without a persona the name is empty. Callers share the one buffer, so the next call overwrites
  // the text that an earlier pointer shows.
  const TQNPersonaRecord* persona = Online_CurrentPersona();
  CopyCut(name, sizeof name, persona ? persona->personaName : "");
  return name;
}

// ---- The services the commands reach ----

namespace {
INet_Contacts* GameContacts() {
  // Null while there is no session or the session has no services.
  return gINetSession && gINetSession->services ? gINetSession->services->Contacts() : nullptr;
}
void SendToUsers(const char* text, const int32_t* ids, int count, uint32_t length) {
  Online_Lobby()->sendDirectChat(text, ids, count, length, 1);
}
}  // namespace

VChatServices gVChatServices = {GameContacts, SendToUsers, Lobby_MutePlayer, Contacts_AddBuddyWait};
// Puts back the same four entries as the initial value above; the two lists must stay alike.
void VChat_ResetServices() { gVChatServices = {GameContacts, SendToUsers, Lobby_MutePlayer, Contacts_AddBuddyWait}; }

// ---- Handlers bound by name ----

namespace {

int FilterEdit(GUI* button, int32_t, GEventParam, GEventParam) {
  if (button) Filter_OpenSettings(button);
  return 0;
}

int ChannelChat(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("VChat")) return 0;
  auto* chat = static_cast<VChat*>(widget);
  // The begin event adds this same handler for idle events, so on the race-room page the box is
  // enabled or disabled again on each idle event as the race state changes.
  if (type == GEVENT_BEGIN) {
    chat->SetMaxChars(kVChatMaxChars);
    chat->AddHandler(GEVENT_IDLE, ChannelChat);
  } else if (type == GEVENT_IDLE && FeIsPitPage()) {
    // A race start under way takes the room's chat away until it ends.
    chat->Enable(GmeSetup_Get32(kRsRaceInProgress) ? 0 : 1);
  }
  return 0;
}

// Names the room where there is no channel to pick: the race's name on the race-room page, the
// lobby's name on a lobby page. Elsewhere the text is hidden.
int ChannelListReplace(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  if (FeIsPitPage()) {
    // Zeroed and one longer than the 67 characters asked for, so the title is terminated.
    char title[68] = {};
    GmeSetup_GetText(kRsRaceName, 67, title);
    widget->SetText(GString(title));
    widget->Show(1);
  } else if (FeIsLobbyPage()) {
    widget->SetText(GString(Lobby_GetName(FeGetPageLobbyId()).c_str()));
    widget->Show(1);
  } else {
    widget->Show(0);
  }
  return 0;
}

// Carries the chat over a page change. A list going away stores its rows and the next one takes
// them back; the saved rectangle, shared through the reference below, does the same for the size.
int ChannelChatList(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox") || !widget->mParent || !widget->mParent->IsA("VChat")) return 0;
  auto* list = static_cast<GListBox*>(widget);
  auto* chat = static_cast<VChat*>(list->mParent);
  GRect& saved = ChatScrollbackRect();
  switch (type) {
    case GEVENT_BEGIN: {
      // The hook table binds just the begin event, so the other two are added here.
      list->AddHandler(GEVENT_DESTROY, ChannelChatList);
      list->AddHandler(GEVENT_FRAMESIZE, ChannelChatList);
      // The size carries over between lists that stand in the same place across their pages;
      // a list laid out narrower or elsewhere (Home's, beside the race buttons) keeps its own.
      if (saved.height != 0 && saved.left == list->mBounds.left && saved.width == list->mBounds.width) {
        const int32_t former = list->mBounds.height;
        // For example, a list 200 high with an amount of 100 that meets a saved height of 300
        // arrives enlarged by exactly that amount, so the amount becomes -100.
        list->mBounds = saved;
        // A list that comes enlarged shrinks back at the next press of its expand part.
        if (chat->mGrowListBy > 0 && saved.height - former == chat->mGrowListBy) chat->mGrowListBy = -chat->mGrowListBy;
        list->PostEvent(GEVENT_FRAMESIZE, former - saved.height, former - saved.height);
      } else {
        saved = list->mBounds;
      }
      ChatSavedRow row;
      // The rows were pushed from top to bottom, so the bottom one comes out first. A, B, C come
      // back as C, then B above it, then A. Once the list is full the remaining older rows are
      // taken out but not shown.
      while (ChatScrollback().PopHead(&row)) {
        // The last byte is forced to zero so that both fields can be read as strings.
        row.sender[kChatSavedText - 1] = 0;
        row.text[kChatSavedText - 1] = 0;
        chat->AddLineAtTop(row.sender, row.text, row.kind);
      }
      return 0;
    }
    case GEVENT_DESTROY: {
      for (int32_t r = 0; r < list->GetRowCount(); ++r) {
        const GListItem* text = list->GetItem(r, 1);
        const char* t = text ? text->mText.GetText() : nullptr;
        // Rows without text are not kept. The added rows of a wrapped line have text and an empty
        // sender, so they are saved and come back as rows of their own.
        if (!t || !*t) continue;
        const GListItem* sender = list->GetItem(r, 0);
        ChatSavedRow row{};
        row.kind = static_cast<int32_t>(text->mData);
        CopyCut(row.sender, sizeof row.sender, sender ? sender->mText.GetText() : "");
        CopyCut(row.text, sizeof row.text, t);
        ChatScrollback().PushHead(&row);
      }
      // With the rows gone, a second destroy event would find nothing to store twice.
      list->RemoveAll();
      return 0;
    }
    case GEVENT_FRAMESIZE:
      // Records the new size for the next list, then scrolls from the start to the last row so
      // that the newest line is in view.
      saved = list->mBounds;
      list->mScrollPos = GPoint(0, 0);
      list->EnsureVisible(list->GetRowCount() - 1);
      return 0;
    default: return 0;
  }
}

GEventHook gChatHooks[] = {
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "VChat_FilterEdit", FilterEdit},
    {"VChat", "GEVENT_BEGIN", GEVENT_BEGIN, "VChat_ChannelChat", ChannelChat},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "VChat_ChannelListReplace", ChannelListReplace},
    {"GListBox", "GEVENT_BEGIN", GEVENT_BEGIN, "VChat_ChannelChatList", ChannelChatList},
};

}  // namespace

GREGISTER_CLASS(VChat, "VChat", "GEditText");
