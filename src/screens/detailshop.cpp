/*
 * Lets the player fit the current car with a paint and optional parts, see the result on a copy,
 * and buy the differences. LoadOffers fetches the skins and a catalog list per option, then
 * FillFromCar copies the car and fills the combos. OnChoice writes each selection into that copy
 * and reprices it against the cached car, and Accept sends a request for whatever differs, then
 * refills the shop. The copy, its reference and the redraw flag are file-wide, because the car
 * view's hook is a free function that reads them. Offers must be loaded before FillFromCar can
 * show rows, and pointers into them die with FreeOffers.
 */
#include "screens/detailshop.h"

#include <algorithm>
#include <cstring>

#include "audio/audiocmn.h"
#include "cars/parts.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbcatlist.h"
#include "catalog/dbparts.h"
#include "catalog/dbphysics.h"
#include "catalog/dbvehicles.h"
#include "db/dbclass.h"
#include "db/dbparts.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vcar.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "screens/garage.h"

GREGISTER_CLASS(VDetailShop, "VDetailShop", "GWidget");

// The position of a type here is its option number, which also indexes mOffers, kOptionCombo and
// kOptionPrice; a change of order must be made in all of them.
const uint32_t kDetailOptionTypes[kDetailOptionCount] = {26001, 17001, 22001, 18001, 16001, 32001};
// The same types in the order their requests are sent. 17001 is option 1 but comes last here, so
// loops over this array look the option number up.
const uint32_t kDetailInstallOrder[kDetailOptionCount] = {26001, 22001, 18001, 16001, 32001, 17001};

namespace {

// The children, by index into mChildIds.
enum : int {
  // The values index both kChildNames and mChildIds, so the names must stay in this order: kHorn
  // is 7 and kChildNames[7] is "<HORN>".
  kPaint = 0, kPaintPrice = 1, kFog = 2, kFogPrice = 3, kRoll = 4, kRollPrice = 5, kTest = 6, kHorn = 7,
  kHornPrice = 8, kTint = 9, kTintPrice = 10, kDice = 11, kDicePrice = 12, kBar = 13, kBarPrice = 14,
};
constexpr const char* kChildNames[15] = {"<PAINT>", "<PAINT$>", "<FOG>",  "<FOG$>",  "<ROLL>",
                                         "<ROLL$>", "<TEST>",   "<HORN>", "<HORN$>", "<TINT>",
                                         "<TINT$>", "<DICE>",   "<DICE$>", "<BAR>",  "<BAR$>"};
// Combo and price text of each option, in the option order.
constexpr int kOptionCombo[kDetailOptionCount] = {kFog, kRoll, kHorn, kTint, kDice, kBar};
// Runs parallel to kOptionCombo: option 2 has its combo at kHorn and its price text at kHornPrice.
constexpr int kOptionPrice[kDetailOptionCount] = {kFogPrice, kRollPrice, kHornPrice, kTintPrice, kDicePrice, kBarPrice};
// The horn plays straight ahead at the listener at its normal pitch.
constexpr int32_t kHornDistance = 0;
constexpr int kHornPitch = 64, kHornDirection = 0;
constexpr size_t kHornBankMax = 24;

// The wrappers fix the trailing arguments, so that the functions fit the signatures of the table
// below.
int GetSkins(uint32_t vehicle, DbStatusWord* w) { return DbGetVehicleSkins(vehicle, w, 0); }
int GetCatalog(uint32_t apt, DbStatusWord* w) { return DbGetCatalogList(apt, w, 0, 0, 0); }
int Wait(DbStatusWord* w, int32_t text, int32_t title, int showError) {
  return FeWaitForRequest(w, text, title, showError, nullptr);
}
// Filled by position, so the entries must keep the field order of tDetailShopDb.
const tDetailShopDb kRealDb = {GetSkins,        DbFreeVehicleSkins,     GetCatalog,          DbFreePartResult,
                               DbSetVehicleSkin, DbInstallPart,          Wait,                AudioCmn_LoadHornBank,
                               AudioCmn_UnloadHornBank, AudioCmn_PlayHorn, AudioCmn_StopHorn};
const tDetailShopDb* gDb = &kRealDb;

// The edited car and reference, the redraw flag and the last shop made.
DbCarListResult* gEdited = nullptr;
tCarRef gEditedRef;
// Set when the look of the edited car changes and cleared by the next request that
// DetailShop_GetCar answers.
bool gRedraw = false;
uint32_t gShopId = 0;

// Every PartRecord pointer taken from the edited car is invalid after this. The pointer is nulled,
// so a second call does nothing.
void FreeEdited() {
  if (gEdited) DbFreeCarList(reinterpret_cast<intptr_t>(gEdited));
  gEdited = nullptr;
}
CarRecord* EditedCar() { return gEdited ? gEdited->car : nullptr; }

int32_t Id(const char* key) { return GFindTextId(key); }
// A null text becomes an empty string, since a std::string must not be built from a null pointer.
std::string Txt(const char* key) {
  const GString s = FeTextById(Id(key));
  return s.GetText() ? s.GetText() : "";
}
std::string Money(int64_t amount) {
  const GString s = FeFormatMoney(static_cast<double>(amount), 1);
  return s.GetText() ? s.GetText() : "";
}
// Record names are fixed-size arrays that may fill their whole width without a terminator, so the
// read is bounded by the size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The slot of a type in a car, empty or not (the first one).
PartRecord* SlotOf(const CarRecord* car, uint32_t apt) {
  // The record returned can be written through even though the car is const; OnChoice relies on
  // this, and does so only with the edited copy.
  if (!car || !car->parts) return nullptr;
  const int index = DbCarPartTypeIndex(car, apt, 1);
  return index >= 0 && static_cast<uint32_t>(index) < car->partCount ? &car->parts[index] : nullptr;
}
// The car's part of a type, only when a branded part is in the slot.
const PartRecord* PartOf(const CarRecord* car, uint32_t apt) {
  // A slot whose branded id is 0 counts as empty here, while SlotOf still returns it.
  const PartRecord* p = SlotOf(car, apt);
  return p && p->mBrandedPartId ? p : nullptr;
}
uint32_t Branded(const PartRecord* p) { return p ? p->mBrandedPartId : 0; }
int64_t ValueOf(const PartRecord* p) { return p ? static_cast<int64_t>(p->mValue) : 0; }

// A result word holds either a status code or a list pointer, so it is tested before the cast.
const DbSkinListResult* SkinList(intptr_t r) {
  return DbIsStatusCode(r) ? nullptr : reinterpret_cast<const DbSkinListResult*>(r);
}
// The result points into the list and is valid only until FreeOffers releases it.
const DbSkinRecord* FindSkin(const DbSkinListResult* list, uint32_t id) {
  if (!list || !list->records) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->records[i].skin.skinId == id) return &list->records[i].skin;
  return nullptr;
}

