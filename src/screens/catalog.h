// The parts catalogue: a modal dialog listing the branded parts on offer for one part type, where
// the player buys a part into the storage or buys and installs it on the current car. The offer
// comes from two requests side by side: the web server's offer page (one branded part id per
// line) and the database's catalogue listing of the type; a part is listed only when both name
// it. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"

struct CarRecord;
struct PartRecord;
struct DbCatalogPartList;
struct DbAptSubtreeResult;
class GMenu;

// The database entries the catalogue posts through and frees with: the database layer's, unless a
// test puts its own in (null restores them).
struct tCatalogDb {
  int (*getCatalogParts)(uint32_t partType, DbStatusWord* status);  // event 713, a DbCatalogPartList
  void (*freePartResult)(intptr_t result);
  int (*purchase)(uint32_t brandedPartId, uint32_t personaId, uint32_t dealerId, DbStatusWord* status);  // 176
  void (*freePurchaseResult)(intptr_t result);
  int (*installPart)(uint32_t brandedPartId, uint32_t personaId, uint32_t slotPartId, uint32_t attachPointId,
                     uint32_t parentPartId, uint32_t dealerId, const CarRecord* car, DbStatusWord* status);  // 768
  int (*installIntoSlot)(uint32_t partId, const PartRecord* parts, uint32_t count, uint32_t slotIndex,
                         DbStatusWord* status);  // 181
  int (*sendPartOrder)(uint32_t partId, DbStatusWord* status);  // 182
  int (*copyPartTypeTree)(intptr_t* out);  // a DbAptSubtreeResult, or a status code
  void (*freePartTypeTree)(intptr_t tree);
  const PartRecord* (*aptFind)(uint32_t partType);  // the loaded part-type table's row
  const int32_t* (*attachPoints)(uint32_t partType);  // ended by -1
  const char* (*attachPointName)(uint32_t pointId);
};
void Catalog_SetDb(const tCatalogDb* db);
const tCatalogDb& Catalog_Db();

// The dealer the catalogue buys from, passed to the database layer as it stands.
constexpr uint32_t kCatalogDealer = 14;

// Opens the catalogue on the part type (mapped as VCatalog::Run says) with the attachment point
// preselected; the widget id hears the cache invalidations (0: the dialog's own). Nothing without
// a current page. The workshop's way in.
void Catalog_Open(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId);
// The catalogue without a type: the player chooses one from the filter menu (the home page).
void Catalog_OpenAny();

// The part type the catalogue opens on: 20001 none, 340666 and 350666 their base types.
uint32_t Catalog_MapPartType(uint32_t partType);

// The offer page's ids in page order: one decimal id per line (a CR before the line end allowed);
// 0, junk and ids beyond 32 bits are skipped.
void Catalog_ParseOfferIds(const char* text, void (*each)(uint32_t id, void* user), void* user);

// Adds the parts filter's three categories (Power, Handling, Aerodynamics) to a menu, each a
// sub-menu that `addType` fills with the part types under the category's top types.
class GMenu;
void Catalog_AddCategoryMenus(GMenu* menu, void (*addType)(GMenu* sub, uint32_t partType, void* user), void* user);

// The list of "<LIST>": its sort column is tinted.
class VCatalogList : public GListBox {
 public:
  explicit VCatalogList(GUI* parent) : GListBox(parent) {}
  const char* GetClassName() const override { return "VCatalogList"; }
  int IsA(const char* name) const override;
  void DrawStdBackground(GSystem* system, const GRect& rect) override;

  int32_t mTintColumn = -1;
};

class VCatalog : public GDialog {
 public:
  explicit VCatalog(GUI* parent) : GDialog(parent) {}
  ~VCatalog() override;
  const char* GetClassName() const override { return "VCatalog"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;

  // The dialog's modal result; 0 when the filter menu cannot be built (the dialog never shows).
  int32_t Run(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId);
  // The steps of Run before the modal run (tests drive the dialog from here); 0 as Run.
  int Prepare(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId);

  void UpdateBlockFamily();
  int BuildFilterMenu();
  void AddTypeItems(GMenu* menu, uint32_t partType);
  void SetPartType(uint32_t partType);
  void FillList();
  void SortList(int32_t column);
  void SelectPart(uint32_t brandedPartId);
  // Whether the entry may go on the current car.
  bool MayInstall(const PartRecord& entry) const;
  void Purchase();
  void Install();
  // The attachment point to install at (in: the preferred one); 0 when the player cancelled.
  int ChooseAttachPoint(uint32_t* attachPoint);
  // The sort order of two cells of a column, by the process-wide direction.
  static int32_t CompareRows(const GListItem* a, const GListItem* b, int32_t column);
  // +1 or -1 for every catalogue; each construction sets +1.
  static int32_t sSortDirection;

  uint32_t mPartType = 0;
  uint32_t mPreferredAttachPoint = 0;
  uint32_t mCarBlockFamily = 0;
  uint32_t mSelectedPart = 0;
  int32_t mFetchHandle = 0;
  char* mIdList = nullptr;
  uint32_t mCatalogRequestId = 0;
  intptr_t mCatalogList = 0;
  uint32_t mListId = 0, mPurchaseId = 0, mInstallId = 0, mFilterId = 0, mMenuId = 0, mCompatibleId = 0,
           mViewId = 0, mNoteId = 0, mNoteTextId = 0;
  int32_t mSortColumn = 4;
  intptr_t mTypeTree = 0;
  uint32_t mNotifyId = 0;

 private:
  GUI* Part(uint32_t id) const;
  GListBox* List() const;
  const DbCatalogPartList* Listing() const;
  const DbAptSubtreeResult* Tree() const;
  const PartRecord* TreeType(uint32_t partType) const;
  void FreeIdList();
  void FreeCatalogList();
  void SetButtons(bool purchase, bool install);
};
