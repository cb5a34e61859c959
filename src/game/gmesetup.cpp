#include "game/gmesetup.h"

#include "cars/interim.h"
#include "cars/parts.h"
#include "frontend/interim.h"
#include "online/interim.h"
#include "race/interim.h"
#include "race/packet.h"
#include "race/sim.h"
#include "screens/interim.h"
#include "shell/amf.h"
#include "track/track.h"

AMF_MODULE();

namespace {

int LocalRoomIndex() { return gConnQ.localIndex.load(); }

// The race preparation's barrier with every room player: the player may cancel it through the
// progress dialog, and the race start's time-out bounds it.
int WaitStage(int stage) {
  cSimStartWait wait([] { return gINet ? gINet->PollCancel() : 0; });
  return Packet_WaitStage(stage, &wait);
}

int RoomPlayer(int index, tPlayerSlot* slot, uint16_t* number) {
  uint8_t bytes[kPlayerSlotSize] = {};
  if (!Packet_RoomPlayer(index, bytes, number)) return 0;
  if (slot) slot->Read(bytes);
  return 1;
}

int FirstTrackId() { return Track_IdAt(0); }

// The replay flag answers whether the race is a replay. The database service's race set-up
// request, car refresh and award cache are not there yet: a host's report is refused, and the cars
// and awards stay as they are.
const tGmeSetupServices kServices = {
    nullptr,  Replay_LoadPlayback, WaitStage, LocalRoomIndex, RoomPlayer, AiDrivers_Pick, FeCache_SponsoredCar,
    Parts_ChooseAiCar, Quelm_GetRandomSkin, FeCache_TrafficCar, Pit_IsHost, nullptr, nullptr, nullptr,
    Plates_DesignCount, FirstTrackId};

}  // namespace

void GmeSetup_Install() { GmeSetup_SetServices(&kServices); }
