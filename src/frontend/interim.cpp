#include "frontend/interim.h"

void Tutor_AttachToPage(GUI*) {}
void VTutor::SendEvent(const char*, const char*) {}

#include <cstdio>
#include <vector>

#include "cars/drivermodels.h"
#include "gui/gtext.h"

namespace {

constexpr uint32_t kOrdinaryModels = 30;

std::vector<uint32_t> Distinct(std::initializer_list<uint32_t tDriverModel::*> fields) {
  std::vector<uint32_t> out;
  for (uint32_t row = 0; row < kOrdinaryModels; ++row)
    for (auto field : fields) {
      const uint32_t c = gDriverModels[row].*field;
      bool seen = false;
      for (uint32_t o : out) seen = seen || o == c;
      if (!seen) out.push_back(c);
    }
  return out;
}

const std::vector<uint32_t>& Hair() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::hair});
  return list;
}
const std::vector<uint32_t>& Skin() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::skin});
  return list;
}
const std::vector<uint32_t>& Clothes() {
  static const std::vector<uint32_t> list = Distinct({&tDriverModel::shirt, &tDriverModel::pants});
  return list;
}

uint32_t At(const std::vector<uint32_t>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : 0;
}

GString Named(const char* kind, int32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %d", kind, static_cast<int>(index + 1));
  return GString(text);
}

}  // namespace

int32_t Quelm_HairColorCount() { return static_cast<int32_t>(Hair().size()); }
GString Quelm_HairColorName(int32_t index) { return Named("Hair", index); }
uint32_t Quelm_HairColor(int32_t index) { return At(Hair(), index); }
int32_t Quelm_SkinColorCount() { return static_cast<int32_t>(Skin().size()); }
GString Quelm_SkinColorName(int32_t index) { return Named("Skin", index); }
uint32_t Quelm_SkinColor(int32_t index) { return At(Skin(), index); }
int32_t Quelm_ClothesColorCount() { return static_cast<int32_t>(Clothes().size()); }
GString Quelm_ClothesColorName(int32_t index) { return Named("Colour", index); }
uint32_t Quelm_ClothesColor(int32_t index) { return At(Clothes(), index); }

GString VAvatar_GetAvatarName(int32_t model) {
  if (model < 0 || static_cast<uint32_t>(model) >= kDriverModelCount || !gDriverModels[model].nameText)
    return GString("");
  GString name;
  name.SetTextKey(gDriverModels[model].nameText);
  return name;
}