// Looks the widget up by id on each call and checks its class before the cast; id 0, a missing
// widget or another class gives null.
template <class T>
T* Child(uint32_t id, const char* cls) {
  GUI* w = id ? GGetWidget(id) : nullptr;
  return w && w->IsA(cls) ? static_cast<T*>(w) : nullptr;
}

// The price text goes into the item's tooltip, and the row's data is what SelectedData reads back
// later. A negative selection index selects nothing.
void FillCombo(GComboBox* combo, const std::vector<tDetailRow>& rows, int32_t selected) {
  if (!combo) return;
  if (GListBox* list = combo->GetListBox()) list->mListStyle |= LS_ITEMTOOLTIPS;
  combo->ResetContent();
  for (const tDetailRow& r : rows) {
    GListItem item(r.text.c_str(), r.data);
    item.mTipText = GString(r.second.c_str());
    item.mFlags = r.flags;
    combo->AddItem(item);
  }
  if (selected >= 0) combo->SetCurSel(selected);
}

// Gives 0 for a missing combo, for no selection and for the "none" row alike, so callers treat 0
// as nothing chosen.
intptr_t SelectedData(GComboBox* combo) {
  if (!combo || combo->mCurSel < 0) return 0;
  const GListItem* item = combo->GetItem(combo->mCurSel);
  return item ? item->mData : 0;
}

}  // namespace

// ---------------------------------------------------------------- rules

bool DetailShop_PaintOffered(uint32_t type) { return type == 1 || type == 4 || type == 5; }

uint32_t DetailShop_SkinPrice(const DbSkinRecord& skin) { return skin.value3; }
// Only the low byte is kept: 0x1234 gives 0x34.
uint8_t DetailShop_SkinByte(const DbSkinRecord& skin) { return static_cast<uint8_t>(skin.value56 & 0xff); }

