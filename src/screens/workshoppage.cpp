/*
 * Runs the page on which a slot of the current car is picked, compared with the parts in storage,
 * and filled, emptied or repaired. The car and the storage list live in shared caches; the page
 * remembers the chosen slot by type and attachment point and looks its record up again when it
 * needs it. A pick in the part menu sets that slot, refills the storage list with matching parts
 * and redraws the installed panel, the buttons and the schematic. Change events from the caches
 * lead to the same refresh methods. The car has to be current before the storage list is
 * refreshed, because the slot and its parent come from it.
 */
#include "screens/workshoppage.h"

#include <cstring>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "cars/parts.h"
#include "db/dbparts.h"
#include "frontend/feformat.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vpartview.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gscript.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "screens/catalog.h"
#include "screens/garage.h"
#include "screens/perfpage.h"
#include "screens/workshop.h"
#include "shell/gmesetup.h"

GREGISTER_CLASS(VWorkShop, "VWorkShop", "GWidget");
GREGISTER_CLASS(VWorkShopInventoryList, "VWorkShopInventoryList", "VCombo");

namespace {

constexpr uint32_t kEngine = 36001;
constexpr uint32_t kTinted = 1;  // the cell that carries a row's colour
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kCarNameBroken = 0xffff0000, kCarNameFine = 0xffffffff, kCarNameNone = 0xff7f7f7f;
// The interface cursor shown while the caches fetch.
constexpr int32_t kBusyCursor = 3;
// The roll rate's word in the performance summary.
constexpr size_t kRollRateWord = 252;

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
#define FIELD(record, member) Field((record).member, sizeof (record).member)

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }

}  // namespace

// ---------------------------------------------------------------- part tests

bool WorkShop_IsWornOut(const PartRecord& p) {
  // A durability of 0 means no wear limit. Reaching the limit counts: wear 100 of 100 is worn out,
  // 99 of 100 is not.
  return p.mServiceable && p.mPartId && p.mBrandedPartId && p.mDurability != 0 && p.mWear >= p.mDurability;
}

bool WorkShop_IsRepairable(const PartRecord& p) {
  // Damage or a repair cost is enough alone, but wear is not, and a part worn to its limit is
  // refused even when damaged.
  return p.mPartId && !(p.mServiceable && WorkShop_IsWornOut(p)) && (p.mDamage || p.mRepairCost);
}

// A record that is not serviceable passes this test, which is why the install checks also ask for
// mServiceable and a part id.
bool WorkShop_IsWorkable(const PartRecord& p) { return !(p.mServiceable && (p.mPartId == 0 || WorkShop_IsWornOut(p))); }

// The first record that matches both type and point wins: with matches at 3 and 7 the answer is 3.
// Callers read 0 as "no slot", so a missing car, type 0 and no match look the same to them.
int32_t WorkShop_SlotIndex(const CarRecord* car, uint32_t type, uint32_t attachPoint) {
  if (!car || !car->parts || type == 0) return 0;
  for (uint32_t i = 0; i < car->partCount; ++i)
    if (DbAptMatches(car->parts[i].mAptId, type) && car->parts[i].mAttachPointId == attachPoint)
      return static_cast<int32_t>(i);  // the root (0) names no slot
  return 0;
}

// The root and indexes past the end have no parent. A parent index of 0 is valid, though: such a
// slot hangs directly under the car's root record.
const PartRecord* WorkShop_SlotParent(const CarRecord* car, int32_t slotIndex) {
  if (!car || !car->parts || slotIndex <= 0 || static_cast<uint32_t>(slotIndex) >= car->partCount) return nullptr;
  const int32_t parent = car->parts[slotIndex].mParentIndex;
  // A link outside the array (a damaged record) counts as no parent.
  if (parent < 0 || static_cast<uint32_t>(parent) >= car->partCount) return nullptr;
  return &car->parts[parent];
}

// A single part comes off when its slot is filled and serviceable. A group must meet that too and
// also have a filled, serviceable part directly below it; deeper parts do not count.
bool WorkShop_CanRemove(const CarRecord* car, int32_t slotIndex) {
  if (!car || !car->parts || slotIndex <= 0 || static_cast<uint32_t>(slotIndex) >= car->partCount) return false;
  const PartRecord& part = car->parts[slotIndex];
  if (!part.mPartId || !part.mServiceable) return false;
  if (!DbAptIsGroup(part.mAptId)) return true;
  // A group comes off only with something in it to take along.
  for (uint32_t i = 0; i < car->partCount; ++i) {
    const PartRecord& other = car->parts[i];
    // The slot itself is left out, so a record whose parent link names itself does not count as
    // its own content.
    if (static_cast<int32_t>(i) != slotIndex && other.mPartId && other.mServiceable && other.mParentIndex == slotIndex)
      return true;
  }
  return false;
}

