// The workshop page: the current car's part tree behind a pop-up menu, the part in the chosen slot
// beside the storage's parts that fit it, and the actions that move parts between the two (install,
// remove, buy for an empty slot, scrap, repair); a schematic of the car with the slot's part lit,
// and the car's figures before and after the last change. Also the broken-part dialog that the
// navigation frame, the lobby and the race room open. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"
#include "frontend/vdbbase.h"
#include "frontend/vwidgets.h"
#include "gui/gdialog.h"
#include "gui/gstring.h"

class GMenu;
class GListBox;

// ---- part tests shared by the page and its actions ----

// Worn to its limit: serviceable, a real part with a brand, a non-zero wear limit reached.
bool WorkShop_IsWornOut(const PartRecord& part);
// Worth a repair: a real part that is not a worn-out serviceable one, with damage or a repair cost.
bool WorkShop_IsRepairable(const PartRecord& part);
// May go into a slot from the storage: not a serviceable part without an id or worn out.
bool WorkShop_IsWorkable(const PartRecord& part);

// The index of the slot's part in the car's part array: the first part whose type matches and
// whose attachment point is the slot's; 0 when none (the root never counts) or no car.
int32_t WorkShop_SlotIndex(const CarRecord* car, uint32_t type, uint32_t attachPoint);
// The part a slot part hangs under; null when its parent index lies outside the car's array.
const PartRecord* WorkShop_SlotParent(const CarRecord* car, int32_t slotIndex);
// Whether the slot's part may come off: serviceable with an id, and either no group or a group
// with another serviceable part under it.
bool WorkShop_CanRemove(const CarRecord* car, int32_t slotIndex);
// False only when both block families are set and differ.
bool WorkShop_FamiliesFit(const PartRecord& candidate, const PartRecord* slotParent);

// The handling rating by the summary's roll rate: tight below 3, medium below 6, else loose;
// empty for a null or invalid summary. The string is also returned.
GString& WorkShop_RatingText(GString& out, const DbPerfSummary* summary);
GString WorkShop_RatingText(const DbPerfSummary* summary);

// The schematic's view by the car's body kind: 0, 1, else 2.
int32_t WorkShop_ViewNumber(uint32_t bodyKind);
// A frame name from a record's picture format and its one integer; empty when the format is not
// one integer conversion (a record's text is never handed to printf as it stands).
std::string WorkShop_FrameName(const char* format, size_t size, int32_t value);
// The schematic's two frames for a slot part (null: the car alone), by the car's body kind; the
// system frame is "back" without a car. Empty part frame: no part picture.
struct tWorkShopFrames {
  std::string system;
  std::string part;
};
tWorkShopFrames WorkShop_SchematicFrames(const CarRecord* car, const PartRecord* slotPart);

// ---- the database entries the page posts through ----

struct tWorkShopDb {
  int (*installIntoSlot)(uint32_t partId, const PartRecord* parts, uint32_t count, uint32_t slotIndex,
                         DbStatusWord* status);                                   // 181
  int (*sendPartOrder)(uint32_t partId, DbStatusWord* status);                   // 182
  int (*destroyPart)(uint32_t partId, DbStatusWord* status);                     // 214
  int (*repairPart)(uint32_t partId, uint32_t aptId, DbStatusWord* status);      // 177
  int (*loadCarDamage)(uint32_t vehicleId, DbStatusWord* status);                // 743
  // The parts catalogue on a slot, run modally (the purchase and installation happen there).
  void (*openCatalog)(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId);
};
// Null restores the database layer's entries and the real catalogue.
void WorkShop_SetDb(const tWorkShopDb* db);
// The catalogue through the entry above.
void WorkShop_OpenCatalog(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId);

// ---- the storage column ----

// The storage parts that fit the slot: tinted rows (cell 1's data is the colour) for parts mounted
// on an assembly and for parts of another engine block family, which sort last.
class VWorkShopInventoryList : public VCombo {
 public:
  static constexpr uint32_t kAssemblyColour = 0xff7f7fff;
  static constexpr uint32_t kWrongFamilyColour = 0xff7f7f7f;

