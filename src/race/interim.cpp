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
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }

float gCockpitEyePoint[3] = {0, 0, 0};

namespace {

void GetEyePoint(tVector3* out) { *out = tVector3{gCockpitEyePoint[0], gCockpitEyePoint[1], gCockpitEyePoint[2]}; }
void Sway(const Cars_tCar*) {}
int IsEnabled() { return 0; }
const tCockpitHooks kCockpit = {Sway, GetEyePoint, IsEnabled};

}  // namespace

void Cockpit_Install() { Cockpit_SetHooks(&kCockpit); }
