/*
 * Samples the controls on the input thread and answers the game's questions about them on the main
 * thread. Input_Setup comes first: it resets the devices, centres the mouse and fills
 * gControlTable. From then on each Input_Tick reads the codes in the table, blends in the mouse,
 * hands one sample to the installed ring hooks and stores one key mask. Input_ReadLocal fetches
 * the ring's current sample into gLocalInput, where the gear steps look for their event, while the
 * action tests use the masks at and just before gKeySamplesRead. The table, the masks and gMouse
 * are shared between the threads, so their accesses are atomic.
 */
#include "shell/input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/screen.h"
#include "graphics/winstate.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/timer.h"
#include "shell/sim.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/keymap.h"
#include "shell/krv.h"
#include "shell/ozinput.h"

uint32_t gControlTable[kControlSlots];
std::atomic<uint32_t> gSysKeyMasks[kSysKeyMasks];
std::atomic<int32_t> gSysKeyMaskCount{0};
std::atomic<uint8_t> gRaceInputHold{0};
tControlSample gLocalInput;

namespace {

// Read by the input thread.
std::atomic<const tInputRingHooks*> gRingHooks{nullptr};

// One latch per kEvent* value: kEventNone is 0 and the sixth gear is 7 + 5 = 12.
constexpr int kEvents = 13;
constexpr int kMovedTicks = 60;  // input ticks the mouse counts as moving after it steered

// The fixed system keys: mask bit and key code (scan code only).
struct SystemKey {
  int bit;
  uint32_t code;
};
// Several bits share a code, so one key press can set more than one mask bit: 0x3F04 sets 8, 19
// and 20. The list ends at bit 24 and leaves bits 27 to 30 to the key map's view actions in
// kBindings.
constexpr SystemKey kSystemKeys[] = {
    {0, 0x0104},  {4, 0x5804},  {7, 0x4104},  {8, 0x3F04},  {9, 0x0F04},  {10, 0x4E04}, {11, 0x4A04},
    {12, 0x4304}, {13, 0x4204}, {14, 0x3E04}, {15, 0x3D04}, {16, 0x3C04}, {17, 0x3B04}, {18, 0x4004},
    {19, 0x3F04}, {20, 0x3F04}, {21, 0x4104}, {22, 0x4204}, {23, 0x4004}, {24, 0x4404},
};

// Slots the key map fills (Left and Right as on an unmirrored race).
struct Binding {
  int slot;
  int action;
};
constexpr Binding kBindings[] = {
    {kSlotLeft, kActLeft},         {kSlotRight, kActRight},         {kSlotGas, kActGas},
    {kSlotBrake, kActBrake},       {kSlotHandbrake, kActHandBrake}, {kSlotHorn, kActHorn},
    {kSlotClutch, kActClutch},     {kSlotNitro, kActNitro},         {kSlotReset, kActReset},
    {kSlotShiftUp, kActShiftUp},   {kSlotShiftDown, kActShiftDown}, {kSlotLights, kActLights},
    {kSlotReverse, kActGearReverse}, {kSlotNeutral, kActGearNeutral}, {kSlotGear1, kActGear1},
    {kSlotGear1 + 1, kActGear2},   {kSlotGear1 + 2, kActGear3},     {kSlotGear1 + 3, kActGear4},
    {kSlotGear1 + 4, kActGear5},   {kSlotGear1 + 5, kActGear6},     {kSlotSystem + 27, kActLookBehind},
    {kSlotSystem + 28, kActCamera}, {kSlotSystem + 29, kActLookLeft}, {kSlotSystem + 30, kActLookRight},
};

// Mouse steering: the race's and the options' switches and settings, written on the main thread,
// the buttons and the steering written by the input tick.
struct MouseSteer {
  std::atomic<int> enabled{0}, active{0};
  std::atomic<int> actions[3] = {};  // left, right, middle
  // The starting full lock of 1 over a dead zone of 0 keeps the divisor in SteerByMouse non-zero
  // even before SetZones has run.
  std::atomic<float> centreX{0}, centreY{0}, deadZone{0}, fullLock{1};
  std::atomic<int> steering{0}, countdown{0};
  std::atomic<uint8_t> buttons[3] = {};  // down at the last tick: left, right, middle
};
MouseSteer gMouse;

// The cursor hold: main thread only.
bool gConfined = false;
host::ScreenRect gConfinedTo;

// Input-thread state.
uint8_t gEventLatch[kEvents];
// Main-thread state.
uint8_t gConsumedEvent = 0;
// One count shared by all bits passed to Input_RepeatAction.
int gRepeatCount = 0;
uint8_t gKeyLatch[256];
uint8_t gRepeatDown[256];
uint32_t gRepeatNext[256];

// Wraps any index into the ring, which needs kSysKeyMasks to be a power of two. Index 32 lands on
// 0 and -1 on 31, so asking for the mask before index 0 stays in bounds.
std::atomic<uint32_t>& MaskAt(int32_t index) { return gSysKeyMasks[static_cast<uint32_t>(index) & (kSysKeyMasks - 1)]; }

// The table is a plain array, so the atomic load pairs with the store in Input_SetSlot: the key
// map may be bound again while a tick runs. Only single slots are protected; a tick can see some
// old and some new bindings.
uint32_t Slot(int slot) { return __atomic_load_n(&gControlTable[slot], __ATOMIC_RELAXED); }
int Read(int slot) { return Device_Read(Slot(slot)); }
bool IsAxis(int slot) { return CodeKind(Slot(slot)) == kCodeAxis; }

// The dead zone and full lock in pixels from fractions of half the screen's width.
void SetZones(float dead, float full) {
  const float centre = gMouse.centreX;
  float d = std::trunc(centre * dead);
  const float f = d + std::trunc((centre - d) * full);
  // Keeps full lock at least a pixel beyond the dead zone, since SteerByMouse divides by the
  // difference.
  if (d >= f) d = f - 1;
  gMouse.deadZone = d;
  gMouse.fullLock = f;
}

void MouseToCentre() {
  OzInput_SetMousePosition(static_cast<int>(gMouse.centreX.load()), static_cast<int>(gMouse.centreY.load()));
}

// The mouse's steering this tick: the pointer held within full lock either side of the centre.
void SteerByMouse() {
  auto* mouse = reinterpret_cast<const tMouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  // Without a mouse state the last steering and buttons stand.
  if (!mouse) return;
  const float centre = gMouse.centreX, d = gMouse.deadZone, f = gMouse.fullLock;
  const int lo = static_cast<int>(centre - f), hi = static_cast<int>(centre + f);
  int x = mouse->x;
  // Pulling the real pointer back, not just the value, makes a turn the other way take effect at
  // once instead of first using up the overshoot.
  if (x < lo || x > hi) {
    x = x < lo ? lo : hi;
    OzInput_SetMousePosition(x, static_cast<int>(gMouse.centreY.load()));
  }
  const float off = std::fabs(static_cast<float>(x) - centre);
  // Scales the stretch between dead zone and full lock to 0..1. With centre 320, dead zone 40 and
  // full lock 180, a pointer at 430 is 110 off: (110 - 40) / 140 = 0.5, which gives 63 after
  // truncation.
  const float a = off >= d ? std::fabs((off - d) / (f - d)) : 0.0f;
  const int steer = static_cast<int>(a * (static_cast<float>(x) > centre ? 127.0f : -127.0f));
  gMouse.steering = steer < -127 ? -127 : steer > 127 ? 127 : steer;
  // Goes by the pointer's position, not the steering, so a pointer resting off centre inside the
  // dead zone still renews the countdown.
  if (static_cast<float>(x) != centre) gMouse.countdown = kMovedTicks;
  else if (gMouse.countdown > 0) --gMouse.countdown;
  for (int b = 0; b < 3; ++b) gMouse.buttons[b] = mouse->buttons[b] ? 1 : 0;
}

bool MouseAction(int action) {
  // Left, middle, right: the order the buttons are tested in.
  static constexpr int kOrder[3] = {0, 2, 1};
  for (int b : kOrder)
    if (gMouse.buttons[b] && gMouse.actions[b] == action) return true;
  return false;
}

// The event of this tick: the mouse's (while it steers), else the first newly pressed event key.
uint8_t TakeEvent(bool mouse) {
  bool held[kEvents] = {};
  if (mouse) {
    held[kEventReset] = MouseAction(kMouseReset);
    held[kEventShiftUp] = MouseAction(kMouseShiftUp);
    // Mouse presses are taken before the keys. Returning at the first new press leaves other new
    // ones unlatched, so they can be reported on a later tick.
    for (uint8_t e : {kEventReset, kEventShiftUp}) {
      if (!held[e]) continue;
      if (!gEventLatch[e]) {
        gEventLatch[e] = 1;
        return e;
      }
    }
  }
  for (int slot = kSlotReset; slot < kSlotGear1 + 6; ++slot) {
    // Relies on the slots from kSlotReset on and the kEvent* values having the same order: slot 8
    // gives event 1, slot 19 gives event 12.
    const int e = slot - kSlotReset + 1;
    if (Slot(slot) && Read(slot) >= 1) {
      if (!gEventLatch[e]) {
        gEventLatch[e] = 1;
        return static_cast<uint8_t>(e);
      }
    } else if (!held[e]) {
      // A press counts once: the latch lets go only when neither key nor mouse button holds it.
      gEventLatch[e] = 0;
    }
  }
  return kEventNone;
}

}  // namespace

