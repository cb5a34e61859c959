/*
 * Runs the parts shop dialog from opening to payment. Catalog_Open creates the widget, Prepare
 * reads the car's block family and builds the filter menu, and SetPartType starts both the page
 * fetch and the database request. HandleEvent stores whichever reply comes in and calls FillList,
 * which adds rows only once both are held. Selecting a row sets mSelectedPart and the buttons, and
 * Purchase or Install then post blocking requests and invalidate the shared caches. Database calls
 * go through the gDb table, and a result is either a status code or a pointer this dialog must
 * free.
 */
#include "screens/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "catalog/dbapt.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbcatlist.h"
#include "catalog/dbparts.h"
#include "cars/parts.h"
#include "db/dbparts.h"
#include "frontend/feerrors.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vpartview.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/ginetio.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "screens/garage.h"
#include "shell/gmesetup.h"

// The quoted names are the ones IsA answers to, and Catalog_Open creates its dialog by the name
// "VCatalog", so the spellings must stay in step.
GREGISTER_CLASS(VCatalog, "VCatalog", "GDialog");
GREGISTER_CLASS(VCatalogList, "VCatalogList", "GListBox");

// Static because CompareRows is handed to the list as a plain function and has no dialog to read
// the direction from. Prepare puts it back to +1.
int32_t VCatalog::sSortDirection = 1;

namespace {

// Part types of the filter menu's three categories, and the ones never offered as a filter.
constexpr uint32_t kEngine = 36001, kEngineBlock = 160001, kChassis = 20001;
constexpr uint32_t kNeverOffered[] = {kChassis, 340666, 350666};
// The web-address table's key of the offer page (one branded part id per line).
constexpr uint32_t kOfferPageKey = 58;
// The list's columns.
enum : int32_t { kColBrand = 0, kColFamily = 1, kColGrade = 2, kColModel = 3, kColPrice = 4, kColumns = 5 };
// The grade's mark, one byte each (never re-encoded: the fonts draw code 171 as the mark).
constexpr char kGradeMark = static_cast<char>(171);
// The tint of the sorted column: alpha 0x10 over a dark violet.
constexpr uint32_t kTintColour = 0x103f007f;
// The cursor shown while a search runs.
constexpr int32_t kBusyCursor = 3;

// These two wrappers fix the trailing arguments at 0 so that the database functions fit the
// shorter signatures of tCatalogDb.
int GetCatalogParts(uint32_t type, DbStatusWord* w) { return DbGetCatalogList(type, w, 0, 0, 0); }
int PurchasePart(uint32_t branded, uint32_t persona, uint32_t dealer, DbStatusWord* w) {
  return DbPurchase(branded, persona, dealer, 0, 0, w);
}

// Filled by position, so the order must match the fields of tCatalogDb. The three free functions
// share one signature: swapping them would still compile and would free results with the wrong
// function. A purchase replies with a car list, hence DbFreeCarList in the fourth place.
const tCatalogDb kRealDb = {GetCatalogParts,  DbFreePartResult, PurchasePart,       DbFreeCarList,
                            DbInstallPart,    DbInstallIntoSlot, DbSendPartOrder,   DbCopyPartTypeTree,
                            DbFreeCatalogList, DbAptGetRow,      DbAptAttachPoints, DbAttachPointName};
const tCatalogDb* gDb = &kRealDb;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
int32_t Id(const char* key) { return GFindTextId(key); }

// The record texts are fixed-size arrays that may be filled to the last byte with no terminator.
// strnlen stops at the zero or at the size, so a 4-byte field holding "ABCD" yields all four
// characters.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
// The member must be a real array: for a pointer, sizeof would give the pointer's size and cut the
// text.
#define FIELD(record, member) Field((record).member, sizeof (record).member)

// A cell of the list: its text, its value, and the row's place after the first sort pass, which
// breaks ties whichever way the list is sorted.
class VCatalogItem : public GListItem {
 public:
  VCatalogItem(const char* text, intptr_t data) : GListItem(text, data) {}
  int32_t mSequence = 0;
};

// The cast is unchecked, so only cells made by FillList may be passed in.
int32_t Sequence(const GListItem* item) { return static_cast<const VCatalogItem*>(item)->mSequence; }

// The catalogue's own tracked request: the status word is its own, the listing freed when nobody
// took it.
class VCatalogRequest : public FeDbRequest {
 public:
  // The free function is read from gDb when the request is made, and a later Catalog_SetDb does
  // not change it for a request already under way.
  explicit VCatalogRequest(uint32_t owner) : FeDbRequest(owner, gDb->freePartResult) {}
};


// Worn out means wear has reached a non-zero durability: 100 of 100 is broken, 99 of 100 is not. A
// durability of 0 never counts as broken, nor does an entry without a branded part id. Install
// replaces a broken part without sending it away first.
bool IsBroken(const PartRecord& p) {
  return p.mServiceable && p.mBrandedPartId && p.mDurability != 0 && p.mWear >= p.mDurability;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use here. Swap it only while no
// dialog holds a result, since results are freed through whichever table is current.
void Catalog_SetDb(const tCatalogDb* db) { gDb = db ? db : &kRealDb; }
const tCatalogDb& Catalog_Db() { return *gDb; }

// A result of 0 makes Prepare skip SetPartType, so the dialog opens with no type chosen.
uint32_t Catalog_MapPartType(uint32_t partType) {
  switch (partType) {
    case kChassis: return 0;
    case 350666: return 350001;
    case 340666: return 340001;
    default: return partType;
  }
}

// Works on the text in place and reports ids at once, without removing repeats: an id on two lines
// is reported twice. For the lines "12", "0", "x7" and "5 6" only 12 is reported, as "5 6" has a
// digit after the blank. A null text or callback does nothing.
void Catalog_ParseOfferIds(const char* text, void (*each)(uint32_t id, void* user), void* user) {
  if (!text || !each) return;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // One line: blanks, digits, then nothing but blanks and the CR of a CRLF end. Anything else
    // is junk, and an id past 32 bits cannot be a branded part: both are skipped.
    size_t i = 0;
    while (i < length && (p[i] == ' ' || p[i] == '\t')) ++i;
    uint64_t value = 0;
    bool digits = false, ok = true;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
      digits = true;
      value = value * 10 + static_cast<uint64_t>(p[i] - '0');
      if (value > UINT32_MAX) ok = false;
      // Pinned to 4294967296, the value stays above the limit and the next step is at most ten
      // times that plus 9, which fits in 64 bits however long the digits run. 4294967295 is still
      // accepted.
      if (value > UINT32_MAX) value = UINT32_MAX + uint64_t{1};  // stays out of range without overflowing
    }
    for (; i < length; ++i)
      if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r') ok = false;
    if (digits && ok && value != 0) each(static_cast<uint32_t>(value), user);
    // The last line may lack a line end; it has been handled by now, and there is nothing to step
    // over.
    if (!end) break;
    p = end + 1;
  }
}