// Family 0 means none is given and fits everything: 0 with 5 and 5 with 5 fit, 5 with 7 does not.
// Without a parent there is nothing to clash with.
bool WorkShop_FamiliesFit(const PartRecord& candidate, const PartRecord* slotParent) {
  if (!slotParent) return true;
  const int32_t mine = candidate.mEngineFamilyId, theirs = slotParent->mEngineFamilyId;
  return !(mine != 0 && theirs != 0 && mine != theirs);
}

GString& WorkShop_RatingText(GString& out, const DbPerfSummary* summary) {
  out = GString("");
  if (!summary) return out;
  // Read by word as the record is stored (little-endian), not through the struct's field names.
  const auto* bytes = reinterpret_cast<const uint8_t*>(summary);
  // Builds the value byte by byte, so the result does not depend on the machine's byte order or on
  // alignment: the bytes 01 02 00 00 give 0x201, which is 513.
  auto word = [bytes](size_t index) {
    const uint8_t* p = bytes + index * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  };
  // A first word of 0 is treated like a missing summary and leaves the text empty.
  if (word(0) == 0) return out;
  const uint32_t bits = word(kRollRateWord);
  float roll;
  // Copies the bit pattern into the float; a cast of the value would convert the number, and a
  // pointer cast would break the aliasing rules.
  std::memcpy(&roll, &bits, sizeof roll);
  // The limits belong to the higher class: 2.9 is tight, 3.0 is medium, 6.0 is loose. A NaN fails
  // both comparisons and ends up as loose.
  if (roll < 3.0f)
    out = Txt("kTxtHandlingTight");
  else if (roll < 6.0f)
    out = Txt("kTxtHandlingMed");
  else
    out = Txt("kTxtHandlingLoose");
  return out;
}
GString WorkShop_RatingText(const DbPerfSummary* summary) {
  GString out;
  return WorkShop_RatingText(out, summary);
}
// The rating is read by word number, so a changed layout must stop the build here instead of
// yielding a wrong word.
static_assert(sizeof(DbPerfSummary) == 411 * 4, "the performance summary is 411 words");

// Kind 1 gives view 0 and kind 2 gives view 1. Everything else gives view 2, including the 0
// passed when there is no car.
int32_t WorkShop_ViewNumber(uint32_t bodyKind) { return bodyKind == 1 ? 0 : bodyKind == 2 ? 1 : 2; }

// Returns an empty name for a null, empty or refused format, which callers take as "no frame". As
// an example, "W%i" with value 2 gives "W2".
std::string WorkShop_FrameName(const char* format, size_t size, int32_t value) {
  if (!format) return {};
  const std::string text = Field(format, size);
  if (text.empty()) return {};
  std::string kinds;
  // Exactly one integer conversion: the formats come from database records.
  if (!FeFormatConversions(text.c_str(), &kinds) || kinds != "i") return {};
  const std::optional<std::string> name = FeFormatChecked(text.c_str(), value);
  return name ? *name : std::string();
}

// Without a slot only the system picture is named: "back" for no car, or the whole car, where
// class 2 gives view 1 and so "VEH1". With a slot both names come from its record, and either may
// be empty.
tWorkShopFrames WorkShop_SchematicFrames(const CarRecord* car, const PartRecord* slotPart) {
  tWorkShopFrames frames;
  const int32_t view = WorkShop_ViewNumber(car ? car->carClass : 0);
  frames.system = car ? "VEH" + std::to_string(view) : "back";
  if (!slotPart) return frames;
  const uint32_t type = slotPart->mAptId;
  // The four corner types are drawn where they sit; the rest by the view.
  const bool byCorner = type == 10001 || type == 11001 || type == 12001 || type == 13001;
  // For a corner type at attachment point 3 the format gets 3, whatever the car's view. The system
  // picture below takes the view in both cases.
  frames.part = WorkShop_FrameName(slotPart->mSchematicPicname1, sizeof slotPart->mSchematicPicname1,
                                   byCorner ? static_cast<int32_t>(slotPart->mAttachPointId) : view);
  frames.system = WorkShop_FrameName(slotPart->mSchematicPicname2, sizeof slotPart->mSchematicPicname2, view);
  return frames;
}

// ---------------------------------------------------------------- the storage column

int VWorkShopInventoryList::IsA(const char* name) const {
  return name && std::strcmp(name, "VWorkShopInventoryList") == 0 ? 1 : VCombo::IsA(name);
}

namespace {
// Runs on the list box inside the combo, so the tint is asked of the list's parent.
int InventoryCellColour(GUI* list, int32_t /*type*/, GEventParam a, GEventParam b) {
  GUI* combo = list ? list->mParent : nullptr;
  uint32_t colour = 0;
  if (combo && combo->IsA("VWorkShopInventoryList"))
    colour = static_cast<VWorkShopInventoryList*>(combo)->GetCellColor(static_cast<uint32_t>(b));
  // An untinted row keeps the list's own colours.
  if (colour == 0 && list && list->IsA("GListBox")) {
    auto* box = static_cast<GListBox*>(list);
    // The low 16 bits hold the row and the high 16 the column: 0x00010004 is row 4, column 1.
    const auto param = static_cast<uint32_t>(b);
    colour = box->GetItemColor(reinterpret_cast<GSystem*>(a), static_cast<int32_t>(param & 0xFFFF),
                               static_cast<int32_t>(param >> 16));
  }
  return static_cast<int>(colour);
}
}  // namespace

