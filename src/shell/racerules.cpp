#include "shell/racerules.h"

RaceRules* gRaceRules = nullptr;
uint8_t gRaceNoReverse = 0;
uint8_t gRaceGripFlag = 0;
