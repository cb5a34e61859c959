// The input device layer: the system's mouse, keyboard and game controllers, and force feedback
// on the controllers, as the platform's input modules and the game's controller layer read them.
// A device is opened from the list the backend enumerates, given a data format (which fixes the
// layout of its state and the offsets of its objects), acquired, polled and read; force effects
// are made on it and started, stopped and changed. One backend is current: SDL's, or the scripted
// one tests install (host/inputtest.h).
//
// Results: 0 and 1 succeed (1: there was nothing to do), negative values are the failures below.
// Nothing here reports or ends the process; callers decide.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class WindowThread;

enum InputResult : int32_t {
  kInputOk = 0,
  kInputNoEffect = 1,          // already so: acquired, released, downloaded
  kInputFailed = -1,
  kInputLost = -2,             // the device went away, or another window took it
  kInputNotAcquired = -3,
  kInputNotExclusive = -4,     // force feedback needs the device acquired exclusively
  kInputAcquired = -5,         // the setting can't change while the device is acquired
  kInputUnsupported = -6,
  kInputInvalidParam = -7,
  kInputNotFound = -8,         // no such device or object
  kInputDeviceFull = -9,       // no room for another effect
  kInputNotInitialized = -10,  // no data format yet, or the effect was never made
};

enum class DeviceClass : int32_t { Mouse, Keyboard, Joystick };
// What SDL knows a controller to be; it knows no finer kind.
enum class JoystickKind : int32_t {
  Unknown, Gamepad, Wheel, ArcadeStick, FlightStick, DancePad, Guitar, DrumKit, ArcadePad, Throttle,
};

// Ids of the two system devices; controllers follow from kFirstControllerId.
constexpr uint32_t kSystemMouseId = 1;
constexpr uint32_t kSystemKeyboardId = 2;
constexpr uint32_t kFirstControllerId = 0x100;

struct DeviceDesc {
  uint32_t id = 0;  // names the device to CreateDevice while it stays attached
  DeviceClass deviceClass = DeviceClass::Joystick;
  JoystickKind kind = JoystickKind::Unknown;
  std::string instanceName;  // the system's names, of any length
  std::string productName;
  // The finer kind of a controller where the system tells it (SDL never does; 0 unknown):
  // stick 1 limited, 2 standard; gamepad 1 limited, 2 standard, 3 tilt; wheel 1 limited,
  // 2 combined pedals, 3 dual pedals, 4 three pedals, 5 hand-held.
  uint32_t subType = 0;
};

// ---- Data formats: each fixes the state's layout and its objects' offsets ----
enum class DataFormat : int32_t { None, Mouse, Keyboard, Joystick };

// Relative motion (or absolute position, by the axis mode) and four buttons, 0x80 = down.
struct MouseState {
  int32_t x, y, z;
  uint8_t buttons[4];
};
static_assert(sizeof(MouseState) == 16);
constexpr uint32_t kMouseButtonOffset = 12;

// One byte per set-1 scan code, extended keys at 0x80 + code; 0x80 = down.
constexpr uint32_t kKeyboardStateSize = 256;

// Six axes and two sliders 0..65535, four hats in hundredths of degrees (kPovCentred when
// centred), 32 buttons (0x80 = down).
struct JoystickState {
  int32_t x, y, z, rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80);
constexpr uint32_t kJoystickAxes = 8;  // x .. slider 1, at offsets 4k
constexpr uint32_t kJoystickPovOffset = 32;
constexpr uint32_t kJoystickButtonOffset = 48;
constexpr uint32_t kPovCentred = 0xFFFF;
constexpr int32_t kAxisMax = 65535;

struct DeviceCaps {
  bool attached = false;
  bool forceFeedback = false;
  bool polled = false;  // the state changes only when polled
  int32_t axes = 0, buttons = 0, povs = 0;
  uint32_t hardwareRevision = 0, firmwareRevision = 0, ffDriverVersion = 0;
};

// An object (axis, button, hat, key) at an offset of the device's data format.
struct ObjectInfo {
  std::string name;
  bool ffActuator = false;  // force feedback pushes along this axis
  bool polled = false;
  int32_t ffResolution = 0;
  int32_t ffMaxForce = 0;
};

// Properties of a device or of one of its objects (by offset; kWholeDevice for the device).
enum class Property : int32_t {
  AxisMode,     // kAxisAbsolute or kAxisRelative
  BufferSize,   // entries of buffered data
  Granularity,  // smallest step an axis reports
  DeadZone,     // 0..10000
  Saturation,   // 0..10000
  AutoCenter,   // 0 or 1
  FFGain,       // 0..10000
};
constexpr int32_t kWholeDevice = -1;
enum : int32_t { kAxisAbsolute = 0, kAxisRelative = 1 };

// ---- Force feedback ----
enum class FFCommand : int32_t { Reset, StopAll, Pause, Continue, ActuatorsOn, ActuatorsOff };

enum class EffectType : int32_t {
  Constant, Ramp, Custom, Square, Sine, Triangle, SawtoothUp, SawtoothDown, Spring, Damper, Inertia, Friction,
};

