/*
 * Turns the local input state into requests on a car's control block, and turns controller
 * readings into packed binding codes for the options pages. Control_ReadPlayer stands apart from
 * the binding tools: it works from gLocalInput and the installed chat hook. The binding tools work
 * in sequence: Control_CaptureRests stores where the axes lie while nobody touches them, and
 * Control_DetectBinding measures later polls against those stored values. Key naming and the
 * scan-to-key lookup share one table of named keys.
 */
#include "cars/control.h"

#include <cmath>
#include <cstdio>

#include "audio/audiocmn.h"
#include "cars/cars.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/ozinput.h"
#include "shell/replay.h"
#include "shell/textsys.h"

namespace {

// 50 mph: above it a car is not put back on the road.
constexpr float kResetSpeedMax = 22.3515f;
// The refusal: channel 69, sound 30 at its own pitch, full volume, ahead.
constexpr int kRefuseChannel = 69, kRefuseSound = 30, kRefusePitch = 64, kRefuseVolume = 127;

// Held by address, not copied, so the installed table must stay alive while it is set. A null
// table or a null member both read as no chat shown.
const tSimGUIHooks* gSimGUIHooks = nullptr;
bool ChatShown() { return gSimGUIHooks && gSimGUIHooks->isChatShown && gSimGUIHooks->isChatShown(); }

constexpr int kAxes = 8;
// Rest positions in 0..255, the raw axis reading divided by 256. They are zero until captured, and
// zero is read by DetectOn as an axis resting at its low end.
int32_t gRest[kMaxDevices][kAxes];

struct NamedKey {
  // Either code selects the entry, so scan 200 finds the same text as 72.
  int scan, extended;  // extended 0: none
  const char* text;
};
constexpr NamedKey kNamedKeys[] = {
    {14, 0, "kTxtBackspace"}, {15, 0, "kTxtTab"},    {28, 0, "kTxtEnter"},   {57, 0, "kTxtSpace"},
    {71, 199, "kTxtHome"},    {72, 200, "kTxtUp"},   {73, 201, "kTxtPgup"},  {75, 203, "kTxtLeft"},
    {76, 0, "kTxtCenter"},    {77, 205, "kTxtRight"}, {79, 207, "kTxtEnd"},  {80, 208, "kTxtDown"},
    {81, 209, "kTxtPgdown"},  {82, 210, "kTxtInsert"}, {83, 211, "kTxtDelete"},
};

bool IsLocalCar(const Cars_tCar* car) {
  return car->carIndex == static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
}

// Null text becomes an empty string, and a null buffer or zero size writes nothing at all.
void Copy(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

// An enabled controller: one the controller layer opened, with its record.
const tOzDeviceInfo* Enabled(int device) {
  return device < OzInput_GetDeviceCount() ? OzInput_GetDeviceInfo(device) : nullptr;
}

// Example: device 1, axis 2, range 128 to 255 gives 0x1280FF01: kind 1, end 0xFF, start 0x80, and
// 2 + 16 = 0x12 on top.
uint32_t AxisBinding(int device, int axis, int start, int end) {
  return kBindAxis | static_cast<uint32_t>(end) << 8 | static_cast<uint32_t>(start) << 16 |
         static_cast<uint32_t>(axis + 16 * device) << 24;
}

// Buttons are tried before hats and hats before axes, so a button held while a stick drifts is
// reported as the button.
uint32_t DetectOn(int device, const tOzDeviceInfo& info, const tJoyState& state) {
  const uint32_t owner = static_cast<uint32_t>(device) << 28;
  for (int j = 0; j < 32; ++j)
    if (state.raw.buttons[j] & 0x80) return kBindButton | static_cast<uint32_t>(j) << 8 | owner;
  for (int h = 0; h < 4; ++h)
    if (state.povDirection[h] != 0)
      return kBindHat | (static_cast<uint32_t>(state.povDirection[h]) & 0xFF) << 8 | static_cast<uint32_t>(h) << 20 | owner;
  for (int k = 0; k < kAxes; ++k) {
    if (!(info.axisMask & (1u << k))) continue;
    const int rest = gRest[device][k];
    // Negative readings count as 0. With a rest of 128, a reading of 50000 becomes 195 and e is
    // 67, which passes the threshold of 64 and yields the range 128 to 255.
    const int e = (state.axes[k] < 0 ? 0 : state.axes[k] / 256) - rest;
    // An axis that rests at an end gets its full range; one that rests in the middle, its half.
    if (e > 64) return rest < 64 ? AxisBinding(device, k, 0, 255) : AxisBinding(device, k, 128, 255);
    if (e < -64) return rest > 192 ? AxisBinding(device, k, 255, 0) : AxisBinding(device, k, 127, 0);
  }
  return 0;
}

}  // namespace

void Control_ReadPlayer(Cars_tCar* car) {
  const tControlSample& in = gLocalInput;
  car->throttleReq = in.gas;
  car->brakeReq = in.brake;
  car->steerReq = in.steering;
  // One digital flag covers both pedals, so throttle and brake change ramp mode together.
  car->throttleRamp = car->brakeRamp = (in.flags & kCtlGasDigital) ? 1 : 0;
  car->steerRamp = (in.flags & kCtlSteerDigital) ? 1 : 0;
  // While a chat line is typed the keys are text, not gear changes.
  if (ChatShown()) return;

  // The eight events from kEventReverse on pick gears 0 to 7 directly, but just for a car whose
  // transType is 0. The two shift events are passed on for either transmission.
  if (in.event >= kEventReverse && in.event <= kEventReverse + 7) {
    if (car->params && car->params->transType == 0) car->gearReq = PSimEngine_SelectGear(car, in.event - kEventReverse);
  } else if (in.event == kEventShiftUp) {
    car->gearReq = PSimEngine_ShiftUp(car);
  } else if (in.event == kEventShiftDown) {
    car->gearReq = PSimEngine_ShiftDown(car);
  }
  car->handbrake = (in.flags & kCtlHandbrake) ? 1 : 0;
  car->hornOn = (in.flags & kCtlHorn) ? 1 : 0;
  car->nitrousButton = (in.flags & kCtlNitro) ? 1 : 0;
  car->clutchOut = (in.flags & kCtlClutch) ? 1 : 0;
  // Steps through 0, 1, 2 and back to 0.
  if (in.event == kEventLights) car->lightMode = (car->lightMode + 1) % 3;

  if (in.event == kEventReset) {
    const tVector3& v = car->body.velocity;
    // Vertical speed is left out, so a car that is falling or bouncing can still be reset.
    const float across = std::sqrt(v.x * v.x + v.z * v.z);
    if (across > kResetSpeedMax || !Cars_CanReset(car, 1)) {
      // The sound belongs to the person at this machine: a replay or another player's car is
      // refused silently.
      if (!Replay_IsPlaying() && IsLocalCar(car))
        AudioCmn_PlaySound(kRefuseChannel, kRefuseSound, kRefusePitch, kRefuseVolume, 0);
    } else {
      Cars_ManualReset(car, Cars_PlaceScore(car));
    }
  }
}

void Control_SetSimGUIHooks(const tSimGUIHooks* hooks) { gSimGUIHooks = hooks; }

void Control_KeyName(uint32_t binding, char* out, size_t size) {
  const int scan = static_cast<int>(binding >> 8 & 0xFF);
  for (const NamedKey& k : kNamedKeys)
    if (scan == k.scan || (k.extended && scan == k.extended)) return Copy(out, size, TextSys_FindText(k.text, nullptr));
  // Only printable characters below 0x80 have a face of their own.
  if ((binding & 0xFFFFFF) < 0x210000 || (binding & 0x800000)) return Copy(out, size, "???");
  // The character is 0x21 to 0x7F by now; space and control codes have already gone to the unknown
  // text. Letters are raised by subtracting 32, so 'a' (97) becomes 'A' (65).
  int c = static_cast<int>(binding >> 16 & 0xFF);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (out && size) std::snprintf(out, size, "%c", c);
}

int Control_ScanToKey(int scan) {
  switch (scan) {
    case 14: return 8;
    case 15: return 9;
    case 28: return 13;
    default: break;
  }
  // The bound of 71 leaves the space bar, scan 57, without a code although it is in the table.
  // Scan 200 matches the entry for 72 and returns 72 x 256 = 18432.
  for (const NamedKey& k : kNamedKeys)
    if (k.scan >= 71 && (scan == k.scan || (k.extended && scan == k.extended))) return k.scan * 256;
  return 0;
}

// Call this while the controls are untouched, because whatever position is read becomes the zero
// point for detection. A controller that cannot be polled keeps its earlier values.
void Control_CaptureRests() {
  for (int d = 0; d < kMaxDevices; ++d) {
    const tOzDeviceInfo* info = Enabled(d);
    tJoyState state;
    if (!info || !OzInput_PollDevice(d, &state)) continue;
    for (int k = 0; k < kAxes; ++k)
      if (info->axisMask & (1u << k)) gRest[d][k] = state.axes[k] / 256;
  }
}

int Control_AxisRest(int device, int axis) {
  return device >= 0 && device < kMaxDevices && axis >= 0 && axis < kAxes ? gRest[device][axis] : 0;
}

uint32_t Control_DetectBinding() {
  for (int d = 0; d < kMaxDevices; ++d) {
    const tOzDeviceInfo* info = Enabled(d);
    tJoyState state;
    if (!info || !OzInput_PollDevice(d, &state)) continue;
    if (const uint32_t code = DetectOn(d, *info, state)) return code;
  }
  return 0;
}

// An unbound code, kind 0, clashes with nothing, not even another unbound one.
bool Control_SameBinding(uint32_t a, uint32_t b) {
  const uint32_t kind = a & 0xFF;
  if (kind == 0 || (b & 0xFF) == 0 || kind != (b & 0xFF)) return false;
  // Keys are compared by scan code alone; the character bits may differ for one and the same key.
  if (kind == kBindKey) return (a >> 8 & 0xFF) == (b >> 8 & 0xFF);
  if (a == b) return true;
  if (kind != kBindAxis || (a >> 24) != (b >> 24)) return false;
  const uint32_t aEnd = a >> 8 & 0xFF, aStart = a >> 16 & 0xFF, bEnd = b >> 8 & 0xFF, bStart = b >> 16 & 0xFF;
  // The two halves of a centred axis, 128 to 255 and 127 to 0, share no end and can serve two
  // actions. The full range 0 to 255 shares 255 with the upper half and so clashes.
  return aEnd == bStart || aStart == bEnd || aStart == bStart || aEnd == bEnd;
}

void Control_ApplySettings() {}
