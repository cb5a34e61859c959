/*
 * Carries race traffic between the game and the database server. Entry functions post an event
 * with its arguments, the DbOn handlers free any argument block and send the message through the
 * Now functions, and the reply handlers put a code or the address of a result block into the
 * caller's status word. Requests that expect an answer register that word when they are sent, and
 * the reply handlers claim it before anything else. Notices and car results register none, so
 * their callers learn just whether the post worked. A lobby lookup must be installed before a race
 * can be requested.
 */
#include "db/dbrace.h"

#include <atomic>
#include <cstring>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "db/dbcode.h"
#include "db/dbparts.h"
#include "db/dbserver.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

constexpr uint32_t kJoinRaceGone = 231;
constexpr uint32_t kResultBlockSize = 36;
// A pushed entry is the 36-byte block plus a 16-bit value, so entry i starts at payload offset 6 +
// 38 * i and the six entries end at 234.
constexpr uint32_t kResultEntrySize = 38;
constexpr uint32_t kPartIdInBlock = 26;

// Null until DbSetLobbyTypeSource is called, and until then DbSendRaceRequestNow refuses each
// request. It is atomic so that it can be installed on one thread while another one sends.
std::atomic<DbLobbyTypeFn> gLobbyType{nullptr};

bool OnlineMode() { return DbGetMode() == kDbModeOnline; }
DbStatusWord* Word3(const DbEvent* event) { return DbEventStatus(event, kDbStatusWord3); }

// The arguments of a car's result, with its own copy of the data, until the database thread sends it.
struct RaceResultArgs {
  uint32_t persona, raceId;
  int32_t finalTime, speed100, average, elapsed;
  uint32_t checkFlags;
  int32_t length;
  // Null when length is 0. This is a separate allocation, so it has to be freed before the struct
  // that points to it.
  uint8_t* data;
};

struct RaceRequestArgs {
  uint32_t lobbyId;
  uint8_t flagB, flagC;
  uint32_t valueD, valueE;
};

struct RaceJoinArgs {
  uint32_t raceId, value;
  uint8_t byteA, byteB;
};

struct RaceSetupArgs {
  // Bytes 0 and 1 are carried along but not sent: the message id takes their place.
  uint8_t record[kDbRaceSetupSize];
};

struct Race229Args {
  uint32_t value;
  uint8_t fields[20];
};

// For notices whose arguments fit in the event itself, so there is nothing to free afterwards. The
// second value travels in word3, where the requests keep their status address; these events
// therefore have no status to answer.
int PostNotice(int id, uint32_t first, uint32_t second) {
  if (!OnlineMode()) return DB_FAILURE;
  return DbPostEvent(DbEvent{id, static_cast<intptr_t>(first), static_cast<intptr_t>(second), 0, 0});
}

// Posts a request with a copy of its arguments; 3 at once (nothing posted) when not online.
template <typename Args>
int PostOnline(int id, const Args& args, DbStatusWord* status) {
  if (!OnlineMode()) {
    // The word is set as well as the return value, so a caller who looks at the status alone still
    // sees the refusal.
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  return DbPostCopy(id, args, status);
}

// A message of `size` bytes with its id, zeros after; null when none can be had.
KMessage* NewMessage(uint16_t id, uint32_t size, uint8_t** payload) {
  KMessage* msg;
  if (!DbAllocMsg(&msg, payload, size)) return nullptr;
  // Cleared before the id is stored, because the id is part of the payload. A car's result without
  // data relies on these zeros for its last byte.
  std::memset(*payload, 0, size);
  commlib::StoreLE16(*payload, id);
  return msg;
}

// Sends a request whose reply answers `status`; 3 into it when it cannot be sent.
int SendPending(KMessage* msg, DbStatusWord* status) {
  // A null message is accepted, so the builders can pass on a failed NewMessage without a return
  // of their own. On success the status is left untouched here and the reply handler answers it.
  const int r = msg ? DbSendMsg(msg, nullptr, status, 1, nullptr) : DB_FAILURE;
  if (r != DB_SUCCESS) DbSetStatus(status, DB_FAILURE);
  return r;
}

// Makes a zeroed result block that carries its own memory handle, so the block can be freed later
// from its address. Result must be plain data with an `own` member. The handle is stored after the
// clearing, which would otherwise wipe it. Null when memory runs out.
template <typename Result>
Result* NewResult() {
  DbMemHandle* own = DbMemAlloc(sizeof(Result));
  if (!own) return nullptr;
  auto* result = static_cast<Result*>(own->data);
  std::memset(result, 0, sizeof(Result));
  result->own = own;
  return result;
}

// The code of a join the server refused, by its result word.
int JoinRefusal(uint32_t result) {
  switch (result) {
    case 133: return DB_NOT_ENOUGH_MONEY;
    case 162: return DB_PLAYER_NO_VEHICLE;
    case 189: return DB_INVALID_CAR_CLASS;
    case 190: return DB_INVALID_DRIVER_CLASS;
    case 191: return DB_INVALID_CAR;
    case kJoinRaceGone: return DB_INVALID_RACE_ID;
    case 238: return DB_TOO_MANY_PLAYERS;
    default: return DB_FAILURE;
  }
}

// Reads the result at bytes 4 to 7, hence the minimum of 8. A shorter refusal gives 0, which
// neither JoinRefusal nor the set-up reply singles out, so it ends as DB_FAILURE.
uint32_t ResultWord(KMessage* msg, const uint8_t* payload) {
  return msg->Len() >= 8 ? commlib::LoadLE32(payload + 4) : 0;
}

}  // namespace

