// Small lookups around the data caches: the paint skins and stock vehicles loaded once from the
// local database, picks of a skin or a vehicle for sponsored, traffic and police cars, the club
// emblem's shape, the server's clock, the texts of ranks, club roles and the profile's Ins value,
// the web address stored under a key, and the values of the tunables record.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "frontend/feformat.h"

struct tCarRef;
struct DbSkinNameEntry;
struct DbStockAttrEntry;

// Loads a list when none is loaded (from the local database, waiting up to FeRequestWaitLimit);
// a failed load leaves an empty list, so every lookup finds nothing.
void Quelm_LoadSkinList();
void Quelm_LoadVehicleList();
// Takes lists as if loaded (tests); their entries stay the caller's, the free calls only forget them.
struct DbSkinNameList;
struct DbStockAttrList;
void Quelm_SetLists(const DbSkinNameList& skins, const DbStockAttrList& vehicles);
void Quelm_FreeSkinList();
void Quelm_FreeVehicleList();

// A loaded vehicle entry, typed: the class (0..7), the kind (3 traffic, 4 police, others
// ordinary) and the track it belongs to (0 every track).
struct tQuelmVehicle {
  uint32_t id;
  int32_t keyColumn;
  const char* text1;
  const char* text2;
  int32_t vehicleClass;
  int32_t kind;
  int32_t trackId;
};
uint32_t Quelm_VehicleCount();
uint32_t Quelm_SkinCount();

// Skins of the vehicle's skin group: the first of type 6 (else a random one), a random ordinary
// one (types 3, 6, 7, 8, 9 never), the first traffic skin (type 8). 0 when none.
uint32_t Quelm_GetDefaultSkin(uint32_t vehicle);
uint32_t Quelm_GetRandomSkin(uint32_t vehicle);
uint32_t Quelm_GetTrafficSkin(uint32_t vehicle);
using QuelmSkinCallback = int (*)(uint32_t skin, const char* name, int32_t type, int32_t index, void* user);
void Quelm_EnumSkins(uint32_t vehicle, QuelmSkinCallback callback, void* user, int32_t type);

bool Quelm_FindVehicle(uint32_t vehicle, tQuelmVehicle* out);
int32_t Quelm_GetVehicleKind(uint32_t vehicle);  // 2 when absent
using QuelmVehicleCallback = int (*)(uint32_t vehicle, int32_t index, void* user);
void Quelm_EnumVehicles(int32_t kind, QuelmVehicleCallback callback, void* user, int32_t track);
using QuelmTextCallback = int (*)(const char* text, int32_t index, void* user);
void Quelm_EnumVehicleTexts(int32_t kind, QuelmTextCallback callback, void* user);
void Quelm_EnumAllVehicles(QuelmVehicleCallback callback, void* user);
void Quelm_EnumLobbySponsorCars(QuelmVehicleCallback callback, void* user, uint32_t lobby);
bool Quelm_SetRandomVehicle(tCarRef* car);
// A police vehicle, of the track when it has one; ends the program when the list has none. The skin.
uint32_t Quelm_PickCopVehicle(int32_t track, tCarRef* car);
// The (|n| mod count)-th traffic vehicle of the race's track; the first ordinary one without any.
uint32_t Quelm_PickTrafficVehicle(tCarRef* car, int32_t n);

// false for club 0; else the emblem file (data path 3, "Club<id/100>.fsh") and shape ("cb<id%100>").
bool Quelm_ClubEmblem(uint32_t club, std::string* file, std::string* shape);
// The server's time now as UTC calendar time.
void Quelm_GetServerTime(std::tm* out);
// The same from a local time in seconds (the time the clock gives).
void Quelm_ServerTimeAt(int64_t localNow, std::tm* out);
const char* Quelm_RankName(int32_t rank);
const char* Quelm_ClubRoleName(int32_t role);
const char* Quelm_ProfileInsText(int32_t value);
// The address stored under the key in the web-address table; null without the table or the key.
const char* Quelm_GetUrl(uint32_t key);
// The one formatter of server-given addresses: the address under the key as a checked format;
// text arguments are percent-encoded (RFC 3986's unreserved characters kept). nullopt without the
// address or when its conversions do not suit the arguments.
std::optional<std::string> Quelm_FormatUrlArgs(uint32_t key, const FeFormatArg* args, size_t count);
template <typename... A>
std::optional<std::string> Quelm_FormatUrl(uint32_t key, const A&... args) {
  const FeFormatArg list[sizeof...(A) + 1] = {FeFormatArg::Of(args)...};
  return Quelm_FormatUrlArgs(key, list, sizeof...(A));
}
// The same on a given address (tests and callers that hold one).
std::optional<std::string> Quelm_FormatAddress(const char* address, const FeFormatArg* args, size_t count);
std::string Quelm_PercentEncode(const char* text);

void Quelm_GetClubTunables(int32_t* fee, int32_t* level, uint32_t* promoteLevel);
// The repair-cost and resale factors are read through catalog/tunables.h (Quelm_TunablesFactor,
// Quelm_ResaleFactor), which Quelm_Install points at the tunables record.
int32_t Quelm_SalaryFactor();   // the salary per level; 0 without a record

// Gives the car loading and the catalogue what they ask of these lookups; the game main calls it.
void Quelm_Install();
