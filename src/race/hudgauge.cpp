/*
 * Turns the target car's engine and drive state into readings and shows them through one of four
 * gauge clusters. The Gauge functions fetch and scale the values for the digital texts and the
 * dials alike. On an update a cluster first shows or hides its parts by their element flags and
 * then broadcasts; the dials of an analog cluster react to that broadcast, take full scale or gear
 * position from their parent cluster and hand a value to their needle. The digital cluster writes
 * its texts during its own five updates instead. Parts are found by tag, kept as ids and looked up
 * again at use, so a missing part is skipped.
 */
#include "race/hudgauge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/carload.h"
#include "cars/cars.h"
#include "frontend/fetext.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gview.h"
#include "physics/psimengine.h"
#include "race/hudmeter.h"
#include "shell/gmesetup.h"

namespace {

auto& Options() { return gGameOptions.hud; }
bool Metric() { return static_cast<int>(Options().units) == 1; }

// Accepts a null name. Each IsA below tries its own class name with this and then asks its base
// class, so a class also answers to the names of its ancestors.
bool Named(const char* name, const char* own) { return name && std::strcmp(name, own) == 0; }

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;

// Game texts by number.
constexpr int32_t kTxtNormal = 164;
constexpr int32_t kTxtLow = 418;
constexpr int32_t kTxtHudKPH = 1613;
constexpr int32_t kTxtHudMPH = 1614;
constexpr int32_t kTxtGazHot = 2689;

// Speed factors of the two units.
constexpr float kKmhPerMs = 3.6f;
constexpr float kMphPerMs = 2.23699f;

// Style 4 puts the digital cluster's bottom layout at the top of the view.
constexpr int kDigitalTopStyle = 4;
constexpr int32_t kDigitalTopLift = 450;

void ShowPart(GUI* w, bool shown) {
  if (w) w->Show(shown ? 1 : 0);
}

void SetPartText(GUI* w, const GString& text, uint32_t colour) {
  if (!w) return;
  w->SetText(text);
  w->mColor = colour;
}

}  // namespace

// ---------------------------------------------------------------- values

namespace Gauge {

bool Shown(int element) { return Hud_GetTargetCar() && Hud_IsElementShown(element); }
float OilPressure(const Cars_tCar* car) { return car ? std::clamp(PSimEngine_GetOilPressure(car), 0.0f, 1.0f) : 0.0f; }
float Temperature(const Cars_tCar* car) { return car ? std::clamp(PSimEngine_GetTempGauge(car), 0.0f, 1.0f) : 0.0f; }
bool LowOil(const Cars_tCar* car) { return !car || OilPressure(car) < 0.25f; }
bool Hot(const Cars_tCar* car) { return car && Temperature(car) > 0.9f; }
// The absolute value keeps the reading positive while the car reverses.
float Speed(const Cars_tCar* car) { return car ? std::fabs(car->speed) : 0.0f; }
int32_t Rpm(const Cars_tCar* car) { return car ? PSimEngine_GetRpm(car) : 0; }
int32_t RedLine(const Cars_tCar* car) {
  // Multiplied before dividing, so the integer division loses less: a maxRpm of 5500 gives 4583,
  // where dividing first would give 4580.
  return car && car->performance ? car->performance->maxRpm * 5 / 6 : 0;
}
bool OverRedLine(const Cars_tCar* car) { return car && RedLine(car) < Rpm(car); }
bool Automatic(const Cars_tCar* car) { return car && car->performance && car->performance->automatic; }
int32_t GearIndex(const Cars_tCar* car) { return car ? car->gearShown : 0; }
float ShownSpeed(const Cars_tCar* car, bool metric) { return Speed(car) * (metric ? kKmhPerMs : kMphPerMs); }

// The two boxes number their positions differently: index 1 is R in an automatic and N in a
// manual, so the flag and the index must come from the same car.
char GearLetter(bool automatic, int32_t index) {
  static const char kAuto[] = "PRND21";
  static const char kManual[] = "RN123456";
  if (automatic) return index >= 0 && index < 6 ? kAuto[index] : 0;
  return index >= 0 && index < 8 ? kManual[index] : 0;
}

}  // namespace Gauge

