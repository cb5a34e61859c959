/*
 * Turns database and online failure codes into the player's language and shows them in a message
 * box. Two tables pair codes with text key names, and Resolved converts those names to text ids
 * once, on first use, for the rest of the run. The text functions look a code up there, fall back
 * to the unmapped text of its kind and let WithCode add the number. The show functions first drop
 * the codes that are not failures to report, then share ShowError for title and overrides. The
 * text system's key names must be in place before the first lookup, since it is not repeated.
 */
#include "frontend/feerrors.h"

#include <cstring>
#include <unordered_map>

#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "host/msgbox.h"
#include "shell/textsys.h"

namespace {

// Holds a key name rather than a text id, because ids are found at run time by KeyToId. Row order
// does not matter, since the rows go into a hash map, but a code listed twice in one table would
// keep only its last key.
struct tCodeText {
  int32_t code;
  const char* key;
};

// Database status codes 3..92.
const tCodeText kDbTexts[] = {
    {3, "kTxtDB_INTERNAL_ERROR"},
    {4, "kTxtDB_FAILURE_TIMEOUT"},
    {5, "kTxtDB_OUT_OF_MEMORY"},
    {6, "kTxtDB_NO_DATA"},
    {7, "kTxtDB_INVALID_PERSONA"},
    {8, "kTxtDB_INVALID_OWNER"},
    {9, "kTxtDB_INVALID_DEALER"},
    {10, "kTxtDB_INVALID_BODY_TYPE"},
    {11, "kTxtDB_INVALID_HAIR_COLOR"},
    {12, "kTxtDB_INVALID_SKIN_COLOR"},
    {13, "kTxtDB_INVALID_SHIRT_COLOR"},
    {14, "kTxtDB_INVALID_PANTS_COLOR"},
    {15, "kTxtDB_NOT_ENOUGH_MONEY"},
    {16, "kTxtDB_LEVEL_TOO_LOW"},
    {17, "kTxtDB_INELIGIBLE_PERSONA"},
    {18, "kTxtDB_FILTHY_PLATE_TEXT"},
    {19, "kTxtDB_INVALID_PART_TYPE"},
    {20, "kTxtDB_INVALID_PART"},
    {21, "kTxtDB_INCOMPATIBLE"},
    {22, "kTxtDB_CONNECTIONPT_FULL"},
    {23, "kTxtDB_NOT_INSTALLED"},
    {24, "kTxtDB_NOT_REPAIRABLE"},
    {25, "kTxtDB_INVALID_ASSET"},
    {26, "kTxtDB_INVALID_CAR"},
    {27, "kTxtDB_INVALID_CONNECTIONPT"},
    {28, "kTxtDB_ASSET_NOT_OWNED"},
    {29, "kTxtDB_VIOLATE_INVENTORY_CAP"},
    {30, "kTxtDB_VIOLATE_PARTNERS_INVENTORY_CAP"},
    {31, "kTxtDB_VIOLATE_BOTH_INVENTORY_CAPS"},
    {32, "kTxtDB_RACE_FULL"},
    {33, "kTxtDB_EXCEEDED_MAX"},
    {34, "kTxtDB_INVALID_HUB"},
    {35, "kTxtDB_INVALID_CITY"},
    {36, "kTxtDB_INVALID_NEIGHBORHOOD"},
    {37, "kTxtDB_INVALID_ELEMENT"},
    {38, "kTxtDB_INVALID_TRACK_ID"},
    {39, "kTxtDB_INVALID_RACE_ID"},
    {40, "kTxtDB_INVALID_CAR_CLASS"},
    {41, "kTxtDB_INVALID_DRIVER_CLASS"},
    {42, "kTxtDB_PLAYER_NO_VEHICLE"},
    {43, "kTxtDB_PERSONA_NOT_IN_RACE"},
    {44, "kTxtDB_TOO_MANY_PLAYERS"},
    {45, "kTxtDB_RACE_TIME_ALREADY_RECEIVED"},
    {46, "kTxtDB_INVALID_ADCLASS"},
    {47, "kTxtDB_INVALID_AD"},
    {48, "kTxtDB_AD_EXPIRED"},
    {49, "kTxtDB_PLAYER_FINED"},
    {50, "kTxtDB_CAR_IMPOUNDED"},
    {51, "kTxtDB_INVALID_CLUB_NAME"},
    {52, "kTxtDB_INVALID_CLUB_DESC"},
    {53, "kTxtDB_CLUB_NAME_ALREADY_EXISTS"},
    {54, "kTxtDB_INVALID_CLUB"},
    {55, "kTxtDB_NOT_CLUB_MEMBER"},
    {56, "kTxtDB_ALREADY_IN_CLUB"},
    {57, "kTxtDB_STILL_IN_WAITING_PERIOD"},
    {58, "kTxtDB_NOT_CLUB_CAPTAIN"},
    {59, "kTxtDB_CUSTOMER_HAS_PERSONA_IN_CLUB"},
    {60, "kTxtDB_INVITEE_ALREADY_IN_INVITERS_CLUB"},
    {61, "kTxtDB_NOT_ACCEPTING_INVITATIONS"},
    {62, "kTxtDB_PERSONA_ALREADY_INVITED_TO_CLUB"},
    {63, "kTxtDB_CLUB_NO_MEMBERS"},
    {64, "kTxtDB_NOT_CAPTAIN_OR_OFFICER"},
    {65, "kTxtDB_NOT_CLUB_OFFICER"},
    {66, "kTxtDB_TOO_MANY_OFFICERS_TO_PROMOTE"},
    {67, "kTxtDB_CLUB_FILTHY_MESSAGE"},
    {68, "kTxtDB_CLUB_FILTHY_SUBJECT"},
    {69, "kTxtDB_CLUB_TO_MANY_MEMBERS_TO_INVITE"},
    {70, "kTxtDB_CAR_IS_CACHED"},
    {71, "kTxtDB_CAR_IS_NOT_CACHED"},
    {72, "kTxtDB_WORLD_PURSE_UNDEFINED"},
    {73, "kTxtDB_INVALID_SEASON_ID"},
    {74, "kTxtDB_NOT_ELIGIBLE_FOR_LEGUE"},
    {75, "kTxtDB_RACER_ALREADY_IN_SEASON"},
    {76, "kTxtDB_SEASON_FULL"},
    {77, "kTxtDB_SEASON_CLOSED"},
    {78, "kTxtDB_SEASON_FINISHED"},
    {79, "kTxtDB_INVALID_SKIN"},
    {80, "kTxtDB_INVALID_SKIN_FOR_VEHICLE"},
    {81, "kTxtDB_VEHICLE_ALREADY_LOCKED"},
    {82, "kTxtDB_VEHICLE_NOT_LOCKED"},
    {83, "kTxtDB_VEHICLE_NOT_IN_JUNKYARD"},
    {84, "kTxtDB_BAD_CLIENT_VERSION"},
    {85, "kTxtDB_NO_SERVERS_AVAILABLE"},
    {86, "kTxtDB_NO_ORACLE_PERSONA_DATA"},
    {87, "kTxtDB_REMOTEDB_ERROR"},
    {88, "kTxtDB_INVALID_SENT_DATA"},
    {89, "kTxtDB_DUPLICATE_PERSONA_NAME"},
    {90, "kTxtDB_LOGIN_DUPLICATE"},
    {91, "kTxtDB_REMOTE_CAR_CACHE_FAILURE"},
    {92, "kTxtDB_NOT_IMPLEMENTED"},
};

// Online error codes of the network-play library and the Internet-services object.
const tCodeText kOnlineTexts[] = {
    {-1, "kTxtTQN_ERR"},
    {-2, "kTxtTQN_TIMEOUT"},
    {-3, "kTxtTQN_ERR_DUP_USER"},
    {-4, "kTxtTQN_ERR_SERVER_FULL"},
    {-5, "kTxtTQN_ERR_CHANNEL_ALREADY_OPEN"},
    {-6, "kTxtTQN_NOT_CONNECTED"},
    {-7, "kTxtTQN_BAD_COMM_CHANNEL"},
    {-8, "kTxtTQN_BAD_PARAM"},
    {-9, "kTxtTQN_NO_MESSAGES"},
    {-10, "kTxtTQN_DATABASE_ERROR"},
    {-11, "kTxtTQN_USER_NOT_FOUND"},
    {-12, "kTxtTQN_GAME_NOT_FOUND"},
    {-13, "kTxtTQN_DUP_GAME"},
    {-14, "kTxtTQN_NO_BUDDIES"},
    {-15, "kTxtTQN_GAME_INVALID"},
    {-16, "kTxtTQN_GAME_USER_NOT_FOUND"},
    {-17, "kTxtTQN_NO_MORE_PERSONAS"},
    {-18, "kTxtTQN_NO_MORE_BUDDIES"},
    {-19, "kTxtTQN_NO_MORE_GAMES"},
    {-20, "kTxtTQN_SERVER_NOT_FOUND"},
    {-21, "kTxtTQN_DUP_SERVER"},
    {-22, "kTxtTQN_NO_MORE_SERVERS"},
    {-23, "kTxtTQN_ACCESS_DENIED"},
    {-24, "kTxtTQN_NO_MORE_GAMECOMPUTERS"},
    {-25, "kTxtTQN_NO_MORE_ROOMS"},
    {-26, "kTxtTQN_NO_MORE_RECORDS"},
    {-27, "kTxtTQN_NOT_IMPLEMENTED"},
    {-28, "kTxtTQN_INVALID_SOCKET"},
    {-29, "kTxtTQN_NO_DATA_AVAIL"},
    {-30, "kTxtTQN_OUT_OF_MEMORY"},
    {-31, "kTxtTQN_BUILD_SOCKET_FAILED"},
    {-32, "kTxtTQN_CONNECT_SOCKET_FAILED"},
    {-33, "kTxtTQN_PASSWORD_CHECK_FAILED"},
    {-34, "kTxtTQN_INCOMPATABLE_VERSIONS"},
    {-35, "kTxtTQN_SCORE_NOT_FOUND"},
    {-36, "kTxtTQN_NO_SCORES"},
    {-37, "kTxtTQN_NO_MORE_SCORES"},
    {-38, "kTxtTQN_REGISTRY_NOT_FOUND"},
    {-39, "kTxtTQN_NO_MORE_COMPUTERS"},
    {-40, "kTxtTQN_SOCKET_LIMIT_EXCEEDED"},
    {-41, "kTxtTQN_READY_LIST_FULL"},
    {-42, "kTxtTQN_DB_GENERIC_ERROR"},
    {-43, "kTxtTQN_DB_BAD_COLUMN"},
    {-44, "kTxtTQN_DB_REQUIRED_COLUMN_MISSING"},
    {-45, "kTxtTQN_DB_INVALID_CURSOR_STATE"},
    {-46, "kTxtTQN_DB_CONNECTION_TIMEOUT"},
    {-47, "kTxtTQN_DB_CONNECTION_CLOSED"},
    {-48, "kTxtTQN_DB_CANNOT_OPEN_CONNECTION"},
    {-49, "kTxtTQN_DB_NETWORK_ERROR"},
    {-50, "kTxtTQN_DB_NO_MEMORY"},
    {-51, "kTxtTQN_CLIENT_CANCELED"},
    {-52, "kTxtTQN_NOT_ENOUGH_PLAYERS"},
    {-53, "kTxtTQN_NO_COMPUTERS_AVAILABLE"},
    {-54, "kTxtTQN_DONT_HAVE_RWLOCK"},
    {-55, "kTxtTQN_DUP_RECORD"},
    {-56, "kTxtTQN_RECORD_NOT_FOUND"},
    {-57, "kTxtTQN_BAD_SUBSYSTEM_INSTALL"},
    {-58, "kTxtTQN_SUBSYSTEM_FAILURE"},
    {-59, "kTxtTQN_PARAMETERS_INVALID"},
    {-60, "kTxtTQN_PARAMETER_1_INVALID"},
    {-61, "kTxtTQN_PARAMETER_2_INVALID"},
    {-62, "kTxtTQN_PARAMETER_3_INVALID"},
    {-63, "kTxtTQN_PARAMETER_4_INVALID"},
    {-64, "kTxtTQN_PARAMETER_5_INVALID"},
    {-65, "kTxtTQN_ROOM_NOT_CREATED"},
    {-66, "kTxtTQN_NO_USERS"},
    {-67, "kTxtTQN_NO_ROOMS"},
    {-68, "kTxtTQN_NO_LOBBIES"},
    {-69, "kTxtTQN_NO_USERS_IN_ROOM"},
    {-70, "kTxtTQN_NO_USERS_IN_LOBBY"},
    {-71, "kTxtTQN_TIME_OUT_EXCEEDED"},
    {-72, "kTxtTQN_ROOM_NOT_FOUND"},
    {-73, "kTxtTQN_LOBBY_NOT_FOUND"},
    {-74, "kTxtTQN_DUPLICATE_ROOM"},
    {-75, "kTxtTQN_LOBBY_NOT_CONNECTED"},
    {-76, "kTxtTQN_NO_READIED_USERS"},
    {-77, "kTxtTQN_TOO_MANY_USERS"},
    {-78, "kTxtTQN_ROOM_CHANGE_FAILED"},
    {-79, "kTxtTQN_COULD_NOT_CREATE_ROOM"},
    {-80, "kTxtTQN_ALREADY_INITIALIZED"},
    {-81, "kTxtTQN_NO_CALLBACKS_INITIALIZED"},
    {-82, "kTxtTQN_ANALYZE_NOT_INITIALIZED"},
    {-83, "kTxtTQN_ANALYZE_ICMP_ERROR"},
    {-84, "kTxtTQN_ANALYZE_LINE_TROUBLE"},
    {-85, "kTxtTQN_ANALYZE_BUFFER_TOO_SMALL"},
    {-86, "kTxtTQN_ANALYZE_PROTOCOL_INIT_ERROR"},
    {-87, "kTxtTQN_ANALYZE_PROTOCOL_CLOSE_ERROR"},
    {-88, "kTxtTQN_ANALYZE_PROTOCOL_SEND_ERROR"},
    {-89, "kTxtTQN_ANALYZE_PROTOCOL_RECEIVE_ERROR"},
    {-90, "kTxtTQN_ANALYZE_PROTO_ERROR"},
    {-91, "kTxtTQN_ANALYZE_PING_ERROR"},
    {-92, "kTxtTQN_ANALYZE_PING_TIMEOUT"},
    {-99, "kTxtTQN_INCOMPATIBLE_SUBSYSTEM"},
    {-100, "kTxtTQN_TOO_MANY_RIFFS"},
    {-101, "kTxtTQN_NO_MORE_TOP_PLAYERS"},
    {-102, "kTxtTQN_NO_OZCUSTOMERPRIVS"},
    {-103, "kTxtTQN_NO_MORE_OZCUSTOMERPRIVS"},
    {-104, "kTxtTQN_ERR_DUP_GREG"},
    {-105, "kTxtTQN_CUSTOMERPRIVEXISTS"},
    {-106, "kTxtTQN_NOT_AUTHORIZED"},
    {-107, "kTxtTQN_SHORT_READ"},
    {-108, "kTxtTQN_NO_MORE_LEADER_BOARD"},
    {-109, "kTxtTQN_NO_MONITORS"},
    {-110, "kTxtTQN_NO_MORE_MONITORS"},
    {-111, "kTxtTQN_NO_STATISTICS"},
    {-112, "kTxtTQN_NO_MORE_STATISTICS"},
    {-113, "kTxtTQN_NO_MODULOS"},
    {-114, "kTxtTQN_NO_MORE_MODULOS"},
    {-115, "kTxtTQN_MODULO_NOT_FOUND"},
    {-116, "kTxtTQN_NO_PERSONALEVELDEFS"},
    {-117, "kTxtTQN_NO_MORE_PERSONALEVELDEFS"},
    {-118, "kTxtTQN_PERSONALEVELDEF_NOT_FOUND"},
    {-119, "kTxtTQN_NO_SYSTEM_MESSAGES"},
    {-120, "kTxtTQN_NO_MORE_SYSTEM_MESSAGES"},
    {-122, "kTxtTQN_AUTH_LOADLIB_ERROR"},
    {-123, "kTxtTQN_AUTH_INTERNAL_ERROR"},
    {-124, "kTxtTQN_AUTH_ERROR"},
    {-127, "kTxtTQN_NOT_USED3"},
    {-128, "kTxtTQN_NOT_USED4"},
    {-129, "kTxtTQN_NOT_USED5"},
    {-130, "kTxtTQN_NOT_USED6"},
    {-131, "kTxtTQN_NOT_USED7"},
    {-132, "kTxtTQN_NOT_USED8"},
    {-133, "kTxtTQN_CRYPTO_ERR"},
    {-134, "kTxtTQN_CRYPTO_NOT_INITIALIZED"},
    {-135, "kTxtTQN_CRYPTO_INVALID_KEY"},
    {-136, "kTxtTQN_CRYPTO_EXPIRED_KEY"},
    {-137, "kTxtTQN_ERR_ILLEGAL_USERNAME"},
    {-138, "kTxtTQN_ERR_INVALID_USERNAME"},
    {-139, "kTxtTQN_ERR_RESERVED_USERNAME"},
    {-140, "kTxtTQN_CRYPTO_NO_VALIDATION_SERVER"},
    {-141, "kTxtTQN_CRC_MISMATCH"},
    {-142, "kTxtTQN_RESTRICTED_ACCESS"},
    {-143, "kTxtTQN_DIRTY_WORD"},
};

// The key-name table pads some names with blanks; the tables here name them without.
int32_t KeyToId(const char* key) {
  const size_t length = std::strlen(key);
  // Starts at 1 because 0 is the answer for a key that is not found.
  for (int n = 1; n < kTextCount; ++n) {
    const char* name = TextSys_KeyName(n);
    // Matching the beginning is only the first half of the test, since one key can be the start of
    // another. "kTxtTQN_ERR" also begins "kTxtTQN_ERR_DUP_USER", but the remaining "_DUP_USER" is
    // not blank, so the scan goes on to the next name.
    if (std::strncmp(name, key, length) != 0) continue;
    const char* rest = name + length;
    while (*rest == ' ') ++rest;
    // Only the end of the string may follow the skipped blanks, so "kTxtError" matches both the
    // bare name and one padded with spaces.
    if (!*rest) return n;
  }
  return 0;
}

// Code to text id for each kind, with the fallback ids kept outside the maps so that a lookup
// which finds no row can return them directly.
struct tResolved {
  std::unordered_map<int32_t, int32_t> db, online;
  int32_t dbUnmapped = 0, onlineUnmapped = 0, errorTitle = 0;
};

const tResolved& Resolved() {
  // A function-local static is initialised on the first call only, and the language makes that
  // initialisation thread-safe. Each KeyToId call scans the key names from the start, so doing
  // this for all rows on every error would repeat a lot of work. Later calls just return the same
  // object.
  static const tResolved resolved = [] {
    tResolved r;
    for (const auto& row : kDbTexts) r.db[row.code] = KeyToId(row.key);
    for (const auto& row : kOnlineTexts) r.online[row.code] = KeyToId(row.key);
    r.dbUnmapped = KeyToId("kTxtDBUnmapped");
    r.onlineUnmapped = KeyToId("kTxtTQNUnmapped");
    r.errorTitle = KeyToId("kTxtError");
    return r;
  }();
  return resolved;
}

// Puts the code in brackets on a line of its own: the text "Failed" with code 15 becomes "Failed",
// a line break and "(15)". When the provider has no text, the line break and the number still
// appear, so the player can at least report the code.
GString WithCode(int32_t textId, int32_t code) {
  const char* text = gFeTextProvider.GetText(textId);
  return FeFormatString("%s\n(%d)", text ? text : "", code);
}

// Steps shared by both show operations: the title, the message and the caller's wording.
void ShowError(int32_t style, int32_t code, const GString& message, const GString& title,
               const tFeErrorOverride* overrides) {
  // An empty title is replaced by the general error title, so callers without a heading of their
  // own can pass an empty string.
  GString shownTitle = title.GetLength() == 0 ? FeTextById(Resolved().errorTitle) : title;
  // The prepared message stands unless an override names this code. The walk ends at text id 0,
  // and a null list skips it altogether. With the pairs {15, 200} and {0, 0}, code 15 shows text
  // 200, while code 16 keeps its prepared message.
  GString shown = message;
  for (const tFeErrorOverride* o = overrides; o && o->textId != 0; ++o)
    if (o->code == code) {
      // An override also gets the code suffix, even for database code 4, whose standard message
      // goes without one. The first matching pair wins.
      shown = WithCode(o->textId, code);
      break;
    }
  FeMessageBox(style, shown, shownTitle);
}

}  // namespace

