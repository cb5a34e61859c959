// The race rules: one object per race, chosen by the race type, that the rest of the race asks its
// numbered questions of instead of testing race types itself. Only the base answers exist so far
// and no race creates an object yet; a caller treats a null gRaceRules as answering 0.
#pragma once
#include <cstdint>

struct Cars_tCar;

class RaceRules {
 public:
  // Question 1: the race runs on a straight-line drag strip. Questions not answered here give 0.
  virtual int32_t Query(int32_t id, Cars_tCar* car);
};

// The current race's rules; null when none.
extern RaceRules* gRaceRules;
