// The car and part viewers and the car-component picker (declared in inventory.h).
#include <cstring>
#include <string>

#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/femsgbox.h"
#include "frontend/feinterface.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/vcar.h"
#include "frontend/vpartview.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "screens/inventory.h"
#include "screens/workshop.h"
#include "shell/gmesetup.h"

namespace {

// Shows a car or a part in modal dialogs and lets the player pick one component of a car. The
// entry points take or fetch a record, create a named dialog over the current page's root, run it
// to its end and then destroy it. The car dialog and the component list work from their own copy
// of the car, so the caller's record isn't needed once it is set. Choices travel as indices into
// that copy's part array, kept as item data and checked against partCount before use. Index 0
// stands for the vehicle itself.
constexpr const char kVehicleLabel[] = "Vehicle";

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }

// A text that fills its whole field may have no terminating zero, so the read stops at the field's
// size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Callers read parts[0] on the strength of this test.
bool HasParts(const CarRecord* car) { return car && car->parts && car->partCount; }

// Only the first car of a result counts; a null or empty result gives null.
const CarRecord* CarOf(const DbCarListResult* copy) { return copy && copy->count && copy->car ? copy->car : nullptr; }

// Widgets are kept by id and looked up at each use. Id 0 marks a part the dialog's layout lacks.
GUI* Part(uint32_t id) { return id ? GGetWidget(id) : nullptr; }

VPartView* AsPartView(GUI* widget) {
  return widget && widget->IsA("VPartView") ? static_cast<VPartView*>(widget) : nullptr;
}

// The 3D view asks for its car: the viewer's copy, under the current car's reference with the
// viewer's car's ids and skin.
int VCarInventoryDlg_GetCarDef(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_GETCARDEF || !a) return 0;
  // The handler sits on the car view deep inside the dialog, so the owner is found by climbing the
  // parents.
  GUI* up = widget;
  while (up && !up->IsA("VCarInventoryDlg")) up = up->mParent;
  const CarRecord* car = up ? static_cast<VCarInventoryDlg*>(up)->Car() : nullptr;
  if (!car || !HasParts(car)) return 0;
  // Starting from the active car keeps its values in whatever fields the lines below do not set.
  tCarRef ref = GmeSetup_ActiveCar();
  // The first part is the vehicle. With a part id the reference gets both ids; without one it is
  // named by the branded id alone.
  const PartRecord& vehicle = car->parts[0];
  if (vehicle.mPartId)
    ref.SetIds(vehicle.mPartId, vehicle.mBrandedPartId);
  else
    ref.SetVehicle(vehicle.mBrandedPartId);
  ref.skinId = car->skin.skinId;
  ref.skinByte = static_cast<uint8_t>(car->skin.value56);
  *reinterpret_cast<tCarRef*>(a) = ref;
  // The record is lent, not copied: it lives until the dialog's next SetCar or its destruction.
  if (b) reinterpret_cast<tVCarAsk*>(b)->car = car;
  return 1;
}

GUI* CurrentPageRoot() {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  return page ? page->GetRoot() : nullptr;
}

}  // namespace

// ---- VCarInventoryDlg ----

VCarInventoryDlg::~VCarInventoryDlg() {
  DbFreeCarList(reinterpret_cast<intptr_t>(mCar));
  mCar = nullptr;
}

int VCarInventoryDlg::IsA(const char* name) const {
  return name && std::strcmp(name, "VCarInventoryDlg") == 0 ? 1 : GDialog::IsA(name);
}

// The old copy is freed before the new one is made, so the argument must not point into this
// dialog's own car. False for a null car or when no copy could be made.
bool VCarInventoryDlg::SetCar(const CarRecord* car) {
  DbFreeCarList(reinterpret_cast<intptr_t>(mCar));
  mCar = car ? DbCopyCar(car) : nullptr;
  return mCar != nullptr;
}

const CarRecord* VCarInventoryDlg::Car() const { return CarOf(mCar); }

