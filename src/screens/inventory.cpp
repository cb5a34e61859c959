// The inventory dialog and the repair and scrap operations (declared in inventory.h).
#include "screens/inventory.h"

#include <climits>
#include <cstring>
#include <string>

#include "cars/parts.h"
#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbjunkyd.h"
#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/feerrors.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vpartview.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gtext.h"
#include "screens/garage.h"
#include "shell/gmesetup.h"

namespace {

const tInventoryDb kRealDb = {DbGetPartCost,    DbFreePartCost,   DbRepairPart, DbLoadCarDamage,
                              DbDestroyPart,    DbGetScrapValue,  DbFreeScrapValue, DbScrapCar,
                              DbGetCar,         DbFreeCarList,    DbCopyPartTypeTree, DbFreeCatalogList};
// The table through which this code reaches the database. Inventory_SetDb swaps it and puts
// kRealDb back for null, so calls through gDb need no null test.
const tInventoryDb* gDb = &kRealDb;

// The part type handed to repairPart when a whole car is repaired instead of one part.
constexpr uint32_t kCarType = 101;

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
// GetText may give null, and building a std::string from null is undefined, so that case becomes
// an empty string.
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// Record texts sit in fixed arrays. strnlen stops at the array's size, so a text that fills it
// without a terminator is not read past its end. FIELD takes that size with sizeof, so the member
// must be an array, not a pointer.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
#define FIELD(record, member) Field((record).member, sizeof (record).member)

// The dialog keeps widget ids instead of pointers and looks them up on each use. Id 0 marks a part
// the page does not have and gives null.
GUI* Part(uint32_t id) { return id ? GGetWidget(id) : nullptr; }

GUI* CurrentPageRoot() {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  return page ? page->GetRoot() : nullptr;
}

// The caches as the dialog reads them (kind 0: what is held now, nothing posted twice).
DbPartListResult* Cars(int kind, bool showErrors = false) {
  return gFeCaches.garage ? gFeCaches.garage->Get(kind, showErrors) : nullptr;
}
const DbCatalogPartList* Loose(int kind, bool showErrors = false) {
  return gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kind, showErrors)) : nullptr;
}

// Finds a loose part's position in the table, not just its record, because mParentIndex and the
// part view work with positions in this same table. Gives -1 for a missing table, id 0 or an
// unknown id; callers take a negative answer to mean the selection is not a loose part.
int32_t LooseIndex(const DbCatalogPartList* parts, uint32_t partId) {
  if (!parts || !parts->records || !partId) return -1;
  for (uint32_t i = 0; i < parts->count; ++i)
    if (parts->records[i].mPartId == partId) return static_cast<int32_t>(i);
  return -1;
}

const PartRecord* FindCar(DbPartListResult* cars, uint32_t id) {
  return cars && id ? DbPartListFind(cars, id) : nullptr;
}

// Id 0 is refused first, so an unset active car does not match an empty id.
bool IsCurrentCar(uint32_t id) { return id && GmeSetup_ActiveCar().instanceId == id; }

// DB_FAILURE is told as the time-out it mostly is here.
const tFeErrorOverride* TimeoutErrors() {
  // Refilled on each call, so the text id is looked up afresh. The zero pair ends the list, which
  // is passed on without a count.
  static tFeErrorOverride errors[2];
  errors[0] = {DB_FAILURE, Id("kTxtDB_FAILURE_TIMEOUT")};
  errors[1] = {0, 0};
  return errors;
}

GString Money(int64_t amount) { return FeFormatMoney(static_cast<double>(amount), 1); }

// The dialog's list answers a cell's colour from the row's column-3 value; 0 leaves it to the list.
int InventoryCellColour(GUI* widget, int32_t type, GEventParam, GEventParam b) {
  if (type != LEVENT_GETCOLOR || !widget || !widget->IsA("GListBox")) return 0;
  // The low 16 bits of b hold the row: 0x20005 gives row 5. A row without a cell in column 3, such
  // as a car's, answers 0.
  const int32_t row = static_cast<int32_t>(b & 0xFFFF);
  const GListItem* cell = static_cast<GListBox*>(widget)->GetItem(row, 3);
  return cell ? static_cast<int>(static_cast<uint32_t>(cell->mData)) : 0;
}

}  // namespace

// A dialog frees its type tree through whichever table is set at that moment, so do not change
// tables while a dialog or a request is alive.
void Inventory_SetDb(const tInventoryDb* db) { gDb = db ? db : &kRealDb; }
const tInventoryDb& Inventory_Db() { return *gDb; }

// ---- VInventoryDlg ----

VInventoryDlg::~VInventoryDlg() {
  // The handle may hold a status code instead of a tree, and a code must not be freed.
  if (mPartTypeTree && !DbIsStatusCode(mPartTypeTree)) gDb->freePartTypeTree(mPartTypeTree);
  mPartTypeTree = 0;
  delete[] mIgnoreList;
  mIgnoreList = nullptr;
}

int VInventoryDlg::IsA(const char* name) const {
  return name && std::strcmp(name, "VInventoryDlg") == 0 ? 1 : GDialog::IsA(name);
}

