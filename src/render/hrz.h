// The track environment: the light, sky and effect settings of the current track, read when its
// track file loads. For now only the ambient light the track loader tints the track's colours
// with is kept, and it is always neutral: the environment files are not read yet.
#pragma once
#include <cstdint>

// Ambient percentages per channel: 100 leaves a colour as it is, below 100 darkens it towards
// black, above 100 lightens it towards white.
struct tHrzAmbient {
  int32_t red = 100, green = 100, blue = 100;
};
extern tHrzAmbient gHrzAmbient;

// Loads the current track's environment; called by the track loader after the track file.
void Hrz_LoadTrackEnvironment();
