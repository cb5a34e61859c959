#include "frontend/interim.h"

#include "cars/parts.h"

int Quelm_CreateCaches() { return 1; }
void Quelm_DestroyCaches() {}
void Quelm_InvalidateCaches() {}
void FeLists_Create() {}
void FeLists_Destroy() {}

uint32_t Quelm_GetRandomSkin(uint32_t) { return 0; }
int FeCache_SponsoredCar(int, uint32_t*, uint32_t*) { return 0; }
int FeCache_VehicleCategory(uint32_t) { return 2; }
int FeCache_TrafficCar(uint32_t, uint32_t* vehicle, uint32_t* skin) {
  if (vehicle) *vehicle = 0;
  if (skin) *skin = 0;
  return 1;
}

namespace {
const tPartsCacheHooks kCarCaches = {Quelm_GetRandomSkin, FeCache_VehicleCategory};
}  // namespace

void Quelm_Install() { Parts_SetCacheHooks(&kCarCaches); }

void Tutor_AttachToPage(GUI*) {}
void VTutor::SendEvent(const char*, const char*) {}
