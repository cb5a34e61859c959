// The garage pages: the VGarage widget, the handlers that garage-like pages bind by name, the
// car-change dialog and the specification list the garage and the car lots share.
#include <cmath>
#include <cstring>
#include <string>

#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "db/dbparts.h"
#include "frontend/fei.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/vdisplay.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "physics/vehstatus.h"
#include "screens/garage.h"
#include "screens/inventory.h"
#include "screens/pitready.h"
#include "screens/timetrial.h"
#include "screens/workshop.h"
#include "shell/gmesetup.h"

// Shows the active car on garage-like pages and lets the player change, repair, scrap or
// test-drive it. Car data comes from the caches in gFeCaches and may still be absent, so VGarage
// polls on its ticks and the named handlers poll on idle events. A change first clears the display
// through EmptyCars and ResetDisplay; OnCarLoaded, OnCarValue and OnTick fill it again from what
// has arrived. The named handlers do the same work for plain lists, combos, texts and buttons,
// adding themselves to further events when their widget begins. The performance sheets convert the
// figures in the car's summary to the player's units.
GREGISTER_CLASS(VGarage, "VGarage", "GWidget");

namespace {

constexpr uint32_t kVehicleType = 101;
constexpr uint32_t kEngineBlockType = 160001;
constexpr int32_t kBusyCursor = 3;
// The part of the screen a snapshot keeps: the car and its backdrop, without the page's frame.
constexpr int32_t kSnapLeft = 173, kSnapTop = 33, kSnapWidth = 592, kSnapHeight = 478;

// The unit factors, as single-precision products.
constexpr float kHpPerKw = 1.341f, kLbFtPerNm = 0.7376f, kLbPerKg = 2.2046f;
// Top speed is held in metres per second: 50 shows as 180 kph, or as 111.85, rounded to 112 mph.
constexpr float kKphPerMs = 3.6f, kMphPerMs = 2.23699f;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
// GetText can yield null, from which a std::string must not be built, so null turns into an empty
// string here.
std::string Plain(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// The braces zero every entry first, so an action that is not assigned stays null; the button code
// tests each pointer before it calls.
tGarageInventory MakeDefaultInventory() {
  tGarageInventory inventory{};
  inventory.repairCar = Inventory_RepairCar;
  inventory.scrapCar = Inventory_ScrapCar;
  return inventory;
}
const tGarageInventory kDefaultInventory = MakeDefaultInventory();
// Never null, because Garage_SetInventory puts the default table back when it is given null. The
// code below reads through it without a test.
const tGarageInventory* gInventory = &kDefaultInventory;

// The two flags are the process's, not a widget's: every list or combo bound to the handler on a
// page refills when one of them is due.
bool gPerformanceDue = false;
// Stays set until the car list has really arrived, so that a refill that finds no list is tried
// again on the next idle.
bool gCarsDue = false;

int Nearest(float value) { return static_cast<int>(std::lrintf(value)); }

void Row(GListModel* list, int32_t row, const GString& label, const GString& value) {
  list->SetItem(GListItem(label), row, 0);
  list->SetItem(GListItem(value), row, 1);
}

// The figures both sheets read, and the first four rows' values that differ between them.
struct Figures {
  // Held in metric units whatever the player's setting: kilowatts, newton metres, kilograms and
  // metres per second. Conversion happens only when a row is written.
  float power, torque, mass, accel, top;
  int32_t rpm;
  bool manual;
};

// A shift point of 5500 reads as a limit of 6000 rpm; zero or less gives 0 instead of a misleading
// 500.
Figures Read(const CarRecord* car) {
  const DbPerfSummary& s = car->summary;
  // The estimates keep the shift point 500 rpm below the engine's limit.
  const int32_t rpm = s.figures.shiftRpm > 0 ? s.figures.shiftRpm + 500 : 0;
  // The values are matched to the fields by position, so this order must follow the declaration of
  // Figures.
  return {s.figures.peakPower, s.figures.peakTorque, s.figures.mass, s.figures.zeroToSixty,
          s.figures.topSpeed,  rpm,                  s.manualGearbox != 0};
}

// Rows 2, 4, 5 and 6, which both sheets write alike.
void CommonRows(GListModel* list, const Figures& f, bool metric) {
  // The string made by Plain lives until the end of the whole call expression, so its c_str stays
  // valid while the text is formatted. Storing that pointer for later use would leave it dangling.
  Row(list, 2, Txt("kTxtMaximumRPMs"), FeFormatString("%d %s", f.rpm, Plain(Txt("kTextHudRpm")).c_str()));
  Row(list, 4, GString(metric ? "Est. 0 to 100 kph:" : "Est. 0 to 60 mph:"),
      FeFormatString("%4.1f s", static_cast<double>(f.accel)));
  const float speed = f.top * (metric ? kKphPerMs : kMphPerMs);
  Row(list, 5, GString("Est. Top Speed:"),
      FeFormatString("%d %s", Nearest(speed), Plain(Txt(metric ? "kTxtHudKPH" : "kTxtHudMPH")).c_str()));
  Row(list, 6, Txt("kTextPerf5"), Txt(f.manual ? "kTxtManual" : "kTxtAutomatic"));
}

// The records hold text in fixed-size arrays that may be filled to the last byte without a
// terminator, so the length is bounded by the array's size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Asks without waiting and gives null when there is no cache or no data yet. Callers treat null as
// "try again later" and use the record only within the current call.
const CarRecord* CachedCar() { return gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, true) : nullptr; }
const DbPartListResult* CachedCars() {
  return gFeCaches.garage ? gFeCaches.garage->Get(kFeWaitNone, false) : nullptr;
}

// Finds the part that stands for the vehicle itself, which carries the value, year, brand and
// model. The result points into the car's own part array, so it lives no longer than the car
// record. No car, no such part or an index past partCount all give null.
const PartRecord* VehiclePart(const CarRecord* car) {
  const int index = car ? DbCarPartTypeIndex(car, kVehicleType, 1) : -1;
  return index >= 0 && car->parts && static_cast<uint32_t>(index) < car->partCount ? &car->parts[index] : nullptr;
}

// Either id is enough here. Repairing and test-driving ask more strictly for the instance id when
// their button is pressed.
bool HasCar() {
  const tCarRef& car = GmeSetup_ActiveCar();
  return car.instanceId != 0 || car.vehicleId != 0;
}

// The cast is unchecked, so className has to name the class T itself; the IsA test is all that
// guards it. Null or a widget of another class gives null, which lets callers skip children a page
// does not have.
template <typename T>
T* As(GUI* widget, const char* className) {
  return widget && widget->IsA(className) ? static_cast<T*>(widget) : nullptr;
}

}  // namespace

