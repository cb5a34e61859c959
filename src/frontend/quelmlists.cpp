/*
 * Holds the skin name list and the stock vehicle list, each loaded once from the database, and
 * answers lookups, enumerations and random picks from them. Until a list is loaded its count reads
 * as 0, so loading has to come before any pick that should find something. Sponsored cars, web
 * addresses and tunables come from the front end's caches instead, asked without waiting, so every
 * user of them has an answer for null. Quelm_Install hands some of these lookups to the parts,
 * tunables and speech code as hooks.
 */
#include "frontend/quelmlists.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "audio/speech.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbvehicles.h"
#include "catalog/tunables.h"
#include "cars/parts.h"
#include "db/dblists.h"
#include "db/dbpersona.h"
#include "db/dbplayerstate.h"
#include "db/dbserver.h"
#include "frontend/quelm.h"
#include "platform/math.h"
#include "platform/sysabort.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/textsys.h"

namespace {

DbSkinNameList gSkins{};
DbStockAttrList gVehicles{};
bool gSkinsLoaded = false;
bool gVehiclesLoaded = false;
bool gBorrowed = false;  // lists a test handed over: not the database layer's to free

// Builds the value byte by byte, lowest byte first, because the record is packed: the doubles read
// below sit at offsets 30 and 38, which are not multiples of 8.
double ReadDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
// Lowest byte first, so the bytes 34 12 00 00 (hex) give 0x1234. The top byte is cast before the
// shift because a value of 0x80 or more would not fit a signed int.
uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The skin entry's typed fields: the list keeps the query's columns (id, group, type, name).
uint32_t SkinGroup(const DbSkinNameEntry& e) { return e.value1; }
int32_t SkinType(const DbSkinNameEntry& e) { return static_cast<int32_t>(e.value2); }

// The brace list fills tQuelmVehicle in the order its fields are declared, so a field added or
// moved there must be matched here. The second and third of columns1to6 become the kind and the
// track.
tQuelmVehicle Typed(const DbStockAttrEntry& e) {
  return {static_cast<uint32_t>(e.column0), e.column7, e.column8, e.column9,
          e.columns1to6[0], e.columns1to6[1], e.columns1to6[2]};
}

// Waits for a list load on the caller's thread, bounded like every other wait of the front end.
void WaitLoad(DbStatusWord* word) { Quelm_CacheSleepWait(word, 50); }

// Types kept out of the random draw. Three of them are asked for by number elsewhere: 6 as a
// vehicle's default skin, 3 for cop cars and 8 for traffic.
bool NeverRandom(int32_t type) { return type == 3 || type == 6 || type == 7 || type == 8 || type == 9; }

// The first skin of the type in the vehicle's group, 0 when none.
uint32_t FirstSkinOfType(uint32_t vehicle, int32_t type) {
  if (!vehicle) return 0;
  // Skins belong to a group rather than to one vehicle, so vehicles of the same group share them.
  const uint32_t group = static_cast<uint32_t>(Parts_GetVehicleSkinGroup(vehicle));
  for (uint32_t i = 0; i < gSkins.count; ++i)
    if (SkinGroup(gSkins.entries[i]) == group && SkinType(gSkins.entries[i]) == type) return gSkins.entries[i].skinId;
  return 0;
}

// Never waits: while the list is still on its way this is null, and the enumerations below then
// run as if no car were sponsored.
const DbSponsorListResult* SponsorCars() {
  return gFeCaches.sponsorCars ? gFeCaches.sponsorCars->Get(kFeWaitNone, false) : nullptr;
}

// Laid over the list's untyped entries, so the order and size of the two fields must stay as the
// database layer writes them.
struct tSponsorEntry {
  uint32_t vehicle;
  uint32_t lobby;
};
const tSponsorEntry* SponsorEntries(const DbSponsorListResult* list) {
  return list ? static_cast<const tSponsorEntry*>(list->entries) : nullptr;
}

const DbTunablesResult* Tunables() {
  return gFeCaches.tunables ? gFeCaches.tunables->Get(kFeWaitNone, true) : nullptr;
}

}  // namespace

