/*
 * Runs the game camera as a small stack whose entries are driven by handlers receiving enter,
 * tick, blend and leave messages. Camera_Init sets up the bottom entry; Camera_Tick then runs the
 * director, lets Camera_UpdateOverlays push or pop state cameras, works out the look keys and
 * ticks the camera on top. Camera_Switch replaces or covers the current camera and Camera_Pop
 * uncovers the one below. A handler may switch cameras during a message, so Current() must be
 * fetched again afterwards. The constraint functions then correct a camera's position against
 * road, ceiling, ground and objects.
 */
#include "render/camera.h"
#include "render/camvec.h"
#include "render/director.h"
#include "render/trackcam.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/racerules.h"
#include "shell/sim.h"
#include "render/interim.h"
#include "render/view.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/mathkrv.h"
#include "shell/racerules.h"
#include "track/bworldsm.h"
#include "track/frd.h"

AMF_MODULE();

Camera_tSettings gCameraSettings{};
Camera_tCamera gCameraStack[kCameraStackSize];
int32_t gCameraTop = 0;
Cars_tCar* gCameraFollowed[kCameraViews] = {};
Cars_tCar* gCameraOwn[kCameraViews] = {};
// A copy of the outgoing camera, taken on a smooth switch so that the new one can start from its
// offset.
Camera_tCamera gCameraPrevious{};
int32_t gCameraDirectorMode = 0;
int32_t gCameraReplayIndex = 0;
int32_t gCameraSwitchCounters[2] = {0, 0};
// Raised when a look key is let go, and cleared by the next tick that finds no look held or
// remembered.
int32_t gCameraReturning = 0;
int32_t gCameraLoadingView = 0;

using camvec::Add;
using camvec::Scale;
using camvec::Sub;
using camvec::ToWorld;

namespace {

// Says that the picture does not follow on from the last one. It stays raised until
// Camera_ClearCut.
int32_t gCut[kCameraViews] = {0, 0};
// At most one of these is 1, because they are cleared together before one is set.
int32_t gLookBack = 0, gLookN = 0, gLookP = 0;

// Camera types between which a switch blends; any other switch cuts. The order within a pair does
// not matter.
const int32_t kSmoothPairs[][2] = {{18, 19}, {18, 21}, {18, 17}, {19, 20}, {19, 17}, {20, 21},
                                   {20, 17}, {20, 6},  {20, 9},  {20, 8},  {21, 17}, {21, 6},
                                   {21, 9},  {21, 8},  {17, 6},  {6, 8},   {8, 9},   {7, 9}};

void ClearLooks() { gLookBack = gLookN = gLookP = 0; }

// A reference to a stack entry: after a push or pop, one taken earlier still names the old entry.
Camera_tCamera& Current() { return gCameraStack[gCameraTop]; }

void Send(Camera_tCamera* camera, int32_t message) {
  // Some types have no handler (Camera_HandlerForType gives null for 23), and messages to them are
  // dropped.
  if (camera->handler) camera->handler(camera, message);
}

int Replay() { return gReplayRace != 0; }

float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const tVector3& a) { return std::sqrt(Dot(a, a)); }
tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
void SetRow(tMatrix3& m, int r, const tVector3& v) {
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
}

// A point on drivable road: a polygon under it, on the road, of a road surface. `pos` is left as
// the search left it.
bool OnRoad(const tVector3& point, tRoadPos* pos) {
  if (!BWorldSm_FindRoadPolygon(&point, pos) || pos->offroad != 0 || !pos->poly) return false;
  // The low five bits hold the surface; 0 and 14 do not count as drivable here.
  const int surface = pos->poly->flags & 0x1F;
  return surface != 0 && surface != 14;
}

// Clamped before narrowing: 200 cast straight to int8_t would wrap to -56 instead of stopping at
// 10.
int8_t ClampTrim(int value) { return static_cast<int8_t>(std::clamp(value, -10, 10)); }

// The trims act on the current camera when it is a driving camera of the view's own car.
bool TrimRule(int view) {
  if (view < 0 || view >= kCameraViews) return false;
  const Camera_tCamera& c = Current();
  // The type limits also keep the callers' index into gCameraSettings.trim within the table.
  return gCameraFollowed[view] && gCameraFollowed[view] == gCameraOwn[view] && c.handler == Camera_ChaseHandler &&
         c.type != kCamReset && c.type >= 0 && c.type < kCameraTrimTypes;
}