// ---------------------------------------------------------------- set-up and binding

void Input_SetSlot(int slot, uint32_t code) {
  if (slot < 0 || slot >= kControlSlots) return;
  __atomic_store_n(&gControlTable[slot], code, __ATOMIC_RELAXED);
  const uint32_t kind = CodeKind(code);
  // Only controller codes name a device to activate; a key code is just stored.
  if (kind == kCodeAxis || kind == kCodeButton || kind == kCodePov) Device_AddActive(CodeDevice(code));
}

void KeyMap_ApplyControlMap() {
  const uint32_t* map = KeyMap_Current();
  const bool mirrored = GmeSetup_IsMirrored();
  // Slots outside kBindings are left alone, so the fixed system keys survive a new binding from
  // the options.
  for (const Binding& b : kBindings) {
    int action = b.action;
    if (mirrored && (action == kActLeft || action == kActRight)) action = action == kActLeft ? kActRight : kActLeft;
    Input_SetSlot(b.slot, map[action]);
  }
}

void Input_Setup() {
  // Has to precede the binding below, which adds devices to the active list that this clears.
  Device_Reset();
  const auto& options = gGameOptions.input;
  int x = 0, y = 0, width = 0, height = 0;
  Screen_GetViewRect(&x, &y, &width, &height);
  for (int b = 0; b < 3; ++b) gMouse.actions[b] = options.mouseButtons[b];
  gMouse.enabled = options.mouseAllow;
  gMouse.active = 1;
  gMouse.countdown = kMovedTicks;
  gMouse.steering = 0;
  gConfined = false;
  // The centre comes before SetZones and MouseToCentre, which both work from it.
  gMouse.centreX = static_cast<float>(width / 2);
  gMouse.centreY = static_cast<float>(height / 2);
  SetZones(options.mouseDZC, options.mouseDZE);
  MouseToCentre();

  for (uint32_t& code : gControlTable) __atomic_store_n(&code, 0u, __ATOMIC_RELAXED);
  for (auto& mask : gSysKeyMasks) mask = 0;
  std::memset(gEventLatch, 0, sizeof gEventLatch);
  gConsumedEvent = 0;
  KeyMap_ApplyControlMap();
  for (const SystemKey& key : kSystemKeys) Input_SetSlot(kSlotSystem + key.bit, key.code);
}