void DbSetLobbyTypeSource(DbLobbyTypeFn source) { gLobbyType = source; }

// ---- entry functions ----

int DbRequestRace(uint32_t lobbyId, uint8_t flagB, uint8_t flagC, uint32_t valueD, uint32_t valueE,
                  DbStatusWord* status) {
  return PostOnline(230, RaceRequestArgs{lobbyId, flagB, flagC, valueD, valueE}, status);
}

int DbRaceJoin(uint32_t raceId, uint32_t value, uint8_t byteA, uint8_t byteB, DbStatusWord* status) {
  return PostOnline(218, RaceJoinArgs{raceId, value, byteA, byteB}, status);
}

int DbSendRaceSetup(const uint8_t record[kDbRaceSetupSize], DbStatusWord* status) {
  RaceSetupArgs copy{};
  // Tested before the copy, which reads the full 70 bytes.
  if (!record) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  std::memcpy(copy.record, record, kDbRaceSetupSize);
  return PostOnline(232, copy, status);
}

int DbSendRaceResults(uint32_t personaId, uint32_t raceId, int32_t finalTime, int32_t speed100, int32_t average,
                      int32_t elapsed, uint32_t checkFlags, int32_t length, const uint8_t* data) {
  if (!OnlineMode()) return DB_FAILURE;
  // A negative length or missing data does not stop the result: the car's times are still sent,
  // just without the data.
  if (length < 0 || (length > 0 && !data)) length = 0;
  // A travel map that cannot fit in one message is refused, not sent cut.
  if (kDbRaceResultsHeader + uint64_t(length) > kMaxFrameLength) return DB_FAILURE;
  // The data pointer starts as null, so the pair can be released with delete[] and delete from
  // here on, whether or not the second allocation happened.
  auto* args = new (std::nothrow) RaceResultArgs{personaId, raceId, finalTime, speed100, average,
                                                 elapsed,   checkFlags, length, nullptr};
  if (!args) return DB_OUT_OF_MEMORY;
  if (length > 0) {
    args->data = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (!args->data) {
      delete args;
      return DB_OUT_OF_MEMORY;
    }
    std::memcpy(args->data, data, static_cast<size_t>(length));
  }
  // The queue holds the arguments as a plain integer, so it is given a function that knows how to
  // free both blocks. DbOnRaceResults frees them itself once it handles the event.
  const int r = DbPostEvent(DbEvent{234, reinterpret_cast<intptr_t>(args), 0, 0, 0}, kDbStatusNone, [](intptr_t arg) {
    auto* a = reinterpret_cast<RaceResultArgs*>(arg);
    delete[] a->data;
    delete a;
  });
  // After a failed post both blocks still belong to this function.
  if (r != DB_SUCCESS) {
    delete[] args->data;
    delete args;
  }
  return r;
}

int DbLeaveRace(uint32_t raceId) { return PostNotice(235, raceId, 0); }
int DbRaceNotice335(uint32_t raceId) { return PostNotice(335, raceId, 0); }
int DbRaceNotice427(uint32_t raceId, uint32_t personaId) { return PostNotice(427, raceId, personaId); }
int DbRaceAgain(uint32_t raceId) { return PostNotice(336, raceId, 0); }

