/*
 * Fills the race's text widgets from the target car's race data and draws the opponent list, where
 * a click also changes the watched car. InitParts looks the widgets up by tag and builds the list
 * rows; until it has run the stored ids are 0 and the updates find nothing to fill. OnHudUpdate
 * then refreshes the whole view, while OnTick repeats only the lap time and the steering
 * indicator. The list's item data carries car index, text colour and latency from the updates to
 * the sort orders and to Paint. The drag form keeps this path and overrides three of the updates.
 */
#include "race/hudview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cars/carload.h"
#include "cars/cars.h"
#include "frontend/fetext.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gview.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "race/timing.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

// Game texts by number.
constexpr int32_t kTextTotalTime = 213;
constexpr int32_t kTxtLapTime = 500;
constexpr int32_t kTxtElapsed = 513;
constexpr int32_t kTxtStandingStatSubStr = 865;
constexpr int32_t kTxtHudAHEAD = 1608;
constexpr int32_t kTxtHudLAPRECORD = 1609;
constexpr int32_t kTxtHudBESTLAP = 1610;
constexpr int32_t kTxtHudLASTLAP = 1611;
constexpr int32_t kTxtHudRACELEADER = 1612;
constexpr int32_t kTxtOfN = 1623;
constexpr int32_t kTxtFaulted = 1888;
constexpr int32_t kTextAborted = 2102;
constexpr int32_t kTextHudFinished = 2144;

constexpr int32_t kStuntRaceType = 23;
// The steering widget's event and the steering input's range.
constexpr int32_t kSteeringEvent = 47;
// UpdateSteering clamps the request to plus or minus this value and adds 127, so the slider's
// positions run from 0 to 254 with straight ahead at 127.
constexpr int32_t kSteerHalfRange = 127;

auto& Options() { return gGameOptions.hud; }

// Shows or hides a title and its value together; either may be null.
void ShowPair(GUI* title, GUI* value, bool shown) {
  if (title) title->Show(shown ? 1 : 0);
  if (value) value->Show(shown ? 1 : 0);
}

GString RaceTime(int32_t ticks) { return FeFormatRaceTime(ticks, 2); }

// Turns the car index kept in a list row back into a car. An index outside the race's cars, such
// as -1, gives null, so callers must test the result.
Cars_tCar* CarAt(intptr_t index) {
  return index >= 0 && index < gRaceCars.count ? gRaceCars.cars[index] : nullptr;
}

// The competing car at a place, null when none holds it.
Cars_tCar* CompetitorAt(int32_t place) {
  for (int i = 0; i < gCarLists.racers.count; ++i)
    if (Cars_tCar* c = gCarLists.racers.cars[i]; c && c->raceData.position == place) return c;
  return nullptr;
}

bool StuntRace() { return static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)) == kStuntRaceType; }

// Only cars flagged as racers can count as finished or aborted; Out applies no such test to a
// fouled car.
bool Finished(const Cars_tCar* c) { return (c->carFlags & kCarRacer) && c->raceData.finishState == kFinishDone; }
bool Aborted(const Cars_tCar* c) { return (c->carFlags & kCarRacer) && c->raceData.finishState == kFinishLeft; }
bool Out(const Cars_tCar* c) { return c->raceData.finishState == kFinishFouled || Aborted(c); }

// The car completed a lap within the flash's ticks.
bool LapJustDone(const Cars_tCar* car, int32_t now) {
  // A mark of 0 counts as no lap yet. With a mark of 1000 the flash lasts through tick 1191 and
  // ends at 1192, which is three seconds at the 64 ticks a second that Hud_CarLatency reckons
  // with.
  const int32_t mark = car->raceData.lapMark;
  return car->raceData.lapIndex > 0 && mark != 0 && mark > now - kHudLapFlashTicks;
}