// Code 15 gives the id of kTxtDB_NOT_ENOUGH_MONEY. Codes 0 to 2 and those above 92 have no row and
// give the unmapped text, so callers need no range check of their own.
int32_t FeErrorTextId(int32_t dbStatus) {
  auto found = Resolved().db.find(dbStatus);
  return found != Resolved().db.end() ? found->second : Resolved().dbUnmapped;
}

// The table has gaps: -93 to -98, -121, -125 and -126 have no row and give the unmapped text, as
// do codes below -143 and those from 0 up.
int32_t FeOnlineErrorTextId(int32_t onlineError) {
  auto found = Resolved().online.find(onlineError);
  return found != Resolved().online.end() ? found->second : Resolved().onlineUnmapped;
}

GString FeErrorText(int32_t dbStatus) {
  const int32_t id = FeErrorTextId(dbStatus);
  // The time-out message is returned as it is, with a missing text turned into an empty string as
  // in WithCode.
  if (dbStatus == 4) {
    const char* text = gFeTextProvider.GetText(id);
    return GString(text ? text : "");
  }
  return WithCode(id, dbStatus);
}

// There is no exception for time-outs on this side: online code -2 carries its number like the
// others.
GString FeOnlineErrorText(int32_t onlineError) { return WithCode(FeOnlineErrorTextId(onlineError), onlineError); }

