/*
 * Opens the game controllers, reads their state and drives their force-feedback effects. Startup
 * builds one OzInput, whose constructor opens each joystick and fills its record in gRecords;
 * callers then name controllers by index and effects by the number OzInput_CreateEffect returned.
 * Device and Effect turn those numbers into objects, or null, and expect gLock to be held, so the
 * entry points that use gOzInput take the lock first. Shutdown releases effects, then devices,
 * then the host input, and ends the life of every effect number.
 */
#include "shell/ozinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "host/input.h"
#include "netplay/tqnlog.h"
#include "platform/graph.h"
#include "platform/input.h"
#include "platform/mouse.h"
#include "shell/mouse.h"

namespace {

// Startup stores this in each record's ffGain; OzInput_FfSetGain is what sends a gain to a
// controller.
constexpr int32_t kDefaultGain = 75;

// The kinds of controller the log names, by the numbers it has always written them with.
enum : uint32_t { kTypeStick = 0x14, kTypeGamepad = 0x15, kTypeWheel = 0x16, kTypeFlight = 0x17, kTypeOther = 0x1C };

// Dance pads, guitars, drum kits and arcade pads share one number, and throttles count as flight
// controllers. Kinds not listed are logged as sticks.
uint32_t TypeOf(host::JoystickKind kind) {
  using host::JoystickKind;
  switch (kind) {
    case JoystickKind::Gamepad: return kTypeGamepad;
    case JoystickKind::Wheel: return kTypeWheel;
    case JoystickKind::FlightStick:
    case JoystickKind::Throttle: return kTypeFlight;
    case JoystickKind::DancePad:
    case JoystickKind::Guitar:
    case JoystickKind::DrumKit:
    case JoystickKind::ArcadePad: return kTypeOther;
    default: return kTypeStick;
  }
}

const char* EffectName(host::EffectType type) {
  using host::EffectType;
  switch (type) {
    case EffectType::Constant: return "Constant Force";
    case EffectType::Ramp: return "Ramp Force";
    case EffectType::Custom: return "Custom Force";
    case EffectType::Square: return "Square";
    case EffectType::Sine: return "Sine";
    case EffectType::Triangle: return "Triangle";
    case EffectType::SawtoothUp: return "Sawtooth Up";
    case EffectType::SawtoothDown: return "Sawtooth Down";
    case EffectType::Spring: return "Spring";
    case EffectType::Damper: return "Damper";
    case EffectType::Inertia: return "Inertia";
    case EffectType::Friction: return "Friction";
  }
  return "";
}

// One log line built from parts.
class Line {
 public:
  template <class T>
  Line& operator<<(const T& part) {
    text_ << part;
    return *this;
  }
  // The text goes out here, so an unnamed Line is logged at the end of its statement and a named
  // one at the end of its block. Capabilities relies on this: the braces around its axis line get
  // it logged before any dead-zone error for the same axis.
  ~Line() { NetLogLine(text_.str()); }

 private:
  std::ostringstream text_;
};

// The records live outside OzInput, so a pointer from OzInput_GetDeviceInfo still points at valid
// storage after a shutdown. The next startup clears the contents.
tOzDeviceInfo gRecords[kMaxDevices];
// Recursive because OzInput_GetDeviceCount calls OzInput_Startup while it already holds the lock.
std::recursive_mutex gLock;

}  // namespace

// One opened controller.
class OzInputDevice {
 public:
  // Takes the description, names the record after it and logs the controller's kind.
  OzInputDevice(int index, const host::DeviceDesc& desc);
  virtual ~OzInputDevice();
  bool Open();
  int Acquire();
  tJoyState* Read(tJoyState* state);
  int GetDeadZone(int axis, int which);
  int SetDeadZone(int axis, int which, int value);
  void SetAutoCenter(bool on);
  uint32_t FFAxes() const { return ffAxes_; }
  bool ForceFeedback() const { return caps_.forceFeedback; }
  host::InputDevice* Raw() { return device_.get(); }

 private:
  void Capabilities();
  void ResetForceFeedback();
  // The error line of a dead-zone call: "getDeadzone" or "setDeadzone".
  void DeadZoneError(const char* call, int32_t result, int axis, int which);