// Blocks until the dialog closes, since Run is modal, and then destroys the widget. The type check
// comes before the cast because the named dialog might be created as another class.
void Catalog_Open(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId) {
  if (!VInterface::GetCurrentId()) return;
  GUI* widget = FeCreateNamedDialog("Catalog", "VCatalog", nullptr);
  if (!widget) return;
  if (widget->IsA("VCatalog")) static_cast<VCatalog*>(widget)->Run(partType, attachPoint, notifyWidgetId);
  GDestroyWidget(widget);
}

void Catalog_OpenAny() { Catalog_Open(0, 0, 0); }

// ---- VCatalogList ----

int VCatalogList::IsA(const char* name) const {
  return name && std::strcmp(name, "VCatalogList") == 0 ? 1 : GListBox::IsA(name);
}

// The tint goes on after the base background, which would otherwise paint over it. The column's
// bounds are moved by the drawing origin and cut to both the clip and the rectangle being redrawn,
// so a partial redraw does not tint pixels outside it a second time.
void VCatalogList::DrawStdBackground(GSystem* system, const GRect& rect) {
  GListBox::DrawStdBackground(system, rect);
  GUI* column = mTintColumn >= 0 ? GetColumnWidget(mTintColumn) : nullptr;
  if (!column) return;
  const GRect origin = system->GetOrigin();
  const GRect area = (column->mBounds + origin.GetTopLeft()) & (system->GetClip() & rect);
  if (area.width <= 0 || area.height <= 0) return;
  const GColor tint(kTintColour);
  system->FillRect(area, &tint, 1);
}

// ---- VCatalog: life ----

VCatalog::~VCatalog() {
  // The id list is plain memory, while the listing and the type tree go back to the database
  // layer. A status code held in place of a pointer must not be passed to a free function.
  FreeIdList();
  FreeCatalogList();
  if (mTypeTree && !DbIsStatusCode(mTypeTree)) gDb->freePartTypeTree(mTypeTree);
  mTypeTree = 0;
}

int VCatalog::IsA(const char* name) const {
  return name && std::strcmp(name, "VCatalog") == 0 ? 1 : GDialog::IsA(name);
}

// The base call comes first so that the children exist when their ids are looked up. Ids are kept
// rather than pointers, so each later use goes through Part and copes with a child that is absent.
int VCatalog::InitParts() {
  const int result = GDialog::InitParts();
  mListId = FindChildId("<LIST>");
  mPurchaseId = FindChildId("<PURCHASE>");
  mInstallId = FindChildId("<INSTALL>");
  mFilterId = FindChildId("<FILTER>");
  mMenuId = FindChildId("<MENU>");
  mCompatibleId = FindChildId("<COMPATIBLE>");
  mViewId = FindChildId("<VIEW>");
  mNoteId = FindChildId("<NOTE>");
  mNoteTextId = FindChildId("<NOTE_TEXT>");
  SetButtons(false, false);
  if (GUI* view = Part(mViewId)) view->Show(0);
  return result;
}

// Fetches are cancelled before the children go, and the zeroed handle makes HandleEvent ignore a
// report that still arrives.
void VCatalog::ReleaseParts() {
  GInetIO::CancelRequests(mID);
  mFetchHandle = 0;
  GDialog::ReleaseParts();
}

// An id of 0 stands for a child that was not found, and gives null without a search.
GUI* VCatalog::Part(uint32_t id) const { return id ? FindDescendantById(id) : nullptr; }

GListBox* VCatalog::List() const {
  GUI* list = Part(mListId);
  return list && list->IsA("GListBox") ? static_cast<GListBox*>(list) : nullptr;
}

// mCatalogList holds 0, a status code or a pointer, and only the pointer may be read as a listing.
// The result is valid until FreeCatalogList runs.
const DbCatalogPartList* VCatalog::Listing() const {
  return mCatalogList && !DbIsStatusCode(mCatalogList) ? reinterpret_cast<const DbCatalogPartList*>(mCatalogList)
                                                       : nullptr;
}