// The drag race's adjusted run: its race time plus the time it waited on its own green.
int32_t DragElapsed(const Cars_tCar* car) {
  // A race time of 0 stays 0, so the start-line difference never shows by itself. For example, a
  // race time of 800 with startTime 100 and lineTime 70 gives 830.
  const int32_t time = Race_GetRaceTime(car);
  return time > 0 ? time + (car->raceData.startTime - car->raceData.lineTime) : 0;
}

bool DialInRace() { return GmeSetup_Get32(kRsHandicapRace) != 0; }

// A player's name: the slot's twelve bytes need not end in a terminator.
GString NameOf(const char* name, size_t size) { return GString(std::string(name, strnlen(name, size)).c_str()); }
GString CarName(const Cars_tCar* car) {
  // A car without a player slot goes by its label; both names are read with their array size as
  // the limit.
  return car->playerSlot ? NameOf(car->playerSlot->name, sizeof car->playerSlot->name) : NameOf(car->label, sizeof car->label);
}

}  // namespace

// ---------------------------------------------------------------- the standard view

VStandardView::VStandardView(GUI* parent) : VHudElement(parent) {
  ApplyLayout(LAYOUT_SIZETOVIEW);
  SetName(GString("<STANDARD>"));
}

// Answers for its own name and passes others up to the base. Code here tests IsA before each
// static_cast of a widget, so a class must keep this chain intact.
int VStandardView::IsA(const char* name) const {
  return (name && std::strcmp(name, "VStandardView") == 0) || VHudElement::IsA(name);
}

int VStandardView::InitParts() {
  // Time trials and test drives share one layout file and other races use the second; the tags
  // looked up below are the same for both.
  const bool timed = RaceRules_Query(kRqTimeTrial, nullptr) || RaceRules_Query(kRqTestDrive, nullptr);
  SetChildrenFileName(timed ? "hud.standard.tt" : "hud.standard");
  // Pairs each id member with its layout tag, so a new widget needs a member and one entry here.
  // Child turns an id of 0 into null and the updates check for null.
  static constexpr struct {
    uint32_t VStandardView::*id;
    const char* tag;
  } kTags[] = {
      {&VStandardView::splitTitleId, "<SPLITTIME_TITLE>"}, {&VStandardView::splitId, "<SPLITTIME>"},
      {&VStandardView::lapTimeTitleId, "<LAPTIME_TITLE>"}, {&VStandardView::lapTimeId, "<LAPTIME>"},
      {&VStandardView::lapCountId, "<LAPCOUNT>"},          {&VStandardView::lapCountTitleId, "<LAPCOUNT_TITLE>"},
      {&VStandardView::placeId, "<PLACE>"},                {&VStandardView::ofPlaceId, "<OFPLACE>"},
      {&VStandardView::oppListId, "<OPPLIST>"},            {&VStandardView::aheadId, "<AHEAD>"},
      {&VStandardView::aheadTitleId, "<AHEAD_TITLE>"},     {&VStandardView::nitrousId, "<NITROS>"},
      {&VStandardView::nitrousTitleId, "<NITROS_TITLE>"},  {&VStandardView::steeringId, "<STEERING>"},
      {&VStandardView::steeringAltId, "<STEERINGALT>"},
  };
  for (const auto& t : kTags) this->*t.id = FindChildId(t.tag);

  // Decides once whether rows get a latency column. UpdateOpponents refreshes that column only
  // where an item already exists, so the choice holds until InitParts runs again.
  const bool latency = GmeSetup_IsOnline() && gCarLists.humans.count > 1;
  if (GUI* w = Child(oppListId); w && w->IsA("VOpponentList")) {
    auto* list = static_cast<VOpponentList*>(w);
    // Clears rows from an earlier InitParts, which could otherwise outlast a shorter racer list.
    list->RemoveAll();
    for (int i = 0; i < gCarLists.racers.count; ++i) {
      const Cars_tCar* car = gCarLists.racers.cars[i];
      if (!car) continue;
      // The car index in the item's data is the row's only link to its car. Sorting moves rows, so
      // a row number stops matching the place in the racers list.
      list->SetItem(GListItem(CarName(car), car->carIndex), i, kOppColCar);
      // The empty text and green are placeholders; UpdateOpponents replaces both for each row
      // whose car it finds.
      list->SetItem(GListItem("", static_cast<intptr_t>(kHudGreen)), i, kOppColStatus);
      if (latency) list->SetItem(GListItem("", Hud_CarLatency(car)), i, kOppColLatency);
    }
  }
  return GUI::InitParts();
}

