// The background sound of the front end's locations (garage, car lots, diner, drag strip ...) and,
// in a race, the track's ambience: one-shots, continuous sounds over stretches of the track,
// wind, rain, thunder and fixed sound points, read per track from "audio.ini" (or its night and
// wet variants). Also the track's reverb zones of "verb.ini" and the switching of the reverb
// buses as the player's car moves.
//
// Main thread only; every change to a playing sound goes through audiocmn.h's channels, under the
// sound library's lock. The sound library has no hardware (EAX) reverb here and the audio start
// leaves EAX off, so the files' hardware presets are read and chosen but reach the hardware bus
// only while EAX is on, and that bus is silent; the software reverb is heard.
#pragma once
#include <cstdint>

struct Cars_tCar;

// ---- Front-end zones: location types 0..16 ----
constexpr int kAmbZoneTypes = 17;
struct AudioAmb_tZone {
  char name[16];            // also the bank's file name
  int32_t loops;            // samples 0..loops-1 are loops
  int32_t limits[27];       // entry k-1 limits one-shot k; -1 never played, 0 none
  int32_t sounds;           // n: one-shots are 1..n-1
  int32_t threshold;        // thousandths
  int32_t spare;
  int32_t volume;
};
static_assert(sizeof(AudioAmb_tZone) == 144, "a zone record is 144 bytes");
const AudioAmb_tZone& AudioAmb_ZoneData(int type);

void AudioAmb_SetZone(int type);
void AudioAmb_UpdateZone();
void AudioAmb_StopZone();
void AudioAmb_ReleaseZone();
void AudioAmb_LoadZoneBank(const char* name);
void AudioAmb_PlayZoneLoop();
void AudioAmb_FadeZone();
void AudioAmb_PlayZoneSound(int volume);
// The current zone's play counters (one-shot k at index k), for the tests.
const int32_t* AudioAmb_ZoneCounts();

// ---- The race's track ambience ----
constexpr int kAmbOneShots = 15, kAmbRanges = 15, kAmbWinds = 10, kAmbPoints = 20, kAmbAnnouncer = 6;
constexpr int kAmbReverbs = 30, kAmbReverbSets = 7;

struct AudioAmb_tRetrigger {
  int32_t left, wait, direction, pitch, volume, sample, interval;
};
struct AudioAmb_tOneShot {
  int32_t start, end, sfxNum, sfxRand, density, retrigNum, retrigVol, retrigBend, retrigPan, trackside;
  int32_t volBase, volRand, freqBase, freqRand, lane, laneDist, trigOnce, lapCode, lapNum;
  int32_t triggered;
  AudioAmb_tRetrigger retrigger;
};
struct AudioAmb_tRange {
  int32_t startRamp, startFullVol, endFullVol, endRamp, sfxNum, trackside, maxVol, lane, laneDist, lapCode, lapNum;
};
struct AudioAmb_tWind {
  int32_t start, end, sfxNum, trackside;
};
struct AudioAmb_tPoint {
  int32_t sfxNum, sfxRand, oneShot, density;
  float dist, x, y, z;
  int32_t lapCode, lapNum, eventId;
};
struct AudioAmb_tStretch {
  int32_t start, end;
};
struct AudioAmb_tReverbZone {
  int32_t start, end, left, right, laneSplit, vol;
};

// What was read from the track's files at the last reset.
struct AudioAmb_tTrack {
  int32_t oneShotCount, rangeCount[2], windCount, pointCount, announcerCount, reverbCount;
  AudioAmb_tOneShot oneShots[kAmbOneShots];
  AudioAmb_tRange ranges[2][kAmbRanges];  // list A (channel 6), list B (channel 7)
  AudioAmb_tWind winds[kAmbWinds];
  AudioAmb_tPoint points[kAmbPoints];
  AudioAmb_tStretch announcer[kAmbAnnouncer];
  AudioAmb_tReverbZone reverbs[kAmbReverbs];
  int32_t eaxPreset[kAmbReverbSets];   // per reverb set
  int32_t eaxLevel;
  int32_t softFile[kAmbReverbSets];    // software reverb file number per set; 0 none
  int32_t softLevel;
};
const AudioAmb_tTrack& AudioAmb_Track();

// The race's world reset: every list emptied and the reverb defaults, then the track's ambience
// file (by the race's night and wet flags), "verb.ini" and the software reverb files read.
void AudioAmb_Reset();
// Reads one ambience file and one reverb file into the lists (the reset's reading, by path, for the
// tests and tools); a missing file leaves its lists empty.
void AudioAmb_ReadFiles(const char* ambience, const char* reverb);
// Per race tick: rain, wind, ranges A and B, one-shots, sound points. `heading` is the listener's
// 16-bit azimuth.
void AudioAmb_Update(Cars_tCar* car, int heading);
// 1 when the player's car lies in one of the announcer's stretches.
int AudioAmb_InAnnouncerZone();
// Whether a lap code allows the 0-based lap of a race of `laps` laps (sound points count from 1).
bool AudioAmb_LapAllowed(int code, int num, int lap, int laps, bool point);
// The level and direction a range record gives at a slice and lane (false outside it).
bool AudioAmb_RangeAt(const AudioAmb_tRange& r, int slice, int lane, int heading, bool mirrored, int* level,
                      int* direction);

// ---- Weather and particles ----
// A lightning strike at (x, z) from the listener: thunder after distance / 2 ticks.
void AudioAmb_Lightning(float x, float z);
void AudioAmb_ThunderTick();
void AudioAmb_PlayThunderNow();
// The waiting thunder: its sample and the ticks left, -1 when none waits.
struct AudioAmb_tThunder {
  int32_t sample, delay;
};
const AudioAmb_tThunder& AudioAmb_Thunder();
// A weather sound on channel 67 (a negative sample: one of 0..3 at random).
void AudioAmb_PlayWeatherSound(int sample);
// The sound of a particle hitting the lens of a view.
void AudioAmb_PlayParticleSound(int view);

// ---- Reverb (the common module's bus switching) ----
// The reverb set (0..6) of the player car's place: the first record holding its slice, by the side
// of its lane; 0 outside every record. Also sets this tick's bus levels.
int AudioCmn_FindReverbZone(Cars_tCar* car);
// Switches the buses when the set's preset or software file differs, and ramps an active bus's mix
// a quarter of its target a tick.
void AudioCmn_ApplyReverb(int set);
void AudioCmn_LoadSoftReverbs();
void AudioCmn_FreeSoftReverbs();
void AudioCmn_ResetEaxBus();
// A software reverb file as the library takes it: "FX", two bytes, three stage line counts, a
// damping scale, three bytes per line; false for anything shorter or malformed.
bool AudioCmn_ValidSoftReverb(const uint8_t* data, uint32_t size);

// The random numbers the ambience and the announcer draw (0..32767); null restores the runtime's.
void AudioAmb_SetRandom(int (*random)());
int AudioAmb_Random();


// The weather's and the particles' calls, counted for the diagnostics and those modules' tests.
struct tAudioWeatherLog {
  int32_t thunders, weatherSounds;
  float lastX, lastZ;
};
extern tAudioWeatherLog gAudioWeatherLog;
extern int32_t gAudioParticleSounds;
