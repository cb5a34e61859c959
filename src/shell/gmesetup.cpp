#include "shell/gmesetup.h"

#include "host/system.h"
#include "shell/amf.h"

#include <cstring>

AMF_MODULE();

uint8_t gRaceSetup[kRaceSetupSize];

uint32_t GmeSetup_Get32(int offset) {
  if (offset < 0 || offset + 4 > kRaceSetupSize) return 0;
  const uint8_t* p = gRaceSetup + offset;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void GmeSetup_Set32(int offset, uint32_t value) {
  if (offset < 0 || offset + 4 > kRaceSetupSize) return;
  uint8_t* p = gRaceSetup + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void GmeSetup_Reset() {
  std::memset(gRaceSetup, 0, sizeof gRaceSetup);
  GmeSetup_Set32(0, kRaceSetupSize);
  GmeSetup_Set32(kRsRaceSeed, host::TickCount());
}

int GmeSetup_IsOnline() { return GmeSetup_Get32(kRsOnline) != 0; }
uint32_t GmeSetup_RaceSeed() { return GmeSetup_Get32(kRsRaceSeed); }
void GmeSetup_SetRaceSeed(uint32_t seed) { GmeSetup_Set32(kRsRaceSeed, seed); }
int GmeSetup_CarCount() { return static_cast<int32_t>(GmeSetup_Get32(kRsCarCount)); }
int GmeSetup_TrackId() { return static_cast<int32_t>(GmeSetup_Get32(kRsTrackId)); }
int GmeSetup_RaceId() { return static_cast<int32_t>(GmeSetup_Get32(kRsRaceId)); }

int GmeSetup_HumanCount() {
  int n = 0;
  for (int i = 0; i < kPlayerSlotCount; ++i)
    if (GmeSetup_Get32(kPlayerSlotsOffset + i * kPlayerSlotSize + kSlotKind) == 1) ++n;
  return n;
}

// The participant table and the options file are filled in and written once the player options
// and the race preparation exist; until then the block keeps what the front end put there.
void GmeSetup_PrepareRace() {}
void GmeSetup_WriteOptionsFile() {}