  std::unique_ptr<host::InputDevice> device_;
  // Bit k is set when axis k has a force-feedback actuator. FitAxes looks at bits 0 and 1, x and
  // y.
  uint32_t ffAxes_ = 0;
  int index_;
  host::DeviceDesc desc_;
  host::DeviceCaps caps_;
  // Bound to gRecords[index], so whatever the device learns about itself shows at once in the
  // record callers hold.
  tOzDeviceInfo& info_;
  // One flag per button, set by the read that first finds it down and cleared when it is up; see
  // Read.
  bool latch_[32] = {};
};

// One effect of the table, with its description as it was last sent, so that a change tells the
// device only what differs.
struct OzEffect {
  // Stays -1 until creation has succeeded, so the loops that match effects by controller index
  // pass over unused slots.
  int device = -1;
  int type = 0;
  bool playing = false;
  // Once created, this points at axes, direction, params and sentEnvelope in the same struct. The
  // effect must therefore stay in its table slot: a copied or moved OzEffect would still point
  // into the old one.
  host::EffectDesc desc;
  uint8_t params[48] = {};
  // The caller's four values as last given, kept for comparison; sentEnvelope holds the same
  // values in the form the description points at.
  int32_t envelope[4] = {};
  host::FFEnvelope sentEnvelope = {};
  uint32_t axes[2] = {};
  int32_t direction[2] = {};
  std::unique_ptr<host::InputEffect> effect;
};

// Owns the controllers and the effect table. Slots below count are always filled, because count
// advances only when a device is stored. effectCount only grows, so an effect number stays valid
// until shutdown and stopping or unloading an effect does not free its slot.
class OzInput {
 public:
  OzInput();
  ~OzInput();
  int count = 0;
  std::unique_ptr<OzInputDevice> devices[kMaxDevices];
  OzEffect effects[kOzMaxEffects];
  int effectCount = 0;

 private:
  // Remembers that the host input was opened, so that the destructor closes it only then.
  bool open_ = false;
};