int DbRaceMsg229(uint32_t value, const uint8_t fields[20]) {
  if (!OnlineMode()) return DB_FAILURE;
  auto* args = new (std::nothrow) Race229Args{value, {}};
  if (!args) return DB_OUT_OF_MEMORY;
  // Without fields the 20 bytes keep the zeros of the initializer.
  if (fields) std::memcpy(args->fields, fields, sizeof args->fields);
  const int r = DbPostEvent(DbEvent{229, reinterpret_cast<intptr_t>(args), 0, 0, 0}, kDbStatusNone,
                            [](intptr_t arg) { delete reinterpret_cast<Race229Args*>(arg); });
  if (r != DB_SUCCESS) delete args;
  return r;
}

int DbPitKeepAlive(uint32_t raceId) { return DbPostEvent(DbEvent{448, static_cast<intptr_t>(raceId), 0, 0, 0}); }

void DbFreeRaceRequest(intptr_t result) { DbMemFreeResult(result); }
void DbFreeRaceJoin(intptr_t result) { DbMemFreeResult(result); }
void DbFreeRaceSetupResult(intptr_t result) { DbMemFreeResult(result); }

// ---- sends ----

int DbSendRaceRequestNow(uint32_t lobbyId, uint8_t flagB, uint8_t flagC, uint32_t valueD, uint32_t valueE,
                         DbStatusWord* status) {
  if (!OnlineMode()) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  // Read once into a local, so the null test and the call use the same function even if another is
  // installed in between. This runs at sending time: DbRequestRace may already have reported a
  // successful post when an unknown lobby puts DB_FAILURE into the status.
  const DbLobbyTypeFn lobbyType = gLobbyType;
  if (!lobbyType || lobbyType(lobbyId) == 0) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  uint8_t* p;
  KMessage* msg = NewMessage(230, kDbRaceRequestSize, &p);
  if (msg) {
    // The wire order differs from the parameters: valueD comes before the two flags. After the id
    // the fields sit at 2, 6, 10, 11 and 12, which fills the 16 bytes exactly.
    commlib::StoreLE32(p + 2, lobbyId);
    commlib::StoreLE32(p + 6, valueD);
    p[10] = flagB;
    p[11] = flagC;
    commlib::StoreLE32(p + 12, valueE);
  }
  return SendPending(msg, status);
}

int DbSendRaceJoinNow(uint32_t raceId, uint32_t value, uint8_t byteA, uint8_t byteB, DbStatusWord* status) {
  if (!OnlineMode()) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  uint8_t* p;
  KMessage* msg = NewMessage(218, kDbRaceJoinSize, &p);
  if (msg) {
    commlib::StoreLE32(p + 2, raceId);
    commlib::StoreLE32(p + 6, value);
    p[10] = byteA;
    p[11] = byteB;
  }
  return SendPending(msg, status);
}

int DbSendRaceSetupNow(const uint8_t record[kDbRaceSetupSize], DbStatusWord* status) {
  if (!OnlineMode() || !record) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  uint8_t* p;
  KMessage* msg = NewMessage(232, kDbRaceSetupSize, &p);
  if (msg) {
    // Both sides start at byte 2 to keep the id NewMessage wrote; the other 68 bytes go out as
    // given.
    std::memcpy(p + 2, record + 2, kDbRaceSetupSize - 2);
  }
  return SendPending(msg, status);
}

// These short forms pass no status word, so the return value is the caller's sole report.
int DbSendLeaveRaceNow(uint32_t raceId) { return DbSendShortMsg(235, raceId, 0, nullptr, 0); }
int DbSendRaceNotice335Now(uint32_t raceId) { return DbSendShortMsg(335, raceId, 0, nullptr, 0); }
int DbSendRaceNotice427Now(uint32_t raceId, uint32_t personaId) {
  return DbSendShortMsg(427, raceId, personaId, nullptr, 0);
}
int DbSendRaceAgainNow(uint32_t raceId) { return DbSendShortMsg(336, raceId, 0, nullptr, 0); }
int DbSendRaceMsg229Now(uint32_t value) { return DbSendShortMsg(229, value, 0, nullptr, 0); }