void RefreshTrimmed(Camera_tCamera* c) {
  // Zoom and offset are derived from the trims, so both are worked out again after a trim changes.
  c->zoom = Camera_ChaseZoom(c->type);
  if (c->targetCar) Camera_ChaseOffset(c, 1);
  Camera_StoreSettings();
}

// Switches to the player's driving camera (variant + 4) and stops the director.
void SwitchToDriving() {
  // Brings the variant into 0 to 4 first, so the type switched to is 4 to 8.
  Camera_NormaliseSettings(&gCameraSettings);
  Camera_Switch(gCameraSettings.variant + 4, Camera_ChaseHandler, 0, 0);
  gCameraDirectorMode = 0;
}

void PushType(int32_t type) {
  // Called on each tick while its condition holds; the stack test makes it push just once.
  if (!Camera_IsTypeOnStack(type)) Camera_Switch(type, Camera_HandlerForType(type), 1, 0);
}

void PopType(int32_t type) {
  // Pops only from the top. A state camera that is covered waits until those above it have gone.
  if (Current().type == type) Camera_Pop();
}

}  // namespace

// ---- Settings ----

void Camera_LoadSettings() {
  auto& o = gGameOptions.cameras;
  for (int i = 0; i < 4; ++i) gCameraSettings.slots[i] = o.types[i];
  gCameraSettings.variant = o.drivingCamCurrentSelection;
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 3; ++k) gCameraSettings.trim[t][k] = ClampTrim(o.trim[t][k]);
  // Saved options may hold values out of range, so they are normalised before anything uses them
  // as an index.
  Camera_NormaliseSettings(&gCameraSettings);
}

void Camera_StoreSettings() {
  auto& o = gGameOptions.cameras;
  for (int i = 0; i < 4; ++i) o.types[i] = gCameraSettings.slots[i];
  o.drivingCamCurrentSelection = gCameraSettings.variant;
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 3; ++k) o.trim[t][k] = gCameraSettings.trim[t][k];
}

void Camera_NormaliseSettings(Camera_tSettings* s) {
  // Negative values are zeroed before the remainder, since -3 % 5 is -3 in C++ and would not be a
  // valid variant.
  if (s->variant < 0) s->variant = 0;
  s->variant %= 5;
  if (s->slot < 0) s->slot = 0;
  s->slot %= 4;
  for (int32_t& v : s->slots) v %= 5;
  // A slot of 0 is empty and a value n stands for variant n - 1. Keeping the first slot filled
  // means that stepping through the slots has something to land on.
  if (s->slots[0] == 0) s->slots[0] = 1;
  for (auto& type : s->trim)
    for (int8_t& t : type) t = ClampTrim(t);
}

// ---- Lifecycle ----

void Camera_SetViewCars(int view, Cars_tCar* followed, Cars_tCar* own) {
  if (view < 0 || view >= kCameraViews) return;
  gCameraFollowed[view] = followed;
  gCameraOwn[view] = own;
}

void Camera_Init() {
  for (Camera_tCamera& c : gCameraStack) c = Camera_tCamera{};
  gCameraTop = 0;
  gCameraPrevious = Camera_tCamera{};
  // Loaded before the starting variant is taken from slot 0 below.
  Camera_LoadSettings();
  // A new race's first picture does not follow on from anything.
  gCut[0] = 1;
  ClearLooks();
  gCameraReturning = 0;
  gCameraLoadingView = 0;
  gCameraReplayIndex = 0;
  gCameraDirectorMode = 0;
  gCameraSettings.slot = 0;
  // Slot value 1 means variant 0, which is camera type 4.
  if (gCameraSettings.slots[0] > 0) gCameraSettings.variant = gCameraSettings.slots[0] - 1;
  Camera_tCamera& base = gCameraStack[0];
  base.type = kCamStartAnim;
  base.handler = Camera_AnimatedHandler;
  base.animSlot = -1;
  // Camera_ReverseOrbit flips the sign, so this has to start as 1 or -1; a zero would stay zero.
  base.direction = 1;
  // Sent once the entry's fields are filled, because the handler works from them.
  Send(&base, kCameraEnter);
}

