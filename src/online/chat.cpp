/*
 * Files chat lines into four lists and takes them out again for the pages and the race. An
 * incoming message gets a kind and a list, passes the word filter's worker thread while the filter
 * is on, and waits until it is taken. The player's own text leaves through gChatTransport, and
 * some kinds are also echoed into a list. WithList holds one lock around each list operation;
 * until Chat_Init has made the lists, lines are dropped and sends do nothing. In the race, the
 * first display line's idle events poll the lobby and drive the clock that fades the three lines.
 */
#include "online/chat.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "gui/gplatform.h"
#include "gui/gstatictext.h"
#include "gui/gtext.h"
#include "netplay/tqnlog.h"
#include "online/chatfilter.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/session.h"

namespace {

constexpr cQConfig kChatListConfig = {sizeof(ChatLine), kChatListMax, 0, 1};
constexpr int kChatLists = 4;

// Made and deleted on the main thread while no other thread files (between passes); the lists
// themselves lock every operation.
std::mutex gListsLock;
std::unique_ptr<cQ> gLists[kChatLists];

// The user is borrowed, not owned: Chat_Receive and Chat_Send read its id through this pointer, so
// whoever sets a partner must clear or replace it before that user goes.
std::atomic<const cTQN_User*> gPartner{nullptr};
std::atomic<int32_t> gSquelch{0};
std::mutex gOwnNameLock;
char gOwnName[33] = {};

void (*gInSimClose)() = nullptr;

int ListIndex(int list) { return list >= 0 && list < kChatLists ? list : kChatMain; }

// Runs `fn` on the list while it exists; false when it is missing.
template <class Fn>
bool WithList(int list, Fn fn) {
  // The lock is not recursive and is held while `fn` runs, so `fn` must not call back into
  // WithList or anything built on it, such as Chat_FileLine.
  std::lock_guard<std::mutex> g(gListsLock);
  cQ* q = gLists[ListIndex(list)].get();
  if (!q) return false;
  fn(*q);
  return true;
}

void CopyCut(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

// `textMax` counts characters without the terminator and may not exceed kChatTextMax, the room in
// ChatLine::text. The sender is cut to ten characters here, which Chat_LocateResult has to allow
// for when it compares names.
ChatLine MakeLine(int kind, const char* sender, const char* text, size_t textMax, uint32_t value) {
  ChatLine line{};
  line.kind = kind;
  CopyCut(line.sender, kChatSenderMax + 1, sender);
  CopyCut(line.text, textMax + 1, text);
  line.senderValue = value;
  return line;
}

std::string OwnName() {
  std::lock_guard<std::mutex> g(gOwnNameLock);
  return gOwnName;
}

void Echo(int list, int kind, const char* text) {
  ChatLine line = MakeLine(kind, OwnName().c_str(), text, kChatTextMax, 0);
  WithList(list, [&](cQ& q) { q.Add(&line, "chatline"); });
}

// ---- The lobby as the default transport ----

void RoomChat(cTQN_Room* channel, const char* text, const int32_t* targets, int count) {
  cTQN_Room& room = channel ? *channel : Online_Lobby()->chatServer.room;
  room.sendChat(text, targets, count);
}

int DirectText(uint32_t userId, const char* text, uint32_t length) {
  return Online_Lobby()->directChat.SendText(userId, text, length);
}

void PollIncoming() {
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  while (cTQN_LobbyMessage* m = lobby->chatServer.room.messageList.TakeNext()) {
    // The payload is measured only up to m->length, so it needs no terminator of its own; the copy
    // in `safe` supplies one. Type 150 is handed on as a whisper and other types as room chat,
    // with the raw type passed along as `extra`.
    const char* text = m->payload ? reinterpret_cast<const char*>(m->payload) : "";
    std::string safe(text, m->payload ? strnlen(text, m->length) : 0);
    Chat_Receive(m->name, m->userId, safe.c_str(), m->type == 150 ? 2 : 1, m->type);
    delete m;
  }
  lobby->directChat.ProcessIncoming();
}

}  // namespace

ChatTransport gChatTransport = {RoomChat, DirectText, PollIncoming};
void Chat_ResetTransport() { gChatTransport = {RoomChat, DirectText, PollIncoming}; }

// The filter's worker files its masked lines here.
void Chat_FileLine(int list, const ChatLine& line) {
  WithList(list, [&](cQ& q) { q.Add(&line, "chatline"); });
}

void Chat_Init() {
  {
    std::lock_guard<std::mutex> g(gListsLock);
    for (auto& list : gLists) {
      if (list) list->Clear();
      else list = std::make_unique<cQ>(&kChatListConfig);
    }
  }
  gPartner = nullptr;
  gSquelch = 0;
  ChatFilter_Create();
  ChatFilter_Load();
}

void Chat_Shutdown() {
  // Lines the filter still holds would be filed into lists about to go.
  ChatFilter_Drain();
  // Taken only after the drain: the worker needs this lock in Chat_FileLine to finish its line, so
  // draining while holding it could wait for ever.
  std::lock_guard<std::mutex> g(gListsLock);
  for (auto& list : gLists) list.reset();
  gPartner = nullptr;
}

void Chat_Clear() {
  std::lock_guard<std::mutex> g(gListsLock);
  for (auto& list : gLists)
    if (list) list->Clear();
  gPartner = nullptr;
}

void Chat_AddLine(int list, int kind, const char* sender, const char* text) {
  if (!sender || !text) return;
  // Squelch holds back only the notices that come this way; those made by Chat_Receive and
  // Chat_LocateResult do not pass this test.
  if (gSquelch.load() && kind == kChatNotice) return;
  Chat_FileLine(list, MakeLine(kind, sender, text, kChatTextMax, 0));
}

int Chat_TakeLine(int list, int* kind, char* sender, size_t senderSize, char* text, size_t textSize,
                  uint32_t* senderValue) {
  ChatLine line{};
  int took = 0;
  WithList(list, [&](cQ& q) { took = q.Take(nullptr, &line); });
  if (!took) return 0;
  if (kind) *kind = line.kind;
  CopyCut(sender, senderSize, line.sender);
  CopyCut(text, textSize, line.text);
  if (senderValue) *senderValue = line.senderValue;
  return 1;
}

int Chat_LineCount(int list) {
  int n = 0;
  WithList(list, [&](cQ& q) { n = q.Count(); });
  return n;
}

void Chat_AddNotice(const char* text) {
  if (!text) return;
  Chat_AddLine(kChatMain, kChatNotice, "----------", text);
}

void Chat_Receive(const char* sender, uint32_t value, const char* text, int type, uint32_t extra) {
  if (!text) {
    NetLogLine("TQN BUG: NULL msg");
    return;
  }
  NetLogLine("CHAT: ", text, " User:", sender ? sender : "", " ID:", value, " flags:", type);
  if (sender && gINetSession && gINetSession->services &&
      gINetSession->services->Contacts()->GetSelectedContact(sender)) {
    NetLogLine("Note: Skipping Muted user chat: ", text);
    return;
  }
  ChatLine line = MakeLine(0, sender, text, kChatTextMax - 1, value);
  // One of the two bits is enough: 0x08000001 & 0x18000000 is 0x08000000, so that sender's room
  // chat becomes kChatServer and its whispers and buddy chat become kChatFlaggedPrivate.
  const bool flagged = (value & kChatStaffMask) != 0;
  int list = kChatMain;
  switch (type) {
    case 0:
      CopyCut(line.sender, sizeof line.sender, "Server");
      line.kind = kChatServer;
      line.senderValue = 0;
      break;
    case 1:
      NetLogLine("Note: Receiving All Chat msg from ", sender ? sender : "", "  chatstr: ", text);
      line.kind = flagged ? kChatServer : kChatRoom;
      break;
    case 2: {
      NetLogLine("Note: Receiving WHISPER Chat msg from ", sender ? sender : "");
      line.kind = flagged ? kChatFlaggedPrivate : (extra & 0xFFFF) == 144 ? kChatWhisper144 : kChatWhisper;
      const cTQN_User* partner = gPartner.load();
      if (partner && partner->id == value) list = kChatPrivate;
      break;
    }
    case 3:
      NetLogLine("Note: Receiving Buddy Chat msg from ", sender ? sender : "");
      line.kind = flagged ? kChatFlaggedPrivate : kChatBuddyLine;
      list = kChatBuddy;
      break;
    default:
      if (sender) NetLogLine("Warning: unknown chat type from ", sender);
      else NetLogLine("Default chat type");
      line.kind = kChatNotice;
      break;
  }
  if (!WithList(list, [](cQ&) {})) return;
  // ChatFilter_Queue refuses when its worker thread did not start; the line is then filed
  // directly, unmasked, instead of being lost. A queued line appears in its list only after the
  // worker has masked it.
  if (ChatFilter_Enabled() && ChatFilter_Queue(list, line)) return;
  Chat_FileLine(list, line);
}

void Chat_Send(int kind, char* text, const cTQN_User* target, cTQN_Room* channel) {
  if (!text || !WithList(kChatMain, [](cQ&) {})) return;
  if (std::strlen(text) > static_cast<size_t>(kChatTextMax)) text[kChatTextMax] = 0;
  switch (kind) {
    case kChatRoom:
      if (gChatTransport.roomChat) gChatTransport.roomChat(channel, text, nullptr, 0);
      return;
    case kChatWhisper: {
      if (!target) return;
      const int32_t to = static_cast<int32_t>(target->id);
      // `to` lives only for this call, so a transport that sends later must copy the target id.
      if (gChatTransport.roomChat) gChatTransport.roomChat(channel, text, &to, 1);
      const cTQN_User* partner = gPartner.load();
      // The echo follows the same partner test as Chat_Receive, so both halves of a talk with the
      // partner land in the private list.
      Echo(partner && partner->id == target->id ? kChatPrivate : kChatMain, kind, text);
      return;
    }
    case kChatBuddyLine:
    case kChatDirectQuiet:
      if (!target) return;
      // The length includes the terminator: "hello" goes out as 6 bytes.
      if (gChatTransport.directText)
        gChatTransport.directText(target->id, text, static_cast<uint32_t>(std::strlen(text) + 1));
      if (kind == kChatBuddyLine) Echo(kChatBuddy, kind, text);
      return;
    default: Echo(kChatMain, kind, text); return;
  }
}

void Chat_LocateResult(int notFound, const char* name, const cTQN_User* located, int online) {
  if (!name) return;
  // Lines for that name, oldest first; the others go back in their order.
  const int n = Chat_LineCount(kChatPending);
  // One turn for each line counted beforehand, so lines put back at the end are not met twice.
  // With lines for A, B, A and an answer for A, the first and third are sent or dropped, and B is
  // taken and filed again.
  for (int i = 0; i < n; ++i) {
    int kind = 0;
    char sender[kChatSenderMax + 1];
    char text[kChatTextMax + 1];
    uint32_t value = 0;
    if (!Chat_TakeLine(kChatPending, &kind, sender, sizeof sender, text, sizeof text, &value)) break;
    // Stored senders were cut to ten characters, so the second test compares just that many and
    // lets a longer `name` find its lines. Two long names alike in their first ten characters are
    // not told apart.
    if (::strcasecmp(sender, name) == 0 || ::strncasecmp(sender, name, kChatSenderMax) == 0) {
      if (!notFound && located && online) Chat_Send(kChatDirectQuiet, text, located, nullptr);
      continue;
    }
    ChatLine keep = MakeLine(kind, sender, text, kChatTextMax, value);
    Chat_FileLine(kChatPending, keep);
  }
  char notice[256];
  if (notFound) {
    const char* t = GGetText(GFindTextId("kTxtPersonaNotFound"));
    std::snprintf(notice, sizeof notice, "%s : %s", name, t ? t : "");
  } else if (!online) {
    const char* t = GGetText(GFindTextId("kTxtNotOnline"));
    // The text's own format names the player; it is data, so only a lone %s is honoured.
    std::string format = t ? t : "%s";
    const size_t at = format.find("%s");
    // Only the first %s is replaced, and the result is printed as an argument below, so other
    // percent signs in the text or the name are shown as they are.
    if (at != std::string::npos) format.replace(at, 2, name);
    std::snprintf(notice, sizeof notice, "%s", format.c_str());
  } else {
    return;
  }
  Chat_FileLine(kChatMain, MakeLine(kChatNotice, "", notice, kChatTextMax, 0));
}

void Chat_SetWhisperPartner(const cTQN_User* partner) { gPartner = partner; }
const cTQN_User* Chat_WhisperPartner() { return gPartner.load(); }
void Chat_SetSquelch(int on) { gSquelch = on ? 1 : 0; }
int Chat_Squelch() { return gSquelch.load(); }
void Chat_SetOwnName(const char* name) {
  std::lock_guard<std::mutex> g(gOwnNameLock);
  CopyCut(gOwnName, sizeof gOwnName, name);
}

// Index 0 is the club channel, and the rest are numbered from zero: index 1 asks for
// kTxtChannel00, index 20 for kTxtChannel19.
int32_t Chat_ChannelTextId(int index) {
  if (index < 0 || index > 20) return 0;
  if (index == 0) return GFindTextId("kTxtChannelClub");
  char key[16];
  std::snprintf(key, sizeof key, "kTxtChannel%02d", index - 1);
  return GFindTextId(key);
}

int Chat_ChannelIndex(int32_t textId) {
  if (textId == 0) return 0;
  for (int i = 0; i <= 20; ++i)
    if (Chat_ChannelTextId(i) == textId) return i;
  return 0;
}

// ---- The race's chat field and display lines ----

void Chat_SetInSimClose(void (*close)()) { gInSimClose = close; }

namespace {
// The field's text and its emptying go through the widget, so the caret and layout follow.
void EmptyField(GUI* field) { field->SetText(GString()); }
}  // namespace

int Chat_InSim(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_KILLFOCUS, Chat_InSim);
      widget->AddHandler(WEVENT_ACCEPT, Chat_InSim);
      widget->AddHandler(WEVENT_CANCEL, Chat_InSim);
      return 0;
    case WEVENT_ACCEPT: {
      const char* text = widget->GetText().GetText();
      if (text && *text) {
        // Chat_Send may cut the text it is given in place, so it gets a local copy and not the
        // widget's own string; the buffer's size limits the line to 119 characters.
        char line[kChatMaxLine + 1];
        CopyCut(line, sizeof line, text);
        Chat_Send(kChatRoom, line, nullptr, nullptr);
      }
      EmptyField(widget);
      return 1;
    }
    case GEVENT_KILLFOCUS:
    case WEVENT_CANCEL:
      EmptyField(widget);
      if (gInSimClose) gInSimClose();
      // Focus loss still reaches the field, so its edit ends as usual.
      return type == WEVENT_CANCEL ? 1 : 0;
    default: return 0;
  }
}