// ---------------------------------------------------------------- the clusters

VGuageView::VGuageView(GUI* parent) : VHudElement(parent) {
  ApplyLayout(LAYOUT_SIZETOVIEW);
  SetName(GString("<GUAGES>"));
}

int VGuageView::IsA(const char* name) const { return Named(name, "VGuageView") || VHudElement::IsA(name); }

void VGuageView::OnHudUpdate(int32_t elapsed, int32_t force) {
  // Visibility is settled before the broadcast because a hidden dial ignores the update. A dial
  // that is switched on here therefore gets its value in the same pass.
  UpdateGear();
  UpdateOil();
  UpdateRpm();
  UpdateSpeed();
  UpdateTemp();
  VHudElement::OnHudUpdate(elapsed, force);
}

int VAnalogGuageView::IsA(const char* name) const { return Named(name, "VAnalogGuageView") || VGuageView::IsA(name); }

int VAnalogGuageView::InitParts() {
  const int result = GUI::InitParts();
  gearId = FindChildId("<GEAR>");
  oilId = FindChildId("<OIL>");
  tempId = FindChildId("<TEMP>");
  speedId = FindChildId("<SPEED>");
  rpmId = FindChildId("<RPM>");
  return result;
}

int VAnalogGuageView::InitCluster(const char* childrenFile) {
  SetChildrenFileName(childrenFile);
  FindOwnParts();
  // The qualified call is needed: the clusters' InitParts overrides call InitCluster, so a virtual
  // call here would come back without end.
  return VAnalogGuageView::InitParts();
}

// Only the visibility is handled here; the dial sets its own needle. An id of 0 gives a null
// child, which ShowPart ignores.
void VAnalogGuageView::ShowDial(uint32_t id, int element) { ShowPart(Child(id), Gauge::Shown(element)); }

float VAnalogGuageView::GetGearValue() const {
  const Cars_tCar* car = Hud_GetTargetCar();
  if (!car) return 0.0f;
  // Six selector positions span 0 to 1 in five steps, so D, index 3, stands at 0.6.
  if (Gauge::Automatic(car)) return static_cast<float>(Gauge::GearIndex(car)) * 0.2f;
  // The mask holds the index to 0..7, and each step is one seventh: third gear is index 4 and
  // stands at about 0.57, sixth gear is index 7 and stands at 1.
  return static_cast<float>(Gauge::GearIndex(car) & 7) * 0.14285715f;
}

int VGuageFatFender::IsA(const char* name) const {
  return Named(name, "VGuageFatFender") || VAnalogGuageView::IsA(name);
}
int VGuageShoeBox::IsA(const char* name) const { return Named(name, "VGuageShoeBox") || VAnalogGuageView::IsA(name); }
int VGuageMuscle::IsA(const char* name) const { return Named(name, "VGuageMuscle") || VAnalogGuageView::IsA(name); }
int VGuageDigitalView::IsA(const char* name) const { return Named(name, "VGuageDigitalView") || VGuageView::IsA(name); }

void VGuageShoeBox::FindOwnParts() {
  gearCoverId = FindChildId("<GEAR_COVER>");
  oilCoverId = FindChildId("<OIL_COVER>");
  tempCoverId = FindChildId("<TEMP_COVER>");
}

void VGuageShoeBox::OnHudUpdate(int32_t elapsed, int32_t force) {
  // Each cover fills the hole a hidden dial leaves in the face, while the dials around it show.
  const bool c = Hud_GetTargetCar() != nullptr;
  const bool speed = Gauge::Shown(kHudElemSpeed), gear = Gauge::Shown(kHudElemGear);
  const bool oil = Gauge::Shown(kHudElemOil), temp = Gauge::Shown(kHudElemTemp), tach = Gauge::Shown(kHudElemTach);
  // The gear cover goes with the speed dial alone; the oil and temperature covers look at each
  // other's dial and at the tachometer.
  ShowPart(Child(gearCoverId), c && speed && !gear);
  // With oil and temperature off and the tachometer on, both of these covers show. With all three
  // off neither does, as there is no face left to fill.
  ShowPart(Child(oilCoverId), !(c && oil) && c && (temp || tach));
  ShowPart(Child(tempCoverId), !(c && temp) && c && (oil || tach));
  VAnalogGuageView::OnHudUpdate(elapsed, force);
}