namespace {
std::unique_ptr<OzInput> gOzInput;

// Null before startup, after shutdown and for an index outside 0 to count - 1, which lets the
// entry points reduce all these cases to one test.
OzInputDevice* Device(int index) {
  return gOzInput && index >= 0 && index < gOzInput->count ? gOzInput->devices[index].get() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- OzInputDevice

OzInputDevice::OzInputDevice(int index, const host::DeviceDesc& desc)
    : index_(index), desc_(desc), info_(gRecords[index]) {
  std::memset(info_.name, 0, sizeof info_.name);
  std::snprintf(info_.name, sizeof info_.name, "%s", desc.productName.c_str());
  Line() << "    " << index << "> " << info_.name;
  const uint32_t type = TypeOf(desc.kind), sub = desc.subType;
  switch (type) {
    case kTypeStick: {
      info_.classFlags = kOzStick;
      Line line;
      line << "      (stick) ";
      if (sub == 1) line << "LIMITED";
      else if (sub == 2) line << "STANDARD";
      else line << "sub:" << sub;
      break;
    }
    case kTypeGamepad: {
      info_.classFlags = kOzGamepad;
      static const char* const kSub[] = {nullptr, "LIMITED", "STANDARD", "TILT"};
      Line line;
      line << "      (gamepad) ";
      if (sub >= 1 && sub <= 3) line << kSub[sub];
      else line << "sub:" << sub;
      break;
    }
    case kTypeWheel: {
      info_.classFlags = kOzWheel;
      static const char* const kSub[] = {nullptr, "LIMITED", "COMBINEDPEDALS", "DUALPEDALS", "THREEPEDALS", "HANDHELD"};
      Line line;
      line << "      (wheel) ";
      if (sub >= 1 && sub <= 5) line << kSub[sub];
      else line << "sub:" << sub;
      break;
    }
    // Flight controllers and the pads and kits have no case of their own, so they end here and are
    // classed as sticks. The type is written in decimal: 0x17 appears as 23.
    default:
      info_.classFlags = kOzStick;
      Line() << "      (default=stick) type: " << type << " subType: " << sub;
      break;
  }
}

OzInputDevice::~OzInputDevice() {
  // The pointer is null when CreateDevice failed in Open.
  if (device_) device_->Unacquire();
}

// Every failure returns before Capabilities runs, so a controller that cannot be opened leaves no
// button, hat or axis bits in the record, and the next controller can take over the same index.
bool OzInputDevice::Open() {
  if (host::Input().CreateDevice(desc_.id, &device_) < 0) {
    NetLogLine("Could not create dinput device obj");
    return false;
  }
  if (device_->SetDataFormat(host::DataFormat::Joystick) < 0) {
    NetLogLine("Could not set dinput device data format");
    return false;
  }
  host::WindowThread* window = GRAPH_host();
  if (!window) {
    NetLogLine("couldn't get window handle");
    return false;
  }
  // Exclusive, as force feedback needs; read in the background as well.
  if (device_->SetCooperativeLevel(window, true, false) < 0) {
    NetLogLine("Could not set dinput device coop level");
    return false;
  }
  Capabilities();
  ResetForceFeedback();
  // Auto-centring is turned off while the device is released, then the device is taken again. A
  // controller without force feedback is not acquired here; Read does that when Poll answers that
  // it is not acquired.
  if (caps_.forceFeedback) {
    device_->Unacquire();
    device_->SetProperty(host::Property::AutoCenter, host::kWholeDevice, 0);
    Acquire();
  }
  return true;
}

// Has to run before ResetForceFeedback and the auto-centre step, since both depend on the caps_ it
// fills. Bits are only ever added to the record's masks, which is why startup zeroes the records
// first.
void OzInputDevice::Capabilities() {
  if (device_->GetCaps(&caps_) < 0) {
    NetLogLine("    Failed getting device caps");
    return;
  }
  Line() << "      Hardware Revision: 0x" << NetHex{caps_.hardwareRevision};
  Line() << "      Firmware Revision: 0x" << NetHex{caps_.firmwareRevision};
  Line() << "      FFDriver Version : 0x" << NetHex{caps_.ffDriverVersion};
  Line() << "      Num Buttons: " << caps_.buttons;
  host::ObjectInfo object;
  // Each search ends once it has found as many objects as the device says it has.
  for (int j = 0, found = 0; j < 32 && found < caps_.buttons; ++j)
    if (device_->GetObject(host::kJoystickButtonOffset + j, &object) >= 0) {
      // Bit j stands for button j: a device with buttons 0 to 11 gets the mask 0xFFF.
      info_.buttonMask |= 1u << j;
      ++found;
    }
  Line() << "      Num POVs: " << caps_.povs;
  for (int i = 0, found = 0; i < 4 && found < caps_.povs; ++i)
    if (device_->GetObject(host::kJoystickPovOffset + 4 * i, &object) >= 0) {
      // Read consults this mask and gives direction 0 for a hat whose bit is missing.
      info_.povMask |= 1u << i;
      ++found;
    }
  Line() << "      Num Axes: " << caps_.axes;
  for (int k = 0, found = 0; k < 8 && found < caps_.axes; ++k) {
    // Axis k lies at byte offset 4 * k, so x is 0 and y is 4. The dead-zone calls and the effect
    // axes use the same offsets. Gaps are allowed and do not count towards the number found.
    if (device_->GetObject(4 * k, &object) < 0) continue;
    ++found;
    info_.axisMask |= 1u << k;
    {
      Line line;
      line << "        Axis: " << k << "  '" << object.name << "'";
      if (object.ffActuator) {
        ffAxes_ |= 1u << k;
        line << " FFB Res=" << object.ffResolution << " FFB Max=" << object.ffMaxForce;
      }
      if (object.polled) line << "   POLLED";
    }
    // Called for its side effect: both percentages are stored in the record's deadZone row for
    // this axis.
    GetDeadZone(k, 0);
    GetDeadZone(k, 1);
  }
  if (caps_.polled) NetLogLine("      Requires Polling");
  if (caps_.forceFeedback) {
    NetLogLine("      FFB support for the following effects:");
    info_.classFlags |= kOzForceFeedback;
    for (int t = 0; t <= static_cast<int>(host::EffectType::Friction); ++t) {
      const auto type = static_cast<host::EffectType>(t);
      if (device_->SupportsEffect(type)) Line() << "        " << EffectName(type);
    }
  }
}

void OzInputDevice::ResetForceFeedback() {
  if (!caps_.forceFeedback) return;
  const int32_t r = device_->SendCommand(host::FFCommand::Reset);
  if (r >= 0) Line() << "    FFB reset for joy: " << index_;
  else Line() << "    FFB ERR: reset failed for joy: " << r;
}

// Answers 1 when the device is held afterwards, which includes having been acquired already, and 0
// for every other result.
int OzInputDevice::Acquire() {
  const int32_t r = device_->Acquire();
  switch (r) {
    case host::kInputOk: return 1;
    case host::kInputNoEffect: Line() << "already acquired device " << index_; return 1;
    case host::kInputInvalidParam: Line() << "DIERR_INVALIDPARAM: device=" << index_; return 0;
    case host::kInputLost: Line() << "DIERR_OTHERAPPHASPRIO: device=" << index_; return 0;
    default: Line() << "Unknown Error acquiring device: " << index_ << " " << r; return 0;
  }
}

// Fills the caller's state and returns it, or returns null when there is no fresh reading. A
// device that was lost or not acquired is taken again, but that call still answers null; data can
// come with the next poll at the earliest.
tJoyState* OzInputDevice::Read(tJoyState* state) {
  int32_t r = device_->Poll();
  if (r == host::kInputOk || r == host::kInputNoEffect) {
    r = device_->GetState(&state->raw, sizeof state->raw);
    if (r < 0) {
      NetLogLine("attempting to reacquire Joystick");
      if (r == host::kInputLost) Acquire();
      return nullptr;
    }
    std::memcpy(state->axes, &state->raw.x, sizeof state->axes);  // x .. slider 1 lie in order
    // A press counts from its second read: the first only sets the button's latch.
    state->heldButtons = 0;
    for (int i = 0; i < 32; ++i) {
      // A reference, so that hiding the first press also clears bit 0x80 in the caller's raw
      // state. With button 3 held over two reads, the first gives heldButtons 0 and sets the
      // latch, the second gives 0x8. Releasing it clears the latch and the next press is delayed
      // again.
      uint8_t& button = state->raw.buttons[i];
      if (!(button & 0x80)) {
        latch_[i] = false;
      } else if (latch_[i]) {
        state->heldButtons |= 1u << i;
      } else {
        button &= 0x7F;
        latch_[i] = true;
      }
    }
    for (int i = 0; i < 4; ++i) {
      const uint32_t pov = state->raw.pov[i];
      // Directions run from 1 to 8 in steps of 45 degrees, with 0 for none: 0 gives 1, 9000 gives
      // 9000 / 4500 + 1 = 3, and 31500 gives 8. Values of 36000 and above, or between the steps
      // such as 10000, give 0.
      state->povDirection[i] =
          info_.povMask & (1u << i) && pov < 36000 && pov % 4500 == 0 ? static_cast<int32_t>(pov / 4500 + 1) : 0;
    }
    return state;
  }
  if (r == host::kInputNotAcquired) {
    NetLogLine("Can't poll, not acquired");
    if (!Acquire()) Line() << "couldn't reacquire joystick: " << index_;
  } else if (r == host::kInputLost) {
    if (!Acquire()) Line() << "couldn't reacquire joystick " << index_;
  }
  return nullptr;
}

void OzInputDevice::DeadZoneError(const char* call, int32_t result, int axis, int which) {
  Line line;
  line << call;
  switch (result) {
    case host::kInputUnsupported: line << " (DIERR_UNSUPPORTED): "; break;
    case host::kInputNotFound: line << " (DIERR_OBJECTNOTFOUND): "; break;
    case host::kInputNotInitialized: line << " (DIERR_NOTINITIALIZED): "; break;
    case host::kInputInvalidParam: line << " (DIERR_INVALIDPARAM): "; break;
    default: line << " Err (" << result << "): "; break;
  }
  if (which == 1) line << "Center";
  line << " dev=" << index_ << " axis=" << axis;
}

// Axes 0 to 7 are single axes and 8 is the whole device. Answers a percentage, or -1 on failure.
int OzInputDevice::GetDeadZone(int axis, int which) {
  if (axis < 0 || axis > 8) {
    Line() << "BUG: getDeadZone invalid axis # " << axis;
    return -1;
  }
  const auto property = which == 0 ? host::Property::DeadZone : host::Property::Saturation;
  int32_t value = 0;
  const int32_t r = device_->GetProperty(property, axis == 8 ? host::kWholeDevice : 4 * axis, &value);
  if (r < 0) {
    DeadZoneError("getDeadzone", r, axis, which);
    return -1;
  }
  // The device counts in hundredths of a percent and the division drops the rest, so 1250 becomes
  // 12. Saturation is turned round to measure from the outer end: 9500 becomes 95, then 5.
  int percent = value / 100;
  if (which == 1) percent = 100 - percent;
  // A whole-device value, axis 8, has no row in the table and is only returned.
  if (axis < 8) info_.deadZone[axis][which == 1] = percent;
  return percent;
}

int OzInputDevice::SetDeadZone(int axis, int which, int value) {
  if (axis < 0 || axis > 8) {
    Line() << "BUG: invalid axis # " << axis;
    return host::kInputInvalidParam;
  }
  value = std::clamp(value, 0, 100);
  // Reverses the conversion in GetDeadZone. With which 1, a value of 5 is sent as 9500 and the
  // call answers 95, the figure in the device's sense; a failure answers the host's negative code
  // instead.
  const int32_t sent = (which == 1 ? 100 - value : value) * 100;
  const auto property = which == 0 ? host::Property::DeadZone : host::Property::Saturation;
  const int32_t r = device_->SetProperty(property, axis == 8 ? host::kWholeDevice : 4 * axis, sent);
  if (r < 0) {
    DeadZoneError("setDeadzone", r, axis, which);
    return r;
  }
  return sent / 100;
}

void OzInputDevice::SetAutoCenter(bool on) {
  if (!caps_.forceFeedback) return;
  // As in Open, the property is changed while the device is released, and Acquire takes it back
  // afterwards.
  device_->Unacquire();
  device_->SetProperty(host::Property::AutoCenter, host::kWholeDevice, on ? 1 : 0);
  Acquire();
}

// ---------------------------------------------------------------- OzInput

OzInput::OzInput() {
  if (host::Input().Open() != host::kInputOk) {
    NetLogLine("DirectInputCreate failed");
    return;
  }
  open_ = true;
  NetLogLine("Creating Joysticks:");
  for (const host::DeviceDesc& desc : host::Input().Devices()) {
    if (desc.deviceClass != host::DeviceClass::Joystick || count >= kMaxDevices) continue;
    // The index passed is the slot the device will occupy. When Open fails, count stays put and
    // the next controller is built with the same index, writing its name over the failed one's.
    auto device = std::make_unique<OzInputDevice>(count, desc);
    if (device->Open()) devices[count++] = std::move(device);
  }
  if (count == 0) NetLogLine("    NONE");
}

OzInput::~OzInput() {
  // The order matters: effects belong to their devices, and the devices to the host input, which
  // may be closed only after both are gone.
  for (OzEffect& e : effects) e.effect.reset();  // before the devices they live on
  for (auto& device : devices) device.reset();
  if (open_) host::Input().Close();
}

// ---------------------------------------------------------------- entry points

void OzInput_Startup() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  // A second startup changes nothing. If the host input could not be opened, gOzInput still exists
  // with no devices, so a new attempt needs a shutdown first.
  if (gOzInput) return;
  Mouse_Clear();
  // Must come before OzInput is built, because its constructor fills these records.
  std::memset(gRecords, 0, sizeof gRecords);
  for (tOzDeviceInfo& record : gRecords) record.ffGain = kDefaultGain;
  gOzInput = std::make_unique<OzInput>();
}

void OzInput_Shutdown() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  gOzInput.reset();
}

