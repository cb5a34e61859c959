/*
 * Runs the new-car dealership, the starter-car choice and the trade-in view, with the hooks that
 * give their car and its name to other widgets. A lot requests its cars at set-up and fills its
 * list when the reply event arrives; choosing a row sets a module-wide selection, refills the
 * paints and loads the car. The hooks for the lots' cars read that selection. The dealership buys
 * through a chain of modal steps, while the starter lot only writes its choice into the active
 * car. Lot, price, paint and purchase calls go through the table gDb, which CarLot_SetDb can
 * replace.
 */
#include "screens/carlots.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/speech.h"
#include "catalog/dbcatevents.h"
#include "catalog/dbparts.h"
#include "catalog/dbusedlot.h"
#include "cars/parts.h"
#include "db/dbparts.h"
#include "db/dbpersona.h"
#include "frontend/feerrors.h"
#include "frontend/fei.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/fetutor.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vcar.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "screens/garage.h"
#include "screens/inventory.h"
#include "screens/pitready.h"
#include "screens/timetrial.h"
#include "platform/thread.h"
#include "shell/krvpc.h"

GREGISTER_CLASS(VNewCarLot, "VNewCarLot", "GWidget");
GREGISTER_CLASS(VStarterCarLot, "VStarterCarLot", "GWidget");
GREGISTER_CLASS(VTradeInCar, "VTradeInCar", "GWidget");

namespace {

constexpr int32_t kBusyCursor = 3;
// Skin types: the dealership's paints and the starter lot's, then the ones every lot offers.
constexpr int32_t kNewCarSkins = 1, kStarterSkins = 7, kCommonSkins = 10;

void FreeLot(intptr_t r) { DbFreeUsedLot(r); }
void GetLot(uint32_t lot, DbStatusWord* w) { DbGetUsedLot(lot, w); }
int Purchase(uint32_t vehicle, uint32_t persona, uint32_t kind, uint32_t skin, uint32_t tradeIn, DbStatusWord* w) {
  return DbPurchaseVehicle(vehicle, persona, kind, skin, tradeIn, w);
}
void Speak(int event, const CarRecord* car) { Speech_PlayDealer(event, 0, car); }

// Filled by position, so the entries must stay in the order of tCarLotDb's members.
const tCarLotDb kRealDb = {GetLot,           FreeLot,          DbGetCarValue,   DbFreeCarValue,
                           Purchase,         DbFreeVehicleResult, Quelm_EnumSkins, DbGetMyPersonaId,
                           Speak,            Speech_ReleaseDealer};
const tCarLotDb* gDb = &kRealDb;

// The module's state: cleared at start; the lots clear the selections' ids at their set-up.
tCarRef gNewCarSelection;
tCarRef gStarterSelection;
// The id of the last car bought, set by VNewCarLot::Purchase; 0 before the first one, or when the
// reply held no record.
uint32_t gBoughtCarId = 0;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
int32_t Id(const char* key) { return GFindTextId(key); }
// A null text becomes an empty string, since std::string cannot be built from a null pointer.
std::string Plain(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// Reads at most size characters, so a name that fills its array without a terminator is still cut
// at the right place.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Checks the toolkit's class name before the static cast and gives null for a missing or different
// widget. The name passed must be that of T or of a class derived from it.
template <typename T>
T* As(GUI* widget, const char* className) {
  return widget && widget->IsA(className) ? static_cast<T*>(widget) : nullptr;
}

// This helper and the two after it accept null, so a layout may leave out parts the lots would
// otherwise set.
void ShowPart(GUI* part, int show) {
  if (part) part->Show(show);
}
void EnablePart(GUI* part, int enable) {
  if (part) part->Enable(enable);
}
void SetPartText(GUI* part, const GString& text) {
  if (part) part->SetText(text);
}

GString Dollars(int64_t amount) { return FeFormatMoney(static_cast<double>(amount), 1); }

// The lot-list request: the database's lot reply, freed by the tracker when nobody keeps it.
uint32_t StartLot(uint32_t owner, uint32_t lot) {
  auto* request = new FeDbRequest(owner, gDb->freeLot);
  // Marked as running before the call, so that an answer written at once is not overwritten.
  request->Word()->store(DB_TASK_EXECUTING);
  gDb->getLot(lot, request->Word());
  // The id returned comes back as the first parameter of the reply event, which is how HandleEvent
  // knows its own answer.
  return FeTrackRequest(request, 0.0f);
}

void EmptyList(GUI* part) {
  if (auto* list = As<GListBox>(part, "GListBox")) list->RemoveAll();
  else if (auto* combo = As<GComboBox>(part, "GComboBox")) combo->ResetContent();
}

// The chosen row's first-cell data of a list, 0 without a row.
intptr_t SelectedData(GUI* part, int32_t column = 0) {
  auto* list = As<GListBox>(part, "GListBox");
  if (!list) return 0;
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, column) : nullptr;
  return item ? item->mData : 0;
}

intptr_t ComboData(GUI* part) {
  auto* combo = As<GComboBox>(part, "GComboBox");
  GListBox* rows = combo ? combo->GetListBox() : nullptr;
  // A combo has no selection of its own here: the chosen row is asked of the list box inside it,
  // the item of the combo.
  const int32_t row = rows ? rows->GetCurSel() : -1;
  const GListItem* item = row >= 0 ? combo->GetItem(row) : nullptr;
  return item ? item->mData : 0;
}

struct SkinFill {
  GComboBox* combo;
};
int AddSkin(uint32_t skin, const char* name, int32_t, int32_t, void* user) {
  // The user pointer leads to a SkinFill on FillSkins' stack, so the callbacks must come before
  // enumSkins returns. The skin id is kept as the row's data for ComboData to read.
  static_cast<SkinFill*>(user)->combo->AddString(GString(name ? name : ""), static_cast<intptr_t>(skin), 0);
  return 1;
}

// The skin combo refilled with the vehicle's paints of the lot's type, then the common ones; the
// first is chosen and the combo told, so that the selection takes its skin.
void FillSkins(GUI* part, uint32_t vehicle, int32_t lotSkins) {
  auto* combo = As<GComboBox>(part, "GComboBox");
  if (!combo) return;
  combo->ResetContent();
  SkinFill fill{combo};
  gDb->enumSkins(vehicle, AddSkin, &fill, lotSkins);
  gDb->enumSkins(vehicle, AddSkin, &fill, kCommonSkins);
  combo->SetCurSel(0);
  // The lot's OnChildNotify answers this by copying the chosen row into skinId. Without it the
  // selection would stay at skin 0, which Purchase refuses.
  combo->PostEvent(CBEVENT_SELCHANGED, 0, 0);
}

void ShowLotError(intptr_t status) {
  const tFeErrorOverride table[2] = {{DB_FAILURE, Id("kTxtDB_FAILURE_TIMEOUT")}, {0, 0}};
  FeShowDbStatusError(status, Txt("kTxtCarLots"), table);
}

// A wait for one status word behind the box with the text; the word's final value.
intptr_t WaitFor(DbStatusWord* word, const char* textKey) {
  FeWaitForRequest(word, Id(textKey), Id("kTxtCarLots"), 0, nullptr);
  // The value is either a status code or a pointer to the reply, so callers test it with
  // DbIsStatusCode before using it.
  return word->load();
}

// The fetch box's start routine: toolkit frames until the lot heard of its fetch or the player
// cancelled.
void RunUntilFetched(GUI* box) {
  // FetchCarSize passes the lot as the box's user value.
  auto* lot = reinterpret_cast<VNewCarLot*>(box->mUserData);
  const int32_t previous = box->SetCursor(kBusyCursor);
  // The lot's HandleEvent sets mInfoRequest to 0 on an answer and on a failure alike, so both end
  // the wait. GUpdate must keep running, as the events are delivered in its frames.
  while (lot->mInfoRequest != 0 && box->mResult == 0) {
    GUpdate(box);
    SYS_sleep(10);
  }
  box->SetCursor(previous);
  // A cancelled box already has its result, which is left alone.
  if (box->mResult == 0) box->EndModal(kFeBoxFirst);
}

}  // namespace

