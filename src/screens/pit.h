// The race room ("pit"): a room of the lobby's room server made for one race. Its settings travel
// as the 224-byte room description, which the host builds from the race set-up block and publishes
// once per change; every guest reads it back into its set-up block. Each player also publishes a
// 57-byte status record as its lobby user data. Both records are wire formats other clients of
// the same version read: written and read byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kPitDescriptionSize = 224;
constexpr size_t kPitStatusSize = 57;
constexpr int kPitMaxPlayers = 6;

// Description offsets.
enum : int {
  kPdRaceId = 0,
  kPdPassword = 4,  // char[17]
  kPdRaceName = 21,  // char[67]
  kPdFee = 88,
  kPdPurse = 92,
  kPdPlayers = 96,  // bits 0-3 places, 4-7 minimum players
  kPdRoundsLaps = 97,
  kPdConditions = 98,
  kPdHandicap = 99,
  kPdClubRace = 100,
  kPdSponsored = 104,
  kPdMinLevel = 108,
  kPdMaxLevel = 112,
  kPdPowerLimit = 116,
  kPdState = 120,  // bit 0 race in progress, bits 1-4 players connected for the race
  kPdHostPersona = 124,
  kPdHostName = 128,  // char[12]
  kPdPersonas = 140,  // uint32[6]
  kPdCars = 164,
  kPdVehicles = 188,
  kPdVersion = 212,  // three uint32
};

// Status record offsets.
enum : int {
  kPsCar = 0,  // the 36-byte car reference
  kPsLocation = 36,
  kPsClub = 40,
  kPsFlags = 44,  // bit 0 in a lobby or race room, 1 away, 2 race in progress, 3 valid
  kPsHandling = 45,
  kPsSpeed = 46,
  kPsAcceleration = 47,
  kPsPoints = 49,
  kPsLevel = 53,
};

// The description of the set-up block (its race settings, the in-progress flag, the host's
// persona and name, the client's version).
void Pit_BuildDescription(uint8_t out[kPitDescriptionSize]);
// 0 when the version words differ from the client's; else its settings into the set-up, 1. The
// players, laps and rounds are clamped into the lobby's rules and the set-up's places, the texts
// terminated within their fields.
int Pit_ApplyDescription(const uint8_t description[kPitDescriptionSize]);
int Pit_DescriptionVersionOk(const uint8_t description[kPitDescriptionSize]);

// The local player's status record; 1 (there is always one to send).
int Pit_BuildPlayerStatus(uint8_t out[kPitStatusSize]);

int Pit_InRaceRoom();
int Pit_IsHost();
// The periodic update; the keep-alive's result, or 0 when the room is not in the room list.
int32_t Pit_UpdateRoom();
// Leaves the race room (with the wait box when withBox) and restores the reply receiver.
void Pit_LeaveRoom(int withBox);

// Joins the named race room of the lobby the player is in (its "LOBBY" room); 1 when in the room.
// A failed join takes the player back to the lobby (or Home).
int Pit_Join(uint32_t lobbyId, const char* roomName);
// Joining's checks of the persona (level, cash, club) and the active car (present, working,
// within the power limit) against a room's description; each shows its refusal.
int Pit_CheckPlayerMayJoin(const uint8_t description[kPitDescriptionSize]);
int Pit_CheckCarMayJoin(const uint8_t description[kPitDescriptionSize]);
// Connects the current race room's game server for the race; 1 on success.
int Pit_ConnectGameServer();

// The player's wishes the status record reads, and the race menu's service, installed by their
// owners at start-up.
struct PitHooks {
  int (*hideLocation)();            // the contacts page's hideMyLocation
  uint32_t (*chatChannel)();        // the chat channel the player is in
  int (*isRoomPage)(int raceRoom);  // the page shown belongs to the lobby room (0) or a race room (1)
  // The active car's handling, speed and acceleration; 0 without a description block.
  int (*carFigures)(float* handling, float* speed, float* acceleration);
  // Persona cache copies: club id, points, level.
  int (*personaFigures)(uint32_t* club, uint32_t* points, uint32_t* level);
};
void Pit_SetHooks(const PitHooks& hooks);
// The hooks above and the race start's (screens/pitready.h), answered from the data caches and
// the options; Screens_Install runs it.
void Pit_InstallHooks();
// The race menu's connection-queue service, run by every update; the game main installs it.
void Pit_SetConnQueueService(int (*service)());