int VCarInventoryDlg::InitParts() {
  const int r = GDialog::InitParts();
  auto id = [this](const char* name) {
    GUI* part = FindChild(name);
    return part ? part->mID : 0u;
  };
  // A name not found leaves id 0, which later lookups turn into null, so a layout may omit parts.
  mFilterId = id("<FILTER>");
  mMenuId = id("<MENU>");
  mPartViewId = id("<PARTVIEW>");
  mNameId = id("<NAME>");
  if (GUI* menu = Part(mMenuId)) {
    // A pop-up only.
    menu->Enable(0);
    menu->Show(0);
  }
  // Only a layout with a camera holding a car view gets the handler; others simply have no 3D view
  // to answer.
  if (GUI* camera = FindChild("<CAMERA>"))
    if (GUI* car = camera->FindChild("<CAR>")) car->AddHandler(QLEVENT_GETCARDEF, VCarInventoryDlg_GetCarDef);
  return r;
}

// SetCar has to come first, since the menu, the part view and the name are filled from the copy
// here. Without a car the name is blank.
void VCarInventoryDlg::Open() {
  GDialog::Open();
  const CarRecord* car = Car();
  std::string name;
  if (car) {
    if (GUI* menu = Part(mMenuId); menu && menu->IsA("VWorkShopMenu")) static_cast<VWorkShopMenu*>(menu)->BuildForCar(car, 1);
    if (VPartView* view = AsPartView(Part(mPartViewId))) view->ShowCarData(const_cast<CarRecord*>(car));
    name = Field(car->name, sizeof car->name);
  }
  if (GUI* text = Part(mNameId)) text->SetText(GString(name.c_str()));
}

// With 40 parts, index 5 shows parts[5] and its type name, while 0, -1 or 40 shows the whole car
// under the vehicle label.
void VCarInventoryDlg::ShowChoice(intptr_t partIndex) {
  const CarRecord* car = Car();
  VPartView* view = AsPartView(Part(mPartViewId));
  GUI* filter = Part(mFilterId);
  if (!car || !view || !filter) return;
  // An index the car does not have (a stale menu) shows the whole car rather than a stray record.
  if (partIndex >= 1 && static_cast<uint64_t>(partIndex) < car->partCount) {
    const PartRecord& part = car->parts[partIndex];
    view->ShowPart(&part);
    filter->SetText(GString(Field(part.mAptName, sizeof part.mAptName).c_str()));
  } else {
    view->ShowCarData(const_cast<CarRecord*>(car));
    filter->SetText(GString(kVehicleLabel));
  }
}

void VCarInventoryDlg::OnFilter() {
  GUI* menu = Part(mMenuId);
  if (!Car() || !menu || !menu->IsA("VWorkShopMenu")) return;
  const int32_t handle = static_cast<GMenu*>(menu)->TrackPopup();
  // A zero handle means nothing was chosen, and the view stays as it is.
  if (!handle) return;
  ShowChoice(GMenu::GetItemData(handle));
}

void VCarInventoryDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // The test of mFilterId keeps a child with id 0 from matching a filter button the layout lacks.
  if (child && type == BEVENT_PRESSED && child->mID == mFilterId && mFilterId) OnFilter();
  GDialog::OnChildNotify(child, type, a, b);
}

int VCarInventoryDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Once mResult is set the dialog is already ending, so a further change event neither ends it
  // again nor repeats the message.
  if (type == kFeEventCarChanged && mResult == 0) {
    const CarRecord* car = Car();
    const uint32_t current = GmeSetup_ActiveCar().instanceId;
    // The current id must be nonzero, or a shown record without a part id would match when there
    // is no active car.
    if (HasParts(car) && current && car->parts[0].mPartId == current) {
      EndModal(3);
      FeMessageBox(kFeBoxOk, GString("Your car has changed."), GString(""));
    }
  }
  return GDialog::HandleEvent(type, a, b);
}

GREGISTER_CLASS(VCarInventoryDlg, "VCarInventoryDlg", "GDialog");

// ---- VCarComponentList ----

VCarComponentList::~VCarComponentList() { FreeCar(); }

void VCarComponentList::FreeCar() {
  DbFreeCarList(reinterpret_cast<intptr_t>(mCar));
  // Clearing the pointer keeps the next SetCar or the destructor from freeing the same copy twice.
  mCar = nullptr;
}

int VCarComponentList::IsA(const char* name) const {
  return name && std::strcmp(name, "VCarComponentList") == 0 ? 1 : GListBox::IsA(name);
}

