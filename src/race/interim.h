// Race services the game shell calls before the race is written. There is no race interface
// yet: Race_RunInterface answers 7 (no interface), the handshake and the race report fail.
#pragma once
#include <cstdint>

void RaceRulesCreate();
void RaceRules_Reset();
void RaceRules_End(int quitting);
void RaceRules_Free();
int Race_StartHandshake();
void Race_ResetLoop();
void Race_FreeLoop();
void Race_ResetStandings();
void RaceTiming_Reset();
void Results_Reset();
void SyncRing_Setup();
void SyncRing_Reset();
void SyncRing_Free();
void Race_PrepareOnlineStart();
int Race_WaitReady(int (*poll)());
void SimGUI_Create();
void SimGUI_Reset();
void SimGUI_Free();
void SimBuildSchedules();
int Race_RunInterface();
void Race_OnlineStart(int first);
void Race_RequestReport(volatile int* status);
void Packet_Reset(int flag);
void Packet_Clear();
void Replay_Reset();
void Replay_End();
void Replay_Free();
int Replay_PrepareRestart();
void Replay_Rewind();

// Set by the game main when a race set-up was aborted and the saved set-up block put back.
extern int32_t gRaceSetupRestored;

// Replay playback: no replay can be loaded yet.
int Replay_LoadPlayback();
// Race packets: the loading-stage wait of an online race (0: everyone reached it) and the room's
// player list. No room exists yet: the wait succeeds at once and the list is empty.
int Packet_WaitLoadingStage(int stage);
extern int32_t gPacketLocalIndex;
// The room player at `index` as a 164-byte player slot and its player number (0xFFFF: empty entry);
// 0 past the list's end.
int Packet_RoomPlayer(int index, uint8_t* slot, uint16_t* playerNumber);

// The race clock: 64 Hz simulation ticks done since the race start, and the tick serial that the
// car-state packets carry (the network tick). Nothing advances them until the race loop runs.
extern int32_t gSimTicksDone;
extern int32_t gSimTickSerial;
// Replay playback: no replay plays yet.
int32_t Replay_IsPlaying();