GListBox* VInventoryDlg::List() const {
  GUI* part = Part(mInventoryId);
  return part && part->IsA("GListBox") ? static_cast<GListBox*>(part) : nullptr;
}

VPartView* VInventoryDlg::View() const {
  GUI* part = Part(mPartViewId);
  return part && part->IsA("VPartView") ? static_cast<VPartView*>(part) : nullptr;
}

// Linear search of the type tree by mAptId. Without a tree it gives null, and callers then leave
// out the type's name or its menu entry.
const PartRecord* VInventoryDlg::FindType(uint32_t type) const {
  if (!mPartTypeTree || DbIsStatusCode(mPartTypeTree)) return nullptr;
  const auto* tree = reinterpret_cast<const DbAptSubtreeResult*>(mPartTypeTree);
  for (uint32_t i = 0; tree->records && i < tree->count; ++i)
    if (tree->records[i].mAptId == type) return &tree->records[i];
  return nullptr;
}

// Replaces the list with a private copy, so the caller's array may go away afterwards. Null
// records or a count of 0 or less just clear the old list. The menu and the rows are not rebuilt
// here; the caller does that.
void VInventoryDlg::SetIgnoreList(const PartRecord* records, int32_t count) {
  delete[] mIgnoreList;
  mIgnoreList = nullptr;
  mIgnoreCount = 0;
  if (!records || count <= 0) return;
  mIgnoreList = new PartRecord[static_cast<size_t>(count)];
  std::memcpy(static_cast<void*>(mIgnoreList), records, static_cast<size_t>(count) * sizeof(PartRecord));
  mIgnoreCount = count;
}

bool VInventoryDlg::Ignored(uint32_t id) const {
  for (int32_t i = 0; i < mIgnoreCount; ++i)
    if (mIgnoreList[i].mPartId == id) return true;
  return false;
}

// The base class runs first, then the parts are looked up by name and their ids kept. Reset comes
// after the ids because it reaches the menu, list and view through them.
int VInventoryDlg::InitParts() {
  const int r = GDialog::InitParts();
  auto id = [this](const char* name) {
    GUI* part = FindChild(name);
    return part ? part->mID : 0u;
  };
  mFilterMenuId = id("<FILTERMENU>");
  mFilterId = id("<FILTER>");
  mScrapId = id("<SCRAP>");
  mRepairId = id("<REPAIR>");
  mPartViewId = id("<PARTVIEW>");
  mInventoryId = id("<INVENTORY>");
  mViewCarId = id("<VIEWCAR>");
  mCapPartId = id("<CAPPART>");
  // Column 3 of each row carries its colour, and this handler is what turns that number into the
  // cell's colour.
  if (GListBox* list = List()) {
    list->mListStyle |= LS_OWNERDRAW;
    list->AddHandler(LEVENT_GETCOLOR, InventoryCellColour);
  }
  Reset();
  // The tree is fetched once and kept until the destructor; Reset leaves it alone.
  if (!mPartTypeTree) {
    intptr_t tree = 0;
    gDb->copyPartTypeTree(&tree);
    // A status code leaves the dialog without names for the part types, not broken.
    mPartTypeTree = tree && !DbIsStatusCode(tree) ? tree : 0;
  }
  // Both buttons start disabled; OnTick enables them once there is something to repair or scrap.
  for (uint32_t button : {mScrapId, mRepairId})
    if (GUI* part = Part(button)) part->Enable(0);
  return r;
}

// Returns to the "all" filter with nothing selected and everything emptied. The empty menu is also
// a signal: OnTick rebuilds menu and list when it finds no items and both caches are filled. The
// ignore list and the top-level mode stay as they were.
void VInventoryDlg::Reset() {
  mFilterType = kFilterAll;
  mSelectedId = 0;
  if (GUI* menu = Part(mFilterMenuId); menu && menu->IsA("GMenu")) {
    menu->Enable(0);
    menu->Show(0);
    static_cast<GMenu*>(menu)->RemoveAllItems();
  }
  if (GListBox* list = List()) list->RemoveAll();
  if (VPartView* view = View()) view->Clear();
}

void VInventoryDlg::Open() {
  GDialog::Open();
  BuildFilterMenu();
  FillList();
}

