// The part of the cars module that the track world reads: the race's car table. The world's car
// lights, the physics' draft, the audio and the frame all walk it, and the car loading fills it
// (cars/carload.h), so it stands here with the lowest of its readers; the cars module itself, with
// the car record, is cars/cars.h.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The race's cars: pointers by car index (registration order), with their count. The car loading
// fills it at every race set-up.
constexpr int kCarsMax = 12;
constexpr int kCarsParticipantsMax = 4;
struct Cars_tCarTable {
  Cars_tCar* cars[kCarsMax];
  int32_t count;
  // The racers whose players the race start reports name: at most four.
  Cars_tCar* participants[kCarsParticipantsMax];
  int32_t participantCount;
};
extern Cars_tCarTable gRaceCars;
