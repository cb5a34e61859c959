/*
 * Defines the light source list the program shares, zeroed at start-up.
 */
#include "cars/lights.h"

tLightSourceList gLightSources = {};