int OzInput_GetDeviceCount() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  // The only query that starts the input by itself; the others treat a missing gOzInput as an
  // unknown device or effect.
  if (!gOzInput) OzInput_Startup();
  return gOzInput->count;
}

tOzDeviceInfo* OzInput_GetDeviceInfo(int index) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  return Device(index) ? &gRecords[index] : nullptr;
}

int OzInput_GetFFAxes(int index) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* device = Device(index);
  // Counts the set bits: actuators on x and y make the mask 3 and the answer 2.
  return device ? __builtin_popcount(device->FFAxes()) : 0;
}

tJoyState* OzInput_PollDevice(int index, tJoyState* state) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* device = Device(index);
  return device && state ? device->Read(state) : nullptr;
}

int OzInput_GetAxisDeadZone(int index, int axis, int which) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* device = Device(index);
  return device ? device->GetDeadZone(axis, which) : -1;
}

int OzInput_SetDeadZone(int index, int axis, int which, int value) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* device = Device(index);
  return device ? device->SetDeadZone(axis, which, value) : host::kInputNotFound;
}

void OzInput_SetAutoCenter(int index, int on) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (OzInputDevice* device = Device(index)) device->SetAutoCenter(on != 0);
}

void OzInput_SetMousePosition(int x, int y) {
  MOUSE_setstate(INPUT_STATE_X, x);
  MOUSE_setstate(INPUT_STATE_Y, y);
}

