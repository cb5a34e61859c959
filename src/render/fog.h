// The fog: the colour and distance the sky sets for each track slice, kept as render states and
// as a density that the car renderer reads. Main thread only.
#pragma once
#include <cstdint>

// Distance 0 is no fog; density 1 - 0.002 x distance for 1..500, else 0.
void Fog_Set(uint32_t colour, int32_t distance);
float Fog_GetDensity();
uint32_t Fog_GetColour();
void Fog_Off();