const DbAptSubtreeResult* VCatalog::Tree() const {
  return mTypeTree && !DbIsStatusCode(mTypeTree) ? reinterpret_cast<const DbAptSubtreeResult*>(mTypeTree) : nullptr;
}

// A linear search that returns a pointer into the tree held by this dialog. Null means either no
// tree or no such type.
const PartRecord* VCatalog::TreeType(uint32_t partType) const {
  const DbAptSubtreeResult* tree = Tree();
  if (!tree || !tree->records) return nullptr;
  for (uint32_t i = 0; i < tree->count; ++i)
    if (tree->records[i].mAptId == partType) return &tree->records[i];
  return nullptr;
}

void VCatalog::FreeIdList() {
  delete[] mIdList;
  mIdList = nullptr;
}

// Zeroing the field after the free lets SetPartType, HandleEvent and the destructor call this in
// turn without freeing twice.
void VCatalog::FreeCatalogList() {
  if (mCatalogList && !DbIsStatusCode(mCatalogList)) gDb->freePartResult(mCatalogList);
  mCatalogList = 0;
}

void VCatalog::SetButtons(bool purchase, bool install) {
  if (GUI* b = Part(mPurchaseId)) b->Enable(purchase ? 1 : 0);
  if (GUI* b = Part(mInstallId)) b->Enable(install ? 1 : 0);
}

// ---- running ----

int VCatalog::Prepare(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId) {
  const uint32_t mapped = Catalog_MapPartType(partType);
  sSortDirection = 1;
  mSortColumn = 4;
  mCarBlockFamily = 0;
  mPreferredAttachPoint = attachPoint;
  // With no widget named, the cache invalidations after a purchase name this dialog itself.
  mNotifyId = notifyWidgetId ? notifyWidgetId : mID;
  UpdateBlockFamily();
  if (!BuildFilterMenu()) return 0;
  if (GUI* compatible = Part(mCompatibleId)) {
    // The box starts checked when the car has a known block, so the first list shows just the
    // parts that fit it.
    compatible->DispatchEvent(BEVENT_SETCHECK, mCarBlockFamily != 0 ? 1 : 0, 0);
    compatible->Enable(mCarBlockFamily != 0 ? 1 : 0);
  }
  if (mapped != 0) SetPartType(mapped);
  return 1;
}

int32_t VCatalog::Run(uint32_t partType, uint32_t attachPoint, uint32_t notifyWidgetId) {
  if (!Prepare(partType, attachPoint, notifyWidgetId)) return 0;
  return FeRunModalBox(this, nullptr, 0);
}

// Starts from 0, so no active car, no car record or no engine part all leave the family unknown.
// The box is then cleared and disabled, as there is nothing to filter by. A known family enables
// the box but leaves the player's own choice of check as it is.
void VCatalog::UpdateBlockFamily() {
  mCarBlockFamily = 0;
  if (GmeSetup_ActiveCar().instanceId && gFeCaches.car) {
    if (const CarRecord* car = gFeCaches.car->Get(kFeWaitBox, true))
      if (const PartRecord* engine = DbCarFindPartByType(car, kEngine))
        mCarBlockFamily = DbPartBlockFamily(*engine);
  }
  GUI* compatible = Part(mCompatibleId);
  if (!compatible) return;
  if (mCarBlockFamily == 0) compatible->DispatchEvent(BEVENT_SETCHECK, 0, 0);
  compatible->Enable(mCarBlockFamily != 0 ? 1 : 0);
}

int VCatalog::BuildFilterMenu() {
  GUI* widget = Part(mMenuId);
  if (!widget || !widget->IsA("GMenu")) return 0;
  auto* menu = static_cast<GMenu*>(widget);
  // The tree is fetched once and kept, so a second call only rebuilds the menu items.
  if (!Tree()) {
    // Preset to a failure code, so a call that writes nothing is reported as an error instead of
    // being read as a pointer.
    intptr_t tree = DB_FAILURE;
    gDb->copyPartTypeTree(&tree);
    if (DbIsStatusCode(tree)) {
      const tFeErrorOverride overrides[] = {{DB_FAILURE, Id("kTxtDB_INTERNAL_ERROR")}, {0, 0}};
      FeShowDbStatusError(tree, Txt("kTxtCatalog"), overrides);
      return 0;
    }
    mTypeTree = tree;
  }
  menu->RemoveAllItems();
  Catalog_AddCategoryMenus(
      menu, [](GMenu* sub, uint32_t type, void* self) { static_cast<VCatalog*>(self)->AddTypeItems(sub, type); },
      this);
  // The menu stays disabled and hidden in the dialog; the filter button brings it up through
  // TrackPopup.
  menu->Enable(0);
  menu->Show(0);
  return 1;
}

void Catalog_AddCategoryMenus(GMenu* menu, void (*addType)(GMenu* sub, uint32_t partType, void* user), void* user) {
  struct Category {
    const char* title;
    uint32_t types[3];
  };
  // Each row has room for three top types, and a 0 marks an unused place that the loop below
  // skips.
  static const Category kCategories[] = {
      {"kTxtPower", {36001, 37001, 4001}},
      {"kTxtHandling", {15001, 5001, 1001}},
      {"kTxtAerodynamics", {2001, 0, 0}},
  };
  for (const Category& c : kCategories) {
    // The count before the append is the new item's position, which OpenSubMenu needs.
    const int32_t index = menu->GetItemCount();
    if (!menu->AddItem(Txt(c.title), 0, 0, 0)) continue;
    GMenu* sub = menu->OpenSubMenu(index);
    if (!sub) continue;
    for (uint32_t type : c.types)
      if (type) addType(sub, type, user);
  }
}