void OzInput_SetMouseRange(int xMin, int yMin, int xMax, int yMax) { MOUSE_setrange(xMin, yMin, 0, xMax, yMax, 0); }

int OzInput_FfMouseActive() { return 0; }

void OzInput_PlayMouseEffect(int /*kind*/) {}

// ---------------------------------------------------------------- force-feedback effects

namespace {

OzEffect* Effect(int number) {
  // Numbers past effectCount are refused here, so a slot whose creation failed cannot be reached.
  if (!gOzInput || (number & 0x8000) || number < 0 || number >= gOzInput->effectCount) return nullptr;
  OzEffect& e = gOzInput->effects[number];
  return e.effect && Device(e.device) ? &e : nullptr;
}

// The effect is started unless it is a periodic or condition effect that plays already.
void StartIfNeeded(OzEffect& e) {
  // A constant force is started again on every call, even while it plays.
  if (e.type == FORCE_CONSTANT || !e.playing) e.playing = e.effect->Start(1) >= 0;
}

void Download(OzEffect& e) {
  const int32_t r = e.effect->Download();
  if (r == host::kInputNoEffect) NetLogLine("eff already dnload");
  else if (r < 0) NetLogLine("eff not dnloaded");
}

// The axes an effect asks for, fitted to the ones the device pushes along; -1 when it has none.
int FitAxes(int axes, uint32_t ffAxes) {
  // Only x and y matter; actuators on other axes do not help. Asking for x on a device with mask 2
  // yields y, asking for both with mask 1 yields x, and mask 4 yields -1.
  const bool x = ffAxes & 1, y = ffAxes & 2;
  auto yOnly = [] {
    NetLogLine("CreateEffect: changing to y axis only effect");
    return kOzAxisY;
  };
  auto xOnly = [] {
    NetLogLine("CreateEffect: changing to x axis only effect");
    return kOzAxisX;
  };
  auto none = [] {
    NetLogLine("ERR in CreateEffect: device has no x or y axis");
    return -1;
  };
  switch (axes) {
    case kOzAxisX: return x ? kOzAxisX : y ? yOnly() : none();
    case kOzAxisY: return y ? kOzAxisY : x ? xOnly() : none();
    default: return x && y ? kOzAxesXY : x ? xOnly() : y ? yOnly() : none();
  }
}

// Null for a code without a text of its own; the caller then logs the number in hex.
const char* CreateFailure(int32_t r) {
  switch (r) {
    case host::kInputNotExclusive:
    case host::kInputNotAcquired: return "effect not created, device not acquired in exclusive mode.";
    case host::kInputNotFound: return "effect not created, DIERR_DEVICENOTREG";
    case host::kInputDeviceFull: return "effect not created, DIERR_DEVICEFULL";
    case host::kInputNotInitialized: return "effect not created, DIERR_NOTINITIALIZED";
    case host::kInputInvalidParam: return "effect not created, DIERR_INVALIDPARAM";
    default: return nullptr;
  }
}

void LogSetParameters(int32_t r, int number) {
  switch (r) {
    case host::kInputOk: return;
    case host::kInputNoEffect: NetLogLine("DI_DOWNLOADSKIPPED"); return;
    case host::kInputNotInitialized: Line() << "setparam DIERR_NOTINITIALIZED eID: " << number; return;
    case host::kInputInvalidParam: Line() << "DIERR_INVALIDPARAM eID: " << number; return;
    case host::kInputLost: NetLogLine("DIERR_INPUTLOST"); return;
    default: Line() << "Problem modifying parameters:" << r << " eID: " << number; return;
  }
}

// Runs `act` on the controller, or on every one for 16 and 19; controllers without force
// feedback are skipped.
template <typename Act>
void ForEachFfDevice(int device, Act act) {
  if (!gOzInput) return;
  // A single index out of range matches no controller, so the action simply does not run.
  const bool every = device == kOzEveryDevice || device == kOzEveryDeviceToo;
  for (int i = 0; i < gOzInput->count; ++i)
    if ((every || i == device) && gOzInput->devices[i]->ForceFeedback()) act(i, *gOzInput->devices[i]->Raw());
}

}  // namespace

