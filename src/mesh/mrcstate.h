// The mesh renderer's switches that the frame renderer and the game textures set: whether the
// car models draw their environment-map layers, the mark of the hardware path, and the two
// effect textures of the mesh-draw layers. The mesh renderer is not written yet: they are kept
// and nothing reads them.
#pragma once
#include <cstdint>

void Mrc_SetEnvMapEnable(int32_t on);
void Mrc_SetHardwareFlag();
void Mrc_SetEffectTexture1(void* texture);
void Mrc_SetEffectTexture2(void* texture);

struct tMrcSwitches {
  int32_t envMapEnable = 0;
  int32_t hardware = 0;
  void* effectTexture1 = nullptr;
  void* effectTexture2 = nullptr;
};
extern tMrcSwitches gMrcSwitches;