int VWorkShopInventoryList::InitParts() {
  const int result = VCombo::InitParts();
  // Fetched after the base call, since the list box is one of the combo's parts. Without it the
  // rows simply have no tint.
  if (GListBox* list = GetListBox()) {
    list->mListStyle |= LS_OWNERDRAW;
    list->AddHandler(LEVENT_GETCOLOR, InventoryCellColour);
  }
  return result;
}

void VWorkShopInventoryList::OnTick(int32_t elapsed) {
  if (GetCount() > 0) {
    Enable(1);
  } else {
    Enable(0);
    // Asked without waiting, so a tick does not block. It tells an empty storage from one that has
    // not arrived yet.
    const bool loaded = gFeCaches.parts && gFeCaches.parts->Get(kFeWaitNone, false) != 0;
    SetText(loaded ? Txt("kTxtNone") : Txt("kTxtPleaseWait"));
  }
  VCombo::OnTick(elapsed);
}

void VWorkShopInventoryList::OnSelChange() {
  VCombo::OnSelChange();
  const GListBox* list = GetListBox();
  // Fill writes this cell only for tinted rows, so a missing item is normal and falls back to
  // black.
  const GListItem* tint = list && mCurSel >= 0 ? list->GetItem(mCurSel, kTinted) : nullptr;
  const GListItem* row = list && mCurSel >= 0 ? list->GetItem(mCurSel, 0) : nullptr;
  mColor = tint && tint->mData ? static_cast<uint32_t>(tint->mData) : kBlack;
  mToolTip = row ? row->mTipText : GString("");
}

// The column in the query is ignored: the colour kept in the one tint cell applies to the whole
// row. 0 means untinted.
uint32_t VWorkShopInventoryList::GetCellColor(uint32_t query) const {
  const GListBox* list = GetListBox();
  const GListItem* tint = list ? list->GetItem(static_cast<int32_t>(query & 0xFFFF), kTinted) : nullptr;
  return tint ? static_cast<uint32_t>(tint->mData) : 0;
}

// Disabled rows go after enabled ones whatever their text; within each group the text decides. A
// null item counts as enabled.
int32_t VWorkShopInventoryList::CompareRows(const GListItem* a, const GListItem* b, int32_t column) {
  const bool offA = a && (a->mFlags & LIF_DISABLED), offB = b && (b->mFlags & LIF_DISABLED);
  if (offA != offB) return offA ? 1 : -1;
  return GListModel::CompareText(a, b, column);
}

// Each row carries the part's id as its data, by which SelectedInventoryIndex finds the record
// again. The list is cleared first, so a null parts list leaves it empty.
void VWorkShopInventoryList::Fill(const DbCatalogPartList* parts, const PartRecord* slotParent, uint32_t partType) {
  ResetContent();
  mColor = kBlack;
  mToolTip = GString("");
  GListBox* list = GetListBox();
  if (!list) return;
  list->mListStyle |= LS_ITEMTOOLTIPS;
  while (list->GetColumnCount() < 2) {
    const int32_t before = list->GetColumnCount();
    list->AddColumn();
    if (list->GetColumnCount() == before) return;  // out of memory
  }
  if (!parts || !parts->records) return;
  // Families matter here only under an engine parent. Parts of another family are still listed,
  // with a tint and a tip, while the install checks turn them down.
  const bool engineParent = slotParent && slotParent->mAptId == kEngine;
  for (uint32_t i = 0; i < parts->count; ++i) {
    const PartRecord& part = parts->records[i];
    // A part without an id could not be picked: a row value of 0 counts as no selection.
    if (!part.mPartId || !DbAptMatches(part.mAptId, partType)) continue;
    const bool compatible = !engineParent || WorkShop_FamiliesFit(part, slotParent);
    GListItem name(FIELD(part, mDisplayName).c_str(), static_cast<intptr_t>(part.mPartId));
    uint32_t tint = 0;
    // A part on an assembly gets the tint even if its assembly is not in the list; only the tip
    // that names it is then left out. For a part of the wrong family, the family warning takes
    // precedence.
    if (compatible && part.mParentPartId) {
      tint = kAssemblyColour;
      for (uint32_t k = 0; k < parts->count; ++k)
        if (parts->records[k].mPartId == part.mParentPartId) {
          name.mTipText = FeFormatTextById(Id("kTxtTipPartInstalledOnAssembly"),
                                           FIELD(parts->records[k], mDisplayName).c_str());
          break;
        }
    } else if (!compatible) {
      tint = kWrongFamilyColour;
      name.mTipText = FeFormatTextById(Id("kTxtIncorrectBlockFamily"), FIELD(part, mEngineFamilyName).c_str(),
                                       FIELD(part, mEngineFamilyText2).c_str());
    }
    const int32_t row = list->AddRow();
    if (row < 0 || list->SetItem(name, row, 0) != 0) break;
    if (tint) list->SetItem(GListItem("", static_cast<intptr_t>(tint)), row, kTinted);
  }
}

