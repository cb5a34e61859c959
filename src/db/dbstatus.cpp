/*
 * Turns database status codes and the three DB_CT kinds into constant text. Status names come from
 * a table scanned from the top, kinds from a switch; the two lookups share nothing. Both read only
 * constant data and return string literals, so they can be called from any thread, and the caller
 * must not free or change the result.
 */
#include "db/dbstatus.h"

#include "shell/amf.h"

AMF_MODULE();

namespace {

// One row of the table. The last row has a null name, and that null, not its code of -1, ends the
// scan, so a new row must go before it and carry a name.
struct StatusText {
  int code;
  const char* name;
};

// The first pair with a code wins, so 3 reads "DB_FAILURE".
constexpr StatusText kStatusTexts[] = {
    {0, "DB_STATUS_NULL"},
    {1, "DB_SUCCESS"},
    {2, "DB_TASK_EXECUTING"},
    {3, "DB_FAILURE"},
    {3, "DB_INTERNAL_ERROR"},
    {4, "DB_FAILURE_TIMEOUT"},
    {5, "DB_OUT_OF_MEMORY"},
    {6, "DB_NO_DATA"},
    {7, "DB_INVALID_PERSONA"},
    {8, "DB_INVALID_OWNER"},
    {9, "DB_INVALID_DEALER"},
    {10, "DB_INVALID_BODY_TYPE"},
    {11, "DB_INVALID_HAIR_COLOR"},
    {12, "DB_INVALID_SKIN_COLOR"},
    {13, "DB_INVALID_SHIRT_COLOR"},
    {14, "DB_INVALID_PANTS_COLOR"},
    {15, "DB_NOT_ENOUGH_MONEY"},
    {16, "DB_LEVEL_TOO_LOW"},
    {17, "DB_INELIGIBLE_PERSONA"},
    {19, "DB_INVALID_PART_TYPE"},
    {20, "DB_INVALID_PART"},
    {21, "DB_INCOMPATIBLE"},
    {22, "DB_CONNECTIONPT_FULL"},
    {23, "DB_NOT_INSTALLED"},
    {24, "DB_NOT_REPAIRABLE"},
    {25, "DB_INVALID_ASSET"},
    {26, "DB_INVALID_CAR"},
    {27, "DB_INVALID_CONNECTIONPT"},
    {28, "DB_ASSET_NOT_OWNED"},
    {29, "DB_VIOLATE_INVENTORY_CAP"},
    {30, "DB_VIOLATE_PARTNERS_INVENTORY_CAP"},
    {31, "DB_VIOLATE_BOTH_INVENTORY_CAPS"},
    {32, "DB_RACE_FULL"},
    {33, "DB_EXCEEDED_MAX"},
    {34, "DB_INVALID_HUB"},
    {35, "DB_INVALID_CITY"},
    {36, "DB_INVALID_NEIGHBORHOOD"},
    {37, "DB_INVALID_ELEMENT"},
    {38, "DB_INVALID_TRACK_ID"},
    {39, "DB_INVALID_RACE_ID"},
    {40, "DB_INVALID_CAR_CLASS"},
    {41, "DB_INVALID_DRIVER_CLASS"},
    {42, "DB_PLAYER_NO_VEHICLE"},
    {43, "DB_PERSONA_NOT_IN_RACE"},
    {44, "DB_TOO_MANY_PLAYERS"},
    {45, "DB_RACE_TIME_ALREADY_RECEIVED"},
    {46, "DB_INVALID_ADCLASS"},
    {47, "DB_INVALID_AD"},
    {48, "DB_AD_EXPIRED"},
    {49, "DB_PLAYER_FINED"},
    {50, "DB_CAR_IMPOUNDED"},
    {51, "DB_INVALID_CLUB_NAME"},
    {52, "DB_INVALID_CLUB_DESC"},
    {53, "DB_CLUB_NAME_ALREADY_EXISTS"},
    {54, "DB_INVALID_CLUB"},
    {55, "DB_NOT_CLUB_MEMBER"},
    {56, "DB_ALREADY_IN_CLUB"},
    {57, "DB_STILL_IN_WAITING_PERIOD"},
    {70, "DB_CAR_IS_CACHED"},
    {71, "DB_CAR_IS_NOT_CACHED"},
    {72, "DB_WORLD_PURSE_UNDEFINED"},
    {73, "DB_INVALID_SEASON_ID"},
    {74, "DB_NOT_ELIGIBLE_FOR_LEGUE"},
    {75, "DB_RACER_ALREADY_IN_SEASON"},
    {76, "DB_SEASON_FULL"},
    {77, "DB_SEASON_CLOSED"},
    {78, "DB_SEASON_FINISHED"},
    {79, "DB_INVALID_SKIN"},
    {80, "DB_INVALID_SKIN_FOR_VEHICLE"},
    {81, "DB_VEHICLE_ALREADY_LOCKED"},
    {82, "DB_VEHICLE_NOT_LOCKED"},
    {83, "DB_VEHICLE_NOT_IN_JUNKYARD"},
    {84, "DB_BAD_CLIENT_VERSION"},
    {85, "DB_NO_SERVERS_AVAILABLE"},
    {86, "DB_NO_ORACLE_PERSONA_DATA"},
    {87, "DB_REMOTEDB_ERROR"},
    {88, "DB_INVALID_SENT_DATA"},
    {89, "DB_DUPLICATE_PERSONA_NAME"},
    {90, "DB_LOGIN_DUPLICATE"},
    {91, "DB_REMOTE_CAR_CACHE_FAILURE"},
    {92, "DB_NOT_IMPLEMENTED"},
    {-1, nullptr},
};

}  // namespace

// Takes the full width of a status word, so a result block's address may be passed: it matches no
// row and is not dereferenced.
const char* DbStatusName(intptr_t code) {
  // The int code is widened for the comparison, so a 64-bit value such as 0x100000003 is not
  // mistaken for 3. The name is tested before the code, so -1 finds nothing either.
  for (const StatusText* t = kStatusTexts; t->name; ++t)
    if (t->code == code) return t->name;
  // Also reached for the gaps in the numbering, 18 and 58 to 69.
  return "[Unknown DBStatus]";
}

const char* DbCtName(int kind) {
  switch (kind) {
    case 0: return "DB_CT_COMPLETE";
    case 1: return "DB_CT_PARTIAL";
    case 2: return "DB_CT_SINGLE";
    // Empty rather than null, so the result can be used as a string unchecked.
    default: return "";
  }
}
