// The front end's chat box: an edit field in which the player types, over a two-column list of
// chat lines (sender, text) that it fills from one of the chat's line lists, with a send part, a
// whisper part and a part that enlarges the list. Enter sends to the room, the whispered player or
// the direct-chat partner by the box's mode; a line beginning with "/" is a command first. The box
// keeps the typed lines' history, throttles fast typing and hands its rows and its list's size on
// to the next page's box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/gedittext.h"
#include "gui/glistbox.h"

class cTQN_Server;
class INet_Contacts;

// What the box's line list shows and where Enter sends.
enum VChatQueue : int32_t { kVChatMain = 0, kVChatDirect = 1, kVChatWhisper = 2 };

constexpr int32_t kVChatMaxRows = 50;
constexpr uint32_t kVChatMaxChars = 119;
constexpr size_t kVChatLastSentSize = 1024;
constexpr uint32_t kVChatNameColor = 0xFF000000u;
constexpr uint32_t kVChatWhisperColor = 0xFF009000u;  // the second whisper colour too
constexpr uint32_t kVChatEventColor = 0xFF900000u;
constexpr uint32_t kVChatUserEventColor = 0xFF0000FFu;
constexpr const char* kVChatWhisperedPrefix = "[whispered] ";

// How a line of a kind is shown: which colours, whether "[whispered] " goes before its text when
// it comes from a list, whether its sender becomes the reply target.
struct VChatKindLook {
  enum Colour : uint8_t { kName, kText, kWhisper, kSecondWhisper, kEvent, kUserEvent };
  Colour sender;
  Colour text;
  bool whispered;
  bool setsReply;
};
// Kinds 0-7; any other kind looks like 0.
VChatKindLook VChat_KindLook(int32_t kind);

class VChat : public GEditText {
 public:
  explicit VChat(GUI* parent);
  ~VChat() override = default;
  const char* GetClassName() const override { return "VChat"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  void OnAccept() override;

  // The list line list the box shows and how Enter sends (VChatQueue), and whether the contact,
  // filter and mute-list commands may run (1) or are refused (0).
  void SetChatMode(int32_t queue, int32_t option);
  // Appends a line, removing rows from the top first so that fewer than the maximum remain; the
  // last row's index, or -1 when nothing was added (no rows allowed, an empty text, no list).
  int32_t AddLine(const char* sender, const char* text, int32_t kind, int scroll);
  // A line in a new row 0; 0, or -1 when the text is empty or the list is full.
  int32_t AddLineAtTop(const char* sender, const char* text, int32_t kind);
  // Stores an item; a text of column 1 is broken into display lines at the width of the list's
  // column-1 part, each further line in the next row with an empty sender of the same kind.
  void SetCell(const GListItem& item, int32_t row, int32_t column);
  void ScrollTo(int32_t row);
  // Throttles, remembers and sends a text: kind as Chat_Send's, target a user id (0 none).
  void SendText(const char* text, int32_t kind, uint32_t target);
  // 1 when the line began with "/" and was taken as a command, else 0. Commands that need the
  // option 1 answer "Command not available from this location" under another option.
  int ParseCommand(const char* text, int32_t option);
  // Counts a text about to be sent against the anti-spam throttle; never refuses it itself.
  void Throttle(const char* text);
  // While the throttle's release time has not passed, Enter and the parts do nothing.
  bool Throttled() const;

  // The "<LIST>" child when it is a list box, else null; and small helpers on it.
  GListBox* GetList() const;
  int32_t RowCount() const;
  const GListItem* Item(int32_t row, int32_t column) const;
  void RemoveRow(int32_t row);
  void RemoveAllRows();

  uint32_t mSendId = 0;
  uint32_t mWhisperId = 0;
  int32_t mGrowListBy = 100;
  int32_t mHistoryPos = -1;
  int32_t mMaxRows = kVChatMaxRows;
  int32_t mQueue = kVChatMain;
  int32_t mCommandOption = 1;
  uint32_t mNameColor = kVChatNameColor;
  uint32_t mTextColor = kVChatNameColor;
  uint32_t mWhisper2Color = kVChatWhisperColor;
  uint32_t mWhisperColor = kVChatWhisperColor;
  uint32_t mEventColor = kVChatEventColor;
  uint32_t mUserEventColor = kVChatUserEventColor;
  uint32_t mReplyTarget = 0;
  // The throttle, in platform-timer ticks (128 a second).
  int32_t mDelay = 0;
  int32_t mBurst = 0;
  int32_t mReleaseTime = 0;
  int32_t mLastEntryTime = 0;
  char mLastSent[kVChatLastSentSize] = {};

  uint32_t ColourOf(VChatKindLook::Colour colour) const;

 private:
  // Steps 2-4 of Enter: the history, the commands, the send by mode. fromSend: the "<SEND>"
  // part's variant (no room check, no tutorial event). False when the text must stay.
  bool Submit(bool fromSend);
  void Whisper();
  // The whisper-list mode's send to the whisper partner, echoed as the player's own whisper.
  void WhisperToPartner(const char* text);
  void RememberTyped(const char* text);
  void ClearText(bool caretToStart);
};

// The player list a box whispers to: its sibling "<PLAYERS>", else the one in the page's navigation
// frame beside it; null without a `VTqnUserList` of that name.
GUI* Chat_PlayerList(const GUI* box);

// The connection the current page chats through: the lobby's room server on a lobby or race-room
// page, the channel server on every other page.
cTQN_Server* Chat_CurrentServer();

// The player's own persona name, the sender of the box's own lines.
const char* VChat_OwnName();

// What the commands reach beyond the box; the game's services unless a test fills it differently.
struct VChatServices {
  INet_Contacts* (*contacts)();  // null while there are no Internet services
  // One direct-chat text (with its terminator counted in length) to every listed user.
  void (*sendToUsers)(const char* text, const int32_t* userIds, int count, uint32_t length);
  // "Mute Player": asks, then mutes (lobby screens).
  void (*mutePlayer)(GUI* root, const char* name);
  // The wait box's start that adds the box's user value (a name) as a buddy and ends the box
  // with 2 added, 7 not found or 15 already listed (contact list).
  void (*addBuddyStart)(GUI* box);
};
extern VChatServices gVChatServices;
void VChat_ResetServices();

// Tokenizer of the commands: the token of line up to the first character of delims (the line's
// end without a set), after the leading characters of skip and without the trailing characters
// of trim, terminated in place; *advance is the token's length plus 1. Null for a null line or
// an empty token.
char* Chat_Tokenize(char* line, int* advance, const char* delims, const char* skip, const char* trim);

// The answer of a whisper's lookup, handed from the services' worker to the main thread, where
// the next chat box tick delivers it to the chat (Chat_LocateResult).
void VChat_DeliverLookups();

// The online buddies that a buddy message reaches: at most this many, in contact-list order.
constexpr int kVChatMaxBuddies = 20;
// The ids collected from a contact list; the count.
int VChat_CollectOnlineBuddies(class cQ* contacts, int32_t ids[kVChatMaxBuddies]);
// The muted names joined with ';' within a buffer of kVChatMuteListSize bytes.
constexpr size_t kVChatMuteListSize = 16384;
void VChat_JoinMutedNames(class cQ* contacts, char* out, size_t size);
