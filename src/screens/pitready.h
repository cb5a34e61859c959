// The start of a race from a race room (or a test drive): every check of whether the player may
// race with the set-up's settings, the last questions (repair, pink slips, drag dial-in), and in
// a room the ready state with the wait until every player is ready.
#pragma once
#include <cstdint>

// The active car as the car cache knows it.
struct PitCarData {
  int ownData = 0;         // the car has data of its own
  int brokenParts = 0;
  float kiloWatts = 0.0f;
  float ratedSeconds = 0.0f;  // rated elapsed time of a drag run
  uint32_t firstPartValue = 0;  // the current value of the car's first part record
};

struct PitPersonaData {
  uint32_t cash = 0, level = 0, clubId = 0, partsOwned = 0, partsLimit = 0;
};

// What the race start reads and asks of its neighbours; each is installed by its owner. An unset
// hook counts as "not at hand" (the check fails silently) except where noted.
struct PitReadyHooks {
  int (*carData)(PitCarData* out);
  int (*persona)(PitPersonaData* out);
  int (*repairCar)();           // the inventory's repair of the active car
  void (*showBrokenParts)();    // the workshop's broken-parts dialog
  int (*menuReady)();           // the race menu's ready check (1 ready)
  int (*roomUsable)();          // the room is active with its game server connected; unset: yes
  int (*connections)();         // entries of the race connection list
  // The drag dial-in dialog: 1 answered, 0 when it could not be made (the check passes), -1
  // cancelled. Unset: it cannot be made.
  int (*askDialIn)(float start, float low, float high, float* answer);
  // The opponent's car in a pink-slip race: its parts and the value of its first part; 0 none.
  int (*opponentCar)(uint32_t* parts, uint32_t* value);
  // The room's clubs as far as their status records arrived: -1 while one is missing.
  int (*clubCount)();
  void (*sendReady)(int ready);
  int (*stillInRoom)();
};
void Pit_SetReadyHooks(const PitReadyHooks& hooks);
// The installed hooks; joining a room reads the car and the persona through them too.
const PitReadyHooks& Pit_ReadyHooks();

// 1 when the player is ready and, in mode 1, so are all players.
int Pit_ReadyToRace(int mode);

// One turn of a wait run inside the ready box (the race menu's handshake takes one each pass of
// its loops): a front-end frame for the box, so that it is drawn and its Cancel heard. Non-zero
// once the box has a result (the player cancelled, or the room was lost): the wait then gives up.
// Outside the box's wait it only yields. Front end's thread.
int Pit_ReadyWaitTurn();

// The dial-in question's start, low and high values for the last dial-in (0 none) and the car's
// rated time.
void Pit_DialInRange(float lastDialIn, float rated, float* start, float* low, float* high);