namespace {

// What each display line shows besides its text: its expiry (toolkit ticks, 0 none).
struct DisplayState {
  int32_t pollTime = 0;
  int32_t clock = 0;  // the ticks that idle events have reported, the lines' clock
  int32_t expiry[3] = {};
};
DisplayState gDisplay;

int LineIndex(GUI* widget) {
  const char* name = widget->mName.GetText();
  if (!name) return -1;
  if (std::strcmp(name, "<CHAT_LINE0>") == 0) return 0;
  if (std::strcmp(name, "<CHAT_LINE1>") == 0) return 1;
  if (std::strcmp(name, "<CHAT_LINE2>") == 0) return 2;
  return -1;
}

GUI* Sibling(GUI* widget, int index) {
  static const char* const kNames[] = {"<CHAT_LINE0>", "<CHAT_LINE1>", "<CHAT_LINE2>"};
  return widget->FindSibling(GString(kNames[index]));
}

int32_t TicksPerSecond() {
  const int32_t rate = gplat::TIMER_getrate();
  return rate > 0 ? rate : 100;
}

void ShowNewest(GUI* line0) {
  if (gChatTransport.pollIncoming) gChatTransport.pollIncoming();
  int kind = 0;
  char sender[kChatSenderMax + 1];
  char text[kChatTextMax + 1];
  if (!Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) return;
  GUI* line1 = Sibling(line0, 1);
  GUI* line2 = Sibling(line0, 2);
  if (line2 && line1) {
    line2->SetText(line1->GetText());
    line2->mColor = line1->mColor;
    gDisplay.expiry[2] = gDisplay.expiry[1];
  }
  if (line1) {
    line1->SetText(line0->GetText());
    line1->mColor = line0->mColor;
    gDisplay.expiry[1] = gDisplay.expiry[0];
  }
  std::string shown = std::string(sender) + ":  " + text;
  line0->SetText(GString(shown.c_str()));
  // Kinds 5 to 7, so staff whispers too, take the server colour. Both colours have alpha 0xFF, so
  // a new line undoes the fade the widget had reached.
  line0->mColor = kind >= kChatNotice && kind <= kChatFlaggedPrivate ? kChatColourServer : kChatColourPlayer;
  // With the clock at 500 and 100 ticks a second, the line starts to fade at 1500.
  gDisplay.expiry[0] = gDisplay.clock + 10 * TicksPerSecond();
}

}  // namespace

