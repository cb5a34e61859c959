/*
 * Holds the pools of car records and parameter blocks, the car lists and the starting grid, and
 * fills them for a race. Carload_LoadCars computes the grid, then for each participant takes a
 * record and a block, clears them, registers the car by its slot's kind and runs Carload_LoadCar;
 * network flags come last, once the table is complete. The pools must be allocated first, or the
 * load fails. Zero means success, -1 a failure already reported as an abort text, -2 an abort
 * noticed between steps. The lists point into the record pool and own nothing.
 */
#include "cars/carload.h"

#include "cars/r3dcar.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cars/aislice.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "cars/plates.h"
#include "cars/parts.h"
#include "cars/partsmodel.h"
#include "cars/r3dcar.h"
#include "commlib/crc.h"
#include "host/crand.h"
#include "physics/psimcalc.h"
#include "physics/psimpart.h"
#include "physics/psimbrke.h"
#include "physics/psimengine.h"
#include "physics/frontarea.h"
#include "physics/psimsuspension.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "shell/racerules.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "shell/loading.h"
#include "shell/textsys.h"
#include "track/frd.h"
#include "track/sceneanim.h"

Carload_tLists gCarLists = {};
Cars_tGrid gCarGrid = {};

namespace {

Cars_tCar* gRecords = nullptr;
tCarParams* gParamBlocks = nullptr;
// Both starts lie below kCarsMax, and so does what SlotOf returns, so an index can reach 2 *
// kCarsMax - 2. kCarRecordCount must be larger than that.
int32_t gRecordStart = 0, gParamStart = 0;
// The race's participant slots as read at its load (the set-up keeps them as bytes).
tPlayerSlot gRaceSlots[kCarsMax];

// The second modulo is for negative sums, whose remainder is negative in C++: a sum of -3 gives
// kCarsMax - 3.
int32_t SlotOf(int32_t base, int32_t offset) { return (((base + offset) % kCarsMax) + kCarsMax) % kCarsMax; }

void Add(Cars_tCarList& list, Cars_tCar* car) {
  // A full list drops the car silently, so the count never runs past the array.
  if (list.count < kCarsMax) list.cars[list.count++] = car;
}

// Wipes pointers too without releasing what they refer to.
void ClearCar(Cars_tCar* car) { std::memset(static_cast<void*>(car), 0, sizeof *car); }

int32_t SetupWord(int offset) { return static_cast<int32_t>(GmeSetup_Get32(offset)); }
int32_t RaceCarCount() { return std::clamp(GmeSetup_CarCount(), 0, kCarsMax); }
int32_t HumansAndComputers() { return SetupWord(kRsHumans) + SetupWord(kRsDrivers); }
bool Reversed() { return GmeSetup_Get32(kRsBackward) != 0; }
bool RulesSay(int32_t query) { return RaceRules_Query(query, nullptr) != 0; }

// Fails the load with a text that names the car by its number. The text comes from the language
// file, so only its "%d" is filled in: nothing else of it is read as a format.
int FailLoad(const char* key, int32_t index) {
  const char* text = TextSys_FindText(key, nullptr);
  // Without a translation the key itself is shown, so the load still fails with some text.
  if (!text) text = key;
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(index));
  char out[256];
  size_t n = 0;
  // The bound leaves room for the terminator; longer texts are cut. With index 3, "Car %d" becomes
  // "Car 3", and a second "%d" would be filled in as well.
  for (const char* p = text; *p && n + 1 < sizeof out; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      for (const char* d = number; *d && n + 1 < sizeof out; ++d) out[n++] = *d;
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  Krv_AbortLoad(out);
  return -1;
}

void ShowLoadProgress(float percent) {
  Loading_SetProgress(0, percent);
  Loading_Refresh(percent);
}

// Contact-point scaling: point, axis (0 x, 1 y, 2 z), factor.
struct tScale {
  uint8_t point, axis;
  float factor;
};
// A point may appear once for each axis: here point 4 has its y halved and its z cut to 0.9.
constexpr tScale kShape1[] = {{7, 1, 0.3f}, {6, 1, 0.3f}, {17, 1, 0.3f}, {4, 1, 0.5f}, {5, 1, 0.5f},
                              {14, 1, 0.5f}, {0, 2, 0.9f}, {1, 2, 0.9f}, {18, 2, 0.9f}, {4, 2, 0.9f},
                              {5, 2, 0.9f}, {14, 2, 0.9f}};
constexpr tScale kShape2[] = {{6, 2, 0.8f}, {17, 2, 0.8f}, {7, 2, 0.8f}, {9, 2, 0.95f}};
constexpr tScale kShape4[] = {{5, 2, 0.8f}, {14, 2, 0.9f}, {4, 2, 0.8f}, {7, 1, 0.3f}, {6, 1, 0.3f},
                              {17, 1, 0.4f}, {4, 1, 0.3f}, {5, 1, 0.3f}, {14, 1, 0.4f}};
constexpr tScale kShape5[] = {{7, 1, 0.3f}, {6, 1, 0.3f}, {17, 1, 0.3f}, {4, 1, 0.4f}, {5, 1, 0.4f}, {14, 1, 0.4f}};
constexpr tScale kShape6[] = {{1, 0, 0.8f},  {0, 0, 0.8f},  {15, 1, 0.8f}, {15, 0, 0.8f}, {16, 0, 0.8f},
                              {16, 1, 0.8f}, {5, 0, 0.8f},  {4, 0, 0.8f},  {5, 2, 0.85f}, {4, 2, 0.85f},
                              {14, 2, 0.85f}, {6, 0, 0.8f}, {7, 0, 0.8f},  {3, 0, 0.9f},  {2, 0, 0.9f},
                              {3, 2, 0.8f},  {2, 2, 0.8f},  {21, 2, 0.9f}, {7, 1, 0.7f},  {6, 1, 0.7f},
                              {17, 1, 0.7f}, {4, 1, 0.3f},  {5, 1, 0.3f},  {14, 1, 0.4f}};
constexpr tScale kShape7[] = {{4, 1, 0.3f}, {5, 1, 0.3f}, {14, 1, 0.3f}};

template <size_t N>
void Scale(tVector3* points, const tScale (&table)[N]) {
  // The factors multiply what is there, so the points must be fresh from the body's set-up.
  // Running the same table twice would turn a factor of 0.5 into 0.25.
  for (const tScale& s : table) {
    tVector3& p = points[s.point];
    (s.axis == 0 ? p.x : s.axis == 1 ? p.y : p.z) *= s.factor;
  }
}

bool IsReplay() { return gReplayRace != 0; }

}  // namespace

