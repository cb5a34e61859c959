/*
 * Defines the one process-wide removal record, its fields starting at zero.
 */
#include "online/interim.h"

tOnlineRemoval gOnlineRemoval;