// ---- loading ----

namespace {
// Classes run 0 to 7: an ordinary vehicle above 7 is a 7; one below 0 (a bad row) is logged and
// taken as 0, so no page indexes a table with it.
void ClampClasses() {
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    DbStockAttrEntry& e = gVehicles.entries[i];
    const int32_t kind = e.columns1to6[1];
    // Kinds 3 and 4, the traffic and cop cars, keep a class above 7. For example, class 9 becomes
    // 7 on a kind 0 vehicle but stays 9 on a kind 4 one, while -1 becomes 0 on either.
    if (kind != 3 && kind != 4 && e.columns1to6[0] > 7) e.columns1to6[0] = 7;
    if (e.columns1to6[0] < 0) {
      KrvPc_LogLine(("Stock vehicle " + std::to_string(e.column0) + " has class " +
                     std::to_string(e.columns1to6[0]) + "; taken as 0.").c_str());
      e.columns1to6[0] = 0;
    }
  }
}
}  // namespace

void Quelm_LoadSkinList() {
  if (gSkinsLoaded) return;
  // Set before the request, so a failed load is not repeated on every call; only
  // Quelm_FreeSkinList makes another attempt possible.
  gSkinsLoaded = true;
  gSkins = DbSkinNameList{};
  // Starts as executing so that the wait cannot mistake a word not yet written for a finished
  // request.
  DbStatusWord word{DB_TASK_EXECUTING};
  DbGetSkinNameList(&gSkins, &word);
  WaitLoad(&word);
}

void Quelm_LoadVehicleList() {
  if (gVehiclesLoaded) return;
  gVehiclesLoaded = true;
  gVehicles = DbStockAttrList{};
  DbStatusWord word{DB_TASK_EXECUTING};
  DbGetStockVehicleAttributes(&gVehicles, &word);
  WaitLoad(&word);
  // After a failure the loaded flag stays set and the classes are left alone.
  if (word.load() != DB_SUCCESS) return;
  ClampClasses();
}

void Quelm_SetLists(const DbSkinNameList& skins, const DbStockAttrList& vehicles) {
  gSkins = skins;
  gVehicles = vehicles;
  // With both loaded flags set the load functions return at once and never reach the database, and
  // gBorrowed makes the free functions only forget the lists.
  gSkinsLoaded = gVehiclesLoaded = gBorrowed = true;
  ClampClasses();
}

void Quelm_FreeSkinList() {
  // gBorrowed covers both lists but is cleared by Quelm_FreeVehicleList, so borrowed skins must be
  // dropped first; in the other order they would be handed to the database layer to free.
  if (gSkinsLoaded && !gBorrowed) DbFreeSkinNameList(&gSkins);
  gSkins = DbSkinNameList{};
  gSkinsLoaded = false;
}

void Quelm_FreeVehicleList() {
  if (gVehiclesLoaded && !gBorrowed) DbFreeStockVehicleAttributes(&gVehicles);
  gVehicles = DbStockAttrList{};
  gVehiclesLoaded = false;
  gBorrowed = false;
}

// A count without entries reads as 0, so loops bounded by this function never index a null list.
uint32_t Quelm_VehicleCount() { return gVehicles.entries ? gVehicles.count : 0; }
uint32_t Quelm_SkinCount() { return gSkins.entries ? gSkins.count : 0; }

// ---- skins ----

uint32_t Quelm_GetDefaultSkin(uint32_t vehicle) {
  if (!vehicle || !Quelm_SkinCount()) return 0;
  // Type 6 is the preferred skin; a group without one falls back to a random skin, so two calls
  // for the same vehicle may then differ.
  if (const uint32_t skin = FirstSkinOfType(vehicle, 6)) return skin;
  return Quelm_GetRandomSkin(vehicle);
}