// ---------------------------------------------------------------- the page

VWorkShop::VWorkShop(GUI* parent) : VDBPLAYERCAR(parent) {}

int VWorkShop::IsA(const char* name) const {
  return name && std::strcmp(name, "VWorkShop") == 0 ? 1 : VDBPLAYERCAR::IsA(name);
}

// The storage panel's parts stand inside the panel that slides: children are looked up at any depth.
GUI* VWorkShop::Part(uint32_t id) const { return id ? FindDescendantById(id) : nullptr; }

namespace {
// Looks among the direct children first, then goes down branch by branch, so a direct child wins
// over a deeper one of the same name. 0 when nothing matches.
uint32_t DescendantId(const GUI* root, const char* name) {
  if (const uint32_t id = root->FindChildId(name)) return id;
  for (uint32_t i = 0; i < root->GetChildCount(); ++i)
    if (const uint32_t id = DescendantId(static_cast<const GUI*>(root->mChildren.GetAt(i)), name)) return id;
  return 0;
}

// A part inside a container (the sliding storage panel) notifies only that container: its events
// are passed on to the workshop as a direct child's notifications would be.
int ForwardToWorkShop(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  // The nearest workshop above the widget gets the event, and only that one; outside a workshop
  // the event is dropped here.
  for (GUI* up = widget->mParent; up; up = up->mParent)
    if (up->IsA("VWorkShop")) {
      up->OnChildNotify(widget, type, a, b);
      break;
    }
  return 0;
}
}  // namespace

VWorkShopInventoryList* VWorkShop::InventoryList() const {
  GUI* w = Part(mInventoryId);
  return w && w->IsA("VWorkShopInventoryList") ? static_cast<VWorkShopInventoryList*>(w) : nullptr;
}

// Gives what the cache holds now, without waiting, and null until a car is loaded. The pointer
// must not be kept across a wait box or a reload.
const CarRecord* VWorkShop::Car() const { return gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, false) : nullptr; }

const DbCatalogPartList* VWorkShop::Inventory() const {
  return gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitNone, false))
                         : nullptr;
}

int32_t VWorkShop::SlotIndex() const { return WorkShop_SlotIndex(Car(), mSlotType, mSlotPoint); }

const PartRecord* VWorkShop::SlotPart() const {
  const int32_t index = SlotIndex();
  // An index above 0 implies a loaded car with a part array, so Car() needs no further test here.
  return index > 0 ? &Car()->parts[index] : nullptr;
}

const PartRecord* VWorkShop::SlotParent() const { return WorkShop_SlotParent(Car(), SlotIndex()); }

// The rows are sorted and filtered, so a row number is not a record number: row 0 may be record 5.
// The id links the two, and -1 comes back when no record has it.
int32_t VWorkShop::SelectedInventoryIndex() const {
  const VWorkShopInventoryList* combo = InventoryList();
  const DbCatalogPartList* parts = Inventory();
  if (!combo || !parts || !parts->records || combo->mCurSel < 0) return -1;
  const GListItem* row = combo->GetItem(combo->mCurSel);
  if (!row || row->mData == 0) return -1;
  for (uint32_t i = 0; i < parts->count; ++i)
    if (static_cast<intptr_t>(parts->records[i].mPartId) == row->mData) return static_cast<int32_t>(i);
  return -1;
}

const PartRecord* VWorkShop::SelectedInventoryPart() const {
  const int32_t index = SelectedInventoryIndex();
  return index >= 0 ? &Inventory()->records[index] : nullptr;
}

bool VWorkShop::CanRemove() const { return WorkShop_CanRemove(Car(), SlotIndex()); }

// No slot gives false, but no chosen part gives true, so a caller has to test for a chosen part
// itself.
bool VWorkShop::IsBlockFamilyCompatible() const {
  const PartRecord* slot = SlotPart();
  const PartRecord* chosen = SelectedInventoryPart();
  if (!slot) return false;
  return !chosen || WorkShop_FamiliesFit(*chosen, SlotParent());
}

bool VWorkShop::IsBusy() const {
  return (gFeCaches.parts && gFeCaches.parts->IsPending()) || (gFeCaches.car && gFeCaches.car->IsPending());
}

int VWorkShop::OnSetCursor(GSystem* system) {
  if (IsBusy() && system) {
    system->SetCursor(kBusyCursor);
    return 1;
  }
  return VDBPLAYERCAR::OnSetCursor(system);
}

