#include "physics/psimsuspension.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimpart.h"

void PSimSuspension_Reset(Cars_tCar* car) {
  car->bodyPitch = car->bodyRoll = car->bodyHeave = 0.0f;
  car->groundPitch = car->groundRoll = 0.0f;
  car->wheelsOnGround = 0;
  car->pitchGain = 0.0f;
  std::fill(std::begin(car->attitudeRate), std::end(car->attitudeRate), 0.0f);
  car->simOrient = car->body.orientation;
  car->simOrientT = car->body.inverseOrientation;
}

// Least forms until the bodies are written: the body rides rigidly on the car, and the suspension
// takes no road contact.
void PSimSuspension_Step(Cars_tCar* car) {
  car->simOrient = car->body.orientation;
  car->simOrientT = car->body.inverseOrientation;
}
int32_t PSimSuspension_FootprintContact(Cars_tCar*) { return 0; }
int32_t PSimSuspension_GroundContact(Cars_tCar*, const tVector3[4], float) { return 0; }
void PSimSuspension_DampBounce(Cars_tCar*) {}
