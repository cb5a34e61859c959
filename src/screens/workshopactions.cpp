// The workshop's actions on parts: each checks the slot and the chosen storage part against the
// caches, asks where the change cannot be undone or surprises, makes its requests behind the wait
// box, then reloads the car and tells the caches.
#include <cstring>
#include <string>

#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "cars/parts.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "screens/catalog.h"
#include "screens/workshoppage.h"
#include "shell/gmesetup.h"

namespace {

constexpr uint32_t kEngineBlock = 160001;
constexpr uint32_t kBody = 2001, kChassis = 20001;
// Game text 31: the not-enough-money text, an argument of the cost box (never its format).
constexpr int32_t kNotEnoughMoneyText = 31;

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
// Record text fields are fixed arrays; strnlen stops at the array's end, so a field filled to its
// last byte without a terminator is still read within bounds.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
#define FIELD(record, member) Field((record).member, sizeof (record).member)

const tWorkShopDb kRealDb = {DbInstallIntoSlot, DbSendPartOrder, DbDestroyPart, DbRepairPart, DbLoadCarDamage,
                             Catalog_Open};
// The page's requests and the catalogue go through this table, so swapping the pointer redirects
// them without touching the actions.
const tWorkShopDb* gDb = &kRealDb;

// Posts through the entry and waits behind the box; true when the request ended in success.
template <typename Post>
bool Request(Post post, const char* titleKey) {
  // The word lives on this stack frame and the request writes to it through its address, so the
  // wait has to end before the return. What post returns is dropped: success is judged by the wait
  // alone.
  DbStatusWord status{DB_TASK_EXECUTING};
  post(&status);
  return FeWaitForRequest(&status, Id("kTxtPleaseWait"), Id(titleKey), 1, nullptr) != 0;
}

bool Yes(const GString& text, const char* titleKey) { return FeMessageBox(kFeBoxYesNo, text, Txt(titleKey)) == kFeBoxFirst; }

}  // namespace

// The pointer is kept, not the table's contents, so a table passed in must outlive its use. Null
// puts the real one back.
void WorkShop_SetDb(const tWorkShopDb* db) { gDb = db ? db : &kRealDb; }
void WorkShop_OpenCatalog(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId) {
  gDb->openCatalog(partType, attachPoint, notifyWidgetId);
}

// True means "go on". Only an engine block slot that holds a branded part raises the question; no
// slot, an empty slot or another type passes without a box.
bool VWorkShop::ConfirmEngineRemoval() const {
  const PartRecord* slot = SlotPart();
  if (!slot || !slot->mBrandedPartId || slot->mAptId != kEngineBlock) return true;
  return FeMessageBoxById(kFeBoxYesNo, Id("kTxtWarnUninstEngine"), Id("kTxtUninstall")) == kFeBoxFirst;
}

void VWorkShop::AfterChange(uint32_t partType) {
  RefreshInventory(Inventory(), partType);
  UpdateInstalledPanel();
}

// Returns 1 only when the request succeeded and the page was redrawn; a failed check, a declined
// question or a failed request gives 0.
int VWorkShop::InstallSelected() {
  const PartRecord* slot = SlotPart();
  const PartRecord* chosen = SelectedInventoryPart();
  if (!slot || !slot->mServiceable || !chosen || !WorkShop_IsWorkable(*chosen) || !chosen->mPartId ||
      !chosen->mServiceable || !IsBlockFamilyCompatible())
    return 0;
  // Copies: the caches may drop their blocks while the boxes run.
  const PartRecord part = *chosen;
  // A stored part with a parent belongs to an assembly, so the user is asked before it is taken
  // from there. If the assembly itself is not in the storage list there is nothing to name, and no
  // question is asked.
  if (part.mParentPartId) {
    const DbCatalogPartList* parts = Inventory();
    const PartRecord* assembly = nullptr;
    for (uint32_t i = 0; parts && parts->records && i < parts->count && !assembly; ++i)
      if (parts->records[i].mPartId == part.mParentPartId) assembly = &parts->records[i];
    if (assembly) {
      const CarRecord* car = Car();
      const char* listed = Parts_GetCarName(GmeSetup_ActiveCar());
      // The loaded car's own name comes first; the listed name of the active car stands in while
      // the car cache is empty, and an empty text if there is neither.
      const std::string carName = car ? FIELD(*car, name) : std::string(listed ? listed : "");
      const GString question =
          FeFormatTextById(Id("kTxtWarnPartOnAssembly"), FIELD(*assembly, mDisplayName).c_str(), carName.c_str());
      if (!Yes(question, "kTxtCaldrevo")) return 0;
    }
  }
  if (!ConfirmEngineRemoval()) return 0;
  if (gFeCaches.parts) gFeCaches.parts->Get(kFeWaitBox, true);
  // Car and index are looked up anew, not taken from slot: the boxes above ran in between, and the
  // array slot points into may be gone. Index 0 means that the slot was not found.
  const CarRecord* car = Car();
  const int32_t index = SlotIndex();
  if (!car || index == 0 || !part.mPartId || !car->parts[index].mServiceable) return 0;
  if (!Request([&](DbStatusWord* w) {
        return gDb->installIntoSlot(part.mPartId, car->parts, car->partCount, static_cast<uint32_t>(index), w);
      }, "kTxtCaldrevo"))
    return 0;
  // The car comes first, because RefreshInventory reads the slot and its parent from the car
  // cache.
  ReloadCar(kFeWaitBox);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
  RefreshInventory(gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true))
                                   : nullptr,
                   part.mAptId);
  UpdateInstalledPanel();
  return 1;
}