const CarRecord* VCarComponentList::Car() const { return CarOf(mCar); }

GColor VCarComponentList::GetItemColor(GSystem* system, int32_t row, int32_t column) {
  // The category headers are disabled rows, so they take this colour even while the list itself is
  // enabled.
  if ((mStyle & GS_DISABLE) || IsDisabled(row)) return GColor(0xff5fffffu);
  return GListBox::GetItemColor(system, row, column);
}

void VCarComponentList::SetCar(const CarRecord* car) {
  // The rows hold indices into the old copy, so they go before it does. A null car leaves the list
  // empty.
  RemoveAll();
  FreeCar();
  mCar = car ? DbCopyCar(car) : nullptr;
  const CarRecord* mine = Car();
  if (!mine) return;
  // A zero type is an empty slot and is skipped. The loop below runs over exactly these three
  // rows, so its bound must follow the table.
  struct tCategory {
    const char* title;
    uint32_t types[3];
  };
  static const tCategory kCategories[] = {{"kTxtPower", {36001, 37001, 4001}},
                                          {"kTxtHandling", {15001, 5001, 1001}},
                                          {"kTxtAerodynamics", {2001, 0, 0}}};
  for (int32_t category = 0; category < 3; ++category) {
    // A header cannot be picked: its row is disabled and carries no part index.
    const int32_t row = AddRow();
    // The -1 in the first cell is how the picker tells a header from a part.
    SetItem(GListItem("", -1), row, 0);
    SetItem(GListItem(Txt(kCategories[category].title), category), row, 2);
    SetItemDisabled(row, true);
    // A part type the car lacks may yield a negative index, which AddComponent rejects without
    // adding a row.
    for (uint32_t type : kCategories[category].types)
      if (type) AddComponent(category, DbCarPartTypeIndex(mine, type, 1));
  }
}

void VCarComponentList::AddComponent(int32_t category, int32_t partIndex) {
  const CarRecord* car = Car();
  if (!car || !car->parts || partIndex < 0 || static_cast<uint32_t>(partIndex) >= car->partCount) return;
  const PartRecord& part = car->parts[partIndex];
  const int32_t row = AddRow();
  // The first cell's data is the part index for component and sub-part rows alike; the picker
  // reads nothing else. A component has its type name in column 1, a sub-part in column 0.
  SetItem(GListItem("", partIndex), row, 0);
  SetItem(GListItem(GString(Field(part.mAptName, sizeof part.mAptName).c_str()), partIndex), row, 1);
  SetItem(GListItem("", category), row, 2);
  SetItem(GListItem(GString(Field(part.mDisplayName, sizeof part.mDisplayName).c_str())), row, 3);
  for (uint32_t i = 0; i < car->partCount; ++i) {
    const PartRecord& sub = car->parts[i];
    // Only direct children are listed. The second test skips a part that names itself as its
    // parent.
    if (sub.mParentIndex != partIndex || static_cast<int32_t>(i) == partIndex) continue;
    const std::string name = Field(sub.mAptName, sizeof sub.mAptName);
    // Past the sub-parts already placed whose type names sort at or before this one: equal names
    // keep the order of the car's part array.
    int32_t at = row + 1;
    // This is an insertion sort below the component's row, which was the last row when the loop
    // began. With "Brake" and "Pad" placed, "Disc" passes "Brake", stops at "Pad" and goes between
    // them.
    for (; at < GetRowCount(); ++at) {
      const GListItem* cell = GetItem(at, 0);
      const intptr_t index = cell ? cell->mData : -1;
      if (index < 0 || static_cast<uint64_t>(index) >= car->partCount) break;
      const PartRecord& other = car->parts[index];
      if (GListModel::CompareTexts(GString(Field(other.mAptName, sizeof other.mAptName).c_str()),
                                   GString(name.c_str())) > 0)
        break;
    }
    // When no name sorts later, the position equals the row count and the sub-part goes at the
    // end.
    InsertRow(at);
    SetItem(GListItem(GString(name.c_str()), static_cast<intptr_t>(i)), at, 0);
    SetItem(GListItem(GString(Field(sub.mDisplayName, sizeof sub.mDisplayName).c_str()), static_cast<intptr_t>(i)),
            at, 3);
  }
}

