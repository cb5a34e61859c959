// A user's buddy list as the login server keeps it, reached on the persona port (base + 2) with
// 12-byte-header messages: the records the buddy operations take and fill, and the buddy and info
// messages, which the client and the stand-in server both write and read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "netplay/loginmsgs.h"
#include "netplay/tqn_serialize.h"

enum TQNBuddyMsgType : uint16_t {
  TQN_MSG_BUDDY_LIST = 0x50B,       // u32 game user id
  TQN_MSG_BUDDY_ADD = 0x50C,        // buddy message, by id
  TQN_MSG_BUDDY_REMOVE = 0x50D,     // u32 my id, u32 buddy id
  TQN_MSG_BUDDY_CLEAR = 0x50E,      // u32 game user id
  TQN_MSG_BUDDY_ADD_NAMED = 0x517,  // buddy message, by name
  TQN_MSG_BUDDY_INFO = 0x518,       // info message
  TQN_MSG_BUDDY = 0x608,            // one buddy of a list
  TQN_MSG_BUDDY_COUNT = 0x614,      // u16 count of the buddy messages that follow
  TQN_MSG_BUDDY_FOUND = 0x615,      // one buddy asked for
};

constexpr size_t kTQNBuddyNameLength = 32;
constexpr size_t kTQNGameNameLength = 64;

// What the library fills for one buddy: these 52 bytes, field by field, so that a caller's
// larger record built on this one keeps the bytes beyond them and the two at `unwritten`.
struct TQNBuddyRecord {
  uint32_t buddyId;
  char name[32];  // terminated only when shorter than 32 characters
  uint8_t unwritten[2];
  uint16_t extraFlag;  // the reply's second flag byte, passed through
  uint16_t isBuddy;
  uint16_t dnd;
  uint16_t dnb;
  uint16_t noEntry;
  uint16_t muteWhisper;
  uint16_t muteChat;
};
static_assert(sizeof(TQNBuddyRecord) == 52 && offsetof(TQNBuddyRecord, name) == 4 &&
              offsetof(TQNBuddyRecord, extraFlag) == 38 && offsetof(TQNBuddyRecord, muteChat) == 50);

// The switches a caller sets for one buddy; any value but 0 is sent as 1.
struct TQNBuddyUpdate {
  uint32_t myGameUserId;
  uint32_t buddyGameUserId;
  uint16_t isBuddy;
  uint16_t dnd;
  uint16_t dnb;
  uint16_t noEntry;
  uint16_t muteWhisper;
  uint16_t muteChat;
};
static_assert(sizeof(TQNBuddyUpdate) == 20);

// The same by name. The game name that travels is the operation's own argument, not this one.
struct TQNBuddyUpdateByName {
  uint32_t myGameUserId;
  char buddyName[33];
  char gameName[65];
  uint16_t isBuddy;
  uint16_t dnd;
  uint16_t dnb;
  uint16_t noEntry;
  uint16_t muteWhisper;
  uint16_t muteChat;
};
static_assert(offsetof(TQNBuddyUpdateByName, gameName) == 37 && offsetof(TQNBuddyUpdateByName, isBuddy) == 102);

// The buddy message: my id, buddy id, counted buddy name (at most 32 characters) and game name
// (at most 64), seven flag bytes in wire order (IsBuddy, the extra flag, DND, DNB, NoEntry,
// MuteWhisper, MuteChat), and 21 zero bytes that its length has always counted. A received one
// is read from the start of its body; what follows the seventh flag is not looked at.
class TQNBuddyMsg : public TQNMsgBase {
 public:
  static constexpr size_t kTrailingZeros = 21;
  enum Flag { kIsBuddy, kExtra, kDnd, kDnb, kNoEntry, kMuteWhisper, kMuteChat, kFlagCount };

  explicit TQNBuddyMsg(uint16_t type = TQN_MSG_BUDDY) : TQNMsgBase(type, HeaderFlagsFor(type)) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint32_t myId = 0;
  uint32_t buddyId = 0;
  char name[kTQNBuddyNameLength + 1] = {};
  char gameName[kTQNGameNameLength + 1] = {};
  uint8_t flags[kFlagCount] = {};
};

// The info request 0x518: my id, buddy id (0 by name), counted buddy name and game name (empty
// by id).
class TQNBuddyInfoMsg : public TQNMsgBase {
 public:
  TQNBuddyInfoMsg() : TQNMsgBase(TQN_MSG_BUDDY_INFO, HeaderFlagsFor(TQN_MSG_BUDDY_INFO)) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint32_t myId = 0;
  uint32_t buddyId = 0;
  char name[kTQNBuddyNameLength + 1] = {};
  char gameName[kTQNGameNameLength + 1] = {};
};

// The count reply 0x614 that comes before a list's buddy messages.
class TQNBuddyCountMsg : public TQNMsgBase {
 public:
  explicit TQNBuddyCountMsg(uint16_t count = 0) : TQNMsgBase(TQN_MSG_BUDDY_COUNT), count(count) {}
  uint16_t Size() const override { return uint16_t(TQNMsgBase::Size() + 2); }
  void WriteBody() override { PutU16(count); }
  void ReadBody() override { count = GetU16(); }

  uint16_t count;
};

// Fills `record` from a buddy message, field by field (the two bytes at `unwritten` untouched).
void FillBuddyRecord(const TQNBuddyMsg& message, TQNBuddyRecord& record);