  explicit VWorkShopInventoryList(GUI* parent) : VCombo(parent) {}
  const char* GetClassName() const override { return "VWorkShopInventoryList"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnSelChange() override;

  void Fill(const DbCatalogPartList* parts, const PartRecord* slotParent, uint32_t partType);
  // The colour of a row (the query's low 16 bits; the column above is ignored); 0 untinted.
  uint32_t GetCellColor(uint32_t query) const;
  static int32_t CompareRows(const GListItem* a, const GListItem* b, int32_t column);
};

// ---- the page ----

class VWorkShop : public VDBPLAYERCAR {
 public:
  explicit VWorkShop(GUI* parent);
  const char* GetClassName() const override { return "VWorkShop"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnCarLoaded(uint32_t key, CarRecord* car) override;

  virtual void OnCar(const CarRecord* car);
  virtual void OnPerformance(const DbPerfSummary* summary);
  virtual bool IsBusy() const;

  void ResetPage();
  void FillPartMenu(const CarRecord* car);
  void FillCarList(const struct DbPartListResult* garage);
  void OnCarSelected();
  void ShowPartMenu();
  void SelectMenuItem(GMenu* menu, int32_t itemHandle);
  // The slot chosen from the part menu's item: its data indexes the car's part array.
  void SelectPartIndex(intptr_t index, uint32_t itemFlags);
  void SetPanel(int open);
  void RefreshInventory(const DbCatalogPartList* parts, uint32_t partType);
  void UpdateInventoryButtons();
  void UpdateInstalledPanel();
  void UpdateSchematic();
  void ShowPerformance(int32_t mode, const DbPerfSummary* previous, const DbPerfSummary* current);

  int InstallSelected();
  int RemoveInstalled();
  int BuyForSlot();
  int ScrapInstalled();
  int ScrapInventoryPart();
  int RepairInstalled();
  int RepairInventoryPart();
  bool CanRemove() const;
  bool ConfirmEngineRemoval() const;
  bool IsBlockFamilyCompatible() const;

  // The lookups, each from the selected slot, the selected storage row and the caches.
  const CarRecord* Car() const;
  const DbCatalogPartList* Inventory() const;
  const PartRecord* SlotPart() const;
  int32_t SlotIndex() const;
  const PartRecord* SlotParent() const;
  const PartRecord* SelectedInventoryPart() const;
  int32_t SelectedInventoryIndex() const;

  uint32_t mSlotType = 0, mSlotPoint = 0;
  uint32_t mSelectId = 0, mMenuId = 0, mCarsId = 0, mInstructionsId = 0, mInventoryId = 0, mRepairInvId = 0,
           mScrapInvId = 0, mScrapInstId = 0, mRepairInstId = 0, mRemoveId = 0, mInstallId = 0, mCatalogId = 0,
           mCompInstId = 0, mCompInvId = 0;
  int32_t mPanelOpen = 0;
  uint32_t mAeroId = 0, mHandlingId = 0, mPowerId = 0, mPerformanceId = 0, mNameId = 0;
  DbPerfSummary mPrevious{};
  DbPerfSummary mCurrent{};
  int32_t mMode = 2;

 private:
  GUI* Part(uint32_t id) const;
  VWorkShopInventoryList* InventoryList() const;
  // After an action: the storage for the type, the installed panel.
  void AfterChange(uint32_t partType);
};

// ---- the broken-part dialog ----

class VBrokenPartDlg : public GDialog {
 public:
  explicit VBrokenPartDlg(GUI* parent) : GDialog(parent) {}
  const char* GetClassName() const override { return "VBrokenPartDlg"; }
  int IsA(const char* name) const override;
  void Open() override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;

  // Empties "<PARTLIST>" and lists the car's broken parts in it, row 0 selected.
  void FillList(const CarRecord* car);

  uint32_t mPartListId = 0, mReplaceId = 0, mWorkshopId = 0, mAuctionId = 0;
};

// Opens the broken-part dialog over the current page when the current car has broken parts.
void WorkShop_ShowBrokenParts();
// Whether the car record says parts are missing or worn out.
bool WorkShop_CarHasBrokenParts(const CarRecord* car);
