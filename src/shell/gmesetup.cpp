/*
 * Holds the race set-up as a block of little-endian bytes and turns its settings into the table of
 * cars for the next race. Callers work on copies of the records: Read decodes one from the block,
 * Write puts it back, and the accessors do this under one recursive lock. GmeSetup_PrepareRace is
 * the main path: it places humans, computer drivers and traffic in consecutive slots, sets the
 * counts and the grid, and gives out race numbers. The rest of the game is reached through
 * gGmeSetupServices, whose entries may be empty, so each is tested before its call.
 */
#include "shell/gmesetup.h"

#include "host/crand.h"
#include "host/system.h"
#include "platform/math.h"
#include "shell/amf.h"
#include "shell/krv.h"
#include "shell/krvpc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

AMF_MODULE();

uint8_t gRaceSetup[kRaceSetupSize];

std::atomic<uint32_t> gGmeSetupLocalPersona{0};

// Made on first use, so static initialisers can lock it whatever order they run in. It is
// recursive because code holding a guard may call the accessors, which lock again.
std::recursive_mutex& GmeSetup_Lock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr int kSlotPersonaId = 56;

// Built from single bytes, so neither the alignment of p nor the machine's byte order matters. The
// top byte is cast before its shift because 0x80 << 24 does not fit a signed int.
uint32_t Rd32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Wr32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void Wr16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Field layout of the records; each list must add up to the record's size.
constexpr int kCarRefFields[] = {4, 4, 4, 5 * 4, 1, 1, 2};
// The running sums are the offsets used in tPlayerSlot::Read and Write: race number at 28,
// favourites at 31, handicap at 52, persona id at 56. The 44 spans aiWord0 at 60 to the end of
// spare84 at 103. A changed field needs this list, Read and Write changed together.
constexpr int kSlotFields[] = {12, 8, 4, 4, 3, 6 * 3, 3, 2, 2, 4, 44, 4, 3 * 4, 4, 4, kCarRefSize};
constexpr int Sum(const int* f, int n) { return n == 0 ? 0 : f[0] + Sum(f + 1, n - 1); }
static_assert(Sum(kCarRefFields, 7) == kCarRefSize);
static_assert(Sum(kSlotFields, 16) == kPlayerSlotSize);
// 600 + 12 * 164 = 2568, where the grid starts; twelve grid words and the spare one then end at
// 2620.
static_assert(kPlayerSlotsOffset + kPlayerSlotCount * kPlayerSlotSize == kRsGrid);
static_assert(kRsGrid + kPlayerSlotCount * 4 + 4 == kRaceSetupSize);  // a last spare word
static_assert(kRsLocalPlayer + kPlayerSlotSize == kRsClearedPair);
static_assert(kRsRaceName + 67 == kRsEntryFee && kRsPassword + 17 == kRsRaceName);

int SlotOffset(int index) { return kPlayerSlotsOffset + index * kPlayerSlotSize; }

}  // namespace

// The caller must hold the lock. The id is read from block byte 68 (12 + 56). Releasing the mutex
// directly instead would skip the store and leave GmeSetup_LocalPersonaId with the old id after a
// change.
void GmeSetup_Unlock() {
  // Stored at every release, inner ones too: the lock is still held, so the copy is current.
  gGmeSetupLocalPersona.store(Rd32(gRaceSetup + kRsLocalPlayer + kSlotPersonaId), std::memory_order_release);
  GmeSetup_Lock().unlock();
}

// ---- tCarRef ----

void tCarRef::ClearIds() {
  // The driver index, the colours and the club decal stay, so SetVehicle can change the car
  // without losing them.
  instanceId = vehicleId = skinId = 0;
  kind = skinByte = 0;
}

int tCarRef::SetVehicle(uint32_t vehicle) {
  ClearIds();
  vehicleId = vehicle;
  return 0;
}

void tCarRef::SetIds(uint32_t instance, uint32_t vehicle) {
  instanceId = instance;
  vehicleId = vehicle;
  skinId = 0;
  kind = skinByte = 0;
}

// CopyIds and CopyValues each take one part of the record, and neither takes clubDecalId; only
// assigning the whole struct copies that too.
void tCarRef::CopyIds(const tCarRef& o) {
  instanceId = o.instanceId;
  vehicleId = o.vehicleId;
  skinId = o.skinId;
  kind = o.kind;
  skinByte = o.skinByte;
}

