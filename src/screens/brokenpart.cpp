// The broken-part dialog: the current car's missing and worn-out parts, with a way to replace the
// chosen one from the catalogue, or to go to the workshop or the part auctions.
#include <cstring>
#include <string>

#include "catalog/dbparts.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "screens/workshop.h"
#include "screens/workshoppage.h"
#include "shell/gmesetup.h"

GREGISTER_CLASS(VBrokenPartDlg, "VBrokenPartDlg", "GDialog");

namespace {
// The car record's states that mean parts are missing (2) or worn out (3).
constexpr uint32_t kCarPartsMissing = 2, kCarPartWornOut = 3;

// Null without a cache or a car. Callers ask again each time instead of keeping the pointer, since
// the dialog itself invalidates the cache.
const CarRecord* CurrentCar(int kind) { return gFeCaches.car ? gFeCaches.car->Get(kind, true) : nullptr; }
}  // namespace

bool WorkShop_CarHasBrokenParts(const CarRecord* car) {
  return car && (car->state == kCarPartsMissing || car->state == kCarPartWornOut);
}

int VBrokenPartDlg::IsA(const char* name) const {
  return name && std::strcmp(name, "VBrokenPartDlg") == 0 ? 1 : GDialog::IsA(name);
}

// The list is emptied before the car is tested, so a null car leaves no old rows. The first row is
// selected when there is one, which gives Replace a part to work on at once.
void VBrokenPartDlg::FillList(const CarRecord* car) {
  GUI* w = mPartListId ? FindChildById(mPartListId) : nullptr;
  if (!w || !w->IsA("GListBox")) return;
  auto* list = static_cast<GListBox*>(w);
  list->RemoveAll();
  if (!car) return;
  if (WorkShop_AddBrokenParts(list, car, 0) > 0) list->SelectItem(0, 1);
}

void VBrokenPartDlg::Open() {
  GDialog::Open();
  // The ids must be found before FillList runs, because it looks its list up through mPartListId.
  mReplaceId = FindChildId("<REPLACE>");
  mWorkshopId = FindChildId("<WORKSHOP>");
  mAuctionId = FindChildId("<AUCTION>");
  mPartListId = FindChildId("<PARTLIST>");
  const CarRecord* car = CurrentCar(kFeWaitBox);
  FillList(car);
  if (!car) {
    EndModal(kFeBoxFailed);
    return;
  }
  if (GUI* name = FindChild("<CARNAME>")) name->SetText(GString(std::string(car->name, strnlen(car->name, sizeof car->name)).c_str()));
}

void VBrokenPartDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (type == BEVENT_PRESSED && id) {
    if (id == mReplaceId) {
      const CarRecord* car = CurrentCar(kFeWaitBox);
      GUI* w = mPartListId ? FindChildById(mPartListId) : nullptr;
      GListBox* list = w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr;
      const int32_t row = list ? list->GetCurSel() : -1;
      // No list, no chosen row or no item all end as null here, and the press then does nothing.
      const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
      // A row's value indexes the car's part array; anything outside it does nothing.
      if (car && car->parts && item && item->mData >= 0 && static_cast<uint64_t>(item->mData) < car->partCount) {
        const PartRecord& part = car->parts[item->mData];
        // Copied out before the catalogue opens, because the part lies inside the cached car
        // record, which may be replaced while the catalogue is up.
        const uint32_t type = part.mAptId, point = part.mAttachPointId;
        const uint32_t self = mID;
        WorkShop_OpenCatalog(type, point, self);
        // The id is looked up again before any member is touched; when it no longer names this
        // dialog, even the base class call is skipped.
        if (GGetWidget(self) != this) return;  // torn down while the catalogue ran
        if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
        // A replacement may change both the cash and the car, so both caches are dropped and the
        // list is filled from a newly fetched record.
        if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
        FillList(CurrentCar(kFeWaitBox));
      }
    } else if (id == mWorkshopId) {
      // Ends the modal run before asking for the new page; WorkShop_ShowBrokenParts destroys the
      // dialog once that run returns.
      EndModal(kFeBoxFirst);
      FeGotoPage("Workshop", 0, 1);
    } else if (id == mAuctionId) {
      EndModal(kFeBoxFirst);
      FeGotoPage("PartAuctions", 0, 1);
    }
  }
  GDialog::OnChildNotify(child, type, a, b);
}

// Does nothing unless the car is in one of the two broken states, an active car is set and the
// current page still exists.
void WorkShop_ShowBrokenParts() {
  const CarRecord* car = CurrentCar(kFeWaitBox);
  if (!WorkShop_CarHasBrokenParts(car) || GmeSetup_ActiveCar().IsEmpty()) return;
  if (!VInterface::GetCurrentId() || !GGetWidget(VInterface::GetCurrentId())) return;
  GUI* dialog = FeCreateNamedDialog("BrokenPart", "VBrokenPartDlg", nullptr);
  if (!dialog) return;
  FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
}