// ---------------------------------------------------------------- the input tick

void Input_Tick() {
  Device_PollActive();
  const bool mouse = Input_IsMouseSteering();
  if (mouse) SteerByMouse();

  tControlSample s{};
  const int left = Read(kSlotLeft), right = Read(kSlotRight);
  const int mouseSteer = gMouse.steering;
  // Opposite inputs cancel, and the halving brings 0..255 into the sample's range: right 255 alone
  // gives 127, both at 255 give 0.
  int steering = (right - left) >> 1;
  int gas = Read(kSlotGas), brake = Read(kSlotBrake);
  uint8_t flags = 0;
  if (!mouse) {
    if (!IsAxis(kSlotLeft) || !IsAxis(kSlotRight)) flags |= kCtlSteerDigital;
  } else {
    // Bound steering controls beat the mouse. Centring the pointer meanwhile means the mouse takes
    // over again from straight ahead, not from an old deflection.
    if (left || right) MouseToCentre();
    else steering = mouseSteer;
    // A non-axis side makes the steering digital when it is pressed or when the mouse gives 0.
    // With neither side pressed and the mouse deflected, the flag stays clear.
    if ((!IsAxis(kSlotLeft) && (left || !mouseSteer)) || (!IsAxis(kSlotRight) && (right || !mouseSteer)))
      flags |= kCtlSteerDigital;
    // A mouse button gives full pedal, but only when the bound control reads 0, so a partly
    // pressed pedal keeps its value.
    if (!gas && MouseAction(kMouseGas)) gas = 255;
    if (!brake && MouseAction(kMouseBrake)) brake = 255;
  }
  if (!IsAxis(kSlotGas)) flags |= kCtlGasDigital;
  if (!IsAxis(kSlotBrake)) flags |= kCtlBrakeDigital;
  if (Read(kSlotHandbrake) || (mouse && MouseAction(kMouseHandbrake))) flags |= kCtlHandbrake;
  if (Read(kSlotHorn) || (mouse && MouseAction(kMouseHorn))) flags |= kCtlHorn;
  if (Read(kSlotClutch)) flags |= kCtlClutch;
  if (Read(kSlotNitro) || (mouse && MouseAction(kMouseNitro))) flags |= kCtlNitro;
  // Full left is -127, as full right is 127 (halving -255 would give -128).
  s.steering = static_cast<int8_t>(steering < -127 ? -127 : steering);
  s.gas = static_cast<uint8_t>(gas);
  s.brake = static_cast<uint8_t>(brake);
  s.flags = flags;
  s.event = TakeEvent(mouse);

  uint32_t mask = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (Slot(kSlotSystem + bit) && Device_ReadDigital(Slot(kSlotSystem + bit))) mask |= 1u << bit;
  if (mouse) {
    if (MouseAction(kMouseLookBehind)) mask |= 1u << 27;
    if (MouseAction(kMouseCamera)) mask |= 1u << 28;
    if (MouseAction(kMouseLookLeft)) mask |= 1u << 29;
    if (MouseAction(kMouseLookRight)) mask |= 1u << 30;
  }
  // Written one ahead of the count, so the race never reads a mask being written.
  const int32_t count = gSysKeyMaskCount.load(std::memory_order_relaxed);
  MaskAt(count + 1).store(mask, std::memory_order_relaxed);
  gSysKeyMaskCount.store(count + 1, std::memory_order_release);

  const tInputRingHooks* ring = gRingHooks.load(std::memory_order_acquire);
  // A replay gets no samples, though its key masks are still stored above.
  if (!gReplayRace && ring && ring->push) ring->push(&s);
}

