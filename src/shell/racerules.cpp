/*
 * Forwards rules questions to an installed hook table, which is kept by pointer and so must
 * outlive its use here.
 */
#include "shell/racerules.h"

RaceRules* gRaceRules = nullptr;
uint8_t gRaceNoReverse = 0;
uint8_t gRaceGripFlag = 0;

namespace {

const tRaceRulesHooks* gRulesHooks = nullptr;

}  // namespace

int32_t RaceRules_Query(int32_t id, Cars_tCar* car) {
  return gRaceRules && gRulesHooks && gRulesHooks->query ? gRulesHooks->query(id, car) : 0;
}

void RaceRules_SetHooks(const tRaceRulesHooks* hooks) { gRulesHooks = hooks; }
