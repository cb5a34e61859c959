// The player's belongings: the inventory dialog that lists the cars and the loose parts in the
// storage (filtered by a counting pop-up menu), the viewers of one car or one part, the picker of a
// car's components, and the repair and scrap operations that the garage, the frame and the pit
// share. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"
#include "gui/gstring.h"

struct CarRecord;
struct DbCarListResult;
struct DbCatalogPartList;
struct DbPartListResult;
struct PartRecord;
struct tCarRef;
class GMenu;
class VPartView;

// The database entries the inventory posts through and frees with: the database layer's, unless a
// test puts its own in (null restores them).
struct tInventoryDb {
  int (*getPartCost)(uint32_t partId, DbStatusWord* status);  // 740, a DbPartCost
  void (*freePartCost)(intptr_t result);
  int (*repairPart)(uint32_t partId, uint32_t aptId, DbStatusWord* status);  // 177
  int (*loadCarDamage)(uint32_t carId, DbStatusWord* status);                // 743
  int (*destroyPart)(uint32_t partId, DbStatusWord* status);                 // 214
  void (*getScrapValue)(uint32_t carId, DbStatusWord* status);               // 153, a DbScrapValue
  void (*freeScrapValue)(intptr_t result);
  void (*scrapCar)(uint32_t carId, DbStatusWord* status);  // 152
  int (*getCar)(uint32_t carId, DbStatusWord* status, int slotMode);  // 145, a DbCarListResult
  void (*freeCarList)(intptr_t result);
  int (*copyPartTypeTree)(intptr_t* out);  // a DbAptSubtreeResult, or a status code
  void (*freePartTypeTree)(intptr_t tree);
};
void Inventory_SetDb(const tInventoryDb* db);
const tInventoryDb& Inventory_Db();

// ---- the viewers ----

// A car in detail: its 3D model, its part menu and a part view. It owns a copy of the car for one
// modal run, and closes itself when the car it shows is the current car and that car changes.
class VCarInventoryDlg : public GDialog {
 public:
  explicit VCarInventoryDlg(GUI* parent) : GDialog(parent) {}
  ~VCarInventoryDlg() override;
  const char* GetClassName() const override { return "VCarInventoryDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void Open() override;

  // Takes a copy of the car (replacing any); false when no copy could be made.
  bool SetCar(const CarRecord* car);
  const CarRecord* Car() const;
  // What choosing a menu item does: index 0 (the title, a category, a separator) the whole car
  // under "Vehicle", an index of a part that part under its type name.
  void ShowChoice(intptr_t partIndex);

  DbCarListResult* mCar = nullptr;
  uint32_t mFilterId = 0, mMenuId = 0, mPartViewId = 0, mNameId = 0;

 private:
  void OnFilter();
};

// A car's power, handling and aerodynamics parts under their category headers, each part followed
// by its sub-parts in type-name order. The list owns a copy of the car.
class VCarComponentList : public GListBox {
 public:
  explicit VCarComponentList(GUI* parent) : GListBox(parent) {}
  ~VCarComponentList() override;
  const char* GetClassName() const override { return "VCarComponentList"; }
  int IsA(const char* name) const override;
  int InitParts() override { return GListBox::InitParts(); }
  GColor GetItemColor(GSystem* system, int32_t row, int32_t column) override;

  void SetCar(const CarRecord* car);
  void AddComponent(int32_t category, int32_t partIndex);
  const CarRecord* Car() const;

  DbCarListResult* mCar = nullptr;

 private:
  void FreeCar();
};

// Shows the car ("InventoryCar3D" with 3D set, else "InventoryCar") modally over the current page.
void Inventory_ShowCarRecord(const CarRecord* car, int show3D);
// Fetches the car behind the car wait dialog, then shows it as above.
void Inventory_ShowCar(uint32_t carKey, uint32_t secondKey, int show3D);
// Fetches the part with its members and shows it in "PartView"; nothing when the result lacks it.
void Inventory_ShowPart(uint32_t partId, GUI* owner);
// Shows one part record in "PartView".
void Inventory_ShowPartRecord(const PartRecord* part);
// The "InvSelCarComp" picker: 1 with the chosen part copied out, else 0.
int Inventory_SelectCarComponent(const CarRecord* car, PartRecord* out);

// ---- the inventory ----

class VInventoryDlg : public GDialog {
 public:
  static constexpr int32_t kFilterAll = 0;
  static constexpr int32_t kFilterCars = 101;
  static constexpr uint32_t kHeaderColour = 0xff000000u;
  static constexpr uint32_t kSubPartColour = 0xff7f7f7fu;

  explicit VInventoryDlg(GUI* parent) : GDialog(parent) {}
  ~VInventoryDlg() override;
  const char* GetClassName() const override { return "VInventoryDlg"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void Open() override;

  void Reset();
  void BuildFilterMenu();
  // The count of the type and of every type below it, with its items added to the menu.
  int32_t AddTypeCountItems(GMenu* menu, uint32_t type);
  void FillList();
  void AddCars();
  void AddParts();
  void ShowSelected();
  // 1 with the record (and, when asked, the count of the parts it carries), else 0.
  int GetSelectedRecord(PartRecord* out, int32_t* count);
  void RepairSelected();
  void ScrapSelected();
  // A copy of the records to leave out of the list and the counts.
  void SetIgnoreList(const PartRecord* records, int32_t count);
  bool Ignored(uint32_t id) const;
  void SetFilter(int32_t filter) { mFilterType = filter; }
  void SetTopLevelOnly(bool on) { mTopLevelOnly = on; }
  void SetSelectedId(uint32_t id) { mSelectedId = id; }

  // The list's order in the view "all": the part type ascending, then the text order.
  static int32_t CompareByType(const GListItem* a, const GListItem* b, int32_t column);

  uint32_t mFilterMenuId = 0, mFilterId = 0, mScrapId = 0, mRepairId = 0, mPartViewId = 0, mInventoryId = 0,
           mViewCarId = 0, mCapPartId = 0;
  int32_t mFilterType = 0;
  uint32_t mSelectedId = 0;
  intptr_t mPartTypeTree = 0;
  bool mTopLevelOnly = false;
  PartRecord* mIgnoreList = nullptr;
  int32_t mIgnoreCount = 0;

 private:
  GListBox* List() const;
  VPartView* View() const;
  const PartRecord* FindType(uint32_t type) const;
};

// The navigation frame's inventory: the dialog over the current page, without its OK.
void Inventory_Open();
// The trade window's pick: the dialog titled "Add To Trade", top-level parts only, the offered
// records left out. 1 with the picked record (and the parts it carries) copied out, else 0.
int Inventory_AddToTrade(PartRecord* out, int32_t* outCount, const PartRecord* ignore, int32_t ignoreCount);

// Repairs every part of the car after the player agreed to the cost: 1 when repaired.
int Inventory_RepairCar(uint32_t carInstanceId);
// Sells the car to the junkyard after the player agreed to its value: 1 when scrapped.
int Inventory_ScrapCar(const tCarRef& car);
// Destroys the loose part after the player agreed: 1 when destroyed.
int Inventory_ScrapPart(const PartRecord* part);