// Type-specific parameters. Magnitudes, levels, coefficients and saturations run 0..10000 (signed
// where a force has a sign), times in microseconds, phases and directions in hundredths of degrees.
struct FFConstant {
  int32_t magnitude;
};
struct FFRamp {
  int32_t start, end;
};
struct FFPeriodic {
  uint32_t magnitude;
  int32_t offset;
  uint32_t phase;
  uint32_t period;
};
// One per axis; an effect given one condition applies it along its direction.
struct FFCondition {
  int32_t offset;
  int32_t positiveCoefficient, negativeCoefficient;
  uint32_t positiveSaturation, negativeSaturation;
  int32_t deadBand;
};
struct FFCustom {
  uint32_t channels;
  uint32_t samplePeriod;
  uint32_t samples;
  const int32_t* forces;  // samples values, the caller's
};
struct FFEnvelope {
  uint32_t attackLevel, attackTime, fadeLevel, fadeTime;
};
static_assert(sizeof(FFConstant) == 4 && sizeof(FFRamp) == 8 && sizeof(FFPeriodic) == 16 && sizeof(FFCondition) == 24);

constexpr uint32_t kInfinite = 0xFFFFFFFF;  // duration
constexpr uint32_t kNoTrigger = 0xFFFFFFFF;

enum : uint32_t { kEffectCartesian = 0x10, kEffectPolar = 0x20 };  // how the direction is given

// What an effect does; the pointed-to parts are the caller's and are copied by the calls.
struct EffectDesc {
  uint32_t flags = kEffectPolar;
  uint32_t duration = kInfinite;
  uint32_t samplePeriod = 0;
  uint32_t gain = 10000;
  uint32_t triggerButton = kNoTrigger;  // a button's object offset
  uint32_t triggerRepeat = 0;
  uint32_t axisCount = 0;
  const uint32_t* axes = nullptr;      // object offsets
  const int32_t* direction = nullptr;  // axisCount values
  const FFEnvelope* envelope = nullptr;
  uint32_t paramSize = 0;
  const void* params = nullptr;
};

// The parts SetParameters is told to change.
enum : uint32_t {
  kEpDuration = 0x1, kEpSamplePeriod = 0x2, kEpGain = 0x4, kEpTrigger = 0x8, kEpTriggerRepeat = 0x10,
  kEpAxes = 0x20, kEpDirection = 0x40, kEpEnvelope = 0x80, kEpParams = 0x100,
  kEpStart = 0x20000000,       // restart it with the new parts
  kEpNoDownload = 0x80000000,  // change the description only
};

// An effect made on a device; destroying it removes it from the device.
class InputEffect {
 public:
  virtual ~InputEffect() = default;
  // Sends only the parts named; the effect is downloaded unless kEpNoDownload says otherwise.
  virtual int32_t SetParameters(const EffectDesc& desc, uint32_t parts) = 0;
  // kInputNoEffect when it is on the device already.
  virtual int32_t Download() = 0;
  virtual int32_t Unload() = 0;
  // Downloads it first when needed.
  virtual int32_t Start(uint32_t iterations) = 0;
  virtual int32_t Stop() = 0;
};

// A device opened by CreateDevice. Calls come from any one thread at a time.
class InputDevice {
 public:
  virtual ~InputDevice() = default;  // un-acquires and releases
  virtual const DeviceDesc& Desc() const = 0;
  virtual int32_t SetDataFormat(DataFormat format) = 0;
  // window may be null for a non-exclusive level; an exclusive mouse grabs the pointer in it
  // while acquired. kInputAcquired while acquired.
  virtual int32_t SetCooperativeLevel(WindowThread* window, bool exclusive, bool foreground) = 0;
  virtual int32_t Acquire() = 0;
  virtual int32_t Unacquire() = 0;
  virtual int32_t Poll() = 0;
  // size must be the data format's state size.
  virtual int32_t GetState(void* out, uint32_t size) = 0;
  virtual int32_t GetCaps(DeviceCaps* caps) = 0;
  // kInputNotFound when the data format has no object there.
  virtual int32_t GetObject(uint32_t offset, ObjectInfo* info) = 0;
  virtual int32_t GetProperty(Property property, int32_t object, int32_t* value) = 0;
  virtual int32_t SetProperty(Property property, int32_t object, int32_t value) = 0;
  virtual int32_t GetRange(int32_t object, int32_t* minimum, int32_t* maximum) = 0;
  virtual int32_t SendCommand(FFCommand command) = 0;
  virtual bool SupportsEffect(EffectType type) = 0;
  // The effect is made and downloaded; out is set only on success.
  virtual int32_t CreateEffect(EffectType type, const EffectDesc& desc, std::unique_ptr<InputEffect>* out) = 0;
};

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Counted: every successful Open wants its Close. A failure means no input at all.
  virtual int32_t Open() = 0;
  virtual void Close() = 0;
  // The system mouse and keyboard first, then the attached controllers.
  virtual std::vector<DeviceDesc> Devices() = 0;
  // kInputNotFound for an id that is gone; out is set only on success.
  virtual int32_t CreateDevice(uint32_t id, std::unique_ptr<InputDevice>* out) = 0;
  // The pointer in the focused window's client area; false when unknown.
  virtual bool CursorPosition(int* x, int* y) = 0;
  // The keyboard's type (which = 0) and subtype (1), as the system reports them.
  virtual uint32_t KeyboardType(int which) = 0;
};

// The current backend; SetInputBackend(nullptr) brings SDL's back.
InputBackend& Input();
void SetInputBackend(InputBackend* backend);

}  // namespace host