// Null brings the real functions back. Only the pointer is kept, so a table given here must
// outlive its use.
void CarLot_SetDb(const tCarLotDb* db) { gDb = db ? db : &kRealDb; }
const tCarLotDb& CarLot_Db() { return *gDb; }
const tCarRef& CarLot_NewCarSelection() { return gNewCarSelection; }
const tCarRef& CarLot_StarterSelection() { return gStarterSelection; }
uint32_t CarLot_BoughtCarId() { return gBoughtCarId; }

// Returns the number of rows added, not the number of cars in the lot: five cars with one unknown
// to the catalogue give 4. A missing list, a null lot or a status code in its place gives 0.
int32_t CarLot_FillCars(GListModel* list, const DbUsedLot* lot) {
  if (!list) return 0;
  list->RemoveAll();
  if (!lot || DbIsStatusCode(reinterpret_cast<intptr_t>(lot)) || !lot->cars) return 0;
  int32_t added = 0;
  for (uint32_t i = 0; i < lot->count; ++i) {
    const PartRecord& car = lot->cars[i].part;
    const std::string name = Field(car.mDisplayName, sizeof car.mDisplayName);
    // A car the local catalogue does not know could be neither shown nor loaded.
    if (name.empty() || car.mBrandedPartId == 0) {
      KrvPc_LogLine(("Car lot: vehicle " + std::to_string(car.mBrandedPartId) + " is not in the catalogue").c_str());
      continue;
    }
    const int32_t row = list->AddRow();
    // The first cell carries the vehicle id and the second the plain price. SelectedData reads
    // both back, so ChooseCar and Purchase depend on this column order.
    list->SetItem(GListItem(name.c_str(), static_cast<intptr_t>(car.mBrandedPartId)), row, 0);
    list->SetItem(GListItem(Dollars(car.mRetailPrice), static_cast<intptr_t>(car.mRetailPrice)), row, 1);
    ++added;
  }
  return added;
}

// ---- VNewCarLot ----

VNewCarLot::~VNewCarLot() = default;

int VNewCarLot::IsA(const char* name) const {
  return name && std::strcmp(name, "VNewCarLot") == 0 ? 1 : VDBCAR::IsA(name);
}

// True while the list, a size request or the shown car is still on its way. The busy cursor and
// AnswerCar both go by it.
bool VNewCarLot::IsLoading() const { return mLotRequest != 0 || mInfoRequest != 0 || VDBCAR::IsLoading(); }

int VNewCarLot::OnSetCursor(GSystem* system) {
  if (IsLoading() && system) {
    system->SetCursor(kBusyCursor);
    return 1;
  }
  return VDBCAR::OnSetCursor(system);
}

