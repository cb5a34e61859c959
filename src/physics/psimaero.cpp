#include "physics/psimaero.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/psimbrke.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"

float PSimAero_RakeLift(float rake) { return std::clamp(rake * 360.0f * 0.0833f, -0.5f, 0.5f); }

// Least forms until the bodies are written: still air of the default track, no forces.
float PSimAero_AirDensity(const Cars_tCar*) { return 1.2849f; }
float PSimAero_DensityFactor(const Cars_tCar*) { return 1.0f; }
float PSimAero_Slipstream(Cars_tCar*) { return 1.0f; }
void PSimAero_Drag(Cars_tCar* car) { car->dragForce = car->dragPitch = 0.0f; }
float PSimAero_RearCoefficient(const Cars_tCar* car) { return car->params->downforceRear; }
void PSimAero_Downforce(Cars_tCar* car) { car->downforceFront = car->downforceRear = car->downforce = 0.0f; }
void PSimAero_AirStep(Cars_tCar*) {}