void Camera_Tick() {
  // The director acts only on an uncovered bottom camera, so it does not switch a state camera
  // away.
  if (gCameraDirectorMode != 0 && gCameraTop == 0) Camera_RunDirector();
  Camera_UpdateOverlays();
  // Fetched after the overlays, which may have put another camera on top.
  Camera_tCamera& c = Current();
  if (c.flags & kCamLooks) {
    // On a mirrored track left and right trade places, so the keys are swapped to match the
    // picture.
    const int swap = GmeSetup_IsMirrored() == 1;
    const int back = gSimLookBack != 0;
    const int p = (swap ? gSimLookLeft : gSimLookRight) != 0;
    const int n = (swap ? gSimLookRight : gSimLookLeft) != 0;
    // Exactly one key must be held: left and right together make 2 and count as no look at all.
    if (back + p + n == 1) {
      int32_t& word = back ? gLookBack : (p ? gLookP : gLookN);
      // Cuts only when the look changes; holding the key leaves the word at 1 and the picture
      // continuous.
      if (!word) gCut[0] = 1;
      ClearLooks();
      word = 1;
    } else {
      if (gLookBack || gLookP || gLookN) {
        // The first tick after release cuts back to the normal view; the next one clears the flag.
        gCameraReturning = 1;
        gCut[0] = 1;
      } else {
        gCameraReturning = 0;
      }
      ClearLooks();
    }
  } else {
    ClearLooks();
  }
  Camera_tCamera& top = Current();
  Send(&top, kCameraTick);
  // The tick may have switched cameras, so the blend goes to whichever is on top now.
  Camera_tCamera& after = Current();
  if (after.flags & kCamBlending) Send(&after, kCameraBlend);
}

void Camera_SetTargetCar(int view, int carIndex) {
  if (view < 0 || view >= kCameraViews || carIndex < 0 || carIndex >= gRaceCars.count) return;
  Cars_tCar* car = gRaceCars.cars[carIndex];
  if (!car) return;
  // The old camera leaves before the followed car changes, so its handler still sees the old one.
  Send(&Current(), kCameraLeave);
  gCameraFollowed[view] = car;
  car->view = view;
  // Covered cameras are entered again as well, so that one uncovered later is not still set up for
  // the previous car.
  for (int i = 0; i <= gCameraTop; ++i) Send(&gCameraStack[i], kCameraEnter);
  // A replay keeps the camera it has; live, the player's own car gets the driving camera and
  // another car the replay camera.
  if (Replay()) return;
  if (gCameraFollowed[view] == gCameraOwn[view])
    SwitchToDriving();
  else
    Camera_SelectReplayCamera(gCameraReplayIndex);
}

void Camera_Restart() {
  Camera_tCamera& c = Current();
  // Set before the message, so the handler sees it while entering.
  c.flags |= kCamExpired;
  Send(&c, kCameraEnter);
}

// ---- Switching ----

int Camera_IsSmoothPair(int32_t a, int32_t b) {
  // Tried both ways round, so a switch from 6 to 20 is found under {20, 6}.
  for (const auto& pair : kSmoothPairs)
    if ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a)) return 1;
  return 0;
}

int Camera_IsTypeOnStack(int32_t type) {
  for (int i = 0; i <= gCameraTop; ++i)
    if (gCameraStack[i].type == type) return 1;
  return 0;
}

Camera_tHandler Camera_HandlerForType(int32_t type) {
  switch (type) {
    case 0: case 1: case 2: case 3: return Camera_TrackFixedHandler;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 18: case 19: case 20: case 21: case 22: return Camera_ChaseHandler;
    case 12: case 13: return Camera_RoadsideHandler;
    case 14: return Camera_RailHandler;
    case 15: case 16: return Camera_TrackMovingHandler;
    case 17: case 26: case 27: case 28: return Camera_OrbitHandler;
    // The lost-car style of entry is not chosen here: type 23 simply has no handler, and Send
    // skips it.
    case 23: return nullptr;
    case 24: case 25: return Camera_AnimatedHandler;
    default: return Camera_RoadsideHandler;
  }
}