void VGuageMuscle::FindOwnParts() { backId = FindChildId("<BACK>"); }

void VGuageMuscle::OnHudUpdate(int32_t elapsed, int32_t force) {
  if (GUI* back = Child(backId)) {
    const bool c = Hud_GetTargetCar() != nullptr;
    // The back panel depends on the speed dial: when that is hidden the panel goes too, even if
    // the oil or temperature dial shows.
    if (c && Gauge::Shown(kHudElemSpeed)) {
      back->Show(1);
      // The panel grows down from its own top-left over the dials that show.
      GRect bounds(back->mBounds.top, back->mBounds.left, 0, back->mBounds.height);
      if (GUI* oil = Child(oilId); oil && Gauge::Shown(kHudElemOil)) bounds.Union(oil->mBounds);
      // No flag test is needed here, since this branch runs only while the speed element shows.
      if (GUI* speed = Child(speedId)) bounds.Union(speed->mBounds);
      if (GUI* temp = Child(tempId); temp && Gauge::Shown(kHudElemTemp)) bounds.Union(temp->mBounds);
      back->mBounds = bounds;
    } else {
      back->Show(0);
    }
  }
  VAnalogGuageView::OnHudUpdate(elapsed, force);
}

float VGuageMuscle::GetGearValue() const {
  const Cars_tCar* car = Hud_GetTargetCar();
  if (!car) return 0.0f;
  if (Gauge::Automatic(car)) {
    const int32_t index = Gauge::GearIndex(car);
    // P stands at 0 and the rest start two sixths up, so the position at one sixth stays unused:
    // R, index 1, gives 2/6, N gives 3/6 and the last position, index 5, gives 1.
    return index != 0 ? static_cast<float>(index + 1) / 6.0f : 0.0f;
  }
  return static_cast<float>(Gauge::GearIndex(car) & 7) * 0.14285715f;
}

int VGuageDigitalView::InitParts() {
  SetChildrenFileName("hud.guages.digital.bottom");
  // Member pointers tie each id to its tag, so another text widget needs a member in the class and
  // a row in this table.
  static constexpr struct {
    uint32_t VGuageDigitalView::*id;
    const char* tag;
  } kTags[] = {
      {&VGuageDigitalView::gearId, "<GEAR>"},          {&VGuageDigitalView::oilId, "<OIL>"},
      {&VGuageDigitalView::oilTitleId, "<OIL_TITLE>"}, {&VGuageDigitalView::rpmId, "<RPM>"},
      {&VGuageDigitalView::rpmTitleId, "<RPM_TITLE>"}, {&VGuageDigitalView::rpmX1000Id, "<RPM_X1000>"},
      {&VGuageDigitalView::speedId, "<SPEED>"},        {&VGuageDigitalView::speedTitleId, "<SPEED_TITLE>"},
      {&VGuageDigitalView::tempId, "<TEMP>"},          {&VGuageDigitalView::tempTitleId, "<TEMP_TITLE>"},
  };
  for (const auto& t : kTags) this->*t.id = FindChildId(t.tag);
  return GUI::InitParts();
}

void VGuageDigitalView::OnHudUpdate(int32_t elapsed, int32_t force) {
  mBounds.left = 0;
  // Set on every update because styles 0 and 4 can both lead to this cluster. VHud then sees no
  // change of index and keeps the widget, and only this line moves it.
  mBounds.top = static_cast<int>(Options().style) == kDigitalTopStyle ? -kDigitalTopLift : 0;
  VGuageView::OnHudUpdate(elapsed, force);
}

bool VGuageDigitalView::ShowGroup(int element, std::initializer_list<uint32_t> ids) {
  // True also means that there is a target car, since Gauge::Shown requires one. The updates below
  // return early on false and leave the hidden texts as they were.
  const bool shown = Gauge::Shown(element);
  for (uint32_t id : ids) ShowPart(Child(id), shown);
  return shown;
}

