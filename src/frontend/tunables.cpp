#include "frontend/tunables.h"

double Quelm_TunablesFactor() { return 0.1; }
double Quelm_TunablesResaleFactor() { return 0.75; }