void VStandardView::OnTick(int32_t) {
  // A hidden view skips the per-frame work; OnHudUpdate has no such test.
  if (!IsVisible()) return;
  UpdateLapTime(Child(lapTimeTitleId), Child(lapTimeId));
  UpdateSteering();
}

// The split time, lap time and lap count calls are virtual, so a drag view runs its own versions
// from here, and from OnTick for the lap time.
void VStandardView::OnHudUpdate(int32_t elapsed, int32_t force) {
  UpdateSplitTime(Child(splitTitleId), Child(splitId));
  UpdateLapTime(Child(lapTimeTitleId), Child(lapTimeId));
  UpdateLapCount(Child(lapCountTitleId), Child(lapCountId));
  UpdatePlace();
  UpdateOpponents();
  UpdateAhead();
  UpdateNitrous();
  VHudElement::OnHudUpdate(elapsed, force);
}

// Gathers label, time, colour and visibility first and writes the widgets once at the end, so a
// mode only has to set what differs from white, zero and shown.
void VStandardView::UpdateSplitTime(GUI* title, GUI* value) {
  if (!title || !value) return;
  int32_t label = 0, time = 0;
  uint32_t colour = kHudWhite;
  bool visible = Hud_IsElementShown(kHudElemSplit);
  Cars_tCar* car = Hud_GetTargetCar();
  if (visible && car) {
    switch (static_cast<int>(Options().splitTimeMode)) {
      case 1:
        label = kTxtHudRACELEADER;
        // A gap needs two racers, so a lone car hides the pair.
        if (gCarLists.racers.count < 2) {
          visible = false;
        } else if (car->raceData.position == 1) {
          // The leader sees its margin over second place in green under a different title. If no
          // car holds place 2, the time stays 0.
          if (const Cars_tCar* second = CompetitorAt(2)) time = Race_TimeGap(car, second);
          label = kTxtHudAHEAD;
          colour = kHudGreen;
        } else if (const Cars_tCar* leader = CompetitorAt(1)) {
          // The car in front is the first argument in both calls, here the leader and above the
          // target car itself.
          time = Race_TimeGap(leader, car);
        }
        break;
      case 2:
        label = kTxtHudLASTLAP;
        time = Race_GetLastLapTime(car);
        // Without a completed lap there is no last lap to show, whatever time the call above
        // returned.
        if (car->raceData.lapIndex <= 0) visible = false;
        break;
      case 3: {
        label = kTxtHudBESTLAP;
        // Limits the search to the first eight lap times: three completed laps search entries 0 to
        // 2, twelve search entries 0 to 7.
        const int32_t laps = std::min(car->raceData.lapIndex, 8);
        const bool started = gRaceRules && gRaceRules->phase >= kPhaseRacing;
        // The lap count must be above 0 here, because min_element on an empty range returns its
        // end, which must not be read.
        if (started && laps > 0)
          time = *std::min_element(car->raceData.lapTimes, car->raceData.lapTimes + laps);
        else
          visible = false;
        break;
      }
      case 4: case 5: case 6: case 7: case 8: case 9: case 10:
        label = kTxtHudLAPRECORD;
        visible = false;
        break;
      default:
        break;
    }
  }
  // A time of one tick, or a negative one, is written as zero.
  if (time < 2) time = 0;
  title->SetText(label ? FeTextById(label) : GString(""));
  value->SetText(RaceTime(time));
  value->mColor = colour;
  ShowPair(title, value, visible);
}

