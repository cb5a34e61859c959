// Front-end services the game shell calls before the front end's caches are written.
#pragma once
#include <cstdint>
#include <vector>

int Quelm_CreateCaches();
void Quelm_DestroyCaches();
void Quelm_InvalidateCaches();
void FeLists_Create();
void FeLists_Destroy();

// Front-end caches the race preparation asks for cars; no catalogue is cached yet.
// A random ordinary skin of the vehicle's model: 0 (none) while no skin list is cached.
uint32_t Quelm_GetRandomSkin(uint32_t vehicle);
int FeCache_SponsoredCar(int lobby, uint32_t* vehicle, uint32_t* skin);  // 0: none listed
int FeCache_TrafficCar(uint32_t seed, uint32_t* vehicle, uint32_t* skin);  // vehicle 0, skin 0
// A vehicle's category in the vehicle cache: 2 (not cached), so every stock vehicle is listed.
int FeCache_VehicleCategory(uint32_t vehicle);

// Installs the two cache answers the car loading asks for (cars/parts.h); the game main does it at
// start.
void Quelm_Install();

// Tutorials come later: no tutorial is attached to any page and events go nowhere.
class GUI;
void Tutor_AttachToPage(GUI* page);
class VTutor {
 public:
  static void SendEvent(const char* event, const char* argument);
};
