/*
 * Answers each query with 0 and leaves both outputs unwritten.
 */
#include "physics/interim.h"

int PSim_SpeedCapValues(const Cars_tCar*, float*, float*) { return 0; }