// Picks the value in a fixed order: the lap just completed while its flash lasts, then the time
// left in a time trial, then the running lap. The flash therefore covers the countdown for its
// duration.
void VStandardView::UpdateLapTime(GUI* title, GUI* value) {
  if (!title || !value) return;
  GString label("");
  uint32_t colour = kHudWhite;
  bool blinkOff = false;
  const bool visible = Hud_IsElementShown(kHudElemLapTime);
  Cars_tCar* car = Hud_GetTargetCar();
  if (visible && car) {
    label = FeTextById(kTxtLapTime);
    const int32_t now = gRaceTicks;
    int32_t time;
    if (LapJustDone(car, now)) {
      time = Race_GetLastLapTime(car);
      // Bit 4 of the tick count hides the value for 16 ticks and shows it for the next 16.
      // UpdateLapCount tests the opposite state, so the two blink in turn: ticks 32 to 47 show the
      // count, 48 to 63 the time.
      blinkOff = (now & 16) == 0;
    } else if (RaceRules_Query(kRqTimeTrial, nullptr)) {
      const int32_t remaining = static_cast<int32_t>(GmeSetup_Get32(kRsTimeLimit)) - Race_GetRaceTime(car);
      // Past the limit the overrun is shown as a positive time: a limit of 6400 with a race time
      // of 6500 leaves -100, shown as 100 ticks in red.
      if (remaining < 0) {
        label = GString("Disqualified");
        colour = kHudRed;
        time = -remaining;
      } else {
        label = GString("Time Left");
        time = remaining;
      }
    } else {
      time = Race_GetCurrentLapTime(car);
    }
    value->SetText(RaceTime(time));
  }
  title->SetText(label);
  value->mColor = colour;
  // The title ignores the blink, so only the number flashes.
  title->Show(visible ? 1 : 0);
  value->Show(visible && !blinkOff ? 1 : 0);
}

void VStandardView::UpdateLapCount(GUI* title, GUI* value) {
  if (!title || !value) return;
  Cars_tCar* car = Hud_GetTargetCar();
  bool visible = car && Hud_IsElementShown(kHudElemLapCount);
  if (visible && LapJustDone(car, gRaceTicks) && (gRaceTicks & 16)) visible = false;
  if (visible) {
    const int32_t laps = static_cast<int32_t>(GmeSetup_Get32(kRsLaps));
    // lapIndex counts completed laps, so the current lap is one more. The cap matters after the
    // last lap: with 3 laps set, an index of 3 would give 4 and is shown as 3.
    const int32_t lap = std::min(car->raceData.lapIndex + 1, laps);
    value->SetText(FeFormatTextById(kTxtStandingStatSubStr, lap, laps));
  }
  // The title keeps its layout's text.
  ShowPair(title, value, visible);
}

void VStandardView::UpdatePlace() {
  GUI* place = Child(placeId);
  GUI* of = Child(ofPlaceId);
  if (!place || !of) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  // Places start at 1, so a car whose position is still below that shows no place.
  const bool visible = car && Hud_IsElementShown(kHudElemPlace) && car->raceData.position >= 1 && Hud_ShowsLapInfo();
  if (visible) {
    place->SetText(FeFormatString("%d", car->raceData.position));
    of->SetText(FeFormatTextById(kTxtOfN, gCarLists.racers.count));
  }
  ShowPair(place, of, visible);
}

void VStandardView::UpdateAhead() {
  GUI* ahead = Child(aheadId);
  GUI* title = Child(aheadTitleId);
  if (!ahead || !title) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  bool visible = false;
  if (car && Hud_IsElementShown(kHudElemAhead) && car->raceData.position != 1) {
    const Cars_tCar* other = CompetitorAt(car->raceData.position - 1);
    // A name appears only when the car one place ahead has a player slot; otherwise title and name
    // are both hidden.
    if (other && other->playerSlot) {
      ahead->SetText(CarName(other));
      visible = true;
    }
  }
  ShowPair(title, ahead, visible);
}