void VGuageDigitalView::UpdateGear() {
  if (!ShowGroup(kHudElemGear, {gearId})) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  const char letter = Gauge::GearLetter(Gauge::Automatic(car), Gauge::GearIndex(car));
  // GearLetter returns 0 for an index outside its range, which makes this an empty string.
  const char text[2] = {letter, 0};
  if (GUI* w = Child(gearId)) w->SetText(GString(text));
}

void VGuageDigitalView::UpdateOil() {
  if (!ShowGroup(kHudElemOil, {oilId, oilTitleId})) return;
  const bool low = Gauge::LowOil(Hud_GetTargetCar());
  SetPartText(Child(oilId), FeTextById(low ? kTxtLow : kTxtNormal), low ? kRed : kWhite);
}

void VGuageDigitalView::UpdateRpm() {
  if (!ShowGroup(kHudElemTach, {rpmId, rpmTitleId, rpmX1000Id})) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  char text[32];
  // Thousands of rpm with one decimal: 3480 is shown as 3.5.
  std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(Gauge::Rpm(car)) * 0.001);
  // The colour is written each time, so the text turns white again once the engine is back at or
  // below the red line.
  SetPartText(Child(rpmId), GString(text), Gauge::OverRedLine(car) ? kRed : kWhite);
}

void VGuageDigitalView::UpdateSpeed() {
  if (!ShowGroup(kHudElemSpeed, {speedId, speedTitleId})) return;
  const bool metric = Metric();
  char text[32];
  // Rounded to the nearest whole unit: 20 m/s reads 72 in km/h and 45 in mph.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(Gauge::ShownSpeed(Hud_GetTargetCar(), metric))));
  if (GUI* w = Child(speedId)) w->SetText(GString(text));
  // The unit's title is set along with the number, so a change of the units option reaches both in
  // one update.
  if (GUI* w = Child(speedTitleId)) w->SetText(FeTextById(metric ? kTxtHudKPH : kTxtHudMPH));
}

void VGuageDigitalView::UpdateTemp() {
  if (!ShowGroup(kHudElemTemp, {tempId, tempTitleId})) return;
  const bool hot = Gauge::Hot(Hud_GetTargetCar());
  SetPartText(Child(tempId), FeTextById(hot ? kTxtGazHot : kTxtNormal), hot ? kRed : kWhite);
}