// The car's own skin is listed even if its type is not offered. With skins of types 1, 2 and 5
// where the type 2 one is the car's, all three get rows and *selected is 1; were it not the car's,
// it would be left out.
std::vector<tDetailRow> DetailShop_PaintRows(const DbSkinListResult* skins, uint32_t ownSkinId, int32_t* selected) {
  std::vector<tDetailRow> rows;
  if (selected) *selected = -1;
  if (!skins || !skins->records) return rows;
  const std::string installed = "Installed";
  for (uint32_t i = 0; i < skins->count; ++i) {
    const DbSkinRecord& s = skins->records[i].skin;
    const bool own = s.skinId == ownSkinId;
    if (!own && !DetailShop_PaintOffered(s.value1)) continue;
    tDetailRow row;
    row.text = Field(s.name, sizeof s.name);
    row.data = static_cast<intptr_t>(s.skinId);
    row.second = own ? installed : Money(DetailShop_SkinPrice(s));
    // Taken before the push, the size equals the index the new row is about to get.
    if (own && selected) *selected = static_cast<int32_t>(rows.size());
    rows.push_back(row);
  }
  return rows;
}

// A tint's level is its physics row's weight class, as the car physics reads it too.
float DetailShop_TintFigure(const PartRecord& entry) {
  return static_cast<float>(DbPhysWord(entry.mPhysics, kPhysWeightClass));
}

// Without offers there are no rows at all, not even the "none" row. Otherwise each price is the
// difference to the part in the car: with a fitted part worth 200, an offer at 500 shows 300 and
// "none" shows -200.
std::vector<tDetailRow> DetailShop_OptionRows(const DbCatalogPartList* offers, const PartRecord* carPart,
                                              uint32_t optionType, int32_t* selected) {
  std::vector<tDetailRow> rows;
  if (selected) *selected = 0;
  if (!offers || !offers->records || offers->count == 0) return rows;
  const uint32_t own = Branded(carPart);
  tDetailRow none;
  none.text = Txt("kTxtNone");
  if (own) {
    none.second = Money(-ValueOf(carPart));
  } else {
    none.second = "Installed";
    none.flags = kDetailInstalledFlag;
  }
  rows.push_back(none);
  for (uint32_t i = 0; i < offers->count; ++i) {
    const PartRecord& e = offers->records[i];
    tDetailRow row;
    // The part's own name ("Roll bar"), the brand and model where it has none.
    row.text = Field(e.mPartName, sizeof e.mPartName);
    if (row.text.empty()) row.text = Field(e.mDisplayName, sizeof e.mDisplayName);
    row.data = static_cast<intptr_t>(e.mBrandedPartId);
    row.tint = DetailShop_TintFigure(e);
    if (own && e.mBrandedPartId == own) {
      row.flags = kDetailInstalledFlag;
      row.second = "Installed";
    } else {
      // Widened to signed 64 bits before subtracting, so a cheaper part gives a negative amount:
      // 100 against a fitted 250 is -150.
      row.second = Money(static_cast<int64_t>(e.mRetailPrice) - ValueOf(carPart));
    }
    rows.push_back(row);
  }
  if (optionType == kDetailTintType)  // kTxtNone stays first; the rest by rising figure, ties kept
    std::stable_sort(rows.begin() + 1, rows.end(), [](const tDetailRow& a, const tDetailRow& b) { return a.tint < b.tint; });
  // Searched only after the sort, because sorting moves the rows and an index noted earlier could
  // be wrong.
  if (selected)
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].flags & kDetailInstalledFlag) *selected = static_cast<int32_t>(r);
  return rows;
}

// Must agree with the prices in DetailShop_OptionRows. A null entry means the part is taken out
// and credits its value; the part already fitted costs 0 even if its retail price differs from its
// value.
int64_t DetailShop_OptionCost(const PartRecord* carPart, const PartRecord* entry) {
  const uint32_t own = Branded(carPart);
  if (own) {
    if (!entry) return -ValueOf(carPart);
    if (entry->mBrandedPartId == own) return 0;
    return static_cast<int64_t>(entry->mRetailPrice) - ValueOf(carPart);
  }
  return entry ? static_cast<int64_t>(entry->mRetailPrice) : 0;
}

// Unlike a part, the old paint earns no credit: another skin costs its full price, and the car's
// own skin or no choice costs 0.
int64_t DetailShop_PaintCost(uint32_t chosenSkin, uint32_t carSkin, uint32_t price) {
  return chosenSkin && chosenSkin != carSkin ? static_cast<int64_t>(price) : 0;
}

