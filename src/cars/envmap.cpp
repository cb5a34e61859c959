#include "cars/envmap.h"

tCarEnvMap gCarEnvMap;

void EnvMap_Create() {}
void EnvMap_Release() {}

// Weak: the scene tests' stand-ins take their places until the car drawing is written.
[[gnu::weak]] void EnvMap_Render() {}
[[gnu::weak]] int EnvMap_SelectPassATexture() { return 0; }
[[gnu::weak]] int EnvMap_SelectPassBTexture() { return 0; }
[[gnu::weak]] void Cars_ApplyPending() {}
