/*
 * Builds and refreshes the widget tree laid over the 3D view during a race. Hud_Create replaces
 * the single root, and VHud::InitParts makes the map, standard view, gauge cluster and damage
 * meter, which the root keeps by widget id. OnTick collects ticks and starts an update, which
 * first remakes a meter or cluster whose option has changed and then travels down the tree as
 * QLEVENT_HUD_UPDATE. The query functions decide from the options, the camera's target car, the
 * replay state and the race rules whether an element shows.
 */
#include "race/hud.h"

#include <cstring>

#include "cars/carload.h"
#include "cars/cars.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "race/hudgauge.h"
#include "race/hudmeter.h"
#include "race/hudview.h"
#include "race/minimap.h"
#include "race/racerules.h"
#include "race/simgui.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

// Id of the current root, 0 for none. Hud_Get looks it up and checks the class on each call, so no
// pointer to the root is kept here.
uint32_t gHudWidgetId = 0;

auto& Options() { return gGameOptions.hud; }

bool IsReplay() { return gReplayRace != 0; }

// The players see the lap texts unless the rules race without laps (query 21).
bool LapInfo() { return RaceRules_Query(kRqNoTraffic, nullptr) == 0; }

}  // namespace

// ---------------------------------------------------------------- VHudElement

VHudElement::VHudElement(GUI* parent) : GUI(parent) {
  mStyle &= ~GS_TAB;
  mStyle |= GS_NOFOCUS;
}

int VHudElement::IsA(const char* name) const {
  return (name && std::strcmp(name, "VHudElement") == 0) || GUI::IsA(name);
}

int VHudElement::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Turns the event back into a virtual call, so a subclass overrides OnHudUpdate and leaves the
  // event handling alone.
  if (type != QLEVENT_HUD_UPDATE) return GUI::HandleEvent(type, a, b);
  OnHudUpdate(static_cast<int32_t>(a), static_cast<int32_t>(b));
  return 1;
}

void VHudElement::OnHudUpdate(int32_t elapsed, int32_t force) {
  if (!(mStyle & GS_HIDE) || force) Broadcast(QLEVENT_HUD_UPDATE, elapsed, force, 4);
}

// ---------------------------------------------------------------- VHud

VHud::VHud(GUI* parent) : VHudElement(parent) {
  SendToBottom();
  SetName(GString("<HUD>"));
  ApplyLayout(LAYOUT_SIZETOVIEW);
  // The race panels' palette: a HUD widget never falls back on the system's built-in colours,
  // whose white ground would hide the track.
  if (GSystem* system = GGetSystem()) mPalette = system->FindPalette("List");
  mStyle &= ~GS_TAB;
  mStyle |= GS_DISABLE;
}

int VHud::IsA(const char* name) const { return (name && std::strcmp(name, "VHud") == 0) || VHudElement::IsA(name); }

void VHud::DropChild(uint32_t& id) {
  // The id is cleared even when the lookup finds nothing, so a creation that then fails leaves 0
  // and not the id of a widget that is gone.
  if (GUI* old = id ? FindChildById(id) : nullptr) GDestroyWidget(old);
  id = 0;
}

bool VHud::Adopt(GUI* child, uint32_t& id) {
  if (!child) return false;
  // Stored before the begin event goes out, so that code run by that event can already find the
  // child through its id.
  id = child->mID;
  child->BroadcastBegin();
  return true;
}

void VHud::CreateMap() {
  DropChild(mapId);
  Adopt(new VMap(this), mapId);
}

void VHud::CreateStandardView() {
  DropChild(standardViewId);
  GUI* view = gDragRace ? static_cast<GUI*>(new VStandardViewDrag(this)) : new VStandardView(this);
  Adopt(view, standardViewId);
}

void VHud::CreateGauge() {
  DropChild(gaugeId);
  Cars_tCar* car = Hud_GetTargetCar();
  if (!car) return;
  Adopt(Gauge_CreateCluster(this, Hud_GaugeClusterIndex(static_cast<int>(Options().style), car)), gaugeId);
}

void VHud::CreateDamageMeter() {
  DropChild(damageMeterId);
  Adopt(Damage_CreateMeter(this, static_cast<int>(Options().damageMeter)), damageMeterId);
}

int VHud::InitParts() {
  const int result = GUI::InitParts();
  accumulatedTicks = 0;
  CreateMap();
  CreateStandardView();
  CreateGauge();
  CreateDamageMeter();
  // Forced and with 0 ticks: the new children get their values before the first OnTick.
  OnHudUpdate(0, 1);
  return result;
}

void VHud::OnTick(int32_t elapsed) {
  // Ticks add up while the HUD is hidden too, so after an eighth of a second or more out of sight
  // the first visible tick updates at once.
  accumulatedTicks += elapsed;
  Cars_tCar* car = Camera_GetTargetCar();
  const bool shown = car && SimGUI_IsHudVisible();
  // Must be read before Show changes the flag; it makes the periodic update below a forced one
  // when the HUD has just come back.
  const bool wasHidden = (mStyle & GS_HIDE) != 0;
  Show(shown ? 1 : 0);
  if (!shown) return;
  if (car != lastTargetCar) {
    lastTargetCar = car;
    // A new target car is shown at once. The count runs on, so the periodic update keeps its own
    // beat.
    OnHudUpdate(accumulatedTicks, 1);
  } else if (accumulatedTicks >= GSecondsToTicks(0.125f)) {
    OnHudUpdate(accumulatedTicks, wasHidden ? 1 : 0);
    accumulatedTicks = 0;
  }
}