// Walks the type tree depth first. A type with children becomes a sub-menu holding them, and a
// type without children becomes an item carrying its type id, which the filter button passes to
// SetPartType. A type missing from the tree adds nothing.
void VCatalog::AddTypeItems(GMenu* menu, uint32_t partType) {
  const PartRecord* type = TreeType(partType);
  const DbAptSubtreeResult* tree = Tree();
  if (!menu || !type || !tree) return;
  const std::string name = FIELD(*type, mAptName);
  GMenu* sub = nullptr;
  bool hasChildren = false;
  for (uint32_t i = 0; i < tree->count; ++i) {
    const PartRecord& child = tree->records[i];
    // Skips the type's own row and a row that names itself as parent; either would make the
    // recursion endless.
    if (&child == type || child.mParentAptId != partType || child.mAptId == partType) continue;
    // The sub-menu is made at the first child found, so a type without children never leaves an
    // empty one behind.
    if (!hasChildren) {
      hasChildren = true;
      const int32_t index = menu->GetItemCount();
      if (!menu->AddItem(FeFormatTextById(Id("kTxtMultiParts"), name.c_str()), 0, 0, 0)) return;
      sub = menu->OpenSubMenu(index);
    }
    if (!sub) return;
    AddTypeItems(sub, child.mAptId);
    sub->SortItems(GMenu::CompareText);
  }
  // From here on the type is a leaf. The exclusion list is consulted only for leaves, so an
  // excluded type that had children would still appear as a sub-menu.
  if (hasChildren) return;
  for (uint32_t never : kNeverOffered)
    if (partType == never) return;
  menu->AddItem(GString(name.c_str()), 0, static_cast<intptr_t>(partType), 0);
}

// Both old results are dropped before FillList, so the list empties at once and no row of the
// previous type can be bought under the new one. The two requests then run side by side, and
// either may finish first.
void VCatalog::SetPartType(uint32_t partType) {
  mPartType = partType;
  FreeIdList();
  FreeCatalogList();
  FillList();
  // Done here explicitly because SelectPart returns early when there is no listing and so leaves
  // the buttons as they were.
  SetButtons(false, false);
  if (partType == 0) return;
  const PartRecord* row = gDb->aptFind(partType);
  if (!row) return;
  if (GUI* filter = Part(mFilterId)) filter->SetText(GString(FIELD(*row, mAptName).c_str()));
  // The address comes from the server: it is used only as a format with the one integer it may
  // take (anything else is no address, logged by the formatter).
  if (mFetchHandle) GInetIO::CancelRequest(mFetchHandle);
  // Cleared before the address is formed: if no address results, no old handle is left to keep the
  // dialog showing a search.
  mFetchHandle = 0;
  if (const auto url = Quelm_FormatUrl(kOfferPageKey, partType))
    mFetchHandle = GInetIO::Request(GString(url->c_str()), mID, 0);
  auto* request = new VCatalogRequest(mID);
  if (!request) return;
  gDb->getCatalogParts(partType, request->Word());
  // Replacing the id is what retires an earlier database request: its reply no longer matches in
  // HandleEvent, so the dialog does not take it.
  mCatalogRequestId = FeTrackRequest(request, 0.0f);
}

// ---- events ----

int VCatalog::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case IEVENT_DONE: {
      const auto* report = reinterpret_cast<const GInetResult*>(a);
      // Only the fetch now awaited counts. The test for 0 keeps a report with handle 0 from
      // matching when no fetch is running.
      if (!report || report->mHandle != mFetchHandle || !mFetchHandle) break;
      FreeIdList();
      if (report->mData && report->mLength > 0) {
        // The reply is counted by length, while Catalog_ParseOfferIds reads up to a zero, hence
        // the extra byte.
        mIdList = new char[static_cast<size_t>(report->mLength) + 1];
        std::memcpy(mIdList, report->mData, static_cast<size_t>(report->mLength));
        mIdList[report->mLength] = 0;
        FillList();
      }
      mFetchHandle = 0;
      break;
    }
    case IEVENT_FAILED: {
      const auto* report = reinterpret_cast<const GInetResult*>(a);
      if (!report || report->mHandle != mFetchHandle || !mFetchHandle) break;
      // Without the page no row can be listed, so the database request is given up too. Both
      // fields are cleared before the message box, so the busy cursor and the searching note do
      // not go on behind it.
      mFetchHandle = 0;
      mCatalogRequestId = 0;
      if (b >= 1 && b <= 3)
        FeMessageBox(kFeBoxOk, Txt("kTxtLoadingFailureServer"), Txt("kTxtCaldrevo"));
      break;
    }
    case kFeEventRequestDone:
      if (mCatalogRequestId && static_cast<uint32_t>(a) == mCatalogRequestId) {
        // The previous listing is freed before its pointer is overwritten. FillList then does
        // nothing visible if the page has not arrived yet, and the page's own arrival calls it
        // again.
        FreeCatalogList();
        mCatalogList = static_cast<intptr_t>(b);
        FillList();
        mCatalogRequestId = 0;
        return 1;  // the listing is ours now: the tracker must not free it
      }
      break;
    case kFeEventRequestFailed:
      if (mCatalogRequestId && static_cast<uint32_t>(a) == mCatalogRequestId) mCatalogRequestId = 0;
      break;
    default: break;
  }
  return GDialog::HandleEvent(type, a, b);
}