// Adds the item for one part type and, if the type has children, a submenu that this method fills
// by calling itself. Returns the parts of the type and everything below it. With 2 parts of its
// own and children returning 3 and 1, the type's item shows 2, the submenu's title shows 4, and 6
// goes back to the caller. The listed type numbers and types missing from the tree add nothing and
// count 0.
int32_t VInventoryDlg::AddTypeCountItems(GMenu* menu, uint32_t type) {
  if (!menu || type == 0 || type == 20001 || type == 340666 || type == 350666) return 0;
  const PartRecord* row = FindType(type);
  if (!row) return 0;
  const std::string name = FIELD(*row, mAptName);
  // Both this item and the submenu's are added before their counts are known; the handles let
  // SetItem fill in text and state at the end.
  const int32_t own = menu->AddItem(GString(name.c_str()), 0, static_cast<intptr_t>(type), 0);
  int32_t group = 0, groupSum = 0;
  GMenu* sub = nullptr;
  const auto* tree = reinterpret_cast<const DbAptSubtreeResult*>(mPartTypeTree);
  for (uint32_t i = 0; i < tree->count; ++i) {
    const PartRecord& child = tree->records[i];
    // A row that names itself as parent must be skipped, or the recursion would never end.
    if (child.mParentAptId != type || child.mAptId == type) continue;
    // The submenu is made at the first child found, so a type without children stays a single
    // item.
    if (!sub) {
      group = menu->AddItem(GString(""), 0, 0, 0);
      sub = group ? menu->OpenSubMenu(menu->GetItemCount() - 1) : nullptr;
      if (!sub) break;
    }
    groupSum += AddTypeCountItems(sub, child.mAptId);
    sub->SortItems(GMenu::CompareText);
  }
  if (group) {
    const GString label = FeFormatTextById(Id("kTxtMultiParts"), name.c_str());
    GMenu::SetItem(group, FeFormatString("%s (%d)", Str(label).c_str(), groupSum), groupSum ? 0u : static_cast<uint32_t>(MIF_DISABLED), 0, 0);
  }
  int32_t count = 0;
  if (const DbCatalogPartList* parts = Loose(kFeWaitNone)) {
    for (uint32_t i = 0; parts->records && i < parts->count; ++i) {
      const PartRecord& p = parts->records[i];
      if (p.mAptId != type || Ignored(p.mPartId)) continue;
      if (mTopLevelOnly && p.mParentIndex != 0 && p.mParentIndex != static_cast<int32_t>(i)) continue;
      ++count;
    }
  }
  if (own)
    GMenu::SetItem(own, FeFormatString("%s (%d)", name.c_str(), count), count ? 0u : static_cast<uint32_t>(MIF_DISABLED),
                   static_cast<intptr_t>(type), 0);
  return count + groupSum;
}

// Rebuilds the whole filter menu with its counts. If either cache is still empty it leaves the
// menu without items, which makes OnTick try again later. Each item carries its filter value as
// data, and OnChildNotify copies that into mFilterType.
void VInventoryDlg::BuildFilterMenu() {
  GUI* part = Part(mFilterMenuId);
  if (!part || !part->IsA("GMenu")) return;
  auto* menu = static_cast<GMenu*>(part);
  menu->RemoveAllItems();
  DbPartListResult* cars = Cars(kFeWaitNone);
  const DbCatalogPartList* parts = Loose(kFeWaitNone);
  if (!cars || !parts) return;
  // The counts are what the list would show: ignored records and, in top-level mode, the members
  // of assemblies stay out of every count, so "All" matches the rows listed.
  int32_t carCount = 0, partCount = 0;
  for (uint32_t i = 0; cars->records && i < cars->count; ++i) carCount += !Ignored(cars->records[i].mPartId);
  for (uint32_t i = 0; parts->records && i < parts->count; ++i) {
    const PartRecord& p = parts->records[i];
    if (!p.mPartId || Ignored(p.mPartId)) continue;
    if (mTopLevelOnly && p.mParentIndex != static_cast<int32_t>(i)) continue;
    ++partCount;
  }
  auto counted = [](const char* key, int32_t count) {
    return FeFormatString("%s (%d)", Str(Txt(key)).c_str(), count);
  };
  menu->AddItem(counted("kTxtAll", carCount + partCount), carCount + partCount ? 0u : static_cast<uint32_t>(MIF_DISABLED), kFilterAll, 0);
  menu->AddItem(counted("kTxtCars", carCount), carCount ? 0u : static_cast<uint32_t>(MIF_DISABLED), kFilterCars, 0);
  menu->AddItem(GString(""), MIF_SEPARATOR, 0, 0);
  struct tCategory {
    const char* title;
    uint32_t types[3];
  };
  static const tCategory kCategories[] = {{"kTxtPower", {36001, 37001, 4001}},
                                          {"kTxtHandling", {15001, 5001, 1001}},
                                          {"kTxtAerodynamics", {2001, 0, 0}}};
  for (const tCategory& category : kCategories) {
    const int32_t item = menu->AddItem(GString(""), 0, 0, 0);
    GMenu* sub = item ? menu->OpenSubMenu(menu->GetItemCount() - 1) : nullptr;
    if (!sub) continue;
    int32_t sum = 0;
    bool first = true;
    for (uint32_t type : category.types) {
      // Zeros pad the shorter categories. The flag puts a separator between two type trees but not
      // before the first.
      if (!type) continue;
      if (!first) sub->AddItem(GString(""), MIF_SEPARATOR, 0, 0);
      first = false;
      sum += AddTypeCountItems(sub, type);
    }
    // The category's title waits for this point because its sum comes from the calls above; a sum
    // of 0 disables it.
    GMenu::SetItem(item, counted(category.title, sum), sum ? 0u : static_cast<uint32_t>(MIF_DISABLED), 0, 0);
  }
  // The menu stays hidden on the page; the filter button opens it with TrackPopup.
  menu->Enable(0);
  menu->Show(0);
}

