#include "screens/workshop.h"

#include <cstring>
#include <string>

#include "catalog/dbparts.h"
#include "frontend/fetext.h"
#include "gui/glistmodel.h"
#include "gui/gtext.h"
#include "physics/psimpart.h"

namespace {

// Texts of the attachment points by id; 0 (a single point) has none.
constexpr const char* kAttachPointKeys[12] = {
    nullptr,          "kTextLeftfront", "kTextRightfront", "kTextLeftrear",
    "kTextRightrear", "kTxtLeft",       "kTxtRight",       "kTxtA",
    "kTxtB",          "kTxtC",          "kMenuCEDBASICFront001", "kMenuCEDBASICRear001",
};

std::string Text(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// The type name of a part record, bounded by its field.
std::string TypeName(const PartRecord& part) { return std::string(part.mAptName, strnlen(part.mAptName, sizeof part.mAptName)); }

// The attachment point's text and a blank, or nothing outside 1..11.
std::string AttachPrefix(uint32_t attachPointId) {
  if (attachPointId < 1 || attachPointId > 11) return {};
  return Text(WorkShop_AttachPointText(attachPointId)) + " ";
}

}  // namespace

GString WorkShop_AttachPointText(uint32_t attachPointId) {
  if (attachPointId >= 12 || !kAttachPointKeys[attachPointId]) return GString("");
  return FeTextById(GFindTextId(kAttachPointKeys[attachPointId]));
}

GString& WorkShop_PartLabel(GString& out, const PartRecord* part, int nameOnly, int bracketEmpty) {
  if (!part) {
    out = GString("ERROR");
    return out;
  }
  std::string label;
  // A root record names the car itself: no point on a parent to name.
  if (part->mParentIndex != 0) label = AttachPrefix(part->mAttachPointId);
  label += TypeName(*part);
  if (part->mBrandedPartId != 0 && !nameOnly)
    label += ":  " + std::string(part->mModelName, strnlen(part->mModelName, sizeof part->mModelName));
  if (part->mBrandedPartId == 0 && bracketEmpty) label = "<" + label + ">";
  out = GString(label.c_str());
  return out;
}

bool WorkShop_IsBrokenPart(const PartRecord& part) {
  if (!PSimPart_IsPhysicsPart(part.mAptId)) return false;
  if (part.mBrandedPartId == 0) return true;  // missing
  return part.mServiceable && part.mPartId && part.mDurability != 0 && part.mWear >= part.mDurability;
}

int32_t WorkShop_AddBrokenParts(GListModel* model, const CarRecord* car, int32_t column) {
  if (!model || !car || !car->parts) return 0;
  int32_t added = 0;
  for (uint32_t i = 0; i < car->partCount; ++i) {
    const PartRecord& part = car->parts[i];
    if (!WorkShop_IsBrokenPart(part)) continue;
    const std::string text = AttachPrefix(part.mAttachPointId) + TypeName(part);
    const int32_t before = model->GetRowCount();
    const int32_t row = model->AddRow();
    if (model->GetRowCount() == before) break;  // out of memory: what was added stands
    model->SetItem(GListItem(text.c_str(), static_cast<intptr_t>(i)), row, column);
    ++added;
  }
  return added;
}