// Loads a catalogue car when localVehicle is set, otherwise the owned car under carKey, and keeps
// only its size. A return of 1 means the wait was not cancelled; the size itself is put in
// mNewCarSize by HandleEvent while the box runs.
int VNewCarLot::FetchCarSize(uint32_t localVehicle, uint32_t carKey) {
  mNewCarSize = 0;
  auto* request = new FeDbRequest(mID, Vdb_Db().freeCarList);
  request->Word()->store(DB_TASK_EXECUTING);
  if (localVehicle) Vdb_Db().loadLocalCar(localVehicle, request->Word(), 0);
  else Vdb_Db().getCar(carKey, request->Word(), 0);
  // The limit is in milliseconds and the tracker takes seconds: 15000 becomes 15.0.
  mInfoRequest = FeTrackRequest(request, static_cast<float>(FeRequestWaitLimit()) / 1000.0f);
  const int32_t answer =
      FeMessageBoxById(kFeBoxCancel, Id("kTxtFetchingCarInfo"), Id("kTxtCarLots"), RunUntilFetched, 0.0f,
                       reinterpret_cast<intptr_t>(this));
  // Cancelled, the answer is the tracker's to free.
  mInfoRequest = 0;
  return answer == kFeBoxFirst ? 1 : 0;
}

// The old car is released before the selected one is requested. The sheet stays empty until
// OnCarSpecs fills it, and the two buttons are off until OnTick turns them on for a selection.
void VNewCarLot::ReloadShownCar() {
  ReleaseCar();
  if (gNewCarSelection.vehicleId) LoadCar(gNewCarSelection.vehicleId, 0);
  EmptyList(Part(mDescriptionId));
  EnablePart(Part(mBuyId), 0);
  EnablePart(Part(mTestDriveId), 0);
}

int VNewCarLot::InitParts() {
  const int result = VDBCAR::InitParts();
  // Asked for early and without waiting; Purchase asks again with a wait box when it needs the
  // owned cars for a trade-in.
  if (gFeCaches.garage) gFeCaches.garage->Get(kFeWaitNone, false);
  // Cleared before ReloadShownCar runs below, so the page opens with no car even when one was
  // chosen on an earlier visit.
  gNewCarSelection.ClearIds();
  mCarsId = FindChildId("<CARS>");
  mSkinsId = FindChildId("<SKINS>");
  mBuyId = FindChildId("<BUY>");
  mTestDriveId = FindChildId("<TESTDRIVE>");
  mDescriptionId = FindChildId("<DESCRIPTION>");
  mPriceId = FindChildId("<PRICE>");
  mSoldId = FindChildId("<SOLD>");
  mNfId = FindChildId("<NF>");
  mBgId = FindChildId("<BG>");
  mDetailsId = FindChildId("<DETAILS>");
  ShowPart(Part(mBgId), 0);
  ShowPart(Part(mNfId), 1);
  // Hidden as well as disabled until ChooseCar has a car for them.
  for (uint32_t id : {mDescriptionId, mSkinsId, mDetailsId}) {
    ShowPart(Part(id), 0);
    EnablePart(Part(id), 0);
  }
  SetPartText(Part(mPriceId), GString(""));
  ShowPart(Part(mSoldId), 0);
  mLotRequest = StartLot(mID, kNewCarLot);
  EmptyList(Part(mCarsId));
  EmptyList(Part(mSkinsId));
  EnablePart(Part(mBuyId), 0);
  EnablePart(Part(mTestDriveId), 0);
  ReloadShownCar();
  mBought = 0;
  mFirstTick = 1;
  mInfoPending = false;
  Speech_LoadDealer(0);
  return result;
}

void VNewCarLot::ReleaseParts() {
  // Only leaving for the next page gets a farewell, which differs after a purchase. Other exits
  // release the speech instead.
  if (FeGetExitCode() == kFeExitNext) gDb->speak(mBought ? kDealerExitBought : kDealerExitLooked, nullptr);
  else gDb->releaseSpeech();
  Speech_ResetDealer();
  // With both ids at 0, a reply that arrives late no longer matches and is passed to the base
  // class.
  mLotRequest = 0;
  mInfoRequest = 0;
  VDBCAR::ReleaseParts();
}

int VNewCarLot::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == GEVENT_INITIALUPDATE) gDb->speak(kDealerGreet, nullptr);
  // Replies to other requests fail this test and go on to VDBCAR, which loads the shown car. The
  // id is cleared before the answer is handled, so IsLoading is already right for what follows.
  if (mLotRequest && static_cast<uint32_t>(a) == mLotRequest) {
    if (type == kFeEventRequestDone) {
      mLotRequest = 0;
      auto* list = As<GListBox>(Part(mCarsId), "GListBox");
      CarLot_FillCars(list, reinterpret_cast<const DbUsedLot*>(b));
      return 0;  // the tracker frees the reply
    }
    if (type == kFeEventRequestFailed) {
      mLotRequest = 0;
      ShowLotError(b);
      return 1;
    }
  }
  if (mInfoRequest && static_cast<uint32_t>(a) == mInfoRequest) {
    if (type == kFeEventRequestDone) {
      mInfoRequest = 0;
      // A finished request can still bring a status code instead of a list, and that counts as
      // size 0. Only the number is copied out; the reply is not kept.
      const auto* list = DbIsStatusCode(b) ? nullptr : reinterpret_cast<const DbCarListResult*>(b);
      mNewCarSize = list && list->count && list->car ? list->car->first : 0;
      return 0;
    }
    if (type == kFeEventRequestFailed) {
      mInfoRequest = 0;
      ShowLotError(b);
      return 1;
    }
  }
  return VDBCAR::HandleEvent(type, a, b);
}