// ---- Records ----

void Cars_AllocRecords() { Cars_AllocRecordsSeeded(static_cast<uint32_t>(std::time(nullptr))); }

void Cars_AllocRecordsSeeded(uint32_t seed) {
  Cars_FreeRecords();
  // The scene animation gets the addresses of the list and its count. Clearing gCarLists later
  // overwrites them in place, so these pointers stay valid.
  SceneAnim_SetDrivenCars(gCarLists.driven.cars, &gCarLists.driven.count);
  // Seeds the generator behind the two start offsets below and the base drawn in Carload_LoadCars,
  // so this must come before they are drawn.
  host::CrtSrand(seed);
  gRecords = static_cast<Cars_tCar*>(MEM_alloc(nullptr, static_cast<int32_t>(kCarRecordCount * sizeof(Cars_tCar)), 0));
  gParamBlocks =
      static_cast<tCarParams*>(MEM_alloc(nullptr, static_cast<int32_t>(kCarRecordCount * sizeof(tCarParams)), 0));
  // One failed allocation gives up both pools; Cars_FreeRecords copes with either pointer being
  // null.
  if (!gRecords || !gParamBlocks) {
    Cars_FreeRecords();
    PLATFORM_REPORT(__FILE__, __LINE__, "Out of memory for the race-car records");
    return;
  }
  std::memset(static_cast<void*>(gRecords), 0, kCarRecordCount * sizeof(Cars_tCar));
  std::memset(static_cast<void*>(gParamBlocks), 0, kCarRecordCount * sizeof(tCarParams));
  gRecordStart = host::CrtRand() % kCarsMax;
  gParamStart = host::CrtRand() % kCarsMax;
}

