// The track file loader: loads the current track's file for the race, checks it, finds its arrays,
// tints its colours by the track environment's ambient light and makes the run-time records of
// its animated and knock-over objects. One track is loaded at a time, on the main thread; every
// pointer into it dies with Bwinit_FreeFrd.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "track/frd.h"

// Loads the file of the race set-up's track (the variant of Tr.frd for its night and wet flags)
// between the loading-abort checks. A file that is missing, of another version or broken ends the
// race loading with kTxtLoadingFailureBadTrackVersion.
void Bwinit_LoadFrd();
// Forgets the loaded track: the block, its tables and records, and the CRC.
void Bwinit_FreeFrd();
// CRC-32 of the whole loaded file as read (before the tint); 0 while none is loaded.
uint32_t Bwinit_GetTrackCrc();
int Bwinit_IsFrdMagic(uint32_t word);
// The path of the variant of a track file for the race's night and wet flags: "Tr" + "nw", "n",
// "w" or nothing + the suffix in the track's folder, the first that exists; the plain one when
// none does.
std::string Bwinit_VariantPath(const char* suffix);
// Writes the race span and the point-to-point flag of the race set-up from its start slice,
// finish slice and backwards flag (called by the race initialisation once the track is loaded).
void Bwinit_SetRaceSpan();
// Reads the speed traps of the track's info.ini into the race set-up (at most five) and draws the
// chosen one.
void Bwinit_LoadSpeedTraps();
// Tints colour words (0xAARRGGBB) by the track environment's ambient percentages, alpha kept.
void Bwinit_TintColours(int32_t count, uint32_t* colours);

// ---- The steps of a load, for the flat tracks built in memory, the tests and the benchmark ----

// Takes a file's bytes (freed with `release` when the track is freed, also after a failed load):
// keeps its CRC, checks every count, offset and index the track world follows and finds the
// arrays; loads the quad tree. False, with the reason in *why, when the bytes are no track file
// of this version; nothing of them is then in use. The block must be 4-byte aligned.
bool Bwinit_LoadFrdBlock(uint8_t* block, size_t size, void (*release)(void*), std::string* why = nullptr);
// Tints every tinted colour of the loaded track (world lists A and B, object lists 0-2 and the
// vertices of each section).
void Bwinit_TintTrack();
// Makes the run-time records of the animated objects of list A.
void Bwinit_SetupAnimObjects();
