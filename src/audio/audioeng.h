// The player's engine sound: up to 16 looping layers in each of two sets, each layer's level and
// pitch following curves over engine speed read from the tables of "engpatch.viv"; the coast and
// load layers cross-fade with the throttle, and engine and exhaust layers balance by which way the
// car faces the listener. Loaded once per race by the race bank loader, fed every tick by the
// player car's mix (audioclc.h), silenced by the race-sound pause and unloaded at race end.
//
// Main thread only; changes to playing voices go under the sound library's lock.
#pragma once
#include <cstdint>

#include "audio/audiocmn.h"

struct Cars_tCar;

constexpr int kEngBankSlots = 24;
constexpr int kEngLayers = 16;
constexpr int kEngRpmFirst = 32, kEngRpmLast = 440;  // the rpm indices a curve answers for

struct AudioEng_tLayer {
  uint8_t level;
  uint8_t pitch;       // 64: no bend
  int32_t direction;
  int32_t pitchMul;    // 4096 = 1.0
  int32_t voice;       // -1 idle
};
struct AudioEng_tSet {
  int32_t level;       // 0..127
  int32_t load;        // 0..127
  int32_t pitchBase;   // the doppler factor >> 4 (4096 = 1.0)
  int32_t direction;
  int32_t facing;      // 12..127
  int32_t layerCount;
  int32_t rpmIndex;
  AudioEng_tLayer layers[kEngLayers];
};

// The engine's banks (slot {bank id, kind, memory}) and sets; for the tests and the diagnostics.
extern AudioCmn_tBankSlot gEngBanks[kEngBankSlots];
// Null while not loaded.
AudioEng_tSet* AudioEng_GetSet(int set);

// Loads the car's layer banks and the five tables (nothing while audio is off or loaded already).
// `kind` 203 takes the "cxid" exhaust idle, anything else "2cxid". A table that is missing or whose
// curves leave the table is reported in the log as an internal error and leaves the sets without
// layers.
void AudioEng_Load(int turbo, int blowOff, int supercharger, int kind);
void AudioEng_SetInputs(int level, int rpmIndex, int load, int32_t distance, int32_t factor, int direction,
                        int32_t facing);
void AudioEng_UpdateCar(Cars_tCar* car);
void AudioEng_Update(int set, Cars_tCar* car);
void AudioEng_Silence(int set);
void AudioEng_Unload();
// (rpm - idle) x 127 / (rev limit - idle), 0..127; 0 for a record whose rev limit is not above
// its idle speed.
int AudioEng_RpmFraction(const Cars_tCar* car);
// The bend a high-revving engine adds: (rev limit - 6000) / 3 above 6000 rpm, at most 700.
int32_t AudioEng_ExtraCents(int32_t revLimit);
// Cents to a pitch multiplier (4096 = 1.0), in integers.
int32_t AudioEng_CentsToRatio(int32_t cents);
// The 256-byte table of 2^(k/256) steps that the ratio is built on.
extern const uint8_t kEngCentsTable[256];
extern const uint8_t kEngRamp[128];

// The engine record's rev limit and idle speed, as the car sounds read them.
int32_t AudioEng_RevLimit(const Cars_tCar* car);
int32_t AudioEng_IdleRpm(const Cars_tCar* car);
