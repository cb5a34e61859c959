// The persona operations of the login interface, all on the login server's base port + 2: the
// customer's persona list and its cursor, one persona's record, selecting and logging out a
// persona, creating, updating and deleting one (each refusal with its own code), and the persona
// map across the shards.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netplay/loginconn.h"
#include "netplay/loginmsgs.h"
#include "netplay/persona.h"
#include "netplay/tqnlog.h"

namespace {

// The customer's personas as the last list reply gave them, and the next one to hand out. No
// list before the first; one thread at a time lists personas.
std::unique_ptr<std::vector<TQNPersonaRecord>> gPersonaList;
// Index of the next record for TQNGetNextGamePersona. The first-persona call hands out record 0
// itself and sets this to 1.
size_t gPersonaCursor = 0;

// A record's name for a log line: the field may be full and unterminated.
std::string NameOf(const TQNPersonaRecord& r) {
  return std::string(r.personaName, strnlen(r.personaName, sizeof r.personaName));
}

// Worked out at each call and not stored, so an operation asks for the current login port when it
// makes its connection.
int PersonaPort() { return CurrentLoginPort() + 2; }

// Connects, sends the request and takes the reply into `conn`: 0, or the failure as it came.
int Exchange(cLoginConnection& conn, TQNMsgBase& request) {
  // A result of 0 says only that a reply arrived: a refusal by the server counts as 0 too, so
  // callers go on to switch on conn.msgId. The connection belongs to the caller and stays usable
  // afterwards, which lets TQNGetFirstGamePersona receive its persona messages after the count.
  int r = conn.Connect();
  if (r != 0) return r;
  if ((r = conn.Send(request)) != 0) return r;
  return conn.ReceiveFromSocket();
}

// The one number a refusal carries (16 or 32 bits); false when the reply is too short for it.
bool ReplyNumber(const cLoginConnection& conn, int bytes, uint32_t& number) {
  // `bytes` must match the message: the persona count is read as 2 bytes, the limits and the
  // delete wait as 4.
  return ReadReplyWord(conn.image().data(), conn.image().size(), bytes, number);
}

// Reads the message `conn` holds at the moment, so the list loop calls it after each receive and
// before the next one.
bool ReplyPersona(const cLoginConnection& conn, TQNPersonaMsg& msg) {
  return ReadPersonaMsg(conn.image().data(), conn.image().size(), msg);
}

// Select and log-out: the same request and the same answers, under their own names.
int PersonaSession(const char* name, uint16_t type, uint32_t customerId, uint32_t gameUserId, uint32_t shardId,
                   TQNIdleCallback idle, intptr_t argument) {
  cLoginConnection conn(name, PersonaPort(), idle, argument);
  // The shard is logged for a log-out only, but both requests send it.
  if (type == TQN_MSG_SELECT_PERSONA)
    NetLogLine(name, ": GameUserId=", gameUserId);
  else
    NetLogLine(name, ": GameUserId=", gameUserId, " ShardId=", shardId);
  // The words go out in this order: customer, persona, shard. The type alone tells the server
  // which of the two operations is meant.
  TQNWordsMsg request(type, {customerId, gameUserId, shardId});
  int r = Exchange(conn, request);
  if (r != 0) return r;
  switch (conn.msgId) {
    case TQN_MSG_OK: return TQN_OK;
    case TQN_MSG_PERSONA_LIMIT: return TQN_USER_NOT_FOUND;
    default:
      NetLogLine("  ", name, ": recved ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
}

// One persona's record by its game user id or by its name.
int PersonaInfo(const char* logName, uint32_t gameUserId, const char* personaName, const char* gameName,
                TQNPersonaRecord* persona, TQNIdleCallback idle, intptr_t argument, bool byName) {
  // `byName` picks the connection's name and the log lines; the request type and the result codes
  // are the same for both kinds of lookup. The caller fills in the key it has, so a lookup by name
  // sends id 0 along with the names.
  cLoginConnection conn(byName ? "TQNGetPersonaInfoByName" : "TQNGetPersonaInfo", PersonaPort(), idle, argument);
  TQNPersonaQueryMsg request(TQN_MSG_PERSONA_INFO);
  request.id = gameUserId;
  // Both texts are cut to the request's fixed fields, so a name longer than its field is looked up
  // in its shortened form.
  CopyBounded(request.gameName, sizeof request.gameName, gameName);
  CopyBounded(request.personaName, sizeof request.personaName, personaName);
  int r = Exchange(conn, request);
  if (r != 0) return r;
  switch (conn.msgId) {
    case TQN_MSG_PERSONA: {
      TQNPersonaMsg reply;
      // The reply is unpacked into a local message first. When it does not read, the caller's
      // record is still as it was.
      if (!ReplyPersona(conn, reply)) {
        NetLogLine(logName, ": the persona does not read (", conn.m_MsgLen, " bytes)");
        return TQN_ERR;
      }
      reply.ToRecord(*persona);
      return TQN_OK;
    }
    case TQN_MSG_USER_NOT_FOUND:
      // Refusals of a lookup by name go unlogged here and the caller sees them in the result code
      // alone.
      if (!byName) NetLogLine(logName, ": invalid user");
      return TQN_USER_NOT_FOUND;
    case TQN_MSG_GAME_NOT_FOUND:
      if (!byName) NetLogLine(logName, ": game not found");
      return TQN_GAME_NOT_FOUND;
    default:
      if (byName)
        NetLogLine("  TQNGetPersonaInfoByName recved ERR msgId: 0x", NetHex{conn.msgId});
      else
        NetLogLine(logName, ": received ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
}

}  // namespace

int32_t cTQNLoginInterface::TQNGetFirstGamePersona(uint32_t customerId, const char* gameName,
                                                   TQNPersonaRecord* persona, TQNIdleCallback idle,
                                                   intptr_t argument) {
  // The parameter codes count positions in this call's own argument list: gameName is the second,
  // persona the third. These checks come before any connection is made, and an earlier list
  // survives them.
  if (!gameName) return TQN_PARAMETER_2_INVALID;
  if (!persona) return TQN_PARAMETER_3_INVALID;
  cLoginConnection conn("TQNGetFirstGamePersona", PersonaPort(), idle, argument);
  NetLogLine("TQNGetFirstGamePersona: CustomerId=", customerId, " GameName=", gameName);
  TQNPersonaQueryMsg request(TQN_MSG_FIRST_PERSONA);
  request.id = customerId;
  CopyBounded(request.gameName, sizeof request.gameName, gameName);
  int r = Exchange(conn, request);
  if (r != 0) return r;
  // Only a count reply goes on to the list. On the other answers, and on a failed exchange above,
  // the function returns before the old list is dropped, so TQNGetNextGamePersona continues
  // through the earlier list. A persona message in place of the count is taken as an empty list.
  switch (conn.msgId) {
    case TQN_MSG_PERSONA_COUNT: break;
    case TQN_MSG_USER_NOT_FOUND: return TQN_USER_NOT_FOUND;
    case TQN_MSG_PERSONA: return TQN_NO_MORE_PERSONAS;
    case TQN_MSG_GAME_NOT_FOUND: return TQN_GAME_NOT_FOUND;
    default:
      NetLogLine("  TQNGetFirstGamePersona: unexpected message: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
  // A count reply replaces the list, whatever follows it.
  gPersonaList.reset();
  // Reset together with the list, so that the two never disagree if one of the returns below is
  // taken.
  gPersonaCursor = 0;
  uint32_t count = 0;
  // The count is a 16-bit number, so the loop below waits for at most 65535 messages.
  if (!ReplyNumber(conn, 2, count)) {
    NetLogLine("  TQNGetFirstGamePersona: the count does not read");
    return TQN_ERR;
  }
  // Leaves no list and does not touch the caller's record. Past this point the list has at least
  // one entry, which the access to element 0 below relies on.
  if (count == 0) return TQN_NO_MORE_PERSONAS;
  // Filled locally and published only when complete. If the third of five personas fails to
  // arrive, the two already read are dropped, gPersonaList stays null and TQNGetNextGamePersona
  // answers TQN_NO_MORE_PERSONAS.
  auto list = std::make_unique<std::vector<TQNPersonaRecord>>();
  for (uint32_t i = 0; i < count; ++i) {
    // Each persona is a message of its own on the same connection; no further request is sent
    // between them.
    if ((r = conn.ReceiveFromSocket()) != 0) return r;
    if (conn.msgId != TQN_MSG_PERSONA) {
      NetLogLine("  TQNGetFirstGamePersona: unexpected message: 0x", NetHex{conn.msgId});
      return TQN_ERR;
    }
    TQNPersonaMsg msg;
    if (!ReplyPersona(conn, msg)) {
      NetLogLine("  TQNGetFirstGamePersona: a persona does not read (", conn.m_MsgLen, " bytes)");
      return TQN_ERR;
    }
    TQNPersonaRecord record;
    // Cleared first so that anything ToRecord does not fill is 0 and not stack content, since the
    // whole record is later copied out to the caller.
    std::memset(&record, 0, sizeof record);
    msg.ToRecord(record);
    NetLogLine("  TQNGetFirstGamePersona: recvd GameUserId:", record.gameUserId, " GameUserName:", NameOf(record));
    list->push_back(record);
  }
  gPersonaList = std::move(list);
  // The caller gets a copy, so changing it does not affect the list. Copying by bytes requires
  // TQNPersonaRecord to stay a plain structure without owning members.
  std::memcpy(persona, &(*gPersonaList)[0], sizeof *persona);
  // Record 0 has just been handed out. With a count of 3, the next two calls to
  // TQNGetNextGamePersona give records 1 and 2, and the one after them gives TQN_NO_MORE_PERSONAS.
  gPersonaCursor = 1;
  return TQN_OK;
}

// Serves from the stored list without any network traffic, which is why the idle callback and its
// argument are ignored. TQNGetFirstGamePersona must have succeeded before, or there is nothing to
// hand out.
int32_t cTQNLoginInterface::TQNGetNextGamePersona(TQNPersonaRecord* persona, TQNIdleCallback, intptr_t) {
  // A null record is answered with the general error here, not with a parameter code as in the
  // other calls.
  if (!persona) return TQN_ERR;
  // The null test must come first because the size is read through the pointer. At the end the
  // cursor stays put, so repeated calls keep giving the same answer until a new list is fetched.
  if (!gPersonaList || gPersonaCursor >= gPersonaList->size()) return TQN_NO_MORE_PERSONAS;
  std::memcpy(persona, &(*gPersonaList)[gPersonaCursor++], sizeof *persona);
  return TQN_OK;
}

int32_t cTQNLoginInterface::TQNSelectGamePersona(uint32_t customerId, uint32_t gameUserId, uint32_t shardId,
                                                 TQNIdleCallback idle, intptr_t argument) {
  return PersonaSession("TQNSelectGamePersona", TQN_MSG_SELECT_PERSONA, customerId, gameUserId, shardId, idle,
                        argument);
}

int32_t cTQNLoginInterface::TQNLogOutGameUser(uint32_t customerId, uint32_t gameUserId, uint32_t shardId,
                                              TQNIdleCallback idle, intptr_t argument) {
  return PersonaSession("TQNLogOutGameUser", TQN_MSG_LOGOUT_PERSONA, customerId, gameUserId, shardId, idle,
                        argument);
}

int32_t cTQNLoginInterface::TQNGetPersonaInfo(uint32_t gameUserId, TQNPersonaRecord* persona, TQNIdleCallback idle,
                                              intptr_t argument) {
  if (!persona) return TQN_PARAMETER_2_INVALID;
  NetLogLine("TQNGetPersonaInfo()");
  NetLogLine("TQNGetPersonaInfo()", ": GameUserId=", gameUserId);
  return PersonaInfo("TQNGetPersonaInfo()", gameUserId, "", "", persona, idle, argument, false);
}

int32_t cTQNLoginInterface::TQNGetPersonaInfoByName(const char* personaName, const char* gameName,
                                                    TQNPersonaRecord* persona, TQNIdleCallback idle,
                                                    intptr_t argument) {
  if (!personaName) return TQN_PARAMETER_1_INVALID;
  if (!gameName) return TQN_PARAMETER_2_INVALID;
  if (!persona) return TQN_PARAMETER_3_INVALID;
  NetLogLine("TQNGetPersonaInfoByName: GameUserName=", personaName, " GameName=", gameName);
  // Id 0 accompanies the names; the last argument selects the by-name logging in PersonaInfo.
  return PersonaInfo("TQNGetPersonaInfoByName", 0, personaName, gameName, persona, idle, argument, true);
}

int32_t cTQNLoginInterface::TQNCreateGamePersona(uint32_t customerId, const char* gameName,
                                                 TQNPersonaRecord* persona, uint32_t* shardLimit,
                                                 TQNIdleCallback idle, intptr_t argument) {
  constexpr const char* kName = "TQNCreateGamePersona";
  if (!gameName) return TQN_PARAMETER_2_INVALID;
  if (!persona) return TQN_PARAMETER_3_INVALID;
  // Saved now because ToRecord overwrites the whole record on success, and the shard is put back
  // after it.
  const uint32_t keptShard = persona->shardId;
  // Written into the caller's record before the request is built from it, so the request carries
  // this customer and not whatever the record held. The change remains in the record even when the
  // creation is refused.
  persona->customerId = customerId;
  cLoginConnection conn(kName, PersonaPort(), idle, argument);
  NetLogLine(kName, ": ID=", customerId, " username=", NameOf(*persona), " gamename=", gameName);
  TQNPersonaCreateMsg request(*persona, gameName);
  int r = Exchange(conn, request);
  if (r != 0) return r;
  NetLogLine("  ", kName, ": returned message idd was ", conn.msgId);
  uint32_t number = 0;
  // Cases whose reply carries data leave the switch with `break` when that data does not read, and
  // end in the log line and TQN_ERR below. A new case with a payload should follow the same path;
  // the other cases return directly.
  switch (conn.msgId) {
    case TQN_MSG_PERSONA_CREATED: {
      TQNPersonaMsg reply;
      if (!ReplyPersona(conn, reply)) break;
      reply.ToRecord(*persona);
      persona->shardId = keptShard;  // the caller's shard stays, whatever the reply names
      NetLogLine(kName, ": persona created");
      return TQN_OK;
    }
    case TQN_MSG_DUPLICATE:
      NetLogLine(kName, ": error: user already exists.");
      return TQN_ERR_DUP_USER;
    case TQN_MSG_USER_NOT_FOUND:
      NetLogLine(kName, ": error: user not found.");
      return TQN_USER_NOT_FOUND;
    case TQN_MSG_PERSONA_DB_ERROR:
      NetLogLine(kName, ": error: database error.");
      return TQN_DATABASE_ERROR;
    case TQN_MSG_PERSONA_LIMIT:
      // The number is read before the global is changed, so a short reply leaves the previous
      // maximum in place. TQNGetPersonaMaps sets the same global from its map.
      if (!ReplyNumber(conn, 4, number)) break;
      gMaxPersonaCount = int32_t(number);
      NetLogLine(kName, ": error: user has maxed out personas (", number, " allowed).");
      return TQN_NO_MORE_PERSONAS;
    case TQN_MSG_PERSONA_PROXY_ERROR:
      NetLogLine(kName, ": error: could not communicate with Global Proxy.");
      return TQN_BAD_COMM_CHANNEL;
    case TQN_MSG_NAME_FILTHY:
      NetLogLine(kName, ": supplied name failed filth filter test.");
      return TQN_NAME_FILTHY;
    case TQN_MSG_NAME_INVALID:
      NetLogLine(kName, ": supplied name contains invalid characters.");
      return TQN_NAME_INVALID_CHARACTERS;
    case TQN_MSG_NAME_RESERVED:
      NetLogLine(kName, ": error: supplied name violated the reserved word list.");
      return TQN_NAME_RESERVED;
    case TQN_MSG_SHARD_LIMIT:
      if (!ReplyNumber(conn, 4, number)) break;
      // The output is optional and is written in this case alone. On other results the caller's
      // variable keeps its old value.
      if (shardLimit) *shardLimit = number;
      NetLogLine(kName, ": error: user has maxed out personas on this shard (", number, " allowed).");
      return TQN_SHARD_PERSONA_LIMIT;
    case TQN_MSG_SHARD_CLOSED:
      // The record has not been filled from a reply on this path, so the logged shard is the one
      // the caller asked for.
      NetLogLine(kName, ": error: Persona creation is currently disabled on this shard =", persona->shardId);
      return TQN_PERSONA_CREATION_DISABLED;
    default:
      NetLogLine(kName, ": unhandled Err in Recv, msg_len=", conn.m_MsgLen, " msg_id=", NetHex{conn.msgId});
      return TQN_ERR;
  }
  // A reply whose number or persona runs past its end.
  NetLogLine(kName, ": the reply 0x", NetHex{conn.msgId}, " does not read (", conn.m_MsgLen, " bytes)");
  return TQN_ERR;
}

int32_t cTQNLoginInterface::TQNUpdateGamePersona(TQNPersonaRecord* persona, TQNIdleCallback idle,
                                                 intptr_t argument) {
  if (!persona) return TQN_PARAMETER_1_INVALID;
  cLoginConnection conn("TQNUpdateGamePersona", PersonaPort(), idle, argument);
  NetLogLine("TQNUpdateGamePersona: GameUserId=", persona->gameUserId);
  // Built from the caller's record as it stands. The answer is a bare verdict: nothing from it is
  // copied back into the record.
  TQNPersonaMsg request(*persona, TQN_MSG_UPDATE_PERSONA);
  int r = Exchange(conn, request);
  if (r != 0) return r;
  switch (conn.msgId) {
    case TQN_MSG_OK: return TQN_OK;
    case TQN_MSG_USER_NOT_FOUND: return TQN_USER_NOT_FOUND;
    default:
      NetLogLine("  TQNUpdateGamePersona: recved ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
}

int32_t cTQNLoginInterface::TQNDeleteGamePersona(uint32_t customerId, uint32_t gameUserId, TQNIdleCallback idle,
                                                 intptr_t argument) {
  constexpr const char* kName = "TQNDeleteGamePersona";
  cLoginConnection conn(kName, PersonaPort(), idle, argument);
  NetLogLine(kName, ": GameUserId=", gameUserId);
  TQNWordsMsg request(TQN_MSG_DELETE_PERSONA, {customerId, gameUserId});
  int r = Exchange(conn, request);
  if (r != 0) return r;
  NetLogLine(kName, ": returned message idd was ", conn.msgId);
  switch (conn.msgId) {
    case TQN_MSG_PERSONA_DELETED:
      NetLogLine(kName, ": user deleted");
      return TQN_OK;
    case TQN_MSG_USER_NOT_FOUND:
      NetLogLine(kName, ": error: user not found");
      return TQN_USER_NOT_FOUND;
    case TQN_MSG_PERSONA_DB_ERROR:
      NetLogLine(kName, ": error: database error");
      return TQN_DATABASE_ERROR;
    // The general error is returned here, while TQNCreateGamePersona answers the same message with
    // TQN_BAD_COMM_CHANNEL.
    case TQN_MSG_PERSONA_PROXY_ERROR:
      NetLogLine(kName, ": error: comm error in LoginServer");
      return TQN_ERR;
    case TQN_MSG_DELETE_WAIT: {
      uint32_t seconds = 0;
      if (!ReplyNumber(conn, 4, seconds)) {
        NetLogLine(kName, ": the reply 0x", NetHex{conn.msgId}, " does not read (", conn.m_MsgLen, " bytes)");
        return TQN_ERR;
      }
      // The wait is kept in seconds for the caller to read after TQN_ACCESS_DENIED. The log line
      // shows whole hours rounded down: 5400 seconds appears as 1 hour, and 3599 as 0.
      gDeleteWaitTime = int32_t(seconds);
      NetLogLine(kName, ": error: deletion denied, user must wait ", seconds / 3600, " hours");
      return TQN_ACCESS_DENIED;
    }
    default:
      NetLogLine(kName, ": error: recved ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
}

int32_t cTQNLoginInterface::TQNGetPersonaMaps(uint32_t customerId, TQNPersonaRecord* personas, int16_t* count,
                                              TQNIdleCallback idle, intptr_t argument) {
  constexpr const char* kName = "TQNGetPersonaMaps()";
  NetLogLine(kName);
  cLoginConnection conn("TQNGetPersonaMaps", PersonaPort(), idle, argument);
  // `count` holds the array's room on entry: without it nothing may be written.
  const int room = count && *count > 0 ? *count : 0;
  // Cleared ahead of the checks, so a caller that passed a count finds 0 there on each failure
  // below.
  if (count) *count = 0;
  // A missing array and a missing count share one code, and both are tested before the customer
  // id.
  if (!personas || !count) return TQN_PARAMETER_2_INVALID;
  if (customerId == 0) {
    NetLogLine(kName, ": customerId not set");
    return TQN_PARAMETER_1_INVALID;
  }
  NetLogLine(kName, ": customerId=", customerId);
  TQNWordsMsg request(TQN_MSG_PERSONA_MAPS, {customerId});
  int r = Exchange(conn, request);
  if (r != 0) return r;
  switch (conn.msgId) {
    // In answer to this request the persona message carries the whole map in one piece, so it is
    // parsed with ReadPersonaMap and not as a single persona.
    case TQN_MSG_PERSONA: break;
    case TQN_MSG_USER_NOT_FOUND:
      NetLogLine(kName, ": invalid user");
      return TQN_USER_NOT_FOUND;
    default:
      NetLogLine(kName, ": received ERR msgId: 0x", NetHex{conn.msgId});
      return TQN_ERR;
  }
  // The whole map is read before any record is touched, so a map cut short changes nothing.
  TQNPersonaMapMsg map;
  if (!ReadPersonaMap(conn.image().data(), conn.image().size(), map)) {
    NetLogLine(kName, ": the map does not read (", conn.m_MsgLen, " bytes)");
    return TQN_ERR;
  }
  // Stored once the map has been read, whether or not the entries fit in the caller's array.
  gMaxPersonaCount = map.maximum;
  NetLogLine("  GetPersonaMaps(): got ", map.entries.size(), " personas (max=", unsigned(map.maximum), ").");
  if (map.entries.size() > size_t(room))
    NetLogLine("  GetPersonaMaps(): room for ", room, " of them");
  // Cannot overflow: it stops at `room`, which came from an int16_t.
  int16_t written = 0;
  for (const TQNPersonaMapEntry& e : map.entries) {
    // Surplus entries are left out and the call still succeeds. With room for 4 and a map of 6,
    // the first 4 are written and *count becomes 4.
    if (written >= room) break;
    TQNPersonaRecord& record = personas[written++];
    // Only the customer, persona, shard, value2 and name are set; the record's remaining fields
    // keep what the caller had in them.
    record.customerId = e.customerId;
    record.gameUserId = e.gameUserId;
    record.shardId = e.shardId;
    record.value2 = e.value;
    // Clears the old name first, because the copy below brings no terminator and a shorter name
    // would otherwise keep the tail of the longer one before it.
    std::memset(record.personaName, 0, sizeof record.personaName);
    std::memcpy(record.personaName, e.personaName, strnlen(e.personaName, TQNPersonaMsg::kNameLength));
  }
  *count = written;
  return TQN_OK;
}