// Keeps the pointer and makes no copy, so the table must outlive its use. Null brings back the
// default actions.
void Garage_SetInventory(const tGarageInventory* inventory) { gInventory = inventory ? inventory : &kDefaultInventory; }

// ---- the specification lists ----

int Garage_FillPerformance(const CarRecord* car, GListModel* list) {
  // Returns 1 only when rows were written. The list is emptied before the car is checked, so a 0
  // for a missing car or a car without an estimate also leaves no stale rows.
  if (!list) return 0;
  list->RemoveAll();
  if (!car || car->summary.estimate == 0) return 0;
  const bool metric = FeUseMetricUnits() != 0;
  const Figures f = Read(car);
  if (metric) {
    // Rows are addressed by number: this function writes 0, 1, 3 and 7, and CommonRows writes 2,
    // 4, 5 and 6. A new row must not reuse one of those numbers.
    Row(list, 0, Txt("kTxtMaximumHorsepower"), FeFormatString("%d %s", Nearest(f.power), Plain(Txt("kTxtKW")).c_str()));
    Row(list, 1, Txt("kTxtMaximumTorque"),
        FeFormatString("%0.0f %s", static_cast<double>(f.torque), Plain(Txt("kTxtNM")).c_str()));
    Row(list, 3, Txt("kTxtWeight"), FeFormatString("%d kg", static_cast<int>(f.mass)));
  } else {
    // For example, 200 kW, 300 Nm and 1500 kg become 268.2 hp, 221.28 lb-ft and 3306.9 lb, shown
    // as 268, 221 and 3306. Power and torque are rounded, while the weight is cut off by the cast.
    const float hp = f.power * kHpPerKw, lbft = f.torque * kLbFtPerNm, lb = f.mass * kLbPerKg;
    Row(list, 0, Txt("kTxtMaximumHorsepower"), FeFormatString("%d %s", Nearest(hp), Plain(Txt("kTxtHP")).c_str()));
    Row(list, 1, Txt("kTxtMaximumTorque"),
        FeFormatString("%0.0f %s", static_cast<double>(lbft), Plain(Txt("kTxtLBFT")).c_str()));
    Row(list, 3, Txt("kTxtWeight"), FeFormatString("%d lbs", static_cast<int>(lb)));
  }
  CommonRows(list, f, metric);
  // A car without an engine block gets no row 7. Both family texts go through Field because they
  // are fixed-size arrays.
  if (const PartRecord* block = DbCarFindPartByType(car, kEngineBlockType)) {
    const std::string first = Field(block->mEngineFamilyName, sizeof block->mEngineFamilyName);
    const std::string third = Field(block->mEngineFamilyText3, sizeof block->mEngineFamilyText3);
    Row(list, 7, Txt("kTxtEngine3"), FeFormatString("%s %s", first.c_str(), third.c_str()));
  }
  return 1;
}

