// Time-trial records: a player's best times in "TTrial.Dat" beside the saved data, and the small
// helpers that order values and write times and speeds as the player reads them.
#pragma once
#include <cstddef>
#include <cstdint>

// What an update is given: the time (0: no time) and the four values of its key, whose meaning is
// the caller's. The update leaves the best time in `time`.
struct TTrial_tRecord {
  int32_t time;
  int32_t t, n, w, l;
};

// The best time stored under section `section`, key "T<t>N<n>W<w>L<l>"; 0 when there is none (no
// file, no key, or a value that is no number).
int32_t TTrial_GetBest(int32_t section, int32_t t, int32_t n, int32_t w, int32_t l);
// Keeps the better of the record's time and the stored best: the file is written only when the
// new time beats the stored one (or none is stored); a time of 0 changes nothing.
void TTrial_Update(int32_t section, TTrial_tRecord* record);

// Indexes of `values` in ascending order into `order`, equal values in their given order; floats
// are compared rounded to whole numbers. The values are left as they are.
void Stat_OrderInts(int32_t count, const int32_t* values, uint16_t* order);
void Stat_OrderFloats(int32_t count, const float* values, uint16_t* order);
// "%5.2f" of a speed in m/s as km/h or mph by the HUD's units; empty at 1 m/s and below.
void Stat_SpeedText(float speed, char* out, size_t size);
// Race ticks as minutes, seconds and hundredths with the separators of the player's language.
void Stat_TimeText(int32_t ticks, char* out, size_t size);

// True offline; online while the race's game is open and its packets have not been stopped.
bool Sim_NetworkOk();