// Counts types, not values: a type filled only in the edited car adds 1, one filled only in the
// current car subtracts 1, and a swap counts 0. Two types filled and one emptied give 1.
int32_t DetailShop_RoomChange(const CarRecord* current, const CarRecord* edited) {
  int32_t change = 0;
  for (uint32_t type : kDetailInstallOrder) {
    const bool had = PartOf(current, type) != nullptr, has = PartOf(edited, type) != nullptr;
    change += (has && !had) ? 1 : (had && !has) ? -1 : 0;
  }
  return change;
}

// The name comes from the part's physics data and is accepted only if it is 1 to 24 ASCII letters
// or digits. A dot, slash or space, or a 25th character, gives an empty string, and TestHorn then
// plays nothing.
std::string DetailShop_HornBank(const PartRecord& entry) {
  // One character longer than the physics text, which leaves room for the terminator.
  char text[kPhysTextSize + 1];
  DbPhysText(entry.mPhysics, 1, text);
  const size_t n = std::strlen(text);
  if (n == 0 || n > kHornBankMax) return {};
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  return text;
}

// The pointer is kept, not the table's contents, so the table must outlive its use.
void DetailShop_SetDb(const tDetailShopDb* db) { gDb = db ? db : &kRealDb; }
const CarRecord* DetailShop_EditedCar() { return EditedCar(); }
const tCarRef& DetailShop_EditedRef() { return gEditedRef; }
bool DetailShop_RedrawPending() { return gRedraw; }

// ---------------------------------------------------------------- the shop

VDetailShop::VDetailShop(GUI* parent) : VDBPLAYERCAR(parent) { gShopId = mID; }

// Freeing the edited car also makes DetailShop_GetCar return 0, so the view is no longer handed
// the shop's copy. The horn is stopped before its bank is unloaded.
VDetailShop::~VDetailShop() {
  FreeOffers();
  gEditedRef.Clear();
  FreeEdited();
  gDb->stopHorn();
  gDb->unloadHorn();
  // A shop made later has already put its own id here, and that one must survive this destructor.
  if (gShopId == mID) gShopId = 0;
}

int VDetailShop::IsA(const char* name) const {
  return name && std::strcmp(name, "VDetailShop") == 0 ? 1 : VDBPLAYERCAR::IsA(name);
}

int VDetailShop::InitParts() {
  const int r = VDBPLAYERCAR::InitParts();
  for (int i = 0; i < 15; ++i) mChildIds[i] = FindChildId(kChildNames[i]);
  Empty();
  return r;
}

// Each word may be 0, a status code or a list, and only lists are freed. Zeroing them lets
// LoadOffers and the destructor both call this without a double free.
void VDetailShop::FreeOffers() {
  if (mSkins && !DbIsStatusCode(mSkins)) gDb->freeSkins(mSkins);
  mSkins = 0;
  for (intptr_t& o : mOffers) {
    if (o && !DbIsStatusCode(o)) gDb->freeCatalog(o);
    o = 0;
  }
}

// The option number is not checked, so callers must stay below kDetailOptionCount.
const DbCatalogPartList* VDetailShop::Offers(int option) const {
  const intptr_t o = mOffers[option];
  return o && !DbIsStatusCode(o) ? reinterpret_cast<const DbCatalogPartList*>(o) : nullptr;
}

// Clears only what is shown and the total; the fetched offers and the edited car stay.
void VDetailShop::Empty() {
  for (int i = 0; i < 15; ++i) {
    // The test button keeps its label, which the SetText below would wipe.
    if (i == kTest) continue;
    GUI* w = mChildIds[i] ? GGetWidget(mChildIds[i]) : nullptr;
    if (!w) continue;
    if (w->IsA("GComboBox")) static_cast<GComboBox*>(w)->ResetContent();
    else w->SetText(GString(""));
  }
  if (GUI* cost = FindChild("<COST>")) cost->SetText(GString(""));
  if (GUI* b = FindChild("<ACCEPT>")) b->Enable(0);
  if (GUI* b = FindChild("<RESET>")) b->Enable(0);
  mTotalCost = 0;
}

