// The licence-plate picture of a persona: the plate service composes the plate from its text,
// region list and design, and the widget sizes itself around its centre to the plate's
// proportions (the region list's kind says how tall a plate is for its width).
#pragma once
#include <cstdint>

#include "cars/plates.h"
#include "gui/gimage.h"

class VPlateImage : public GStaticImage {
 public:
  explicit VPlateImage(GUI* parent) : GStaticImage(parent) {}
  const char* GetClassName() const override { return "VPlateImage"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;

  // Shows the plate: the indexes clamped to the tables, the text cut to 7 characters. Nothing
  // happens when text and indexes are the ones shown.
  void SetPlate(const GString& text, int32_t region, int32_t design);
  // What the plate service is handed: the first 7 characters and both indexes.
  static Plates_tPlate Descriptor(const GString& text, int32_t region, int32_t design);

  GString mPlateText;
  int32_t mRegion = -1;  // the region list (a plate group)
  int32_t mDesign = -1;  // the design within it
  float mScale = 1.0f;   // "VPlateImage.mScale"
};
