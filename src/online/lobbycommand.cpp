// The lobby command dispatcher: what a lobby server sends reaches a connection's two callbacks
// on the library's delivery thread, and here the connection's lists and its room follow it.
// Every record is checked against the message's length before a field is read: a message too
// short for its fields, or a count running past its end, is logged and ignored (counts are cut
// to what the message holds).
#include <cstring>
#include <string>

#include "netplay/lobby.h"
#include "netplay/lobbycmds.h"
#include "online/gameserver.h"

namespace {
// The top byte is widened before its shift, since 24 places could push it into an int's sign bit.
// Callers cast the result for signed fields: FF FF FF FF becomes a commId of -1.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The name of a 32-byte field, ending inside it.
std::string Name32(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field), ::strnlen(reinterpret_cast<const char*>(field), 32));
}

// How many records of `size` bytes from `offset` the message holds, the count cut to that.
int Bounded(int32_t count, int32_t length, int offset, int size) {
  // Counts arrive as signed words, so a negative one counts as none. The space is divided by the
  // record size instead of multiplying the count, which could overflow. With 100 bytes, offset 8
  // and size 12, 92 / 12 gives 7, so a count of 10 becomes 7 and the odd 8 bytes are left.
  if (count <= 0 || length < offset) return 0;
  const int32_t fit = (length - offset) / size;
  if (count > fit) {
    LobbyLog("  count ", count, " runs past the message (", length, " bytes): ", fit, " taken");
    return fit;
  }
  return count;
}
}  // namespace

// Takes the user out of the server's list and, if present, out of the selected room's. The ready
// count is taken after the removal, so it no longer includes the user.
void cTQN_Server::ForgetUser(uint32_t userId) {
  userList.RemoveUser(userId);
  if (room.userList.HasKey(userId)) {
    room.userList.RemoveUser(userId);
    roomList.SetReadyCount(room.CommId(), room.userList.CountReady());
  }
}

// Reads 12 bytes without a check of its own, relying on OnCommand: commId at 0, user at 4, ready
// at 8, master at 10. A message is accepted while a join is still under way as well as inside the
// room.
void cTQN_Server::OnReady(const uint8_t* m) {
  const int32_t commId = static_cast<int32_t>(Le32(m));
  const uint32_t userId = Le32(m + 4);
  const uint16_t ready = Le16(m + 8);
  const uint16_t master = Le16(m + 10);
  const cTQN_RoomRecord rec = room.Record();
  if (!rec.inRoom && !room.connecting.load()) {
    LobbyLog("Warning: received ready msg when not connected to a room (commId recved):", commId);
  } else if (rec.commId != commId) {
    LobbyLog("Warning: received ready msg for user not in selected room:", commId);
  } else {
    if (master) {
      room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = userId; });
      room.userList.SetMaster(userId);
      room.ownUser.master = 1;
    } else {
      room.ownUser.master = 0;
    }
    room.userList.SetReady(userId, ready != 0);
    room.ownUser.ready = ready != 0;
    // Counted after SetReady, so this user's new state is included. The same number goes to the
    // room's record and to the room list, which keeps the two in step.
    const int readyCount = room.userList.CountReady();
    room.EditRecord([&](cTQN_RoomRecord& r) { r.readyCount = static_cast<uint16_t>(readyCount); });
    roomList.SetReadyCount(commId, readyCount);
  }
  // Stands outside the checks above: the room list is addressed by commId, so a new master is
  // noted there even when the message was not for the selected room.
  if (master) roomList.SetMaster(commId, userId);
}