// All requests are started before the first wait, so they can run side by side. Each has its own
// status word, a local that must live until its wait is over.
void VDetailShop::LoadOffers() {
  FreeOffers();
  const tCarRef ref = GmeSetup_ActiveCar();
  if (!ref.instanceId || !ref.vehicleId) return;
  // Paints are grouped by the vehicle part's physics key, which the car record carries.
  const CarRecord* car = gFeCaches.car ? gFeCaches.car->Get(kFeWaitBox, true) : nullptr;
  const uint32_t key = car && car->parts && car->partCount ? uint32_t{car->parts[0].mPartTypeId} : 0;  // packed: a copy
  // A car without parts, or no car record, falls back to the vehicle id of the reference.
  const uint32_t model = key ? key : ref.vehicleId;
  DbStatusWord skins{DB_TASK_EXECUTING};
  DbStatusWord lists[kDetailOptionCount];
  gDb->getSkins(model, &skins);
  for (uint32_t type : kDetailInstallOrder) {
    // Turns a type into its option number: 22001 is second in the install order but is option 2,
    // counted from 0.
    const int option = static_cast<int>(std::find(kDetailOptionTypes, kDetailOptionTypes + kDetailOptionCount, type) -
                                        kDetailOptionTypes);
    // Marked as executing before the request starts; done afterwards, it could overwrite a result
    // that had already arrived.
    lists[option].store(DB_TASK_EXECUTING);
    gDb->getCatalog(type, &lists[option]);
  }
  const int32_t wait = Id("kTxtPleaseWait"), title = Id("kTxtCaldrevo");
  // A code in place of a list is no offers: that option stays empty, the others work.
  if (gDb->wait(&skins, wait, title, 0)) mSkins = skins.load();
  for (uint32_t type : kDetailInstallOrder) {
    const int option = static_cast<int>(std::find(kDetailOptionTypes, kDetailOptionTypes + kDetailOptionCount, type) -
                                        kDetailOptionTypes);
    // The list passes to mOffers, which FreeOffers later releases. If the wait failed but a list
    // did arrive, it has no owner and is freed at once.
    if (gDb->wait(&lists[option], wait, title, 0)) mOffers[option] = lists[option].load();
    else if (!DbIsStatusCode(lists[option].load())) gDb->freeCatalog(lists[option].load());
  }
  // The same for the skins: a list that arrived without being taken into mSkins is released here.
  if (!DbIsStatusCode(skins.load()) && !mSkins) gDb->freeSkins(skins.load());
  FillFromCar(gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, true) : nullptr);
}

// The common way back to an unedited state, used after loading, by Reset, after a purchase and
// when a car is loaded. A null car only empties the widgets.
void VDetailShop::FillFromCar(const CarRecord* car) {
  Empty();
  if (!car) return;
  gEditedRef.Clear();
  FreeEdited();
  // Choices are written into a copy, so the cached record stays as the measure of what the player
  // already has.
  gEdited = DbCopyCar(car);
  gEditedRef = GmeSetup_ActiveCar();
  // The player's reference may not carry the paint (a car made current from the car list): the
  // record's skin stands in, since the car view shows nothing without one.
  if (!gEditedRef.skinId) {
    gEditedRef.skinId = car->skin.skinId;
    gEditedRef.skinByte = DetailShop_SkinByte(car->skin);
  }
  gRedraw = true;

  if (const DbSkinListResult* skins = SkinList(mSkins)) {
    int32_t selected = -1;
    const auto rows = DetailShop_PaintRows(skins, car->skin.skinId, &selected);
    FillCombo(Child<GComboBox>(mChildIds[kPaint], "GComboBox"), rows, selected);
  }
  for (int option = 0; option < kDetailOptionCount; ++option) {
    const DbCatalogPartList* offers = Offers(option);
    // An option without offers keeps the empty combo that Empty left.
    if (!offers || offers->count == 0) continue;
    int32_t selected = 0;
    const auto rows = DetailShop_OptionRows(offers, PartOf(car, kDetailOptionTypes[option]), kDetailOptionTypes[option],
                                            &selected);
    FillCombo(Child<GComboBox>(mChildIds[kOptionCombo[option]], "GComboBox"), rows, selected);
  }
  // Sets the price texts for the initial selections. The buttons stay disabled, as only OnChoice
  // enables them.
  RecomputeCost();
}

// One branded id can occur in several records that differ in attach point. The record at the
// fitted part's point wins, otherwise the first with the id: with the car at point 7 and records
// at 3 and 7, the second is returned.
const PartRecord* VDetailShop::SelectedEntry(int option, const PartRecord* carPart) const {
  const auto branded = static_cast<uint32_t>(SelectedData(Child<GComboBox>(mChildIds[kOptionCombo[option]], "GComboBox")));
  if (!branded) return nullptr;
  const DbCatalogPartList* offers = Offers(option);
  if (!offers || !offers->records) return nullptr;
  const uint32_t point = carPart ? carPart->mAttachPointId : 0;
  const PartRecord* any = nullptr;
  for (uint32_t i = 0; i < offers->count; ++i) {
    const PartRecord& e = offers->records[i];
    if (e.mBrandedPartId != branded) continue;
    if (e.mAttachPointId == point) return &e;
    if (!any) any = &e;
  }
  return any;
}