void Cars_FreeRecords() {
  if (gRecords) MEM_free(gRecords);
  if (gParamBlocks) MEM_free(gParamBlocks);
  gRecords = nullptr;
  gParamBlocks = nullptr;
  // The table and the lists point into the freed records, so they are emptied along with them.
  gRaceCars = {};
  gCarLists = {};
}

Cars_tCar* Cars_GetRecord(int32_t base, int32_t offset) {
  return gRecords ? &gRecords[gRecordStart + SlotOf(base, offset)] : nullptr;
}

tCarParams* Cars_GetParamBlock(int32_t base, int32_t offset) {
  return gParamBlocks ? &gParamBlocks[gParamStart + SlotOf(base, offset)] : nullptr;
}

// ---- The car table and the grid ----

void Cars_Register(Cars_tCar* car) {
  // The index is the place the car is about to take in the table, so it has to be read before the
  // count goes up.
  car->carIndex = gRaceCars.count;
  car->humanIndex = -1;
  if (gRaceCars.count < kCarsMax) gRaceCars.cars[gRaceCars.count++] = car;
  Add(gCarLists.trackOrder, car);
  Add(gCarLists.standings, car);
  std::snprintf(car->label, sizeof car->label, "unknown");
  // Flags set before registration are lost here; the branches below only add bits.
  car->carFlags = 0;

  // The slot must be attached before registration. Without one the kind is 0, and the car lands
  // only in the track order and the standings list.
  const uint32_t kind = car->playerSlot ? car->playerSlot->kind : 0;
  const bool human = kind & kSlotHuman, computer = kind & kSlotComputer, traffic = kind & kSlotTraffic,
             extra = kind & kSlotExtra;
  if (human) {
    car->humanIndex = car->humanIndexCopy = gCarLists.humans.count;
    Add(gCarLists.humans, car);
    car->carFlags |= kCarPerson;
  }
  // A human slot also marked extra is no racer: it joins humans and extraHumans and carries the
  // person, computer and extra flags, but stays out of racers, humanRacers and driven.
  if ((human && !extra) || computer) {
    car->carFlags |= kCarRacer;
    Add(gCarLists.racers, car);
  }
  if (human && !extra) Add(gCarLists.humanRacers, car);
  if (computer || (human && !extra)) Add(gCarLists.driven, car);
  if (computer) {
    car->carFlags |= kCarComputer;
    Add(gCarLists.computers, car);
  }
  if (computer || traffic || (extra && !human)) Add(gCarLists.opponents, car);
  if (traffic) {
    // Traffic races for no place: left out of the standings, a racer's place counts racers only.
    car->carFlags |= kCarComputer | kCarTraffic | kCarNoStandings;
    Add(gCarLists.traffic, car);
  }
  if (extra) {
    car->carFlags |= kCarComputer | kCarExtra;
    Add(human ? gCarLists.extraHumans : gCarLists.extraOthers, car);
  }
}

int32_t Carload_GridSliceOffset(int32_t slot, int32_t n, int32_t spacing, bool reverse) {
  const int32_t s = std::max(spacing, 1);
  // With four cars and a spacing of 2, slot 0 stands 7 slices before the start and slot 3 stands 1
  // before it, so higher slots start further forward. One or two cars all stand 1 slice before it.
  // A backward race mirrors the sign.
  const int32_t offset = n > 2 ? -1 - (n - 1) * s + slot * s : -1;
  return reverse ? -offset : offset;
}