// Differs from Garage_FillPerformance in two ways: it fills the sheet even when the summary has no
// estimate, and it writes no engine row.
int Garage_FillLotSheet(const CarRecord* car, GListModel* list) {
  if (!list) return 0;
  list->RemoveAll();
  if (!car) return 0;
  const bool metric = FeUseMetricUnits() != 0;
  const Figures f = Read(car);
  const float power = metric ? f.power : f.power * kHpPerKw;
  const float torque = metric ? f.torque : f.torque * kLbFtPerNm;
  Row(list, 0, Txt("kTxtMaximumHorsepower"),
      FeFormatString("%1.0f %s", static_cast<double>(power), Plain(Txt(metric ? "kTxtKW" : "kTxtHP")).c_str()));
  Row(list, 1, Txt("kTxtMaximumTorque"),
      FeFormatString("%1.0f %s", static_cast<double>(torque), Plain(Txt(metric ? "kTxtNM" : "kTxtLBFT")).c_str()));
  Row(list, 3, Txt("kTxtWeight"),
      metric ? FeFormatString("%d kg ", static_cast<int>(f.mass))
             : FeFormatString("%d lbs", static_cast<int>(f.mass * kLbPerKg)));
  CommonRows(list, f, metric);
  return 1;
}

// ---- the car-change dialog ----

void Garage_ChangeCarDialog() {
  // Unlike the polling code, this asks for the list with kFeWaitBox. Without a list it ends
  // quietly, while an empty list gets a message in place of the dialog.
  if (!Garage_CanChangeCar() || !gFeCaches.garage) return;
  const DbPartListResult* cars = gFeCaches.garage->Get(kFeWaitBox, true);
  if (!cars) return;
  if (cars->count == 0) {
    FeMessageBox(kFeBoxOk, Txt("kTxtDontOwnCars"), Txt("kTxtGarage"));
    return;
  }
  // The dialog belongs to this function, which must destroy it after the modal run. The result of
  // the run is not read here.
  GUI* dialog = FeCreateNamedDialog("ChangeCar", "GDialog", nullptr);
  if (!dialog) return;
  FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
}

// ---- VGarage ----

int VGarage::IsA(const char* name) const {
  return name && std::strcmp(name, "VGarage") == 0 ? 1 : VDBPLAYERCAR::IsA(name);
}

// An empty combo is also the signal for OnTick to fill it again, so this call is what schedules a
// refill. The scrap button stays off until the next tick checks for a car.
void VGarage::EmptyCars() {
  if (auto* cars = As<GComboBox>(Part(mCarsId), "GComboBox")) cars->ResetContent();
  if (GUI* scrap = Part(mScrapId)) scrap->Enable(0);
}

