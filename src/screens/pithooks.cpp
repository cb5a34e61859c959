// What the race room and the race start read of their neighbours, answered from the front end's
// data caches, the player's options and the room's user list; installed at start-up.
#include <cstring>

#include "catalog/dbparts.h"
#include "db/persona.h"
#include "frontend/fepages.h"
#include "frontend/quelm.h"
#include "online/gameserver.h"
#include "screens/interim.h"
#include "screens/pit.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"

namespace {

uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

const PersonaRecord* Persona() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, false) : nullptr; }

int PersonaFigures(uint32_t* club, uint32_t* points, uint32_t* level) {
  const PersonaRecord* record = Persona();
  if (!record) return 0;
  const tFePersonaFields f = Quelm_ReadPersonaFields(record);
  *club = f.clubId;
  *points = static_cast<uint32_t>(f.points);
  *level = static_cast<uint32_t>(f.level);
  return 1;
}

// The active car's figures: the top speed and the 0-60 time of its performance summary, and the
// car cache's chassis rating for the handling.
int CarFigures(float* handling, float* speed, float* acceleration) {
  if (!gFeCaches.car) return 0;
  const CarRecord* car = gFeCaches.car->Get(kFeWaitNone, true);
  if (!car || !car->summary.estimate) return 0;
  *handling = gFeCaches.car->ratings[1];
  *speed = car->summary.figures.topSpeed;
  *acceleration = car->summary.figures.zeroToSixty;
  return 1;
}

int CarData(PitCarData* out) {
  if (!gFeCaches.car) return 0;
  const CarRecord* car = gFeCaches.car->Get(kFeWaitNone, false);
  if (!car) return 0;
  out->ownData = car->partCount > 0 && car->parts;
  // Parts missing or a part worn out: the car cannot race as it stands.
  out->brokenParts = car->state == 2 || car->state == 3;
  out->kiloWatts = car->summary.figures.peakPower;
  out->ratedSeconds = car->summary.figures.quarterMile;
  out->firstPartValue = 0;
  if (out->ownData) out->firstPartValue = Le32(reinterpret_cast<const uint8_t*>(&car->parts[0]) + 1580);
  return 1;
}

int PersonaData(PitPersonaData* out) {
  const PersonaRecord* record = Persona();
  if (!record) return 0;
  const tFePersonaFields f = Quelm_ReadPersonaFields(record);
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  out->cash = static_cast<uint32_t>(gFeCaches.persona->GetCash(kFeWaitNone, false));
  out->level = static_cast<uint32_t>(f.level);
  out->clubId = f.clubId;
  out->partsLimit = Le32(bytes + 133);
  out->partsOwned = Le32(bytes + 137);
  return 1;
}

// The distinct clubs of the room's users; -1 while a user's status record has not arrived.
int ClubCount() {
  struct Walk : cQVisitor {
    uint32_t clubs[16] = {};
    int count = 0;
    bool missing = false;
    int Visit(void* item, int, int, void*) override {
      const auto* user = static_cast<const cTQN_User*>(item);
      if (!(user->userData[44] & 8)) {
        missing = true;
        return 0;
      }
      const uint32_t club = Le32(user->userData + 40);
      if (!club) return 1;
      for (int i = 0; i < count; ++i)
        if (clubs[i] == club) return 1;
      if (count < 16) clubs[count++] = club;
      return 1;
    }
  } walk;
  Online_RaceRoomServer()->room.userList.Iterate(kQWalkForward, nullptr, &walk);
  return walk.missing ? -1 : walk.count;
}

}  // namespace

void Pit_InstallHooks() {
  PitHooks room{};
  room.hideLocation = [] { return static_cast<int>(gPlayerOptions.hideMyLocation); };
  room.isRoomPage = [](int raceRoom) { return raceRoom ? FeIsPitPage() : FeIsLobbyPage(); };
  room.carFigures = CarFigures;
  room.personaFigures = PersonaFigures;
  Pit_SetHooks(room);
  PitReadyHooks ready = Pit_ReadyHooks();
  ready.carData = CarData;
  ready.persona = PersonaData;
  ready.repairCar = [] { return Inventory_RepairCar(GmeSetup_ActiveCar().instanceId); };
  ready.showBrokenParts = WorkShop_ShowBrokenParts;
  ready.clubCount = ClubCount;
  Pit_SetReadyHooks(ready);
}
