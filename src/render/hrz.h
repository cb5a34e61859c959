// The track environment and the sky. For now only the ambient light the track loader tints the
// track's colours with is kept, and it is always neutral: the environment files are not read yet.
// The sky's drawing, its ticks and its shared reflection texture come with the sky: until then it
// builds no nodes and publishes no reflection texture.
#pragma once
#include <cstdint>

#include "render/renderlist.h"

struct tRenderView;

// Ambient percentages per channel: 100 leaves a colour as it is, below 100 darkens it towards
// black, above 100 lightens it towards white.
struct tHrzAmbient {
  int32_t red = 100, green = 100, blue = 100;
};
extern tHrzAmbient gHrzAmbient;

// Loads the current track's environment; called by the track loader after the track file.
void Hrz_LoadTrackEnvironment();

// The sky's list for a view, built in the render arena; (null, null) when there is none.
tRenderList Hrz_Draw(const tRenderView* view);
void Hrz_SetSunScale(float scale);
void Hrz_ResetSky();
void Hrz_Tick();
// The sky's background colour (blue, green, red): the clear colour of a race; black until the
// sky is read.
extern uint8_t gHrzSkyColour[3];
// The sky's shared reflection texture: the address of its texture pointer, or null.
extern void* const* gHrzReflectionTexture;
