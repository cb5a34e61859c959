// Database status codes and the status word. A status word is pointer-sized: 0..92 is a code, any
// other value the address of a result block (see dbmem.h) that its receiver frees.
#pragma once
#include <atomic>
#include <cstdint>

enum DbStatusCode : int {
  DB_STATUS_NULL = 0,
  DB_SUCCESS = 1,
  DB_TASK_EXECUTING = 2,
  DB_FAILURE = 3,
  DB_INTERNAL_ERROR = 3,
  DB_FAILURE_TIMEOUT = 4,
  DB_OUT_OF_MEMORY = 5,
  DB_NO_DATA = 6,
  DB_INVALID_PERSONA = 7,
  DB_INVALID_OWNER = 8,
  DB_INVALID_DEALER = 9,
  DB_INVALID_BODY_TYPE = 10,
  DB_INVALID_HAIR_COLOR = 11,
  DB_INVALID_SKIN_COLOR = 12,
  DB_INVALID_SHIRT_COLOR = 13,
  DB_INVALID_PANTS_COLOR = 14,
  DB_NOT_ENOUGH_MONEY = 15,
  DB_LEVEL_TOO_LOW = 16,
  DB_INELIGIBLE_PERSONA = 17,
  DB_INVALID_PART_TYPE = 19,
  DB_INVALID_PART = 20,
  DB_INCOMPATIBLE = 21,
  DB_CONNECTIONPT_FULL = 22,
  DB_NOT_INSTALLED = 23,
  DB_NOT_REPAIRABLE = 24,
  DB_INVALID_ASSET = 25,
  DB_INVALID_CAR = 26,
  DB_INVALID_CONNECTIONPT = 27,
  DB_ASSET_NOT_OWNED = 28,
  DB_VIOLATE_INVENTORY_CAP = 29,
  DB_VIOLATE_PARTNERS_INVENTORY_CAP = 30,
  DB_VIOLATE_BOTH_INVENTORY_CAPS = 31,
  DB_RACE_FULL = 32,
  DB_EXCEEDED_MAX = 33,
  DB_INVALID_HUB = 34,
  DB_INVALID_CITY = 35,
  DB_INVALID_NEIGHBORHOOD = 36,
  DB_INVALID_ELEMENT = 37,
  DB_INVALID_TRACK_ID = 38,
  DB_INVALID_RACE_ID = 39,
  DB_INVALID_CAR_CLASS = 40,
  DB_INVALID_DRIVER_CLASS = 41,
  DB_PLAYER_NO_VEHICLE = 42,
  DB_PERSONA_NOT_IN_RACE = 43,
  DB_TOO_MANY_PLAYERS = 44,
  DB_RACE_TIME_ALREADY_RECEIVED = 45,
  DB_INVALID_ADCLASS = 46,
  DB_INVALID_AD = 47,
  DB_AD_EXPIRED = 48,
  DB_PLAYER_FINED = 49,
  DB_CAR_IMPOUNDED = 50,
  DB_INVALID_CLUB_NAME = 51,
  DB_INVALID_CLUB_DESC = 52,
  DB_CLUB_NAME_ALREADY_EXISTS = 53,
  DB_INVALID_CLUB = 54,
  DB_NOT_CLUB_MEMBER = 55,
  DB_ALREADY_IN_CLUB = 56,
  DB_STILL_IN_WAITING_PERIOD = 57,
  DB_CAR_IS_CACHED = 70,
  DB_CAR_IS_NOT_CACHED = 71,
  DB_WORLD_PURSE_UNDEFINED = 72,
  DB_INVALID_SEASON_ID = 73,
  DB_NOT_ELIGIBLE_FOR_LEGUE = 74,
  DB_RACER_ALREADY_IN_SEASON = 75,
  DB_SEASON_FULL = 76,
  DB_SEASON_CLOSED = 77,
  DB_SEASON_FINISHED = 78,
  DB_INVALID_SKIN = 79,
  DB_INVALID_SKIN_FOR_VEHICLE = 80,
  DB_VEHICLE_ALREADY_LOCKED = 81,
  DB_VEHICLE_NOT_LOCKED = 82,
  DB_VEHICLE_NOT_IN_JUNKYARD = 83,
  DB_BAD_CLIENT_VERSION = 84,
  DB_NO_SERVERS_AVAILABLE = 85,
  DB_NO_ORACLE_PERSONA_DATA = 86,
  DB_REMOTEDB_ERROR = 87,
  DB_INVALID_SENT_DATA = 88,
  DB_DUPLICATE_PERSONA_NAME = 89,
  DB_LOGIN_DUPLICATE = 90,
  DB_REMOTE_CAR_CACHE_FAILURE = 91,
  DB_NOT_IMPLEMENTED = 92,
};
constexpr int kDbLastStatusCode = 92;

// The caller owns the word and polls it; the database thread writes it once.
using DbStatusWord = std::atomic<intptr_t>;

inline bool DbIsStatusCode(intptr_t value) { return value >= 0 && value <= kDbLastStatusCode; }

// Frees a result block an answer carries in its status word.
using DbResultFree = void (*)(intptr_t result);
// An answer that came to a word whose waiter gave up: its result block is freed with the free the
// waiter left (DbTimeOutRequest), else kept as before. A word posted again is no longer given up.
void DbTakeLateAnswer(DbStatusWord* word, intptr_t value);
void DbForgetGivenUpWord(DbStatusWord* word);
// Null words are ignored. A word whose waiter gave up on it (DB_FAILURE_TIMEOUT) keeps that value
// until it is posted again (2): an answer that comes too late does not overwrite it.
// Tests watch the words' changes through this hook (the game leaves it null). It is told before the
// write, so a waiter that sees the value cannot reuse the word before the change is recorded. Every
// word goes to 2 through here before it is answered, the handlers' own words too, so that the watch
// sees each request start: a word reused at the same address is not taken for one answered twice.
using DbStatusWatch = void (*)(const DbStatusWord* word, intptr_t value);
inline std::atomic<DbStatusWatch> gDbStatusWatch{nullptr};

inline void DbSetStatus(DbStatusWord* word, intptr_t value) {
  if (!word) return;
  const DbStatusWatch watch = gDbStatusWatch.load(std::memory_order_acquire);
  if (value == DB_TASK_EXECUTING) {
    if (word->load() == DB_FAILURE_TIMEOUT) DbForgetGivenUpWord(word);
    if (watch) watch(word, value);
    word->store(value);
    return;
  }
  intptr_t current = word->load();
  if (watch && current != DB_FAILURE_TIMEOUT) watch(word, value);
  while (current != DB_FAILURE_TIMEOUT && !word->compare_exchange_weak(current, value)) {
  }
  // Too late: nobody will take the block, so it goes now.
  if (current == DB_FAILURE_TIMEOUT && !DbIsStatusCode(value)) DbTakeLateAnswer(word, value);
}

// The name of a code, "[Unknown DBStatus]" when it has none.
const char* DbStatusName(intptr_t code);
// 0 "DB_CT_COMPLETE", 1 "DB_CT_PARTIAL", 2 "DB_CT_SINGLE", else "".
const char* DbCtName(int kind);
