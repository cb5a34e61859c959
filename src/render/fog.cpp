/*
 * Sends the fog's distance and colour on as render states and keeps the colour and a derived
 * density for readers. Fog_Off clears both kept values but resets only the distance state.
 */
#include "render/fog.h"

#include "graphics/peltro.h"
#include "render/draw.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {
uint32_t gColour = 0;
float gDensity = 0.0f;
}  // namespace

void Fog_Set(uint32_t colour, int32_t distance) {
  Draw_SetRenderState(kStateFogDistance, distance);
  Draw_SetRenderState(kStateFogColour, static_cast<intptr_t>(colour));
  gColour = colour;
  // Nearer fog is denser: distance 100 gives 0.8.
  gDensity = distance > 0 && distance <= 500 ? 1.0f - 0.002f * static_cast<float>(distance) : 0.0f;
}

float Fog_GetDensity() { return gDensity; }
uint32_t Fog_GetColour() { return gColour; }

void Fog_Off() {
  gDensity = 0.0f;
  gColour = 0;
  Draw_SetRenderState(kStateFogDistance, 0);
}