void tCarRef::CopyValues(const tCarRef& o) {
  driverIndex = o.driverIndex;
  std::memcpy(driverColours, o.driverColours, sizeof driverColours);
}
// Word 0 is the driver index, words 1 to 4 the colours.
void tCarRef::SetValues(const uint32_t five[5]) {
  driverIndex = five[0];
  std::memcpy(driverColours, five + 1, sizeof driverColours);
}

void tCarRef::Read(const uint8_t* p) {
  instanceId = Rd32(p);
  vehicleId = Rd32(p + 4);
  skinId = Rd32(p + 8);
  driverIndex = Rd32(p + 12);
  for (int i = 0; i < 4; ++i) driverColours[i] = Rd32(p + 16 + 4 * i);
  kind = p[32];
  skinByte = p[33];
  clubDecalId = Rd16(p + 34);
}

void tCarRef::Write(uint8_t* p) const {
  Wr32(p, instanceId);
  Wr32(p + 4, vehicleId);
  Wr32(p + 8, skinId);
  Wr32(p + 12, driverIndex);
  for (int i = 0; i < 4; ++i) Wr32(p + 16 + 4 * i, driverColours[i]);
  p[32] = kind;
  p[33] = skinByte;
  Wr16(p + 34, clubDecalId);
}

// ---- tPlayerSlot ----

void tPlayerSlot::Read(const uint8_t* p) {
  // The texts are copied as raw bytes and no terminator is added: a name that fills all 12 bytes
  // arrives without one.
  std::memcpy(name, p, 12);
  std::memcpy(plate, p + 12, 8);
  plateRegion = Rd32(p + 20);
  plateDesign = Rd32(p + 24);
  std::memcpy(raceNumber, p + 28, 3);
  std::memcpy(faveNumbers, p + 31, 18);
  std::memcpy(spare49, p + 49, 3);
  handicap = Rd16(p + 52);
  std::memcpy(spare54, p + 54, 2);
  personaId = Rd32(p + 56);
  aiWord0 = Rd32(p + 60);
  aiWord1 = Rd32(p + 64);
  skill = static_cast<int32_t>(Rd32(p + 68));
  style = static_cast<int32_t>(Rd32(p + 72));
  temper = static_cast<int32_t>(Rd32(p + 76));
  commitDamage = Rd32(p + 80);
  // The spare bytes are carried along so that reading a slot, changing one field and writing it
  // back leaves them as they were.
  std::memcpy(spare84, p + 84, 20);
  kind = Rd32(p + 104);
  for (int i = 0; i < 3; ++i) traffic[i] = Rd32(p + 108 + 4 * i);
  rating = static_cast<int32_t>(Rd32(p + 120));
  level = static_cast<int32_t>(Rd32(p + 124));
  car.Read(p + 128);
}

void tPlayerSlot::Write(uint8_t* p) const {
  std::memcpy(p, name, 12);
  std::memcpy(p + 12, plate, 8);
  Wr32(p + 20, plateRegion);
  Wr32(p + 24, plateDesign);
  std::memcpy(p + 28, raceNumber, 3);
  std::memcpy(p + 31, faveNumbers, 18);
  std::memcpy(p + 49, spare49, 3);
  Wr16(p + 52, handicap);
  std::memcpy(p + 54, spare54, 2);
  Wr32(p + 56, personaId);
  Wr32(p + 60, aiWord0);
  Wr32(p + 64, aiWord1);
  Wr32(p + 68, static_cast<uint32_t>(skill));
  Wr32(p + 72, static_cast<uint32_t>(style));
  Wr32(p + 76, static_cast<uint32_t>(temper));
  Wr32(p + 80, commitDamage);
  std::memcpy(p + 84, spare84, 20);
  Wr32(p + 104, kind);
  for (int i = 0; i < 3; ++i) Wr32(p + 108 + 4 * i, traffic[i]);
  Wr32(p + 120, static_cast<uint32_t>(rating));
  Wr32(p + 124, static_cast<uint32_t>(level));
  car.Write(p + 128);
}

// ---- The block ----

uint32_t GmeSetup_Get32(int offset) {
  // The last offset that passes is 2616. Outside the block the result is 0, which a caller can't
  // tell from a stored 0.
  if (offset < 0 || offset + 4 > kRaceSetupSize) return 0;
  GmeSetupGuard guard;
  return Rd32(gRaceSetup + offset);
}

void GmeSetup_Set32(int offset, uint32_t value) {
  if (offset < 0 || offset + 4 > kRaceSetupSize) return;
  GmeSetupGuard guard;
  Wr32(gRaceSetup + offset, value);
}