void VStandardView::UpdateNitrous() {
  GUI* value = Child(nitrousId);
  GUI* title = Child(nitrousTitleId);
  if (!value || !title) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  // Capacity falls back to 0 without a car or its performance data. The test below then hides the
  // pair, which also keeps the division by capacity from running with 0.
  const float capacity = car && car->performance ? car->performance->nitrous : 0.0f;
  const bool visible = car && Hud_IsLocalPlayerView() && !Hud_IsReplay() && capacity > 0.0f;
  if (visible) {
    // Capping the use at the capacity keeps the result from dropping below 0%. With a capacity of
    // 50 and 20 used, 40 is spent and the text reads 60%.
    const float used = std::min(car->status.nitrousUsed, capacity);
    const int32_t spent = static_cast<int32_t>(std::lrintf(used * 100.0f / capacity));
    value->SetText(FeFormatString("%d%%", 100 - spent));
  }
  ShowPair(title, value, visible);
}

void VStandardView::UpdateSteering() {
  GUI* image = Child(steeringId);
  GUI* slider = Child(steeringAltId);
  const Cars_tCar* car = Hud_GetTargetCar();
  const bool condition = car && Input_IsMouseSteering() && Input_MouseSteeringMoved() && Hud_IsLocalPlayerView() &&
                         Camera_GetType() != kCamBumper && !Hud_IsReplay();
  const int32_t option = gGameOptions.input.indicator;
  // Option 1 selects the image and 2 the slider; with another value both stay hidden. Both calls
  // come before the early return, so a widget disappears once the condition fails.
  if (image) image->Show(option == 1 && condition ? 1 : 0);
  if (slider) slider->Show(option == 2 && condition ? 1 : 0);
  if (!condition) return;
  if (option == 1 && image) {
    // The event's value is the steering request times 512 times this scale. A steerScale of 0.5
    // gives 360, and a request of 64 then sends 32768 * 360 = 11796480.
    const int32_t scale = static_cast<int32_t>(std::lrintf(car->steerScale * 720.0f));
    GSendEvent(image->mID, kSteeringEvent, static_cast<GEventParam>(car->steerReq * 512) * scale, 2);
  } else if (option == 2 && slider && slider->IsA("GSliderBar")) {
    // The clamp keeps the position in range for larger requests: -200 becomes -127 and lands on 0,
    // while 200 lands on 254.
    static_cast<GSliderBar*>(slider)->SetPos(std::clamp(car->steerReq, -kSteerHalfRange, kSteerHalfRange) + 127);
  }
}