// The length is checked against the full push size first, so the fixed offsets below need no
// checks of their own and a refused payload leaves the item untouched. Bytes beyond 238 are
// ignored.
bool DbConvertRaceResults(const uint8_t* payload, uint32_t length, DbRaceResultsItem* item) {
  if (!payload || !item || length < kDbRaceResultsPushSize) return false;
  std::memset(static_cast<void*>(item), 0, sizeof *item);
  item->msgId = 237;
  item->raceId = commlib::LoadLE32(payload + 2);
  for (int i = 0; i < 6; ++i) {
    const uint8_t* in = payload + 6 + i * kResultEntrySize;
    DbRaceResultEntry& out = item->entries[i];
    std::memcpy(out.block, in, kResultBlockSize);
    out.value = commlib::LoadLE16(in + kResultBlockSize);
    PartRecord& part = out.part;
    const tDbPartRecordHooks& parts = DbPartRecordHooks();
    if (parts.emptyPart) parts.emptyPart(&part);  // else it stays as cleared above
    // Set after emptyPart, so that nothing the hook writes can replace the id, and before
    // fillCatalogFields, which is handed the record and not the id itself. For entry 0 the id is
    // at payload offset 6 + 26 = 32. An id of 0 skips the catalogue.
    part.mBrandedPartId = commlib::LoadLE32(in + kPartIdInBlock);
    if (part.mBrandedPartId && parts.fillCatalogFields) parts.fillCatalogFields(1, &part, 0, 1, 0);
  }
  // The tail starts where the entries end: 6 + 6 * 38 = 234. The 16-bit value lies at an odd
  // offset, so it goes through LoadLE16 and not through a pointer cast.
  item->byte234 = payload[234];
  item->value235 = commlib::LoadLE16(payload + 235);
  item->byte237 = payload[237];
  return true;
}

// ---- handlers ----

int DbOnRaceRequest(DbEvent* event) {
  // The handler owns the argument block and deletes it on each path. A failure in the send sets
  // the status there; after a successful send the word stays open for DbOnRaceRequestReply.
  auto* args = reinterpret_cast<RaceRequestArgs*>(event->arg);
  int r = DB_FAILURE;
  if (args) r = DbSendRaceRequestNow(args->lobbyId, args->flagB, args->flagC, args->valueD, args->valueE, Word3(event));
  else DbSetStatus(Word3(event), DB_FAILURE);
  delete args;
  return r;
}

int DbOnRaceRequestReply(KMessage* msg, int, int flag, uint8_t* payload) {
  // Without a pending status there is nobody to hand a result to, so none is built.
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  // The id and six 32-bit values need 26 bytes. A zero flag is a refusal, and its reason is not
  // looked at here.
  if (!flag || msg->Len() < 2 + 6 * 4) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* result = NewResult<DbRaceRequestResult>();
  if (!result) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return DB_OUT_OF_MEMORY;
  }
  for (int i = 0; i < 6; ++i) result->values[i] = commlib::LoadLE32(payload + 2 + 4 * i);
  // The word now holds an address instead of a code. The block passes to the caller, who returns
  // it through DbFreeRaceRequest.
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbOnRaceJoin(DbEvent* event) {
  auto* args = reinterpret_cast<RaceJoinArgs*>(event->arg);
  int r = DB_FAILURE;
  if (args) r = DbSendRaceJoinNow(args->raceId, args->value, args->byteA, args->byteB, Word3(event));
  else DbSetStatus(Word3(event), DB_FAILURE);
  delete args;
  return r;
}

int DbOnRaceJoinReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  // If the online mode ended while the join was under way, the status says that the race id is
  // invalid, while the handler itself returns DB_FAILURE.
  if (!OnlineMode()) {
    DbSetStatus(status, DB_INVALID_RACE_ID);
    return DB_FAILURE;
  }
  if (!flag) {
    // For example, a refusal with 133 at bytes 4 to 7 puts DB_NOT_ENOUGH_MONEY into the status.
    DbSetStatus(status, JoinRefusal(ResultWord(msg, payload)));
    return DB_FAILURE;
  }
  // Three values after the id need 14 bytes. A short reply and a failed allocation both leave null
  // here and so give the same code.
  auto* result = msg->Len() >= 2 + 3 * 4 ? NewResult<DbRaceJoinResult>() : nullptr;
  if (!result) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  for (int i = 0; i < 3; ++i) result->values[i] = commlib::LoadLE32(payload + 2 + 4 * i);
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbOnRaceSetup(DbEvent* event) {
  auto* args = reinterpret_cast<RaceSetupArgs*>(event->arg);
  // Without arguments the null record makes the send fail and answer the status, so no separate
  // branch is needed.
  const int r = DbSendRaceSetupNow(args ? args->record : nullptr, Word3(event));
  delete args;
  return r;
}