uint16_t GmeSetup_Get16(int offset) {
  if (offset < 0 || offset + 2 > kRaceSetupSize) return 0;
  GmeSetupGuard guard;
  return Rd16(gRaceSetup + offset);
}

void GmeSetup_Set16(int offset, uint16_t value) {
  if (offset < 0 || offset + 2 > kRaceSetupSize) return;
  GmeSetupGuard guard;
  Wr16(gRaceSetup + offset, value);
}

void GmeSetup_GetText(int offset, int size, char* out) {
  if (!out || size <= 0) return;
  // Emptied before the range check, so a bad offset gives an empty text rather than leaving the
  // buffer unset.
  out[0] = 0;
  if (offset < 0 || offset + size > kRaceSetupSize) return;
  GmeSetupGuard guard;
  // Copies the whole field, so out must have room for size bytes; the last one is then overwritten
  // by the terminator.
  std::memcpy(out, gRaceSetup + offset, size);
  out[size - 1] = 0;
}

void GmeSetup_SetText(int offset, int size, const char* text) {
  if (size <= 0 || offset < 0 || offset + size > kRaceSetupSize) return;
  GmeSetupGuard guard;
  // The whole field is zeroed first, so nothing of a longer earlier text stays behind. At most
  // size - 1 characters follow: the 17-byte password field holds 16. A null text just clears the
  // field.
  std::memset(gRaceSetup + offset, 0, size);
  if (text) std::memcpy(gRaceSetup + offset, text, std::min<size_t>(std::strlen(text), size - 1));
}

// Returns a copy, so changes reach the block only through GmeSetup_SetSlot. The lock covers this
// one copy; a read, change and write that must not be interleaved with another thread needs a
// GmeSetupGuard around all of it.
tPlayerSlot GmeSetup_Slot(int index) {
  tPlayerSlot s;
  if (index < 0 || index >= kPlayerSlotCount) return s;
  GmeSetupGuard guard;
  s.Read(gRaceSetup + SlotOffset(index));
  return s;
}

void GmeSetup_SetSlot(int index, const tPlayerSlot& slot) {
  if (index < 0 || index >= kPlayerSlotCount) return;
  GmeSetupGuard guard;
  slot.Write(gRaceSetup + SlotOffset(index));
}

tPlayerSlot GmeSetup_LocalPlayer() {
  tPlayerSlot s;
  GmeSetupGuard guard;
  s.Read(gRaceSetup + kRsLocalPlayer);
  return s;
}

void GmeSetup_SetLocalPlayer(const tPlayerSlot& slot) {
  GmeSetupGuard guard;
  slot.Write(gRaceSetup + kRsLocalPlayer);
}

tCarRef GmeSetup_ActiveCar() {
  tCarRef c;
  GmeSetupGuard guard;
  c.Read(gRaceSetup + kRsLocalPlayer + kSlotCar);
  return c;
}

void GmeSetup_SetActiveCar(const tCarRef& car) {
  GmeSetupGuard guard;
  car.Write(gRaceSetup + kRsLocalPlayer + kSlotCar);
}

void GmeSetup_InitStatics() {
  tCarRef empty;
  GmeSetupGuard guard;
  empty.Write(gRaceSetup + kRsLocalPlayer + kSlotCar);
  for (int i = 0; i < kPlayerSlotCount; ++i) empty.Write(gRaceSetup + SlotOffset(i) + kSlotCar);
}

namespace {
// Runs before main. That works because the block is plain zeroed storage and the lock is made on
// first use.
struct StaticInit {
  StaticInit() { GmeSetup_InitStatics(); }
} gStaticInit;
}  // namespace

int32_t gRaceDamageMode = 0;