int VWorkShop::InitParts() {
  // A name the layout lacks leaves its id at 0, for which Part() returns null; the code that uses
  // these parts then skips them.
  mSelectId = DescendantId(this, "<SELECT>");
  mMenuId = DescendantId(this, "<MENU>");
  mCarsId = DescendantId(this, "<CARS>");
  mInstructionsId = DescendantId(this, "<INSTRUCTIONS>");
  mInventoryId = DescendantId(this, "<INVENTORY>");
  mRepairInvId = DescendantId(this, "<REPAIR_INV>");
  mScrapInvId = DescendantId(this, "<SCRAP_INV>");
  mScrapInstId = DescendantId(this, "<SCRAP_INST>");
  mRepairInstId = DescendantId(this, "<REPAIR_INST>");
  mRemoveId = DescendantId(this, "<REMOVE>");
  mInstallId = DescendantId(this, "<INSTALL>");
  mCatalogId = DescendantId(this, "<CATALOG>");
  mCompInstId = DescendantId(this, "<COMP_INST>");
  mCompInvId = DescendantId(this, "<COMP_INV>");
  mAeroId = DescendantId(this, "<P_AERO>");
  mHandlingId = DescendantId(this, "<P_HAND>");
  mPowerId = DescendantId(this, "<P_POWER>");
  mPerformanceId = DescendantId(this, "<PERFORMANCE>");
  mNameId = DescendantId(this, "<NAME>");
  for (uint32_t id : {mSelectId, mCarsId, mInventoryId, mRepairInvId, mScrapInvId, mScrapInstId, mRepairInstId,
                      mRemoveId, mInstallId, mAeroId, mHandlingId, mPowerId, mPerformanceId}) {
    GUI* part = Part(id);
    // Direct children notify the page already; a handler on them would deliver the same event
    // twice.
    if (!part || part->mParent == this) continue;
    // These are the event types OnChildNotify acts on. One handled there but missing here would
    // not arrive from a nested widget.
    for (int32_t event : {int32_t{GEVENT_KEYDOWN}, int32_t{WEVENT_ACCEPT}, int32_t{BEVENT_PRESSED}, int32_t{BEVENT_CHECKED},
                          int32_t{CBEVENT_SELCHANGED}})
      part->AddHandler(event, ForwardToWorkShop);
  }
  if (GUI* menu = Part(mMenuId)) {
    menu->Show(0);
    menu->Enable(0);
  }
  // Needs the ids gathered above, since it clears the parts it finds through them.
  ResetPage();
  return VDBPLAYERCAR::InitParts();
}

void VWorkShop::ResetPage() {
  std::memset(&mPrevious, 0, sizeof mPrevious);
  std::memset(&mCurrent, 0, sizeof mCurrent);
  // Cleared before the refresh calls below, which look the slot up and have to find none.
  mSlotType = mSlotPoint = 0;
  // FillCarList leaves a filled list alone, so emptying it here is what makes the next tick build
  // it again.
  if (GUI* cars = Part(mCarsId); cars && cars->IsA("GComboBox")) static_cast<GComboBox*>(cars)->ResetContent();
  FillPartMenu(nullptr);
  RefreshInventory(nullptr, 0);
  UpdateInstalledPanel();
  ShowPerformance(mMode, &mPrevious, &mCurrent);
  if (GUI* select = Part(mSelectId)) select->SetText(Txt("kTxtSelectPartddd"));
}

void VWorkShop::FillPartMenu(const CarRecord* car) {
  GUI* w = Part(mMenuId);
  VWorkShopMenu* menu = w && w->IsA("VWorkShopMenu") ? static_cast<VWorkShopMenu*>(w) : nullptr;
  // An open menu is closed before its items are removed below, so that it is not left running on
  // items that are gone.
  if (menu && menu->IsVisible()) menu->EndModal(3);
  if (GUI* name = Part(mNameId)) {
    if (car) {
      name->SetText(GString(Field(car->name, sizeof car->name).c_str()));
      name->mColor = WorkShop_CarHasBrokenParts(car) ? kCarNameBroken : kCarNameFine;
    } else {
      // While no car is loaded the active car's listed name is shown, in a colour of its own to
      // tell it from a loaded car's name.
      const tCarRef current = GmeSetup_ActiveCar();
      const char* carName = current.IsEmpty() ? nullptr : Parts_GetCarName(current);
      name->SetText(GString(carName ? carName : ""));
      name->mColor = kCarNameNone;
    }
  }
  if (!menu) return;
  menu->RemoveAllItems();
  if (car) menu->BuildForCar(car, 0);
}

