/*
 * Stands in for the movie player: logs the name, reports success.
 */
#include "audio/interim.h"

#include <string>

#include "host/msgbox.h"

int playmad(const char* name, int flag) { host::DebugOutput(std::string("playmad: no movie player, ") + (name ? name : "") + " not shown\n"); return 1; }
