#include "db/dbrace.h"

#include <cstring>
#include <new>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbcode.h"
#include "db/dbserver.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

bool OnlineMode() { return DbGetMode() == kDbModeOnline; }

// The arguments of a car's result, with its own copy of the data, until the database thread sends it.
struct RaceResultArgs {
  uint32_t persona, raceId;
  int32_t finalTime, speed100, average, elapsed;
  uint32_t checkFlags;
  int32_t length;
  uint8_t* data;
};

// A 10-byte notice: its id and one or two 32-bit values, then zeros.
int SendNotice(uint16_t id, uint32_t first, uint32_t second) {
  KMessage* msg;
  uint8_t* payload;
  if (!DbAllocMsg(&msg, &payload, kDbRaceNoticeSize)) return DB_FAILURE;
  std::memset(payload, 0, kDbRaceNoticeSize);
  commlib::StoreLE16(payload, id);
  commlib::StoreLE32(payload + 2, first);
  commlib::StoreLE32(payload + 6, second);
  return DbSendMsg(msg, nullptr, nullptr, 0, nullptr);
}

int PostNotice(int id, uint32_t first, uint32_t second) {
  if (!OnlineMode()) return DB_FAILURE;
  return DbPostEvent(DbEvent{id, static_cast<intptr_t>(first), static_cast<intptr_t>(second), 0, 0});
}

}  // namespace

int DbSendRaceResults(uint32_t personaId, uint32_t raceId, int32_t finalTime, int32_t speed100, int32_t average,
                      int32_t elapsed, uint32_t checkFlags, int32_t length, const uint8_t* data) {
  if (!OnlineMode()) return DB_FAILURE;
  if (length < 0 || (length > 0 && !data)) length = 0;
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
  const int r = DbPostEvent(DbEvent{234, reinterpret_cast<intptr_t>(args), 0, 0, 0});
  if (r != DB_SUCCESS) {
    delete[] args->data;
    delete args;
  }
  return r;
}

int DbLeaveRace(uint32_t raceId) { return PostNotice(235, raceId, 0); }
int DbRaceNotice335(uint32_t raceId) { return PostNotice(335, raceId, 0); }
int DbRaceNotice427(uint32_t raceId, uint32_t personaId) { return PostNotice(427, raceId, personaId); }

int DbOnRaceResults(DbEvent* event) {
  auto* args = reinterpret_cast<RaceResultArgs*>(event->arg);
  if (!args) return DB_FAILURE;
  int r = DB_FAILURE;
  // The message's length is 16 bits: a travel map that cannot fit is not sent at all.
  const uint32_t dataSize = args->length > 0 ? static_cast<uint32_t>(args->length) : 1;
  KMessage* msg;
  uint8_t* payload;
  if (OnlineMode() && kDbRaceResultsHeader + dataSize <= 0xFFFF &&
      DbAllocMsg(&msg, &payload, kDbRaceResultsHeader + dataSize)) {
    std::memset(payload, 0, kDbRaceResultsHeader + dataSize);
    commlib::StoreLE16(payload, 234);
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
  delete[] args->data;
  delete args;
  return r;
}

int DbOnRaceResultsReply(KMessage*, int, int, uint8_t*) { return DB_SUCCESS; }

int DbOnLeaveRace(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  return SendNotice(235, static_cast<uint32_t>(event->arg), 0);
}

int DbOnRaceNotice335(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  return SendNotice(335, static_cast<uint32_t>(event->arg), 0);
}

int DbOnRaceNotice427(DbEvent* event) {
  if (!OnlineMode()) return DB_FAILURE;
  return SendNotice(427, static_cast<uint32_t>(event->arg), static_cast<uint32_t>(event->word3));
}
