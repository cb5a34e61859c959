/*
 * Supplies empty bodies for three services, so calling them has no effect at all.
 */
#include "cars/interim.h"

#include "cars/cars.h"
#include "cars/aislice.h"
#include "physics/psimcar.h"
#include "shell/gmesetup.h"
#include "track/cars.h"
#include "track/frd.h"

#include <cmath>

void Cars_PostRace() {}
void Ai_SetTuning() {}
void AiOpponents_ResetGrid() {}

#include <cstdio>