void VStandardView::UpdateOpponents() {
  GUI* w = Child(oppListId);
  if (!w || !w->IsA("VOpponentList")) return;
  auto* list = static_cast<VOpponentList*>(w);
  if (!Hud_IsElementShown(kHudElemOpponents)) {
    list->Show(0);
    return;
  }
  const bool stunt = StuntRace();
  // Sorting comes first because the loop below selects and rewrites by row number, which is valid
  // only for the new order.
  list->Sort(kOppColCar, stunt ? OppList_CompareScore : OppList_CompareStanding);
  const Cars_tCar* target = Hud_GetTargetCar();
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    const GListItem* carItem = list->GetItem(row, kOppColCar);
    const Cars_tCar* car = carItem ? CarAt(carItem->mData) : nullptr;
    if (!car) continue;
    if (car == target) list->SelectItem(row, 1);
    // An existing item marks a list built with the latency column; adding one elsewhere would make
    // Paint draw a light there and shift the name.
    if (list->GetItem(row, kOppColLatency)) list->SetItem(GListItem("", Hud_CarLatency(car)), row, kOppColLatency);
    GString status;
    uint32_t colour = kHudWhite;
    const Race_tCarData& d = car->raceData;
    // The order of these tests sets which status wins. A foul comes before all else, so a finished
    // car with foul flags still reads as faulted, and a fouled stunt car shows no score.
    if (d.finishState == kFinishFouled || d.foulFlags != 0) {
      status = FeTextById(kTxtFaulted);
      colour = kHudRed;
    } else if (Aborted(car)) {
      status = FeTextById(kTextAborted);
      colour = kHudRed;
    } else if (stunt) {
      status = FeFormatString("%d", d.stuntTotal);
    } else if (Finished(car)) {
      status = FeTextById(kTextHudFinished);
    } else if (car->timeGap != 0) {
      // The text drops the gap's sign and the colour carries it: -128 prints as 128 ticks in red,
      // 128 as the same time in green.
      status = RaceTime(std::abs(car->timeGap));
      colour = car->timeGap < 0 ? kHudRed : kHudGreen;
    } else {
      status = GString("--------  ");
    }
    // The colour travels in the item's data, where Paint reads it back for this column.
    list->SetItem(GListItem(status, static_cast<intptr_t>(colour)), row, kOppColStatus);
  }
  list->Show(1);
}

// ---------------------------------------------------------------- the drag race's form

int VStandardViewDrag::IsA(const char* name) const {
  return (name && std::strcmp(name, "VStandardViewDrag") == 0) || VStandardView::IsA(name);
}

// Shown only in a dial-in race. While hidden, the widgets keep their last text and colour, as
// nothing can be seen of them.
void VStandardViewDrag::UpdateSplitTime(GUI* title, GUI* value) {
  if (!title || !value) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  const bool visible = car && DialInRace() && Hud_IsElementShown(kHudElemSplit);
  if (visible) {
    title->SetText(FeTextById(kTxtElapsed));
    value->SetText(RaceTime(DragElapsed(car)));
    value->mColor = car->raceData.finishState == kFinishFouled ? kHudRed : kHudWhite;
  }
  ShowPair(title, value, visible);
}

void VStandardViewDrag::UpdateLapTime(GUI* title, GUI* value) {
  if (!title || !value) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  const bool visible = car && Hud_IsElementShown(kHudElemLapTime);
  if (visible) {
    title->SetText(FeTextById(kTextTotalTime));
    value->SetText(RaceTime(Race_GetRaceTime(car)));
    value->mColor = car->raceData.finishState == kFinishFouled ? kHudRed : kHudWhite;
  }
  ShowPair(title, value, visible);
}

void VStandardViewDrag::UpdateLapCount(GUI* title, GUI* value) {
  if (!title || !value) return;
  const Cars_tCar* car = Hud_GetTargetCar();
  // Follows the split time's display option, not the lap count's, so the dial-in and the elapsed
  // time it is compared with appear together.
  const bool visible = car && DialInRace() && Hud_IsElementShown(kHudElemSplit);
  if (visible) {
    const int32_t dialIn = car->playerSlot ? car->playerSlot->handicap : 0;
    title->SetText(GString("Dial-In"));
    value->SetText(RaceTime(dialIn));
    // Running quicker than the dial-in is red and matching it is still green: against a dial-in of
    // 640 ticks, 630 is red and 640 green.
    value->mColor = DragElapsed(car) < dialIn ? kHudRed : kHudGreen;
  }
  ShowPair(title, value, visible);
}

// ---------------------------------------------------------------- the opponent list

VOpponentList::VOpponentList(GUI* parent) : VHudElement(parent) {}

VOpponentList::~VOpponentList() {
  // Deleted through its list model while still in a tree: it leaves the tree first, so the parent
  // never deletes it a second time.
  SetParent(nullptr);
}