// Puts the page into a neutral state while a car's data is on its way. The name can be written at
// once because it comes from the active-car reference, not from the loaded record, so the active
// car must be set before this is called. Children the page lacks are skipped.
void VGarage::ResetDisplay() {
  if (GUI* make = FindChild("<MAKE>")) {
    const tCarRef& ref = GmeSetup_ActiveCar();
    const char* name = ref.IsEmpty() ? nullptr : Parts_GetCarName(ref);
    make->SetText(GString(name ? name : ""));
  }
  if (auto* list = As<GListBox>(FindChild("<PERFORMANCE>"), "GListBox")) list->RemoveAll();
  for (const char* name : {"<ENGINE>", "<SUSPENSION>", "<BODY>"})
    if (auto* image = As<GAnimImage>(FindChild(name), "GAnimImage")) image->GetAnim().SetFrame(0);
  if (auto* cost = As<VCashRegister>(FindChild("<COST>"), "VCashRegister")) cost->SetValue(0, 0);
  if (GUI* scrap = FindChild("<SCRAPVALUE>")) scrap->SetText(GString(""));
  for (const char* name : {"<INVALID>", "<MISSING>"})
    if (GUI* part = FindChild(name)) part->Show(0);
  // Repair stays off until OnCarLoaded has seen the ratings; the test-drive button comes back with
  // the next tick if there is a car.
  if (GUI* repair = Part(mRepairAllId)) repair->Enable(0);
  if (GUI* drive = Part(mTestDriveId)) drive->Enable(0);
}

// The ids must be looked up before EmptyCars and ResetDisplay run, since both reach the combo and
// the buttons through them.
int VGarage::InitParts() {
  mCarsId = FindChildId("<CARS>");
  mScrapId = FindChildId("<SCRAP>");
  mRepairAllId = FindChildId("<REPAIRALL>");
  mTestDriveId = FindChildId("<TESTDRIVE>");
  EmptyCars();
  ResetDisplay();
  return GWidget::InitParts();
}

void VGarage::ReleaseParts() { GUI::ReleaseParts(); }

// An empty car list is still a list and counts as loaded; only a null one keeps the busy cursor.
bool VGarage::IsLoading() const { return CachedCars() == nullptr || VDBPLAYERCAR::IsLoading(); }

int VGarage::OnSetCursor(GSystem* system) {
  if (IsLoading() && system) {
    system->SetCursor(kBusyCursor);
    return 1;
  }
  return VDBPLAYERCAR::OnSetCursor(system);
}

// The two buttons follow the active car on every tick, but the combo is filled only while it has
// no rows. With at least one car that means once per EmptyCars; with none, only the caption is
// written again.
void VGarage::OnTick(int32_t elapsed) {
  const int hasCar = HasCar() ? 1 : 0;
  if (GUI* scrap = Part(mScrapId)) scrap->Enable(hasCar);
  if (GUI* drive = Part(mTestDriveId)) drive->Enable(hasCar);
  auto* combo = As<GComboBox>(Part(mCarsId), "GComboBox");
  const DbPartListResult* cars = combo && combo->GetCount() == 0 ? CachedCars() : nullptr;
  if (cars) {
    const uint32_t current = GmeSetup_ActiveCar().instanceId;
    int32_t currentRow = -1;
    for (uint32_t i = 0; i < cars->count; ++i) {
      const PartRecord& car = cars->records[i];
      // The item data is the car's index in the cached list, and OnChildNotify reads it back as
      // such. Garage_Cars stores the part id in the same place, so the two must not share a combo.
      const int32_t row = combo->AddString(
          GString(Field(car.mDisplayName, sizeof car.mDisplayName).c_str()), static_cast<intptr_t>(i), 0);
      if (current != 0 && car.mPartId == current) currentRow = row;
    }
    // Selection waits until the loop has ended, and uses the row AddString returned. If selecting
    // raises a change notification, OnChildNotify ignores it because the id equals the active
    // car's.
    if (currentRow >= 0) {
      ResetDisplay();
      combo->SetCurSel(currentRow);
    } else {
      combo->SetText(Txt("kTxtCarsOwned"));
    }
  }
  VDBPLAYERCAR::OnTick(elapsed);
}

