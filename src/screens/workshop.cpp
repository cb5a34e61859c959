/*
 * Turns a car's flat array of part records into labels, rows of broken parts and a nested part
 * menu. BuildForCar empties the menu, tallies the stored parts, then adds the categories and the
 * visual parts; AddPartAt follows mParentIndex down the array and hands state bits back up, so a
 * category or group item reflects the parts below it. Those bits later choose colour and font, and
 * the colon in a label tells DrawItem where to change colour. Two file-level pointers, gBuildTally
 * and gSortCar, lend the build's data to the steps below it and are null again once the build or
 * sort ends.
 */
#include "screens/workshop.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalog/dbapt.h"
#include "catalog/dbparts.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gclass.h"
#include "gui/glistmodel.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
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


// The stored parts counted by type once for a whole menu build: each item shows how many stored
// parts would fit it, and going through the whole storage for every item of a car made the
// storage count dearer than the rest of the build. Set only while BuildForCar runs (the main
// thread's; a build makes no other build).
struct StoredTally {
  // One entry per distinct type id: stored records of types 5, 7, 5 end up as {5, 2} and {7, 1}.
  struct Entry {
    uint32_t apt;
    int32_t count;
  };
  bool have = false;  // the parts cache held the storage
  std::vector<Entry> entries;

  // With no list or no records, have stays false and the menu shows no count, which differs from a
  // storage that was read and holds nothing that fits (a count of 0). Records without a branded
  // part id are passed over.
  explicit StoredTally(const DbCatalogPartList* stored) {
    if (!stored || !stored->records) return;
    have = true;
    for (uint32_t k = 0; k < stored->count; ++k) {
      const PartRecord& r = stored->records[k];
      if (!r.mBrandedPartId) continue;
      auto it = entries.begin();
      while (it != entries.end() && it->apt != r.mAptId) ++it;
      if (it == entries.end()) entries.push_back({r.mAptId, 1});
      else ++it->count;
    }
  }
  // The stored parts that fit a part of this type (an interchangeable type counts).
  int32_t CountFor(uint32_t apt) const {
    // More than one stored type may match, so the matching entries are summed rather than the
    // search ending at the first. The cost grows with the number of distinct types, not of stored
    // parts.
    int32_t n = 0;
    for (const Entry& e : entries)
      if (DbAptMatches(e.apt, apt)) n += e.count;
    return n;
  }
};
// Points at a local of BuildForCar, so it must not be kept past the build. Null means that
// AddPartAt has to count for itself.
const StoredTally* gBuildTally = nullptr;

}  // namespace

GString WorkShop_AttachPointText(uint32_t attachPointId) {
  if (attachPointId >= 12 || !kAttachPointKeys[attachPointId]) return GString("");
  // A key's id is the same in every language: found once (a search of every key name) and kept.
  static int32_t ids[12] = {};
  // Zero stands for "not looked up yet", so a key whose search yields 0 is searched for again at
  // each call.
  if (!ids[attachPointId]) ids[attachPointId] = GFindTextId(kAttachPointKeys[attachPointId]);
  return FeTextById(ids[attachPointId]);
}

// Builds "<point> <type>:  <model>", for instance "Left front Tire:  Acme" if those are the texts.
// The model is left out for an empty slot or with nameOnly; with bracketEmpty an empty slot reads
// "<Left front Tire>". Other code leans on this form: DrawItem splits at the colon and
// CompareItems sorts by the text. A null part gives "ERROR".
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

// Only physics parts can count as broken. An empty slot does at once, before the serviceable flag
// is looked at; a fitted part does when its wear has reached its durability: 100 of 100 is broken,
// 99 of 100 is not. A durability of 0 means no wear limit here.
bool WorkShop_IsBrokenPart(const PartRecord& part) {
  if (!PSimPart_IsPhysicsPart(part.mAptId)) return false;
  if (part.mBrandedPartId == 0) return true;  // missing
  return part.mServiceable && part.mPartId && part.mDurability != 0 && part.mWear >= part.mDurability;
}

// Each row carries the part's index in car->parts, not its row number, so the rows hold good only
// while that array keeps its order. Returns the number of rows added, 0 when the model, car or
// parts are null.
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

// ---- the part menu ----

GREGISTER_CLASS(VWorkShopMenu, "VWorkShopMenu", "GMenu");