void VWorkShop::FillCarList(const DbPartListResult* garage) {
  GUI* w = Part(mCarsId);
  if (!w || !w->IsA("GComboBox")) return;
  auto* combo = static_cast<GComboBox*>(w);
  if (!garage || !garage->records) {
    combo->ResetContent();
    return;
  }
  // This runs on each tick; once the list has rows it is left alone, which keeps the user's
  // selection.
  if (combo->GetCount() > 0) return;
  const uint32_t current = GmeSetup_ActiveCar().instanceId;
  int32_t chosen = -1;
  for (uint32_t i = 0; i < garage->count; ++i) {
    const PartRecord& car = garage->records[i];
    const int32_t row = combo->AddItem(GListItem(FIELD(car, mDisplayName).c_str(), static_cast<intptr_t>(car.mPartId)));
    // An active car id of 0 means that there is none, so no row is preselected.
    if (row >= 0 && current && car.mPartId == current) chosen = row;
  }
  if (chosen >= 0)
    combo->SetCurSel(chosen);
  else
    combo->SetText(combo->GetCount() > 0 ? Txt("kTxtSelectYourCar") : Txt("kTxtNoCarsAvailable2"));
}

void VWorkShop::OnCarSelected() {
  GUI* w = Part(mCarsId);
  if (!w || !w->IsA("GComboBox")) return;
  auto* combo = static_cast<GComboBox*>(w);
  const GListItem* row = combo->mCurSel >= 0 ? combo->GetItem(combo->mCurSel) : nullptr;
  const auto carId = row ? static_cast<uint32_t>(row->mData) : 0u;
  // Picking the car that is already current must not empty the page and load it again.
  if (carId == 0 || carId == GmeSetup_ActiveCar().instanceId) return;
  const DbPartListResult* garage = gFeCaches.garage ? gFeCaches.garage->Get(kFeWaitNone, false) : nullptr;
  const PartRecord* entry = garage ? DbPartListFind(garage, carId) : nullptr;
  if (!entry) return;
  Garage_SetCurrentCar(entry->mPartId, entry->mBrandedPartId);
  // Follows the change of car, because the emptied page takes its name from the active car.
  ResetPage();
  // Making it current fetches nothing by itself: without the reload the emptied page waits for
  // ever on a car that never comes.
  ReloadCar(kFeWaitNone);
}

void VWorkShop::ShowPartMenu() {
  GUI* w = Part(mMenuId);
  if (!w || !w->IsA("VWorkShopMenu") || GmeSetup_ActiveCar().IsEmpty() || !Inventory()) return;
  auto* menu = static_cast<VWorkShopMenu*>(w);
  if (menu->GetItemCount() == 0) return;
  // Tracked from the root so that it may spread over the whole screen.
  GUI* root = GetRoot();
  if (root && root != this) menu->SetParent(root);
  // The page may be destroyed while the menu is tracked, so its id is kept to test that before any
  // member is touched.
  const uint32_t self = mID;
  const int32_t handle = menu->TrackPopup();
  if (GGetWidget(self) != this) return;
  // Back under the page, so that Part(mMenuId), which searches the page's descendants, finds the
  // menu again.
  menu->SetParent(this);
  menu->Show(0);
  menu->Enable(0);
  if (handle) SelectMenuItem(menu, handle);
}

void VWorkShop::SelectMenuItem(GMenu* /*menu*/, int32_t itemHandle) {
  const GMenuItem* item = GMenu::FindItemByHandle(itemHandle);
  if (!item) return;
  SelectPartIndex(item->mData, item->mFlags);
}

// The index and the flags act separately: an item without a valid part can still switch the
// performance view, and a part item without flags leaves the view alone.
void VWorkShop::SelectPartIndex(intptr_t index, uint32_t itemFlags) {
  const CarRecord* car = Car();
  // An item whose data points outside the car's part array does nothing.
  if (car && car->parts && index >= 0 && static_cast<uint64_t>(index) < car->partCount &&
      car->parts[index].mAptId != 0) {
    mSlotType = car->parts[index].mAptId;
    mSlotPoint = car->parts[index].mAttachPointId;
    RefreshInventory(Inventory(), mSlotType);
    UpdateInstalledPanel();
  }
  uint32_t check = 0;
  // With several flags set only the first counts: power, then handling, then aerodynamics.
  if (itemFlags & kWsmPower)
    check = mPowerId;
  else if (itemFlags & kWsmHandling)
    check = mHandlingId;
  else if (itemFlags & kWsmAerodynamics)
    check = mAeroId;
  if (GUI* button = Part(check)) button->DispatchEvent(BEVENT_SETCHECK, 1, 0);
}

void VWorkShop::SetPanel(int open) {
  open = open ? 1 : 0;
  if (mPanelOpen == open) return;
  GScript* opening = GScript::FindByUID(GString("OPENPANEL"));
  GScript* closing = GScript::FindByUID(GString("CLOSEPANEL"));
  if (!opening || !closing) return;
  // While either script runs the request is dropped and mPanelOpen keeps its value, so a later
  // call can still move the panel. The flag changes only together with a started script.
  if (opening->IsRunning() || closing->IsRunning()) return;
  (open ? opening : closing)->Start(1);
  mPanelOpen = open;
}