void VCatalog::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (id && id == mListId && child->IsA("GListBox")) {
    auto* list = static_cast<GListBox*>(child);
    if (type == LEVENT_SELCHANGED) {
      const int32_t row = list->GetCurSel();
      // The model cell carries the branded part id as its value, which links a row back to its
      // listing entry whatever the sort order.
      const GListItem* item = row >= 0 ? list->GetItem(row, kColModel) : nullptr;
      SelectPart(item ? static_cast<uint32_t>(item->mData) : 0);
    } else if (type == LEVENT_HEADERPRESSED) {
      const auto column = static_cast<int32_t>(a);
      // Pressing the current column flips the direction and another column starts at +1. This must
      // come before SortList, which overwrites mSortColumn. From the opening state, pressing the
      // price column gives -1, dearest first.
      sSortDirection = column == mSortColumn ? -sSortDirection : 1;
      SortList(column);
    } else if (type == WEVENT_ACCEPT) {
      // Accepting a row installs when the install button is enabled and otherwise falls back to
      // buying into storage.
      GUI* install = Part(mInstallId);
      if (!install || !install->IsEnabled())
        Purchase();
      else
        Install();
    }
  } else if (id && type == BEVENT_PRESSED && id == mPurchaseId) {
    Purchase();
  } else if (id && type == BEVENT_PRESSED && id == mInstallId) {
    Install();
  } else if (id && type == BEVENT_PRESSED && id == mFilterId) {
    GUI* menu = Part(mMenuId);
    if (menu && menu->IsA("GMenu")) {
      const int32_t handle = static_cast<GMenu*>(menu)->TrackPopup();
      if (handle) SetPartType(static_cast<uint32_t>(GMenu::GetItemData(handle)));
    }
  } else if (id && type == BEVENT_CHECKED && id == mCompatibleId) {
    // Changing the box filters the results already held; no new request is needed.
    FillList();
  }
  GDialog::OnChildNotify(child, type, a, b);
}

int VCatalog::OnSetCursor(GSystem* system) {
  // The cursor stays busy until both requests have ended, the same condition OnTick uses for its
  // searching note.
  if ((mFetchHandle || mCatalogRequestId) && system) {
    system->SetCursor(kBusyCursor);
    return 1;
  }
  return GDialog::OnSetCursor(system);
}

void VCatalog::OnTick(int32_t elapsed) {
  GDialog::OnTick(elapsed);
  GUI* noteText = Part(mNoteTextId);
  GListBox* list = List();
  GUI* note = Part(mNoteId);
  if (!noteText || !list || !note) return;
  // Null means the rows are shown; otherwise it names the note that takes their place. A running
  // search is tested first, so an empty list is not reported as "not found" while replies are
  // pending.
  const char* key = nullptr;
  if (mFetchHandle || mCatalogRequestId)
    key = "kTxtSearchingForParts";
  else if (mPartType == 0)
    key = "kTxtPleaseSelectPartForSearch";
  else if (list->GetRowCount() == 0)
    key = "kTxtCouldNotFindParts";
  list->Enable(key ? 0 : 1);
  list->Show(key ? 0 : 1);
  note->Show(key ? 1 : 0);
  noteText->Show(key ? 1 : 0);
  if (key) {
    const GString text = Txt(key);
    // Set only on a change: a text set every tick would lay the note out again every frame.
    const char* now = noteText->GetText().GetText();
    if (!now || !text.GetText() || std::strcmp(now, text.GetText()) != 0) noteText->SetText(text);
  }
}

// ---- the list ----

