/*
 * Builds the display name for a skin, hair or clothes colour index by giving a GString the text
 * key that Quelm_ColorNameKey picks from the matching table.
 */
#include "frontend/driverlook.h"

#include "cars/drivermodels.h"

namespace {
GString Named(const tDriverColour* table, int32_t count, int32_t index) {
  GString name;
  name.SetTextKey(Quelm_ColorNameKey(table, count, index));
  return name;
}
}  // namespace

GString Quelm_SkinColorName(int32_t index) { return Named(gSkinColours, kSkinColourCount, index); }
GString Quelm_HairColorName(int32_t index) { return Named(gHairColours, kHairColourCount, index); }
GString Quelm_ClothesColorName(int32_t index) { return Named(gClothesColours, kClothesColourCount, index); }
