// The buddy operations of the login interface: fetch and walk a user's buddy list, read one
// buddy by id or by name, add or update, remove, clear; and the buddy and info messages.
#include "netplay/loginbuddy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqnlog.h"

namespace {

// The buddies after the first of the last TQNGetFirstBuddy that got a list, and the next one
// TQNGetNextBuddy gives; one thread at a time walks them.
std::vector<TQNBuddyRecord> gBuddies;
// Set once a count reply above 0 has arrived, even if the list then breaks off. It lets
// TQNGetNextBuddy tell "no list" (TQN_ERR) from "list used up" (TQN_NO_MORE_BUDDIES).
bool gBuddyListKept = false;
// Index into gBuddies of the next record to hand out; equal to its size once all are given.
size_t gBuddyCursor = 0;

// Two bytes on top of the characters and no terminator: "Bob" takes 5 bytes, an empty text 2. Text
// beyond `max` is not counted.
uint16_t TextSize(const char* text, size_t max) { return uint16_t(2 + strnlen(text, max)); }

// Tests the value instead of narrowing it: a plain cast to a byte would turn 256 into 0, while
// here it gives 1.
uint8_t Switch(uint16_t value) { return value ? 1 : 0; }

// Copies a kept record to the caller's, field by field, as a fresh one is filled.
void CopyBuddyRecord(const TQNBuddyRecord& from, TQNBuddyRecord& to) {
  // Assigning the whole struct would also write the two bytes at `unwritten`, which the caller's
  // record is meant to keep.
  to.buddyId = from.buddyId;
  std::memcpy(to.name, from.name, sizeof to.name);
  to.extraFlag = from.extraFlag;
  to.isBuddy = from.isBuddy;
  to.dnd = from.dnd;
  to.dnb = from.dnb;
  to.noEntry = from.noEntry;
  to.muteWhisper = from.muteWhisper;
  to.muteChat = from.muteChat;
}

// The 32 characters at most that the record's name holds at most, for a log line.
std::string NameOf(const TQNBuddyRecord& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }

// The received image read as `message`; false when a field runs past what arrived.
bool ReadReply(const cLoginConnection& conn, TQNMsgBase& message) {
  // An image shorter than the header is turned down before any field of it is read.
  return conn.image().size() >= TQNMsgBase::kHeaderSize &&
         message.Deserialize(conn.image().data(), conn.image().size());
}

// Sends an add (by id or by name) with the caller's switches and maps its reply.
int32_t SendAdd(cLoginConnection& conn, const char* name, TQNBuddyMsg& message, const uint16_t (&switches)[6]) {
  NetLogLine("  IsBuddy=", switches[0], " DND=", switches[1], " DNB=", switches[2]);
  NetLogLine("  NoEntry=", switches[3], " MuteWhisper=", switches[4], " MuteChat=", switches[5]);
  // The six switches have no entry for the extra flag, so from the second on they land one place
  // later in the message: switches[1] (DND) goes to flags[2], switches[5] (MuteChat) to flags[6].
  // The extra flag is sent as 0.
  message.flags[TQNBuddyMsg::kIsBuddy] = Switch(switches[0]);
  message.flags[TQNBuddyMsg::kExtra] = 0;
  message.flags[TQNBuddyMsg::kDnd] = Switch(switches[1]);
  message.flags[TQNBuddyMsg::kDnb] = Switch(switches[2]);
  message.flags[TQNBuddyMsg::kNoEntry] = Switch(switches[3]);
  message.flags[TQNBuddyMsg::kMuteWhisper] = Switch(switches[4]);
  message.flags[TQNBuddyMsg::kMuteChat] = Switch(switches[5]);
  // A non-zero result of connecting, sending or receiving goes back to the caller unchanged, so an
  // add can return connection codes besides the three results mapped below.
  int r = conn.Connect();
  if (r != 0) return r;
  if ((r = conn.Send(message)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  // The reply's type alone decides; its body is not read.
  switch (conn.msgId) {
    case TQN_MSG_OK:
      return TQN_OK;
    case TQN_MSG_DUPLICATE:
      return TQN_ERR_DUP_USER;
    default:
      NetLogLine("  ", name, " recved ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
}

// An info request and its reply into `out`.
int32_t AskInfo(cLoginConnection& conn, const char* name, TQNBuddyInfoMsg& request, TQNBuddyRecord* out) {
  int r = conn.Connect();
  if (r != 0) return r;
  if ((r = conn.Send(request)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  // Tested ahead of the general mismatch so that a missing user has its own result and is not
  // logged as an error. `out` is untouched on this and every other failing path.
  if (conn.msgId == TQN_MSG_USER_NOT_FOUND) return TQN_USER_NOT_FOUND;
  if (conn.msgId != TQN_MSG_BUDDY_FOUND) {
    NetLogLine("  ", name, ": recved ERR msgId: 0x", NetHex{conn.msgId});
    return TQN_ERR;
  }
  // The answer to an info request has the layout of a list's buddy message, so the same class
  // reads both.
  TQNBuddyMsg reply;
  if (!ReadReply(conn, reply)) {
    NetLogLine("  ", name, ": the buddy message runs past its end");
    return TQN_ERR;
  }
  FillBuddyRecord(reply, *out);
  return TQN_OK;
}

// Sends a request of words alone and maps 0x207 to success.
int32_t SendWords(cLoginConnection& conn, const char* name, TQNWordsMsg request) {
  int r = conn.Connect();
  if (r != 0) return r;
  if ((r = conn.Send(request)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;
  if (conn.msgId == TQN_MSG_OK) return TQN_OK;
  NetLogLine("  ", name, " recved ERR msgId: 0x", NetHex{conn.msgId});
  return TQN_ERR;
}

}  // namespace

uint16_t TQNBuddyMsg::Size() const {
  // The 8 is the two ids. With the name "Bob" and no game name this adds 8 + 5 + 2 + 7 + 21 = 43
  // bytes to the base size. The sum has to match what WriteBody puts, so a field added there must
  // be counted here too.
  return uint16_t(TQNMsgBase::Size() + 8 + TextSize(name, kTQNBuddyNameLength) +
                  TextSize(gameName, kTQNGameNameLength) + kFlagCount + kTrailingZeros);
}

void TQNBuddyMsg::WriteBody() {
  static const uint8_t kZeros[kTrailingZeros] = {};
  PutU32(myId);
  PutU32(buddyId);
  PutString(name, kTQNBuddyNameLength);
  PutString(gameName, kTQNGameNameLength);
  PutRaw(flags, kFlagCount);
  // Size counts these bytes, so they have to be written for the body to fill the announced length.
  PutRaw(kZeros, kTrailingZeros);
}

// The fields carry no tags, so they must be read in exactly the order WriteBody puts them. Each
// text buffer is one byte longer than the limit passed here, which leaves room for a terminator.
void TQNBuddyMsg::ReadBody() {
  myId = GetU32();
  buddyId = GetU32();
  GetString(name, kTQNBuddyNameLength, true);
  GetString(gameName, kTQNGameNameLength, true);
  GetRaw(flags, kFlagCount);
}

uint16_t TQNBuddyInfoMsg::Size() const {
  // Both texts are counted even when empty: a request by id adds 8 + 2 + 2 = 12 bytes to the base
  // size.
  return uint16_t(TQNMsgBase::Size() + 8 + TextSize(name, kTQNBuddyNameLength) +
                  TextSize(gameName, kTQNGameNameLength));
}

// Both ids and both texts are written whichever way the buddy is asked for; the unused ones go out
// as 0 or empty, so the layout stays the same.
void TQNBuddyInfoMsg::WriteBody() {
  PutU32(myId);
  PutU32(buddyId);
  PutString(name, kTQNBuddyNameLength);
  PutString(gameName, kTQNGameNameLength);
}

void TQNBuddyInfoMsg::ReadBody() {
  myId = GetU32();
  buddyId = GetU32();
  GetString(name, kTQNBuddyNameLength, true);
  GetString(gameName, kTQNGameNameLength, true);
}

void FillBuddyRecord(const TQNBuddyMsg& message, TQNBuddyRecord& record) {
  record.buddyId = message.buddyId;
  // Up to 32 characters, terminated only when shorter: the zeros after a short name end it.
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, message.name, strnlen(message.name, sizeof record.name));
  // The flag bytes are widened to 16 bits as they came and not reduced to 0 or 1, so a received 5
  // is stored as 5.
  record.extraFlag = message.flags[TQNBuddyMsg::kExtra];
  record.isBuddy = message.flags[TQNBuddyMsg::kIsBuddy];
  record.dnd = message.flags[TQNBuddyMsg::kDnd];
  record.dnb = message.flags[TQNBuddyMsg::kDnb];
  record.noEntry = message.flags[TQNBuddyMsg::kNoEntry];
  record.muteWhisper = message.flags[TQNBuddyMsg::kMuteWhisper];
  record.muteChat = message.flags[TQNBuddyMsg::kMuteChat];
}

// Fetches the whole list in one connection: the request, the count reply, then as many messages as
// the count says. The first buddy goes to the caller and the rest into gBuddies, from which
// TQNGetNextBuddy serves them without the network.
int32_t cTQNLoginInterface::TQNGetFirstBuddy(uint32_t gameUserId, TQNBuddyRecord* buddy, TQNIdleCallback idle,
                                             intptr_t argument) {
  cLoginConnection conn("TQNGetFirstBuddy", CurrentLoginPort() + 2, idle, argument);
  if (!buddy) return TQN_PARAMETER_2_INVALID;
  NetLogLine("TQNGetFirstBuddy: GameUserId=", gameUserId);
  // A failure from here up to the first reply returns before the reset below, so the list of an
  // earlier call can still be walked.
  int r = conn.Connect();
  if (r != 0) return r;
  TQNWordsMsg request(TQN_MSG_BUDDY_LIST, {gameUserId});
  if ((r = conn.Send(request)) != 0) return r;
  if ((r = conn.ReceiveFromSocket()) != 0) return r;

  // Whatever came back, the list of the previous call is gone.
  gBuddies.clear();
  // Stays false through a refusal or an empty list, after which TQNGetNextBuddy returns TQN_ERR.
  gBuddyListKept = false;
  gBuddyCursor = 0;
  // The reply's type decides before anything is read from it: a refusal carries no count.
  if (conn.msgId == TQN_MSG_USER_NOT_FOUND) {
    NetLogLine("  TQNGetFirstBuddy: user not found");
    return TQN_USER_NOT_FOUND;
  }
  if (conn.msgId != TQN_MSG_BUDDY_COUNT) {
    NetLogLine("  TQNGetFirstBuddy: expected msg_id = 0x", NetHex{TQN_MSG_BUDDY_COUNT}, ", recved ERR msgId: 0x",
               NetHex{conn.msgId});
    return TQN_ERR;
  }
  TQNBuddyCountMsg header;
  if (!ReadReply(conn, header)) {
    NetLogLine("  TQNGetFirstBuddy: the count reply carries no count");
    return TQN_ERR;
  }
  // The count is taken as signed, so 0x8000 and above turn negative and are treated as an empty
  // list: 65535 becomes -1. The loop below therefore runs at most 32767 times.
  const int16_t count = int16_t(header.count);
  if (count <= 0) {
    NetLogLine("  TQNGetFirstBuddy: no buddies found");
    return TQN_NO_MORE_BUDDIES;
  }
  // Set before the buddies are received, so that those kept from a list that breaks off can still
  // be walked.
  gBuddyListKept = true;
  NetLogLine("  TQNGetFirstBuddy: header says ", count, " exist");
  // Becomes TQN_OK only when the first message after the count is a buddy message.
  int32_t result = TQN_ERR;
  for (int i = 0; i < count; ++i) {
    // A list that stops short keeps the buddies it brought.
    if ((r = conn.ReceiveFromSocket()) != 0) return r;
    // Skipping still uses up one turn, so the loop never waits for more messages than were
    // announced: a count of 3 with one message of another type yields two buddies.
    if (conn.msgId != TQN_MSG_BUDDY) continue;  // another type still counts
    TQNBuddyMsg message;
    if (!ReadReply(conn, message)) {
      NetLogLine("  TQNGetFirstBuddy: buddy message ", i, " runs past its end");
      return TQN_ERR;
    }
    // Zeroed first because FillBuddyRecord leaves `unwritten` alone; the kept copy then holds no
    // indeterminate bytes.
    TQNBuddyRecord record{};
    FillBuddyRecord(message, record);
    NetLogLine("  TQNGetFirstBuddy: recv BuddyGameUserId: ", record.buddyId, " GameUserName: ", NameOf(record));
    if (i == 0) {
      // Filled from the message and not assigned from `record`, whose zeroed `unwritten` bytes
      // would overwrite the caller's.
      FillBuddyRecord(message, *buddy);
      NetLogLine("  TQNGetFirstBuddy: returning BuddyGameUserId: ", record.buddyId, " GameUserName: ",
                 NameOf(record));
      result = TQN_OK;
    } else {
      // Only buddies after the first are kept, so a complete list of 3 leaves 2 for
      // TQNGetNextBuddy.
      gBuddies.push_back(record);
    }
  }
  return result;
}

int32_t cTQNLoginInterface::TQNGetNextBuddy(TQNBuddyRecord* buddy, TQNIdleCallback, intptr_t) {
  // A null record is refused before the cursor moves, so no buddy is lost by such a call.
  if (!gBuddyListKept || !buddy) return TQN_ERR;
  // The cursor stays at the end, so further calls give the same answer until a new list is
  // fetched.
  if (gBuddyCursor >= gBuddies.size()) return TQN_NO_MORE_BUDDIES;
  const TQNBuddyRecord& record = gBuddies[gBuddyCursor++];
  CopyBuddyRecord(record, *buddy);
  NetLogLine("  TQNGetNextBuddy: returning BuddyGameUserId: ", record.buddyId, " GameUserName: ", NameOf(record));
  return TQN_OK;
}

int32_t cTQNLoginInterface::TQNGetBuddyInfo(uint32_t myGameUserId, uint32_t buddyGameUserId, TQNBuddyRecord* buddy,
                                            TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNGetBuddyInfo", CurrentLoginPort() + 2, idle, argument);
  if (!buddy) return TQN_PARAMETER_3_INVALID;
  NetLogLine("TQNGetBuddyInfo: MyGameUserId=", myGameUserId, " BuddyGameUserId=", buddyGameUserId);
  // The name and game name stay empty: the id alone picks the buddy.
  TQNBuddyInfoMsg request;
  request.myId = myGameUserId;
  request.buddyId = buddyGameUserId;
  return AskInfo(conn, "TQNGetBuddyInfo", request, buddy);
}

int32_t cTQNLoginInterface::TQNGetBuddyInfoByName(uint32_t myGameUserId, const char* buddyName, const char* gameName,
                                                  TQNBuddyRecord* buddy, TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNGetBuddyInfoByName", CurrentLoginPort() + 2, idle, argument);
  if (!buddy) return TQN_PARAMETER_3_INVALID;
  TQNBuddyInfoMsg request;
  // buddyId keeps its 0, which marks a request by name.
  request.myId = myGameUserId;
  CopyBounded(request.name, sizeof request.name, buddyName);
  CopyBounded(request.gameName, sizeof request.gameName, gameName);
  NetLogLine("TQNGetBuddyInfoByName: MyGameUserId=", myGameUserId, " BuddyGameUserName=", request.name);
  return AskInfo(conn, "TQNGetBuddyInfoByName", request, buddy);
}

int32_t cTQNLoginInterface::TQNAddToBuddyList(const TQNBuddyUpdate* update, TQNIdleCallback idle,
                                              intptr_t argument) {
  cLoginConnection conn("TQNAddToBuddyList", CurrentLoginPort() + 2, idle, argument);
  if (!update) return TQN_PARAMETER_1_INVALID;
  NetLogLine("TQNAddToBuddyList: myId=", update->myGameUserId, " BuddyId=", update->buddyGameUserId);
  TQNBuddyMsg message(TQN_MSG_BUDDY_ADD);
  message.myId = update->myGameUserId;
  message.buddyId = update->buddyGameUserId;
  // The order is the one SendAdd expects: IsBuddy, DND, DNB, NoEntry, MuteWhisper, MuteChat. All
  // are 16-bit values, so the compiler would not notice two of them swapped.
  const uint16_t switches[6] = {update->isBuddy, update->dnd,         update->dnb,
                                update->noEntry, update->muteWhisper, update->muteChat};
  return SendAdd(conn, "TQNAddToBuddyList", message, switches);
}

int32_t cTQNLoginInterface::TQNAddToBuddyListByName(const TQNBuddyUpdateByName* update, const char* gameName,
                                                    TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNAddToBuddyListByName", CurrentLoginPort() + 2, idle, argument);
  // An empty buddy name or game name is refused before anything is sent, since the names are all
  // that identifies the buddy here.
  if (!update || !update->buddyName[0]) return TQN_PARAMETER_1_INVALID;
  if (!gameName || !*gameName) return TQN_PARAMETER_2_INVALID;
  TQNBuddyMsg message(TQN_MSG_BUDDY_ADD_NAMED);
  message.myId = update->myGameUserId;
  CopyBounded(message.name, sizeof message.name, update->buddyName);
  CopyBounded(message.gameName, sizeof message.gameName, gameName);
  NetLogLine("TQNAddToBuddyListByName: myId=", update->myGameUserId, " BuddyName=", message.name,
             " GameName=", message.gameName);
  const uint16_t switches[6] = {update->isBuddy, update->dnd,         update->dnb,
                                update->noEntry, update->muteWhisper, update->muteChat};
  return SendAdd(conn, "TQNAddToBuddyListByName", message, switches);
}

int32_t cTQNLoginInterface::TQNRemoveFromBuddyList(uint32_t myGameUserId, uint32_t buddyGameUserId,
                                                   TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNRemoveFromBuddyList", CurrentLoginPort() + 2, idle, argument);
  NetLogLine("TQNRemoveFromBuddyList: MyGameUserId=", myGameUserId, " BuddyGameUserId=", buddyGameUserId);
  // The user's own id goes first and the buddy's second. A list already fetched is not changed, so
  // TQNGetNextBuddy can still return the removed buddy until the list is fetched again.
  return SendWords(conn, "TQNRemoveFromBuddyList:",
                   TQNWordsMsg(TQN_MSG_BUDDY_REMOVE, {myGameUserId, buddyGameUserId}));
}

int32_t cTQNLoginInterface::TQNClearBuddyList(uint32_t gameUserId, TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn("TQNClearBuddyList", CurrentLoginPort() + 2, idle, argument);
  NetLogLine("TQNClearBuddyList: GameUserId=", gameUserId);
  // Clears the list on the server only; the records kept in gBuddies stay until the next
  // TQNGetFirstBuddy gets a reply.
  return SendWords(conn, "TQNClearBuddyList", TQNWordsMsg(TQN_MSG_BUDDY_CLEAR, {gameUserId}));
}