// Zeroes the whole block, the local player and the slots included, then fills in the defaults. The
// player's options are left alone; GmeSetup_ResetSetup resets both.
void GmeSetup_Reset() {
  {
    GmeSetupGuard guard;
    std::memset(gRaceSetup, 0, sizeof gRaceSetup);
  }
  gRaceDamageMode = 0;
  GmeSetup_Set32(kRsSize, kRaceSetupSize);
  for (int i = 0; i < 3; ++i) GmeSetup_Set16(kRsVersion + 2 * i, gClientVersion[i]);

  tPlayerSlot local;
  int designs = gGmeSetupServices.PlateDesignCount ? gGmeSetupServices.PlateDesignCount(0) : 0;
  // Gives a design from 0 to designs - 1; the test keeps the remainder from dividing by zero when
  // there are none.
  local.plateDesign = designs > 0 ? MATH_rand() % static_cast<uint32_t>(designs) : 0;
  // The favourites become "1" to "6", terminated by the zeros the slot starts with.
  for (int i = 0; i < 6; ++i) local.faveNumbers[i][0] = static_cast<char>('1' + i);
  GmeSetup_SetLocalPlayer(local);

  // Only a first value: GmeSetup_PrepareRace stores a new seed for each race.
  GmeSetup_Set32(kRsRaceSeed, host::TickCount());
  GmeSetup_Set32(kRsRaceType, kRaceTimeTrial);
  GmeSetup_Set32(kRsTrackId, gGmeSetupServices.FirstTrackId ? gGmeSetupServices.FirstTrackId() : 0);
  GmeSetup_Set32(kRsLaps, 2);
  GmeSetup_Set32(kRsTraffic, 1);
  // Outside drag races the preparation caps this by kRsMaxCars, which is 0 after the reset, so no
  // computer driver appears until that is set as well.
  GmeSetup_Set32(kRsDriversAsked, 3);
  GmeSetup_Set32(kRsDriverSetting, 1);
}

int GmeSetup_IsOnline() { return GmeSetup_Get32(kRsOnline) != 0; }
int GmeSetup_IsMirrored() { return GmeSetup_Get32(kRsMirrored) != 0; }
uint32_t GmeSetup_RaceSeed() { return GmeSetup_Get32(kRsRaceSeed); }
void GmeSetup_SetRaceSeed(uint32_t seed) { GmeSetup_Set32(kRsRaceSeed, seed); }
int GmeSetup_CarCount() { return static_cast<int32_t>(GmeSetup_Get32(kRsCarCount)); }
int GmeSetup_TrackId() { return static_cast<int32_t>(GmeSetup_Get32(kRsTrackId)); }
int GmeSetup_RaceId() { return static_cast<int32_t>(GmeSetup_Get32(kRsRaceId)); }

// Goes by the kind stored in all twelve slots, not by the kRsHumans count.
int GmeSetup_HumanCount() {
  int n = 0;
  for (int i = 0; i < kPlayerSlotCount; ++i)
    if (GmeSetup_Get32(SlotOffset(i) + kSlotKind) == kSlotHuman) ++n;
  return n;
}

// Tracks 23 and 24 are the drag strips. GmeSetup_IsDragRace is true on them whatever the race type
// says.
int GmeSetup_IsDragStrip() {
  int track = GmeSetup_TrackId();
  return track == 23 || track == 24;
}
int GmeSetup_IsDragRace() { return GmeSetup_Get32(kRsRaceType) == kRaceDrag || GmeSetup_IsDragStrip(); }
int GmeSetup_IsStreetRace() { return GmeSetup_Get32(kRsRaceType) == kRaceStreet; }
int GmeSetup_IsProRace() { return GmeSetup_Get32(kRsRaceType) == kRacePro; }
int GmeSetup_IsRaceType26() { return GmeSetup_Get32(kRsRaceType) == 26; }

void GmeSetup_RaceEnd() {}

// ---- Race preparation ----