int OzInput_CreateEffect(int device, const tOzEffectDesc* desc) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* d = Device(device);
  if (!d || !desc || gOzInput->effectCount >= kOzMaxEffects || d->FFAxes() == 0) return -1;
  // The parameter block is sized by the type before anything is copied.
  if (desc->type < 0 || desc->type > FORCE_FRICTION) return -1;
  const int axes = FitAxes(desc->axes, d->FFAxes());
  if (axes < 0) return -1;
  // The slot is used before it is counted. effectCount goes up only at the end, so a failed
  // creation leaves the slot to be reset and reused by the next one.
  const int number = gOzInput->effectCount;
  OzEffect& e = gOzInput->effects[number];
  e = OzEffect{};
  std::memcpy(e.params, desc->params, sizeof e.params);
  host::EffectDesc& s = e.desc;
  // With two axes the direction is one polar angle in the first element, and the second stays 0. A
  // single axis is described as cartesian.
  if (axes == kOzAxesXY) {
    e.axes[0] = 0;
    e.axes[1] = 4;
    s.axisCount = 2;
    s.flags = host::kEffectPolar;
  } else {
    e.axes[0] = axes == kOzAxisX ? 0 : 4;
    s.axisCount = 1;
    s.flags = host::kEffectCartesian;
  }
  // Hundredths of a degree: 90 is stored as 9000. SetEffectParams compares in the same unit.
  e.direction[0] = desc->direction * 100;
  s.duration = desc->duration == kOzInfinite ? host::kInfinite : desc->duration * 1000;
  s.samplePeriod = 2000;
  // The gain is taken here on the device's scale of 0 to 10000, whereas OzInput_SetEffectParams
  // takes a percentage and multiplies by 100.
  s.gain = static_cast<uint32_t>(std::clamp(desc->gain, 0, 10000));
  s.triggerButton = host::kNoTrigger;
  s.triggerRepeat = static_cast<uint32_t>(desc->triggerRepeat);
  s.axes = e.axes;
  s.direction = e.direction;
  // FORCE_SPRING2 on a single axis is sent with the parameter size of FORCE_SPRING. The later
  // comparisons in OzInput_SetEffectParams use this size too.
  s.paramSize = desc->type == FORCE_SPRING2 && s.axisCount < 2 ? INPUT_ffparamsize(FORCE_SPRING)
                                                                : INPUT_ffparamsize(desc->type);
  s.params = e.params;
  const int32_t r = d->Raw()->CreateEffect(INPUT_ffhosttype(desc->type), s, &e.effect);
  if (r != host::kInputOk || !e.effect) {
    e.effect.reset();
    if (const char* text = CreateFailure(r)) NetLogLine(text);
    else Line() << "create effect: unknown err #0x" << NetHex{static_cast<uint32_t>(r)};
    return -1;
  }
  NetLogLine("effect created");
  // Downloaded when it is first started.
  e.effect->Unload();
  e.device = device;
  e.type = desc->type;
  ++gOzInput->effectCount;
  return number;
}