void VNewCarLot::ChooseCar(uint32_t vehicle) {
  if (!vehicle) return;
  ShowPart(Part(mSoldId), 0);
  // Choosing the shown car again keeps its paint and its loaded record; only the sold sign goes
  // away.
  if (vehicle == gNewCarSelection.vehicleId) return;
  // The lot's logo fades the first time a car is chosen; the page's script does it, when it has one.
  mLogoFadePending = 0;
  ShowPart(Part(mBgId), 1);
  ShowPart(Part(mNfId), 0);
  for (uint32_t id : {mDescriptionId, mSkinsId, mDetailsId}) {
    ShowPart(Part(id), 1);
    EnablePart(Part(id), 1);
  }
  gNewCarSelection.ClearIds();
  // Must be set before ReloadShownCar, which takes the vehicle to load from the selection.
  gNewCarSelection.vehicleId = vehicle;
  gNewCarSelection.skinId = 0;
  gNewCarSelection.skinByte = 0;
  FillSkins(Part(mSkinsId), vehicle, kNewCarSkins);
  SetPartText(Part(mPriceId), Dollars(static_cast<int64_t>(SelectedData(Part(mCarsId), 1))));
  ReloadShownCar();
  // OnTick speaks the line for this car once its record is here.
  mInfoPending = true;
}

void VNewCarLot::OnCarSpecs(uint32_t, const uint8_t*) {
  Garage_FillLotSheet(GetCar(), As<GListBox>(Part(mDescriptionId), "GListBox"));
}

void VNewCarLot::OnTick(int32_t elapsed) {
  // The details need the loaded record, while Buy and Test drive need only a selection, so those
  // two can be enabled before the car has arrived.
  EnablePart(Part(mDetailsId), GetCar() ? 1 : 0);
  const int chosen = gNewCarSelection.vehicleId ? 1 : 0;
  EnablePart(Part(mBuyId), chosen);
  EnablePart(Part(mTestDriveId), chosen);
  // The car's line once its record is here; the first after entering is the greeting's turn.
  if (mInfoPending && GetCar()) {
    // Cleared at once, so each newly chosen car gets its line at most one time.
    mInfoPending = false;
    if (mFirstTick) mFirstTick = 0;
    else gDb->speak(kDealerInfo, GetCar());
  }
  VDBCAR::OnTick(elapsed);
}

void VNewCarLot::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (id && id == mCarsId && type == LEVENT_SELCHANGED) {
    ChooseCar(static_cast<uint32_t>(SelectedData(child)));
    return;
  }
  if (id && id == mSkinsId && type == CBEVENT_SELCHANGED) {
    // Becomes 0 when the combo has no chosen row.
    gNewCarSelection.skinId = static_cast<uint32_t>(ComboData(child));
    ShowPart(Part(mSoldId), 0);
    return;
  }
  if (id && id == mDetailsId && type == BEVENT_PRESSED) {
    // The viewer gets a copy: the shown car may be released while the viewer is up.
    if (const CarRecord* car = GetCar()) {
      const CarRecord copy = *car;
      Inventory_ShowCarRecord(&copy, 0);
    }
    return;
  }
  if (id && id == mTestDriveId && type == BEVENT_PRESSED) {
    if (gNewCarSelection.vehicleId) TestDrive();
    return;
  }
  if (id && id == mBuyId && type == BEVENT_PRESSED) {
    if (gNewCarSelection.vehicleId) Purchase();
    return;
  }
  VDBCAR::OnChildNotify(child, type, a, b);
}

void VNewCarLot::TestDrive() {
  gDb->speak(kDealerTestDrive, nullptr);
  // The pit check runs only after a track was picked. When both agree the page ends for the race;
  // otherwise the player's own car is restored and the lot stays open.
  if (TestDrive_SelectTrack(gNewCarSelection) && Pit_ReadyToRace(0)) {
    FeEndPage(kFeExitPageRace);
    return;
  }
  Garage_RestoreCurrentCar(1);
}

namespace {

// The trade-in dialog's combo chose a car: its camera's car view loads it.
int LoadTradeInCar(GUI* combo, int32_t type, GEventParam, GEventParam) {
  if (type != CBEVENT_SELCHANGED || !combo) return 0;
  GUI* camera = combo->FindSibling(GString("<CAMERA>"));
  auto* view = camera && camera->IsA("VCamera") ? As<VTradeInCar>(camera->FindChild("<DBCAR>"), "VTradeInCar")
                                                : nullptr;
  const auto car = static_cast<uint32_t>(ComboData(combo));
  if (view && car) {
    view->ReleaseCar();
    // The combo holds ids of owned cars, so the id goes in as the second argument; the lots pass a
    // catalogue vehicle as the first.
    view->LoadCar(0, car);
  }
  return 0;
}

}  // namespace

