#include "mesh/mrcstate.h"

tMrcSwitches gMrcSwitches;

void Mrc_SetEnvMapEnable(int32_t on) { gMrcSwitches.envMapEnable = on; }
void Mrc_SetHardwareFlag() { gMrcSwitches.hardware = 1; }
void Mrc_SetEffectTexture1(void* texture) { gMrcSwitches.effectTexture1 = texture; }
void Mrc_SetEffectTexture2(void* texture) { gMrcSwitches.effectTexture2 = texture; }