int DbOnRaceSetupReply(KMessage* msg, int, int flag, uint8_t* payload) {
  DbStatusWord* status = DbTakePendingStatus(msg);
  if (!status) return DB_FAILURE;
  if (!OnlineMode()) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  if (!flag) {
    DbSetStatus(status, ResultWord(msg, payload) == kJoinRaceGone ? DB_INVALID_RACE_ID : DB_FAILURE);
    return DB_FAILURE;
  }
  // Two values and six entries of 5 bytes: a shorter reply is refused.
  if (msg->Len() < 10 + 6 * 5) {
    DbSetStatus(status, DB_FAILURE);
    return DB_FAILURE;
  }
  auto* result = NewResult<DbRaceSetupResult>();
  if (!result) {
    DbSetStatus(status, DB_OUT_OF_MEMORY);
    return DB_OUT_OF_MEMORY;
  }
  result->values[0] = commlib::LoadLE32(payload + 2);
  result->values[1] = commlib::LoadLE32(payload + 6);
  // The entries are packed to 5 bytes each, so the 30 wire bytes are copied in one go. Unlike the
  // loads above, this takes the host to be little-endian.
  std::memcpy(result->entries, payload + 10, sizeof result->entries);
  DbSetStatus(status, reinterpret_cast<intptr_t>(result));
  return DB_SUCCESS;
}

int DbOnRaceResults(DbEvent* event) {
  auto* args = reinterpret_cast<RaceResultArgs*>(event->arg);
  if (!args) return DB_FAILURE;
  int r = DB_FAILURE;
  // With no data the message is 30 + 1 = 31 bytes long, while the length field at 26 still says 0.
  const uint32_t dataSize = args->length > 0 ? static_cast<uint32_t>(args->length) : 1;
  uint8_t* payload;
  KMessage* msg = OnlineMode() ? NewMessage(234, kDbRaceResultsHeader + dataSize, &payload) : nullptr;
  if (msg) {
    // speed100 and average get 16 bits on the wire, so they arrive whole only from 0 to 65535.
    commlib::StoreLE16(payload + 2, static_cast<uint16_t>(args->speed100));
    commlib::StoreLE32(payload + 4, args->raceId);
    commlib::StoreLE32(payload + 8, args->persona);
    commlib::StoreLE32(payload + 12, static_cast<uint32_t>(args->finalTime));
    commlib::StoreLE32(payload + 16, static_cast<uint32_t>(args->elapsed));
    commlib::StoreLE16(payload + 20, static_cast<uint16_t>(args->average));
    commlib::StoreLE32(payload + 22, args->checkFlags);
    commlib::StoreLE32(payload + 26, static_cast<uint32_t>(args->length));
    if (args->length > 0) std::memcpy(payload + kDbRaceResultsHeader, args->data, static_cast<size_t>(args->length));
    r = DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
  }
  // Reached whether or not a message was sent; delete[] accepts the null pointer of a result
  // without data.
  delete[] args->data;
  delete args;
  return r;
}

int DbOnRaceResultsReply(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }

int DbOnLeaveRace(DbEvent* event) {
  // PostNotice tested the mode too, but it may have changed while the event was queued. The
  // handlers of 335, 427 and 336 repeat the test for the same reason.
  if (!OnlineMode()) return DB_FAILURE;
  return DbSendLeaveRaceNow(static_cast<uint32_t>(event->arg));
}

int DbOnRaceNotice335(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  return DbSendRaceNotice335Now(static_cast<uint32_t>(event->arg));
}

int DbOnRaceNotice427(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  // word3 holds the persona id here, put there by PostNotice as its second value.
  return DbSendRaceNotice427Now(static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word3));
}

int DbOnRaceAgain(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  return DbSendRaceAgainNow(static_cast<uint32_t>(event->arg));
}

int DbOnRaceMsg229(DbEvent* event) {
  auto* args = reinterpret_cast<Race229Args*>(event->arg);
  const int r = args && OnlineMode() ? DbSendRaceMsg229Now(args->value) : DB_FAILURE;
  delete args;
  return r;
}

int DbOnPitKeepAlive(DbEvent* event) { return DbSendShortMsg(448, static_cast<uint32_t>(event->arg), 0, nullptr, 0); }

int DbOnRaceResultsPush(KMessage* msg, int, int, uint8_t* payload) {
  // A push of the wrong length is dropped rather than read past its end.
  if (msg->Len() < kDbRaceResultsPushSize) return DB_FAILURE;
  KMessage* item;
  uint8_t* out;
  if (!DbAllocMsg(&item, &out, sizeof(DbRaceResultsItem))) return DB_FAILURE;
  // The item is byte-packed: the message's data holds it as it stands.
  if (!DbConvertRaceResults(payload, msg->Len(), reinterpret_cast<DbRaceResultsItem*>(out)) ||
      DbAsyncQueueMessage(item) != DB_SUCCESS) {
    // The item is released here when it could not be filled or queued; after a successful queueing
    // it is no longer this function's to free.
    DbReleaseMsg(item);
    return DB_FAILURE;
  }
  return DB_SUCCESS;
}
