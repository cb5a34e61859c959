// The race set-up block: the settings of the coming race, the local player and the table of
// twelve participant slots. 2620 bytes, little-endian, its first word its size; kept as bytes
// so that replays and peers see exactly these bytes.
#pragma once
#include <cstdint>

constexpr int kRaceSetupSize = 2620;
constexpr int kPlayerSlotSize = 164;
constexpr int kPlayerSlotCount = 12;
constexpr int kPlayerSlotsOffset = 600;

// Field offsets the game main reads.
enum : int {
  kRsRaceSeed = 188,
  kRsTrackId = 220,
  kRsOnline = 232,
  kRsRaceId = 236,
  kRsCarCount = 568,
  kSlotKind = 104,
};

extern uint8_t gRaceSetup[kRaceSetupSize];

uint32_t GmeSetup_Get32(int offset);
void GmeSetup_Set32(int offset, uint32_t value);

// Puts the block to its reset state (size word and defaults).
void GmeSetup_Reset();
int GmeSetup_IsOnline();
uint32_t GmeSetup_RaceSeed();
void GmeSetup_SetRaceSeed(uint32_t seed);
int GmeSetup_CarCount();
int GmeSetup_TrackId();
int GmeSetup_RaceId();
// Participants of kind 1 (human) among the slots.
int GmeSetup_HumanCount();

// Fills the participant table for the coming race.
void GmeSetup_PrepareRace();
// Writes "options.ini".
void GmeSetup_WriteOptionsFile();