void VGarage::OnCarValue(uint32_t, uint32_t value) {
  if (auto* cost = As<VCashRegister>(FindChild("<COST>"), "VCashRegister"))
    cost->SetValue(static_cast<int32_t>(value), 1);
}

void VGarage::OnCarLoaded(uint32_t, CarRecord* car) {
  if (!car) return;
  // The defaults stand when the car has no parts. A rating of 1 leads to frame 0, the same frame
  // ResetDisplay sets.
  float ratings[3] = {1.0f, 1.0f, 1.0f};  // body, chassis, engine
  if (car->parts && car->partCount)
    VehStatus_GetConditionRatings(car->parts, car->partCount, &ratings[0], &ratings[1], &ratings[2]);
  // Works on a copy of the reference and replaces only the skin, so the car's ids stay as they
  // were when it is set again.
  tCarRef ref = GmeSetup_ActiveCar();
  ref.skinId = car->skin.skinId;
  ref.skinByte = static_cast<uint8_t>(car->skin.value56 & 0xff);
  GmeSetup_SetActiveCar(ref);
  const struct {
    const char* name;
    float rating;
  } gauges[] = {{"<ENGINE>", ratings[2]}, {"<SUSPENSION>", ratings[1]}, {"<BODY>", ratings[0]}};
  for (const auto& g : gauges)
    if (auto* image = As<GAnimImage>(FindChild(g.name), "GAnimImage")) {
      const int32_t frames = image->GetAnim().GetFrameCount();
      // With 11 frames, a rating of 0.3 gives a condition of 0.7 and frame 7; a rating of 0 gives
      // the last frame, 10. Using frames - 1 keeps the index inside the animation for ratings from
      // 0 to 1.
      const float condition = 1.0f - g.rating;
      if (frames > 0) image->GetAnim().SetFrame(Nearest(static_cast<float>(frames - 1) * condition));
    }
  if (GUI* scrap = FindChild("<SCRAPVALUE>")) {
    // The value shown is that of the vehicle part alone, not a sum over the car's parts.
    const PartRecord* vehicle = VehiclePart(car);
    scrap->SetText(vehicle ? FeFormatMoney(static_cast<double>(vehicle->mValue), 1) : GString(""));
  }
  if (GUI* repair = Part(mRepairAllId)) {
    // The cache's ratings are preferred and the local ones are the fallback. Three zeros leave
    // nothing to repair and turn the button off; 0, 0 and 0.3 average 0.1 and turn it on.
    const float* r = gFeCaches.car ? gFeCaches.car->ratings : ratings;
    repair->Enable((r[0] + r[1] + r[2]) / 3.0f > 0.0f ? 1 : 0);
  }
  ShowPerformance(car);
}

// The two lists take turns: one is shown and enabled while the other is hidden and disabled. A
// page that lacks either list gets neither.
void VGarage::ShowPerformance(const CarRecord* car) {
  auto* performance = As<GListBox>(FindChild("<PERFORMANCE>"), "GListBox");
  auto* missing = As<GListBox>(FindChild("<MISSING>"), "GListBox");
  if (!performance || !missing) return;
  performance->RemoveAll();
  const bool valid = car && car->summary.estimate != 0;
  missing->Enable(valid ? 0 : 1);
  missing->Show(valid ? 0 : 1);
  performance->Enable(valid ? 1 : 0);
  performance->Show(valid ? 1 : 0);
  if (valid) {
    Garage_FillPerformance(car, performance);
    return;
  }
  // Nothing in the valid branch hides this mark again; ResetDisplay does, so it has to run between
  // two cars.
  if (GUI* invalid = FindChild("<INVALID>")) invalid->Show(1);
  missing->RemoveAll();
  WorkShop_AddBrokenParts(missing, car, 0);
}