namespace {

constexpr uint32_t kEngine = 36001, kEngineBlock = 160001, kAccessories = 6001;
constexpr uint32_t kTitleFlags = 0x2120000;
constexpr uint32_t kVisualItemFlags = kWsmVisual | uint32_t{MIF_DISABLED};

const GValueName kWsmStyleNames[] = {{"VWSM_SHOWINVCOUNT", 0, VWSM_SHOWINVCOUNT}, {nullptr, 0, 0}};

// The car whose menu is being sorted: the sort order reads its parts.
const CarRecord* gSortCar = nullptr;

bool Critical(const PartRecord& p) { return PSimPart_IsPhysicsPart(p.mAptId); }

// Needs gSortCar, which AddPartAt sets just around its sort; at other times the result is null.
// The index is checked against the part count before use because mData is a plain number kept in
// the item.
const PartRecord* PartOfItem(const GMenuItem* item) {
  if (!item || !(item->mFlags & kWsmStateMask) || !gSortCar || !gSortCar->parts) return nullptr;
  if (item->mData < 0 || static_cast<uint64_t>(item->mData) >= gSortCar->partCount) return nullptr;
  return &gSortCar->parts[item->mData];
}

std::string Label(const PartRecord& part) {
  GString label;
  return Text(WorkShop_PartLabel(label, &part, 0, 1));
}

}  // namespace

// Gives an index into the five damage icons, or -1 for none. The limits are exclusive: wear 60 of
// 100 is 0.6 and gives 2, while 10 of 100 is exactly at 0.1 and gives -1. Testing the durability
// first also keeps the division from having a zero divisor.
int32_t WorkShop_DamageIconIndex(const PartRecord& p) {
  if (p.mDurability == 0 || !p.mServiceable || !p.mBrandedPartId || !p.mPartId || DbAptIsGroup(p.mAptId)) return -1;
  const double worn = static_cast<double>(p.mWear) / static_cast<double>(p.mDurability);
  if (worn > 0.9) return 4;
  if (worn > 0.7) return 3;
  if (worn > 0.5) return 2;
  if (worn > 0.3) return 1;
  if (worn > 0.1) return 0;
  return -1;
}

VWorkShopMenu::VWorkShopMenu(GUI* parent) : GMenu(parent) {}

int VWorkShopMenu::IsA(const char* name) const {
  return name && std::strcmp(name, "VWorkShopMenu") == 0 ? 1 : GMenu::IsA(name);
}

int VWorkShopMenu::Load(GPropertyFile& file) {
  file.ReadFlags("VWorkShopMenu.mWSMStyle", mWSMStyle, kWsmStyleNames, 0);
  file.ReadFont("VWorkShopMenu.mF_NonCritical", mNonCriticalFont);
  file.ReadFont("VWorkShopMenu.mF_Assembly", mAssemblyFont);
  for (int i = 0; i < 5; ++i) {
    char key[40];
    std::snprintf(key, sizeof key, "VWorkShopMenu.mDamIcons[%d]", i);
    // A shape that can't be read releases its slot, so loading again over a used menu leaves no
    // icon from the earlier load.
    if (!file.ReadShape(key, mDamageIcons[i])) mDamageIcons[i].Release();
  }
  return GMenu::Load(file);
}

int VWorkShopMenu::Save(GPropertyFile& file) {
  const int result = GMenu::Save(file);
  file.WriteFlags("VWorkShopMenu.mWSMStyle", mWSMStyle, kWsmStyleNames, 0);
  file.WriteFont("VWorkShopMenu.mF_NonCritical", mNonCriticalFont);
  file.WriteFont("VWorkShopMenu.mF_Assembly", mAssemblyFont);
  for (int i = 0; i < 5; ++i) {
    char key[40];
    std::snprintf(key, sizeof key, "VWorkShopMenu.mDamIcons[%d]", i);
    file.WriteShape(key, mDamageIcons[i]);
  }
  return result;
}

// The class is checked before the cast, since the source may be a plain GMenu; then only the base
// style is copied. The three colours are copied here although Load and Save don't handle them.
void VWorkShopMenu::CopyStyle(const GMenu* from) {
  if (from && from != this && from->IsA("VWorkShopMenu")) {
    const auto* other = static_cast<const VWorkShopMenu*>(from);
    mNonCriticalFont = other->mNonCriticalFont;
    mAssemblyFont = other->mAssemblyFont;
    for (int i = 0; i < 5; ++i) mDamageIcons[i] = other->mDamageIcons[i];
    mWSMStyle = other->mWSMStyle;
    mLabelColour = other->mLabelColour;
    mGrey = other->mGrey;
    mRed = other->mRed;
  }
  GMenu::CopyStyle(from);
}

