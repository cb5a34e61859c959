/*
 * Keeps a server's tables in step with the commands it sends, then hands each command to the game.
 * A RecordView bounds reads of the decoded record, and ProcessCommands switches on the opcode to
 * update the user list, the pending channel answer or an open channel through the helpers. Those
 * changes come before DeliverCommand, so the game's callback finds the tables already updated. Two
 * commands reach the game altered: a channel update is replaced by a TQN_ChannelInfo, and a room
 * list has flags written into its own bytes. A forced logoff disconnects only after the callback
 * has run.
 */
#include "netplay/lobbycmds.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "netplay/lobby.h"
#include "netplay/lobbytable.h"

std::atomic<int32_t> gGameServerStartServer{-1};

namespace {

// Atomic, so the hook can be replaced from another thread while ProcessCommands reads it.
std::atomic<TQNGameServerIntercept> gIntercept{nullptr};

// Reads of the decoded record, which never go past its length (a field past it reads as 0).
class RecordView {
 public:
  // A null record or a length of zero or less becomes length 0, so every field reads as 0. Without
  // the sign test a negative length would turn into a huge size_t and pass the bounds checks.
  RecordView(void* record, int32_t length)
      : bytes_(static_cast<uint8_t*>(record)), length_(record && length > 0 ? size_t(length) : 0) {}
  uint32_t Word(size_t at) const { return Fits(at, 4) ? Load<uint32_t>(at) : 0; }
  int32_t Int(size_t at) const { return int32_t(Word(at)); }
  uint16_t Half(size_t at) const { return Fits(at, 2) ? Load<uint16_t>(at) : 0; }
  uint8_t Byte(size_t at) const { return Fits(at, 1) ? bytes_[at] : 0; }
  // A fixed text field, cut at its NUL or its end.
  std::string Text(size_t at, size_t size) const {
    // All or nothing: a field that only partly fits in the record gives an empty string, not its
    // first part.
    if (!Fits(at, size)) return {};
    const char* p = reinterpret_cast<const char*>(bytes_ + at);
    return std::string(p, strnlen(p, size));
  }
  // Compares by subtraction because at + n could wrap round, and tests `at` first so that the
  // subtraction cannot. In a 10-byte record at offset 8, two bytes fit and four do not.
  bool Fits(size_t at, size_t n) const { return at <= length_ && n <= length_ - at; }
  // How many entries of `size` bytes after `prefix` the record holds, at most `count`.
  uint32_t Entries(uint32_t count, size_t prefix, size_t size) const {
    // Keeps length_ - prefix from wrapping in the next line. There a 21-byte record with a 4-byte
    // prefix and 4-byte entries holds (21 - 4) / 4 = 4 entries, so a declared count of 10 gives 4
    // and the odd last byte is ignored.
    if (prefix > length_) return 0;
    return uint32_t(std::min<size_t>(count, (length_ - prefix) / size));
  }
  // Unchecked: the caller must first have proved the range with Fits, Entries or its own length
  // test.
  uint8_t* At(size_t at) const { return bytes_ + at; }
  size_t length() const { return length_; }