// Only the pointer is kept, so the hooks must outlive their use by both threads.
void Input_SetRingHooks(const tInputRingHooks* hooks) { gRingHooks.store(hooks, std::memory_order_release); }

void Input_ReadLocal() {
  // Forgetting the consumed event too lets the first event read after the hold count.
  if (gRaceInputHold.load()) {
    gLocalInput = tControlSample{};
    gConsumedEvent = 0;
    return;
  }
  tControlSample s{};
  const tInputRingHooks* ring = gRingHooks.load(std::memory_order_acquire);
  if (ring && ring->current) ring->current(&s);
  // The race may hand out one sample for several frames: its event counts once.
  const uint8_t event = s.event;
  if (gConsumedEvent) s.event = kEventNone;
  // Stores the ring's event, not the blanked one: reads of 2, 2, 2 must give 2, 0, 0, where
  // storing the blanked value would give 2, 0, 2.
  gConsumedEvent = event;
  gLocalInput = s;
}

// ---------------------------------------------------------------- the system-key masks

int Input_TestAction(int action, int edge) {
  const uint32_t bit = 1u << (static_cast<uint32_t>(action) & 31);
  if (!(MaskAt(gKeySamplesRead).load(std::memory_order_acquire) & bit)) return 0;
  return !edge || !(MaskAt(gKeySamplesRead - 1).load(std::memory_order_acquire) & bit);
}

// Setting the bit in both masks defeats the edge test here and at the next index, while a test
// without edge still sees it as held.
void Input_MarkSeen(int bit) {
  const uint32_t b = 1u << (static_cast<uint32_t>(bit) & 31);
  MaskAt(gKeySamplesRead).fetch_or(b);
  MaskAt(gKeySamplesRead - 1).fetch_or(b);
}

int Input_RepeatAction(int bit, int frames) {
  const uint32_t now = MaskAt(gKeySamplesRead).load(), before = MaskAt(gKeySamplesRead - 1).load();
  if (!(now & 1u << (static_cast<uint32_t>(bit) & 31))) return 0;
  // Any changed bit answers at once, not just the one asked for. With frames at 10 and the masks
  // unchanged, ten calls give 0 and the eleventh gives 1.
  if (now != before || ++gRepeatCount > frames) {
    gRepeatCount = 0;
    return 1;
  }
  return 0;
}

int Input_EscapeHeld() { return MaskAt(gKeySamplesRead).load() & 1u ? 1 : 0; }