// The slot decides whether a list is shown at all, partType which parts go into it. Without parts,
// a serviceable slot or a parent for it, the list is emptied and the panel closes.
void VWorkShop::RefreshInventory(const DbCatalogPartList* parts, uint32_t partType) {
  VWorkShopInventoryList* combo = InventoryList();
  if (!combo) return;
  const PartRecord* slot = SlotPart();
  const PartRecord* parent = SlotParent();
  if (parts && parts->count > 0 && slot && slot->mServiceable && parent) {
    combo->Fill(parts, parent, partType);
      combo->Sort(VWorkShopInventoryList::CompareRows);
    // Comes after the sort, so the row on top is the one selected. The event then lets the combo
    // and its listeners react as they do to a user's choice.
    combo->SetCurSel(0);
    combo->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
    UpdateInventoryButtons();
    SetPanel(combo->GetCount() > 0 ? 1 : 0);
  } else {
    SetPanel(0);
    combo->ResetContent();
    // Called after the list is emptied, so the buttons find no selection and go grey.
    UpdateInventoryButtons();
  }
}

void VWorkShop::UpdateInventoryButtons() {
  const PartRecord* chosen = SelectedInventoryPart();
  if (GUI* w = Part(mCompInvId); w && w->IsA("VPartView")) {
    auto* view = static_cast<VPartView*>(w);
    view->Clear();
    // A chosen part implies a loaded storage list, so Inventory() is not null here. The view gets
    // the whole array and an index into it.
    if (chosen) view->ShowPartAt(SelectedInventoryIndex(), Inventory()->records, static_cast<int32_t>(Inventory()->count));
  }
  if (GUI* w = Part(mScrapInvId)) w->Enable(chosen && chosen->mPartId ? 1 : 0);
  if (GUI* w = Part(mRepairInvId)) w->Enable(chosen && WorkShop_IsRepairable(*chosen) ? 1 : 0);
  const PartRecord* slot = SlotPart();
  // The same conditions as at the start of InstallSelected, which tests them again; a change to
  // one belongs in the other too.
  const bool install = slot && slot->mServiceable && chosen && WorkShop_IsWorkable(*chosen) && chosen->mPartId &&
                       chosen->mServiceable && WorkShop_FamiliesFit(*chosen, SlotParent());
  if (GUI* w = Part(mInstallId)) w->Enable(install ? 1 : 0);
}

void VWorkShop::UpdateInstalledPanel() {
  const CarRecord* car = Car();
  const int32_t index = SlotIndex();
  const PartRecord* slot = index > 0 ? &car->parts[index] : nullptr;
  if (GUI* w = Part(mCompInstId); w && w->IsA("VPartView")) {
    auto* view = static_cast<VPartView*>(w);
    view->Clear();
    if (slot) view->ShowPartAt(index, car->parts, static_cast<int32_t>(car->partCount));
  }
  if (GUI* w = Part(mSelectId)) {
    GString label;
    // The label is the type name without the model, and stands in "<" ">" when the slot has no
    // branded part.
    w->SetText(slot ? WorkShop_PartLabel(label, slot, 1, 1) : Txt("kTxtSelectPartddd"));
  }
  const bool installed = slot && slot->mPartId;
  const bool removable = CanRemove();
  if (GUI* w = Part(mScrapInstId)) {
    w->Enable(removable ? 1 : 0);
    w->Show(installed ? 1 : 0);
  }
  if (GUI* w = Part(mRepairInstId)) {
    w->Enable(slot && WorkShop_IsRepairable(*slot) ? 1 : 0);
    w->Show(installed ? 1 : 0);
  }
  // One button serves two purposes. Its user data tells OnChildNotify which: 0 removes the
  // installed part, 1 buys for the empty slot. A group slot without a part hides it.
  if (GUI* w = Part(mRemoveId)) {
    if (installed) {
      w->SetText(Txt("kTxtRemove"));
      w->Show(1);
      w->Enable(removable ? 1 : 0);
      w->SetUserData(0);
    } else if (slot && slot->mAptId != 0 && !DbAptIsGroup(slot->mAptId)) {
      w->SetText(Txt("kTxtBUY"));
      w->Enable(1);
      w->Show(1);
      w->SetUserData(1);
    } else {
      w->Enable(0);
      w->Show(0);
    }
  }
  UpdateSchematic();
}

void VWorkShop::UpdateSchematic() {
  GUI* schema = FindChild("<V_SCHEMA>");
  if (!schema) return;
  GUI* system = schema->FindChild("<SYSTEM>");
  GUI* part = schema->FindChild("<PART>");
  if (!system || !part || !system->IsA("GAnimImage") || !part->IsA("GAnimImage")) return;
  const PartRecord* slot = SlotPart();
  const tWorkShopFrames frames = WorkShop_SchematicFrames(Car(), slot);
  if (slot) {
    // A record whose format is refused names no frame: nothing is lit.
    part->Show(frames.part.empty() ? 0 : 1);
    if (!frames.part.empty()) static_cast<GAnimImage*>(part)->GetAnim().SetFrameByName(frames.part.c_str());
  } else {
    part->Show(0);
  }
  // With an empty name the system picture keeps the frame it had.
  if (!frames.system.empty()) static_cast<GAnimImage*>(system)->GetAnim().SetFrameByName(frames.system.c_str());
}