int OzInput_StartEffect(int effect) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzEffect* e = Effect(effect);
  if (!e) return 0;
  // Starts without looking at the playing flag, unlike StartIfNeeded; a failed start clears the
  // flag.
  e->playing = e->effect->Start(1) >= 0;
  return e->playing ? 1 : 0;
}

void OzInput_StopEffect(int effect) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (OzEffect* e = Effect(effect)) {
    e->effect->Stop();
    e->playing = false;
  }
}

void OzInput_DownloadEffect(int effect) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (OzEffect* e = Effect(effect)) Download(*e);
}

void OzInput_UnloadEffect(int effect) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (OzEffect* e = Effect(effect)) e->effect->Unload();
}

int OzInput_EffectPlaying(int effect) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzEffect* e = Effect(effect);
  // Answers from the flag kept by the start and stop calls; the device is not asked.
  return e && e->playing ? 1 : 0;
}

// Null pointers leave their part as it is. The rest is compared with what the effect already
// holds, and only the differing parts are sent, in one call. Mode 1 then starts the effect, mode 2
// does so only if something changed, mode 3 downloads it. Answers 1 when something changed, even
// if the device refused it, as that is only logged.
int OzInput_SetEffectParams(int effect, int mode, int32_t* direction, const int32_t* duration, const int32_t* gain,
                            const void* params, const int32_t* trigger, const int32_t* envelope) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzEffect* e = Effect(effect);
  if (!e) return 0;
  host::EffectDesc& d = e->desc;
  uint32_t parts = 0;
  auto change = [&](uint32_t& field, uint32_t value, uint32_t part) {
    if (field == value) return;
    field = value;
    parts |= part;
  };
  // The clamped angle is written back to the caller's variable: 400 becomes 360 there and 36000 in
  // the effect.
  if (direction) {
    *direction = std::clamp(*direction, 0, 360);
    if (e->direction[0] != *direction * 100) {
      e->direction[0] = *direction * 100;
      parts |= host::kEpDirection;
    }
  }
  // The infinite value is tested before the clamp, which would otherwise cut it to a finite
  // length. A duration of 2000 is held to 1500 and stored as 1500000.
  if (duration)
    change(d.duration,
           static_cast<uint32_t>(*duration) == kOzInfinite ? host::kInfinite
                                                           : static_cast<uint32_t>(std::clamp(*duration, 0, 1500)) * 1000,
           host::kEpDuration);
  if (gain) {
    // Widened to 64 bits so that the multiplication cannot overflow. 50 gives 5000, 101 gives
    // 10100 and is cut to 10000, and negative values give 0.
    const int64_t g = int64_t{*gain} * 100;
    change(d.gain, static_cast<uint32_t>(g > 10003 ? 10000 : std::max<int64_t>(g, 0)), host::kEpGain);
  }
  // The caller's block must hold at least paramSize bytes, the size fixed at creation.
  if (params && std::memcmp(e->params, params, d.paramSize) != 0) {
    std::memcpy(e->params, params, d.paramSize);
    parts |= host::kEpParams;
  }
  // A negative number removes the trigger, 0 to 31 select a button, and 32 or more is ignored.
  if (trigger && *trigger < 32)
    change(d.triggerButton, *trigger < 0 ? host::kNoTrigger : host::kJoystickButtonOffset + static_cast<uint32_t>(*trigger),
           host::kEpTrigger);
  // The stored values start as zeros, so a first envelope of four zeros is no change and the
  // description gets no envelope.
  if (envelope && std::memcmp(e->envelope, envelope, sizeof e->envelope) != 0) {
    std::memcpy(e->envelope, envelope, sizeof e->envelope);
    e->sentEnvelope = {static_cast<uint32_t>(envelope[0]), static_cast<uint32_t>(envelope[1]),
                       static_cast<uint32_t>(envelope[2]), static_cast<uint32_t>(envelope[3])};
    d.envelope = &e->sentEnvelope;
    parts |= host::kEpEnvelope;
  }
  if (parts) LogSetParameters(e->effect->SetParameters(d, parts), effect);
  if (mode == 1 || (mode == 2 && parts)) StartIfNeeded(*e);
  if (mode == 3) Download(*e);
  return parts ? 1 : 0;
}