uint32_t Quelm_GetRandomSkin(uint32_t vehicle) {
  if (!vehicle || !Quelm_SkinCount()) return 0;
  const uint32_t group = static_cast<uint32_t>(Parts_GetVehicleSkinGroup(vehicle));
  // Two passes with the same test: the first counts the candidates, the second walks to the drawn
  // one. With 3 candidates and r = 1, the first is passed over and the second returned.
  uint32_t c = 0;
  for (uint32_t i = 0; i < gSkins.count; ++i)
    if (SkinGroup(gSkins.entries[i]) == group && !NeverRandom(SkinType(gSkins.entries[i]))) ++c;
  // Also keeps the modulo below from dividing by zero.
  if (!c) return 0;
  uint32_t r = MATH_rand() % c;
  for (uint32_t i = 0; i < gSkins.count; ++i) {
    const DbSkinNameEntry& e = gSkins.entries[i];
    if (SkinGroup(e) != group || NeverRandom(SkinType(e))) continue;
    if (r-- == 0) return e.skinId;
  }
  return 0;
}

uint32_t Quelm_GetTrafficSkin(uint32_t vehicle) { return Quelm_SkinCount() ? FirstSkinOfType(vehicle, 8) : 0; }

void Quelm_EnumSkins(uint32_t vehicle, QuelmSkinCallback callback, void* user, int32_t type) {
  if (!callback || !Quelm_SkinCount()) return;
  const uint32_t group = static_cast<uint32_t>(Parts_GetVehicleSkinGroup(vehicle));
  int32_t index = 0;
  for (uint32_t i = 0; i < gSkins.count; ++i) {
    const DbSkinNameEntry& e = gSkins.entries[i];
    // Type 0 lists every type in the group, including those the random draw leaves out.
    if (SkinGroup(e) != group || (type && SkinType(e) != type)) continue;
    // Only the low byte of the answer counts, so a callback returning 0x100 stops the walk just as
    // 0 does. The index numbers only the skins passed on, without gaps.
    if (!(callback(e.skinId, e.name, SkinType(e), index++, user) & 0xFF)) return;
  }
}

// ---- vehicles ----

bool Quelm_FindVehicle(uint32_t vehicle, tQuelmVehicle* out) {
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    if (static_cast<uint32_t>(gVehicles.entries[i].column0) != vehicle) continue;
    // On a miss the output stays untouched; a null output turns the call into a plain existence
    // test.
    if (out) *out = Typed(gVehicles.entries[i]);
    return true;
  }
  return false;
}

int32_t Quelm_GetVehicleKind(uint32_t vehicle) {
  tQuelmVehicle v;
  // A vehicle missing from the list, as all are before loading, counts as kind 2.
  return Quelm_FindVehicle(vehicle, &v) ? v.kind : 2;
}

void Quelm_EnumVehicles(int32_t kind, QuelmVehicleCallback callback, void* user, int32_t track) {
  if (!callback) return;
  int32_t index = 0;
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    const tQuelmVehicle v = Typed(gVehicles.entries[i]);
    // Track 0 accepts every vehicle of the kind. Any other track needs an exact match, so vehicles
    // with trackId 0 are left out, unlike in Quelm_PickTrafficVehicle.
    if (v.kind != kind || (track && v.trackId != track)) continue;
    if (!callback(v.id, index++, user)) return;
  }
}

void Quelm_EnumVehicleTexts(int32_t kind, QuelmTextCallback callback, void* user) {
  if (!callback) return;
  const DbSponsorListResult* sponsored = SponsorCars();
  const tSponsorEntry* entries = SponsorEntries(sponsored);
  int32_t index = 0;
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    const tQuelmVehicle v = Typed(gVehicles.entries[i]);
    if (v.kind != kind) continue;
    bool isSponsored = false;
    for (uint32_t s = 0; entries && s < sponsored->count; ++s) isSponsored |= entries[s].vehicle == v.id;
    if (isSponsored) continue;
    bool seen = false;
    // A text is passed on at most once: any earlier row with the same first 64 characters
    // suppresses it, whatever that row's kind.
    for (uint32_t j = 0; j < i && !seen; ++j) seen = std::strncmp(gVehicles.entries[j].column9, v.text2, 64) == 0;
    if (seen) continue;
    callback(v.text2, index++, user);
  }
}