void Carload_ComputeGrid(Cars_tGrid* grid) {
  *grid = {};
  // Only humans and computer drivers get a grid slot; the clamp keeps the count within the slot
  // array.
  const int32_t n = std::clamp(HumansAndComputers(), 0, kCarsMax);
  const bool reverse = Reversed();
  const int32_t start = SetupWord(kRsStartSlice);
  const bool fixedStart = RulesSay(kRqDragStrip) && SetupWord(kRsFixedStartSlice) != 0;
  for (int32_t i = 0; i < n; ++i) {
    Cars_tGridSlot& g = grid->slot[i];
    g.slice = fixedStart ? SetupWord(kRsFixedStartSlice)
                         : AiSlice_Offset(start, Carload_GridSliceOffset(i, n, SetupWord(kRsGridSpacing), reverse));
    const tTrackSlice* slice = Track_GetSlice(g.slice);
    const bool odd = i & 1;
    // Even slots stand left of the centre (negative), odd ones right. A lane width of 7 gives -4
    // on the left and 4 on the right; without a slice the offsets are -0.5 and 0.5.
    g.lateral = odd ? ((slice ? slice->rightLaneWidth : 0.0f) + 1.0f) * 0.5f
                    : -0.5f - (slice ? slice->leftLaneWidth : 0.0f) * 0.5f;
    // The set-up stores the float as its raw 32 bits, so it is reinterpreted, not converted. Zero
    // means no offset was given; a given one is used without the lane check below.
    const float given = std::bit_cast<float>(GmeSetup_Get32(odd ? kRsGridRightOffset : kRsGridLeftOffset));
    if (given != 0.0f) {
      g.lateral = reverse ? -given : given;
      continue;
    }
    const int32_t lane = AiSlice_LaneFromOffset(g.slice, g.lateral);
    if (AiSlice_IsLaneMarked(g.slice, lane)) continue;
    // Outward from the lane under the offset, alternately below and above it, to the nearest lane
    // the slice marks.
    for (int32_t k = 1; lane - k >= 0 || lane + k <= 254; ++k) {
      // At equal distance the lower lane wins: from lane 5 the order is 4, 6, 3, 7. If no lane up
      // to 254 is marked, the computed offset stays.
      int32_t found = -1;
      if (lane - k >= 0 && AiSlice_IsLaneMarked(g.slice, lane - k)) found = lane - k;
      else if (lane + k <= 254 && AiSlice_IsLaneMarked(g.slice, lane + k)) found = lane + k;
      if (found >= 0) {
        g.lateral = AiSlice_LaneOffset(found, g.slice, 2.0f);
        break;
      }
    }
  }
  grid->count = n;
}

// ---- Bodies ----

tVector3 Carload_DragArea(int32_t bodyShape) {
  switch (bodyShape) {
    case 0: return {0.9f, 1.0f, 0.95f};
    case 1: return {0.8f, 1.0f, 0.95f};
    case 6: return {0.9f, 1.0f, 0.8f};
    case 7: return {0.9f, 1.0f, 0.95f};
    default: return {0.8f, 1.0f, 0.8f};
  }
}

void Carload_ApplyBodyShape(Cars_tCar* car, int32_t bodyShape) {
  tVector3* points = car->body.localPoints;
  switch (bodyShape) {
    case 0: case 3: break;
    case 1: Scale(points, kShape1); break;
    // Both tables touch points 6, 7 and 17, but one scales z and the other y, so no coordinate is
    // scaled twice.
    case 2: Scale(points, kShape2); Scale(points, kShape4); break;
    case 4: Scale(points, kShape4); break;
    case 5: Scale(points, kShape5); break;
    case 6: Scale(points, kShape6); break;
    case 7: Scale(points, kShape7); break;
    default:
      // The range checks of the parameter build keep the shape within 0..7.
      PLATFORM_REPORT(__FILE__, __LINE__, "Invalid body shape");
  }
}

void Carload_SetBodyShape(Cars_tCar* car) {
  const int32_t shape = car->params->bodyShape;
  // The shape scales the raw points first, so the adjustment that follows works on the final
  // outline.
  Carload_ApplyBodyShape(car, shape);
  PSimCalc_AdjustContactPoints(car);
  car->body.dragArea = Carload_DragArea(shape);
}