int Chat_DisplayInSim(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (!widget) return 0;
  const int index = LineIndex(widget);
  if (type == GEVENT_BEGIN) {
    gDisplay.pollTime = 0;
    widget->AddHandler(GEVENT_IDLE, Chat_DisplayInSim);
    widget->SetText(GString());
    if (index >= 0) gDisplay.expiry[index] = 0;
    return 0;
  }
  if (type != GEVENT_IDLE || index < 0) return 0;
  const int32_t elapsed = static_cast<int32_t>(a) > 0 ? static_cast<int32_t>(a) : 1;
  widget->BringToTop();
  if (index == 0) {
    gDisplay.clock += elapsed;
    gDisplay.pollTime += elapsed;
    if (gDisplay.pollTime > TicksPerSecond()) {
      gDisplay.pollTime = 0;
      ShowNewest(widget);
    }
  }
  int32_t& expiry = gDisplay.expiry[index];
  if (expiry != 0 && gDisplay.clock - expiry >= 0) {
    const uint32_t alpha = widget->mColor >> 24;
    if (alpha == 0) {
      widget->SetText(GString());
      expiry = 0;
    } else {
      // Alpha drops by the elapsed ticks: at 10 ticks an event, 255 is down to 5 after 25 events
      // and 0 on the 26th; the 27th empties the text and clears the expiry. The comparison keeps
      // the unsigned subtraction from wrapping.
      const uint32_t lowered = alpha > static_cast<uint32_t>(elapsed) ? alpha - elapsed : 0;
      widget->mColor = (widget->mColor & 0x00FFFFFFu) | (lowered << 24);
    }
  }
  return 0;
}

// Bound by name from the race's layout.
static GEventHook gChatInSimHook("GEditText", "GEVENT_BEGIN", GEVENT_BEGIN, "Chat_InSim", Chat_InSim);
static GEventHook gChatDisplayHook("GText", "GEVENT_BEGIN", GEVENT_BEGIN, "Chat_DisplayInSim", Chat_DisplayInSim);
