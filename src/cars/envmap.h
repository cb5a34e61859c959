// The car environment map: the cube of the world around the viewed car that the hardware path
// reflects in car bodies. Until the map itself is written it is never ready, so the frame
// renderer draws no faces and the cars reflect the sky's shared texture; its record is already the
// one the frame renderer's gates read.
#pragma once
#include <cstdint>

struct tCarEnvMap {
  int32_t size = 256;  // pixels along a face
  int32_t ready = 0;   // the map's targets exist and hold the faces
};
extern tCarEnvMap gCarEnvMap;

// Its render targets, made at the run start and at a video-mode switch, released at the race
// end and before a switch.
void EnvMap_Create();
void EnvMap_Release();
// Draws the faces through Render_DrawEnvFace and Render_DrawEnvFaceNoSky.
void EnvMap_Render();
// Set one of the map's textures on texture stage 0 of the driver's device; 1 when set.
int EnvMap_SelectPassATexture();
int EnvMap_SelectPassBTexture();

// The cars' per-frame hand-over before drawing (nothing is handed over yet).
void Cars_ApplyPending();