void VCatalog::FillList() {
  // Drops the selection while the old listing can still be searched. Without a listing this
  // returns early, and the stale id does no harm because Purchase and Install stop without one
  // too.
  SelectPart(0);
  GUI* compatible = Part(mCompatibleId);
  // A family of 0 means no filtering, which is the case when the box is unchecked or absent.
  const uint32_t family =
      compatible && compatible->DispatchEvent(BEVENT_GETCHECK, 0, 0) ? mCarBlockFamily : 0;
  GListBox* list = List();
  if (!list) return;
  list->RemoveAll();
  // The cells go straight into the table: its five columns must stand first.
  while (list->GetColumnCount() < kColumns && list->AddColumn() >= 0) {
  }
  if (GUI* view = Part(mViewId); view && view->IsA("VPartView")) {
    static_cast<VPartView*>(view)->Clear();
    view->Enable(0);
    view->Show(0);
  }
  const DbCatalogPartList* listing = Listing();
  if (!mIdList || !listing) return;
  // The listing's entries by branded part id, the first of each as DbCatalogFindApt finds it: a
  // page of n ids over a listing of m entries is then n + m steps, not n times m.
  std::unordered_map<uint32_t, const PartRecord*> byId;
  byId.reserve(listing->count);
  for (uint32_t i = 0; i < listing->count && listing->records; ++i) {
    const uint32_t id = listing->records[i].mBrandedPartId;  // a copy: the record's fields are packed
    byId.emplace(id, &listing->records[i]);
  }
  // The callback is a plain function pointer and cannot capture, so what it needs travels in this
  // struct. The pointers inside it are used only during the call below.
  struct Fill {
    VCatalog* self;
    GListBox* list;
    const std::unordered_map<uint32_t, const PartRecord*>* byId;
    uint32_t family;
  } fill{this, list, &byId, family};
  Catalog_ParseOfferIds(
      mIdList,
      [](uint32_t id, void* user) {
        auto& f = *static_cast<Fill*>(user);
        const auto found = f.byId->find(id);
        if (found == f.byId->end()) return;
        const PartRecord* e = found->second;
        const uint32_t entryFamily = DbPartBlockFamily(*e);
        // Parts without a family fit any engine and stay. With a car family of 5, entries of
        // family 0 and 5 are listed and one of family 7 is dropped.
        if (f.family != 0 && entryFamily != 0 && entryFamily != f.family) return;
        const int32_t row = f.list->GetRowCount();
        std::string family;
        if (entryFamily != 0) family = FIELD(*e, mEngineFamilyName) + " " + FIELD(*e, mEngineFamilyText3);
        const uint32_t rating = e->mRating;  // a copy: std::min would bind to the packed field
        // At most 64 marks are drawn, but the cell's value keeps the full rating: 100 shows 64
        // marks and still sorts above 80.
        const std::string grade(std::min<uint32_t>(rating, 64), kGradeMark);
        const GString price = FeFormatMoney(static_cast<double>(e->mRetailPrice), 1);
        const std::string cells[kColumns] = {FIELD(*e, mBrandName), family, grade, FIELD(*e, mModelName),
                                             price.GetText() ? price.GetText() : ""};
        // The values are what CompareRows uses for grade and price, so "900" and "1000" are
        // ordered as numbers rather than as text.
        const intptr_t values[kColumns] = {e->mBrandedPartId, static_cast<intptr_t>(entryFamily), e->mRating,
                                           e->mBrandedPartId, e->mRetailPrice};
        const int32_t before = f.list->GetRowCount();
        f.list->AddRow();
        // An unchanged count means the row was not added, and writing cells at that index would be
        // out of place.
        if (f.list->GetRowCount() == before) return;
        for (int32_t c = 0; c < kColumns; ++c) {
          auto* cell = new VCatalogItem(cells[c].c_str(), values[c]);
          if (!cell || f.list->mTable.SetCell(static_cast<uint32_t>(row), static_cast<uint32_t>(c), cell,
                                              GDeleteObject) != 0) {
            // A cell the table refused still belongs to this code. The half-filled row is removed
            // with it, and the cells already stored are left to the table, which was given
            // GDeleteObject for them.
            delete cell;
            f.list->RemoveRow(row);
            return;
          }
        }
      },
      &fill);
  SortList(mSortColumn);
}