// The order of the tests decides. Flags of group and category items are the bits of the parts
// below them joined together, so one broken part turns its group red however many sound ones are
// beside it. The last grey test asks for equality: a group with both empty and fitted parts
// doesn't match and takes the base colour.
GColor VWorkShopMenu::GetItemColor(GSystem* system, int32_t index) {
  const uint32_t flags = GetItemFlagsAt(index);
  if (flags & kWsmVisual) return mGrey;
  if (flags & (kWsmEmptyCritical | kWsmBroken | kWsmBrokenCritical)) return mRed;
  if ((flags & kWsmStateMask) == kWsmEmpty) return mGrey;
  return GMenu::GetItemColor(system, index);
}

int32_t VWorkShopMenu::GetItemFont(GSystem* system, int32_t index) {
  // Compared as a whole, not bit by bit: a group that mixes states, or holds a critical part,
  // keeps the normal font.
  const uint32_t state = GetItemFlagsAt(index) & kWsmStateMask;
  if (mNonCriticalFont.GetHandle() && (state == kWsmEmpty || state == kWsmFitted || state == kWsmBroken))
    return mNonCriticalFont.GetHandle();
  return GetFont();
}

void VWorkShopMenu::DrawItem(GSystem* system, int32_t index, const GRect& rect, const GColor& colour) {
  const GMenuItem* item = GetItemAt(index);
  const char* text = item ? item->mText.GetText() : nullptr;
  const char* colon = text ? std::strchr(text, ':') : nullptr;
  // Visual items are disabled too, so they would fail this test; that is why the condition below
  // lets them in by their own flag.
  const bool plain = item && !(item->mFlags & (kWsmGroup | 0x8u | uint32_t{MIF_DISABLED}));
  if (!item || !colon || !((item->mFlags & kWsmVisual) || plain)) {
    GMenu::DrawItem(system, index, rect, colour);
    return;
  }
  // The label up to its colon in the label colour, the part's name after it in the item's colour.
  const GString head(std::string(text, static_cast<size_t>(colon - text) + 1).c_str());
  const GString tail(colon + 1);
  const int32_t x = rect.left + mLeftMargin;
  const GColor label = mLabelColour;
  GRect drawn;
  system->DrawText(head, x, rect.top, &label, &drawn);
  GRect measured;
  // The tail starts where the head ends, so the head's width is needed: measured if possible, else
  // taken from what was just drawn.
  const int32_t width = system->MeasureText(head, &measured) ? measured.width : drawn.width;
  system->DrawText(tail, x + width, rect.top, &colour, nullptr);
}

void VWorkShopMenu::BuildForCar(const CarRecord* car, int withTitle) {
  // Cleared before the null check, so a null car leaves an empty menu rather than the previous
  // car's items.
  RemoveAllItems();
  if (!car) return;
  std::optional<StoredTally> tally;
  if ((mWSMStyle & VWSM_SHOWINVCOUNT) && gFeCaches.parts)
    tally.emplace(reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitNone, true)));
  // Declared after tally and therefore destroyed before it: gBuildTally is null again before the
  // tally it points to goes away, on every way out of the function.
  struct Scope {
    explicit Scope(const StoredTally* t) { gBuildTally = t; }
    ~Scope() { gBuildTally = nullptr; }
  } scope(tally ? &*tally : nullptr);
  if (withTitle) {
    const std::string name(car->name, strnlen(car->name, sizeof car->name));
    const int32_t handle = AddItem(GString(name.c_str()), 0, 0, 0);
    if (handle) SetItem(handle, GString(name.c_str()), kTitleFlags, 0, 0);
    AddItem(GString(""), MIF_SEPARATOR, 0, 0);
  }
  // Each list ends with 0, which stops the loop in AddCategory. The order within a list is the
  // order in the sub-menu.
  static const uint32_t kPower[] = {36001, 37001, 4001, 0};
  static const uint32_t kHandling[] = {15001, 5001, 1001, 0};
  static const uint32_t kAero[] = {2001, 0};
  AddCategory(kPower, FeTextById(GFindTextId("kTxtPower")), car, kWsmPower);
  AddCategory(kHandling, FeTextById(GFindTextId("kTxtHandling")), car, kWsmHandling);
  AddCategory(kAero, FeTextById(GFindTextId("kTxtAerodynamics")), car, kWsmAerodynamics);
  AddVisualParts(car);
}