void Camera_Switch(int32_t type, Camera_tHandler handler, int push, int32_t trackCamera) {
  Camera_tCamera* c = &Current();
  // Decided before the entry is overwritten, while the outgoing type can still be read.
  const bool smooth = Camera_IsSmoothPair(c->type, type) != 0;
  if (smooth) {
    gCameraPrevious = *c;
  } else {
    gCut[0] = 1;
    ClearLooks();
  }
  // In place the old camera is told to leave. A push sends it nothing, as it stays on the stack
  // and is entered again by Camera_Pop.
  if (!push || gCameraTop + 1 >= kCameraStackSize) {
    // A full stack cannot happen (each state camera is pushed once); switch in place then.
    Send(c, kCameraLeave);
  } else {
    // A pushed entry starts blank, so the view must be carried over by hand.
    const int32_t view = c->view;
    c = &gCameraStack[++gCameraTop];
    *c = Camera_tCamera{};
    c->view = view;
    c->animSlot = -1;
    c->direction = 1;
  }
  c->type = type;
  c->handler = handler;
  c->trackCamera = trackCamera;
  Send(c, kCameraEnter);
  // The enter may have switched again (an animation without a slot): the hand-over is the new one's.
  if (smooth && c == &Current() && c->type == type) {
    c->flags |= kCamBlending;
    c->worldOffset = gCameraPrevious.worldOffset;
  }
}

void Camera_Pop() {
  // The bottom camera is never popped, so Current() has an entry to return.
  if (gCameraTop == 0) return;
  Send(&Current(), kCameraLeave);
  --gCameraTop;
  Send(&Current(), kCameraEnter);
}

// ---- State cameras ----

void Camera_UpdateOverlays() {
  const bool paused = Sim_IsPauseMenuShown() && Sim_IsFrozen();  // game state 5
  // The pause menu's camera-editing modes come with the in-race interface; none is active yet.
  const bool editing = false;
  if (paused && !editing) PushType(kCamPauseOrbit);
  // Runs in the tick after the menu closes. The uncovered camera is entered by the pop, and a
  // player following their own car live is then put back on the driving camera.
  if (Current().type == kCamPauseOrbit && (editing || !paused)) {
    Camera_Pop();
    const int view = Current().view;
    if (!Replay() && view >= 0 && view < kCameraViews && gCameraFollowed[view] == gCameraOwn[view]) SwitchToDriving();
  }

  Cars_tCar* car = Current().targetCar;
  if (!car || !car->body.active) return;

  // These switches replace the camera in place. The stack tests keep them from restarting it on
  // each tick while the race stays over.
  if (!Replay() && car->raceOver) {
    if (RaceRules_Query(5, car)) {
      if (!Camera_IsTypeOnStack(kCamSideAheadLeft)) Camera_Switch(kCamSideAheadLeft, Camera_ChaseHandler, 0, 0);
    } else if (!Camera_IsTypeOnStack(kCamSlowOrbit) && !Camera_IsTypeOnStack(kCamFinishAnim)) {
      Camera_Switch(kCamFinishAnim, Camera_AnimatedHandler, 0, 0);
    }
  }
  if (gCameraDirectorMode == 0) {
    if (car->resetCountdown != 0) PushType(kCamReset);
    else PopType(kCamReset);
  }
  const float cross = std::fabs(car->crossSpeed);
  // Popped before the type is read again below. Both tests use 17, so a camera popped here cannot
  // be pushed back in the same tick.
  if (Current().type == kCamLost && cross <= 17.0f) Camera_Pop();
  const int32_t t = Current().type;
  if ((t == kCamRoadside || t == kCamRoadsideTele || t == kCamRail) && cross > 17.0f) {
    const Camera_tCamera& c = Current();
    // A trackside camera gives way when the car moves sideways fast and is more than 9 units above
    // or below it, or out of sight.
    if (std::fabs(c.position.y - car->body.position.y) > 9.0f || Camera_IsSightBlocked(&c, &car->body.position))
      PushType(kCamLost);
  }
  if (car->cameraHold[0] != 0) PushType(kCamOrbit);
  else PopType(kCamOrbit);
  if (car->cameraHold[1] != 0) PushType(kCamWideOrbit);
  else PopType(kCamWideOrbit);
}