 private:
  template <class T>
  T Load(size_t at) const {
    // Copied rather than read through a cast pointer, because a field's offset need not be aligned
    // for T. The bytes are taken in the machine's own order.
    T v;
    std::memcpy(&v, bytes_ + at, sizeof v);
    return v;
  }
  uint8_t* bytes_;
  size_t length_;
};

constexpr size_t kUserSize = sizeof(TQNUserRecord);

// 529 and 553 with commId 0 replace the server's user list; 556 adds to it.
void AddUsers(cServerData& server, const RecordView& r, bool clearFirst) {
  // The count sits at offset 4 and the users start at 8. Entries the record does not hold in full
  // are left out, and a list of no users still empties the table when clearFirst is set.
  const uint32_t count = r.Entries(r.Word(4), 8, kUserSize);
  if (clearFirst) server.users->ClearUsers();
  for (uint32_t i = 0; i < count; ++i) {
    TQNUserRecord user;
    std::memcpy(&user, r.At(8 + i * kUserSize), sizeof user);
    server.users->AddUser(&user);
  }
}

// The reply a waiting channel add takes; a reply nobody waits for is only logged.
bool GrantSlot(cServerData& server, uint16_t opcode, const RecordView& r) {
  TQNPendingCommAdd& pending = server.pendingCommAdd;
  // An answer that has arrived but is not yet taken also counts as unexpected, so a second answer
  // cannot overwrite the first.
  if (!pending.inProgress || pending.arrived) {
    LobbyLog("ERROR: Received a channel Grant/Deny when the server wasn't expecting it\n");
    return false;
  }
  uint32_t words[2] = {r.Word(0), r.Word(4)};
  // A grant must carry the channel id and the UDP port, a refusal its code.
  if (!r.Fits(0, opcode == TQN_CHANNEL_DENIED ? 4 : 8)) {
    LobbyLog("_Lob ERR: channel answer ", opcode, " cut short (", r.length(), " bytes), taken as a refusal");
    // Only this function's copy of the opcode changes. A 6-byte grant, too short for its port, is
    // thus a refusal to the waiting add, while the log line and the game's callback still get the
    // server's opcode.
    opcode = TQN_CHANNEL_DENIED;
    words[0] = uint32_t(TQN_ACCESS_DENIED);
  }
  std::vector<uint8_t> message;
  CatchPackerErrors([&] {
    // The decoded words are packed into a message again, the form in which pending.msg carries the
    // answer.
    message = MsgPack().Compress(opcode, words);
    return 0;
  });
  {
    std::lock_guard<std::mutex> g(pending.lock);
    pending.msg = std::move(message);
  }
  // Raised only after the message is stored, so whoever sees the flag finds the answer in place.
  pending.arrived = 1;
  return true;
}

TQN_ChannelInfo ChannelUpdate(cServerData& server, const RecordView& r) {
  // Zeroed first, so the fields a short record does not reach are 0; bytes beyond the structure
  // are ignored.
  TQNChannelRecord p{};
  // A message without a record reads as a record of zeros (and has no address to copy from).
  if (r.length()) std::memcpy(&p, r.At(0), std::min(r.length(), sizeof p));
  TQN_ChannelInfo q{};
  q.commId = int32_t(p.id);
  std::memcpy(q.name, p.name, sizeof q.name);
  q.protocolKind = int32_t(p.value84);
  q.valueA = p.value92;
  q.valueB = p.value94;
  std::memcpy(q.text, p.password, sizeof q.text);
  q.valueD = p.value144;
  q.rate = int32_t(p.value148);
  std::memcpy(q.data, p.data, sizeof q.data);
  q.valueC = p.value140;
  q.byteValue = p.value136;
  q.modeWord = p.value102;

  ChannelRef channel;
  // If the channel is not open here, `known` stays 0 and the game still gets the update's data.
  if (server.channels->Find(q.commId, channel) && channel) {
    q.known = 1;
    // The fields change under the channel's lock, so a reader that also takes it never sees half
    // of an update.
    channel->EnterLock();
    std::memcpy(channel->data, q.data, sizeof channel->data);
    std::memcpy(channel->name, q.name, sizeof channel->name);
    std::memcpy(channel->text, q.text, sizeof channel->text);
    channel->protocolKind = q.protocolKind;
    channel->valueD = q.valueD;
    channel->rate = q.rate;
    channel->valueC = q.valueC;
    channel->valueA = q.valueA;
    channel->valueB = q.valueB;
    channel->byteValue = q.byteValue;
    channel->LeaveLock();
  }
  return q;
}

// Marks each room of the list open here or not; false when the list's layout cannot be walked.
bool MarkRoomsOpenHere(cServerData& server, const RecordView& r) {
  const uint32_t size = r.Word(0);
  const uint32_t count = r.Word(4);
  LobbyLog("TQN_RIFF_LIST");
  // The entry size comes from the message. Testing it first also rules out a division by zero, and
  // the length test keeps length - 8 from wrapping. With 208 bytes and 100-byte entries, (208 - 8)
  // / 100 = 2, so a count of 3 drops the list.
  if (size < kTQNRiffEntryMinimum || r.length() < 8 || count > (r.length() - 8) / size) {
    LobbyLog("_Lob ERR: TQN_RIFF_LIST dropped: ", count, " entries of ", size, " bytes in ", r.length());
    return false;
  }
  LobbyLog("  Riff List:", count);
  LobbyLog("  bloblen:", r.length(), " sizeof(TQN_RiffInfo)=", sizeof(TQNRiffRecord));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 8 + size_t(i) * size;
    // The room's channel id is at byte 36 of its entry and the flag at byte 64. With 100-byte
    // entries, entry 1 starts at 108, so its id is read at 144 and its flag written at 172,
    // straight into the record the callback receives.
    const uint16_t here = server.channels->Contains(r.Int(at + 36)) ? 1 : 0;
    std::memcpy(r.At(at + 64), &here, sizeof here);
    LobbyLog("  * ", r.Text(at, 32));
  }
  LobbyLog("  End Riff List");
  return true;
}

}  // namespace