// The item is first added blank, because its flags are known only when all its parts have been
// added and their bits gathered; the title and flags are set last. An item whose sub-menu can't be
// opened, or is of another class, is removed again.
void VWorkShopMenu::AddCategory(const uint32_t* types, const GString& title, const CarRecord* car, uint32_t bits) {
  if (!types || !car || !car->parts) return;
  const int32_t index = GetItemCount();
  const int32_t handle = AddItem(GString(""), 0, 0, 0);
  if (!handle) return;
  GMenu* sub = OpenSubMenu(index);
  if (!sub || !sub->IsA("VWorkShopMenu")) {
    RemoveItem(index);
    return;
  }
  uint32_t gathered = 0;
  bool first = true;
  for (const uint32_t* type = types; *type; ++type) {
    for (uint32_t i = 0; i < car->partCount; ++i) {
      if (car->parts[i].mAptId != *type) continue;
      if (!first) sub->AddItem(GString(""), MIF_SEPARATOR, 0, 0);
      first = false;
      gathered |= AddPart(sub, static_cast<int32_t>(i), car, bits, 1);
    }
  }
  SetItem(handle, title, gathered | kWsmGroup, 0, 0);
}

uint32_t VWorkShopMenu::AddPart(GMenu* menu, int32_t index, const CarRecord* car, uint32_t extraBits, int addItem) {
  return AddPartAt(menu, index, car, extraBits, addItem, 0);
}

// Adds a part, then everything below it, and returns the state bits of them all. A part with
// sub-parts yields two neighbouring items: its own line and, right after it, a group item whose
// sub-menu holds the children. With addItem 0 the part's own line is left out but the group still
// appears.
uint32_t VWorkShopMenu::AddPartAt(GMenu* menu, int32_t index, const CarRecord* car, uint32_t extraBits, int addItem,
                                  int depth) {
  if (!menu || !car || !car->parts || index < 0 || static_cast<uint32_t>(index) >= car->partCount) return 0;
  // Parent links come from the server: a loop among them ends at the array's size, not the stack's.
  if (static_cast<uint32_t>(depth) > car->partCount) return 0;
  const PartRecord& part = car->parts[index];
  const int32_t itemIndex = menu->GetItemCount();
  const int32_t handle = addItem ? menu->AddItem(GString(""), 0, 0, 0) : 0;
  uint32_t result = part.mServiceable == 0 ? kWsmUnserviceable : 0;

  int32_t groupHandle = 0;
  GMenu* sub = nullptr;
  for (uint32_t j = 0; j < car->partCount; ++j) {
    // A record naming itself as its parent is skipped here, or it would be added as its own child.
    if (static_cast<int32_t>(j) == index || car->parts[j].mParentIndex != index) continue;
    // The group is made when the first child turns up, so a part without children gets none.
    if (!groupHandle) {
      groupHandle = menu->InsertItem(itemIndex + (handle ? 1 : 0), GString(""), 0, 0, 0);
      GMenu* opened = groupHandle ? menu->OpenSubMenu(menu->FindItem(groupHandle)) : nullptr;
      sub = opened && opened->IsA("VWorkShopMenu") ? opened : nullptr;
    }
    if (sub) result |= AddPartAt(sub, static_cast<int32_t>(j), car, extraBits, 1, depth + 1);
  }
  if (sub) {
    // Sorting waits until all children are in, and each level sorts its own sub-menu. The old
    // pointer is put back rather than cleared, so an enclosing use would keep its car.
    const CarRecord* saved = gSortCar;
    gSortCar = car;
    sub->SortItems(CompareItems);
    gSortCar = saved;
    // Must follow the sort, since the separator goes in by position, directly below the first
    // item. In a car without a kEngineBlock part, every item but the first is removed, from the
    // end so that the remaining positions don't shift.
    if (part.mAptId == kEngine) {
      if (DbCarPartTypeIndex(car, kEngineBlock, 0) >= 0)
        sub->InsertItem(1, GString(""), MIF_SEPARATOR, 0, 0);
      else
        while (sub->GetItemCount() > 1) sub->RemoveItem(sub->GetItemCount() - 1);
    }
  }
  if (groupHandle) {
    // Formatted only for parts that have sub-parts: the checked formatter is the build's dearest step.
    static int32_t multiParts = 0;
    if (!multiParts) multiParts = GFindTextId("kTxtMultiParts");
    const GString groupLabel = FeFormatTextById(multiParts, TypeName(part).c_str());
    SetItem(groupHandle, GString(("  " + Text(groupLabel)).c_str()), extraBits | result | kWsmGroup, 0, 0);
  }

  // The part's own state joins result only now, after the group item was written, so the group's
  // colour speaks for the sub-parts while the caller receives both.
  const bool critical = Critical(part);
  if (part.mServiceable && part.mPartId && part.mBrandedPartId && part.mDurability != 0 &&
      part.mWear >= part.mDurability)
    result |= critical ? kWsmBrokenCritical : kWsmBroken;
  else if (part.mBrandedPartId)
    result |= critical ? kWsmFittedCritical : kWsmFitted;
  else
    result |= critical ? kWsmEmptyCritical : kWsmEmpty;
  if (groupHandle) result |= kWsmHasSubParts;

  if (handle && (mWSMStyle & VWSM_SHOWINVCOUNT) && gFeCaches.parts) {
    // Within a build the storage was counted once (gBuildTally); a part added alone counts it here.
    const StoredTally alone(gBuildTally ? nullptr
                                        : reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitNone, true)));
    const StoredTally& stored = gBuildTally ? *gBuildTally : alone;
    if (stored.have) {
      const int32_t count = stored.CountFor(part.mAptId);
      char text[40];
      std::snprintf(text, sizeof text, "Inventory: %d", count);
      SetItemInfoText(handle, GString(text));
    }
  }
  if (handle) {
    const int32_t icon = WorkShop_DamageIconIndex(part);
    const int32_t shape = icon >= 0 ? mDamageIcons[icon].GetHandle() : 0;
    // With a group, result also holds the children's bits, so the part's own line gets just
    // extraBits; without one, result describes this part alone. The array index goes into the
    // item's data, where PartOfItem reads it.
    SetItem(handle, GString(Label(part).c_str()), groupHandle ? extraBits : (extraBits | result), index, shape);
  }
  return result;
}