// Writes *tradeIn only when the dialog ends with its first answer, so the caller's 0 keeps meaning
// no trade-in. The list must not be null. Returns 0 only when the dialog could not be built.
int VNewCarLot::ChooseTradeIn(const DbPartListResult* cars, uint32_t* tradeIn) {
  GUI* dialog = FeCreateNamedDialog("DealerTradeIn", "GDialog", GetRoot());
  auto* combo = dialog ? As<VCombo>(dialog->FindChild("<CARS>"), "VCombo") : nullptr;
  if (!combo) {
    if (dialog) GDestroyWidget(dialog);
    return 0;
  }
  combo->ResetContent();
  for (uint32_t i = 0; i < cars->count; ++i) {
    const PartRecord& car = cars->records[i];
    combo->AddString(GString(Field(car.mDisplayName, sizeof car.mDisplayName).c_str()),
                     static_cast<intptr_t>(car.mPartId), 0);
  }
  combo->SetCurSel(0);
  // Added before the event below is posted, so the first car in the list is loaded into the view
  // without the player touching the combo.
  combo->AddHandler(CBEVENT_SELCHANGED, LoadTradeInCar);
  combo->PostEvent(CBEVENT_SELCHANGED, 0, 0);
  for (;;) {
    if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      *tradeIn = static_cast<uint32_t>(ComboData(combo));
      break;
    }
    // Asked again: Yes shows the same dialog with the car it had.
    if (FeMessageBox(kFeBoxYesNo, Txt("kTxtLikeToTrade"), Txt("kTxtCarLots")) != kFeBoxFirst) break;
  }
  GDestroyWidget(dialog);
  return 1;
}

// Returns 1 only after a completed purchase. Each earlier refusal, cancelled wait or failed step
// returns 0, and nothing is bought before step 7.
int VNewCarLot::Purchase() {
  // 1. A trade-in, when the player has a car to give and wants to.
  uint32_t tradeIn = 0;
  int64_t offered = 0;
  bool askedTrade = false;
  const DbPartListResult* cars = gFeCaches.garage ? gFeCaches.garage->Get(kFeWaitBox, true) : nullptr;
  if (cars && cars->count > 0) {
    gDb->speak(kDealerAskTrade, nullptr);
    askedTrade = true;
    if (FeMessageBox(kFeBoxYesNo, Txt("kTxtLikeToTrade"), Txt("kTxtCarLots")) == kFeBoxFirst)
      ChooseTradeIn(cars, &tradeIn);
  }
  // 2. The persona, then the size of the car to buy.
  if (!gFeCaches.persona || !gFeCaches.persona->Get(kFeWaitBox, true)) return 0;
  if (!FetchCarSize(gNewCarSelection.vehicleId, 0) || mNewCarSize == 0) return 0;
  // 3. The room in storage, less what the trade-in frees.
  if (!tradeIn) {
    if (!Inventory_CheckRoom(static_cast<int32_t>(mNewCarSize), 1)) return 0;
  } else {
    // Saved because the second FetchCarSize writes the trade-in's size into the same member.
    const int64_t newSize = mNewCarSize;
    if (!FetchCarSize(0, tradeIn)) return 0;
    // A new car of size 900 with a trade-in of 700 needs room for 200. With the sizes the other
    // way round the figure is -200.
    if (!Inventory_CheckRoom(static_cast<int32_t>(newSize - int64_t{mNewCarSize}), 1)) return 0;
  }
  // 4. The dealer's offer for the trade-in.
  if (tradeIn) {
    DbStatusWord word{DB_TASK_EXECUTING};
    gDb->getCarValue(tradeIn, &word);
    const intptr_t result = WaitFor(&word, "kTxtPleaseWait");
    if (DbIsStatusCode(result)) {
      FeMessageBox(kFeBoxOk, Txt("kTxtAnErrorPleaseTryAgain"), Txt("kTxtCarLots"));
      return 0;
    }
    // The value must be read before the reply is freed on the next line.
    offered = reinterpret_cast<const DbCarValue*>(result)->value;
    gDb->freeCarValue(result);
  }
  // 5. The bill: price, offer and what is left to pay, in 64 bits so that no price wraps.
  GUI* carsList = Part(mCarsId);
  const int64_t price = static_cast<int64_t>(SelectedData(carsList, 1));
  std::string name;
  if (auto* list = As<GListBox>(carsList, "GListBox"))
    if (const GListItem* item = list->GetCurSel() >= 0 ? list->GetItem(list->GetCurSel(), 0) : nullptr)
      name = Plain(item->mText);
  // A price of 25000 less an offer of 8000 leaves 17000. An offer of 30000 leaves -5000, which the
  // cash check below lets through because the trade-in covers the price.
  const int64_t net = price - offered;
  GUI* bill = FeCreateNamedDialog("DealerPurchase", "GDialog", GetRoot());
  if (!bill) return 0;
  SetPartText(bill->FindChild("<PRICE>"), Dollars(price));
  SetPartText(bill->FindChild("<VALUE>"), Dollars(offered));
  SetPartText(bill->FindChild("<COST>"), Dollars(net));
  // An offer above zero gets the offer line, a trade asked about but without an offer the second,
  // and a player who was never asked the plain question.
  gDb->speak(offered ? kDealerTradeOffer : askedTrade ? kDealerNoTrade : kDealerAskPurchase, nullptr);
  const int32_t answer = FeRunModalBox(bill, nullptr, 0);
  GDestroyWidget(bill);
  if (answer != kFeBoxFirst) {
    gDb->speak(kDealerDeclined, nullptr);
    return 0;
  }
  // 6. The cash, unless the trade-in pays for it all.
  const int64_t cash = gFeCaches.persona->Get(kFeWaitBox, true) ? gFeCaches.persona->GetCash(kFeWaitNone, false) : -1;
  // A persona that could not be read gives -1, which is kept apart from having no money and ends
  // the purchase without a message.
  if (cash < 0) return 0;
  if (net >= 0 && net > cash) {
    gDb->speak(kDealerNoMoney, nullptr);
    FeMessageBox(kFeBoxOk, Txt("kTxtInsufficientFunds"), Txt("kTxtCarLots"));
    return 0;
  }
  // 7. The purchase. A car without a paint cannot be bought.
  const tCarRef before = GmeSetup_ActiveCar();
  // Starts as failed, so a selection without a vehicle or a paint skips the purchase and meets the
  // same error box as a refused one.
  int32_t outcome = kFeBoxFailed;
  uint32_t newCar = 0;
  if (gNewCarSelection.vehicleId && gNewCarSelection.skinId) {
    DbStatusWord word{DB_TASK_EXECUTING};
    gDb->purchaseVehicle(gNewCarSelection.vehicleId, gDb->personaId(), kDealerPurchaseKind, gNewCarSelection.skinId,
                         tradeIn, &word);
    const intptr_t result = WaitFor(&word, "kTxtPleaseWaitWhile");
    if (!DbIsStatusCode(result)) {
      outcome = kFeBoxFirst;
      const auto* bought = reinterpret_cast<const DbPartListResult*>(result);
      // The first record of the reply is the new car. With no record the id is 0, and the car
      // cannot be made the active one below.
      newCar = bought->count && bought->records ? bought->records[0].mPartId : 0;
      // The active car was the one just traded in, so the player no longer has it; it is forgotten
      // and its cached record dropped.
      if (tradeIn && before.instanceId == tradeIn) {
        Garage_ForgetCurrentCar();
        if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
      }
      gDb->freeVehicleResult(result);
    }
    // Both caches are dropped whatever the answer was, so cash and cars are read afresh after a
    // failed attempt too. The garage is requested again at once, without waiting.
    if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
    if (gFeCaches.garage) {
      gFeCaches.garage->Invalidate(mID);
      gFeCaches.garage->Get(kFeWaitNone, false);
    }
  }
  // 8.
  if (outcome != kFeBoxFirst) {
    FeMessageBox(kFeBoxOk, Txt("kTxtAnErrorPleaseTryAgain"), Txt("kTxtCarLots"));
    return 0;
  }
  gBoughtCarId = newCar;
  // 9. The game's text is a format with two texts: checked against them before use.
  const std::string question = Plain(FeFormatTextById(Id("kTxtYouHaveBought"), name.c_str(), Plain(Dollars(net)).c_str())) +
                               "\n\nWould you like to make it your currently active car?";
  // The question tells the player of the purchase, so it is asked even when newCar is 0; Yes then
  // changes nothing.
  if (FeMessageBox(kFeBoxYesNo, GString(question.c_str()), GString("")) == kFeBoxFirst && newCar) {
    Garage_SetCurrentCar(newCar, gNewCarSelection.vehicleId);
    tCarRef current = GmeSetup_ActiveCar();
    // Garage_SetCurrentCar is not given the paint, so it is added here, and only when the new car
    // really became the active one.
    if (current.instanceId == newCar) {
      current.skinId = gNewCarSelection.skinId;
      current.skinByte = gNewCarSelection.skinByte;
      GmeSetup_SetActiveCar(current);
    }
    if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
  }
  // 10.
  gDb->speak(kDealerPurchased, nullptr);
  // Makes ReleaseParts choose the farewell for a buyer.
  mBought = 1;
  ShowPart(Part(mSoldId), 1);
  VTutor::SendEvent("boughtacar", "");
  return 1;
}