void VHud::OnHudUpdate(int32_t elapsed, int32_t force) {
  // A child is made again when its style option no longer matches it; a remade child forces the
  // update, so that it shows its values at once.
  const int wantedMeter = static_cast<int>(Options().damageMeter);
  GUI* meter = damageMeterId ? FindChildById(damageMeterId) : nullptr;
  if (meter && meter->IsA("VDamageMeter")) {
    // When the option goes from 1 to 0, the styles differ and CreateDamageMeter drops the old
    // meter without making another. From 0 to 1 there is no meter to compare, so the branch below
    // makes it.
    if (static_cast<VDamageMeter*>(meter)->GetStyle() != wantedMeter) {
      CreateDamageMeter();
      force = 1;
    }
  } else if (wantedMeter != 0) {
    CreateDamageMeter();
    force = 1;
  }
  // A missing cluster is not made here: it comes with the next target car.
  GUI* gauge = gaugeId ? FindChildById(gaugeId) : nullptr;
  if (gauge && gauge->IsA("VGuageView")) {
    // With style 0 the index depends on the car, so a camera switch can call for another cluster
    // just as a changed option can.
    const int wanted = Hud_GaugeClusterIndex(static_cast<int>(Options().style), Hud_GetTargetCar());
    if (static_cast<VGuageView*>(gauge)->GetStyle() != wanted) {
      CreateGauge();
      force = 1;
    }
  }
  VHudElement::OnHudUpdate(elapsed, force);
}

// ---------------------------------------------------------------- queries

int Hud_GaugeClusterIndex(int style, const Cars_tCar* car) {
  if (style == 0) {
    // Style 0 chooses by the low three bits of the car's kind: 1, 2 and 4 give clusters 0, 1 and
    // 2. Any other value, or a car without a player slot, gives 3. A kind of 9 has low bits 1 and
    // so gets cluster 0.
    const int kind = car && car->playerSlot ? car->playerSlot->car.kind & 7 : 0;
    return kind == 1 ? 0 : kind == 2 ? 1 : kind == 4 ? 2 : 3;
  }
  // Styles 1 to 3 are the analog clusters, one above their index. Style 4 falls through to the
  // digital cluster, which reads the style itself to place its layout.
  if (style >= 1 && style <= 3) return style - 1;
  return 3;
}

Cars_tCar* Hud_GetTargetCar() { return Camera_GetTargetCar(); }

bool Hud_IsLocalPlayerView() {
  const Cars_tCar* car = Hud_GetTargetCar();
  return car && static_cast<uint32_t>(car->carIndex) == GmeSetup_Get32(kRsOwnCar);
}

bool Hud_ShowsLapInfo() { return LapInfo(); }
bool Hud_IsReplay() { return IsReplay(); }
bool Hud_ManyCompetitors() { return gCarLists.racers.count > 1; }

bool Hud_IsElementShown(int element) {
  // The range check comes first because the element indexes elementShown below. A target car and
  // the player's own flag are needed next, and only then does the rule of the element count.
  if (element < 0 || element >= kHudElements) return false;
  if (!Hud_GetTargetCar() || !Options().elementShown[element]) return false;
  switch (element) {
    case kHudElemMirror:
    case kHudElemMap:
      return true;
    case kHudElemAhead:
    case kHudElemPlace:
    case kHudElemOpponents:
      // No local-view test here: these also show while the camera follows another car.
      return Hud_ManyCompetitors() && !IsReplay();
    case kHudElemLapCount:
    case kHudElemLapTime:
      return Hud_IsLocalPlayerView() && !IsReplay() && LapInfo();
    case kHudElemSplit:
      return Options().splitTimeMode != 0 && Hud_IsLocalPlayerView() && !IsReplay() && LapInfo();
    default:  // the damage meter and the gauges
      return Hud_IsLocalPlayerView() && !IsReplay();
  }
}

int Hud_SetAlpha(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  const uint32_t alpha = Options().bIsTransparent ? 0x7Fu : 0xFFu;
  // Replaces the top byte and keeps the colour: 0xFF3060C0 becomes 0x7F3060C0 with transparency
  // on.
  widget->mColor = (widget->mColor & 0x00FFFFFFu) | alpha << 24;
  return 0;
}

// ---------------------------------------------------------------- the root

VHud* Hud_Get() {
  GUI* hud = gHudWidgetId ? GGetWidget(gHudWidgetId) : nullptr;
  return hud && hud->IsA("VHud") ? static_cast<VHud*>(hud) : nullptr;
}

void Hud_Create(GUI* parent) {
  if (GUI* old = gHudWidgetId ? GGetWidget(gHudWidgetId) : nullptr) GDestroyWidget(old);
  // Cleared before the parent is tested, so calling with null removes the HUD and Hud_Get then
  // returns null.
  gHudWidgetId = 0;
  if (!parent) return;
  auto* hud = new VHud(parent);
  // Set before the begin event, so that Hud_Get already finds the new root while its parts are
  // being set up.
  gHudWidgetId = hud->mID;
  hud->BroadcastBegin();
}

// The classes HUD layouts may name, and the transparency handler they may bind.
GREGISTER_CLASS(VHudElement, "VHudElement", nullptr);
GREGISTER_CLASS(VOpponentList, "VOpponentList", "VHudElement");
GEventHook gHookHudAlpha("GUI", "QLEVENT_HUD_UPDATE", QLEVENT_HUD_UPDATE, "Hud_SetAlpha", Hud_SetAlpha);