void Carload_MakeBody(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tVector3 he = car->model ? car->model->halfExtents : tVector3{0.9f, 0.65f, 2.2f};
  // Has to run before Carload_SetBodyShape, which scales the contact points in place.
  Newton_InitObjectShape(&car->body, car->carIndex, p->totalMass, he.x, he.y, he.z, kShapeBox, 0);
  car->body.isCar = 1;
  car->body.friction = 0.65f;
  car->body.collisionFlags = kCollideTrackObjects | kCollideWalls;
  Carload_SetBodyShape(car);
  car->body.dragCoefficient = p->cd;
  // Half the wheelbase stands in for the front axle's position when the model has no such wheel
  // part.
  float frontZ = p->wheelbase * 0.5f;
  if (const int32_t part = car->model ? Mrc_FindPartIndex(car->model, ":PPLFwheel") : -1; part >= 0)
    frontZ = Mrc_PartPosition(car->model, part).z;
  // Measured from the middle of the box. A cgHeight of 0.55 with a half height of 0.65 gives y =
  // -0.15. With the front axle at 1.3, a wheelbase of 2.6 and 60 percent of the weight in front, z
  // is 1.3 - 0.4 * 2.6 = 0.26, forward of the middle.
  car->body.centreOfMass = {0.0f, p->cgHeight * 0.9090909f - he.y,
                            frontZ - (1.0f - p->frontWeightFraction) * p->wheelbase};
}

// ---- Loading ----

namespace {
Parts_tCar* (*gReplayParts)(int32_t) = nullptr;
int (*gReplayDamage)(Cars_tCar*) = nullptr;
}  // namespace

void Carload_SetReplayParts(Parts_tCar* (*source)(int32_t)) { gReplayParts = source; }
void Carload_SetReplayDamage(int (*apply)(Cars_tCar*)) { gReplayDamage = apply; }

int Carload_LoadCar(Cars_tCar* car, tCarParams* params, int32_t index) {
  // An index past the race's car count is no error: nothing is loaded and the result is 0.
  if (index >= RaceCarCount()) return 0;
  if (!car->playerSlot) return FailLoad("kTxtLoadingFailureCar", index);
  // A replay takes its parts from the installed source and skips Parts_LoadCar below; with no
  // source installed the load fails.
  Parts_tCar* parts = IsReplay() ? (gReplayParts ? gReplayParts(index) : nullptr) : Parts_NewCar(car->playerSlot->car);
  if (!parts) return FailLoad("kTxtLoadingFailureCar", index);
  car->parts = parts;
  std::snprintf(car->carName, sizeof car->carName, "%s", parts->mName);
  if (Krv_CheckLoadAbort()) return -2;

  if (!IsReplay() && !Parts_LoadCar(parts)) return FailLoad("kTxtLoadingFailureCar", index);
  std::snprintf(car->carName, sizeof car->carName, "%s", parts->mName);  // a loaded car has its name now
  car->status.Init(parts);
  car->params = params;
  if (Krv_CheckLoadAbort()) return -2;

  if (PSimPart_BuildCarParams(params, parts->mParts) != 1) return FailLoad("kTxtLoadingFailurePhysics", index);
  if (Krv_CheckLoadAbort()) return -2;

  // The drawn car: its parts' models and textures from the kit. A part whose model is missing is
  // left out; a car without its body or its body's texture cannot race.
  char error[256] = "";
  car->model = Parts_Assemble(parts, 128, 0, 0, 0, 0, 0, error, sizeof error);
  if (!car->model) {
    KrvPc_LogLine(error[0] ? error : "car assembly failed");
    return FailLoad("kTxtLoadingFailureModel", index);
  }
  // This machine's player's car: driven by a person and not over the network.
  const bool player = (car->carFlags & (kCarPerson | kCarComputer)) == kCarPerson;
  if (R3dCar_SetupCar(car, player ? 1 : 0) != 0) return FailLoad("kTxtLoadingFailureModel", index);
  if (Krv_CheckLoadAbort()) return -2;

  if (IsReplay()) {
    if (gReplayDamage) gReplayDamage(car);
  } else {
    // Only an online car with an instance id takes its stored damage into the race; otherwise the
    // status starts cleared.
    if (GmeSetup_IsOnline() && car->playerSlot->car.instanceId != 0) {
      Parts_LoadDamage(parts);
      car->status.Restore();
    } else {
      car->status.Clear();
    }
  }
  if (Krv_CheckLoadAbort()) return -2;

  // Needs the parameters and the model, both in place by now; the physics set-up below then works
  // on the finished body.
  Carload_MakeBody(car);
  if (!PSimCalc_Compute(car, index)) return FailLoad("kTxtLoadingFailurePhysics", index);
  if (Krv_CheckLoadAbort()) return -2;
  PSimCalc_SetupWheels(car);
  PSimBrake_Init(car);
  PSimEngine_Init(car);
  PSimSuspension_Reset(car);
  // Reached only after the physics steps have succeeded, though the abort check below can still
  // end the load.
  car->present = 1;
  if (Krv_CheckLoadAbort()) return -2;
  return 0;
}