int VOpponentList::IsA(const char* name) const {
  return (name && std::strcmp(name, "VOpponentList") == 0) || VHudElement::IsA(name);
}

// Load and Save must use the same property name, or a saved list would not find its bitmap again.
// Both then hand over to the base for the remaining properties.
int VOpponentList::Load(GPropertyFile& file) {
  file.ReadShape("VOpponentList.mLatencyBitmap", latencyBitmap);
  return VHudElement::Load(file);
}

int VOpponentList::Save(GPropertyFile& file) {
  file.WriteShape("VOpponentList.mLatencyBitmap", latencyBitmap);
  return VHudElement::Save(file);
}

// Draws the rows in their current order and handles the mouse in the same loop, since only here
// are the row positions known. Clicks therefore work only while the list is being painted.
void VOpponentList::Paint(GSystem* system) {
  if (!system) return;
  const GRect r = system->GetOrigin();
  // Balanced by PopClip at the end; a return added in between would leave the clip in force.
  system->PushClip(r);
  system->SelectFont(GetFont());
  // The line height must be read after SelectFont, because it belongs to the selected font and
  // sets both the row step and the light's size.
  const int32_t h = system->GetLineHeight();
  const uint32_t ticks = static_cast<uint32_t>(gplat::TIMER_getticks());
  int32_t y = r.top + rowGap;
  const GColor white(kHudWhite);
  // The race loop samples the mouse in screen pixels; the rows lie in the toolkit's co-ordinates.
  const GPoint mouse = GScreenToVirtualPoint(GPoint(gSimMouseX, gSimMouseY));
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    const GListItem* carItem = GetItem(row, kOppColCar);
    int32_t nameX = r.left + leftMargin;
    if (const GListItem* latency = GetItem(row, kOppColLatency)) {
      const int32_t ms = static_cast<int32_t>(latency->mData);
      const GColor colour(Hud_LatencyColour(ms));
      if (Hud_LatencyLit(ms, ticks) && latencyBitmap.GetHandle())
        system->DrawShape(latencyBitmap.GetHandle(), GRect(y, r.left + leftMargin, h, h), &colour, 0);
      // Only rows with a latency item move the name right to clear the light: with a margin of 5
      // and a line height of 12, the name starts 22 from the left edge instead of 5.
      nameX += leftMargin + h;
    }
    if (carItem) system->DrawText(carItem->mText, nameX, y, &white, nullptr);

    // Clicking a row watches its car.
    const intptr_t index = carItem ? carItem->mData : -1;
    // Testing against the car already watched keeps a held button from setting the same car again
    // each frame. The gap between rows belongs to no row, so a click there does nothing.
    if ((gSimMouseButtons & 1) && carItem && static_cast<uint32_t>(index) != GmeSetup_Get32(kRsWatchedCar) &&
        SimGUI_IsCursorShown() && !Sim_IsPauseMenuShown() && mouse.x >= r.left + leftMargin &&
        mouse.x <= r.left + r.width - rightMargin && mouse.y >= y && mouse.y <= y + h) {
      // The stored setting and the camera's target change together; the setting is also what the
      // test above compares with.
      GmeSetup_Set32(kRsWatchedCar, static_cast<uint32_t>(index));
      Camera_SetTargetCar(0, static_cast<int>(index));
    }

    if (const GListItem* status = GetItem(row, kOppColStatus)) {
      GRect extent;
      if (status->mText.GetLength() > 0 && system->MeasureText(status->mText, &extent)) {
        const GColor colour(static_cast<uint32_t>(status->mData));
        // Right-aligns the text by its measured width: in a list 200 wide with a margin of 5, a
        // 60-wide status starts at 135.
        system->DrawText(status->mText, r.left + r.width - rightMargin - extent.width, y, &colour, nullptr);
      }
    }
    // Row tops lie one line plus one gap apart: with a line height of 12 and a gap of 5 they are
    // at 5, 22 and 39 below the list's top.
    y += h + rowGap;
  }
  system->PopClip();
}