// With direction +1 prices rise (100 before 250) but grades fall (5 before 3), so the first press
// on the grade column shows the best parts first. Missing cells sort last in either direction.
int32_t VCatalog::CompareRows(const GListItem* a, const GListItem* b, int32_t column) {
  if (!a || !b) return a ? -1 : (b ? 1 : 0);
  int32_t r = 0;
  if (column == kColGrade) {
    r = a->mData < b->mData ? sSortDirection : a->mData > b->mData ? -sSortDirection : 0;
  } else if (column == kColPrice) {
    r = a->mData < b->mData ? -sSortDirection : a->mData > b->mData ? sSortDirection : 0;
  } else {
    r = GListModel::CompareText(a, b, column) * sSortDirection;
    // The model pass returns before the tie-break because it is the pass that produces the
    // sequence numbers.
    if (column == kColModel) return r;
  }
  if (r != 0) return r;
  const int32_t sa = Sequence(a), sb = Sequence(b);
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// Sorts in two passes: first by model, noting each row's place in the cells of the target column,
// then by that column with the noted places settling ties. Two parts at the same price therefore
// appear in model order, which runs in the current direction. A column outside the table is
// ignored.
void VCatalog::SortList(int32_t column) {
  GListBox* list = List();
  if (!list || column < 0 || column >= kColumns) return;
  if (column != kColModel) {
    list->Sort(kColModel, CompareRows);
    for (int32_t row = 0; row < list->GetRowCount(); ++row)
      if (GListItem* item = list->GetItem(row, column)) static_cast<VCatalogItem*>(item)->mSequence = row;
  }
  list->Sort(column, CompareRows);
  const int32_t selected = list->GetCurSel();
  if (selected >= 0) list->EnsureVisible(selected);
  // DrawStdBackground reads this to know which column to tint.
  if (list->IsA("VCatalogList")) static_cast<VCatalogList*>(list)->mTintColumn = column;
  mSortColumn = column;
}

// ---- choosing and buying ----

bool VCatalog::MayInstall(const PartRecord& entry) const {
  if (!GmeSetup_ActiveCar().instanceId || !Tree()) return false;
  const PartRecord* type = TreeType(entry.mAptId);
  if (!type) return false;
  const uint32_t family = DbPartBlockFamily(entry);
  // Without a known block on the car, an engine part can go on only as a new block.
  if (mCarBlockFamily == 0 && type->mParentAptId == kEngine) return entry.mAptId == kEngineBlock;
  return family == 0 || family == mCarBlockFamily;
}

// An id of 0, or one the listing lacks, clears the selection, hides the view and disables both
// buttons. Otherwise buying is allowed at once and installing depends on MayInstall.
void VCatalog::SelectPart(uint32_t brandedPartId) {
  const DbCatalogPartList* listing = Listing();
  if (!listing) return;
  const PartRecord* entry = brandedPartId ? DbCatalogFindApt(listing, brandedPartId) : nullptr;
  if (GUI* view = Part(mViewId); view && view->IsA("VPartView")) {
    auto* partView = static_cast<VPartView*>(view);
    if (entry) partView->ShowPart(entry);
    else partView->Clear();
    view->Enable(entry ? 1 : 0);
    view->Show(entry ? 1 : 0);
  }
  if (!brandedPartId || !entry) {
    mSelectedPart = 0;
    SetButtons(false, false);
    return;
  }
  mSelectedPart = brandedPartId;
  SetButtons(true, MayInstall(*entry));
}

// Checks room and money before asking, then posts the purchase and waits for it. Each early return
// before the post leaves the player's money and storage untouched.
void VCatalog::Purchase() {
  const DbCatalogPartList* listing = Listing();
  if (!listing) return;
  if (!Inventory_CheckRoom(1, 1)) return;
  const PartRecord* entry = DbCatalogFindApt(listing, mSelectedPart);
  if (!entry) return;
  const int32_t cash = gFeCaches.persona ? gFeCaches.persona->GetCash(kFeWaitBox, true) : 0;
  // Both sides are widened to 64 bits so that a signed and an unsigned value cannot be compared
  // wrongly.
  if (static_cast<int64_t>(cash) < static_cast<int64_t>(entry->mRetailPrice)) {
    FeMessageBox(kFeBoxOk, Txt("kTxtDB_NOT_ENOUGH_MONEY"), Txt("kTxtCaldrevo"));
    return;
  }
  const GString price = FeFormatMoney(static_cast<double>(entry->mRetailPrice), 1);
  const GString question = FeFormatString("Purchase %s %s for %s?", FIELD(*entry, mDisplayName).c_str(),
                                          FIELD(*entry, mAptName).c_str(), price.GetText() ? price.GetText() : "");
  if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtCaldrevo")) != kFeBoxFirst) return;
  // The word must say "executing" before the post, since the wait watches it for the outcome.
  DbStatusWord status{DB_TASK_EXECUTING};
  gDb->purchase(mSelectedPart, GmeSetup_LocalPersonaId(), kCatalogDealer, &status);
  if (!FeWaitForRequest(&status, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr)) return;
  // The reply itself is not needed here, but it still has to be given back to the database layer.
  gDb->freePurchaseResult(status.load());
  // The part and the money have changed on the server side, so both caches are made to reload,
  // naming the widget chosen in Prepare.
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mNotifyId);
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mNotifyId);
}

// Returns 1 with the point to use, or 0 to abandon the installation. Types with no points, or
// whose list starts with 0 or -1, keep the preferred point and show no dialog.
int VCatalog::ChooseAttachPoint(uint32_t* attachPoint) {
  if (!attachPoint) return 0;
  *attachPoint = mPreferredAttachPoint;
  const int32_t* points = gDb->attachPoints(mPartType);
  if (!points || points[0] == 0 || points[0] == -1) return 1;
  GUI* dialog = VInterface::GetCurrentId() ? FeCreateNamedDialog("ChooseAttach", "GDialog", nullptr) : nullptr;
  if (!dialog) return 0;
  GUI* select = dialog->FindChild("<SELECT>");
  if (select && select->IsA("GComboBox")) {
    auto* combo = static_cast<GComboBox*>(select);
    int32_t chosen = 0;
    for (int32_t n = 0; points[n] != -1; ++n) {
      const auto id = static_cast<uint32_t>(points[n]);
      GString text = id == 10   ? Txt("kMenuCEDBASICFront001")
                     : id == 11 ? Txt("kMenuCEDBASICRear001")
                                : GString(gDb->attachPointName(id) ? gDb->attachPointName(id) : "");
      combo->AddItem(GListItem(text, static_cast<intptr_t>(id)));
      // The position in the array equals the position in the box, since one item is added per
      // point. With points 10, 11, -1 and 11 preferred, chosen becomes 1; a preferred point not in
      // the list leaves the first one selected.
      if (id == mPreferredAttachPoint) chosen = n;
    }
    combo->SetCurSel(chosen);
    if (FeRunModalBox(dialog, nullptr, 0) != kFeBoxFirst) {
      GDestroyWidget(dialog);
      return 0;
    }
    // The value is copied out before the dialog, which owns the items, is destroyed.
    if (const GListItem* item = combo->mCurSel >= 0 ? combo->GetItem(combo->mCurSel) : nullptr)
      *attachPoint = static_cast<uint32_t>(item->mData);
  }
  GDestroyWidget(dialog);
  return 1;
}