int Carload_LoadCars() {
  Carload_ComputeGrid(&gCarGrid);
  gRaceCars = {};
  gCarLists = {};
  const int32_t n = RaceCarCount();
  // One base serves the whole race. With offsets below kCarsMax no two cars can share a record.
  const int32_t r = host::CrtRand();
  for (int32_t j = 0; j < n; ++j) {
    Cars_tCar* car = Cars_GetRecord(r, j);
    tCarParams* params = Cars_GetParamBlock(r, j);
    if (!car || !params) return FailLoad("kTxtLoadingFailureCar", j);
    ClearCar(car);
    std::memset(params, 0, sizeof *params);
    // Loading moves the bar through two steps per car, starting at 23: with four cars the first
    // steps are 23 and 27.4, and the last is 53.6.
    ShowLoadProgress(23.0f + 35.0f * static_cast<float>(2 * j) / static_cast<float>(2 * n));
    if (Krv_CheckLoadAbort()) return -2;
    // Copied into static storage because the car keeps a pointer to its slot.
    gRaceSlots[j] = GmeSetup_Slot(j);
    car->playerSlot = &gRaceSlots[j];
    car->slotIndex = j;
    car->active = 1;
    Cars_Register(car);
    Driver_Create(car);
    ShowLoadProgress(23.0f + 35.0f * static_cast<float>(2 * j + 1) / static_cast<float>(2 * n));
    if (Krv_CheckLoadAbort()) return -2;
    // The first failure ends the load; cars handled before it stay registered.
    if (int result = Carload_LoadCar(car, params, j)) return result;
  }
  // The race start reports the human racers' cars.
  gRaceCars.participantCount = std::min(gCarLists.humanRacers.count, kCarsParticipantsMax);
  for (int32_t i = 0; i < gRaceCars.participantCount; ++i) gRaceCars.participants[i] = gCarLists.humanRacers.cars[i];

  Plates_CreateRaceTexture();
  if (RulesSay(kRqStreetSetup)) R3dCar_BuildNumberTextures();
  // Waits for the full table, since the flags depend on each car's index and on which car is
  // local.
  Carload_SetNetworkFlags();
  return 0;
}

void Carload_SetNetworkFlags() {
  const bool network = GmeSetup_IsOnline() && GmeSetup_Get32(kRsOnlineRace) != 0;
  const bool host = Carload_IsHost();
  const Cars_tCar* local = Carload_LocalCar();
  const int32_t limit = HumansAndComputers();
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    // Cleared first, so a repeated call does not keep an outdated flag.
    car->carFlags &= ~kCarNetworkDriven;
    if (!network || car == local || i >= limit) continue;
    const bool computerOpponent = (car->carFlags & (kCarRacer | kCarComputer | kCarPerson)) == (kCarRacer | kCarComputer);
    // The host drives the computer opponents itself. With humans in places 0 and 1 and computers
    // in 2 and 3, a host in car 0 flags only car 1, while the player in car 1 flags 0, 2 and 3.
    if (!(host && computerOpponent)) car->carFlags |= kCarNetworkDriven;
  }
}

