/*
 * Turns the race set-up into two fixed byte records and back: a room description and a player
 * status. On each update the host builds the description from the set-up and publishes it if it
 * changed, while the other players copy the stored one into their own set-up after a version check
 * and range limits. The status record combines the active car with location and state flags,
 * partly through hooks that the shell installs. Leaving drops the game server connection first and
 * the race room second.
 */
#include "screens/pit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "netplay/lobby.h"
#include "netplay/persona.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

namespace {

// Starts with no hooks set; each hook is tested before its call, so a missing one leaves its
// fields zero or its check skipped.
PitHooks gHooks{};
int (*gServiceConnQueue)() = nullptr;

// Stores the low byte first whatever the machine's byte order, and needs no alignment: 0x01020304
// becomes 04 03 02 01. Get32 is the exact inverse.
void Put32(uint8_t* b, int at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
  b[at + 3] = static_cast<uint8_t>(v >> 24);
}
uint32_t Get32(const uint8_t* b, int at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t S(int offset) { return GmeSetup_Get32(offset); }
// Keeps the low bits of a set-up word so that it cannot spill into its neighbours in a packed
// byte; the width must stay below 32 for the shift to be valid.
uint32_t Bits(int offset, int width) { return S(offset) & ((1u << width) - 1); }

// The text of a set-up field into a description field, cut to leave its terminator.
void PutText(uint8_t* out, int at, int setupOffset, int width) {
  char text[68] = {};
  GmeSetup_GetText(setupOffset, width, text);
  text[width - 1] = 0;
  std::memcpy(out + at, text, strnlen(text, width - 1));
}

cTQN_GameRoomServer* RoomServer() { return Online_RaceRoomServer(); }

// True in the "LOBBY" room as well; Pit_InRaceRoom is the test that excludes it.
bool RoomActive() { return RoomServer() && RoomServer()->room.InRoom() != 0; }
bool GameServerConnected() { return Online_RaceServer() && Online_RaceServer()->connected.load() != 0; }

}  // namespace

void Pit_SetHooks(const PitHooks& hooks) { gHooks = hooks; }
void Pit_SetConnQueueService(int (*service)()) { gServiceConnQueue = service; }

// All three version words must match exactly, as the record's layout is read without any other
// check.
int Pit_DescriptionVersionOk(const uint8_t* d) {
  for (int i = 0; i < 3; ++i)
    if (Get32(d, kPdVersion + 4 * i) != gClientVersion[i]) return 0;
  return 1;
}

void Pit_BuildDescription(uint8_t* out) {
  // Bytes that no field fills must be zero, because Pit_UpdateRoom compares whole records and
  // stray values would look like a change.
  std::memset(out, 0, kPitDescriptionSize);
  GmeSetupGuard guard;
  Put32(out, kPdRaceId, S(kRsRaceId));
  PutText(out, kPdPassword, kRsPassword, 17);
  PutText(out, kPdRaceName, kRsRaceName, 67);
  // Two counts share a byte, the first in the low half: 6 places with a minimum of 2 humans gives
  // 0x26.
  out[kPdPlayers] = static_cast<uint8_t>(Bits(kRsRoomPlayers, 4) | Bits(kRsMinHumans, 4) << 4);
  out[kPdRoundsLaps] = static_cast<uint8_t>(Bits(kRsRounds, 4) | Bits(kRsLaps, 4) << 4);
  // One bit per condition, with damage inverted so that a set bit means off: night, rain and
  // damage off give 4 + 8 + 16 = 0x1C. Bit 5 is never set here, though the reader accepts it as
  // damage off too.
  out[kPdConditions] = static_cast<uint8_t>(Bits(kRsBackward, 1) | Bits(kRsConditionSwitch, 1) << 1 |
                                            Bits(kRsNight, 1) << 2 | Bits(kRsRain, 1) << 3 | (S(kRsDamage) ? 0u : 1u) << 4 |
                                            Bits(kRsTraffic, 1) << 6 | (S(kRsPinkSlips) ? 1u : 0u) << 7);
  out[kPdHandicap] = S(kRsHandicapRace) ? 1 : 0;
  Put32(out, kPdFee, S(kRsEntryFee));
  Put32(out, kPdPurse, S(kRsPurse));
  Put32(out, kPdClubRace, S(kRsClubRace));
  Put32(out, kPdSponsored, S(kRsSponsoredCars));
  Put32(out, kPdMinLevel, S(kRsMinLevel));
  Put32(out, kPdMaxLevel, S(kRsMaxLevel));
  Put32(out, kPdPowerLimit, S(kRsMaxHorsepower));
  out[kPdState] = S(kRsRaceInProgress) ? 1 : 0;
  Put32(out, kPdHostPersona, Online_CurrentPersona()->gameUserId);
  PutText(out, kPdHostName, static_cast<int>(kRsLocalPlayer) + static_cast<int>(kSlotName), 12);
  for (int i = 0; i < 3; ++i) Put32(out, kPdVersion + 4 * i, gClientVersion[i]);
}

// Returns 0 on a version mismatch before anything in the set-up is touched; otherwise it
// overwrites the race fields and returns 1.
int Pit_ApplyDescription(const uint8_t* d) {
  if (!Pit_DescriptionVersionOk(d)) return 0;
  // What a peer sends is held to this lobby's rules and this set-up's places before it is used.
  LobbyRaceRules rules{};
  const bool haveRules = Lobby_GetRaceRules(GmeSetup_Get32(kRsLobbyId), 0, 0, &rules) != 0;
  GmeSetupGuard guard;
  char text[68];
  std::memcpy(text, d + kPdPassword, 17);
  // The sender may have filled the whole field, so the terminator is forced before the text is
  // used as a string.
  text[16] = 0;
  GmeSetup_SetText(kRsPassword, 17, text);
  std::memcpy(text, d + kPdRaceName, 67);
  text[66] = 0;
  GmeSetup_SetText(kRsRaceName, 67, text);
  int32_t places = d[kPdPlayers] & 15, minimum = d[kPdPlayers] >> 4;
  int32_t rounds = d[kPdRoundsLaps] & 15, laps = d[kPdRoundsLaps] >> 4;
  const int32_t maxPlaces = haveRules ? std::clamp(rules.maxPlayers, 1, kPitMaxPlayers) : kPitMaxPlayers;
  // The places are limited first because the minimum is then held to the result. With a room limit
  // of 4, the byte 0x96 reads as 6 places and a minimum of 9, and both end as 4.
  places = std::clamp(places, 1, maxPlaces);
  minimum = std::clamp(minimum, 1, places);
  laps = std::clamp(laps, 1, haveRules ? std::clamp(rules.maxLaps, 1, 8) : 8);
  // Setting the lowest bit after the clamp makes the number of rounds odd: 4 becomes 5, while 15
  // stays 15 and still fits its four bits.
  rounds = std::clamp(rounds, 1, haveRules ? std::clamp(rules.maxRounds, 1, 15) : 15) | 1;
  GmeSetup_Set32(kRsRaceId, Get32(d, kPdRaceId));
  GmeSetup_Set32(kRsRoomPlayers, static_cast<uint32_t>(places));
  GmeSetup_Set32(kRsMinHumans, static_cast<uint32_t>(minimum));
  GmeSetup_Set32(kRsRounds, static_cast<uint32_t>(rounds));
  GmeSetup_Set32(kRsLaps, static_cast<uint32_t>(laps));
  const uint8_t c = d[kPdConditions];
  GmeSetup_Set32(kRsBackward, c & 1);
  GmeSetup_Set32(kRsConditionSwitch, c >> 1 & 1);
  GmeSetup_Set32(kRsNight, c >> 2 & 1);
  GmeSetup_Set32(kRsRain, c >> 3 & 1);
  // The description says "damage off" in two bits; the set-up's word says "damage on".
  GmeSetup_Set32(kRsDamage, (c >> 4 & 3) ? 0u : 1u);
  GmeSetup_Set32(kRsTraffic, c >> 6 & 1);
  GmeSetup_Set32(kRsPinkSlips, c >> 7 & 1);
  GmeSetup_Set32(kRsPurse, Get32(d, kPdPurse));
  GmeSetup_Set32(kRsEntryFee, Get32(d, kPdFee));
  GmeSetup_Set32(kRsClubRace, Get32(d, kPdClubRace));
  GmeSetup_Set32(kRsHandicapRace, d[kPdHandicap] & 1);
  GmeSetup_Set32(kRsSponsoredCars, Get32(d, kPdSponsored));
  GmeSetup_Set32(kRsMinLevel, Get32(d, kPdMinLevel));
  GmeSetup_Set32(kRsMaxLevel, Get32(d, kPdMaxLevel));
  GmeSetup_Set32(kRsMaxHorsepower, Get32(d, kPdPowerLimit));
  return 1;
}

int Pit_InRaceRoom() {
  if (!RoomServer()) return 0;
  // The name and the in-room flag are both read from this one copy of the record.
  const cTQN_RoomRecord room = RoomServer()->room.Record();
  return !room.NameEquals("LOBBY") && GameServerConnected() && room.inRoom ? 1 : 0;
}

int Pit_IsHost() {
  if (!RoomActive() || !GameServerConnected()) return 0;
  // Read once so that both tests see the same value; 0 means no host is known and must not match a
  // local id of 0.
  const uint32_t host = gConnQ.hostId.load();
  return host != 0 && host == Packet_LocalUserId() ? 1 : 0;
}

// Returns 0 without a room server or when the room is not in the list; otherwise the result is
// that of the keep-alive, or 0 without a request sink. Host and guests alike service the
// connection queue and send the keep-alive.
int32_t Pit_UpdateRoom() {
  cTQN_GameRoomServer* server = RoomServer();
  if (!server) return 0;
  const int32_t commId = server->room.CommId();
  cTQN_RoomRecord stored;
  if (!server->roomList.FindRoom(commId, &stored)) {
    LobbyLog("Bug: Pit_UpdateRoom() room not found");
    return 0;
  }
  if (Pit_IsHost()) {
    uint8_t d[kPitDescriptionSize];
    Pit_BuildDescription(d);
    // The room's users in list order: persona id and the first two words of each status record.
    struct Entry {
      uint32_t persona, car, vehicle;
    };
    std::vector<Entry> users;
    {
      struct Collect : cQVisitor {
        std::vector<Entry>* out;
        int Visit(void* item, int, int, void*) override {
          const auto* u = static_cast<const cTQN_User*>(item);
          out->push_back({u->id, Get32(u->userData, 0), Get32(u->userData, 4)});
          // Returning 0 ends the walk, so at most 12 users are collected.
          return out->size() < 12 ? 1 : 0;
        }
      } collect;
      collect.out = &users;
      server->room.userList.Iterate(kQWalkForward, nullptr, &collect);
    }
    const int connections = std::max(0, gConnQ.Count());
    // Bit 0 keeps the race-in-progress flag and the connection count sits above it, capped at 15:
    // a running race with 3 connections gives 1 + 6 = 7.
    d[kPdState] = static_cast<uint8_t>((d[kPdState] & 1) | (std::min(connections, 15) << 1));
    // The arrays hold six entries: never more than the room can seat or than users were found.
    const int n = std::min({connections, kPitMaxPlayers, static_cast<int>(users.size())});
    for (int i = 0; i < n; ++i) {
      Put32(d, kPdPersonas + 4 * i, users[static_cast<size_t>(i)].persona);
      Put32(d, kPdCars + 4 * i, users[static_cast<size_t>(i)].car);
      Put32(d, kPdVehicles + 4 * i, users[static_cast<size_t>(i)].vehicle);
    }
    // Sends only on a difference from the list's copy. The list is updated along with the room's
    // own record, so the next pass compares against what was just sent.
    if (std::memcmp(d, stored.roomData, kPitDescriptionSize) != 0) {
      server->room.EditRecord([&d](cTQN_RoomRecord& r) { r.SetRoomData(d, kPitDescriptionSize); });
      server->roomList.SetRoomData(commId, d, kPitDescriptionSize);
      server->room.SendRoomData(d, kPitDescriptionSize);
    }
  } else {
    // The result is not needed: a description of another version leaves the set-up as it was.
    Pit_ApplyDescription(stored.roomData);
  }
  if (gServiceConnQueue) gServiceConnQueue();
  return gOnlineRequestSink ? gOnlineRequestSink->SendPitKeepAlive() : 0;
}

int Pit_BuildPlayerStatus(uint8_t* out) {
  std::memset(out, 0, kPitStatusSize);
  const tCarRef car = GmeSetup_ActiveCar();
  // The offsets below are written by hand for this size: four words, four colours, two single
  // bytes and a two-byte decal id make 16 + 16 + 4 = 36. A change to the structure must be carried
  // into them.
  static_assert(sizeof(tCarRef) == 36);
  Put32(out, kPsCar, car.instanceId);
  Put32(out, kPsCar + 4, car.vehicleId);
  Put32(out, kPsCar + 8, car.skinId);
  Put32(out, kPsCar + 12, car.driverIndex);
  for (int i = 0; i < 4; ++i) Put32(out, kPsCar + 16 + 4 * i, car.driverColours[i]);
  out[kPsCar + 32] = car.kind;
  out[kPsCar + 33] = car.skinByte;
  out[kPsCar + 34] = static_cast<uint8_t>(car.clubDecalId);
  out[kPsCar + 35] = static_cast<uint8_t>(car.clubDecalId >> 8);
  uint32_t club = 0, points = 0, level = 0;
  if (gHooks.personaFigures) gHooks.personaFigures(&club, &points, &level);
  Put32(out, kPsClub, club);
  Put32(out, kPsPoints, points);
  out[kPsLevel] = static_cast<uint8_t>(level);
  out[kPsLevel + 1] = static_cast<uint8_t>(level >> 8);

  cTQN_GameRoomServer* server = RoomServer();
  const bool connected = server && server->connected.load();
  const cTQN_RoomRecord room = server ? server->room.Record() : cTQN_RoomRecord{};
  const bool inLobbyRoom = Lobby_InLobbyRoom() != 0;
  const bool inRaceRoom = Pit_InRaceRoom() != 0;
  const bool inRoom = inLobbyRoom || inRaceRoom;
  uint8_t flags = 0;
  if (connected) {
    // Bit 1 is set when the player is connected but in no room, or when the page hook says that
    // the page shown does not belong to the current room; the hook gets 0 for "LOBBY" and 1 for
    // other rooms.
    if (!room.inRoom)
      flags |= 2;
    else if (gHooks.isRoomPage && !gHooks.isRoomPage(room.NameEquals("LOBBY") ? 0 : 1))
      flags |= 2;
  }
  // A hidden location leaves the location word zero and still sets bit 0, which is otherwise set
  // only inside a room. The race-in-progress bit is withheld as well.
  if (gHooks.hideLocation && gHooks.hideLocation()) {
    flags |= 1;
  } else {
    Put32(out, kPsLocation, inRoom ? GmeSetup_Get32(kRsLobbyId) : (gHooks.chatChannel ? gHooks.chatChannel() : 0));
    if (inRoom) flags |= 1;
    if (GmeSetup_Get32(kRsRaceInProgress)) flags |= 4;
  }
  if (inRaceRoom && gHooks.carFigures) {
    float handling = 0, speed = 0, acceleration = 0;
    if (gHooks.carFigures(&handling, &speed, &acceleration)) {
      // Handling and acceleration travel in eighths, so 6.5 is stored as 52; speed is sent whole.
      // Fractions beyond that are cut off, not rounded.
      out[kPsHandling] = static_cast<uint8_t>(static_cast<int32_t>(handling * 8.0f));
      out[kPsSpeed] = static_cast<uint8_t>(static_cast<int32_t>(speed));
      out[kPsAcceleration] = static_cast<uint8_t>(static_cast<int32_t>(acceleration * 8.0f));
    }
  }
  out[kPsFlags] = flags | 8;
  return 1;
}

void Pit_LeaveRoom(int) {
  // The default receiver is put back whatever the disconnects answer; their failures are logged.
  const uint32_t receiver = gOnlineRequestSink ? gOnlineRequestSink->Receiver() : 0;
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(0);
  cTQN_GameServer* game = Online_RaceServer();
  // An attempt still connecting is ended too, not just an established connection.
  if (game && (game->connected.load() || game->connecting.load())) {
    const int r = game->Disconnect(1);
    if (r != 0 && r != -51 && r != -2) LobbyLog("Pit_LeaveRoom: game server disconnect ", r);
  }
  cTQN_GameRoomServer* server = RoomServer();
  if (server) {
    const cTQN_RoomRecord room = server->room.Record();
    // The room record is tested directly because Pit_InRaceRoom also requires a connected game
    // server, which has just been told to disconnect. A player in the "LOBBY" room stays there.
    if (!room.NameEquals("LOBBY") && (room.inRoom || server->room.connecting.load())) {
      const int r = server->room.Disconnect(1);
      if (r != 0 && r != -51 && r != -2) LobbyLog("Pit_LeaveRoom: room disconnect ", r);
    }
  }
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(receiver);
}
