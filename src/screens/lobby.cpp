/*
 * Decodes the server's list of race lobbies from raw bytes and answers questions about single
 * lobbies, then writes a chosen lobby and its race rules into the shared game set-up. Lookups take
 * the current list from a replaceable source, refresh a locked table of lobby types, and go
 * through Lobby_Find, which remembers the last record it decoded. That memo and the source have no
 * lock, so lookups that use them belong on one thread; Lobby_GetType reads only the locked table
 * and suits other threads. Race rules are built from the record in layers, with the range limits
 * applied last.
 */
#include "screens/lobby.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "db/dblists.h"
#include "frontend/quelm.h"
#include "frontend/fetext.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "shell/gmesetup.h"
#include "track/track.h"

namespace {

// Builds the value byte by byte, lowest first, so neither alignment nor the host's byte order
// matters: 2C 01 00 00 reads as 300. The caller must guarantee four readable bytes.
uint32_t U32(const uint8_t* b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
float F32(const uint8_t* b, size_t at) {
  const uint32_t bits = U32(b, at);
  float f;
  // Copying the bits avoids the aliasing and alignment trouble of a pointer cast.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// A text field: never read past its width, whether or not the server terminated it.
std::string Text(const uint8_t* b, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(b + at);
  return std::string(p, strnlen(p, width));
}

// A missing cache, list or entry block gives an empty view with null entries, which callers treat
// as no lobbies.
LobbyListView CacheList() {
  if (!gFeCaches.lobbies) return {};
  DbListResult* list = gFeCaches.lobbies->Get(kFeWaitNone, false);
  if (!list || !list->entries) return {};
  return {static_cast<const uint8_t*>(list->entries), list->count};
}

LobbyListSource gSource = CacheList;

// The memo of the last lobby found, and the record read from it.
struct Memo {
  // Zero marks an empty memo; Lobby_Find turns away id 0 before comparing, so it can never match.
  uint32_t id = 0;
  const uint8_t* list = nullptr;
  uint32_t index = 0;
  // Lobby_Find hands out a pointer to this record, so finding a different lobby or resetting the
  // directory overwrites what an earlier caller still holds.
  LobbyRecord record;
} gMemo;

// The usable lobbies' types for readers on other threads (the database thread asks while it
// builds a race report): made from the list each time the directory meets a new one.
std::mutex gTypesLock;
// gTypesLock guards this map and the two values below, which identify the list it was built from.
std::unordered_map<uint32_t, int> gTypes;
const uint8_t* gTypesList = nullptr;
uint32_t gTypesCount = 0;

void Snapshot(const LobbyListView& view) {
  std::lock_guard<std::mutex> g(gTypesLock);
  // Address and count together identify a list; when both match, the map is kept and no record is
  // decoded again.
  if (view.entries == gTypesList && view.count == gTypesCount) return;
  gTypes.clear();
  for (uint32_t i = 0; i < view.count; ++i) {
    const LobbyRecord r = Lobby_ReadRecord(view.entries + static_cast<size_t>(i) * kLobbyRecordSize);
    // emplace keeps the first entry of a duplicated id, in agreement with Lobby_Find, which also
    // stops at the first usable one.
    if (Lobby_IsUsable(r)) gTypes.emplace(r.id, static_cast<int>(r.type));
  }
  gTypesList = view.entries;
  gTypesCount = view.count;
}

// Directory lookups fetch the list here rather than from gSource, which keeps the type table in
// step with what they see.
LobbyListView List() {
  const LobbyListView view = gSource ? gSource() : LobbyListView{};
  Snapshot(view);
  return view;
}

int32_t TextId(const char* key) { return GFindTextId(key); }
std::string TextOf(const char* key) {
  const GString s = FeTextById(TextId(key));
  return s.GetText() ? s.GetText() : "";
}

}  // namespace

// Offsets are byte positions in a packed record, many of them unaligned. The last read covers
// bytes 535 and 536, so the input must hold at least 537 bytes. Nothing is validated here; that is
// left to Lobby_IsUsable.
LobbyRecord Lobby_ReadRecord(const uint8_t* b) {
  LobbyRecord r;
  r.id = U32(b, 0);
  r.type = U32(b, 4);
  r.roomServer = Text(b, 12, 32);
  r.displayName = Text(b, 44, 256);
  r.trackImage = Text(b, 300, 11);
  r.trackId = U32(b, 311);
  for (int i = 0; i < 5; ++i) r.layout[i] = U32(b, 319 + 4 * i);
  r.layoutFloat = F32(b, 339);
  r.pointToPoint = U16(b, 343);
  uint16_t* words[] = {&r.minPlayers, &r.maxPlayers, &r.defPlayers, &r.playersEditable, &r.minLaps,
                       &r.maxLaps, &r.defLaps, &r.lapsEditable, &r.minRounds, &r.maxRounds, &r.defRounds,
                       &r.roundsEditable, &r.defRain, &r.rainEditable, &r.defNight, &r.nightEditable,
                       &r.defBackward, &r.backwardEditable};
  // The order of the array is the order in the record, two bytes each: minPlayers at 345,
  // minRounds (index 8) at 361, nightEditable's successor defBackward at 377. Moving an entry
  // shifts what the others read.
  for (size_t i = 0; i < std::size(words); ++i) *words[i] = U16(b, 345 + 2 * i);
  r.aiFill = U16(b, 389);
  r.topDog = Text(b, 393, 13);
  r.turfOwner = Text(b, 406, 33);
  r.qualifyingTime = U32(b, 439);
  r.clubLaps = U32(b, 447);
  r.clubRounds = U32(b, 451);
  r.clubNight = U16(b, 455);
  r.clubRain = U16(b, 457);
  r.clubBackward = U16(b, 459);
  r.ttBestTime = U32(b, 461);
  r.difficulty = U32(b, 465);
  for (int i = 0; i < 3; ++i) {
    // Points and cash alternate in 8-byte pairs: points at 489, 497 and 505, cash at 493, 501 and
    // 509.
    r.rewardPoints[i] = U32(b, 489 + 8 * i);
    r.rewardCash[i] = U32(b, 493 + 8 * i);
  }
  r.minLevel = U16(b, 513);
  r.layout515 = U32(b, 515);
  r.layout519 = U32(b, 519);
  r.trackFlag523 = U16(b, 523);
  r.trackFlag525 = U16(b, 525);
  r.clubMaxPlayers = U16(b, 527);
  r.clubMinPlayers = U16(b, 529);
  r.clubDefPlayers = U16(b, 531);
  r.clubMaxClubs = U16(b, 533);
  r.clubMinClubs = U16(b, 535);
  return r;
}

bool Lobby_IsUsable(const LobbyRecord& r) {
  if (!r.id || !r.type || !r.trackId) return false;
  if (!Track_Exists(static_cast<int>(r.trackId))) return false;
  if (r.displayName.empty()) return false;
  // Only a test drive may lack a room server name.
  return r.type == kRaceTestDrive || !r.roomServer.empty();
}

void Lobby_FetchList() {
  // Polls the front end's own cache only; a source set from outside is left alone.
  if (gSource == CacheList && gFeCaches.lobbies) gFeCaches.lobbies->Get(kFeWaitPoll, false);
}

void Lobby_SetListSource(LobbyListSource source) {
  gSource = source ? source : CacheList;
  // The memo and the type table describe the previous source's list, so they must go when the
  // source changes.
  Lobby_ResetDirectory();
}

void Lobby_ResetDirectory() {
  gMemo = Memo{};
  std::lock_guard<std::mutex> g(gTypesLock);
  gTypes.clear();
  gTypesList = nullptr;
  gTypesCount = 0;
}

const LobbyRecord* Lobby_Find(uint32_t lobbyId) {
  if (!lobbyId) return nullptr;
  const LobbyListView view = List();
  if (!view.entries) return nullptr;
  // The id is read again from the bytes, so a list refilled at the same address with its entries
  // moved falls through to the scan. The index test comes first to keep that read inside the list.
  if (gMemo.id == lobbyId && gMemo.list == view.entries && gMemo.index < view.count &&
      U32(view.entries + static_cast<size_t>(gMemo.index) * kLobbyRecordSize, 0) == lobbyId)
    return &gMemo.record;
  for (uint32_t i = 0; i < view.count; ++i) {
    const uint8_t* e = view.entries + static_cast<size_t>(i) * kLobbyRecordSize;
    if (U32(e, 0) != lobbyId) continue;
    LobbyRecord r = Lobby_ReadRecord(e);
    // The search goes on after an unusable entry, as a later one with the same id may be usable.
    if (!Lobby_IsUsable(r)) continue;
    // Only a success is remembered; an unknown id scans the whole list each time.
    gMemo = {lobbyId, view.entries, i, std::move(r)};
    return &gMemo.record;
  }
  return nullptr;
}

int Lobby_Exists(uint32_t lobbyId) { return Lobby_Find(lobbyId) ? 1 : 0; }

// Reads the table without refreshing it, so the answer is 0 until a lookup elsewhere has gone
// through the list.
int Lobby_GetType(uint32_t lobbyId) {
  std::lock_guard<std::mutex> g(gTypesLock);
  const auto it = gTypes.find(lobbyId);
  return it == gTypes.end() ? 0 : it->second;
}

namespace {
// A text field of a known lobby; empty for an unknown one.
std::string TextField(uint32_t id, std::string LobbyRecord::*field) {
  const LobbyRecord* r = Lobby_Find(id);
  return r ? r->*field : std::string();
}
}  // namespace
// These getters return copies, which stay valid when the memo moves on to another lobby.
std::string Lobby_GetName(uint32_t id) { return TextField(id, &LobbyRecord::displayName); }
std::string Lobby_GetTopDog(uint32_t id) { return TextField(id, &LobbyRecord::topDog); }
std::string Lobby_GetTurfOwner(uint32_t id) { return TextField(id, &LobbyRecord::turfOwner); }
std::string Lobby_GetTrackImageName(uint32_t id) { return TextField(id, &LobbyRecord::trackImage); }
std::string Lobby_GetDifficultyText(uint32_t id) {
  const LobbyRecord* r = Lobby_Find(id);
  if (!r) return {};
  // Any difficulty other than 1 or 2, including 0, reads as easy.
  return TextOf(r->difficulty == 1 ? "kTxtMedium" : r->difficulty == 2 ? "kTxtHard" : "kTxtEasy");
}
int Lobby_GetMinLevel(uint32_t id) {
  const LobbyRecord* r = Lobby_Find(id);
  return r ? r->minLevel : 0;
}
int Lobby_GetMaxPlayers(uint32_t id) {
  const LobbyRecord* r = Lobby_Find(id);
  if (!r) return 0;
  // These types are driven alone, whatever maximum the record carries.
  if (r->type == kRaceTestDrive || r->type == kRaceTimeTrial || r->type == kRaceSponsoredTrial) return 1;
  return r->maxPlayers;
}

// Each output may be null, and none is touched when the lobby is unknown. The layout holds the
// point-to-point flag, the five layout words, then the float rounded to the nearest whole number,
// halves away from zero: 12.5 gives 13.
int Lobby_GetTrackInfo(uint32_t id, int32_t* raceType, int32_t* trackId, int32_t layout[7], std::string* name) {
  const LobbyRecord* r = Lobby_Find(id);
  if (!r) return 0;
  if (raceType) *raceType = static_cast<int32_t>(r->type);
  if (trackId) *trackId = static_cast<int32_t>(r->trackId);
  if (layout) {
    layout[0] = r->pointToPoint;
    for (int i = 0; i < 5; ++i) layout[1 + i] = static_cast<int32_t>(r->layout[i]);
    layout[6] = static_cast<int32_t>(std::lround(r->layoutFloat));
  }
  if (name) *name = r->displayName;
  return 1;
}

int Lobby_PreviewSource(uint32_t lobbyId, int32_t* trackId, int32_t layout[7]) {
  return Lobby_GetTrackInfo(lobbyId, nullptr, trackId, layout, nullptr);
}

int Lobby_AllowsWager(uint32_t id) {
  const int type = static_cast<int>(Lobby_Find(id) ? Lobby_Find(id)->type : 0);
  return type == kRaceStreet || type == kRaceDrag ? 1 : 0;
}

const char* Lobby_PageOfType(int type) {
  switch (type) {
    case kRaceStreet:
    case kRacePro:
    case kRaceDrag: return "SimLobby";
    case kRaceTimeTrial: return "SimTTLobby";
    case kRaceSponsoredTrial: return "SponsoredTTLobby";
    default: return "";
  }
}

const char* Lobby_GetPageName(uint32_t id) {
  const LobbyRecord* r = Lobby_Find(id);
  return r ? Lobby_PageOfType(static_cast<int>(r->type)) : "";
}

std::string Lobby_RaceTypeName(int type) {
  switch (type) {
    case kRaceStreet: return TextOf("kTxtStreetRacing");
    case kRacePro: return TextOf("kTxtProRacing");
    case kRaceDrag: return TextOf("kTxtDragRacing");
    case kRaceTimeTrial: return TextOf("kTxtTimeTrialRace");
    case kRaceStunt: return TextOf("kTxtStuntRacing");
    case kRaceSponsoredTrial: return TextOf("kTxtSponsoredTimeTrial");
    default: return "ERROR: Unknown Race Type";
  }
}

// The first entry of the type wins, compared straight from the raw bytes at offset 4; usability is
// not asked here.
uint32_t Lobby_FindIdByType(int type) {
  const LobbyListView view = List();
  for (uint32_t i = 0; i < view.count; ++i) {
    const uint8_t* e = view.entries + static_cast<size_t>(i) * kLobbyRecordSize;
    if (U32(e, 4) == static_cast<uint32_t>(type)) return U32(e, 0);
  }
  return 0;
}

// The name compared is the room server's, not the display name shown to the player.
uint32_t Lobby_FindIdByName(const char* name) {
  if (!name) return 0;
  const LobbyListView view = List();
  for (uint32_t i = 0; i < view.count; ++i) {
    const LobbyRecord r = Lobby_ReadRecord(view.entries + static_cast<size_t>(i) * kLobbyRecordSize);
    if (Lobby_IsUsable(r) && r.roomServer == name) return r.id;
  }
  return 0;
}

void Lobby_ForEachOfType(int type, LobbyVisit visit, void* user) {
  if (!visit) return;
  const LobbyListView view = List();
  int index = 0;
  for (uint32_t i = 0; i < view.count; ++i) {
    const LobbyRecord r = Lobby_ReadRecord(view.entries + static_cast<size_t>(i) * kLobbyRecordSize);
    if (r.type != static_cast<uint32_t>(type) || !Lobby_IsUsable(r)) continue;
    // The index counts only the lobbies visited, so it has no gaps; a zero from the visitor ends
    // the walk.
    if (!visit(r.id, index++, user)) return;
  }
}

namespace {
LobbyUserCounter gUserCounter = nullptr;
}  // namespace

void Lobby_SetUserCounter(LobbyUserCounter counter) { gUserCounter = counter; }

int Lobby_CountUsers(uint32_t id) {
  const LobbyRecord* r = Lobby_Find(id);
  // An installed counter takes the place of the online lobby, but only for a known id. Negative
  // counts become 0 either way, so they cannot lower a total.
  if (r && gUserCounter) return std::max(0, gUserCounter(id));
  if (!r || !Online_Lobby()) return 0;
  return std::max(0, Online_Lobby()->GetUserCount(r->roomServer.c_str()));
}

int Lobby_CountUsersOfType(int type) {
  int total = 0;
  Lobby_ForEachOfType(
      type,
      [](uint32_t id, int, void* user) {
        *static_cast<int*>(user) += Lobby_CountUsers(id);
        // Nonzero keeps the walk going to the next lobby.
        return 1;
      },
      &total);
  return total;
}

// Later layers overwrite earlier ones: the record, club values, drag limits, pink slips, then the
// clamps. The order matters, for example, so that a pink slip race stays at two players even when
// it is also a club race.
int Lobby_GetRaceRules(uint32_t id, int clubRace, int pinkSlips, LobbyRaceRules* out) {
  if (!out) return 0;
  *out = LobbyRaceRules{};
  // The output is already reset here, so a failed lookup leaves default rules rather than old
  // ones.
  const LobbyRecord* found = Lobby_Find(id);
  if (!found) return 0;
  const LobbyRecord& r = *found;
  LobbyRaceRules& k = *out;
  k.minPlayers = r.minPlayers;
  k.maxPlayers = r.maxPlayers > 5 ? 6 : r.maxPlayers;
  k.maxClubRacers = k.maxPlayers;
  k.minClubRacers = 0;
  k.defPlayers = r.defPlayers;
  k.playersEditable = r.playersEditable;
  k.minLaps = r.minLaps, k.maxLaps = r.maxLaps, k.defLaps = r.defLaps, k.lapsEditable = r.lapsEditable;
  // Setting the lowest bit makes round counts odd: 0 becomes 1, 4 becomes 5, and 3 stays. Rounds
  // get no upper limit further down.
  k.minRounds = r.minRounds | 1, k.maxRounds = r.maxRounds | 1, k.defRounds = r.defRounds | 1;
  k.roundsEditable = r.roundsEditable;
  k.defRain = r.defRain, k.rainEditable = r.rainEditable;
  k.defNight = r.defNight, k.nightEditable = r.nightEditable;
  k.defBackward = r.defBackward, k.backwardEditable = r.backwardEditable;
  k.defTraffic = 0, k.trafficEditable = 0;
  k.aiFill = r.aiFill;
  if (clubRace) {
    k.minPlayers = r.clubMinPlayers, k.maxPlayers = r.clubMaxPlayers, k.defPlayers = r.clubDefPlayers;
    k.maxClubRacers = r.clubMaxClubs, k.minClubRacers = r.clubMinClubs;
    // Minimum, maximum and default are set alike because a club race leaves no choice of laps;
    // rounds follow the same pattern.
    k.minLaps = k.maxLaps = k.defLaps = static_cast<int32_t>(r.clubLaps);
    k.minRounds = k.maxRounds = k.defRounds = static_cast<int32_t>(r.clubRounds | 1);
    k.defRain = r.clubRain, k.defNight = r.clubNight, k.defBackward = r.clubBackward;
    k.lapsEditable = k.roundsEditable = k.rainEditable = k.nightEditable = k.backwardEditable = 0;
    k.aiFill = 0;
  }
  k.damageOn = 1;
  if (r.type == kRaceDrag) {
    // The record's minimum is left alone here; the clamp below brings it down to 2 if it is
    // higher.
    k.maxPlayers = k.defPlayers = 2;
    k.minLaps = k.maxLaps = k.defLaps = 1;
    k.lapsEditable = 0;
    k.defRain = k.rainEditable = 0;
    k.defBackward = k.backwardEditable = 0;
    k.defTraffic = 0;
  }
  if (pinkSlips) {
    k.minPlayers = k.maxPlayers = k.defPlayers = 2;
    k.aiFill = 0;
    k.damageOn = 0;
  }
  // The maximum is settled first because it bounds the minimum, and both bound the default;
  // std::clamp is undefined when its low limit exceeds the high one. A record with minimum 4 and
  // maximum 0 ends as 1, 1, 1 and is not editable.
  k.maxPlayers = std::clamp(k.maxPlayers, 1, 6);
  k.minPlayers = std::clamp(k.minPlayers, 1, k.maxPlayers);
  k.defPlayers = std::clamp(k.defPlayers, k.minPlayers, k.maxPlayers);
  if (k.minPlayers == k.maxPlayers) k.playersEditable = 0;
  // Same order for laps: minimum 3, maximum 12, default 10 become 3, 8, 8.
  k.maxLaps = std::clamp(k.maxLaps, 1, 8);
  k.minLaps = std::clamp(k.minLaps, 1, k.maxLaps);
  k.defLaps = std::clamp(k.defLaps, k.minLaps, k.maxLaps);
  if (k.minLaps == k.maxLaps) k.lapsEditable = 0;
  k.maxClubRacers = std::min(k.maxClubRacers, k.maxPlayers);
  k.minClubRacers = std::min(k.minClubRacers, k.minPlayers);
  return 1;
}

void Lobby_ApplyToSetup(const LobbyRecord* r) {
  GmeSetupGuard guard;
  GmeSetup_Set32(kRsRaceInProgress, 0);
  // Without a lobby only the race-in-progress word and the lobby id are cleared; the track words
  // keep their values.
  if (!r) {
    GmeSetup_Set32(kRsLobbyId, 0);
    return;
  }
  GmeSetup_Set32(kRsTrackId, r->trackId);
  GmeSetup_Set32(kRsTrackPointToPoint, r->pointToPoint);
  for (int i = 0; i < 5; ++i) GmeSetup_Set32(kRsStartSlice + 4 * i, r->layout[i]);
  // The step through a signed integer keeps a negative value's bit pattern in the unsigned word.
  GmeSetup_Set32(kRsGridSpacing, static_cast<uint32_t>(static_cast<int32_t>(std::lround(r->layoutFloat))));
  GmeSetup_Set32(kRsLimitSlices, r->layout515);
  GmeSetup_Set32(kRsLimitSlices + 4, r->layout519);
  GmeSetup_Set32(kRsRaceType, r->type);
  // Two flags share one word: trackFlag525 is bit 0 and trackFlag523 bit 1, so both set gives 3.
  GmeSetup_Set32(kRsGameMode4, (r->trackFlag525 ? 1u : 0u) | (r->trackFlag523 ? 2u : 0u));
  GmeSetup_Set32(kRsGameMode3, r->qualifyingTime);
  GmeSetup_Set32(kRsLobbyId, r->id);
}

int Lobby_InitRaceRules(uint32_t id, int clubRace, int pinkSlips) {
  LobbyRaceRules k;
  // The rules are worked out before anything is written, so an unknown lobby leaves the set-up
  // untouched.
  if (!Lobby_GetRaceRules(id, clubRace, pinkSlips, &k)) return 0;
  GmeSetupGuard guard;
  // Clears 45 words of 4 bytes. It has to precede the writes below, as it would wipe any of them
  // that fall in this range.
  for (int at = kRsOnline; at < kRsOnline + 180; at += 4) GmeSetup_Set32(at, 0);
  GmeSetup_Set32(kRsMinHumans, static_cast<uint32_t>(k.minPlayers));
  GmeSetup_Set32(kRsMaxCars, static_cast<uint32_t>(k.maxPlayers));
  GmeSetup_Set32(kRsClubRace, static_cast<uint32_t>(clubRace));
  GmeSetup_Set32(kRsPinkSlips, static_cast<uint32_t>(pinkSlips));
  GmeSetup_Set32(kRsRoomPlayers, static_cast<uint32_t>(std::clamp(k.defPlayers, k.minPlayers, k.maxPlayers)));
  GmeSetup_Set32(kRsLaps, static_cast<uint32_t>(k.defLaps));
  GmeSetup_Set32(kRsRounds, static_cast<uint32_t>(k.defRounds));
  GmeSetup_Set32(kRsRain, static_cast<uint32_t>(k.defRain));
  GmeSetup_Set32(kRsNight, static_cast<uint32_t>(k.defNight));
  GmeSetup_Set32(kRsBackward, static_cast<uint32_t>(k.defBackward));
  GmeSetup_Set32(kRsTraffic, static_cast<uint32_t>(k.defTraffic));
  GmeSetup_Set32(kRsDamage, k.damageOn ? 1u : 0u);  // the set-up's word is "damage on"
  GmeSetup_Set32(kRsConditionSwitch, 0);
  GmeSetup_Set32(kRsHandicapRace, 0);
  // With AI fill on, a full field is asked for; club and pink slip races have cleared aiFill, so
  // they store 0.
  GmeSetup_Set32(kRsDriversAsked, k.aiFill ? static_cast<uint32_t>(k.maxPlayers) : 0u);
  return 1;
}

int Lobby_InLobbyRoom() {
  cTQN_GameRoomServer* server = Online_RaceRoomServer();
  if (!server || !server->connected.load()) return 0;
  // Works on a copy of the room record, so the name and the inRoom value come from the same
  // reading.
  const cTQN_RoomRecord room = server->room.Record();
  return room.NameEquals("LOBBY") ? room.inRoom : 0;
}

const char* Lobby_GetLobbyRoomName() {
  // The server is dereferenced only after Lobby_InLobbyRoom has found one that is connected.
  return Lobby_InLobbyRoom() ? Online_RaceRoomServer()->roomServerName : "";
}
