#include "physics/interim.h"

#include "cars/cars.h"

int PSim_SpeedCapValues(const Cars_tCar*, float*, float*) { return 0; }

void tVehicleStatus::Init(Cars_tCar* owner) { car = owner; }
void tVehicleStatus::Restore() {}
void tVehicleStatus::Clear() {}
void tVehicleStatus::RaceReset() {}
float tVehicleStatus::Damage(int32_t slot, float amount, float, float, float) {
  ++damageCalls;
  lastDamageSlot = slot;
  lastDamageAmount = amount;
  return 0.0f;
}
void tVehicleStatus::AddWear(int32_t slot, float metres) {
  ++wearCalls;
  lastWearSlot = slot;
  lastWearAmount = metres;
}

void VehStatus_GetConditionRatings(const PartRecord* /*parts*/, uint32_t /*count*/, float ratings[3]) {
  ratings[0] = ratings[1] = ratings[2] = 1.0f;
}

void PSimDamage_TriggerHit(Cars_tCar*, float) {}
void PSimDamage_TriggerGraze(Cars_tCar*) {}
