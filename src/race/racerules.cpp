#include "race/racerules.h"

RaceRules* gRaceRules = nullptr;

int32_t RaceRules::Query(int32_t, Cars_tCar*) { return 0; }