// ---- VStarterCarLot ----

VStarterCarLot::~VStarterCarLot() = default;

int VStarterCarLot::IsA(const char* name) const {
  return name && std::strcmp(name, "VStarterCarLot") == 0 ? 1 : VDBCAR::IsA(name);
}

bool VStarterCarLot::IsLoading() const { return mLotRequest != 0 || VDBCAR::IsLoading(); }

int VStarterCarLot::OnSetCursor(GSystem* system) {
  if (IsLoading() && system) {
    system->SetCursor(kBusyCursor);
    return 1;
  }
  return VDBCAR::OnSetCursor(system);
}

int VStarterCarLot::InitParts() {
  const int result = VDBCAR::InitParts();
  tCarRef current = GmeSetup_ActiveCar();
  // The starter lot writes its choice straight into the active car, so that must hold no earlier
  // car when the lot opens.
  current.ClearIds();
  GmeSetup_SetActiveCar(current);
  gStarterSelection.ClearIds();
  mCarsId = FindChildId("<CARS>");
  mSkinsId = FindChildId("<SKINS>");
  mBuyId = FindChildId("<BUY>");
  mTestDriveId = FindChildId("<TESTDRIVE>");
  mDescriptionId = FindChildId("<DESCRIPTION>");
  mPriceId = FindChildId("<PRICE>");
  mSoldId = FindChildId("<SOLD>");
  mStPriceId = FindChildId("<STPRICE>");
  SetPartText(Part(mPriceId), GString(""));
  SetPartText(Part(mStPriceId), GString(""));
  ShowPart(Part(mSoldId), 0);
  mLotRequest = StartLot(mID, kStarterCarLot);
  EmptyList(Part(mCarsId));
  EmptyList(Part(mSkinsId));
  EnablePart(Part(mBuyId), 0);
  EnablePart(Part(mTestDriveId), 0);
  // Hidden as well as disabled: OnTick enables the button again once a car is chosen, but does not
  // show it.
  ShowPart(Part(mTestDriveId), 0);
  ReleaseCar();
  if (gStarterSelection.vehicleId) LoadCar(gStarterSelection.vehicleId, 0);
  mFirstTick = 1;
  mInfoPending = false;
  Speech_LoadDealer(0);
  return result;
}

void VStarterCarLot::ReleaseParts() {
  if (FeGetExitCode() == kFeExitNext) gDb->speak(kDealerExitLooked, nullptr);
  else gDb->releaseSpeech();
  Speech_ResetDealer();
  mLotRequest = 0;
  VDBCAR::ReleaseParts();
}