namespace {

// Raises the first digit of a favourite number, "9" wrapping to "0".
void BumpFirstDigit(char* number) {
  // Only the first character changes: "47" becomes "57" and "97" becomes "07".
  char& c = number[0];
  if (c == '9') c = '0';
  else if (c >= '0' && c < '9') ++c;
  else c = '0';  // a number that is no number becomes one
}

// At most 99, so two digits and the terminator fit the three bytes. There is no leading zero: 7
// gives "7".
void RandomNumber(char* number) { std::snprintf(number, 3, "%u", MATH_rand() % 100u); }

// Makes the six numbers distinct from each other.
void MakeDistinct(char (&fave)[6][3]) {
  // Earlier numbers win: the first is never changed, and each later one is raised until it differs
  // from all before it. "5", "5", "5" becomes "5", "6", "7". Number 0 isn't terminated here, so
  // callers must terminate it first.
  for (int i = 1; i < 6; ++i) {
    fave[i][2] = 0;
    // Ten first digits are enough for six numbers sharing a tail.
    for (int tries = 0; tries < 11; ++tries) {
      bool repeat = false;
      for (int j = 0; j < i; ++j)
        if (std::strcmp(fave[i], fave[j]) == 0) repeat = true;
      if (!repeat) break;
      BumpFirstDigit(fave[i]);
    }
  }
}

void ForceFirstValue(tPlayerSlot& s) {
  // Keeps bit 0 and replaces the rest, so the result is 30 or 31: an index of 4 becomes 30, one of
  // 7 becomes 31.
  if (GmeSetup_Get32(kRsGameMode4) & 1) s.car.driverIndex = (s.car.driverIndex & 1u) | 0x1Eu;
}

// Race numbers of the race's cars that take one (kinds without bits 2 and 3).
void AssignRaceNumbers() {
  int cars = std::clamp(GmeSetup_CarCount(), 0, kPlayerSlotCount);
  char taken[kPlayerSlotCount][3] = {};
  int takenCount = 0;
  for (int i = 0; i < cars; ++i) {
    tPlayerSlot s = GmeSetup_Slot(i);
    // Humans (1) and computer drivers (2) pass; traffic (4) is skipped.
    if (s.kind & 0xC) continue;
    for (auto& f : s.faveNumbers) {
      f[2] = 0;
      if (!f[0]) RandomNumber(f);
    }
    MakeDistinct(s.faveNumbers);
    // Each car takes its first favourite that no earlier car has. If all six are taken, the last
    // one is used although it repeats: with the same "1" to "6" everywhere, the seventh car gets
    // "6" again.
    int pick = 5;
    for (int f = 0; f < 6; ++f) {
      bool used = false;
      for (int t = 0; t < takenCount; ++t)
        if (std::strcmp(taken[t], s.faveNumbers[f]) == 0) used = true;
      if (!used) {
        pick = f;
        break;
      }
    }
    std::memcpy(s.raceNumber, s.faveNumbers[pick], 3);
    std::memcpy(taken[takenCount++], s.raceNumber, 3);
    // Writes back the favourites too, since filling empty ones and removing repeats may have
    // changed them.
    GmeSetup_SetSlot(i, s);
  }
}

// Fills out[0] to out[count - 1] with opponents matched to the humans, and returns 0 when the
// services can't supply any. The caller sets each slot's kind and stores it in the block.
int ChooseDrivers(int count, const tPlayerSlot* humans, int humanCount, tPlayerSlot* out) {
  const bool sponsored = GmeSetup_Get32(kRsSponsoredCars) != 0;
  int best = 0;
  for (int h = 1; h < humanCount; ++h) {
    // The best human is judged by level in a sponsored race (its low 16 bits, signed) and by
    // rating otherwise. On a tie the earlier one stays.
    bool better = sponsored ? static_cast<int16_t>(humans[h].level) > static_cast<int16_t>(humans[best].level)
                            : humans[h].rating > humans[best].rating;
    if (better) best = h;
  }
  const uint32_t setting[5] = {1, 1, 2, 1, 5};
  for (int i = 0; i < 5; ++i) GmeSetup_Set32(kRsDriverSetting + 4 * i, setting[i]);

  const tGmeSetupServices& sv = gGmeSetupServices;
  int32_t used[kPlayerSlotCount] = {};
  for (int k = 0; k < count && k < kPlayerSlotCount; ++k) {
    int from;
    // Picks the human whose level this driver should match. With 5 drivers and 2 humans the share
    // is 5 / 2 = 2, so the drivers follow humans 0, 0, 1, 1 and 1. The test for fewer drivers than
    // humans also keeps that share from being 0 as a divisor.
    if (humanCount < 2) from = 0;
    else if (count < humanCount) from = best;
    // The share of drivers per human can point past the last human; the last one takes the rest.
    else from = std::min(k / (count / humanCount), humanCount - 1);
    int level = humanCount > 0 ? humans[from].level : 0;
    tPlayerSlot s;
    // The class is passed as both the first and the last skill, so only that one is asked for:
    // level 10 gives class 2.
    const int32_t cls = GmeSetup_DriverClass(static_cast<int16_t>(level & 0xFFFF));
    if (!sv.PickOpponent || !sv.FillSlot) return 0;
    const int32_t row = sv.PickOpponent(used, k, cls, cls);
    // Remembered so that the next pick can avoid this row.
    used[k] = row;
    sv.FillSlot(&s, row);
    s.name[11] = 0;
    s.personaId = static_cast<uint32_t>(row + 500);
    uint32_t vehicle = 0, skin = 0;
    bool found = sponsored && sv.SponsoredCar &&
                 sv.SponsoredCar(static_cast<int>(GmeSetup_Get32(kRsLobbyId)), &vehicle, &skin);
    if (!found) {
      // The car goes by the best human's rating, even when the driver's skill was matched to
      // another human.
      int rating = humanCount > 0 ? humans[best].rating : 0;
      vehicle = sv.ChooseVehicle ? sv.ChooseVehicle(rating, GmeSetup_IsDragRace()) : 0;
      skin = sv.RandomSkin ? sv.RandomSkin(vehicle) : 0;
    }
    // SetVehicle clears skinId, so the skin must be stored after it.
    s.car.SetVehicle(vehicle);
    s.car.skinId = skin;
    out[k] = s;
  }
  return 1;
}

int ReportRace() {
  const tGmeSetupServices& sv = gGmeSetupServices;
  // Returning 1 here means there is nothing to report, and the preparation goes on. A 0 from this
  // function makes it end with result 2.
  if (!GmeSetup_IsOnline() || !sv.IsHost || !sv.IsHost()) return 1;
  int humans = static_cast<int32_t>(GmeSetup_Get32(kRsHumans));
  for (int i = 0; i < humans && i < kPlayerSlotCount; ++i) {
    tPlayerSlot s = GmeSetup_Slot(i);
    // Only cars with an instance id are refreshed. This happens before the record is built because
    // GmeSetup_BuildRaceReport reads the slots from the block.
    if (s.car.instanceId && sv.RefreshCar) {
      sv.RefreshCar(&s.car);
      GmeSetup_SetSlot(i, s);
    }
  }
  uint8_t record[kRaceReportSize];
  GmeSetup_BuildRaceReport(record);
  return sv.PostRaceReport && sv.PostRaceReport(record);
}

}  // namespace