namespace {

const tPacketHooks* gPacketHooks = nullptr;

}  // namespace

// Without packet hooks this machine does not count as the host.
int Carload_IsHost() { return gPacketHooks && gPacketHooks->isHost ? gPacketHooks->isHost(0) : 0; }
void Carload_SetPacketHooks(const tPacketHooks* hooks) { gPacketHooks = hooks; }

Cars_tCar* Carload_LocalCar() {
  const int32_t own = SetupWord(kRsOwnCar);
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

void Carload_RaceRun() {
  if (!GmeSetup_IsOnline() || RulesSay(kRqRanked2)) return;
  for (int32_t i = 0; i < gCarLists.racers.count; ++i)
    if (Parts_tCar* parts = gCarLists.racers.cars[i]->parts) Parts_BeginRace(parts);
  // The local human racer's own car: what it carries into the race is what the server keeps.
  const Cars_tCar* local = Carload_LocalCar();
  if (SetupWord(kRsCommitSwitch) == 1 || !local || !local->parts || !local->playerSlot) return;
  const uint32_t human = kCarPerson | kCarRacer;
  // Beyond being a person's racer driven on this machine, the car's slot must ask for its damage
  // to be committed.
  if ((local->carFlags & human) != human || (local->carFlags & kCarNetworkDriven) || !local->playerSlot->commitDamage)
    return;
  Parts_CommitAndSave(local->parts, static_cast<uint32_t>(SetupWord(kRsCommitValue)));
}

// ---- Integrity ----

uint32_t Carload_GetCarIntegrity(uint32_t personaId, uint32_t* summary, uint32_t pairs[2 * kCarIntegrityPairs]) {
  // Outputs are zeroed before the early returns, so a caller never reads old values when no car is
  // found.
  if (summary) *summary = 0;
  if (pairs) std::fill(pairs, pairs + 2 * kCarIntegrityPairs, 0u);
  if (personaId == 0) return 0;
  const Cars_tCar* car = nullptr;
  for (int32_t i = 0; i < gRaceCars.count && !car; ++i)
    if (gRaceCars.cars[i]->playerSlot && gRaceCars.cars[i]->playerSlot->personaId == personaId) car = gRaceCars.cars[i];
  if (!car || !car->params) return 0;
  // The body's check value: the CRC-32 of the archive its model was loaded from.
  const uint32_t bodyCheck = car->model && car->parts ? Parts_GetBodyCheck(car->parts) : 0;
  // Asking for the summary also changes the result: only then does the body check go into the
  // checksum at the end. Both sides of a comparison must therefore ask alike.
  if (summary) *summary = bodyCheck;
  if (pairs && car->parts) {
    int n = 0;
    // Only the car's own parts: the driver the loader seats has no part of the catalogue behind it.
    for (const tPartInfo* info = car->parts->mParts; info && n < kCarIntegrityPairs; info = info->mNext) {
      // Skipped parts use up no pair, so the pairs stay packed from the front and unused ones
      // remain zero.
      if (info->mPart.mPartId == 0) continue;
      pairs[2 * n] = info->mPart.mAptId;
      pairs[2 * n + 1] = static_cast<uint32_t>(info->mCheckWord);
      ++n;
    }
  }
  return Carload_IntegrityOf(car->params, summary ? &bodyCheck : nullptr);
}

void Carload_CopyTwoChars(char* out, const char* in) {
  out[0] = in[0];
  // An empty input stops after its first byte, so nothing beyond its terminator is read. "USA"
  // gives "US"; the output needs room for three characters.
  out[1] = in[0] ? in[1] : '\0';
  out[2] = '\0';
}