// Prices the selections against the cached car rather than the edited copy, so the total is what
// the order would change. A paint at 500 and a removed part worth 200 give 300; the total can be
// negative.
int64_t VDetailShop::RecomputeCost() {
  const CarRecord* car = gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, false) : nullptr;
  int64_t total = 0;
  if (GComboBox* paint = Child<GComboBox>(mChildIds[kPaint], "GComboBox"); paint && car) {
    const auto chosen = static_cast<uint32_t>(SelectedData(paint));
    const DbSkinRecord* skin = FindSkin(SkinList(mSkins), chosen);
    const int64_t cost = DetailShop_PaintCost(chosen, car->skin.skinId, skin ? DetailShop_SkinPrice(*skin) : 0);
    if (GUI* t = mChildIds[kPaintPrice] ? GGetWidget(mChildIds[kPaintPrice]) : nullptr) t->SetText(GString(Money(cost).c_str()));
    total += cost;
  }
  for (int option = 0; option < kDetailOptionCount && car; ++option) {
    // Without offers the combo is empty, which would read as a removal and credit the fitted part.
    if (!Offers(option)) continue;
    const PartRecord* carPart = PartOf(car, kDetailOptionTypes[option]);
    const int64_t cost = DetailShop_OptionCost(carPart, SelectedEntry(option, carPart));
    if (GUI* t = mChildIds[kOptionPrice[option]] ? GGetWidget(mChildIds[kOptionPrice[option]]) : nullptr)
      t->SetText(GString(Money(cost).c_str()));
    total += cost;
  }
  mTotalCost = total;
  if (GUI* cost = FindChild("<COST>")) cost->SetText(GString(Money(total).c_str()));
  return total;
}

// Any change in a combo makes this compare every selection with the edited car, so it need not
// know which combo changed, and choosing the original part again undoes an edit.
void VDetailShop::OnChoice() {
  bool paintChanged = false, shapeChanged = false, hornChanged = false;
  if (GComboBox* paint = Child<GComboBox>(mChildIds[kPaint], "GComboBox")) {
    const auto chosen = static_cast<uint32_t>(SelectedData(paint));
    // No selection, or an id not in the list, leaves the edited paint as it is.
    if (const DbSkinRecord* skin = FindSkin(SkinList(mSkins), chosen); skin && chosen != gEditedRef.skinId) {
      gEditedRef.skinId = chosen;
      gEditedRef.skinByte = DetailShop_SkinByte(*skin);
      paintChanged = true;
    }
  }
  CarRecord* edited = EditedCar();
  for (int option = 0; option < kDetailOptionCount && edited; ++option) {
    // Uses SlotOf rather than PartOf because an empty slot is just where a new part goes. A car
    // with no slot of the type cannot take the option.
    PartRecord* slot = SlotOf(edited, kDetailOptionTypes[option]);
    if (!slot || !Offers(option)) continue;
    const auto chosen = static_cast<uint32_t>(SelectedData(Child<GComboBox>(mChildIds[kOptionCombo[option]], "GComboBox")));
    bool changed = false;
    if (chosen) {
      const PartRecord* entry = DbCatalogFindApt(Offers(option), chosen);
      if (entry && entry->mBrandedPartId != slot->mBrandedPartId) {
        // The entry takes the slot's place in the car: the links of the slot stay the car's.
        const int32_t parent = slot->mParentIndex, depends = slot->mDependsOnIndex;
        // The links must be read out before the assignment below overwrites the whole record.
        const uint32_t point = slot->mAttachPointId, parentPart = slot->mParentPartId;
        *slot = *entry;
        slot->mParentIndex = parent, slot->mDependsOnIndex = depends;
        slot->mAttachPointId = point, slot->mParentPartId = parentPart;
        changed = true;
      }
    } else if (slot->mBrandedPartId || slot->mPartId) {
      // Clearing the ids makes PartOf see the slot as empty, while the record and its links remain
      // for a later choice.
      slot->mBrandedPartId = 0;
      slot->mPartId = 0;
      changed = true;
    }
    if (!changed) continue;
    // A horn cannot be seen, so it changes the price but does not make the view rebuild the car.
    if (kDetailOptionTypes[option] == kDetailHornType) hornChanged = true;
    else shapeChanged = true;
  }
  if (paintChanged || shapeChanged) gRedraw = true;
  if (paintChanged || shapeChanged || hornChanged) RecomputeCost();
  // A negative total, as after taking out a part, enables the buttons too.
  const int enable = mTotalCost != 0;
  if (GUI* b = FindChild("<ACCEPT>")) b->Enable(enable);
  if (GUI* b = FindChild("<RESET>")) b->Enable(enable);
}