int Camera_IsSightBlocked(const Camera_tCamera* camera, const tVector3* point) {
  // Samples the line at one to four fifths: over 50 units, at 10, 20, 30 and 40. A sample with no
  // polygon counts as blocked, and the two ends are not tested.
  const tVector3 d = Scale(Sub(*point, camera->position), 0.2f);
  for (int k = 1; k <= 4; ++k) {
    const tVector3 p = Add(camera->position, Scale(d, static_cast<float>(k)));
    if (!BWorldSm_FindPolygonAt(&p)) return 1;
  }
  return 0;
}

// ---- Player controls ----

void Camera_NextDrivingCamera(int view) {
  if (view < 0 || view >= kCameraViews) return;
  Camera_tCamera& c = Current();
  if (c.type == kCamReset) return;
  // When watching someone else's car the same control steps through the replay cameras.
  if (gCameraFollowed[view] != gCameraOwn[view]) {
    if (c.type == kCamPauseOrbit || c.type == kCamLost) return;
    Camera_NextReplayCamera(view);
    return;
  }
  if (c.handler != Camera_ChaseHandler) return;
  Camera_NormaliseSettings(&gCameraSettings);
  int32_t value = 0;
  // Four steps visit each slot once. With slots 1, 0, 3, 0 and slot 0 current, it skips the empty
  // one and takes 3, which is variant 2 and type 6.
  for (int step = 0; step < 4; ++step) {
    gCameraSettings.slot = (gCameraSettings.slot + 1) % 4;
    value = gCameraSettings.slots[gCameraSettings.slot];
    if (value != 0) break;
  }
  if (value < 1) return;
  gCameraSettings.variant = value - 1;
  Camera_StoreSettings();
  if (Replay()) {
    Camera_SelectReplayCamera(gCameraReplayIndex);
    return;
  }
  Camera_Switch(gCameraSettings.variant + 4, Camera_ChaseHandler, 0, 0);
  gCameraDirectorMode = 0;
}

void Camera_ApplySelection() {
  if (Replay()) {
    Camera_SelectReplayCamera(gCameraReplayIndex);
    return;
  }
  SwitchToDriving();
}

void Camera_AdjustTrim(int view, int dHeight, int dDistance) {
  if (!TrimRule(view)) return;
  Camera_tCamera& c = Current();
  int8_t* trim = gCameraSettings.trim[c.type];
  // A trim of 9 raised by 3 stops at 10. Entry 0 is the height, 1 the distance and 2 the zoom.
  if (dHeight) trim[0] = ClampTrim(trim[0] + dHeight);
  if (dDistance) trim[1] = ClampTrim(trim[1] + dDistance);
  if (c.targetCar) Camera_ChaseOffset(&c, 1);
  Camera_StoreSettings();
}

void Camera_AdjustZoom(int view, int dZoom) {
  Camera_tCamera& c = Current();
  if (TrimRule(view)) {
    int8_t* trim = gCameraSettings.trim[c.type];
    trim[2] = ClampTrim(trim[2] + dZoom);
    RefreshTrimmed(&c);
    return;
  }
  // The pause orbit has no trims: its zoom moves by 0.06 a step within 0.4 to 1.6 and is not
  // stored in the settings.
  if (c.type == kCamPauseOrbit) c.zoom = std::clamp(c.zoom + 0.06f * static_cast<float>(dZoom), 0.4f, 1.6f);
}

int Camera_GetTrim(int view, int which) {
  // A result of 0 can mean an untouched trim or a camera that takes none.
  if (!TrimRule(view) || which < 0 || which > 2) return 0;
  return gCameraSettings.trim[Current().type][which];
}

void Camera_SetTrim(int view, int which, int value) {
  if (!TrimRule(view) || which < 0 || which > 2) return;
  Camera_tCamera& c = Current();
  gCameraSettings.trim[c.type][which] = ClampTrim(value);
  RefreshTrimmed(&c);
}

void Camera_ResetTrim(int view) {
  if (!TrimRule(view)) return;
  Camera_tCamera& c = Current();
  for (int8_t& t : gCameraSettings.trim[c.type]) t = 0;
  RefreshTrimmed(&c);
}

void Camera_ReverseOrbit() { Current().direction = -Current().direction; }
void Camera_ToggleOrbitPause() { Current().flags ^= kCamOrbitHeld; }

// ---- Queries ----