void Quelm_EnumAllVehicles(QuelmVehicleCallback callback, void* user) {
  if (!callback) return;
  int32_t index = 0;
  const DbSponsorListResult* sponsored = SponsorCars();
  const tSponsorEntry* entries = SponsorEntries(sponsored);
  // Sponsored cars come first and the index runs on into the stock list: with 2 sponsored cars the
  // first stock vehicle gets index 2.
  for (uint32_t s = 0; entries && s < sponsored->count; ++s)
    if (!callback(entries[s].vehicle, index++, user)) return;
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i)
    if (!callback(static_cast<uint32_t>(gVehicles.entries[i].column0), index++, user)) return;
}

void Quelm_EnumLobbySponsorCars(QuelmVehicleCallback callback, void* user, uint32_t lobby) {
  if (!callback) return;
  const DbSponsorListResult* sponsored = SponsorCars();
  const tSponsorEntry* entries = SponsorEntries(sponsored);
  int32_t index = 0;
  for (uint32_t s = 0; entries && s < sponsored->count; ++s) {
    if (entries[s].lobby != lobby) continue;
    if (!callback(entries[s].vehicle, index++, user)) return;
  }
}

bool Quelm_SetRandomVehicle(tCarRef* car) {
  if (!car || !Quelm_VehicleCount()) return false;
  // A drawn vehicle may have no skin that the random draw allows, so it is drawn again, up to 20
  // times. On false the car still holds the last attempt.
  for (int tries = 0; tries < 20; ++tries) {
    const DbStockAttrEntry& e = gVehicles.entries[MATH_rand() % gVehicles.count];
    car->SetVehicle(static_cast<uint32_t>(e.column0));
    car->skinId = Quelm_GetRandomSkin(static_cast<uint32_t>(e.column0));
    if (car->vehicleId && car->skinId) return true;
  }
  return false;
}

uint32_t Quelm_PickCopVehicle(int32_t track, tCarRef* car) {
  *car = tCarRef{};
  // n counts all cop cars, m those of this track. Cars of the track are preferred; only when there
  // are none does the draw cover all of them.
  uint32_t n = 0, m = 0;
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    const tQuelmVehicle v = Typed(gVehicles.entries[i]);
    if (v.kind != 4) continue;
    ++n;
    if (v.trackId == track) ++m;
  }
  if (n == 0) {
    SYS_abort("Internal Error#%d %s(%d) no cop vehicles found in database", 0, "quelmlists.cpp", __LINE__);
    return 0;
  }
  // With n = 5 and m = 2, r is 0 or 1 and the loop below skips cop cars of other tracks; with m =
  // 0, r runs from 0 to 4. The skip test must match the count, or r could run past the last
  // candidate.
  uint32_t r = MATH_rand() % (m > 0 ? m : n);
  for (uint32_t i = 0; i < gVehicles.count; ++i) {
    const tQuelmVehicle v = Typed(gVehicles.entries[i]);
    if (v.kind != 4 || (m > 0 && v.trackId != track)) continue;
    if (r-- != 0) continue;
    car->SetVehicle(v.id);
    // When the group has no skin of type 3 the result is 0 although the vehicle has been set.
    car->skinId = FirstSkinOfType(v.id, 3);
    return car->skinId;
  }
  return 0;
}

