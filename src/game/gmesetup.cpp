#include "game/gmesetup.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "cars/aidebug.h"
#include "cars/interim.h"
#include "cars/plates.h"
#include "cars/parts.h"
#include "db/dbawards.h"
#include "db/dbrace.h"
#include "db/dblists.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "online/session.h"
#include "race/interim.h"
#include "race/packet.h"
#include "race/sim.h"
#include "screens/interim.h"
#include "host/system.h"
#include "platform/timer.h"
#include "shell/amf.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "track/track.h"

AMF_MODULE();

namespace {

int LocalRoomIndex() { return gConnQ.localIndex.load(); }

// The race preparation's barrier with every room player: the player may cancel it through the
// progress dialog, and the race start's time-out bounds it.
int WaitStage(int stage) {
  cSimStartWait wait([] { return gINetSession ? gINetSession->ShouldCancel() : 0; });
  return Packet_WaitStage(stage, &wait);
}

// The room's players in the connection list's slot order, which every client shares: the race
// menu's ready check put each one's hand-shake record into the set-up's slot of that order.
int RoomPlayer(int index, tPlayerSlot* slot, uint16_t* number) {
  if (index < 0 || index >= std::min(gConnQ.Count(), kConnSlots)) return 0;
  const tPlayerSlot s = GmeSetup_Slot(index);
  if (slot) *slot = s;
  if (number) *number = s.personaId ? static_cast<uint16_t>(index) : 0xFFFF;
  return 1;
}

int FirstTrackId() { return Track_IdAt(0); }

// The host's race report goes through the database service's set-up request and is waited on as
// every main-thread wait is: the timer's callbacks run between polls, since nothing else runs them.
// A status code is a refusal; a result block carries the server's answer in its third word.
int PostRaceReport(const uint8_t* record) {
  DbStatusWord status{DB_TASK_EXECUTING};
  DbSendRaceSetup(record, &status);
  intptr_t result;
  while ((result = status.load()) == DB_TASK_EXECUTING) {
    if (host::CurrentThreadId() == gMainThreadId) TIMER_service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (DbIsStatusCode(result)) {
    KrvPc_LogLine(("The database server refused the race report: status " + std::to_string(result) + ".").c_str());
    return 0;
  }
  const uint32_t answer = reinterpret_cast<const DbRaceSetupResult*>(result)->values[1];
  DbFreeRaceSetupResult(result);
  if (!answer) KrvPc_LogLine("The database server answered the race report with 0: the race is refused.");
  return answer != 0;
}

// A sponsored race's car: the first sponsored car of the lobby in the sponsored-car list, in its
// vehicle's default skin.
int SponsoredCar(int lobby, uint32_t* vehicle, uint32_t* skin) {
  const DbSponsorListResult* list = gFeCaches.sponsorCars ? gFeCaches.sponsorCars->Get(kFeWaitPoll, true) : nullptr;
  if (!list || !list->entries) return 0;
  const auto* entries = static_cast<const uint32_t*>(list->entries);  // {vehicle id, lobby id} pairs
  for (uint32_t i = 0; i < list->count; ++i) {
    if (entries[2 * i + 1] != static_cast<uint32_t>(lobby)) continue;
    *vehicle = entries[2 * i];
    *skin = Quelm_GetDefaultSkin(*vehicle);
    return 1;
  }
  return 0;
}

// The traffic car of a free slot: the seed picks among the track's traffic vehicles.
int TrafficCar(uint32_t seed, uint32_t* vehicle, uint32_t* skin) {
  tCarRef car;
  *skin = Quelm_PickTrafficVehicle(&car, static_cast<int32_t>(seed));
  *vehicle = car.vehicleId;
  return 1;
}

// A replay race: one the front end requested, or the replay being run again.
int IsReplay() { return Replay_IsRequested() || gReplayRace; }

// The requested file (or the last race's) brings its set-up block; a saved replay has no results.
int LoadReplay() {
  const char* name = Replay_TakeRequest();
  if (!Replay_PrepareView(name)) return 0;
  Replay_StartView(0);
  return 1;
}

// Each race set up starts the award cache anew for its id.
void LoadAwardCache(int raceId) { DbResetAwards(static_cast<uint32_t>(raceId)); }

// The car refresh is not there yet: the cars stay as they are.
const tGmeSetupServices kServices = {
    IsReplay,  LoadReplay, WaitStage, LocalRoomIndex, RoomPlayer, AiSetup_PickOpponent, AiSetup_FillSlot,
    SponsoredCar, Parts_ChooseAiCar, Quelm_GetRandomSkin, TrafficCar, Pit_IsHost, nullptr, PostRaceReport,
    LoadAwardCache,
    Plates_CountDesigns, FirstTrackId};

}  // namespace

void GmeSetup_Install() { GmeSetup_SetServices(&kServices); }
