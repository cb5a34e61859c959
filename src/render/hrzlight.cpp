// The scene light and the car lights the environment file sets, apart from the rest of the sky
// module: the track loader's tint reads them alone (its sanitizer test links this file only).
#include "render/hrz.h"

tHrzAmbient gHrzAmbient;
tVector3 gHrzLightDirection{0.0f, 0.0f, 1.0f};
tHrzCarLights gHrzCarLights;