void FeShowDbStatusError(intptr_t dbStatus, const GString& title, const tFeErrorOverride* overrides) {
  // The status word can hold the address of a result block, so the range is tested at full pointer
  // width before the value is narrowed. On a 64-bit build the value 0x100000005 would otherwise
  // become 5 and show the out-of-memory message for a request that succeeded.
  if (dbStatus < 0 || dbStatus > 92 || dbStatus == 1 || dbStatus == 2) return;
  // 0 lies inside the accepted range, so it needs its own exit; without it the player would see
  // the unmapped text with "(0)".
  if (dbStatus == 0) {
    host::DebugOutput("Warning:  Error DB_STATUS_NULL reported\n");
    return;
  }
  // The value is between 3 and 92 here, so the conversion loses nothing.
  const int32_t code = static_cast<int32_t>(dbStatus);
  ShowError(1, code, FeErrorText(code), title, overrides);
}

// Returns silently for 0 and above, so a caller can pass a call's result without testing it first.
void FeReportError(int32_t onlineError, const GString& title, const tFeErrorOverride* overrides) {
  // Code -51 does have a row in the table, so FeOnlineErrorText still gives its text; it is only
  // kept from appearing in a box here.
  if (onlineError >= 0 || onlineError == -51) return;
  // The style is the database box's 1 with 0x100 added, which is what sets the two kinds of box
  // apart. The message is built before ShowError looks at the overrides, so an override replaces
  // it whole, including its suffix.
  ShowError(0x101, onlineError, FeOnlineErrorText(onlineError), title, overrides);
}
