// What the race room and the race start read of their neighbours, answered from the front end's
// data caches, the player's options and the room's user list; installed at start-up.
#include <cstring>

#include "catalog/dbparts.h"
#include "db/persona.h"
#include "frontend/fepages.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "online/gameserver.h"
#include "race/packet.h"
#include "screens/interim.h"
#include "screens/channels.h"
#include "screens/pit.h"
#include "screens/pitdialogs.h"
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

// The active car's record, fetched behind a wait box when the cache does not hold it yet: no page
// need have shown the car before (Home has no car of its own on it), and a check that failed
// silently left the player's press doing nothing at all.
int CarData(PitCarData* out) {
  if (!gFeCaches.car) return 0;
  const CarRecord* car = gFeCaches.car->Get(kFeWaitCancelBox, true);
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

// The pink-slip race's stake: the first other user of the room whose status record arrived, its
// car fetched through the car request dialog (by its instance when it has one, else the stock
// vehicle it races). The parts the car adds to an inventory and the second value of its first
// part; 0 without such a user, a car or a reply.
int OpponentCar(uint32_t* parts, uint32_t* value) {
  struct Walk : cQVisitor {
    uint32_t own = 0, instance = 0, vehicle = 0;
    bool found = false;
    int Visit(void* item, int, int, void*) override {
      const auto* user = static_cast<const cTQN_User*>(item);
      if (!(user->userData[kPsFlags] & 8) || user->id == own) return 1;
      found = true;
      instance = Le32(user->userData + kPsCar);
      vehicle = Le32(user->userData + kPsCar + 4);
      return 0;
    }
  } walk;
  walk.own = Packet_LocalUserId();
  Online_RaceRoomServer()->room.userList.Iterate(kQWalkForward, nullptr, &walk);
  if (!walk.found || (!walk.instance && !walk.vehicle)) return 0;
  const intptr_t reply = FeRunCarRequestDialog(walk.instance ? 0 : walk.vehicle, walk.instance, 0);
  if (!reply) return 0;
  const auto* list = reinterpret_cast<const DbCarListResult*>(reply);
  const CarRecord* car = list->count ? list->car : nullptr;
  const bool read = car != nullptr;
  if (read) {
    *parts = car->first;
    *value = car->partCount && car->parts ? Le32(reinterpret_cast<const uint8_t*>(&car->parts[0]) + 1584) : 0;
  }
  FeWaitDb().freeCarList(reply);
  return read ? 1 : 0;
}

// The drag race's dial-in question: the "Handicap" dialog of the dialogs file under the current
// page, offering start within low..high. 1 with the answer, -1 when the player cancelled, 0 when
// the dialog could not be made (the race then goes on without a dial-in).
int AskDialIn(float start, float low, float high, float* answer) {
  GUI* made = FeCreateNamedDialog("Handicap", "VHandicapDialog", nullptr);
  if (!made) return 0;
  if (!made->IsA("VHandicapDialog")) {
    GDestroyWidget(made);
    return 0;
  }
  const int accepted = static_cast<VHandicapDialog*>(made)->Run(start, low, high, answer);
  GDestroyWidget(made);
  return accepted ? 1 : -1;
}

}  // namespace

void Pit_InstallHooks() {
  PitHooks room{};
  room.hideLocation = [] { return static_cast<int>(gPlayerOptions.hideMyLocation); };
  room.chatChannel = ChatChannel_Current;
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
  ready.opponentCar = OpponentCar;
  ready.askDialIn = AskDialIn;
  Pit_SetReadyHooks(ready);
}