// Adds a row for each car that is not ignored. Column 0 shows the name and carries the instance id
// that a selection reads back; column 2 is blank and carries the type with the name as tip text,
// which CompareByType sorts by. Column 1 is left to the headers of FillList, and column 3 is not
// set.
void VInventoryDlg::AddCars() {
  GListBox* list = List();
  DbPartListResult* cars = Cars(kFeWaitNone);
  if (!list || !cars) return;
  const GString carText = Txt("kTxtCar");
  for (uint32_t i = 0; cars->records && i < cars->count; ++i) {
    const PartRecord& car = cars->records[i];
    if (!car.mPartId || Ignored(car.mPartId)) continue;
    const GString name(FIELD(car, mDisplayName).c_str());
    const int32_t row = list->AddRow();
    GListItem first(name, static_cast<intptr_t>(car.mPartId));
    first.mTipText = carText;
    list->SetItem(first, row, 0);
    GListItem type("", kFilterCars);
    type.mTipText = name;  // the text order within the type
    list->SetItem(type, row, 2);
  }
}

// Uses the same columns as AddCars, plus a colour in column 3. A type filter takes exact matches,
// so parts of the types below the chosen one are not listed.
void VInventoryDlg::AddParts() {
  GListBox* list = List();
  const DbCatalogPartList* parts = Loose(kFeWaitNone);
  if (!list || !parts) return;
  for (uint32_t i = 0; parts->records && i < parts->count; ++i) {
    const PartRecord& p = parts->records[i];
    if (!p.mPartId || Ignored(p.mPartId)) continue;
    if (mFilterType != kFilterAll && p.mAptId != static_cast<uint32_t>(mFilterType)) continue;
    // A part that stands on its own or heads an assembly names its own position as parent. Record
    // 4 with mParentIndex 4 is top level; record 5 with mParentIndex 4 belongs to it, gets
    // kSubPartColour, and is left out in top-level mode.
    const bool topLevel = p.mParentIndex == static_cast<int32_t>(i);
    if (!topLevel && mTopLevelOnly) continue;
    const GString name(FIELD(p, mDisplayName).c_str());
    const int32_t row = list->AddRow();
    GListItem first(name, static_cast<intptr_t>(p.mPartId));
    first.mTipText = GString(FIELD(p, mAptName).c_str());
    list->SetItem(first, row, 0);
    GListItem type("", static_cast<intptr_t>(p.mAptId));
    type.mTipText = name;
    list->SetItem(type, row, 2);
    list->SetItem(GListItem("", topLevel ? 0 : static_cast<intptr_t>(kSubPartColour)), row, 3);
  }
}

// Orders by type number, then by the name in the tip text. Types are compared, not subtracted,
// since a difference of two intptr_t values may not fit the int32_t result. A missing cell counts
// as type 0 with empty text.
int32_t VInventoryDlg::CompareByType(const GListItem* a, const GListItem* b, int32_t) {
  const intptr_t ta = a ? a->mData : 0, tb = b ? b->mData : 0;
  if (ta != tb) return ta < tb ? -1 : 1;
  return GListModel::CompareTexts(a ? a->mTipText : GString(), b ? b->mTipText : GString());
}

// Refills the list for the current filter. A single kind is sorted by the name in column 0; the
// "all" view is sorted by type so that the rows of a type lie together, which the header pass
// below depends on.
void VInventoryDlg::FillList() {
  GListBox* list = List();
  if (!list) return;
  list->RemoveAll();
  GUI* filter = Part(mFilterId);
  if (mFilterType == kFilterCars) {
    if (filter) filter->SetText(Txt("kTxtCars"));
    AddCars();
    list->Sort(0, GListModel::CompareText);
  } else if (mFilterType != kFilterAll) {
    const PartRecord* type = FindType(static_cast<uint32_t>(mFilterType));
    if (filter) filter->SetText(GString(type ? FIELD(*type, mAptName).c_str() : ""));
    AddParts();
    list->Sort(0, GListModel::CompareText);
  } else {
    if (filter) filter->SetText(Txt("kTxtAll"));
    AddCars();
    AddParts();
    list->Sort(2, CompareByType);
    // A header above each type's rows, and a blank row above every header but the first. Neither
    // can be selected.
    bool first = true;
    intptr_t last = 0;
    // Inserted rows shift the rest down, so row is moved past each one and the count is read
    // afresh each round. Sorted types A, A, B become header, A, A, blank, header, B: the header
    // goes in at 0, B is met at row 3, the blank goes in at 3, the header at 4, and B ends at 5.
    for (int32_t row = 0; row < list->GetRowCount(); ++row) {
      const GListItem* cell = list->GetItem(row, 2);
      const intptr_t type = cell ? cell->mData : 0;
      // last starts at 0, so without the test of first a leading type 0 would get no header.
      if (!first && type == last) continue;
      last = type;
      if (!first) {
        list->InsertRow(row);
        list->SetItem(GListItem("", 0), row, 0);
        list->SetItemDisabled(row, true);
        ++row;
      }
      first = false;
      const PartRecord* named = FindType(static_cast<uint32_t>(type));
      const GString title = named ? GString(FIELD(*named, mAptName).c_str())
                                  : type == kFilterCars ? Txt("kTxtCars") : GString("");
      list->InsertRow(row);
      list->SetItem(GListItem("", 0), row, 0);
      list->SetItem(GListItem(title), row, 1);
      list->SetItem(GListItem("", static_cast<intptr_t>(kHeaderColour)), row, 3);
      list->SetItemDisabled(row, true);
      ++row;
    }
  }
  if (list->GetRowCount() > 0) {
    // The search starts before row 0 and passes over disabled rows, so in the "all" view the first
    // record is selected, not the header above it.
    const int32_t row = list->GetNextEnabled(-1);
    if (row >= 0) {
      list->SelectItem(row, 1);
      list->PostEvent(LEVENT_SELCHANGED, 0, 0);
    }
  }
  // Empties the part view. OnChildNotify sets the id again from the list's selected row when it
  // handles LEVENT_SELCHANGED.
  mSelectedId = 0;
  ShowSelected();
}