Camera_tCamera* Camera_GetCurrent() { return &Current(); }
int32_t Camera_GetType() { return Current().type; }
Cars_tCar* Camera_GetTargetCar() { return Current().targetCar; }
int32_t Camera_GetSlice() { return Current().roadPos.slice; }
int32_t Camera_GetSliceGroup() { return Current().roadPos.section; }

float Camera_GetZoom(const tRenderView* view) { return view && view->index == 0 ? Current().zoom : 1.0f; }

void Camera_GetView(int which, tVector3* position, tMatrix3* orientation, float* zoom) {
  const Camera_tCamera& c = Current();
  // Without a target car there is nothing to hang the mirror on, so the main picture is returned.
  // Any output pointer may be null.
  if (which == 0 || !c.targetCar) {
    if (position) *position = c.position;
    if (orientation) *orientation = c.orientation;
    if (zoom) *zoom = c.zoom;
    return;
  }
  // The mirror: the car's own rows turned half a turn about its up axis, the eye at its tail.
  const Newton_tObject& body = c.targetCar->body;
  tMatrix3 turned = body.orientation;
  // Two rows change sign, not one, so this is a true rotation and the picture is not flipped.
  SetRow(turned, 0, Scale(Row(turned, 0), -1.0f));
  SetRow(turned, 2, Scale(Row(turned, 2), -1.0f));
  // Row 2 now points backwards, so adding half the car's length along it reaches the tail.
  if (position) *position = Add(body.position, Scale(Row(turned, 2), body.halfExtents.z));
  if (orientation) *orientation = turned;
  if (zoom) *zoom = 1.0f;
}

void Camera_GetTransform(float out[12]) {
  const Camera_tCamera& c = Current();
  out[0] = c.position.x;
  out[1] = c.position.y;
  out[2] = c.position.z;
  for (int r = 0; r < 3; ++r) {
    // Position first, then the rows one after another: row 1, column 2 lands in out[8].
    for (int k = 0; k < 3; ++k) out[3 + 3 * r + k] = c.orientation.m[r][k];
  }
}

int Camera_WasCut(int view) { return view >= 0 && view < kCameraViews ? gCut[view] : 0; }
void Camera_ClearCut() { gCut[0] = 0; }
int Camera_IsLookingBack() { return gLookBack; }
int Camera_IsLookingSideN() { return gLookN; }
int Camera_IsLookingSideP() { return gLookP; }

int Camera_IsDrivingView() {
  const Camera_tCamera& c = Current();
  const Cars_tCar* car = c.targetCar;
  // The null test on `car` must stay ahead of the parts that read through it.
  return !Sim_IsPauseMenuShown() && !Replay() && (c.flags & kCamDriving) && !gLookBack && !gLookN && !gLookP &&
                 car && Race_GetCarStartTime(car) <= gRaceTicks && car->body.active && !(car->carFlags & 0x2) &&
                 !gCameraLoadingView
             ? 1
             : 0;
}

int return_false() { return 0; }
int return_false2() { return 0; }

// ---- Orientation and constraints ----

void Camera_LookAt(Camera_tCamera* camera, const tVector3* point) {
  tVector3 forward = Sub(*point, camera->position);
  const float length = Length(forward);
  // A camera exactly on its target has no direction to look in, so it keeps the one it had.
  if (length == 0.0f) {
    forward = Row(camera->orientation, 2);
  } else {
    forward = Scale(forward, 1.0f / length);
  }
  tVector3 hint{0.0f, 1.0f, 0.0f};
  // Within about 8 degrees of vertical the cross product with world up shrinks towards zero and
  // the picture could spin, so the camera's own up row is used.
  if (std::fabs(forward.y) > 0.99f) hint = Row(camera->orientation, 1);
  tVector3 right;
  // Up crossed with forward gives right: (0,1,0) and (0,0,1) make (1,0,0). Swapping the operands
  // would mirror the picture.
  VEC3_cross(&hint, &forward, &right);
  const float rl = Length(right);
  if (rl > 0.0f) right = Scale(right, 1.0f / rl);
  tVector3 up;
  VEC3_cross(&forward, &right, &up);
  tMatrix3 m;
  SetRow(m, 0, right);
  SetRow(m, 1, up);
  SetRow(m, 2, forward);
  if (camera->tilt != 0.0f) {
    tMatrix3 tilted;
    MATRIX_rotatex(&m, camera->tilt, &tilted);
    m = tilted;
  }
  camera->orientation = m;
}