void OzInput_FfCommand(int device, int command) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  ForEachFfDevice(device, [&](int index, host::InputDevice& d) {
    switch (command) {
      case kOzFfPause: d.SendCommand(host::FFCommand::Pause); break;
      case kOzFfContinue: d.SendCommand(host::FFCommand::Continue); break;
      case kOzFfActuatorsOff: d.SendCommand(host::FFCommand::ActuatorsOff); break;
      case kOzFfActuatorsOn: d.SendCommand(host::FFCommand::ActuatorsOn); break;
      case kOzFfStopAll:
      case kOzFfStopAllKept:
        d.SendCommand(host::FFCommand::StopAll);
        // The device has stopped its effects, so their flags must follow, or StartIfNeeded would
        // take them as still playing. Other controllers' effects keep theirs.
        for (OzEffect& e : gOzInput->effects)
          if (e.device == index) e.playing = false;
        // The kept variant does without this step and sends no actuator command.
        if (command == kOzFfStopAll) d.SendCommand(host::FFCommand::ActuatorsOn);
        break;
      default: break;
    }
  });
}

void OzInput_FfSetGain(int device, int percent) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  // 40 gives 4000, 250 gives 10000 and -5 gives 0.
  const int32_t gain = percent > 100 ? 10000 : percent < 0 ? 0 : percent * 100;
  ForEachFfDevice(device, [&](int index, host::InputDevice& d) {
    // This controller's effects are unloaded before the gain changes and downloaded again after
    // it, so they are sent anew under the new gain.
    for (OzEffect& e : gOzInput->effects)
      if (e.device == index && e.effect) e.effect->Unload();
    d.SetProperty(host::Property::FFGain, host::kWholeDevice, gain);
    for (OzEffect& e : gOzInput->effects)
      if (e.device == index && e.effect) Download(e);
  });
}

int OzInput_FfSendCommand(int device, host::FFCommand command) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  OzInputDevice* d = Device(device);
  // A missing controller, or one without force feedback, counts as success; 0 means that the
  // device refused the command.
  if (!d || !d->ForceFeedback()) return 1;
  return d->Raw()->SendCommand(command) >= 0 ? 1 : 0;
}
