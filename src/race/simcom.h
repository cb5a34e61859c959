// Race start synchronisation: before an online race runs, the host's race set-up is copied to
// every client between two stage barriers and the local player takes its slot; during the race
// the cars of players who left are retired and the computer-driven cars move to the client that
// becomes host. Nothing here runs offline or in a replay.
#pragma once
#include <cstdint>

struct Cars_tCar;
struct tConnQNode;

constexpr int kSetupFirstByte = 184;
constexpr int kSetupBytes = 2432;  // bytes 184..2615 of the set-up block travel
constexpr int kSetupPacketData = 248;

// 1 on success or when there is nothing to do, 0 when a barrier failed.
int Simcom_SyncSetup();
void Simcom_OnSetup(tConnQNode* sender, const uint8_t* bytes, int length);
int Simcom_SetupReceived();  // set-up bytes received since the transfer began
// Every 128 ticks of an online race: 1 when the host did not change, else whether the new host
// is known.
int Simcom_SyncTick();
void Simcom_CheckCarPeer(Cars_tCar* car);
void Simcom_SetAiOwnership(int local);

// The synchronising notice ("Synchronizing..." centred on a half-transparent black box), drawn
// and shown twice so that both display buffers hold it.
void Simcom_DrawSyncing();

// The drawing the notice needs, as a table that a test may fill differently. The scene renderer
// has no texture fonts nor 2D quads yet: by default the notice is laid out on the view and
// nothing is drawn.
struct tSimcomDrawing {
  void (*ViewSize)(int* width, int* height);
  void (*MeasureText)(const char* text, float scale, int* width, int* height);
  void (*Begin2D)();
  void (*FillQuad)(float left, float top, float right, float bottom, uint32_t argb);
  void (*DrawText)(float x, float y, const char* text, float scale);
  void (*End2D)();
  void (*Flip)();
};
extern tSimcomDrawing gSimcomDrawing;
void Simcom_DefaultDrawing();