// Looks for the id among the loose parts first, then among the cars. A part is shown by position
// with the whole table, so the view can reach the rest of its assembly. An id in neither cache, as
// after a reload, clears the view.
void VInventoryDlg::ShowSelected() {
  VPartView* view = View();
  if (!view) return;
  if (!mSelectedId) {
    view->Clear();
    return;
  }
  const DbCatalogPartList* parts = Loose(kFeWaitNone);
  if (const int32_t index = LooseIndex(parts, mSelectedId); index >= 0) {
    view->ShowPartAt(index, parts->records, static_cast<int32_t>(parts->count));
  } else if (FindCar(Cars(kFeWaitNone), mSelectedId)) {
    view->ShowCarByKey(mSelectedId);
  } else {
    view->Clear();
  }
}

void VInventoryDlg::OnTick(int32_t elapsed) {
  if (GUI* cap = Part(mCapPartId)) {
    const PersonaRecord* persona = gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, false) : nullptr;
    const GString text = persona ? FeFormatString("%d / %d", static_cast<int>(Garage_StoragePartsHeld(persona)),
                                                  static_cast<int>(Garage_StorageCapacity(persona)))
                                 : GString("");
    // The text is set only when it differs, so an unchanged caption is not written again on every
    // tick.
    if (Str(cap->GetText()) != Str(text)) cap->SetText(text);
  }
  GUI* menu = Part(mFilterMenuId);
  // An empty menu means Reset ran or the caches were not filled yet. A finished build has at least
  // the "all" item, even when nothing is held, so this does not repeat on each tick.
  if (Cars(kFeWaitNone) && Loose(kFeWaitNone) && menu && menu->IsA("GMenu") &&
      static_cast<GMenu*>(menu)->GetItemCount() == 0) {
    BuildFilterMenu();
    FillList();
  }
  VPartView* view = View();
  // The repair button follows the cost shown in the part view, while the scrap button below
  // follows the list's selection.
  if (GUI* repair = Part(mRepairId)) repair->Enable(view && view->ShownRepairCost() != 0 ? 1 : 0);
  if (GUI* viewCar = Part(mViewCarId)) viewCar->Enable(view && view->GetShownCarData() && mSelectedId ? 1 : 0);
  if (GUI* scrap = Part(mScrapId)) {
    GListBox* list = List();
    scrap->Enable(list && list->GetCurSel() >= 0 ? 1 : 0);
  }
  GDialog::OnTick(elapsed);
}

int VInventoryDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // An event carrying the dialog's own id is let through without a reset, because RepairSelected
  // and ScrapSelected refresh the dialog themselves. A change from elsewhere empties it, and
  // OnTick fills it again.
  if ((type == kFeEventPartsChanged || type == kFeEventGarageChanged) && static_cast<uint32_t>(a) != mID) Reset();
  return GDialog::HandleEvent(type, a, b);
}

int VInventoryDlg::OnSetCursor(GSystem* system) {
  // While either cache has nothing to read, the cursor is set here and the base class is not
  // asked.
  if (!Cars(kFeWaitNone) || !Loose(kFeWaitNone)) {
    if (GSystem* device = GGetSystem()) device->SetCursor(3);
    return 1;
  }
  return GDialog::OnSetCursor(system);
}

void VInventoryDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  // A part missing from the page has id 0, and so does a null child. Testing id first keeps the
  // two from matching.
  if (id && type == BEVENT_PRESSED && id == mViewCarId) {
    VPartView* view = View();
    if (const CarRecord* car = view ? view->GetShownCarData() : nullptr) {
      Show(0);
      Inventory_ShowCarRecord(car, 1);
      Show(1);
    }
  } else if (id && type == BEVENT_PRESSED && id == mFilterId) {
    GUI* menu = Part(mFilterMenuId);
    if (menu && menu->IsA("GMenu")) {
      // A handle of 0 means nothing was chosen, and the old filter stays.
      if (const int32_t handle = static_cast<GMenu*>(menu)->TrackPopup()) {
        mFilterType = static_cast<int32_t>(GMenu::GetItemData(handle));
        FillList();
      }
    }
  } else if (id && type == BEVENT_PRESSED && id == mRepairId) {
    RepairSelected();
  } else if (id && type == BEVENT_PRESSED && id == mScrapId) {
    ScrapSelected();
  } else if (id && type == LEVENT_SELCHANGED && id == mInventoryId && child->IsA("GListBox")) {
    auto* list = static_cast<GListBox*>(child);
    const int32_t row = list->GetCurSel();
    const GListItem* cell = row >= 0 ? list->GetItem(row, 0) : nullptr;
    // The id comes from column 0. Header and blank rows carry 0 there, and with id 0 the view is
    // left as it is.
    mSelectedId = cell ? static_cast<uint32_t>(cell->mData) : 0;
    if (mSelectedId) ShowSelected();
  }
  GDialog::OnChildNotify(child, type, a, b);
}

// Copies the selected record to out and its number of parts to count; either pointer may be null.
// Returns 1 on success. For a car the count needs a database request with a wait, so callers that
// want just the record pass null and avoid it. When that request fails the result is 0 although
// out has already been written.
int VInventoryDlg::GetSelectedRecord(PartRecord* out, int32_t* count) {
  if (!mSelectedId) return 0;
  const DbCatalogPartList* parts = Loose(kFeWaitNone);
  if (const int32_t index = LooseIndex(parts, mSelectedId); index >= 0) {
    if (out) *out = parts->records[index];
    if (count) *count = static_cast<int32_t>(DbCarPresentLeafCount(parts->records, index, parts->count));
    return 1;
  }
  const PartRecord* car = FindCar(Cars(kFeWaitNone), mSelectedId);
  if (!car) return 0;
  if (out) *out = *car;
  if (count) {
    // Static because a wait can end before the database thread has answered, and the word must
    // still exist then.
    static DbStatusWord word{0};
    gDb->getCar(mSelectedId, &word, 0);
    if (!FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr)) return 0;
    const intptr_t result = word.load();
    const auto* list = reinterpret_cast<const DbCarListResult*>(result);
    // The result must be a real list with an entry and a car before its count may be read. The
    // number is copied out before the list is freed.
    const bool held = result && !DbIsStatusCode(result) && list->count && list->car;
    *count = held ? static_cast<int32_t>(list->car->first) : 0;
    gDb->freeCarList(result);
    if (!held) return 0;
  }
  return 1;
}

void VInventoryDlg::RepairSelected() {
  // A copy, not a pointer into a cache, since the caches are invalidated further down while the
  // record is still needed.
  PartRecord record;
  if (!GetSelectedRecord(&record, nullptr)) return;
  if (!gFeCaches.persona || !gFeCaches.persona->Get(kFeWaitNone, false)) return;
  const int64_t cash = gFeCaches.persona->GetCash(kFeWaitNone, false);
  bool available = false;
  // Not being among the loose parts is what marks the selection as a car. Inventory_RepairCar then
  // checks the price against the cash itself.
  if (LooseIndex(Loose(kFeWaitNone), record.mPartId) < 0) {
    // A car of the car list.
    if (!Inventory_RepairCar(record.mPartId)) return;
    gFeCaches.persona->Invalidate(mID);
    if (IsCurrentCar(record.mPartId) && gFeCaches.car) gFeCaches.car->Invalidate(mID);
    if (gFeCaches.garage) gFeCaches.garage->Invalidate(mID);
    available = Cars(kFeWaitBox, true) != nullptr;
  } else {
    VPartView* view = View();
    const int64_t cost = view ? view->ShownRepairCost() : 0;
    // Cash equal to the cost is enough: 500 against 500 goes ahead, 499 is refused.
    if (cash < cost) {
      FeMessageBox(kFeBoxCancel, Txt("kTxtLoadingFailureNotEnoughMoney"), Txt("kTxtRepair"));
      return;
    }
    static DbStatusWord word{0};
    gDb->repairPart(record.mPartId, record.mAptId, &word);
    FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 1, nullptr);
    // Both caches are dropped whatever the answer was, so the reload shows what is now held. If
    // the reload gives nothing, the dialog closes with kFeBoxFailed.
    gFeCaches.persona->Invalidate(mID);
    if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
    available = Loose(kFeWaitBox, true) != nullptr;
  }
  if (available)
    ShowSelected();
  else
    EndModal(kFeBoxFailed);
}

