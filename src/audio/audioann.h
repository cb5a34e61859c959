// The race announcer's triggers: once per tick and car the common audio module decides which
// phrases to speak (lap counts, the last lap, finishing places, faster laps, crashes, spins,
// wrong way, close battles between the two leaders, and at a drag strip's start line reaction
// times and jump starts) and hands them to the announcer queue of speech.h, which speaks one at a
// time. Phrases come from bank slot 7 (the challenge speech), car names from the car's name bank
// (slots 13..20).
//
// Main thread only (the player car's mix of the race tick).
#pragma once
#include <cstdint>

struct Cars_tCar;

// Queues a phrase of slot 7 when the player's car is in an announcer stretch or the announcer is off.
void AudioCmn_QueueAnnouncer(int sample);
// Inside an announcer stretch and when slot 7 holds the phrase: the car's name and the phrase in
// the asked order (the name's sample 0 said first, 1 said second; in English either at random).
void AudioCmn_QueueAnnouncerName(int phrase, Cars_tCar* car, int nameFirst);
// The same for "name of a, phrase, name of b".
void AudioCmn_QueueAnnouncerPair(int phrase, Cars_tCar* a, Cars_tCar* b);
// A finishing place's sample: 1 32..37, 2 48..53, else 64..72.
int AudioCmn_PositionSample(int position);
// The lap and incident triggers of a car; the start-line triggers of a two-car drag race (car
// index 0 or 1). Both end with the queue's service.
void AudioCmn_AnnounceLap(Cars_tCar* car);
void AudioCmn_AnnounceStart(Cars_tCar* car, int index);
// Race start: every per-car record and race-wide flag back to its start (the lap stamps to the
// cars' start times).
void AudioCmn_ResetAnnouncer();

// The per-car records (index = car index), for the tests.
struct AudioCmn_tAnnouncerCar {
  int32_t lastLap, lapDuration, lapStamp;
  uint8_t crashSaid, wrongWaySaid, spinSaid, stuckSaid;
  int32_t count100;  // ticks with event 0x100, 0..65
  uint8_t startCall, offLineSaid, finishSaid, jumped;
};
constexpr int kAnnouncerCars = 12;
const AudioCmn_tAnnouncerCar& AudioCmn_AnnouncerCar(int index);
