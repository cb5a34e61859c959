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

// Posts an event to the current page's interface. There are no pages yet, so the events wait in
// a list that only FePosted_Take empties.
void FePostToInterface(int event, intptr_t a, intptr_t b);
struct tFePosted {
  int event;
  intptr_t a, b;
};
std::vector<tFePosted> FePosted_Take();

// A front-end message box by text ids, run modally with a start callback and a time-out in seconds
// (0: none). No message box can be made yet: the answer is 7, as for a box that cannot be made.
class GUI;
int FeMessageBoxById(int style, int textId, int titleId, void (*start)(GUI* box), int timeout);
// The same by texts, with a result callback, user data and a button table: style 1 one button, 3
// two; the button pressed (2 OK). No box can be made yet: the answer is 7, and nothing is shown.
int FeMessageBox(int style, const char* text, const char* title, void (*result)(int), int timeout, void* user,
                 const void* buttons);