int Camera_KeepOnRoad(Camera_tCamera* camera) {
  // A working copy: the probes may change it, and camera->roadPos is left for Camera_UpdateRoadPos
  // to set.
  tRoadPos pos = camera->roadPos;
  if (OnRoad(camera->position, &pos)) {
    const tTrackSlice* slice = Track_GetSlice(pos.slice);
    if (!slice) return 0;
    const tVector3 offsets[4] = {Scale(slice->right, 0.4f), Scale(slice->right, -0.4f), Scale(slice->forward, 0.4f),
                                 Scale(slice->forward, -0.4f)};
    for (const tVector3& offset : offsets) {
      tRoadPos probe = pos;
      if (!OnRoad(Add(camera->position, offset), &probe)) {
        // A probe 0.4 to one side found the edge, so the camera moves a tenth of that the other
        // way, 0.04 per call. The first failing side ends the call, which gives a gentle push over
        // several calls.
        camera->position = Sub(camera->position, Scale(offset, 0.1f));
        return 1;
      }
    }
    return 0;
  }
  // Off the road: walk out from the car along the offset to the first point off the road. The walk
  // is capped (a camera at the car, or a road without an edge, never leaves it) and then keeps its
  // last point.
  const Cars_tCar* car = camera->targetCar;
  if (!car) return 0;
  tVector3 u = camera->worldOffset;
  const float length = Length(u);
  // A zero offset has no direction; the walk then stays at the car until the step cap ends it.
  u = length > 0.0f ? Scale(u, 1.0f / length) : tVector3{0.0f, 0.0f, 0.0f};
  tVector3 p = Add(car->body.position, u);
  constexpr int kMaxSteps = 1000;
  bool left = false;
  for (int step = 0; step < kMaxSteps; ++step) {
    tRoadPos probe = pos;
    if (!OnRoad(p, &probe)) {
      left = true;
      break;
    }
    p = Add(p, Scale(u, 0.1f));
  }
  // Steps back inside by the same 0.4 that the edge probes use. If the very first point, 1 unit
  // out, is off the road, the camera ends 0.6 from the car.
  if (left) p = Sub(p, Scale(u, 0.4f));
  camera->position = p;
  return 1;
}

void Camera_ClampToHeadroom(Camera_tCamera* camera) {
  tRoadPos pos = camera->roadPos;
  const bool road = OnRoad(camera->position, &pos);
  float headroom = BWorldSm_GetCoverHeight(pos.slice);
  // Under cover the height is held to 5 at most, even where the slice reports more.
  if (BWorldSm_IsUnderCover(&camera->position, pos.slice, &pos)) headroom = std::min(headroom, 5.0f);
  float base = 0.0f;
  if (road) {
    tVector3 vertex = pos.point, normal{0.0f, 1.0f, 0.0f};
    BWorldSm_GetRoadNormal(&vertex, &pos, &normal);
    base = MathKrv_GroundHeight(&normal, &vertex, &camera->position);
  } else if (const tTrackSlice* slice = Track_GetSlice(pos.slice)) {
    base = slice->position.y;
  } else {
    return;
  }
  // With the road at 10 and a headroom of 5 the camera may not rise above 13.5. It is only ever
  // lowered here.
  const float ceiling = base + headroom - 1.5f;
  if (ceiling < camera->position.y) camera->position.y = ceiling;
}

void Camera_ClampAboveGround(Camera_tCamera* camera) {
  tRoadPos pos = camera->roadPos;
  float ground = 0.0f;
  if (OnRoad(camera->position, &pos)) {
    tVector3 vertex = pos.point, normal{0.0f, 1.0f, 0.0f};
    BWorldSm_GetRoadNormal(&vertex, &pos, &normal);
    ground = MathKrv_GroundHeight(&normal, &vertex, &camera->position);
  } else if (const tTrackSlice* slice = Track_GetSlice(pos.slice)) {
    // Off the road the slice's sloping plane stands in for the ground, so a banked section still
    // gives a fitting height.
    ground = MathKrv_GroundHeight(&slice->up, &slice->position, &camera->position);
  } else {
    return;
  }
  // Raises the camera to at least 0.3 above the ground and leaves a higher one alone.
  if (ground + 0.3f > camera->position.y) camera->position.y = ground + 0.3f;
}