tGmeSetupServices gGmeSetupServices;

void GmeSetup_SetServices(const tGmeSetupServices* services) {
  gGmeSetupServices = services ? *services : tGmeSetupServices{};
}

int GmeSetup_DriverClass(int level) {
  // Each limit is the first level of the next class: 2 gives class 0, 3 gives class 1, 25 gives
  // class 5, and 26 or more gives class 6. Negative levels fall into class 0.
  const int limits[] = {3, 6, 11, 16, 21, 26};
  for (int c = 0; c < 6; ++c)
    if (level < limits[c]) return c;
  return 6;
}

void GmeSetup_FixCarNumbers(char (&numbers)[6][3]) {
  for (auto& f : numbers) {
    f[2] = 0;
    if (f[0] < '0' || f[0] > '9') RandomNumber(f);
  }
  MakeDistinct(numbers);
}

void GmeSetup_FixFavouriteNumbers(tPlayerSlot& slot) { GmeSetup_FixCarNumbers(slot.faveNumbers); }

// Layout: bytes 0 and 1 stay zero, the race id is at 2, six 9-byte entries (persona, car, human
// flag) run from 6 to 59, then rounds at 60, laps at 61, flags at 62 and two handicaps at 66 and
// 68. Racers past the sixth are left out.
void GmeSetup_BuildRaceReport(uint8_t out[kRaceReportSize]) {
  std::memset(out, 0, kRaceReportSize);
  Wr32(out + 2, GmeSetup_Get32(kRsRaceId));
  const bool sponsored = GmeSetup_Get32(kRsSponsoredCars) != 0;
  int humans = static_cast<int32_t>(GmeSetup_Get32(kRsHumans));
  int drivers = static_cast<int32_t>(GmeSetup_Get32(kRsDrivers));
  int racers = std::clamp(humans, 0, kPlayerSlotCount) + std::clamp(drivers, 0, kPlayerSlotCount);
  for (int i = 0; i < racers && i < 6; ++i) {
    tPlayerSlot s = GmeSetup_Slot(i);
    bool human = i < humans;
    uint8_t* e = out + 6 + 9 * i;
    Wr32(e, s.personaId);
    // A human's car goes in by its instance id; computer drivers' cars, and everyone's in a
    // sponsored race, by the vehicle id.
    Wr32(e + 4, human && !sponsored ? s.car.instanceId : s.car.vehicleId);
    e[8] = human ? 1 : 0;
  }
  out[60] = static_cast<uint8_t>(GmeSetup_Get32(kRsRounds));
  out[61] = static_cast<uint8_t>(GmeSetup_Get32(kRsLaps));
  uint32_t flags = 0;
  if (GmeSetup_Get32(kRsBackward)) flags |= 1;
  // This bit is inverted: it is set when damage is off. A backward race in rain with damage on
  // gives 1 + 16 = 17.
  if (!GmeSetup_Get32(kRsDamage)) flags |= 2;
  if (GmeSetup_Get32(kRsConditionSwitch)) flags |= 4;
  if (GmeSetup_Get32(kRsNight)) flags |= 8;
  if (GmeSetup_Get32(kRsRain)) flags |= 16;
  if (GmeSetup_Get32(kRsTraffic)) flags |= 32;
  const bool handicap = GmeSetup_Get32(kRsHandicapRace) != 0;
  if (handicap) flags |= 64;
  Wr32(out + 62, flags);
  Wr16(out + 66, handicap ? GmeSetup_Get16(SlotOffset(0) + 52) : 0);
  Wr16(out + 68, handicap ? GmeSetup_Get16(SlotOffset(1) + 52) : 0);
}