VGuageView* Gauge_CreateCluster(GUI* parent, int index) {
  // Each index must match the GetStyle of the class made for it. VHud compares the two on every
  // update and would remake the cluster each time if they differed.
  switch (index) {
    case 0: return new VGuageFatFender(parent);
    case 1: return new VGuageShoeBox(parent);
    case 2: return new VGuageMuscle(parent);
    case 3: return new VGuageDigitalView(parent);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- the dials

int VGuageDial::InitParts() {
  const int result = GUI::InitParts();
  needleId = FindChildId("<NEEDLE>");
  // Dials without a back tag, oil and temperature, keep backId at 0, and Back then returns null.
  if (const char* tag = BackTag()) backId = FindChildId(tag);
  return result;
}

VNeedle* VGuageDial::Needle() const {
  GUI* w = needleId ? FindChildById(needleId) : nullptr;
  // The class is checked before the cast, so a widget of another class under the needle's tag
  // counts as no needle.
  return w && w->IsA("VNeedle") ? static_cast<VNeedle*>(w) : nullptr;
}

GAnimImage* VGuageDial::Back() const {
  GUI* w = backId ? FindChildById(backId) : nullptr;
  return w && w->IsA("GAnimImage") ? static_cast<GAnimImage*>(w) : nullptr;
}

void VGuageDial::OnHudUpdate(int32_t elapsed, int32_t force) {
  // Unlike the base class, a hidden dial ignores even a forced update.
  if (mStyle & GS_HIDE) return;
  // The cast below relies on this test. IsA answers for base classes too, so the three analog
  // clusters all pass, while a dial placed under any other widget does nothing.
  if (!mParent || !mParent->IsA("VAnalogGuageView")) return;
  Update(static_cast<VAnalogGuageView*>(mParent), Hud_GetTargetCar());
  VHudElement::OnHudUpdate(elapsed, force);
}

void Gauge_SetRedLineFrame(GAnim& anim, int32_t redLine) {
  // n counts steps of 500 rpm and the frame name counts hundreds. A red line of 4583 gives 9.17,
  // rounded to 9, so td45 is tried first, then td40, then frame 0.
  const int32_t n = static_cast<int32_t>(std::lround(static_cast<float>(redLine) * 0.002f));
  char name[16];
  std::snprintf(name, sizeof name, "td%d", n * 5);
  if (anim.SetFrameByName(name)) return;
  std::snprintf(name, sizeof name, "td%d", n * 5 - 5);
  if (anim.SetFrameByName(name)) return;
  anim.SetFrame(0);
}

void VGuageTach::Update(VAnalogGuageView* cluster, Cars_tCar* car) {
  if (GAnimImage* red = Back()) Gauge_SetRedLineFrame(red->GetAnim(), Gauge::RedLine(car));
  const float max = cluster->GetMaxRpm();
  // A full scale of 0, the default of VGuageView, leaves the needle alone and avoids a division by
  // zero. The ratio is not limited here: 6500 rpm on a 6000 scale passes about 1.08.
  if (VNeedle* needle = Needle(); needle && max != 0.0f) needle->SetValue(static_cast<float>(Gauge::Rpm(car)) / max, 1);
}

void VGuageSpeed::Update(VAnalogGuageView* cluster, Cars_tCar* car) {
  const bool metric = Metric();
  if (GAnimImage* face = Back()) face->GetAnim().SetFrame(metric ? 1 : 0);
  // Face and full scale must follow the same unit flag, because the scales are not exact
  // conversions of each other. On the fat fender cluster 20 m/s gives 72/160 = 0.45 in km/h but
  // about 0.56 of 80 mph.
  const float max = cluster->GetMaxSpeed(metric);
  if (VNeedle* needle = Needle(); needle && max != 0.0f) needle->SetValue(Gauge::ShownSpeed(car, metric) / max, 1);
}

void VGuageOil::Update(VAnalogGuageView*, Cars_tCar* car) {
  // The reading is already clamped to 0..1, so it serves as the needle's value without asking the
  // cluster for a scale.
  if (VNeedle* needle = Needle()) needle->SetValue(Gauge::OilPressure(car), 1);
}

void VGuageTemp::Update(VAnalogGuageView*, Cars_tCar* car) {
  if (VNeedle* needle = Needle()) needle->SetValue(Gauge::Temperature(car), 1);
}

void VGuageGear::Update(VAnalogGuageView* cluster, Cars_tCar* car) {
  // Without a car the face and needle stay as they are, whereas the other dials fall back to a
  // reading of 0.
  if (!car) return;
  if (GAnimImage* face = Back()) face->GetAnim().SetFrame(Gauge::Automatic(car) ? 0 : 1);
  // The cluster supplies both the position and whether the needle sweeps, because the muscle
  // cluster differs from the other two in both.
  if (VNeedle* needle = Needle()) needle->SetValue(cluster->GetGearValue(), cluster->AnimateGear());
}

int VGuageTach::IsA(const char* name) const { return Named(name, "VGuageTach") || VGuageDial::IsA(name); }
int VGuageSpeed::IsA(const char* name) const { return Named(name, "VGuageSpeed") || VGuageDial::IsA(name); }
int VGuageOil::IsA(const char* name) const { return Named(name, "VGuageOil") || VGuageDial::IsA(name); }
int VGuageTemp::IsA(const char* name) const { return Named(name, "VGuageTemp") || VGuageDial::IsA(name); }
int VGuageGear::IsA(const char* name) const { return Named(name, "VGuageGear") || VGuageDial::IsA(name); }

// The dials are registered by name because nothing here constructs them directly; the clusters
// come from Gauge_CreateCluster instead.
GREGISTER_CLASS(VGuageTach, "VGuageTach", "VHudElement");
GREGISTER_CLASS(VGuageSpeed, "VGuageSpeed", "VHudElement");
GREGISTER_CLASS(VGuageOil, "VGuageOil", "VHudElement");
GREGISTER_CLASS(VGuageTemp, "VGuageTemp", "VHudElement");
GREGISTER_CLASS(VGuageGear, "VGuageGear", "VHudElement");
