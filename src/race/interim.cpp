/*
 * Defines the storage for the restored-set-up flag, which starts at 0.
 */
#include "race/interim.h"

#include "gui/gui.h"
#include "platform/math.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/krv.h"
#include "shell/paths.h"

#include <cstdio>
#include <string>

int32_t gRaceSetupRestored = 0;
