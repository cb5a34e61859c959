// The lobby directory and the player's lobby: a lobby is one race area (a race type, a track with
// its layout, race rules) served as one 537-byte record of the lobby list. The directory reads the
// records field by field, answers what the pages ask of a lobby, derives its race rules, and keeps
// the race set-up block in step with the lobby the player is in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/gmesetup.h"

// Race types beside those the set-up names.
enum : int32_t { kRaceTestDrive = 14, kRaceStunt = 23, kRaceNoRooms = 26 };

constexpr size_t kLobbyRecordSize = 537;

// One lobby record as the list delivers it, its texts cut at their widths.
struct LobbyRecord {
  uint32_t id = 0;
  uint32_t type = 0;
  std::string roomServer;   // its entry in the primary lobby server's room list
  std::string displayName;
  std::string trackImage;
  uint32_t trackId = 0;
  uint32_t layout[5] = {};  // positions 319 .. 335
  float layoutFloat = 0.0f;  // position 339, rounded into the set-up
  uint16_t pointToPoint = 0;
  uint16_t minPlayers = 0, maxPlayers = 0, defPlayers = 0, playersEditable = 0;
  uint16_t minLaps = 0, maxLaps = 0, defLaps = 0, lapsEditable = 0;
  uint16_t minRounds = 0, maxRounds = 0, defRounds = 0, roundsEditable = 0;
  uint16_t defRain = 0, rainEditable = 0, defNight = 0, nightEditable = 0;
  uint16_t defBackward = 0, backwardEditable = 0;
  uint16_t aiFill = 0;
  std::string topDog, turfOwner;
  uint32_t qualifyingTime = 0;
  uint32_t clubLaps = 0, clubRounds = 0;
  uint16_t clubNight = 0, clubRain = 0, clubBackward = 0;
  uint32_t ttBestTime = 0;
  uint32_t difficulty = 0;
  uint32_t rewardPoints[3] = {}, rewardCash[3] = {};
  uint16_t minLevel = 0;
  uint32_t layout515 = 0, layout519 = 0;
  uint16_t trackFlag523 = 0, trackFlag525 = 0;
  uint16_t clubMaxPlayers = 0, clubMinPlayers = 0, clubDefPlayers = 0;
  uint16_t clubMaxClubs = 0, clubMinClubs = 0;
};

// Reads a record from its 537 bytes (packed, little-endian, odd offsets).
LobbyRecord Lobby_ReadRecord(const uint8_t* bytes);
// Ids and type set, a listed track, a display name and (but for a test drive) a room server.
bool Lobby_IsUsable(const LobbyRecord& record);

// The lobby list the directory reads: a block of count records. The lobby cache's list by default;
// tests put their own.
struct LobbyListView {
  const uint8_t* entries = nullptr;
  uint32_t count = 0;
};
using LobbyListSource = LobbyListView (*)();
void Lobby_SetListSource(LobbyListSource source);
// Fetches the lobby cache's list again when it is stale, waiting for it (polling: there may be no
// page to draw); nothing for a test's list.
void Lobby_FetchList();

struct LobbyRaceRules {
  int32_t minPlayers, maxPlayers, defPlayers, playersEditable;
  int32_t minLaps, maxLaps, defLaps, lapsEditable;
  int32_t minRounds, maxRounds, defRounds, roundsEditable;
  int32_t defRain, rainEditable, defNight, nightEditable, defBackward, backwardEditable;
  int32_t defTraffic, trafficEditable;
  int32_t damageOn;
  int32_t aiFill;
  int32_t minClubRacers, maxClubRacers;
};

// --- Directory (an unknown or unusable lobby gives the empty result) ---
const LobbyRecord* Lobby_Find(uint32_t lobbyId);  // valid until the next directory call
int Lobby_Exists(uint32_t lobbyId);
// Any thread: answers from the snapshot of the last list the directory read, never the cache.
int Lobby_GetType(uint32_t lobbyId);
std::string Lobby_GetName(uint32_t lobbyId);
std::string Lobby_GetTopDog(uint32_t lobbyId);
std::string Lobby_GetTurfOwner(uint32_t lobbyId);
std::string Lobby_GetDifficultyText(uint32_t lobbyId);
std::string Lobby_GetTrackImageName(uint32_t lobbyId);
int Lobby_GetMinLevel(uint32_t lobbyId);
int Lobby_GetMaxPlayers(uint32_t lobbyId);
// layout: the seven layout words (point-to-point flag, 319 .. 335, the rounded 339). Outs optional.
int Lobby_GetTrackInfo(uint32_t lobbyId, int32_t* raceType, int32_t* trackId, int32_t layout[7], std::string* name);
int Lobby_AllowsWager(uint32_t lobbyId);
// The lobby page of the lobby's race type; "" for none.
const char* Lobby_GetPageName(uint32_t lobbyId);
const char* Lobby_PageOfType(int raceType);
std::string Lobby_RaceTypeName(int raceType);
uint32_t Lobby_FindIdByType(int raceType);
uint32_t Lobby_FindIdByName(const char* roomServer);
using LobbyVisit = int (*)(uint32_t lobbyId, int index, void* user);
void Lobby_ForEachOfType(int raceType, LobbyVisit visit, void* user);
int Lobby_GetRaceRules(uint32_t lobbyId, int clubRace, int pinkSlips, LobbyRaceRules* out);
int Lobby_CountUsers(uint32_t lobbyId);
int Lobby_CountUsersOfType(int raceType);
// Who counts a usable lobby's users: the game-room connection's user list of its room server by
// default; tests put their own (null restores it).
using LobbyUserCounter = int (*)(uint32_t lobbyId);
void Lobby_SetUserCounter(LobbyUserCounter counter);

// --- Presence ---
// The in-room word of the game-room server's current room while it is the active "LOBBY" room.
int Lobby_InLobbyRoom();
// The room server the player's lobby room is on; "" outside a lobby room.
const char* Lobby_GetLobbyRoomName();
// In the lobby's active "LOBBY" room, in no race room, with the persona and tunables at hand.
int Lobby_IsInChatRoomOf(uint32_t lobbyId);
// Users of the primary lobby server's user list.
int Lobby_CountAllUsers();
// Enters the lobby's "LOBBY" room (interactive: the box can be cancelled); 1 on success.
int Lobby_Enter(uint32_t lobbyId, int interactive);
// Leaves the race room and the lobby (with the wait boxes when withBox).
void Lobby_Leave(int withBox);
// 1 when already in a lobby room or entered now; else leaves and goes back (or Home), 0.
int Lobby_EnsureEntered(uint32_t lobbyId);
// The start page's question after a race: the lobby still connected and applied again, or 0.
uint32_t Lobby_Resume();
class GUI;
// The persona's profile dialog; on its "go to the profile" the profile page, once confirmed.
void Lobby_ViewPersona(GUI* owner, uint32_t personaId);
// "Mute Player": permanently, for this session, or not at all.
void Lobby_MutePlayer(GUI* owner, const char* name);

// --- The set-up block ---
// Copies the lobby's track, layout, game mode, flags, qualifying time and id; null clears the id.
void Lobby_ApplyToSetup(const LobbyRecord* record);
int Lobby_InitRaceRules(uint32_t lobbyId, int clubRace, int pinkSlips);

// The lookup the track preview uses.
int Lobby_PreviewSource(uint32_t lobbyId, int32_t* trackId, int32_t layout[7]);

// Forgets the memo and the type snapshot (a new list, a new login).
void Lobby_ResetDirectory();
