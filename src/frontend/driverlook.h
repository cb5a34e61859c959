// The names of the driver appearance colours as the persona pages list them: each table's entry
// by index, "custom colour" for the row after the last, "no" for anything else. The tables
// themselves stand with the driver models (cars/drivermodels.h).
#pragma once
#include <cstdint>

#include "gui/gstring.h"

GString Quelm_SkinColorName(int32_t index);
GString Quelm_HairColorName(int32_t index);
GString Quelm_ClothesColorName(int32_t index);
