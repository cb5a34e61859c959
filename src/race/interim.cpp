#include "race/interim.h"

void RaceRulesCreate() {}
void RaceRules_Reset() {}
void RaceRules_End(int) {}
void RaceRules_Free() {}
int Race_StartHandshake() { return 0; }
void Race_ResetLoop() {}
void Race_FreeLoop() {}
void Race_ResetStandings() {}
void RaceTiming_Reset() {}
void Results_Reset() {}
void SyncRing_Setup() {}
void SyncRing_Reset() {}
void SyncRing_Free() {}
void Race_PrepareOnlineStart() {}
int Race_WaitReady(int (*poll)()) { return poll ? poll() : 1; }
void SimGUI_Create() {}
void SimGUI_Reset() {}
void SimGUI_Free() {}
void SimBuildSchedules() {}
int Race_RunInterface() { return 7; }
void Race_OnlineStart(int) {}
void Race_RequestReport(volatile int* status) { if (status) *status = 3; }
void Packet_Reset(int) {}
void Packet_Clear() {}
void Replay_Reset() {}
void Replay_End() {}
void Replay_Free() {}
int Replay_PrepareRestart() { return 0; }
void Replay_Rewind() {}
int32_t gRaceSetupRestored = 0;
int Replay_LoadPlayback() { return 0; }
int Packet_WaitLoadingStage(int) { return 0; }
int32_t gPacketLocalIndex = 0;
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }
int32_t gSimTicksDone = 0;
int32_t gSimTickSerial = 0;
int32_t Replay_IsPlaying() { return 0; }