int VGarage::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // An event that carries this widget's own id is passed over, since the widget clears its display
  // itself after its own changes. The base class sees every event either way.
  if ((type == kFeEventGarageChanged || type == kFeEventCarChanged) && static_cast<uint32_t>(a) != mID) {
    EmptyCars();
    ResetDisplay();
  }
  return VDBPLAYERCAR::HandleEvent(type, a, b);
}

void VGarage::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A null child gives id 0, and testing the id first keeps it from matching a button whose stored
  // id is 0.
  const uint32_t id = child ? child->mID : 0;
  const tCarRef car = GmeSetup_ActiveCar();
  if (id && id == mTestDriveId && type == BEVENT_PRESSED) {
    // The order matters: the track is chosen first, then the readiness check runs, and the page
    // ends only if both succeed.
    if (car.instanceId && TestDrive_SelectTrack(car) && Pit_ReadyToRace(0)) FeEndPage(kFeExitPageRace);
    return;
  }
  if (id && id == mRepairAllId && type == BEVENT_PRESSED) {
    if (car.instanceId && gInventory->repairCar && gInventory->repairCar(car.instanceId)) {
      ReloadCar(kFeWaitNone);
      ResetDisplay();
    }
    return;
  }
  if (id && id == mScrapId && type == BEVENT_PRESSED) {
    if (!car.IsEmpty() && gInventory->scrapCar && gInventory->scrapCar(car)) {
      // The car is forgotten before ResetDisplay reads the active car for the name. The persona,
      // car and garage caches are all marked stale, and the emptied combo makes OnTick fill in the
      // new list.
      Garage_ForgetCurrentCar();
      if (gFeCaches.persona) gFeCaches.persona->Invalidate(mID);
      if (gFeCaches.car) gFeCaches.car->Invalidate(mID);
      if (gFeCaches.garage) gFeCaches.garage->Invalidate(mID);
      EmptyCars();
      ResetDisplay();
    }
    return;
  }
  if (id && id == mCarsId && type == CBEVENT_SELCHANGED && child->IsA("GComboBox")) {
    auto* combo = static_cast<GComboBox*>(child);
    const DbPartListResult* cars = CachedCars();
    GListBox* rows = combo->GetListBox();
    const int32_t row = rows ? rows->GetCurSel() : -1;
    const GListItem* item = row >= 0 ? combo->GetItem(row) : nullptr;
    // The cached list may have been replaced since the combo was filled, so the stored index is
    // checked against the current count.
    if (cars && cars->count && item && item->mData >= 0 && static_cast<uint32_t>(item->mData) < cars->count) {
      const PartRecord& chosen = cars->records[item->mData];
      if (chosen.mPartId != car.instanceId && Garage_CanChangeCar()) {
        // The new car must be set before ResetDisplay, which takes the name from the active car;
        // only then is its data requested.
        Garage_SetCurrentCar(chosen.mPartId, chosen.mBrandedPartId);
        ResetDisplay();
        ReloadCar(kFeWaitNone);
      }
    }
    return;
  }
  VDBPLAYERCAR::OnChildNotify(child, type, a, b);
}

// ---- the named handlers ----

int Garage_Performance(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(widget);
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, Garage_Performance);
      widget->AddHandler(kFeEventCarChanged, Garage_Performance);
      gPerformanceDue = true;
      return 0;
    case kFeEventCarChanged: gPerformanceDue = true; return 0;
    case GEVENT_IDLE: {
      if (!gPerformanceDue) return 0;
      // Without a car record the due flag stays set, so the next idle tries again. It is cleared
      // only after the list has been written.
      const CarRecord* car = CachedCar();
      if (!car) return 0;
      GUI* title = widget->FindSibling(GString("<TITLE>"));
      if (car->summary.estimate != 0) {
        Garage_FillPerformance(car, list);
        if (title) title->SetText(Txt("kTxtVehicleSpecifications"));
      } else {
        list->RemoveAll();
        WorkShop_AddBrokenParts(list, car, 2);
        if (title) title->SetText(Txt("kTxtLoadingFailureCarMissingParts"));
      }
      gPerformanceDue = false;
      return 0;
    }
    default: return 0;
  }
}