// Replaces a whole user list: commId 0 means the server's own, the selected room's id means that
// room's. Another id is refused before Clear, so an unexpected message empties nothing.
void cTQN_Server::OnUserList(const uint8_t* m, int32_t length) {
  const int32_t commId = static_cast<int32_t>(Le32(m));
  const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, kTQNUserInfoSize);
  const cTQN_RoomRecord rec = room.Record();
  cTQN_UserList* target;
  if (commId == 0) {
    LobbyLog("  Using Server user list");
    target = &userList;
  } else if (commId == rec.commId) {
    LobbyLog("  Using Room user list");
    target = &room.userList;
  } else {
    LobbyLog("BUG: received User List for unexpected channel");
    return;
  }
  target->Clear();
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = m + 8 + static_cast<size_t>(i) * kTQNUserInfoSize;
    LobbyLog("  adding:", Le32(e), " ", Name32(e + 4), " dataValid:", (e[36 + 44] >> 3) & 1,
             " level:", Le16(e + 36 + 53));
    target->AddOrUpdateInfo(e);
  }
  // The room's counts are taken from the refilled list, not from the message's count word, which
  // may have been cut. They are stored while a join is still under way too.
  if ((rec.inRoom || room.connecting.load()) && commId == rec.commId) {
    const int ready = room.userList.CountReady();
    const int users = room.userList.Count();
    room.EditRecord([&](cTQN_RoomRecord& r) {
      r.readyCount = static_cast<uint16_t>(ready);
      r.userCount = users;
    });
    roomList.SetReadyCount(commId, ready);
  }
}

