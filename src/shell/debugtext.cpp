/*
 * Holds the replaceable output function for physics messages, preset to Channel_Error.
 */
#include "shell/debugtext.h"

#include "shell/channel.h"

void (*gPhysicsDebugText)(const char* text) = Channel_Error;