namespace {
// Closes the dialog around the lot with the given result, naming the lot as the sender. A lot
// without a parent does nothing.
void EndParent(GUI* lot, int32_t result) {
  if (lot->mParent) lot->mParent->EndModal(result, lot->mID);
}
}  // namespace

int VStarterCarLot::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == GEVENT_INITIALUPDATE) gDb->speak(kDealerGreet, nullptr);
  if (mLotRequest && static_cast<uint32_t>(a) == mLotRequest) {
    if (type == kFeEventRequestDone) {
      mLotRequest = 0;
      const auto* lot = reinterpret_cast<const DbUsedLot*>(b);
      if (lot && !DbIsStatusCode(b)) SetPartText(Part(mStPriceId), Dollars(lot->lotValue));
      auto* list = As<GListBox>(Part(mCarsId), "GListBox");
      if (CarLot_FillCars(list, lot) > 0 && list) {
        // The first car is chosen for the player. Should the selection already have sent its own
        // notice, the direct ChooseCar call returns early, as the vehicle is the same.
        list->SelectItem(0, 1);
        ChooseCar(static_cast<uint32_t>(SelectedData(list)));
      }
      return 0;
    }
    if (type == kFeEventRequestFailed) {
      mLotRequest = 0;
      ShowLotError(b);
      // Without a list there is nothing to choose from, so the whole dialog ends as failed.
      EndParent(this, kFeBoxFailed);
      return 1;
    }
  }
  return VDBCAR::HandleEvent(type, a, b);
}

void VStarterCarLot::ChooseCar(uint32_t vehicle) {
  if (!vehicle) return;
  ShowPart(Part(mSoldId), 0);
  if (vehicle == gStarterSelection.vehicleId) return;
  gStarterSelection.ClearIds();
  gStarterSelection.vehicleId = vehicle;
  gStarterSelection.skinId = 0;
  gStarterSelection.skinByte = 0;
  tCarRef current = GmeSetup_ActiveCar();
  current.ClearIds();
  current.vehicleId = vehicle;
  current.skinId = 0;
  // The active car must name this vehicle before the paints are filled, because the paint handler
  // adds a skin only when the two vehicle ids agree.
  GmeSetup_SetActiveCar(current);
  FillSkins(Part(mSkinsId), vehicle, kStarterSkins);
  SetPartText(Part(mPriceId), Dollars(static_cast<int64_t>(SelectedData(Part(mCarsId), 1))));
  ReleaseCar();
  LoadCar(vehicle, 0);
  EmptyList(Part(mDescriptionId));
  mInfoPending = true;
}

void VStarterCarLot::OnCarSpecs(uint32_t, const uint8_t*) {
  Garage_FillLotSheet(GetCar(), As<GListBox>(Part(mDescriptionId), "GListBox"));
}

void VStarterCarLot::OnTick(int32_t elapsed) {
  const int chosen = gStarterSelection.vehicleId ? 1 : 0;
  EnablePart(Part(mBuyId), chosen);
  EnablePart(Part(mTestDriveId), chosen);
  if (mInfoPending && GetCar()) {
    mInfoPending = false;
    // The first car after entering stays silent and only uses up the flag, leaving the greeting
    // undisturbed.
    if (mFirstTick) mFirstTick = 0;
    else gDb->speak(kDealerInfo, GetCar());
  }
  VDBCAR::OnTick(elapsed);
}

void VStarterCarLot::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  const uint32_t id = child ? child->mID : 0;
  if (id && id == mCarsId && type == LEVENT_SELCHANGED) {
    ChooseCar(static_cast<uint32_t>(SelectedData(child)));
    return;
  }
  if (id && id == mSkinsId && type == CBEVENT_SELCHANGED) {
    gStarterSelection.skinId = static_cast<uint32_t>(ComboData(child));
    // The dialog's own OK takes the car as it stands: the paint goes with it at once.
    tCarRef current = GmeSetup_ActiveCar();
    // The paint is added only while the active car is still the one chosen here, so it cannot end
    // up on another car.
    if (current.vehicleId == gStarterSelection.vehicleId) {
      current.skinId = gStarterSelection.skinId;
      GmeSetup_SetActiveCar(current);
    }
    ShowPart(Part(mSoldId), 0);
    return;
  }
  if (id && id == mBuyId && type == BEVENT_PRESSED) {
    if (!gStarterSelection.vehicleId) return;
    // The starter lot sells nothing: the chosen car and paint go to the persona's creation, the
    // paint in the reference's value word.
    tCarRef current = GmeSetup_ActiveCar();
    current.ClearIds();
    current.vehicleId = gStarterSelection.vehicleId;
    current.skinId = gStarterSelection.skinId;
    GmeSetup_SetActiveCar(current);
    // The active car is complete by now, so whoever ran the dialog finds car and paint in place
    // when it ends.
    EndParent(this, kFeBoxFirst);
    return;
  }
  VDBCAR::OnChildNotify(child, type, a, b);
}

// ---- VTradeInCar ----

int VTradeInCar::IsA(const char* name) const {
  return name && std::strcmp(name, "VTradeInCar") == 0 ? 1 : VDBCAR::IsA(name);
}

// ---- the named handlers ----

