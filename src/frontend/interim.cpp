#include "frontend/interim.h"

#include <mutex>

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
std::mutex gPostedLock;
std::vector<tFePosted> gPosted;
}  // namespace

// Window handlers post from the window thread.
void FePostToInterface(int event, intptr_t a, intptr_t b) {
  std::lock_guard<std::mutex> lock(gPostedLock);
  if (gPosted.size() < 256) gPosted.push_back({event, a, b});
}

std::vector<tFePosted> FePosted_Take() {
  std::lock_guard<std::mutex> lock(gPostedLock);
  std::vector<tFePosted> taken;
  taken.swap(gPosted);
  return taken;
}

int FeMessageBoxById(int, int, int, void (*)(GUI*), int) { return 7; }
int FeMessageBox(int, const char*, const char*, void (*)(int), int, void*, const void*) { return 7; }