int Garage_Cars(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GComboBox")) return 0;
  auto* combo = static_cast<GComboBox*>(widget);
  switch (type) {
    case GEVENT_BEGIN:
      // The pit page's car is the one entered for the race.
      if (FeIsPitPage()) return 0;
      combo->SetText(Txt("kTxtPleaseWait"));
      gCarsDue = true;
      widget->AddHandler(GEVENT_IDLE, Garage_Cars);
      widget->AddHandler(kFeEventGarageChanged, Garage_Cars);
      widget->AddHandler(CBEVENT_SELCHANGED, Garage_Cars);
      return 0;
    case kFeEventGarageChanged: gCarsDue = true; return 0;
    case GEVENT_IDLE: {
      if (!gCarsDue) return 0;
      combo->ResetContent();
      combo->SetText(Txt("kTxtPleaseWait"));
      const DbPartListResult* cars = CachedCars();
      if (!cars) return 0;
      // This caption is provisional: selecting the active car replaces it, and so does the text
      // for an empty list below.
      combo->SetText(Txt("kTxtNoActiveCar"));
      const uint32_t current = GmeSetup_ActiveCar().instanceId;
      for (uint32_t i = 0; i < cars->count; ++i) {
        const PartRecord& car = cars->records[i];
        const int32_t row = combo->AddString(GString(Field(car.mDisplayName, sizeof car.mDisplayName).c_str()),
                                             static_cast<intptr_t>(car.mPartId), 0);
        combo->Enable(1);
        if (current != 0 && car.mPartId == current) combo->SetCurSel(row);
      }
      if (cars->count == 0) combo->SetText(Txt("kTxtNoCarsAvailable"));
      gCarsDue = false;
      return 0;
    }
    case CBEVENT_SELCHANGED: {
      if (FeIsPitPage()) return 0;
      GListBox* rows = combo->GetListBox();
      const int32_t row = rows ? rows->GetCurSel() : -1;
      const GListItem* item = row >= 0 ? combo->GetItem(row) : nullptr;
      if (!item) return 0;
      const uint32_t chosen = static_cast<uint32_t>(item->mData);
      if (chosen == 0 || chosen == GmeSetup_ActiveCar().instanceId || !Garage_CanChangeCar()) return 0;
      // The vehicle id stays 0 when the list is gone or no longer holds the chosen car; the change
      // still goes ahead with the part id.
      uint32_t vehicle = 0;
      if (const DbPartListResult* cars = CachedCars())
        if (const PartRecord* found = DbPartListFind(cars, chosen)) vehicle = found->mBrandedPartId;
      Garage_SetCurrentCar(chosen, vehicle);
      if (gFeCaches.car) gFeCaches.car->Invalidate(widget->mID);
      return 0;
    }
    default: return 0;
  }
}

namespace {

// The three page buttons: usable once a car is chosen, each goes to its page.
int GotoButton(GUI* widget, int32_t type, const char* page, GEventHandler self) {
  // Each public handler passes itself as self, because AddHandler needs the very function that
  // should receive the later events.
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, self);
      widget->AddHandler(BEVENT_PRESSED, self);
      return 0;
    case GEVENT_IDLE: {
      const int enable = HasCar() ? 1 : 0;
      if (widget->IsEnabled() != enable) widget->Enable(enable);
      return 0;
    }
    case BEVENT_PRESSED: FeGotoPage(page, 0, 1); return 1;
    default: return 0;
  }
}

// The year and make texts fill once, from the vehicle's own part, and keep their text until the
// widget begins again.
int CarText(GUI* widget, int32_t type, GEventHandler self, GString (*text)(const PartRecord&)) {
  if (!widget || !widget->IsA("GText")) return 0;
  if (type == GEVENT_BEGIN) {
    widget->SetText(GString(""));
    widget->AddHandler(GEVENT_IDLE, self);
  } else if (type != GEVENT_IDLE) {
    return 0;
  }
  const CarRecord* car = CachedCar();
  const PartRecord* vehicle = VehiclePart(car);
  // A moment without a car record clears the text, which is what lets the next record fill it in
  // again.
  if (!car) {
    if (!Plain(widget->GetText()).empty()) widget->SetText(GString(""));
  } else if (vehicle && Plain(widget->GetText()).empty()) {
    widget->SetText(text(*vehicle));
  }
  return 0;
}