namespace {

// The text shows the selection's name, set again only when the selection changes.
int SelectionName(GUI* widget, const tCarRef& selection) {
  if (!widget) return 0;
  if (!selection.vehicleId) {
    // Cleared with the text, so that choosing the same vehicle again later counts as a change.
    widget->mUserData = 0;
    if (!Plain(widget->GetText()).empty()) widget->SetText(GString(""));
    return 0;
  }
  // The user value remembers which vehicle the text names, which spares the name lookup on each
  // idle event. An empty text is set again even when the ids agree.
  if (Plain(widget->GetText()).empty() || static_cast<uint32_t>(widget->mUserData) != selection.vehicleId) {
    widget->SetText(GString(Parts_GetCarName(selection)));
    widget->mUserData = selection.vehicleId;
  }
  return 0;
}

// Looks upwards from the widget for a lot of the given class and hands out its selection and its
// record. Returns 0, leaving both outputs alone, when there is no such lot, it is still loading or
// it has no car.
template <typename Lot>
int AnswerCar(GUI* widget, int32_t type, GEventParam a, GEventParam b, const char* lotClass, const tCarRef& selection) {
  if (type != QLEVENT_GETCARDEF || !widget || !a || !b) return 0;
  GUI* found = GUI::FindUpwards(widget->mParent, GString(), GString(lotClass), 0);
  auto* lot = As<Lot>(found, lotClass);
  if (!lot || lot->IsLoading() || !lot->GetCar()) return 0;
  *reinterpret_cast<tCarRef*>(a) = selection;
  // The record still belongs to the lot and is good only until the lot releases its car.
  reinterpret_cast<tVCarAsk*>(b)->car = lot->GetCar();
  return 1;
}

VTradeInCar* TradeInView(GUI* button) {
  GUI* camera = button->FindSibling(GString("<CAMERA>"));
  if (!camera || !camera->IsA("VCamera")) return nullptr;
  return As<VTradeInCar>(camera->FindChild("<DBCAR>"), "VTradeInCar");
}

}  // namespace

int CarLot_CarName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  return type == GEVENT_IDLE ? SelectionName(widget, gNewCarSelection) : 0;
}

int StarterCar_CarName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget) return 0;
  // Goes by the active car instead of the starter selection, and compares the text itself, so a
  // name left from before is replaced as well.
  const tCarRef current = GmeSetup_ActiveCar();
  const std::string name = current.IsEmpty() ? "" : Parts_GetCarName(current);
  if (Plain(widget->GetText()) != name) widget->SetText(GString(name.c_str()));
  return 0;
}

int CarLot_GetCar(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  return AnswerCar<VNewCarLot>(widget, type, a, b, "VNewCarLot", gNewCarSelection);
}

int CarLot_GetStarterCar(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  return AnswerCar<VStarterCarLot>(widget, type, a, b, "VStarterCarLot", gStarterSelection);
}

int CarLot_GetTradeInCar(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_GETCARDEF || !widget || !a || !b) return 0;
  // The view is looked for beside the widget first, then among the children of its parent.
  auto* view = As<VTradeInCar>(widget->FindSibling(GString("<DBCAR>")), "VTradeInCar");
  if (!view && widget->mParent) view = As<VTradeInCar>(widget->mParent->FindChild("<DBCAR>"), "VTradeInCar");
  if (!view || view->IsLoading() || !view->GetCar()) return 0;
  tCarRef ref;
  // An owned car is named by its instance id with the vehicle id at 0, the reverse of the lots'
  // catalogue cars. The paint comes from the loaded record.
  ref.instanceId = view->Key();
  ref.vehicleId = 0;
  ref.skinId = view->GetCar()->skin.skinId;
  *reinterpret_cast<tCarRef*>(a) = ref;
  reinterpret_cast<tVCarAsk*>(b)->car = view->GetCar();
  return 1;
}

int CarLot_TradeInDetails(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  if (type == GEVENT_BEGIN) {
    // The table hooks only the begin event; the button then adds this same function for idle and
    // press.
    widget->AddHandler(GEVENT_IDLE, CarLot_TradeInDetails);
    widget->AddHandler(BEVENT_PRESSED, CarLot_TradeInDetails);
    return 0;
  }
  if (type != GEVENT_IDLE && type != BEVENT_PRESSED) return 0;
  VTradeInCar* view = TradeInView(widget);
  const bool has = view && view->GetCar();
  // Idle events come all the time, so the state is set only when it differs.
  if (widget->IsEnabled() != (has ? 1 : 0)) widget->Enable(has ? 1 : 0);
  if (type != BEVENT_PRESSED) return 0;
  // The car is looked up again for the press itself, so a button pressed after its car was
  // released opens nothing.
  if (has) Inventory_ShowCarRecord(view->GetCar(), 0);
  return 1;
}

// Makes the text and the value of an entry from the same token, so the two cannot drift apart.
#define CARLOT_HOOK(cls, event, name) {cls, #event, event, #name, name}
// The three car hooks share one class and event. Each returns 0 when its own lot or view is not
// found near the widget.
static GEventHook gCarLotHooks[] = {
    CARLOT_HOOK("GText", GEVENT_IDLE, CarLot_CarName),
    CARLOT_HOOK("VCar", QLEVENT_GETCARDEF, CarLot_GetCar),
    CARLOT_HOOK("VCar", QLEVENT_GETCARDEF, CarLot_GetStarterCar),
    CARLOT_HOOK("GText", GEVENT_IDLE, StarterCar_CarName),
    CARLOT_HOOK("VCar", QLEVENT_GETCARDEF, CarLot_GetTradeInCar),
    CARLOT_HOOK("GButton", GEVENT_BEGIN, CarLot_TradeInDetails),
};
#undef CARLOT_HOOK