void VInventoryDlg::ScrapSelected() {
  if (!mSelectedId) return;
  // The active car cannot be scrapped while the player is in a race room.
  if (IsCurrentCar(mSelectedId) && FeScreens().pitInRaceRoom()) {
    FeMessageBox(kFeBoxOk, Txt("kTxtNoScrapInPit"), Txt("kTxtCaldrevo"));
    return;
  }
  PartRecord record;
  if (!GetSelectedRecord(&record, nullptr)) return;
  bool available = false;
  if (LooseIndex(Loose(kFeWaitNone), record.mPartId) < 0) {
    tCarRef car;
    car.SetIds(record.mPartId, record.mBrandedPartId);
    // A refusal or a "no" for a car leaves list and selection untouched; for a part, the branch
    // below rebuilds both.
    if (!Inventory_ScrapCar(car)) return;
    // The active car no longer exists after the sale, so it must be forgotten and its cache
    // dropped as well.
    if (IsCurrentCar(record.mPartId)) {
      Garage_ForgetCurrentCar();
      if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
    }
    if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
    if (gFeCaches.garage) gFeCaches.garage->Invalidate(mID);
    available = Cars(kFeWaitBox, true) != nullptr;
  } else {
    if (!Inventory_ScrapPart(&record)) {
      mSelectedId = 0;
      BuildFilterMenu();
      FillList();
      return;
    }
    if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
    if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
    available = Loose(kFeWaitBox, true) != nullptr;
  }
  if (!available) {
    EndModal(kFeBoxFailed);
    return;
  }
  // The scrapped id is cleared first, then menu and list are rebuilt from the reloaded cache, so
  // that counts and rows lose the record together.
  mSelectedId = 0;
  BuildFilterMenu();
  FillList();
}

GREGISTER_CLASS(VInventoryDlg, "VInventoryDlg", "GDialog");

// ---- the entry points ----

namespace {
// Loads both caches behind a box the player can cancel. The garage comes first, and if it gives
// nothing the parts are not asked for.
bool CachesReady() {
  return gFeCaches.garage && gFeCaches.parts && gFeCaches.garage->Get(kFeWaitCancelBox, true) &&
         gFeCaches.parts->Get(kFeWaitCancelBox, true);
}
}  // namespace

void Inventory_Open() {
  if (!CachesReady()) return;
  GUI* made = FeCreateNamedDialog("Inventory", "VInventoryDlg", CurrentPageRoot());
  if (!made) return;
  if (made->IsA("VInventoryDlg")) {
    // Plain browsing has nothing to confirm, so the OK button is disabled and hidden;
    // Inventory_AddToTrade turns it on.
    if (GUI* ok = made->FindChild("<OK>")) {
      ok->Enable(0);
      ok->Show(0);
    }
    FeRunModalBox(made, nullptr, 0);
  }
  GDestroyWidget(made);
}

// Runs the dialog as a picker and returns 1 when the player confirms with a record selected. The
// records in ignore, already offered, are left out, and members of assemblies are not listed.
// Without out nothing is picked.
int Inventory_AddToTrade(PartRecord* out, int32_t* outCount, const PartRecord* ignore, int32_t ignoreCount) {
  if (!CachesReady()) return 0;
  GUI* made = FeCreateNamedDialog("Inventory", "VInventoryDlg", CurrentPageRoot());
  if (!made) return 0;
  int picked = 0;
  if (made->IsA("VInventoryDlg")) {
    auto* dialog = static_cast<VInventoryDlg*>(made);
    if (GUI* title = dialog->FindChild("<TITLE>")) title->SetText(GString("Add To Trade"));
    if (GUI* ok = dialog->FindChild("<OK>")) {
      ok->Enable(1);
      ok->Show(1);
    }
    dialog->SetTopLevelOnly(true);
    // Stored before the first build, so that the offered records never show.
    dialog->SetIgnoreList(ignore, ignoreCount);
    dialog->BuildFilterMenu();
    dialog->FillList();
    // The selection must be read before the dialog is destroyed below; GetSelectedRecord copies it
    // into the caller's record.
    if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst && out) picked = dialog->GetSelectedRecord(out, outCount);
  }
  GDestroyWidget(made);
  return picked;
}