// The event stays in gLocalInput until the next Input_ReadLocal, so calling this twice in between
// steps twice. With a count of 7, gear 6 is the top.
int Input_StepGear(int gear, int count) {
  if (gLocalInput.event == kEventShiftUp && gear < count - 1) return gear + 1;
  if (gLocalInput.event == kEventShiftDown && gear > 0) return gear - 1;
  return gear;
}

int Input_StepGear3(int gear) {
  if (gLocalInput.event == kEventShiftUp && gear < 2) return gear + 1;
  if (gLocalInput.event == kEventShiftDown && gear >= 1) return gear == 1 ? 0 : 1;
  return gear;
}

// ---------------------------------------------------------------- keys

int Input_KeyPressed(int scan, int edge) {
  const uint32_t s = static_cast<uint32_t>(scan);
  const int down = Device_KeyDown(s);
  if (!edge) return down;
  // The latch belongs to the key, not the caller: whoever asks first takes the press. It lets go
  // only when an edge call finds the key up.
  uint8_t& latch = gKeyLatch[s & 0xFF];
  if (!down) {
    latch = 0;
    return 0;
  }
  if (latch) return 0;
  latch = 1;
  return 1;
}

int Input_KeyRepeat(int scan, uint32_t firstDelay, uint32_t interval) {
  const uint32_t s = static_cast<uint32_t>(scan) & 0xFF, now = TIMER_getticks();
  if (!Device_KeyDown(static_cast<uint32_t>(scan))) {
    gRepeatDown[s] = 0;
    gRepeatNext[s] = now;
    return 0;
  }
  if (!gRepeatDown[s]) {
    gRepeatDown[s] = 1;
    gRepeatNext[s] = now + firstDelay;
    return 1;
  }
  // The signed difference keeps the order right when the tick counter wraps. The next time is set
  // from now, so a late call answers once rather than catching up.
  if (static_cast<int32_t>(now - gRepeatNext[s]) > 0) {
    gRepeatNext[s] = now + interval;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- the mouse

int Input_MouseActionDown(int action) { return MouseAction(action) ? 1 : 0; }

int Input_MouseViewDown(int view) {
  switch (view) {
    case 27: return Input_MouseActionDown(kMouseLookBehind);
    case 28: return Input_MouseActionDown(kMouseCamera);
    case 29: return Input_MouseActionDown(kMouseLookLeft);
    case 30: return Input_MouseActionDown(kMouseLookRight);
    default: return 0;
  }
}

// Measured against the centre Input_Setup stored last.
void Mouse_SetDeadZone(float deadZone, float fullLock) { SetZones(deadZone, fullLock); }
void Mouse_SetLeftAction(int action) { gMouse.actions[0] = action; }
void Mouse_SetRightAction(int action) { gMouse.actions[1] = action; }
void Mouse_SetCenterAction(int action) { gMouse.actions[2] = action; }
void Mouse_SetAllowed(int allowed) { gMouse.enabled = allowed ? 1 : 0; }

int Input_SetMouseSteering(int active) {
  gMouse.active = active ? 1 : 0;
  return active;
}
int Input_IsMouseSteeringEnabled() { return gMouse.enabled; }
int Input_IsMouseSteeringActive() { return gMouse.enabled && gMouse.active; }
int Input_IsMouseSteering() {
  return Input_IsMouseSteeringActive() && gGameState != 4 && gGameState != 5 && !gReplayRace;
}
// Only SteerByMouse counts this down, so it stands still while the mouse is not steering.
int Input_MouseSteeringMoved() { return gMouse.countdown; }

void Input_RecentreMouse() {
  if (Input_IsMouseSteering()) MouseToCentre();
}

void Input_ClipMouse() {
  host::WindowThread* window = GRAPH_host();
  host::ScreenRect client;
  const bool windowed = Screen_IsWindowed() != 0;
  // The client rectangle is asked for last and is filled only if this branch is taken.
  if (windowed && Input_IsMouseSteeringActive() && window && window->Focused() && Window_ClientRect(&client)) {
    // Held again only when the window moved: a hold is a call on the window thread.
    if (!gConfined || std::memcmp(&client, &gConfinedTo, sizeof client) != 0) Window_ConfineCursor(&client);
    gConfined = true;
    gConfinedTo = client;
  } else if (gConfined) {
    // Outside windowed mode only the flag is dropped, without a call to the window.
    if (windowed) Window_ConfineCursor(nullptr);
    gConfined = false;
  }
}

void Input_ReleaseMouseClip() {
  if (!gConfined) return;
  Window_ConfineCursor(nullptr);
  gConfined = false;
}