void VWorkShop::ShowPerformance(int32_t mode, const DbPerfSummary* previous, const DbPerfSummary* current) {
  PerfPage_Draw(this, mode, previous, current);
}

void VWorkShop::OnCarLoaded(uint32_t /*key*/, CarRecord* car) {
  OnCar(car);
  OnPerformance(car ? &car->summary : nullptr);
}

void VWorkShop::OnCar(const CarRecord* car) {
  FillPartMenu(car);
  UpdateInstalledPanel();
}

void VWorkShop::OnPerformance(const DbPerfSummary* summary) {
  // Only a summary with an estimate becomes the previous one, so a gap while the car reloads does
  // not spoil the comparison. With A shown, a null makes previous A and current zero; when B
  // follows, previous is still A.
  if (mCurrent.estimate != 0) mPrevious = mCurrent;
  if (summary)
    mCurrent = *summary;
  else
    std::memset(&mCurrent, 0, sizeof mCurrent);
  ShowPerformance(mMode, &mPrevious, &mCurrent);
}

int VWorkShop::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // The event carries the id of its sender. The page's own changes are skipped, because its
  // actions refresh the page themselves.
  if (type == kFeEventPartsChanged && static_cast<uint32_t>(a) != mID) {
    RefreshInventory(gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true))
                                     : nullptr,
                     mSlotType);
  } else if (type == kFeEventCarChanged && static_cast<uint32_t>(a) != mID) {
    if (GUI* select = Part(mSelectId)) select->DispatchEvent(GEVENT_EXIT, 3, 0);
    // With a slot chosen and a car that loads, the slot is kept and only its contents are redrawn.
    // Otherwise the page falls through to a full reset.
    if (mSlotType != 0 && !GmeSetup_ActiveCar().IsEmpty() && gFeCaches.car) {
      if (CarRecord* car = gFeCaches.car->Get(kFeWaitBox, true)) {
        OnCar(car);
        OnPerformance(&car->summary);
        RefreshInventory(Inventory(), mSlotType);
        return 1;
      }
    }
    ResetPage();
  }
  return VDBPLAYERCAR::HandleEvent(type, a, b);
}

void VWorkShop::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A part the layout lacks has id 0, and so does a null child here. The tests for a non-zero id
  // below keep the two from matching each other.
  const uint32_t id = child ? child->mID : 0;
  if (type == GEVENT_KEYDOWN && id == mInventoryId && id) {
    if (a == 211 && (b & 0xFF) == 0) ScrapInventoryPart();
  } else if (type == WEVENT_ACCEPT && id == mPerformanceId && id) {
    if (child->IsA("GListBox")) PerfPage_ShowHelp(static_cast<GListBox*>(child));
  } else if (type == BEVENT_PRESSED && id) {
    if (id == mSelectId)
      ShowPartMenu();
    else if (id == mInstallId)
      InstallSelected();
    else if (id == mRemoveId)
      child->mUserData == 1 ? BuyForSlot() : RemoveInstalled();
    else if (id == mScrapInvId)
      ScrapInventoryPart();
    else if (id == mScrapInstId)
      ScrapInstalled();
    else if (id == mRepairInvId)
      RepairInventoryPart();
    else if (id == mRepairInstId)
      RepairInstalled();
  } else if (type == BEVENT_CHECKED && id && a != 0) {
    const int32_t mode = id == mAeroId ? 0 : id == mHandlingId ? 1 : id == mPowerId ? 2 : -1;
    if (mode >= 0) {
      mMode = mode;
      ShowPerformance(mMode, &mPrevious, &mCurrent);
    }
  } else if (type == CBEVENT_SELCHANGED && id) {
    if (id == mCarsId)
      OnCarSelected();
    else if (id == mInventoryId)
      UpdateInventoryButtons();
  }
  VDBPLAYERCAR::OnChildNotify(child, type, a, b);
}

void VWorkShop::OnTick(int32_t elapsed) {
  // The instructions stay up until a slot has been picked.
  if (GUI* w = Part(mInstructionsId)) w->Show(mSlotType == 0 ? 1 : 0);
  // All caches are read without waiting here, so a tick picks up data once it has arrived but does
  // not hold up the interface.
  FillCarList(gFeCaches.garage ? gFeCaches.garage->Get(kFeWaitNone, false) : nullptr);
  const bool loaded = Inventory() != nullptr;
  if (GUI* select = Part(mSelectId)) {
    if (!loaded) select->SetText(Txt("kTxtPleaseWait"));
    GUI* menu = Part(mMenuId);
    const bool items = menu && menu->IsA("GMenu") && static_cast<GMenu*>(menu)->GetItemCount() > 0;
    // ShowPartMenu needs the same two things, a storage list and menu items, so the button is
    // enabled only when it can open something.
    select->Enable(items && loaded ? 1 : 0);
  }
  VDBPLAYERCAR::OnTick(elapsed);
}