// Checks come first, in the order cash then room, and only then are requests sent: the paint, then
// one per changed part. Each request stands alone, so one that fails does not undo or stop the
// others.
void VDetailShop::Accept() {
  const tCarRef ref = GmeSetup_ActiveCar();
  if (!ref.instanceId || !gFeCaches.car || !gFeCaches.persona) return;
  RecomputeCost();
  const CarRecord* car = gFeCaches.car->Get(kFeWaitCancelBox, true);
  if (!car || !gFeCaches.persona->Get(kFeWaitBox, true)) return;
  const int64_t cash = gFeCaches.persona->GetCash(kFeWaitNone, false);
  // A negative total is a credit, so it passes with any cash balance from 0 up.
  if (cash < mTotalCost) {
    FeMessageBoxById(kFeBoxOk, Id("kTxtYouCannotAffordMods"), Id("kTxtCarDetail"));
    return;
  }
  const CarRecord* edited = EditedCar();
  if (!edited) return;
  // The room first: a paint applied before a full storage stopped the rest would leave the player
  // with half an order.
  if (!Inventory_CheckRoom(DetailShop_RoomChange(car, edited), 1)) return;

  const int32_t wait = Id("kTxtPleaseWait");
  bool done = false;
  if (car->partCount && gEditedRef.skinId != car->skin.skinId) {
    DbStatusWord status{DB_TASK_EXECUTING};
    gDb->setSkin(ref.instanceId, gEditedRef.skinId, gEditedRef.skinByte, &status);
    if (gDb->wait(&status, wait, Id("kTxtCaldrevo"), 1) && status.load() == DB_SUCCESS) done = true;
  }
  // Options are attached to this part of the car; without it the loop below ends at the first
  // difference, though the paint may already have been applied.
  const PartRecord* group = PartOf(car, kDetailAccessoryGroup);
  const uint32_t persona = GmeSetup_LocalPersonaId();
  for (uint32_t type : kDetailInstallOrder) {
    const PartRecord* now = PartOf(car, type);
    const PartRecord* want = PartOf(edited, type);
    // Two empty slots compare as 0 and 0 and are skipped like two equal parts.
    if (Branded(now) == Branded(want)) continue;
    if (!group || !group->mPartId) break;
    // An empty slot still knows its attach point, which PartOf would not deliver.
    const PartRecord* slot = SlotOf(car, type);
    DbStatusWord status{DB_TASK_EXECUTING};
    // Taking a part out sends 0 as the new part with the old part's id; filling an empty slot
    // sends the new part with 0 as the old one.
    gDb->installPart(Branded(want), persona, now ? now->mPartId : 0, slot ? slot->mAttachPointId : 0, group->mPartId,
                     0, car, &status);
    if (gDb->wait(&status, wait, Id("kTxtInstall"), 1)) done = true;
  }
  // If nothing went through, the player's selections stay as they are for another try.
  if (!done) return;
  // Both cached records are out of date after a purchase, the car by its parts and the persona by
  // its cash, so they are dropped before the car is reloaded.
  gFeCaches.car->Invalidate(mID);
  gFeCaches.persona->Invalidate(mID);
  FillFromCar(ReloadCar(kFeWaitBox));
}

// Throws the edits away by copying the cached car again; the offers already fetched are reused.
void VDetailShop::Reset() { FillFromCar(gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, true) : nullptr); }