// ---------------------------------------------------------------- latency and orders

uint32_t Hud_LatencyColour(int32_t ms) { return ms <= 200 ? kHudGreen : ms <= 500 ? kHudYellow : kHudRed; }

bool Hud_LatencyLit(int32_t ms, uint32_t timerTicks) { return ms <= 10000 || (timerTicks & 32) != 0; }

int32_t Hud_CarLatency(const Cars_tCar* car) {
  if (!car) return 0;
  int64_t ticks;
  if (car->carFlags & kCarNetworkDriven) {
    // For a car driven over the network, latency is the age of its last received state. The 64-bit
    // arithmetic keeps the difference and the later multiplication by 1000 from overflowing.
    ticks = static_cast<int64_t>(gRaceTicks) - car->netStateTick;
  } else {
    // The local car's latency is how far the newest state heard from the others runs ahead of
    // this machine's own frame ticks.
    int64_t newest = gSimTicksDone;
    for (int i = 0; i < gRaceCars.count; ++i)
      if (const Cars_tCar* other = gRaceCars.cars[i]; other && other != car && (other->carFlags & kCarNetworkDriven))
        newest = std::max<int64_t>(newest, other->netStateTick);
    ticks = newest - gSimTicksDone;
  }
  // Converts at 64 ticks a second, rounding towards zero: 12 ticks give 187 ms, a green light, and
  // 13 give 203 ms, a yellow one.
  const int64_t ms = ticks * 1000 / 64;
  // A state stamped later than the current race tick would give a negative age and counts as 0.
  return ms < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

int32_t OppList_CompareStanding(const GListItem* a, const GListItem* b, int32_t column) {
  const Cars_tCar* A = a ? CarAt(a->mData) : nullptr;
  const Cars_tCar* B = b ? CarAt(b->mData) : nullptr;
  // Rows without a valid car go last, and two of them compare equal.
  if (!A || !B) return A ? -1 : B ? 1 : 0;
  const bool aDone = Finished(A), bDone = Finished(B);
  // Finished cars come first by race time. Equal times fall back to the text, which gives tied
  // rows a steady order, as do the fallbacks below.
  if (aDone && bDone) {
    const int32_t ta = Race_GetRaceTime(A), tb = Race_GetRaceTime(B);
    return ta != tb ? (ta < tb ? -1 : 1) : GListModel::CompareText(a, b, column);
  }
  if (aDone) return -1;
  if (bDone) return 1;
  const bool aOut = Out(A), bOut = Out(B);
  if (aOut && bOut) return GListModel::CompareText(a, b, column);
  if (aOut) return 1;
  if (bOut) return -1;
  // Among cars still racing the smaller signed gap goes first, so -64 comes before 0 and 0 before
  // 64.
  if (A->timeGap != B->timeGap) return A->timeGap < B->timeGap ? -1 : 1;
  return GListModel::CompareText(a, b, column);
}

// Only aborted cars are set apart here; a fouled car keeps the place its score gives it, unlike in
// the standing order. The column is not used, as no tie is settled by text.
int32_t OppList_CompareScore(const GListItem* a, const GListItem* b, int32_t) {
  const Cars_tCar* A = a ? CarAt(a->mData) : nullptr;
  const Cars_tCar* B = b ? CarAt(b->mData) : nullptr;
  if (!A || !B) return A ? -1 : B ? 1 : 0;
  // Aborted cars last, among themselves by car index so that their order holds still.
  const bool aOut = Aborted(A), bOut = Aborted(B);
  if (aOut != bOut) return aOut ? 1 : -1;
  if (aOut) return A->carIndex < B->carIndex ? -1 : A->carIndex > B->carIndex ? 1 : 0;
  const int32_t sa = A->raceData.stuntTotal, sb = B->raceData.stuntTotal;
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}