// Orders by engine block, then critical before non-critical, then text, with empty texts ahead. A
// critical "Wheel" thus precedes a non-critical "Antenna". Group items start with two blanks,
// which rank below "<" and letters, so among equals in criticality groups come first, then
// bracketed empty slots.
int32_t VWorkShopMenu::CompareItems(GMenu* /*menu*/, int32_t handleA, int32_t handleB) {
  // Each item looked up once: a sort asks this n log n times.
  const GMenuItem* itemA = FindItemByHandle(handleA);
  const GMenuItem* itemB = FindItemByHandle(handleB);
  const PartRecord* a = PartOfItem(itemA);
  const PartRecord* b = PartOfItem(itemB);
  if (a && a->mAptId == kEngineBlock) return -1;
  if (b && b->mAptId == kEngineBlock) return 1;
  const bool criticalA = itemA && (itemA->mFlags & kWsmCriticalMask) != 0;
  const bool criticalB = itemB && (itemB->mFlags & kWsmCriticalMask) != 0;
  if (criticalA != criticalB) return criticalA ? -1 : 1;
  const char* ta = itemA ? itemA->mText.GetText() : nullptr;
  const char* tb = itemB ? itemB->mText.GetText() : nullptr;
  if (!tb || !*tb) return 1;
  if (!ta || !*ta) return -1;
  const int r = std::strcmp(ta, tb);  // byte order, as unsigned characters
  return r < 0 ? -1 : 1;
}

// Lists the fitted direct children of the accessories part, leaving out group types. A car without
// that part gets neither separator nor item; one whose subtree count is 0 gets a disabled item
// saying so.
void VWorkShopMenu::AddVisualParts(const CarRecord* car) {
  if (!car || !car->parts) return;
  const int32_t accessories = DbCarPartTypeIndex(car, kAccessories, 1);
  if (accessories < 0) return;
  AddItem(GString(""), MIF_SEPARATOR, 0, 0);
  const int32_t index = GetItemCount();
  const int32_t handle = AddItem(GString("Visual / Detail Parts:"), kWsmGroup, 0, 0);
  if (!handle) return;
  const uint32_t count = car->parts[accessories].mSubtreeCount;
  GMenu* sub = count != 0 ? OpenSubMenu(index) : nullptr;
  if (count != 0 && sub && sub->IsA("VWorkShopMenu")) {
    for (uint32_t i = 0; i < car->partCount; ++i) {
      const PartRecord& p = car->parts[i];
      if (p.mParentIndex != accessories || static_cast<int32_t>(i) == accessories || !p.mBrandedPartId ||
          DbAptIsGroup(p.mAptId))
        continue;
      // Disabled lines for reading only, with no part index in their data. The label keeps its
      // colon, so DrawItem still shows it in two colours.
      sub->AddItem(GString(Label(p).c_str()), kVisualItemFlags, 0, 0);
    }
    char text[48];
    std::snprintf(text, sizeof text, "Visual parts only.  %u Parts", count);
    SetItemInfoText(handle, GString(text));
  } else if (count != 0 && sub) {
    RemoveItem(index);  // a sub-menu of another class: the item goes with it, as in a category
  } else {
    SetItemFlags(handle, kWsmGroup | uint32_t{MIF_DISABLED});
    SetItemInfoText(handle, GString("No details installed."));
  }
}