uint32_t Quelm_PickTrafficVehicle(tCarRef* car, int32_t n) {
  *car = tCarRef{};
  const int32_t track = static_cast<int32_t>(GmeSetup_Get32(kRsTrackId));
  // Traffic with trackId 0 fits every track.
  auto fits = [track](const tQuelmVehicle& v) { return v.kind == 3 && (v.trackId == 0 || v.trackId == track); };
  uint32_t c = 0;
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) c += fits(Typed(gVehicles.entries[i])) ? 1 : 0;
  if (c > 0) {
    // |INT_MIN| does not fit 32 bits: the magnitude is taken in 64.
    uint64_t r = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(n))) % c;
    // The caller's number chooses, not the random generator, so the same n on the same track and
    // list gives the same car: with 3 fitting vehicles, n = -7 gives 7 % 3 = 1, the second of
    // them.
    for (uint32_t i = 0; i < gVehicles.count; ++i) {
      const tQuelmVehicle v = Typed(gVehicles.entries[i]);
      // The order of the two tests matters: r counts down only for vehicles that fit.
      if (!fits(v) || r-- != 0) continue;
      car->SetVehicle(v.id);
      car->skinId = FirstSkinOfType(v.id, 8);
      car->skinByte = 0;
      return car->skinId;
    }
  }
  // Without fitting traffic the first vehicle of kind 0 stands in; it gets no skin here and the
  // result is 0.
  for (uint32_t i = 0; i < Quelm_VehicleCount(); ++i) {
    const tQuelmVehicle v = Typed(gVehicles.entries[i]);
    if (v.kind != 0) continue;
    car->SetVehicle(v.id);
    break;
  }
  return 0;
}

// ---- other lookups ----

bool Quelm_ClubEmblem(uint32_t club, std::string* file, std::string* shape) {
  // Emblems are grouped by the hundred: club 1234 gives file Club12.fsh and shape cb34, club 7
  // gives Club0.fsh and cb07. Club 0 means no club and leaves both outputs untouched.
  if (club == 0) return false;
  char text[600];
  std::snprintf(text, sizeof text, "%sClub%u.fsh", Paths_GetPath(3), club / 100);
  if (file) *file = text;
  std::snprintf(text, sizeof text, "cb%02u", club % 100);
  if (shape) *shape = text;
  return true;
}

void Quelm_ServerTimeAt(int64_t localNow, std::tm* out) {
  const DbLoginInfo* sync = DbGetLoginInfo();
  // The server's clock as the last login synchronised it: its time against ours at that moment.
  const int64_t offset = sync ? static_cast<int64_t>(sync->value) - static_cast<int64_t>(sync->time) : 0;
  // If the login recorded 1000 on the server against 940 here, the offset is 60 and a local 2000
  // becomes 2060. Without a login the local clock is used as it is.
  const time_t t = static_cast<time_t>(localNow + offset);
  // Broken down as UTC, so the player's time zone has no effect.
  gmtime_r(&t, out);
}

void Quelm_GetServerTime(std::tm* out) { Quelm_ServerTimeAt(static_cast<int64_t>(std::time(nullptr)), out); }

const char* Quelm_RankName(int32_t rank) {
  // The unsigned cast turns negative ranks into huge numbers, so one compare sends both -1 and 9
  // to rank text 6.
  const uint32_t n = static_cast<uint32_t>(rank) < 6u ? static_cast<uint32_t>(rank) : 6u;
  char key[32];
  std::snprintf(key, sizeof key, "kTxtPersRank%u", n);
  return TextSys_FindText(key, nullptr);
}

const char* Quelm_ClubRoleName(int32_t role) {
  switch (role) {
    case 1: return TextSys_FindText("kTxtCaptain", nullptr);
    case 2: return TextSys_FindText("kTxtOfficer", nullptr);
    case 3: return TextSys_FindText("kTxtMember", nullptr);
    case 4: return TextSys_FindText("kTxtInvitee", nullptr);
    default: return TextSys_FindText("kTxtNotAMember", nullptr);
  }
}

const char* Quelm_ProfileInsText(int32_t value) {
  if (value < 0 || value > 5) return TextSys_FindText("kTxtNone", nullptr);
  char key[16];
  std::snprintf(key, sizeof key, "kTxtIns%d", value);
  return TextSys_FindText(key, nullptr);
}

const char* Quelm_GetUrl(uint32_t key) {
  const DbListResult* table = gFeCaches.urls ? gFeCaches.urls->Get(kFeWaitNone, true) : nullptr;
  if (!table || !table->entries) return nullptr;
  const auto* p = static_cast<const uint8_t*>(table->entries);
  // Each entry is a 4-byte key followed by its text. The pointer returned leads into the cache's
  // own block, so it must not be kept beyond the block's life.
  for (uint32_t i = 0; i < table->count; ++i, p += kDbUrlEntrySize)
    if (Read32(p) == key) return reinterpret_cast<const char*>(p + 4);
  return nullptr;
}

