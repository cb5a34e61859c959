// The force feedback's view of the race cars (shell/force.h): the local player's car, what the
// effects read of it and the road's bumpiness. Installed by the game main at start.
#pragma once

void CarForce_Install();