// Asks the price, compares it with the cash, lets the player confirm, repairs, then requests the
// car's damage again. Returns 1 after a successful repair; 0 covers missing data, too little cash,
// a "no" and a failed request alike.
int Inventory_RepairCar(uint32_t carInstanceId) {
  if (!carInstanceId || !gFeCaches.persona || !gFeCaches.persona->Get(kFeWaitCancelBox, true)) return 0;
  const int64_t cash = gFeCaches.persona->GetCash(kFeWaitCancelBox, true);
  static DbStatusWord word{0};
  gDb->getPartCost(carInstanceId, &word);
  FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtRepairAll"), 1, nullptr);
  const intptr_t result = word.load();
  if (!result || DbIsStatusCode(result)) return 0;
  // The cost is copied out because the result is freed on both paths below, before a message box
  // waits for the player.
  const int64_t cost = reinterpret_cast<const DbPartCost*>(result)->cost;
  if (cash < cost) {
    gDb->freePartCost(result);
    FeMessageBox(kFeBoxCancel,
                 FeFormatString("%s\nThe cost is %s", Str(Txt("kTxtLoadingFailureNotEnoughMoney")).c_str(),
                                Str(Money(cost)).c_str()),
                 Txt("kTxtRepairAll"));
    return 0;
  }
  const GString question = FeFormatTextById(Id("kTxtProceedWithRepair"), "car", Str(Money(cost)).c_str());
  gDb->freePartCost(result);
  if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtRepairAll")) != kFeBoxFirst) return 0;
  gDb->repairPart(carInstanceId, kCarType, &word);
  if (!FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtRepairAll"), 1, nullptr) || word.load() != DB_SUCCESS)
    return 0;
  gDb->loadCarDamage(carInstanceId, &word);
  FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtRepairAll"), 1, nullptr);
  const uint32_t page = VInterface::GetCurrentId();
  // The cash and, for the active car, its data have changed, so their caches are dropped under the
  // current page's id.
  gFeCaches.persona->Invalidate(page);
  if (IsCurrentCar(carInstanceId) && gFeCaches.car) gFeCaches.car->Invalidate(page);
  return 1;
}

namespace {

// What the boxes of one car sale share. Inventory_ScrapCar passes its address as the box's user
// data, and AskScrapValue and SellToJunkyard get it back through StepOf.
struct tScrapStep {
  uint32_t carId = 0;
  DbStatusWord word{0};
  int64_t value = 0;
};

tScrapStep* StepOf(GUI* box) { return box ? reinterpret_cast<tScrapStep*>(box->mUserData) : nullptr; }

void ShowScrapError(intptr_t status, const char* titleKey) {
  FeShowDbStatusError(status, Txt(titleKey), TimeoutErrors());
}

// The value box's start: ask the junkyard and wait on the answer with the box up. An answer ends
// the box with 4; a refusal is told and the box stays until the player closes it.
void AskScrapValue(GUI* box) {
  tScrapStep* step = StepOf(box);
  if (!step) return;
  box->SetCursor(3);
  gDb->getScrapValue(step->carId, &step->word);
  FeWaitForPending(&step->word, 10, box);
  const intptr_t result = step->word.load();
  if (result && !DbIsStatusCode(result)) {
    // Kept in the step because the answer is freed here, while the price is needed later for the
    // question.
    step->value = reinterpret_cast<const DbScrapValue*>(result)->value;
    gDb->freeScrapValue(result);
    // The player may have closed the box during the wait. A result already set must stand, or a
    // cancel would turn into an answer.
    if (box->mResult == 0) box->EndModal(kFeBoxThird);
    return;
  }
  ShowScrapError(result, "kTxtScrapCar");
}

// Start function of the second box: sells the car and waits with the box up. kFeBoxThird reports
// success to Inventory_ScrapCar.
void SellToJunkyard(GUI* box) {
  tScrapStep* step = StepOf(box);
  if (!step) return;
  gDb->scrapCar(step->carId, &step->word);
  FeWaitForPending(&step->word, 10, box);
  const intptr_t result = step->word.load();
  if (result == DB_SUCCESS) {
    box->EndModal(kFeBoxThird);
    return;
  }
  // The waiting box is ended before the error is shown.
  box->EndModal(kFeBoxFailed);
  ShowScrapError(result, "kTxtScrapCar");
}

}  // namespace

// Sells a car in two stages: the first box fetches its value, then after a yes/no question the
// second carries out the sale. Each box reports success as kFeBoxThird, and any other result gives
// 0. Dropping caches and forgetting the active car are left to the caller.
int Inventory_ScrapCar(const tCarRef& car) {
  if (!car.instanceId) {
    FeShowDbStatusError(DB_INVALID_CAR, Txt("kTxtScrapCar"), nullptr);
    return 0;
  }
  // The word lives past a box the player closed early: the database thread may still answer it.
  static tScrapStep step;
  // The step is static and keeps the last sale's values, so id, value and word are set anew before
  // the first box uses them.
  step.carId = car.instanceId;
  step.value = 0;
  step.word.store(0);
  if (FeMessageBox(kFeBoxCancel, Txt("kTxtCalculatingValue"), Txt("kTxtScrapCar"), AskScrapValue, 0.0f,
                   reinterpret_cast<intptr_t>(&step)) != kFeBoxThird)
    return 0;
  const char* name = Parts_GetCarName(car);
  const GString question =
      FeFormatTextById(Id("kTxtAreYouSureScrap"), name ? name : "", Str(Money(step.value)).c_str());
  if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtScrapCar")) != kFeBoxFirst) return 0;
  return FeMessageBox(kFeBoxWait, Txt("kTxtPleaseWait"), Txt("kTxtScrapCar"), SellToJunkyard, 0.0f,
                      reinterpret_cast<intptr_t>(&step)) == kFeBoxThird
             ? 1
             : 0;
}

// Asks for confirmation, then destroys the part. Returns 1 on DB_SUCCESS alone; a "no", a part
// without an id and a failed request all give 0, and the caller drops the caches.
int Inventory_ScrapPart(const PartRecord* part) {
  if (!part || !part->mPartId) return 0;
  const GString question =
      FeFormatTextById(Id("kTxtPerDelete"), FIELD(*part, mAptName).c_str(), FIELD(*part, mDisplayName).c_str());
  if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtScrapPart")) != kFeBoxFirst) return 0;
  static DbStatusWord word{0};
  gDb->destroyPart(part->mPartId, &word);
  // The refusal is told once, under the scrap title.
  FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr);
  const intptr_t result = word.load();
  if (result == DB_SUCCESS) return 1;
  ShowScrapError(result, "kTxtScrapPart");
  return 0;
}