std::string Quelm_PercentEncode(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // Works on bytes, so a character of several UTF-8 bytes gives several escapes: C3 A9 becomes
    // %C3%A9. Unsigned, because a negative char would index kHex out of range.
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Quelm_FormatAddress(const char* address, const FeFormatArg* args, size_t count) {
  if (!address) return std::nullopt;
  // The encoded texts live as long as the substitution.
  std::string encoded[16];
  FeFormatArg copy[16];
  if (count > 16) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    // The arguments are copied because text pointers are redirected to the encoded strings; the
    // caller's array stays unchanged. Only the arguments are encoded, not the address, so a text
    // A&B arrives as A%26B and cannot split a query.
    copy[i] = args[i];
    if (args[i].kind == FeFormatArg::kText) {
      encoded[i] = Quelm_PercentEncode(args[i].s);
      copy[i].s = encoded[i].c_str();
    }
  }
  // The table's 512 characters end inside the entry even when the server sent no terminator.
  const std::string bounded(address, strnlen(address, kDbUrlEntrySize - 4));
  return FeFormatCheckedArgs(bounded.c_str(), copy, count);
}

std::optional<std::string> Quelm_FormatUrlArgs(uint32_t key, const FeFormatArg* args, size_t count) {
  // An unknown key, or a table not held yet, gives a null address and so an empty optional.
  return Quelm_FormatAddress(Quelm_GetUrl(key), args, count);
}

void Quelm_GetClubTunables(int32_t* fee, int32_t* level, uint32_t* promoteLevel) {
  const DbTunablesResult* t = Tunables();
  // Each output may be null. The offsets are byte positions in the packed record, and without a
  // record the values are 0.
  if (fee) *fee = t ? static_cast<int32_t>(Read32(t->record + 2)) : 0;
  if (level) *level = t ? static_cast<int32_t>(Read32(t->record + 6)) : 0;
  if (promoteLevel) *promoteLevel = t ? Read32(t->record + 10) : 0;
}

static double RecordRepairFactor() {
  const DbTunablesResult* t = Tunables();
  // The fallback is the float 0.1 widened, about 0.1000000015; writing 0.1 instead would give a
  // slightly different factor.
  return t ? ReadDouble(t->record + 30) : static_cast<double>(0.1f);
}

static double RecordResaleFactor() {
  const DbTunablesResult* t = Tunables();
  return t ? ReadDouble(t->record + 38) : 0.75;
}

int32_t Quelm_SalaryFactor() {
  const DbTunablesResult* t = Tunables();
  return t ? static_cast<int32_t>(Read32(t->record + 86)) : 0;
}

namespace {
const tPartsCacheHooks kCarCaches = {Quelm_GetRandomSkin, Quelm_GetVehicleKind};
const tTunablesHooks kTunables = {RecordRepairFactor, RecordResaleFactor};

// The dealers talk about the player's active car and greet a new level.
const CarRecord* SpeechActiveCar() { return gFeCaches.car ? gFeCaches.car->Get(0, false) : nullptr; }
int32_t SpeechPersonaLevel() {
  // Get comes first because level is only a copy kept in the cache, to be read once a record for
  // the current persona is held.
  if (!gFeCaches.persona || !gFeCaches.persona->Get(0, false)) return 0;
  return gFeCaches.persona->level;
}
const tSpeechHooks kSpeech = {nullptr, nullptr, SpeechActiveCar, SpeechPersonaLevel};
}  // namespace

// The hook tables have static storage, so their addresses stay valid. The hooks check the caches
// at each call, so installing them before the caches exist is fine: they answer with their
// fallbacks until then.
void Quelm_Install() {
  Parts_SetCacheHooks(&kCarCaches);
  Tunables_SetHooks(&kTunables);
  Speech_SetHooks(&kSpeech);
}