// Takes the installed part out of the car and leaves it selected in the storage list.
int VWorkShop::RemoveInstalled() {
  if (!CanRemove() || !ConfirmEngineRemoval()) return 0;
  const PartRecord* slot = SlotPart();
  if (!slot || !slot->mPartId || !slot->mServiceable) return 0;
  // Copied before the request: both values are needed after ReloadCar, when slot may no longer
  // point at a live record.
  const uint32_t partId = slot->mPartId, type = slot->mAptId;
  if (!Request([&](DbStatusWord* w) { return gDb->sendPartOrder(partId, w); }, "kTxtUninstall")) return 0;
  ReloadCar(kFeWaitBox);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
  RefreshInventory(gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true))
                                   : nullptr,
                   type);
  UpdateInstalledPanel();
  // RefreshInventory has selected the first row; the removed part is now found by its id and
  // selected instead. Without a row for it the first selection stays.
  if (GUI* w = FindDescendantById(mInventoryId); w && w->IsA("GComboBox")) {
    auto* combo = static_cast<GComboBox*>(w);
    const int32_t row = combo->FindItemData(static_cast<intptr_t>(partId));
    if (row >= 0 && combo->SetCurSel(row)) {
      combo->OnSelChange();
      UpdateInventoryButtons();
    }
  }
  return 1;
}

// Returns 1 once the catalogue has closed and the page is redrawn, whether or not something was
// bought. A filled slot must be removable first, and group types are not bought as such.
int VWorkShop::BuyForSlot() {
  const PartRecord* slot = SlotPart();
  if (!slot) return 0;
  if (slot->mPartId && !CanRemove()) return 0;
  if (slot->mAptId == 0 || DbAptIsGroup(slot->mAptId)) return 0;
  const uint32_t type = slot->mAptId, point = slot->mAttachPointId;
  // Kept on the stack, since no member may be read after the catalogue until the page is known to
  // exist still.
  const uint32_t self = mID;
  gDb->openCatalog(type, point, self);
  if (GGetWidget(self) != this) return 0;  // the page went while the catalogue ran
  const CarRecord* car = gFeCaches.car ? gFeCaches.car->Get(kFeWaitBox, true) : nullptr;
  FillPartMenu(car);
  UpdateInstalledPanel();
  OnPerformance(car ? &car->summary : nullptr);
  RefreshInventory(Inventory(), mSlotType);
  return 1;
}

int VWorkShop::ScrapInstalled() {
  const PartRecord* slot = SlotPart();
  if (!slot || !ConfirmEngineRemoval()) return 0;
  // Looked up again because the question may have run a box since the first look.
  slot = SlotPart();
  if (!slot || !slot->mServiceable || !slot->mPartId) return 0;
  const PartRecord part = *slot;
  if (part.mAptId == kEngineBlock) {
    if (!ConfirmEngineRemoval()) return 0;
  } else {
    const GString question =
        FeFormatTextById(Id("kTxtPerDelete"), FIELD(part, mAptName).c_str(), FIELD(part, mDisplayName).c_str());
    if (!Yes(question, "kTxtScrapPart")) return 0;
  }
  // Scrapping an installed part takes two requests in this order: it leaves the car, then it is
  // destroyed. The second is made only if the first succeeded.
  if (!Request([&](DbStatusWord* w) { return gDb->sendPartOrder(part.mPartId, w); }, "kTxtScrapPart")) return 0;
  if (!Request([&](DbStatusWord* w) { return gDb->destroyPart(part.mPartId, w); }, "kTxtScrapPart")) return 0;
  ReloadCar(kFeWaitBox);
  // The cash is read from the persona cache, so scrapping drops that one as well as the parts.
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
  RefreshInventory(gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true))
                                   : nullptr,
                   part.mAptId);
  UpdateInstalledPanel();
  return 1;
}