// The low 16 bits select the command, so 0x00010005 and 5 are handled alike. A null message is
// treated as zero bytes long: commands with fixed fields are then refused by needs, while those
// without, such as TQN_FORCE_LOGOFF, still run.
void cTQN_Server::OnCommand(uint32_t opcodeWord, const uint8_t* m, int32_t length) {
  const uint32_t opcode = opcodeWord & 0xFFFF;
  if (!m) length = 0;
  LobbyLog("----Cmd (", serverId.load(), "): ");
  // The bytes each command's fixed fields need; shorter messages are refused whole.
  auto needs = [&](int32_t bytes, const char* name) {
    if (length >= bytes) return true;
    LobbyLog(name, " too short (", length, " of ", bytes, " bytes): ignored");
    return false;
  };
  switch (opcode) {
    case TQN_START_GAME:
      if (!needs(4, "TQN_START_GAME")) return;
      LobbyLog("TQN_START_GAME commId=", static_cast<int32_t>(Le32(m)));
      return;
    case TQN_READY_FOR_GAME:
      if (!needs(12, "TQN_READY_FOR_GAME")) return;
      LobbyLog("TQN_READY_FOR_GAME commId=", static_cast<int32_t>(Le32(m)), " user:", Le32(m + 4));
      OnReady(m);
      return;
    case TQN_FORCE_LOGOFF:
      LobbyLog("TQN_FORCE_LOGOFF");
      // Set before SoftDisconnect, so code looking at the flag after the disconnect can tell a
      // forced logoff from TQN_SERVER_DISCONNECTED, which makes the same call without setting it.
      forcedOff = 1;
      SoftDisconnect();
      return;
    case TQN_USER_LEFT: {
      if (!needs(4, "TQN_USER_LEFT")) return;
      const uint32_t userId = Le32(m);
      LobbyLog("TQN_USER_LEFT: ", userId);
      ForgetUser(userId);
      return;
    }
    case TQN_USER_JOINED:
      if (!needs(kTQNUserInfoSize, "TQN_USER_JOINED")) return;
      LobbyLog("TQN_USER_JOINED: ", Le32(m), " ", Name32(m + 4));
      userList.AddOrUpdateInfo(m);
      return;
    case TQN_USER_INFO:
      if (!needs(kTQNUserInfoSize, "TQN_USER_INFO")) return;
      LobbyLog("TQN_USER_INFO: ", Le32(m), " ", Name32(m + 4));
      // The info refreshes a user the room already lists but does not put a new one there; the
      // server's list takes it either way.
      if (room.userList.HasKey(Le32(m))) {
        LobbyLog("Updating user in selected room: ", Name32(m + 4));
        room.userList.AddOrUpdateInfo(m);
      }
      userList.AddOrUpdateInfo(m);
      return;
    case TQN_CLIENT_COUNT:
      if (!needs(8, "TQN_CLIENT_COUNT")) return;
      LobbyLog("TQN_CLIENT_COUNT commId=", static_cast<int32_t>(Le32(m)), " count:", Le32(m + 4));
      roomList.SetUserCount(static_cast<int32_t>(Le32(m)), static_cast<int32_t>(Le32(m + 4)));
      return;
    case TQN_USER_LEFT_CHANNEL: {
      if (!needs(8, "TQN_USER_LEFT_CHANNEL")) return;
      const uint32_t userId = Le32(m);
      const int32_t commId = static_cast<int32_t>(Le32(m + 4));
      LobbyLog("TQN_USER_LEFT_CHANNEL: ", userId, " commId=", commId);
      roomList.DecrementReadyCount(commId);
      if (userId == currentUser.id) roomList.SetInRoom(commId, 0);
      const cTQN_RoomRecord rec = room.Record();
      if (rec.inRoom && rec.commId == commId) {
        room.userList.RemoveUser(userId);
        // Both counts are taken after the removal. The ready count from the list then replaces
        // what the decrement above left for this room.
        const int users = room.userList.Count();
        const int ready = room.userList.CountReady();
        room.EditRecord([&](cTQN_RoomRecord& r) {
          r.userCount = users;
          r.readyCount = static_cast<uint16_t>(ready);
        });
        roomList.SetReadyCount(commId, ready);
      }
      return;
    }
    case TQN_CHANNEL_CLOSED:
      if (!needs(4, "TQN_CHANNEL_CLOSED")) return;
      LobbyLog("TQN_CHANNEL_CLOSED commId=", static_cast<int32_t>(Le32(m)));
      return;
    case TQN_USER_JOINED_CHANNEL: {
      if (!needs(kTQNChannelJoinSize, "TQN_USER_JOINED_CHANNEL")) return;
      // This record begins with the 32-byte name, so the user id is at 32 and the commId at 36,
      // unlike the user-info records, where the id comes first.
      const uint32_t userId = Le32(m + 32);
      const int32_t commId = static_cast<int32_t>(Le32(m + 36));
      LobbyLog("TQN_USER_JOINED_CHANNEL: ", Name32(m), " ", userId, " commId=", commId);
      if (userId == currentUser.id) roomList.SetInRoom(commId, 1);
      if (commId == room.CommId()) room.userList.AddOrUpdateJoin(m);
      return;
    }
    case TQN_SERVER_INFO:
      if (!needs(kTQNServerRecordSize, "TQN_SERVER_INFO")) return;
      LobbyLog("TQN_SERVER_INFO: ", Name32(m));
      // The message is a single record without a count word, so it is passed whole as a list of
      // one; TQN_SERVER_LIST passes its records from byte 4.
      roomList.UpdateFromServers(m, 1);
      return;
    case TQN_CHANNEL_CREATED:
      if (!needs(kTQNChannelCreatedSize, "TQN_CHANNEL_CREATED")) return;
      LobbyLog("TQN_CHANNEL_CREATED commId=", static_cast<int32_t>(Le32(m)), " ", Name32(m + 4));
      roomList.UpdateFromChannelCreated(m);
      return;
    case TQN_CHANNEL_DELETED: {
      if (!needs(4, "TQN_CHANNEL_DELETED")) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      LobbyLog("TQN_CHANNEL_DELETED commId=", commId);
      roomList.RemoveRoom(commId);
      const cTQN_RoomRecord rec = room.Record();
      // The room has left the list in either case; the disconnect follows only when it is the room
      // we are in.
      if (rec.commId == commId && rec.inRoom) room.SoftDisconnect(commId);
      return;
    }
    case TQN_READY_LIST: {
      if (!needs(4, "TQN_READY_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m)), length, 4, 12);
      LobbyLog("TQN_READY_LIST count=", count);
      for (int i = 0; i < count; ++i) {
        LobbyLog("---- recurse");
        // A 12-byte entry has the layout of a TQN_READY_FOR_GAME message and goes back through the
        // dispatcher as one, so it meets the same checks. With 40 bytes, 36 / 12 allows three
        // entries, at 4, 16 and 28. The recursion stays one level deep, as that command does not
        // dispatch further.
        OnCommand(TQN_READY_FOR_GAME, m + 4 + static_cast<size_t>(i) * 12, 12);
      }
      return;
    }
    case TQN_USER_LIST:
      if (!needs(8, "TQN_USER_LIST")) return;
      LobbyLog("TQN_USER_LIST commId=", static_cast<int32_t>(Le32(m)), " count:", static_cast<int32_t>(Le32(m + 4)));
      OnUserList(m, length);
      return;
    case TQN_SERVER_LIST: {
      if (!needs(4, "TQN_SERVER_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m)), length, 4, kTQNServerRecordSize);
      LobbyLog("TQN_SERVER_LIST count=", count);
      roomList.UpdateFromServers(m + 4, count);
      return;
    }
    case TQN_CHANNEL_DENIED:
      LobbyLog("TQN_CHANNEL_DENIED Ignore it");
      return;
    case TQN_CHANNEL_GRANTED:
      if (!needs(4, "TQN_CHANNEL_GRANTED")) return;
      LobbyLog("TQN_CHANNEL_GRANTED commId=", static_cast<int32_t>(Le32(m)));
      return;
    case TQN_CHANNEL_CONDITIONAL:
      if (!needs(4, "TQN_CHANNEL_CONDITIONAL")) return;
      LobbyLog("TQN_CHANNEL_CONDITIONAL commId=", static_cast<int32_t>(Le32(m)));
      roomList.Ensure(static_cast<int32_t>(Le32(m)));
      return;
    case TQN_CHANNEL_UPDATE:
      if (!needs(kTQNChannelUpdateSize, "TQN_CHANNEL_UPDATE")) return;
      LobbyLog("TQN_CHANNEL_UPDATE commId=", static_cast<int32_t>(Le32(m)));
      roomList.UpdateFromChannelUpdate(m, currentUser.id);
      return;
    case TQN_FORCE_LEAVE_CHANNEL: {
      if (!needs(8, "TQN_FORCE_LEAVE_CHANNEL")) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      LobbyLog("TQN_FORCE_LEAVE_CHANNEL commId=", commId, " from:", Le32(m + 4));
      if (commId == room.CommId()) {
        // Stored before the disconnect, so whoever handles the leaving can already read it.
        room.bootedBy = Le32(m + 4);
        room.SoftDisconnect(commId);
      }
      return;
    }
    case TQN_USER_LOCATION: {
      if (!needs(8, "TQN_USER_LOCATION")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, 4);
      LobbyLog("TQN_USER_LOCATION count=", count);
      for (int i = 0; i < count; ++i) LobbyLog("          ch: ", Le32(m + 8 + 4 * i));
      return;
    }
    case TQN_GAME_SERVER_STARTED:
    case TQN_GAME_SERVER_TERMINATED:
    case TQN_GAME_SERVER_STATE_CHANGE: {
      const bool change = opcode == TQN_GAME_SERVER_STATE_CHANGE;
      // A state change carries its state in byte 8, so it needs 9 bytes where the others need 4.
      // Started and terminated have no such byte and are stored as states 4 and 1.
      if (!needs(change ? 9 : 4, "TQN_GAME_SERVER")) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      const uint8_t state = change ? m[8] : opcode == TQN_GAME_SERVER_STARTED ? 4 : 1;
      LobbyLog(change ? "TQN_GAME_SERVER_STATE_CHANGE commId=" : opcode == TQN_GAME_SERVER_STARTED
                                                                  ? "TQN_GAME_SERVER_STARTED commId="
                                                                  : "TQN_GAME_SERVER_TERMINATED commId=",
               commId, " state:", static_cast<int>(state));
      roomList.SetGameState(commId, state);
      // The room list takes the state for whichever room is named, the room's own record only for
      // the selected one.
      if (commId == room.CommId()) room.EditRecord([&](cTQN_RoomRecord& r) { r.gameState = state; });
      return;
    }
    case TQN_SLOT_UPDATE:
      LobbyLog("TQN_SLOT_UPDATE");
      return;
    case TQN_SLOT_LIST: {
      if (!needs(4, "TQN_SLOT_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m)), length, 4, 16);
      LobbyLog("TQN_SLOT_LIST count=", count);
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = m + 4 + static_cast<size_t>(i) * 16;
        LobbyLog(" commId:", Le32(e), " user:", Le32(e + 4), " slot:", Le32(e + 8), Le32(e + 12) ? " Add" : " Remove");
      }
      return;
    }
    case TQN_CHANNEL_MASTER: {
      if (!needs(8, "TQN_CHANNEL_MASTER")) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      const uint32_t masterId = Le32(m + 4);
      LobbyLog("TQN_CHANNEL_MASTER commId=", commId, " master:", masterId);
      const cTQN_RoomRecord rec = room.Record();
      // The selected room follows the new master while joined or joining; the room list below is
      // told for whichever room the message names.
      if ((rec.inRoom || room.connecting.load()) && rec.commId == commId) {
        room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = masterId; });
        room.userList.SetMaster(masterId);
        if (masterId == room.ownUser.id) room.ownUser.master = 1;
      }
      roomList.SetMaster(commId, masterId);
      return;
    }
    case TQN_MINI_USER_LIST: {
      if (!needs(8, "TQN_MINI_USER_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, kTQNUserInfoSize);
      LobbyLog("TQN_MINI_USER_LIST commId=", static_cast<int32_t>(Le32(m)), " count:", count);
      // Starts the server's list afresh from ids and names alone. Entries keep the full
      // kTQNUserInfoSize stride, though just their first 36 bytes matter here.
      // TQN_INC_MINI_USER_LIST adds to the list without this Clear.
      userList.Clear();
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = m + 8 + static_cast<size_t>(i) * kTQNUserInfoSize;
        LobbyLog("  adding:", Le32(e), " ", Name32(e + 4));
        userList.SetName(Le32(e), reinterpret_cast<const char*>(e + 4));
      }
      return;
    }
    case TQN_INC_MINI_USER_LIST: {
      if (!needs(8, "TQN_INC_MINI_USER_LIST")) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      // Only commId 0, the server's own list, is accepted; a room's id is refused before anything
      // changes.
      if (commId != 0) {
        LobbyLog("BUG: should never get a mini Inc user list for commId: ", commId);
        return;
      }
      const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, kTQNUserInfoSize);
      LobbyLog("TQN_INC_MINI_USER_LIST count:", count);
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = m + 8 + static_cast<size_t>(i) * kTQNUserInfoSize;
        LobbyLog("    add - user: ", Name32(e + 4), " Id: ", Le32(e));
        userList.SetName(Le32(e), reinterpret_cast<const char*>(e + 4));
      }
      return;
    }
    case TQN_DEC_MINI_USER_LIST: {
      if (!needs(4, "TQN_DEC_MINI_USER_LIST")) return;
      // This message has no commId: the count stands at 0 and the ids follow from 4. ForgetUser
      // takes them out of the selected room as well.
      const int count = Bounded(static_cast<int32_t>(Le32(m)), length, 4, 4);
      LobbyLog("TQN_DEC_MINI_USER_LIST count:", count);
      for (int i = 0; i < count; ++i) {
        const uint32_t userId = Le32(m + 4 + 4 * i);
        LobbyLog("    del userId: ", userId);
        ForgetUser(userId);
      }
      return;
    }
    case TQN_SERVER_DISCONNECTED:
      // The error word is optional: a shorter message logs 0 and the disconnect still follows.
      LobbyLog("TQN_SERVER_DISCONNECTED err:", length >= 4 ? static_cast<int32_t>(Le32(m)) : 0);
      SoftDisconnect();
      return;
    case TQN_RIFF_LIST: {
      if (!needs(8, "TQN_RIFF_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, kTQNRiffInfoSize);
      LobbyLog("TQN_RIFF_LIST count=", count);
      // The records start at 8 because the count is the second word; TQN_MINI_RIFF_LIST has its
      // count first and its records at 4.
      roomList.UpdateFromRiffs(m + 8, count);
      return;
    }
    case TQN_GAME_SERVERS_LIST: {
      if (!needs(8, "TQN_GAME_SERVERS_LIST")) return;
      const int32_t servers = static_cast<int32_t>(Le32(m + 4));
      LobbyLog("TQN_GAME_SERVERS_LIST count=", servers);
      // An empty list moves the selected room to state 8 in both the room list and its record. The
      // count is just compared with 0, so it is not bounded; other values change nothing.
      if (servers == 0) {
        const int32_t commId = room.CommId();
        roomList.SetGameState(commId, 8);
        room.EditRecord([&](cTQN_RoomRecord& r) { r.gameState = 8; });
      }
      return;
    }
    case TQN_STATISTICS:
      LobbyLog("TQN_STATISTICS Ignore it");
      return;
    case TQN_MINI_RIFF_LIST: {
      if (!needs(4, "TQN_MINI_RIFF_LIST")) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m)), length, 4, kTQNMiniRiffSize);
      LobbyLog("TQN_MINI_RIFF_LIST count=", count);
      roomList.UpdateFromMiniRiffs(m + 4, count);
      return;
    }
    case TQN_SYSTEM_ERROR:
      if (!needs(16, "TQN_SYSTEM_ERROR")) return;
      LobbyLog("TQN_SYSTEM_ERROR commId=", Le16(m), " opCode:", Le32(m + 4), " Err:", static_cast<int32_t>(Le32(m + 12)));
      return;
    default:
      LobbyLog("UnHandled Command: 0x", NetHex{opcode});
      return;
  }
}

void cTQN_Server::OnChatMessage(int32_t commId, uint32_t senderId, uint32_t typeWord, const uint8_t* data,
                                int32_t length) {
  const uint32_t type = typeWord & 0xFFFF;
  // A null message or a negative length counts as empty. The logged text ends at a terminator or
  // at the length, whichever comes first, so the sender need not terminate it.
  if (!data || length < 0) length = 0;
  // The text as far as it goes, never past the message.
  const std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")),
                         data ? ::strnlen(reinterpret_cast<const char*>(data), length) : 0);
  LobbyLog("----Msg (", serverId.load(), ",", commId, ") from(", senderId, "): ", text);
  // Looks the sender up in the user list given with the message list; an unknown sender gets an
  // empty name and the message is still kept. The name points into the local sender, which lives
  // until Add has returned. Add gets the data at its full length, not the text cut for the log.
  auto addTo = [&](cTQN_UserList& users, cTQN_MessageList& messages) {
    cTQN_User sender;
    const char* name = users.FindCopy(senderId, &sender) ? sender.name : "";
    messages.Add(senderId, name, static_cast<uint16_t>(type), data, static_cast<uint32_t>(length));
  };
  switch (type) {
    case 138: case 144: case 146: case 148: case 150: case 154:
      // These types go to the server's messages for commId 0 and to the room's for the selected
      // room; for another room they are dropped. Types 147 and 152 go to the server's messages
      // whatever the commId.
      if (commId == 0) addTo(userList, messageList);
      if (commId == room.CommId()) addTo(room.userList, room.messageList);
      return;
    case 147: case 152:
      addTo(userList, messageList);
      return;
    default:
      LobbyLog("Unhandled chat message: 0x", NetHex{type});
      return;
  }
}

