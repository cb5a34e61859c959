/*
 * Defines the one shared light-source list, starting with a zero count and null pointers.
 */
#include "track/lights.h"

tLightSourceList gLightSources = {};
