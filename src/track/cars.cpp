/*
 * Defines the race's shared car table, zero-filled until something fills it.
 */
#include "track/cars.h"

Cars_tCarTable gRaceCars = {};
