/*
 * Shows a licence plate picture built from a text, a region and a design. SetPlate skips unchanged
 * requests, limits the indexes, has the picture built and puts it into the shape. It then resizes
 * the widget about its centre.
 */
#include "frontend/vplateimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/plates.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "platform/mem.h"

namespace {
// An empty range gives 0, since clamp needs its lower bound not above the upper.
int32_t ClampIndex(int32_t index, int32_t count) { return count <= 0 ? 0 : std::clamp(index, 0, count - 1); }
}  // namespace

int VPlateImage::IsA(const char* name) const {
  if (name && std::strcmp(name, "VPlateImage") == 0) return 1;
  return GStaticImage::IsA(name);
}

int VPlateImage::Load(GPropertyFile& file) {
  file.ReadFloat("VPlateImage.mScale", mScale, 1.0f);
  return GStaticImage::Load(file);
}

int VPlateImage::Save(GPropertyFile& file) {
  file.WriteFloat("VPlateImage.mScale", mScale, 2, 1.0f);
  return GStaticImage::Save(file);
}

Plates_tPlate VPlateImage::Descriptor(const GString& text, int32_t region, int32_t design) {
  Plates_tPlate plate{};
  if (text.GetText()) std::strncpy(plate.text, text.GetText(), kPlateTextMax);
  // The names shift here: the widget's region is the plate's group, and its design the plate's
  // region.
  plate.group = region;
  plate.region = design;
  return plate;
}

void VPlateImage::SetPlate(const GString& text, int32_t region, int32_t design) {
  GSystem* system = GGetSystem();
  const char* was = mPlateText.GetText() ? mPlateText.GetText() : "";
  const char* now = text.GetText() ? text.GetText() : "";
  const bool sameText = !system || std::strcmp(was, now) == 0;
  if (region == mRegion && design == mDesign && sameText) return;
  mRegion = ClampIndex(region, Plates_CountRegions());
  // Needs the limited region, because the number of designs depends on it.
  mDesign = ClampIndex(design, Plates_CountDesigns(mRegion));
  mPlateText = text;

  uint8_t* picture = Plates_BuildPlateShape(Descriptor(text, mRegion, mDesign));
  if (!picture) return;
  const float k = Plates_HeightFactor(Plates_GroupType(mRegion));
  if (mShape.GetHandle() && system)
    system->Command(4, mShape.GetHandle(), reinterpret_cast<intptr_t>(picture));
  else
    mShape.LoadFromFile(picture, "");
  if (mShape.GetHandle()) {
    // With k = 0.5, scale 1 and a shape 100 high, the height is 110 and the width 220.
    const int32_t height =
        static_cast<int32_t>(std::lround((0.6f + k) * mScale * static_cast<float>(mShape.GetRect().height)));
    const int32_t width = static_cast<int32_t>(std::lround(static_cast<float>(height) / k));
    // Uses the old size, so it must come before the new one is stored.
    mBounds.top += mBounds.height / 2 - height / 2;
    mBounds.left += mBounds.width / 2 - width / 2;
    mBounds.height = height;
    mBounds.width = width;
  }
  MEM_free(picture);
}
