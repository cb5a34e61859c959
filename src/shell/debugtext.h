// Debug text of the physics modules (a corrupt quad tree, a body pushed up from under the road).
// It goes to the game's debug channel, which shows nothing to a player; a test points it elsewhere
// to read what was said.
#pragma once

extern void (*gPhysicsDebugText)(const char* text);
