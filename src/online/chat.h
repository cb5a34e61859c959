// The chat: four lists of the lines that the pages and the race show (main, buddy, private and
// the lines kept while a player is being located), the filing of every incoming chat message
// (muted senders dropped, the word filter applied while it is on), the player's own chat sent by
// kind through the lobby's rooms or the direct-chat channel, and the race's chat field and its
// three fading display lines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/gui.h"

class cTQN_User;
class cTQN_Room;

// Longest line the race's chat field sends; Chat_Send itself cuts at kChatTextMax.
constexpr int kChatMaxLine = 119;
constexpr int kChatTextMax = 120;
constexpr int kChatSenderMax = 10;
constexpr int kChatListMax = 36;

// One chat line, copied by value into the lists.
struct ChatLine {
  int32_t spare;
  int32_t kind;
  char sender[kChatSenderMax + 1];
  char text[kChatTextMax + 1];
  uint32_t senderValue;  // the sender's user value for received lines, 0 for local ones
};
static_assert(sizeof(ChatLine) == 144 && offsetof(ChatLine, text) == 19 && offsetof(ChatLine, senderValue) == 140);

// The lists by type number; any other number means the main list.
enum ChatList : int { kChatMain = 0, kChatBuddy = 1, kChatPrivate = 2, kChatPending = 3 };

// Line kinds.
enum ChatKind : int {
  kChatRoom = 0,
  kChatWhisper = 1,
  kChatWhisper144 = 2,
  kChatBuddyLine = 3,
  kChatDirectQuiet = 4,  // a send: direct chat without an echo
  kChatNotice = 5,
  kChatServer = 6,
  kChatFlaggedPrivate = 7,
};

// Senders whose user value has one of these bits are the service's own staff.
constexpr uint32_t kChatStaffMask = 0x18000000u;

// Makes the four lists (or empties them), clears the partner and the squelch flag and loads the
// filter's word list. Main thread.
void Chat_Init();
// Deletes the lists and clears the partner.
void Chat_Shutdown();
// Empties the lists and clears the partner.
void Chat_Clear();
// Files a local line (sender value 0): nothing for a null sender or text, a missing list, or a
// notice while squelched. Any thread.
void Chat_AddLine(int list, int kind, const char* sender, const char* text);
// Takes the oldest line of a list: 1 and the texts cut to the buffers' sizes (either may be null),
// or 0 when the list is empty or missing.
int Chat_TakeLine(int list, int* kind, char* sender, size_t senderSize, char* text, size_t textSize,
                  uint32_t* senderValue);
int Chat_LineCount(int list);
// A kind-5 line from "----------" in the main list.
void Chat_AddNotice(const char* text);
// Files one incoming message: type 0 server, 1 room chat, 2 whisper, 3 buddy chat, other a notice.
// `extra` is the lobby's message type (144 marks a kind-2 whisper). Any thread.
void Chat_Receive(const char* sender, uint32_t senderValue, const char* text, int type, uint32_t extra);
// Sends the player's chat: kind 0 room chat to `channel` (null: the chat connection's room),
// 1 a whisper to `target`, 3 direct (buddy) chat to `target`, 4 the same without an echo, other
// kinds an echo only. A text over 120 characters is cut in the caller's buffer. Main thread.
void Chat_Send(int kind, char* text, const cTQN_User* target, cTQN_Room* channel);
// The answer of a locate for a player the pending list holds lines for: sends them when the
// player is online, drops them, and posts a notice when the player is not found or not online.
void Chat_LocateResult(int notFound, const char* name, const cTQN_User* located, int online);

// The private partner (the trade window's): whispers from it go to the private list.
void Chat_SetWhisperPartner(const cTQN_User* partner);
const cTQN_User* Chat_WhisperPartner();
// While set, notices are not filed through Chat_AddLine.
void Chat_SetSquelch(int on);
int Chat_Squelch();
// The player's persona name, the sender of echoes (the login flow sets it).
void Chat_SetOwnName(const char* name);

// Channel index 0..20 to its text id (0 outside), and back (0 when not in the table).
int32_t Chat_ChannelTextId(int index);
int Chat_ChannelIndex(int32_t textId);

// Where the chat sends; the lobby's rooms and direct chat unless a test fills it differently.
struct ChatTransport {
  void (*roomChat)(cTQN_Room* channel, const char* text, const int32_t* targets, int count);
  int (*directText)(uint32_t userId, const char* text, uint32_t length);
  // The lobby's queued incoming messages and the direct chat's queue, polled by the display.
  void (*pollIncoming)();
};
extern ChatTransport gChatTransport;
void Chat_ResetTransport();

// The race's chat field (a GEditText's GEVENT_BEGIN): accept sends kind 0 (at most 119
// characters) and empties the field; focus loss and cancel empty it and close the panel.
int Chat_InSim(GUI* widget, int32_t type, GEventParam a, GEventParam b);
// One of the three display lines "<CHAT_LINE0>" (newest) to "<CHAT_LINE2>" (a GText's
// GEVENT_BEGIN): the newest line once a second, red for notices and server lines, pale yellow
// otherwise, fading out ten seconds after it appeared.
int Chat_DisplayInSim(GUI* widget, int32_t type, GEventParam a, GEventParam b);
constexpr uint32_t kChatColourServer = 0xFFFF0000u;
constexpr uint32_t kChatColourPlayer = 0xFFFCF88Cu;

// The race installs how its chat panel is closed; the chat module sits below the race.
void Chat_SetInSimClose(void (*close)());