int VWorkShop::ScrapInventoryPart() {
  const PartRecord* chosen = SelectedInventoryPart();
  if (!chosen || !chosen->mPartId) return 0;
  const DbCatalogPartList* parts =
      gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true)) : nullptr;
  if (!parts || !parts->records || parts->count == 0) return 0;
  const uint32_t partId = chosen->mPartId;
  const PartRecord* found = nullptr;
  // The part has to be in the list just read with a wait; if it has gone, nothing is asked or
  // sent.
  for (uint32_t i = 0; i < parts->count && !found; ++i)
    if (parts->records[i].mPartId == partId) found = &parts->records[i];
  if (!found) return 0;
  const PartRecord part = *found;
  const GString question =
      FeFormatTextById(Id("kTxtPerDelete"), FIELD(part, mAptName).c_str(), FIELD(part, mDisplayName).c_str());
  if (!Yes(question, "kTxtScrapPart")) return 0;
  if (!Request([&](DbStatusWord* w) { return gDb->destroyPart(partId, w); }, "kTxtCaldrevo")) return 0;
  // The car is not reloaded here: the part lay in storage, so its slots stay as they were.
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mID);
  RefreshInventory(gFeCaches.parts ? reinterpret_cast<const DbCatalogPartList*>(gFeCaches.parts->Get(kFeWaitBox, true))
                                   : nullptr,
                   part.mAptId);
  UpdateInstalledPanel();
  return 1;
}

int VWorkShop::RepairInstalled() {
  const PartRecord* slot = SlotPart();
  // A worn-out part is refused even if damaged. Otherwise damage or a repair cost is enough, so a
  // damaged part with cost 0 goes through.
  if (!slot || WorkShop_IsWornOut(*slot) || !slot->mPartId || !(slot->mDamage || slot->mRepairCost)) return 0;
  const uint32_t partId = slot->mPartId, type = slot->mAptId, cost = slot->mRepairCost;
  const int32_t cash = gFeCaches.persona ? gFeCaches.persona->GetCash(kFeWaitBox, true) : 0;
  // Cash is signed and the cost unsigned; compared directly, a cash of -1 would become 4294967295
  // and pass. Widened to 64 bits, cash 500 against cost 750 is refused and 750 against 750 is
  // accepted.
  if (static_cast<int64_t>(cash) < static_cast<int64_t>(cost)) {
    const GString notEnough = FeTextById(kNotEnoughMoneyText);
    const GString money = FeFormatMoney(static_cast<double>(cost), 1);
    FeMessageBox(kFeBoxCancel,
                 FeFormatString("%s\nThe cost is %s", notEnough.GetText() ? notEnough.GetText() : "",
                                money.GetText() ? money.GetText() : ""),
                 Txt("kTxtRepair"));
    return 0;
  }
  DbStatusWord status{DB_TASK_EXECUTING};
  gDb->repairPart(partId, type, &status);
  const int ok = FeWaitForRequest(&status, Id("kTxtPleaseWait"), Id("kTxtRepair"), 1, nullptr);
  // Done before the answer is checked, so that the cash is read again after a failed request too.
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
  if (!ok) return 0;
  // For these two types the car's damage is loaded as well, before the car is reloaded. Its result
  // is not checked, as the repair itself has already succeeded.
  if (type == kBody || type == kChassis) {
    const uint32_t carId = GmeSetup_ActiveCar().instanceId;
    Request([&](DbStatusWord* w) { return gDb->loadCarDamage(carId, w); }, "kTxtRepair");
  }
  ReloadCar(kFeWaitBox);
  UpdateInstalledPanel();
  return 1;
}

// Unlike RepairInstalled, this does not compare cash and cost beforehand; a refusal shows only in
// the request's answer.
int VWorkShop::RepairInventoryPart() {
  const PartRecord* chosen = SelectedInventoryPart();
  if (!chosen || !WorkShop_IsRepairable(*chosen)) return 0;
  const uint32_t partId = chosen->mPartId, type = chosen->mAptId;
  DbStatusWord status{DB_TASK_EXECUTING};
  gDb->repairPart(partId, type, &status);
  const int ok = FeWaitForRequest(&status, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 1, nullptr);
  // The storage is read again whatever the answer: a refusal may still have changed the cash.
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
  if (gFeCaches.parts) {
    gFeCaches.parts->Invalidate(mID);
    gFeCaches.parts->Get(kFeWaitBox, true);
  }
  // Only the buttons and the part view are redrawn, not the rows, so the repaired part stays
  // selected.
  UpdateInventoryButtons();
  return ok ? 1 : 0;
}