GString YearText(const PartRecord& p) { return FeFormatString("%d", static_cast<int>(p.mModelYear)); }
GString MakeText(const PartRecord& p) {
  return FeFormatString("%s %s", Field(p.mBrandName, sizeof p.mBrandName).c_str(),
                        Field(p.mModelName, sizeof p.mModelName).c_str());
}

void SetSnapControls(GUI* button, int on) {
  for (const char* name : {"<NEXT>", "<PREV>"})
    if (GUI* sibling = button->FindSibling(GString(name))) {
      sibling->Show(on);
      sibling->Enable(on);
    }
  button->Show(on);
  button->Enable(on);
}

GAnimImage* Backdrop(GUI* button) { return As<GAnimImage>(button->FindSibling(GString("<BACK>")), "GAnimImage"); }

}  // namespace

int Garage_DetailShop(GUI* w, int32_t t, GEventParam, GEventParam) { return GotoButton(w, t, "DetailShop", Garage_DetailShop); }
int Garage_WorkShop(GUI* w, int32_t t, GEventParam, GEventParam) { return GotoButton(w, t, "Workshop", Garage_WorkShop); }
int Garage_ShowRoom(GUI* w, int32_t t, GEventParam, GEventParam) { return GotoButton(w, t, "GarageShow", Garage_ShowRoom); }
int Garage_Year(GUI* w, int32_t t, GEventParam, GEventParam) { return CarText(w, t, Garage_Year, YearText); }
int Garage_MakeAndModel(GUI* w, int32_t t, GEventParam, GEventParam) { return CarText(w, t, Garage_MakeAndModel, MakeText); }

int Garage_SnapPhoto(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != BEVENT_PRESSED) return 0;
  // The photo is of the car alone: the browsing buttons leave the picture while it is taken.
  SetSnapControls(widget, 0);
  const GRect rect(kSnapLeft, kSnapTop, kSnapWidth, kSnapHeight);
  FeScreenshot(&rect, 1);
  SetSnapControls(widget, 1);
  return 1;
}

int Garage_PrevPhoto(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != BEVENT_PRESSED) return 0;
  if (GAnimImage* back = Backdrop(widget)) back->StepBack(true, 1);
  return 1;
}

int Garage_NextPhoto(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != BEVENT_PRESSED) return 0;
  if (GAnimImage* back = Backdrop(widget)) back->StepForward(true, 1);
  return 1;
}

// The spelled names of the event and the function are stored beside their values, so a handler can
// be matched by its text name.
#define GARAGE_HOOK(cls, event, name) {cls, #event, event, #name, name}
// Most entries bind only the begin event, and those handlers add what else they need. The photo
// buttons keep no state and are bound straight to the press.
static GEventHook gGarageHooks[] = {
    GARAGE_HOOK("GListBox", GEVENT_BEGIN, Garage_Performance),
    GARAGE_HOOK("GComboBox", GEVENT_BEGIN, Garage_Cars),
    GARAGE_HOOK("GButton", GEVENT_BEGIN, Garage_DetailShop),
    GARAGE_HOOK("GButton", GEVENT_BEGIN, Garage_WorkShop),
    GARAGE_HOOK("GButton", GEVENT_BEGIN, Garage_ShowRoom),
    GARAGE_HOOK("GText", GEVENT_BEGIN, Garage_Year),
    GARAGE_HOOK("GText", GEVENT_BEGIN, Garage_MakeAndModel),
    GARAGE_HOOK("GButton", BEVENT_PRESSED, Garage_SnapPhoto),
    GARAGE_HOOK("GButton", BEVENT_PRESSED, Garage_PrevPhoto),
    GARAGE_HOOK("GButton", BEVENT_PRESSED, Garage_NextPhoto),
};
#undef GARAGE_HOOK