// ---- The game server's commands: the race's joined and left users ----

void cTQN_GameServer::OnCommand(uint32_t opcodeWord, const uint8_t* m, int32_t length) {
  // The base class handles the command first, so its lists are up to date before the race's are
  // touched. Its refusal of a short message does not stop this function, and the length it zeroes
  // for a null message is its own copy, so both are checked again here.
  cTQN_Server::OnCommand(opcodeWord, m, length);
  if (!m) return;
  const uint32_t opcode = opcodeWord & 0xFFFF;
  switch (opcode) {
    case TQN_USER_LEFT_CHANNEL:
      if (length < 8) return;
      LobbyLog("GameServer adding user to mUserList_Removed\n");
      // Just the user id is taken from a leave message, so the removed list gets a placeholder
      // instead of a full user.
      mUserList_Removed.AddPlaceholder(Le32(m));
      return;
    case TQN_USER_JOINED_CHANNEL:
      if (length < kTQNChannelJoinSize) return;
      LobbyLog("GameServer adding user to mUserList_Added\n");
      mUserList_Added.AddOrUpdateJoin(m);
      return;
    case TQN_USER_LIST:
    case TQN_MINI_USER_LIST: {
      if (length < 8) return;
      const int32_t commId = static_cast<int32_t>(Le32(m));
      LobbyLog("TQN_USER_LIST commId=", commId);
      // Only the server's own list restarts mUserList_Added; a room's list is left to the base
      // class. mUserList_Removed keeps its entries here.
      if (commId != 0) return;
      const int count = Bounded(static_cast<int32_t>(Le32(m + 4)), length, 8, kTQNUserInfoSize);
      mUserList_Added.Clear();
      for (int i = 0; i < count; ++i) mUserList_Added.AddOrUpdateInfo(m + 8 + static_cast<size_t>(i) * kTQNUserInfoSize);
      return;
    }
    default:
      return;
  }
}
