#include "render/hrz.h"

tHrzAmbient gHrzAmbient;

void Hrz_LoadTrackEnvironment() { gHrzAmbient = tHrzAmbient{}; }