void VDetailShop::TestHorn() {
  // Must match the horn's position in kDetailOptionTypes and kOptionCombo.
  const int option = 2;  // the horn
  const auto chosen = static_cast<uint32_t>(SelectedData(Child<GComboBox>(mChildIds[kHorn], "GComboBox")));
  const DbCatalogPartList* horns = Offers(option);
  const PartRecord* entry = nullptr;
  if (chosen && horns && horns->records)
    for (uint32_t i = 0; i < horns->count; ++i)
      if (horns->records[i].mBrandedPartId == chosen) entry = &horns->records[i];
  // With no horn chosen the bank name is cleared too, so OnTick has nothing left to stop.
  if (!entry) {
    gDb->stopHorn();
    gDb->unloadHorn();
    mHornBank.clear();
    return;
  }
  const std::string bank = DetailShop_HornBank(*entry);
  // A bank is loaded only when its name differs from the last one, so pressing the button again
  // replays the loaded bank.
  if (bank != mHornBank) {
    mHornBank = bank;
    if (!bank.empty()) {
      gDb->stopHorn();
      gDb->unloadHorn();
      gDb->loadHorn(bank.c_str());
    }
  }
  if (!mHornBank.empty()) gDb->playHorn(kHornDistance, kHornPitch, kHornDirection);
}

int VDetailShop::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == GEVENT_INITIALUPDATE) {
    LoadOffers();
  } else if (type == kFeEventCarChanged && static_cast<uint32_t>(a) != mID) {
    Empty();
    LoadOffers();
  } else if (type == kFeEventAudioRestarted) {
    // Forgetting the name makes the next test load the bank again instead of taking it as still
    // loaded.
    mHornBank.clear();
  }
  return VDBPLAYERCAR::HandleEvent(type, a, b);
}

void VDetailShop::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && type == CBEVENT_SELCHANGED && child->IsA("GComboBox")) {
    OnChoice();
  } else if (child && type == BEVENT_PRESSED && child->IsA("GButton")) {
    const char* name = child->mName.GetText();
    if (name && std::strcmp(name, "<ACCEPT>") == 0) Accept();
    else if (name && std::strcmp(name, "<RESET>") == 0) Reset();
    else if (name && std::strcmp(name, "<TEST>") == 0) TestHorn();
  }
  VDBPLAYERCAR::OnChildNotify(child, type, a, b);
}

void VDetailShop::OnTick(int32_t elapsed) {
  VDBPLAYERCAR::OnTick(elapsed);
  auto* test = Child<GButton>(mChildIds[kTest], "GButton");
  // The horn is cut on the first tick that finds the button no longer down.
  if (!mHornBank.empty() && test && test->GetState() != BSTATE_DOWN) gDb->stopHorn();
  // The "none" row carries 0 as its data, so the button works only with a real horn selected.
  if (test) test->Enable(SelectedData(Child<GComboBox>(mChildIds[kHorn], "GComboBox")) != 0);
}

// Only the car is replaced; the offers loaded earlier are kept.
void VDetailShop::OnCarLoaded(uint32_t, CarRecord* car) { FillFromCar(car); }

// ---------------------------------------------------------------- named handlers

namespace {

// Hands the view the edited car in place of the player's own. After a change the first request
// gets 0 and clears the flag, and the next gets the reference and the record. Without an edited
// car the answer is always 0.
int DetailShop_GetCar(GUI*, int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_GETCARDEF || !a) return 0;
  auto* ask = reinterpret_cast<tVCarAsk*>(b);
  const CarRecord* edited = EditedCar();
  if (!GmeSetup_ActiveCar().instanceId || !edited) return 0;
  if (gRedraw) {  // the view asks again and then builds the car afresh
    gRedraw = false;
    return 0;
  }
  *reinterpret_cast<tCarRef*>(a) = gEditedRef;
  // The view borrows this pointer; it is valid only until FillFromCar or the destructor frees the
  // copy.
  if (ask) ask->car = edited;
  return 1;
}

// Runs on every idle event, so the text is set only when the name has really changed.
int DetailShop_CarName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget) return 0;
  const tCarRef ref = GmeSetup_ActiveCar();
  std::string name;
  if (ref.instanceId) {
    const char* n = Parts_GetCarName(ref);
    name = n ? n : "";
  } else {
    name = Txt("kTxtNone");
  }
  const char* shown = widget->GetText().GetText();
  if (name != (shown ? shown : "")) widget->SetText(GString(name.c_str()));
  return 0;
}

// Stores the event and the handler both as values and, through the # operator, as their spelled
// names.
#define DETAIL_HOOK(cls, event, name) {cls, #event, event, #name, name}
GEventHook gDetailHooks[] = {
    DETAIL_HOOK("VCar", QLEVENT_GETCARDEF, DetailShop_GetCar),
    DETAIL_HOOK("GText", GEVENT_IDLE, DetailShop_CarName),
};

}  // namespace