GREGISTER_CLASS(VCarComponentList, "VCarComponentList", "GListBox");

// ---- the entry points ----

void Inventory_ShowCarRecord(const CarRecord* car, int show3D) {
  if (!HasParts(car)) return;
  GUI* made = FeCreateNamedDialog(show3D ? "InventoryCar3D" : "InventoryCar", "VCarInventoryDlg", CurrentPageRoot());
  if (!made) return;
  if (made->IsA("VCarInventoryDlg")) {
    auto* dialog = static_cast<VCarInventoryDlg*>(made);
    // Without a copy the dialog is never run, only destroyed below.
    if (dialog->SetCar(car)) {
      FeRunModalBox(dialog, nullptr, 0);
      dialog->SetCar(nullptr);
    }
  }
  GDestroyWidget(made);
}

void Inventory_ShowCar(uint32_t carKey, uint32_t secondKey, int show3D) {
  // Without the player's car key the second key names a stock car of the local database.
  const intptr_t result = FeRunCarRequestDialog(carKey ? 0 : secondKey, carKey, 0);
  // The result is either a status code or a pointer in the same integer, so it must be tested
  // before the cast.
  if (!result || DbIsStatusCode(result)) return;
  if (const CarRecord* car = CarOf(reinterpret_cast<const DbCarListResult*>(result))) Inventory_ShowCarRecord(car, show3D);
  // The fetched list is freed only after the modal dialog has returned.
  if (FeWaitDb().freeCarList) FeWaitDb().freeCarList(result);
}

namespace {
// "PartView" over the current page showing the part within its array; nothing without the dialog.
void RunPartView(int32_t index, const PartRecord* parts, int32_t count) {
  GUI* dialog = FeCreateNamedDialog("PartView", "GDialog", CurrentPageRoot());
  if (!dialog) return;
  // The view gets the caller's array, not a copy, so the array must stay alive until the modal run
  // ends.
  if (VPartView* view = AsPartView(dialog->FindChild("<PARTVIEW>"))) view->ShowPartAt(index, parts, count);
  FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
}
}  // namespace

void Inventory_ShowPart(uint32_t partId, GUI*) {
  if (!partId) return;
  const intptr_t result = FeRunPartDialog(partId, 0);
  if (!result || DbIsStatusCode(result)) return;
  const auto* list = reinterpret_cast<const DbCatalogPartList*>(result);
  for (uint32_t i = 0; list->records && i < list->count; ++i)
    if (list->records[i].mPartId == partId) {
      // The whole list goes along with the position of the match, so the view knows the part's
      // place in it.
      RunPartView(static_cast<int32_t>(i), list->records, static_cast<int32_t>(list->count));
      break;
    }
  // The free waits until the loop is over because the dialog shows the records of this very list.
  if (FeWaitDb().freePart) FeWaitDb().freePart(result);
}

void Inventory_ShowPartRecord(const PartRecord* part) {
  // A lone record is passed as an array of one.
  if (part) RunPartView(0, part, 1);
}

// Returns 1 only when the dialog closes with its first button on a row that holds a part;
// otherwise out is left untouched.
int Inventory_SelectCarComponent(const CarRecord* car, PartRecord* out) {
  GUI* dialog = FeCreateNamedDialog("InvSelCarComp", "GDialog", CurrentPageRoot());
  if (!dialog) return 0;
  int picked = 0;
  GUI* part = dialog->FindChild("<LIST>");
  if (part && part->IsA("VCarComponentList")) {
    auto* list = static_cast<VCarComponentList*>(part);
    list->SetCar(car);
    if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      // The row's index refers to the list's own copy, not to the caller's car, and that copy goes
      // with the dialog.
      const CarRecord* mine = list->Car();
      const int32_t row = list->GetCurSel();
      const GListItem* cell = row >= 0 ? list->GetItem(row, 0) : nullptr;
      // A header's row holds no index: nothing is picked.
      if (mine && cell && cell->mData >= 0 && static_cast<uint64_t>(cell->mData) < mine->partCount) {
        // The record is copied out before the dialog is destroyed. A null out still reports the
        // pick.
        if (out) *out = mine->parts[cell->mData];
        picked = 1;
      }
    }
  }
  GDestroyWidget(dialog);
  return picked;
}
