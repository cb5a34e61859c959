#include "game/gmesetup.h"

#include <chrono>
#include <string>
#include <thread>

#include "cars/interim.h"
#include "cars/parts.h"
#include "db/dbrace.h"
#include "frontend/interim.h"
#include "online/interim.h"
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

int RoomPlayer(int index, tPlayerSlot* slot, uint16_t* number) {
  uint8_t bytes[kPlayerSlotSize] = {};
  if (!Packet_RoomPlayer(index, bytes, number)) return 0;
  if (slot) slot->Read(bytes);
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

// The replay flag answers whether the race is a replay. The car refresh and the award cache are
// not there yet: the cars and awards stay as they are.
const tGmeSetupServices kServices = {
    nullptr,  Replay_LoadPlayback, WaitStage, LocalRoomIndex, RoomPlayer, AiDrivers_Pick, FeCache_SponsoredCar,
    Parts_ChooseAiCar, Quelm_GetRandomSkin, FeCache_TrafficCar, Pit_IsHost, nullptr, PostRaceReport, nullptr,
    Plates_DesignCount, FirstTrackId};

}  // namespace

void GmeSetup_Install() { GmeSetup_SetServices(&kServices); }