void SetGameServerIntercept(TQNGameServerIntercept hook) { gIntercept = hook; }

void ProcessCommands(uint16_t opcode, void* record, int32_t length, cServerData* server) {
  if (!server) {
    LobbyLog("_Lob ProcessCommands was sent a NULL server\n");
    return;
  }
  const int32_t id = server->serverId;
  LobbyLog("----CMD (", id, "): ");
  RecordView r(record, length);
  const void* callbackRecord = record;
  int32_t callbackLength = length;
  // Declared outside the switch because callbackRecord may point to it until DeliverCommand at the
  // end.
  TQN_ChannelInfo info;
  // Cleared for the heartbeats only; a dropped room list and an intercepted game-server list
  // return from inside the switch instead.
  bool callBack = true;

  switch (opcode) {
    case TQN_START_GAME:
      LobbyLog("TQN_START_GAME commId=", r.Int(0));
      break;
    case TQN_READY_FOR_GAME:
      LobbyLog("TQN_READY_FOR_GAME commId=", r.Int(0));
      LobbyLog("  isMaster = ", r.Half(10));
      LobbyLog("  isReady  = ", r.Half(8));
      LobbyLog("  userId   = ", r.Int(4));
      break;
    case TQN_FORCE_LOGOFF:
      LobbyLog("TQN_FORCE_LOGOFF");
      break;
    case TQN_USER_LEFT:
      LobbyLog("TQN_USER_LEFT id=", r.Int(0));
      server->users->RemoveUser(r.Int(0));
      break;
    case TQN_USER_JOINED:
    case TQN_USER_INFO: {
      LobbyLog(opcode == TQN_USER_JOINED ? "TQN_USER_JOINED id=" : "TQN_USER_INFO id=", r.Int(0));
      // A record too short for a whole user leaves the list unchanged, but the command still goes
      // to the game.
      if (r.Fits(0, kUserSize)) server->users->AddUser(static_cast<const TQNUserRecord*>(static_cast<void*>(r.At(0))));
      break;
    }
    case TQN_CLIENT_COUNT:
      LobbyLog("TQN_CLIENT_COUNT commId=", r.Int(0));
      break;
    case TQN_HEARTBEAT_ANSWER:
      callBack = false;
      break;
    case TQN_USER_LEFT_CHANNEL:
      LobbyLog("TQN_USER_LEFT_CHANNEL user=", r.Int(0), " commId=", r.Int(4));
      break;
    case TQN_CHANNEL_CLOSED:
      LobbyLog("TQN_CHANNEL_CLOSED commId=", r.Int(0));
      break;
    case TQN_USER_JOINED_CHANNEL:
      LobbyLog("TQN_USER_JOINED_CHANNEL userId=", r.Int(32));
      break;
    case TQN_SERVER_INFO:
      LobbyLog("TQN_SERVER_INFO");
      break;
    case TQN_CHANNEL_CREATED:
      LobbyLog("TQN_CHANNEL_CREATED commId=", r.Int(0));
      break;
    case TQN_CHANNEL_DELETED:
      LobbyLog("TQN_CHANNEL_DELETED commId=", r.Int(0));
      break;
    case TQN_READY_LIST:
      LobbyLog("TQN_READY_LIST numready=", r.Int(0));
      break;
    case TQN_USER_LIST:
    case TQN_MINI_USER_LIST:
      LobbyLog(opcode == TQN_USER_LIST ? "TQN_USER_LIST commId=" : "TQN_MINI_USER_LIST commId=", r.Int(0));
      // Only a list for channel 0 describes the whole server; a list for another channel just goes
      // to the game and must not replace the table.
      if (r.Int(0) == 0) AddUsers(*server, r, true);
      break;
    case TQN_SERVER_LIST:
      LobbyLog("TQN_SERVER_LIST NumServers=", r.Int(0));
      break;
    case TQN_CHANNEL_DENIED:
      // The result decides only the log line: an answer nobody waits for is still passed to the
      // callback.
      if (GrantSlot(*server, opcode, r)) LobbyLog("TQN_CHANNEL_DENIED");
      break;
    case TQN_CHANNEL_GRANTED:
      if (GrantSlot(*server, opcode, r)) LobbyLog("TQN_CHANNEL_GRANTED commId=", r.Int(0), " port=", r.Int(4));
      break;
    case TQN_CHANNEL_CONDITIONAL:
      if (GrantSlot(*server, opcode, r)) LobbyLog("TQN_CHANNEL_CONDITIONAL commId=", r.Int(0), " port=", r.Int(4));
      break;
    case TQN_HEARTBEAT_REQUEST:
      LobbyLog("TQN_HEARTBEAT");
      if (gLobbyInterface) gLobbyInterface->TQNSendCommand(id, 0, TQN_HEARTBEAT_ANSWER, nullptr, 0);
      callBack = false;
      break;
    case TQN_HEARTBEAT_TIMEOUT:
      LobbyLog("TQN_HEARTBEAT_TIMEOUT ");
      break;
    case TQN_CHANNEL_UPDATE:
      LobbyLog("TQN_CHANNEL_UPDATE commId=", r.Int(0));
      info = ChannelUpdate(*server, r);
      // From here the callback gets the rebuilt structure and its size, not the server's bytes.
      callbackRecord = &info;
      callbackLength = int32_t(sizeof info);
      break;
    case TQN_FORCE_LEAVE_CHANNEL:
      LobbyLog("TQN_FORCE_LEAVE_CHANNEL commId=", r.Int(0), " from user=", r.Int(4));
      if (gServers) gServers->CloseCommChannel(id, r.Int(0));
      break;
    case TQN_USER_LOCATION: {
      const uint32_t count = r.Entries(r.Word(4), 8, 4);
      LobbyLog("TQN_USER_LOCATION numLocations=", r.Word(4));
      for (uint32_t i = 0; i < count; ++i) LobbyLog("          ch: ", r.Int(8 + 4 * i));
      break;
    }
    case TQN_GAME_SERVER_STARTED:
      LobbyLog("TQN_GAME_SERVER_STARTED commId=", r.Int(0));
      break;
    case TQN_GAME_SERVER_TERMINATED:
      LobbyLog("TQN_GAME_SERVER_TERMINATED commId=", r.Int(0));
      break;
    case TQN_GAME_SERVER_STATE_CHANGE:
      LobbyLog("TQN_GAME_SERVER_STATE_CHANGE commId=", r.Int(0));
      LobbyLog("    senderId = ", r.Int(4));
      LobbyLog("    state    = ", int(r.Byte(8)));
      break;
    case TQN_SLOT_UPDATE:
      LobbyLog("TQN_SLOT_UPDATE");
      break;
    case TQN_SLOT_LIST: {
      const uint32_t count = r.Entries(r.Word(0), 4, 16);
      LobbyLog("TQN_SLOT_LIST numSlots:", r.Word(0));
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 4 + 16 * size_t(i);
        LobbyLog("  commId = ", r.Int(at), "  user   = ", r.Int(at + 4), "  slot   = ", r.Int(at + 8), " ",
                 r.Half(at + 12) ? "Add" : "Remove");
      }
      break;
    }
    case TQN_CHANNEL_MASTER:
      LobbyLog("TQN_CHANNEL_MASTER commId=", r.Int(0), " userId=", r.Int(4));
      break;
    case TQN_INC_MINI_USER_LIST:
      LobbyLog("TQN_INC_MINI_USER_LIST count=", r.Int(4), "commId=", r.Int(0));
      // The count is tested as signed, so 0xFFFFFFFF reads as -1 and adds nobody.
      if (r.Int(0) == 0 && r.Int(4) > 0) AddUsers(*server, r, false);
      break;
    case TQN_DEC_MINI_USER_LIST: {
      // This record has no channel id: its count is at 0 and the user ids follow from 4.
      const uint32_t count = r.Entries(r.Word(0), 4, 4);
      LobbyLog("TQN_DEC_MINI_USER_LIST count=", r.Word(0));
      for (uint32_t i = 0; i < count; ++i) server->users->RemoveUser(r.Int(4 + 4 * i));
      break;
    }
    case TQN_BUDDY_LEFT:
      LobbyLog("TQN_BUDDY_LEFT = ", r.Int(0));
      break;
    case TQN_BUDDYLIST_UPDATE:
      LobbyLog("TQN_BUDDYLIST_UPDATE  numBuddies ", r.Int(0));
      break;
    case TQN_SERVER_DISCONNECTED:
      LobbyLog("TQN_SERVER_DISCONNECTED error=", r.Int(0));
      break;
    case TQN_RIFF_LIST:
      if (!MarkRoomsOpenHere(*server, r)) return;
      break;
    case TQN_GAME_SERVERS_LIST: {
      // Read once, so the log line and the test below use the same value even if another thread
      // changes it.
      const int32_t pending = gGameServerStartServer;
      LobbyLog("TQN_GAME_SERVERS_LIST waiting for serverId=", pending);
      TQNGameServerIntercept hook = gIntercept;
      // The hook is called only for a list from the awaited server; any non-zero result lets the
      // list go on to the game.
      if (pending == id && hook && hook(id, opcode, record, length) == 0) return;
      break;
    }
    case TQN_STATISTICS:
      LobbyLog("TQN_STATISTICS");
      break;
    case TQN_MINI_RIFF_LIST: {
      const uint32_t count = r.Entries(r.Word(0), 4, sizeof(TQNMiniRiffRecord));
      LobbyLog("TQN_MINI_RIFF_LIST");
      LobbyLog("  numRiffs:", r.Word(0));
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 4 + i * sizeof(TQNMiniRiffRecord);
        LobbyLog("  * ", r.Text(at, 32), " (", r.Int(at + 32), ") numUsers: ", r.Half(at + 36));
      }
      break;
    }
    case TQN_SYSTEM_ERROR:
      LobbyLog("TQN_SYSTEM_ERROR commId=", r.Int(12));
      LobbyLog("  opCode = ", r.Half(0));
      LobbyLog("  Err    = ", r.Int(4));
      break;
    default:
      LobbyLog("UnIdentified: 0x", NetHex{opcode});
      break;
  }
  if (callBack) server->DeliverCommand(opcode, callbackRecord, callbackLength);
  // Comes last so that the game hears of the logoff before its servers are disconnected; it acts
  // on the whole server table, not on this server alone.
  if (opcode == TQN_FORCE_LOGOFF && gServers) gServers->DisconnectAll();
}