void Camera_PushOutOfBody(tVector3* point, const tVector3* centre, const tVector3* halfExtents, const tMatrix3* rows) {
  const tVector3 d = Sub(*point, *centre);
  // Dot products with the rows turn the offset into the body's own axes, where the box is upright.
  tVector3 local{Dot(d, Row(*rows, 0)), Dot(d, Row(*rows, 1)), Dot(d, Row(*rows, 2))};
  const tVector3 e{halfExtents->x + 1.0f, halfExtents->y + 1.0f, halfExtents->z + 1.0f};
  if (!(std::fabs(local.x) < e.x && std::fabs(local.y) < e.y && std::fabs(local.z) < e.z)) return;
  // What is left of the ellipsoid equation after x and z. Below 0 the point is in a corner of the
  // box outside the ellipsoid, and its height is not changed.
  const float s = 1.0f - (local.x * local.x / (e.x * e.x) + local.z * local.z / (e.z * e.z));
  if (s >= 0.0f) {
    // With e.y 2, x at 0 and z halfway out, s is 0.75 and the point is moved to about 1.73 above
    // or below the centre.
    const float limit = e.y * std::sqrt(s);
    if (std::fabs(local.y) < limit) local.y = local.y > 0.0f ? limit : -limit;
  }
  tVector3 world = ToWorld(local, *rows);
  // Forces the offset upwards in the world, so a point pushed out beneath a rolled body ends above
  // it and not in the ground.
  world.y = std::fabs(world.y);
  *point = Add(*centre, world);
}

void Camera_AvoidObjects(Camera_tCamera* camera) {
  tVector3& p = camera->position;
  for (int i = 0; i < gSmackObjectCount && i < kSmackMaxObjects; ++i) {
    const Newton_tObject* o = gSmackObjects[i];
    if (!o || !o->active) continue;
    // A cheap distance test ahead of the box test. Each push moves p, so later objects are checked
    // against the new place.
    if (VEC3_distance(&p, &o->position) < o->radius + 2.0f)
      Camera_PushOutOfBody(&p, &o->position, &o->halfExtents, &o->orientation);
  }
  int32_t count = 0;
  if (tWorldAnimObject* objects = Track_AnimObjects(&count)) {
    for (int32_t i = 0; i < count; ++i) {
      const tWorldAnimObject& o = objects[i];
      if (o.radius <= 0.0f || !BWorldSm_IsNearSection(camera->roadPos.section, o.section)) continue;
      // These objects keep their box centre in their own axes, so it is turned into the world
      // first.
      const tVector3 centre = Add(o.position, ToWorld(o.centre, o.orientation));
      if (VEC3_distance(&p, &centre) < o.radius + 2.0f) Camera_PushOutOfBody(&p, &centre, &o.halfSize, &o.orientation);
    }
  }
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !car->body.active) continue;
    // The followed car gets no extra 2 units, which lets a chase camera sit close to it.
    const float reach = car == camera->targetCar ? car->body.radius : car->body.radius + 2.0f;
    if (VEC3_distance(&p, &car->body.position) < reach)
      Camera_PushOutOfBody(&p, &car->body.position, &car->body.halfExtents, &car->body.orientation);
  }
}

void Camera_ApplyConstraints(Camera_tCamera* camera) {
  // The order matters: the ground clamp follows the ceiling, so the ground wins where the two
  // conflict. Objects come last, and their push is not checked against the road or ceiling again
  // in this call.
  Camera_KeepOnRoad(camera);
  Camera_ClampToHeadroom(camera);
  Camera_ClampAboveGround(camera);
  Camera_AvoidObjects(camera);
}

void Camera_UpdateRoadPos(Camera_tCamera* camera) {
  const Cars_tCar* car = camera->targetCar;
  if (!car) return;
  tRoadPos pos = car->body.roadPos;
  // The car's own road position is the fallback when no polygon lies under the camera. The search
  // gets a copy, so a failed one cannot spoil it.
  camera->roadPos = car->body.roadPos;
  if (BWorldSm_FindRoadPolygon(&camera->position, &pos)) camera->roadPos = pos;
}