namespace {
bool gSeedFixed = false;
uint32_t gFixedSeed = 0;
}  // namespace

// Stays in force for every later preparation until GmeSetup_UnfixRaceSeed.
void GmeSetup_FixRaceSeed(uint32_t seed) {
  gSeedFixed = true;
  gFixedSeed = seed;
}
void GmeSetup_UnfixRaceSeed() { gSeedFixed = false; }

// The steps build on each other: the humans' number limits the computer drivers, both limit the
// traffic, and slots are filled in that order without gaps. A failure returns at once and leaves
// the block partly filled, so a non-zero result must not be followed by a race.
int GmeSetup_PrepareRace() {
  const tGmeSetupServices& sv = gGmeSetupServices;
  const uint32_t now = gSeedFixed ? gFixedSeed : static_cast<uint32_t>(std::time(nullptr));
  MATH_srand(now);
  host::CrtSrand(now);
  // Without a fixed seed, the race seed is the first number drawn after seeding.
  GmeSetup_SetRaceSeed(gSeedFixed ? gFixedSeed : MATH_rand());

  if (sv.IsReplay ? sv.IsReplay() : gReplayRace != 0) {
    // A replay brings its own set-up block, so no participants are chosen; only the race numbers
    // are given out again.
    if (!sv.LoadReplay || !sv.LoadReplay()) return 8;
    // Must come after the load, which could bring back the online flag of the recorded race.
    GmeSetup_Set32(kRsOnline, 0);
    AssignRaceNumbers();
    if (sv.LoadAwardCache) sv.LoadAwardCache(GmeSetup_RaceId());
    return 0;
  }

  const bool online = GmeSetup_IsOnline();
  if (online && sv.WaitStage && !sv.WaitStage(10)) return 9;

  {
    GmeSetupGuard guard;
    std::memset(gRaceSetup + kRsClearedPair, 0, 8);
  }
  // Clears the words from 568 to 596: all the car counts, kRsExtraCars among them, and the engine
  // rumble switch. A value set there before the preparation is lost.
  for (int off = kRsCarCount; off < kPlayerSlotsOffset; off += 4) GmeSetup_Set32(off, 0);

  const bool drag = GmeSetup_IsDragRace();
  if (drag) {
    GmeSetup_Set32(kRsBackward, 0);
    GmeSetup_Set32(kRsSpeedTrapCount, 0);
    GmeSetup_Set32(kRsLaps, 1);
  }

  // Humans.
  tPlayerSlot humans[kPlayerSlotCount];
  int humanCount = 0;
  if (online) {
    int local = sv.LocalRoomIndex ? sv.LocalRoomIndex() : 0;
    GmeSetup_Set32(kRsOwnCar, local);
    GmeSetup_Set32(kRsWatchedCar, local);
    tPlayerSlot s;
    uint16_t number = 0;
    // Stops when the room list ends or twelve humans are in.
    for (int i = 0; sv.RoomPlayer && humanCount < kPlayerSlotCount && sv.RoomPlayer(i, &s, &number); ++i) {
      if (number == 0xFFFF) continue;
      s.kind = kSlotHuman;
      // Only the local player's own database car has its damage and wear committed at the start.
      s.commitDamage = i == local && s.car.instanceId != 0 ? 1 : 0;
      humans[humanCount++] = s;
    }
    GmeSetup_Set32(kRsCommitValue, static_cast<uint32_t>(GmeSetup_RaceId()));
  } else {
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsWatchedCar, 0);
    // Offline the only human is the local player, copied from its own place in the block to slot
    // 0.
    humans[0] = GmeSetup_LocalPlayer();
    humans[0].kind = kSlotHuman;
    humanCount = 1;
  }
  for (int i = 0; i < humanCount; ++i) {
    ForceFirstValue(humans[i]);
    GmeSetup_SetSlot(i, humans[i]);
  }
  if (humanCount < static_cast<int32_t>(GmeSetup_Get32(kRsMinHumans))) return 3;

  // Computer drivers.
  int drivers;
  // A lone human gets one opponent; two humans race each other without one. In other races the
  // number asked for is cut to the room left: 3 asked with kRsMaxCars 6 and 4 humans gives 2.
  if (drag) drivers = std::clamp(2 - humanCount, 0, 1);
  else
    drivers = std::clamp(static_cast<int32_t>(GmeSetup_Get32(kRsDriversAsked)), 0,
                         std::max(0, static_cast<int32_t>(GmeSetup_Get32(kRsMaxCars)) - humanCount));
  if (static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)) == 14) drivers = 0;
  // The cap of seven matches the chosen array below, and the last term keeps the drivers inside
  // the twelve slots.
  drivers = std::min({drivers, 7, kPlayerSlotCount - humanCount});  // seven spare slots
  if (drivers > 0) {
    tPlayerSlot chosen[7];
    if (!ChooseDrivers(drivers, humans, humanCount, chosen)) return 1;
    for (int k = 0; k < drivers; ++k) {
      chosen[k].kind = kSlotComputer;
      ForceFirstValue(chosen[k]);
      GmeSetup_SetSlot(humanCount + k, chosen[k]);
    }
  }
  GmeSetup_Set32(kRsDrivers, drivers);

  // Traffic.
  int traffic = 0;
  if (GmeSetup_Get32(kRsTraffic)) {
    // Traffic fills the race up to six cars: 2 humans and 1 computer driver leave room for 3.
    traffic = std::max(0, 6 - static_cast<int32_t>(GmeSetup_Get32(kRsExtraCars)) - humanCount - drivers);
    for (int t = 0; t < traffic; ++t) {
      int slot = humanCount + drivers + t;
      tPlayerSlot s;
      std::strcpy(s.name, "traffic");
      s.kind = kSlotTraffic;
      s.traffic[0] = 3;
      s.traffic[1] = 1;
      s.traffic[2] = 0;
      uint32_t vehicle = 0, skin = 0;
      // Adding the slot number gives each traffic car its own seed, and the same race seed gives
      // the same series again.
      if (!sv.TrafficCar || !sv.TrafficCar(GmeSetup_RaceSeed() + slot, &vehicle, &skin)) return 6;
      s.car.SetVehicle(vehicle);
      s.car.skinId = skin;
      GmeSetup_SetSlot(slot, s);
    }
  }
  GmeSetup_Set32(kRsTrafficCars, traffic);
  GmeSetup_Set32(kRsHumans, humanCount);
  GmeSetup_Set32(kRsCarCount, GmeSetup_Get32(kRsExtraCars) + traffic + drivers + humanCount);

  // Grid.
  if (static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)) == kRaceDrag || GmeSetup_IsDragStrip()) {
    // A drag race isn't sorted: slots 0 and 1 take the two places as they are.
    GmeSetup_Set32(kRsGrid, 0);
    GmeSetup_Set32(kRsGrid + 4, 1);
  } else {
    const bool sponsored = GmeSetup_Get32(kRsSponsoredCars) != 0;
    int order[kPlayerSlotCount];
    int64_t score[kPlayerSlotCount];
    int racers = humanCount + drivers;
    for (int i = 0; i < racers; ++i) {
      order[i] = i;
      score[i] = 0;
      // The sum is made in 64 bits so that a large level and rating can't overflow. Computer
      // drivers keep a score of 0.
      if (i < humanCount) score[i] = int64_t{humans[i].level} + (sponsored ? 0 : humans[i].rating);
    }
    // Highest score first, and equal scores keep their slot order. Humans with 50 and 80 and one
    // computer driver give the grid 1, 0, 2. Traffic gets no grid entry.
    std::stable_sort(order, order + racers, [&](int a, int b) { return score[a] > score[b]; });
    for (int i = 0; i < racers; ++i) GmeSetup_Set32(kRsGrid + 4 * i, order[i]);
  }

  if (!ReportRace()) return 2;
  // Follows the report, which may have rewritten the humans' slots with refreshed cars.
  AssignRaceNumbers();
  if (sv.LoadAwardCache) sv.LoadAwardCache(GmeSetup_RaceId());
  return 0;
}

const char* GmeSetup_PrepareFailureKey(int result) {
  switch (result) {
    case 0: return "";
    case 2: return "kTxtLoadingFailureServer";
    case 3: return "kTxtLoadingFailureNotEnoughPlayers";
    case 9: return "kTextConnectionLost";
    // Results 1, 6 and 8 end up here.
    default: return "kTxtLoadingFailureInternalError";
  }
}

void GmeSetup_ResetSetup() {
  GmeSetup_ResetOptions();
  GmeSetup_Reset();
}
