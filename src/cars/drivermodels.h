// The driver models a player's driver can take: the files of each model, its name text, the
// driver's mass, and its default hair, skin, shirt and pants colours (ARGB). Rows 0 to 29 are the
// ordinary models; 30 to 32 have no second name and no default colours, and row 32 no model name.
// The car loading takes each car's driver and its mass from it, and the front end's driver pages
// show it, so it stands with the cars below them.
#pragma once
#include <cstdint>

struct tDriverModel {
  const char* modelName;     // base name of the model's files
  const char* secondName;    // the model name with "c" after its first letter: the alternative form
  const char* driverId;      // the 3D driver in the car ("driver18")
  const char* nameText;      // text key of the character's name
  float mass;                // kg
  uint32_t hair, skin, shirt, pants;
};

constexpr uint32_t kDriverModelCount = 33;
extern const tDriverModel gDriverModels[kDriverModelCount];
