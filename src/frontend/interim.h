// Tutorials come later: no tutorial is attached to any page and events go nowhere.
#pragma once

class GUI;
void Tutor_AttachToPage(GUI* page);
class VTutor {
 public:
  static void SendEvent(const char* event, const char* argument);
};

// The driver appearance's colour lists and the avatar's name, until the driver appearance pages
// are written: the colours are the distinct default colours of the 30 ordinary driver models, in
// table order (hair, skin, and shirt and pants together as the clothes), each named by its number;
// a model's name is its name text.
#include <cstdint>
#include "gui/gstring.h"
int32_t Quelm_HairColorCount();
GString Quelm_HairColorName(int32_t index);
uint32_t Quelm_HairColor(int32_t index);  // 0 outside the list
int32_t Quelm_SkinColorCount();
GString Quelm_SkinColorName(int32_t index);
uint32_t Quelm_SkinColor(int32_t index);
int32_t Quelm_ClothesColorCount();
GString Quelm_ClothesColorName(int32_t index);
uint32_t Quelm_ClothesColor(int32_t index);
GString VAvatar_GetAvatarName(int32_t model);