// Finds the slot on the car that matches the type and attachment point, then takes one of three
// routes: parent missing, slot empty or broken, or slot occupied by a working part. Cancelling any
// box before the first post changes nothing.
void VCatalog::Install() {
  const DbCatalogPartList* listing = Listing();
  if (!listing || !mSelectedPart) return;
  if (!Inventory_CheckRoom(1, 1)) return;
  const PartRecord* found = DbCatalogFindApt(listing, mSelectedPart);
  // Asked again because the button's state dates from the selection, while fitting an engine block
  // updates the family afterwards.
  if (!found || !MayInstall(*found)) return;
  const PartRecord entry = *found;  // the listing may be replaced while the boxes run
  const GString price = FeFormatMoney(static_cast<double>(entry.mRetailPrice), 1);
  const char* carName = Parts_GetCarName(GmeSetup_ActiveCar());
  const GString question =
      FeFormatString("Install %s %s\non your %s for %s?", FIELD(entry, mDisplayName).c_str(),
                     FIELD(entry, mAptName).c_str(), carName ? carName : "", price.GetText() ? price.GetText() : "");
  if (FeMessageBox(kFeBoxYesNo, question, Txt("kTxtCaldrevo")) != kFeBoxFirst) return;
  const int32_t cash = gFeCaches.persona ? gFeCaches.persona->GetCash(kFeWaitBox, true) : 0;
  if (static_cast<int64_t>(cash) < static_cast<int64_t>(entry.mRetailPrice)) {
    FeMessageBox(kFeBoxOk, Txt("kTxtDB_NOT_ENOUGH_MONEY"), Txt("kTxtCaldrevo"));
    return;
  }
  uint32_t point = 0;
  if (!ChooseAttachPoint(&point)) return;
  const CarRecord* car = gFeCaches.car ? gFeCaches.car->Get(kFeWaitCancelBox, true) : nullptr;
  if (!car || !car->parts) return;
  // Takes the first part whose type matches and whose attachment point equals the chosen one; -1
  // means none was found.
  int32_t slot = -1;
  for (uint32_t i = 0; i < car->partCount && slot < 0; ++i)
    if (DbAptMatches(car->parts[i].mAptId, mPartType) && car->parts[i].mAttachPointId == point)
      slot = static_cast<int32_t>(i);
  if (slot <= 0) return;
  const PartRecord& slotPart = car->parts[slot];
  const int32_t parentIndex = slotPart.mParentIndex;
  // The index comes from the record, so it is checked against the part count before it is used to
  // reach the parent.
  if (parentIndex <= 0 || static_cast<uint32_t>(parentIndex) >= car->partCount) return;
  // Copied out now because the waits below may replace the car record that slotPart refers to.
  const uint32_t slotPartId = slotPart.mPartId, parentPartId = car->parts[parentIndex].mPartId;
  const uint32_t persona = GmeSetup_LocalPersonaId();
  const int32_t pleaseWait = Id("kTxtPleaseWait"), installing = Id("kTxtInstalling"), title = Id("kTxtCaldrevo");
  DbStatusWord status{DB_TASK_EXECUTING};
  if (parentPartId == 0) {
    // The slot's parent is missing: buy the part, then put it in with the groups it needs.
    gDb->purchase(mSelectedPart, persona, kCatalogDealer, &status);
    if (!FeWaitForRequest(&status, pleaseWait, installing, 1, nullptr)) return;
    const intptr_t reply = status.load();
    // Stays 0 when the reply is a status code or holds no part; the install step is then skipped,
    // but the caches are still invalidated below. The id is copied before the reply is freed.
    uint32_t newPart = 0;
    if (!DbIsStatusCode(reply)) {
      const auto* bought = reinterpret_cast<const DbCarListResult*>(reply);
      if (bought->car && bought->car->parts && bought->car->partCount > 0) newPart = bought->car->parts[0].mPartId;
    }
    gDb->freePurchaseResult(reply);
    car = newPart ? gFeCaches.car->Get(kFeWaitCancelBox, true) : nullptr;
    if (car && car->parts && static_cast<uint32_t>(slot) < car->partCount) {
      // The same word serves a second request, so it must be set back to "executing" or the wait
      // would see the old result.
      status.store(DB_TASK_EXECUTING);
      gDb->installIntoSlot(newPart, car->parts, car->partCount, static_cast<uint32_t>(slot), &status);
      if (!FeWaitForRequest(&status, pleaseWait, installing, 1, nullptr)) return;
    }
  } else if (slotPartId == 0 || IsBroken(slotPart)) {
    gDb->installPart(mSelectedPart, persona, slotPartId, point, parentPartId, kCatalogDealer, car, &status);
    if (!FeWaitForRequest(&status, pleaseWait, installing, 1, nullptr)) return;
  } else {
    // Replacing a working engine block asks once more, before the old one is sent off.
    if (mPartType == kEngineBlock &&
        FeMessageBox(kFeBoxYesNo, Txt("kTxtWarnUninstEngine"), Txt("kTxtUninstall")) != kFeBoxFirst)
      return;
    // A working part is taken out by a request of its own first. The install that follows passes 0
    // as the slot's part, where the branch above passes the part it replaces.
    gDb->sendPartOrder(slotPartId, &status);
    if (!FeWaitForRequest(&status, pleaseWait, title, 0, nullptr)) return;
    car = gFeCaches.car->Get(kFeWaitBox, true);
    if (!car) return;
    status.store(DB_TASK_EXECUTING);
    gDb->installPart(mSelectedPart, persona, 0, point, parentPartId, kCatalogDealer, car, &status);
    if (!FeWaitForRequest(&status, installing, title, 1, nullptr)) return;
  }
  if (gFeCaches.car) gFeCaches.car->Invalidate(mNotifyId);
  if (gFeCaches.parts) gFeCaches.parts->Invalidate(mNotifyId);
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(mNotifyId);
  // Runs after the car cache is invalidated, so the family is read from the car with its new
  // block. Other part types cannot change it.
  if (mPartType == kEngineBlock) UpdateBlockFamily();
}
