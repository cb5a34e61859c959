// The input device layer on SDL: the pointer's motion, wheel and buttons as the window thread's
// events carry them, the keyboard from SDL's key state, controllers as SDL joysticks and force
// feedback through SDL's haptic devices (effects converted by host/hapticsdl.h).
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "host/hapticsdl.h"
#include "host/input.h"
#include "host/keymap.h"
#include "host/registry.h"
#include "host/window.h"

namespace host {
namespace {

// The copy an effect keeps of its description; the pointers of `desc` point into it.
struct OwnedDesc {
  EffectDesc desc;
  // Two axes are the most an effect keeps; Merge cuts longer lists off.
  uint32_t axes[2] = {};
  int32_t direction[2] = {};
  FFEnvelope envelope = {};
  bool hasEnvelope = false;
  // Holds two FFCondition of 24 bytes, one for each kept axis.
  uint8_t params[48] = {};
  std::vector<int32_t> customForces;

  // Takes over the parts named in the mask and leaves the others as they were. The constructor of
  // an effect passes ~0u to take them all.
  void Merge(const EffectDesc& d, uint32_t parts) {
    if (parts & kEpDuration) desc.duration = d.duration;
    if (parts & kEpSamplePeriod) desc.samplePeriod = d.samplePeriod;
    if (parts & kEpGain) desc.gain = d.gain;
    if (parts & kEpTrigger) desc.triggerButton = d.triggerButton;
    if (parts & kEpTriggerRepeat) desc.triggerRepeat = d.triggerRepeat;
    // The flags say how the direction is given, so they change along with the axes or the
    // direction.
    if (parts & (kEpAxes | kEpDirection)) desc.flags = d.flags;
    if (parts & kEpAxes) {
      desc.axisCount = std::min<uint32_t>(d.axisCount, 2);
      // Without a list the axes are the first ones of the format: offset 0 for x and 4 for y.
      for (uint32_t i = 0; i < desc.axisCount; ++i) axes[i] = d.axes ? d.axes[i] : 4 * i;
    }
    if (parts & kEpDirection)
      for (uint32_t i = 0; i < std::min<uint32_t>(d.axisCount, 2); ++i) direction[i] = d.direction ? d.direction[i] : 0;
    if (parts & kEpEnvelope) {
      hasEnvelope = d.envelope != nullptr;
      if (d.envelope) envelope = *d.envelope;
    }
    if (parts & kEpParams) {
      // A longer block is cut to the room there is; after a shorter one the rest of params is
      // zero, with nothing left of earlier parameters.
      desc.paramSize = std::min<uint32_t>(d.paramSize, sizeof params);
      std::memset(params, 0, sizeof params);
      if (d.params) std::memcpy(params, d.params, desc.paramSize);
      // A custom effect's samples are the caller's: kept here, and the copy pointed at.
      if (desc.paramSize >= sizeof(FFCustom)) {
        FFCustom custom;
        std::memcpy(&custom, params, sizeof custom);
        uint64_t n = uint64_t{custom.channels} * custom.samples;
        if (custom.forces && n <= 65535) customForces.assign(custom.forces, custom.forces + n);
        else customForces.clear();
        custom.forces = customForces.data();
        custom.samples = custom.channels ? static_cast<uint32_t>(customForces.size() / custom.channels) : 0;
        std::memcpy(params, &custom, sizeof custom);
      }
    }
    // Set again on each merge, so that none of the caller's pointers stay in desc. They are
    // addresses inside this object: a copy of it would still point into the original.
    desc.axes = axes;
    desc.direction = direction;
    desc.envelope = hasEnvelope ? &envelope : nullptr;
    desc.params = params;
  }
};

// ---------------------------------------------------------------- haptics

class SdlEffect;

// A controller's haptic device, shared by its effects so that one outliving the device is harmless.
struct Haptic {
  // Owned; closed when the last holder, the controller or one of its effects, lets go.
  SDL_Haptic* handle = nullptr;
  unsigned supported = 0;
  // In percent, as SDL takes it; the FFGain property is a hundred times this.
  int gain = 100;
  // While set, the device's gain is 0 and the field above keeps the one to return to.
  bool actuatorsOff = false;
  bool exclusive = false;  // the controller is acquired exclusively, as force feedback needs
  bool gone = false;       // the controller was released
  // Not owned. Effects enter themselves when made and leave when destroyed, so the pointers stay
  // valid; the controller uses them to unload its effects.
  std::set<SdlEffect*> effects;
  ~Haptic() {
    if (handle) SDL_HapticClose(handle);
  }
};

// One force effect: a kept description and, while it is downloaded, SDL's id for it. Every
// download builds SDL's effect anew from the description, so an effect can be unloaded and brought
// back without the caller's data.
class SdlEffect final : public InputEffect {
 public:
  // Only records the effect; CreateEffect downloads it afterwards.
  SdlEffect(std::shared_ptr<Haptic> haptic, EffectType type, const EffectDesc& desc)
      : haptic_(std::move(haptic)), type_(type) {
    owned_.Merge(desc, ~0u);
    haptic_->effects.insert(this);
  }
  ~SdlEffect() override {
    // Frees the slot on the device while haptic_ still keeps the device open; that reference goes
    // after this body and may be the last.
    Unload();
    haptic_->effects.erase(this);
  }

  // The description is changed first and stays changed even when sending it fails. An effect
  // already on the device is updated in place with its whole description, another one is
  // downloaded.
  int32_t SetParameters(const EffectDesc& desc, uint32_t parts) override {
    owned_.Merge(desc, parts);
    if (parts & kEpNoDownload) return kInputOk;
    if (id_ >= 0) {
      SDL_HapticEffect e = Build();
      if (SDL_HapticUpdateEffect(haptic_->handle, id_, &e) < 0) return kInputFailed;
    } else if (int32_t r = Download(); r < 0) {
      return r;
    }
    return (parts & kEpStart) ? Start(1) : kInputOk;
  }

  int32_t Download() override {
    // This check comes first, since a released controller also counts as not exclusive and the
    // caller should learn that it is lost.
    if (haptic_->gone) return kInputLost;
    if (!haptic_->exclusive) return kInputNotExclusive;
    if (id_ >= 0) return kInputNoEffect;
    SDL_HapticEffect e = Build();
    id_ = SDL_HapticNewEffect(haptic_->handle, &e);
    if (id_ >= 0) return kInputOk;
    // The set holds this effect too. On a device with room for 16, the 17th effect gives 17 > 16
    // and so "full"; with fewer effects the refusal has some other cause. Unloaded effects count
    // as well.
    return static_cast<int>(haptic_->effects.size()) > SDL_HapticNumEffects(haptic_->handle) ? kInputDeviceFull
                                                                                             : kInputFailed;
  }

  // May be called repeatedly: the id is reset, so the slot is given back once. The destructor, a
  // Reset command and the controller's release all come through here.
  int32_t Unload() override {
    if (id_ < 0) return kInputNoEffect;
    SDL_HapticDestroyEffect(haptic_->handle, id_);
    id_ = -1;
    return kInputOk;
  }

  int32_t Start(uint32_t iterations) override {
    // An effect already on the device answers kInputNoEffect, which is positive and lets the start
    // go on. One unloaded by a Reset is brought back here.
    if (int32_t r = Download(); r < 0) return r;
    Uint32 n = iterations == kInfinite ? SDL_HAPTIC_INFINITY : iterations;
    return SDL_HapticRunEffect(haptic_->handle, id_, n) == 0 ? kInputOk : kInputFailed;
  }

  int32_t Stop() override {
    // An effect that isn't on the device can't be playing, so there is nothing to stop.
    if (id_ < 0) return kInputOk;
    return SDL_HapticStopEffect(haptic_->handle, id_) == 0 ? kInputOk : kInputFailed;
  }

 private:
  // SDL's custom effect holds only a pointer to its samples. The buffer given to the conversion is
  // therefore a member, alive after this returns and while SDL takes the effect in.
  SDL_HapticEffect Build() {
    return SdlHapticEffect(type_, owned_.desc, (haptic_->supported & SDL_HAPTIC_CUSTOM) != 0, &samples_);
  }

  std::shared_ptr<Haptic> haptic_;
  EffectType type_;
  OwnedDesc owned_;
  std::vector<Uint16> samples_;
  // SDL's ids start at 0; -1 means not on the device.
  int id_ = -1;
};

// ---------------------------------------------------------------- devices

// What every device of this backend shares: its description, data format and acquisition.
class SdlDevice : public InputDevice {
 public:
  // `format` is the one data format the device takes.
  SdlDevice(DeviceDesc desc, DataFormat format) : desc_(std::move(desc)), takes_(format) {}
  const DeviceDesc& Desc() const override { return desc_; }

  // The format can't change under an acquired device, as reads check their buffer's size against
  // it.
  int32_t SetDataFormat(DataFormat format) override {
    if (acquired_) return kInputAcquired;
    if (format != takes_) return kInputInvalidParam;
    format_ = format;
    return kInputOk;
  }
  int32_t SetCooperativeLevel(WindowThread* window, bool exclusive, bool) override {
    if (acquired_) return kInputAcquired;
    // Kept without ownership. A mouse uses it when acquired and again when released, so the window
    // must last until then.
    window_ = window;
    exclusive_ = exclusive;
    return kInputOk;
  }
  int32_t Acquire() override {
    // Without a format there is no state layout to read, so it has to be set before the device is
    // acquired.
    if (format_ == DataFormat::None) return kInputNotInitialized;
    if (acquired_) return kInputNoEffect;
    acquired_ = true;
    // The level as it was at this moment; what was taken is given back by this copy.
    exclusivelyAcquired_ = exclusive_;
    return kInputOk;
  }
  int32_t Unacquire() override {
    if (!acquired_) return kInputNoEffect;
    acquired_ = exclusivelyAcquired_ = false;
    return kInputOk;
  }
  // Mouse and keyboard need no polling, so an acquired one just reports that nothing was done.
  // Controllers override this.
  int32_t Poll() override { return acquired_ ? kInputNoEffect : kInputNotAcquired; }
  // This and the next three are the answers of devices without axis ranges or force feedback; the
  // controller replaces them.
  int32_t GetRange(int32_t, int32_t*, int32_t*) override { return kInputUnsupported; }
  int32_t SendCommand(FFCommand) override { return kInputUnsupported; }
  bool SupportsEffect(EffectType) override { return false; }
  int32_t CreateEffect(EffectType, const EffectDesc&, std::unique_ptr<InputEffect>*) override {
    return kInputUnsupported;
  }

 protected:
  // The checks every read makes first.
  int32_t ReadyToRead(DataFormat format, uint32_t size, uint32_t wanted) const {
    // The order decides the answer: a missing format first, then a wrong format or size, and only
    // then a device that isn't acquired.
    if (format_ == DataFormat::None) return kInputNotInitialized;
    if (format_ != format || size != wanted) return kInputInvalidParam;
    if (!acquired_) return kInputNotAcquired;
    return kInputOk;
  }

  DeviceDesc desc_;
  DataFormat takes_;
  // None until SetDataFormat succeeds, which accepts takes_ alone.
  DataFormat format_ = DataFormat::None;
  WindowThread* window_ = nullptr;
  bool exclusive_ = false;
  bool acquired_ = false;
  bool exclusivelyAcquired_ = false;
};

// ---- mouse: fed by an event watch, so it sees what the window thread pumps and what is pushed

class SdlMouse;
// Guards the list of mice and the motion and button fields in them: events are noted on the thread
// that adds them, while reads come from the device's caller.
std::mutex gMiceLock;
// Never destroyed: a mouse that something static still holds is destroyed at exit, after
// objects of this file would be.
std::vector<SdlMouse*>& gMice = *new std::vector<SdlMouse*>;

// Gathers motion and clicks between two reads. WatchMice passes events to Note, which adds them up
// while the mouse is acquired, and GetState hands out the sums and starts them again from zero.
class SdlMouse final : public SdlDevice {
 public:
  explicit SdlMouse(DeviceDesc desc) : SdlDevice(std::move(desc), DataFormat::Mouse) {
    std::lock_guard<std::mutex> lock(gMiceLock);
    gMice.push_back(this);
  }
  ~SdlMouse() override {
    // Gives a grabbed pointer back. It takes gMiceLock itself, and that mutex isn't recursive, so
    // it has to run before the lock below. Once erased under the lock, the mouse can't be reached
    // by WatchMice.
    Unacquire();
    std::lock_guard<std::mutex> lock(gMiceLock);
    gMice.erase(std::find(gMice.begin(), gMice.end(), this));
  }

  int32_t SetCooperativeLevel(WindowThread* window, bool exclusive, bool foreground) override {
    // An exclusive mouse grabs the pointer in its window, so it can't do without one.
    if (exclusive && !window) return kInputInvalidParam;
    return SdlDevice::SetCooperativeLevel(window, exclusive, foreground);
  }
  int32_t Acquire() override {
    int32_t r = SdlDevice::Acquire();
    if (r == kInputOk) {
      {
        std::lock_guard<std::mutex> lock(gMiceLock);
        // Motion and presses left from an earlier acquisition must not show up in the first read
        // of this one.
        dx_ = dy_ = dz_ = 0;
        pressedSinceRead_ = 0;
        live_ = true;
      }
      // Called with gMiceLock free, so an event added during the call can still get the lock in
      // WatchMice.
      if (exclusive_ && window_) window_->SetRelativeMouse(true);
    }
    return r;
  }
  int32_t Unacquire() override {
    // Remembered first, because the base method clears it.
    bool grabbed = exclusivelyAcquired_;
    int32_t r = SdlDevice::Unacquire();
    if (r == kInputOk) {
      {
        std::lock_guard<std::mutex> lock(gMiceLock);
        live_ = false;
      }
      if (grabbed && window_) window_->SetRelativeMouse(false);
    }
    return r;
  }
  int32_t GetState(void* out, uint32_t size) override {
    if (int32_t r = ReadyToRead(DataFormat::Mouse, size, sizeof(MouseState)); r < 0) return r;
    MouseState s{};
    {
      std::lock_guard<std::mutex> lock(gMiceLock);
      // Motions of 5 and then 3 read as 5 and 8 in absolute mode, and as 5 and 3 in relative mode.
      // The absolute position starts at 0 and isn't bound to the screen.
      if (axisMode_ == kAxisAbsolute) {
        x_ += dx_, y_ += dy_, z_ += dz_;
        s.x = x_, s.y = y_, s.z = z_;
      } else {
        s.x = dx_, s.y = dy_, s.z = dz_;
      }
      dx_ = dy_ = dz_ = 0;
      // A press shows in the next read even when it was released again before it: a quick click
      // within one slow frame is not lost.
      const uint32_t down = buttons_ | pressedSinceRead_;
      // Cleared with the read that showed them; a button still held stays in buttons_ and reads as
      // down again.
      pressedSinceRead_ = 0;
      for (int i = 0; i < 4; ++i) s.buttons[i] = (down >> i) & 1 ? 0x80 : 0;
    }
    std::memcpy(out, &s, sizeof s);
    return kInputOk;
  }
  int32_t GetCaps(DeviceCaps* caps) override {
    *caps = DeviceCaps{};
    caps->attached = true;
    caps->axes = 3;
    caps->buttons = 4;
    return kInputOk;
  }
  int32_t GetObject(uint32_t offset, ObjectInfo* info) override {
    static const char* const kNames[] = {"X Axis", "Y Axis", "Wheel"};
    static const char* const kButtons[] = {"Left Button", "Right Button", "Middle Button", "Back Button"};
    *info = ObjectInfo{};
    // Offsets mean something only once the format is set.
    if (format_ != DataFormat::Mouse) return kInputNotInitialized;
    // Offsets 0, 4 and 8 are x, y and the wheel; one in between names no object.
    if (offset < 12 && offset % 4 == 0) info->name = kNames[offset / 4];
    else if (offset >= kMouseButtonOffset && offset < kMouseButtonOffset + 4) info->name = kButtons[offset - 12];
    else return kInputNotFound;
    return kInputOk;
  }
  int32_t GetProperty(Property property, int32_t object, int32_t* value) override {
    switch (property) {
      case Property::AxisMode: *value = axisMode_; return kInputOk;
      case Property::BufferSize: *value = bufferSize_; return kInputOk;
      // The wheel moves in steps of 120, the factor Note applies to each notch; x and y move in
      // steps of 1.
      case Property::Granularity:
        if (object == 0 || object == 4) *value = 1;
        else if (object == 8) *value = 120;
        else return kInputNotFound;
        return kInputOk;
      default: return kInputUnsupported;
    }
  }
  int32_t SetProperty(Property property, int32_t, int32_t value) override {
    // Both are fixed while the device is acquired, so the meaning of the reads doesn't change
    // midway.
    if (acquired_ && (property == Property::AxisMode || property == Property::BufferSize)) return kInputAcquired;
    // Any value other than kAxisAbsolute selects relative motion.
    if (property == Property::AxisMode) axisMode_ = value == kAxisAbsolute ? kAxisAbsolute : kAxisRelative;
    else if (property == Property::BufferSize) bufferSize_ = value;
    else return kInputUnsupported;
    return kInputOk;
  }

  // On whichever thread adds the event (the window thread's pump, or a pusher), under gMiceLock.
  void Note(const SDL_Event& e) {
    // Events reach every mouse in the list; one that isn't acquired drops them.
    if (!live_) return;
    switch (e.type) {
      case SDL_MOUSEMOTION: dx_ += e.motion.xrel, dy_ += e.motion.yrel; break;
      case SDL_MOUSEWHEEL:
        // SDL reports a flipped wheel with its sign reversed, so it is turned back: one notch
        // forward is +120 either way.
        dz_ += (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // The bits follow the order of the names in GetObject: left, right, middle, back. Other
        // buttons have no place in the state and are dropped.
        int bit = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                : e.button.button == SDL_BUTTON_MIDDLE ? 2 : e.button.button == SDL_BUTTON_X1 ? 3 : -1;
        if (bit < 0) break;
        // The press is also recorded apart from the current state, so a release before the next
        // read can't hide it.
        if (e.type == SDL_MOUSEBUTTONDOWN) buttons_ |= 1u << bit, pressedSinceRead_ |= 1u << bit;
        else buttons_ &= ~(1u << bit);
        break;
      }
      default: break;
    }
  }

 private:
  // True while acquired. Note reads this under gMiceLock, where acquired_ is not guarded.
  bool live_ = false;
  // The d fields hold motion since the last read; x_, y_ and z_ are the sums for absolute mode.
  int32_t dx_ = 0, dy_ = 0, dz_ = 0, x_ = 0, y_ = 0, z_ = 0;
  uint32_t buttons_ = 0, pressedSinceRead_ = 0;
  int32_t axisMode_ = kAxisRelative;
  int32_t bufferSize_ = 0;
};

// SDL calls this for each event added to its queue, on the adding thread. Other event types are
// let by before the lock is taken, so they don't wait for a reader.
int SDLCALL WatchMice(void*, SDL_Event* e) {
  if (e->type == SDL_MOUSEMOTION || e->type == SDL_MOUSEWHEEL || e->type == SDL_MOUSEBUTTONDOWN ||
      e->type == SDL_MOUSEBUTTONUP) {
    std::lock_guard<std::mutex> lock(gMiceLock);
    for (SdlMouse* m : gMice) m->Note(*e);
  }
  // SDL ignores the result of an event watch; the event is queued regardless.
  return 1;
}

// ---- keyboard: SDL's key state in set-1 numbering

class SdlKeyboard final : public SdlDevice {
 public:
  explicit SdlKeyboard(DeviceDesc desc) : SdlDevice(std::move(desc), DataFormat::Keyboard) {}
  int32_t GetState(void* out, uint32_t size) override {
    if (int32_t r = ReadyToRead(DataFormat::Keyboard, size, kKeyboardStateSize); r < 0) return r;
    auto* keys = static_cast<uint8_t*>(out);
    // Keys that are up are skipped in the loop, so they get their 0 here.
    std::memset(keys, 0, kKeyboardStateSize);
    int count = 0;
    // SDL's own array, which changes as events are pumped; it is neither copied nor freed here.
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int sc = 0; state && sc < count; ++sc) {
      if (!state[sc]) continue;
      PcKey k = TranslateScancode(sc);
      // A key without a scan code is left out. Extended keys go to the upper half: scan 0x1D with
      // the extended flag sets byte 0x9D.
      if (k.scan) keys[k.scan | (k.extended ? 0x80 : 0)] = 0x80;
    }
    return kInputOk;
  }
  int32_t GetCaps(DeviceCaps* caps) override {
    *caps = DeviceCaps{};
    caps->attached = true;
    caps->buttons = 101;
    return kInputOk;
  }
  // Single keys aren't described: every offset is answered as not found.
  int32_t GetObject(uint32_t, ObjectInfo* info) override {
    *info = ObjectInfo{};
    return kInputNotFound;
  }
  int32_t GetProperty(Property property, int32_t, int32_t* value) override {
    if (property != Property::BufferSize) return kInputUnsupported;
    *value = bufferSize_;
    return kInputOk;
  }
  int32_t SetProperty(Property property, int32_t, int32_t value) override {
    if (property != Property::BufferSize) return kInputUnsupported;
    if (acquired_) return kInputAcquired;
    bufferSize_ = value;
    return kInputOk;
  }

 private:
  int32_t bufferSize_ = 0;
};

// ---- controllers

uint32_t PovOf(Uint8 hat) {
  // Clockwise from up in steps of 4500, so right and down together give 13500. Centred, or any mix
  // not listed, reads as kPovCentred.
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

// An axis value 0..65535 with a dead zone and saturation (0..10000 of the half range) applied
// about the centre, as a driver applies them.
int32_t Shape(int32_t raw, int32_t dead, int32_t saturation) {
  constexpr int32_t kCentre = 32767;
  // With the default settings the value passes through unrounded.
  if (dead <= 0 && saturation >= 10000) return raw;
  // The upper side is one step longer than the lower: 65535 lies 32768 from the centre and is cut
  // to 32767.
  int32_t off = std::clamp(raw - kCentre, -kCentre, kCentre);
  // The distance from the centre in 0..10000, the scale of both settings; 64 bits wide because the
  // product can pass 32.
  int64_t m = int64_t{off < 0 ? -off : off} * 10000 / kCentre;
  if (m <= dead) return kCentre;
  // Tested before the division: past this line dead < m < saturation holds, so the divisor is
  // above 0 even when the dead zone is set beyond the saturation.
  if (m >= saturation) return off < 0 ? 0 : kAxisMax;
  // Stretches what lies between the two limits over the whole half. With a dead zone of 1000, a
  // saturation of 9000 and raw 49151, off is 16384, m 5000 and scaled 4000 * 32767 / 8000 = 16383,
  // which gives 49150.
  int64_t scaled = (m - dead) * kCentre / (saturation - dead);
  return off < 0 ? kCentre - static_cast<int32_t>(scaled) : kCentre + static_cast<int32_t>(scaled);
}

JoystickKind KindOf(SDL_JoystickType type) {
  switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return JoystickKind::Gamepad;
    case SDL_JOYSTICK_TYPE_WHEEL: return JoystickKind::Wheel;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return JoystickKind::ArcadeStick;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return JoystickKind::FlightStick;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return JoystickKind::DancePad;
    case SDL_JOYSTICK_TYPE_GUITAR: return JoystickKind::Guitar;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return JoystickKind::DrumKit;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return JoystickKind::ArcadePad;
    case SDL_JOYSTICK_TYPE_THROTTLE: return JoystickKind::Throttle;
    default: return JoystickKind::Unknown;
  }
}

// A controller read through SDL, with force feedback when SDL can open a haptic device for it.
// Poll refreshes SDL's picture of it and GetState converts that into the fixed layout, so a caller
// polls before it reads. Effects share haptic_ and not this object, which lets them outlive it.
class SdlJoystick final : public SdlDevice {
 public:
  // Takes over one open reference to the joystick and closes it in the destructor. haptic_ stays
  // null when haptics aren't up or can't be opened, and the force feedback methods then answer
  // "unsupported".
  SdlJoystick(DeviceDesc desc, SDL_Joystick* joystick)
      : SdlDevice(std::move(desc), DataFormat::Joystick), joystick_(joystick) {
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == 1) {
      if (SDL_Haptic* h = SDL_HapticOpenFromJoystick(joystick)) {
        haptic_ = std::make_shared<Haptic>();
        haptic_->handle = h;
        haptic_->supported = SDL_HapticQuery(h);
      }
    }
    std::fill(std::begin(saturation_), std::end(saturation_), 10000);
  }
  ~SdlJoystick() override {
    // Effects outliving the device keep the haptic device, never this one's state.
    if (haptic_) {
      // Unloading leaves the set as it is, so the loop may run over it. It comes before gone is
      // set; from then on a remaining effect gets kInputLost from its download.
      for (SdlEffect* e : haptic_->effects) e->Unload();
      haptic_->gone = true;
    }
    SDL_JoystickClose(joystick_);
  }

  int32_t Acquire() override {
    if (!SDL_JoystickGetAttached(joystick_)) return kInputLost;
    int32_t r = SdlDevice::Acquire();
    // Effects see only the shared Haptic, so the level is copied there for their own check.
    if (haptic_) haptic_->exclusive = exclusivelyAcquired_;
    return r;
  }
  int32_t Unacquire() override {
    int32_t r = SdlDevice::Unacquire();
    // Until the next exclusive acquisition no effect can be downloaded.
    if (haptic_) haptic_->exclusive = false;
    return r;
  }
  int32_t Poll() override {
    if (!acquired_) return kInputNotAcquired;
    // Brings SDL's axis, hat and button values up to date; GetState only reads them.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) {
      // A controller that went away is released at once, so later reads say "not acquired" and the
      // caller has to acquire it again.
      Unacquire();
      return kInputLost;
    }
    return kInputOk;
  }
  int32_t GetState(void* out, uint32_t size) override {
    if (int32_t r = ReadyToRead(DataFormat::Joystick, size, sizeof(JoystickState)); r < 0) return r;
    if (!SDL_JoystickGetAttached(joystick_)) {
      Unacquire();
      return kInputLost;
    }
    JoystickState s{};
    int32_t* axes = &s.x;  // x .. slider 1 lie in order
    // Axes past the eighth have no place in the state.
    int n = std::min<int>(SDL_JoystickNumAxes(joystick_), kJoystickAxes);
    for (int k = 0; k < static_cast<int>(kJoystickAxes); ++k) {
      // Moves SDL's -32768..32767 to 0..65535. An axis the controller lacks reads 32767, the
      // centre that Shape uses.
      int32_t raw = k < n ? SDL_JoystickGetAxis(joystick_, k) + 32768 : 32767;
      int32_t v = Shape(raw, deadZone_[k], saturation_[k]);
      if (axisMode_ == kAxisRelative) {
        // The change since the last read, taken after shaping. The first read has nothing to
        // compare with and gives 0.
        int32_t d = haveLast_ ? v - last_[k] : 0;
        last_[k] = v;
        v = d;
      }
      axes[k] = v;
    }
    // Set after the loop, so that all axes of a first read are treated alike.
    haveLast_ = true;
    int hats = std::min(SDL_JoystickNumHats(joystick_), 4);
    // Hats the controller lacks read as centred, since 0 would mean up.
    for (int i = 0; i < 4; ++i) s.pov[i] = i < hats ? PovOf(SDL_JoystickGetHat(joystick_, i)) : kPovCentred;
    int buttons = std::min(SDL_JoystickNumButtons(joystick_), 32);
    for (int j = 0; j < buttons; ++j) s.buttons[j] = SDL_JoystickGetButton(joystick_, j) ? 0x80 : 0;
    std::memcpy(out, &s, sizeof s);
    return kInputOk;
  }
  int32_t GetCaps(DeviceCaps* caps) override {
    *caps = DeviceCaps{};
    caps->attached = SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
    caps->forceFeedback = haptic_ != nullptr;
    // SDL answers a count below 0 on an error, which becomes 0 here; the upper limits are what the
    // state has room for.
    caps->axes = std::clamp(SDL_JoystickNumAxes(joystick_), 0, static_cast<int>(kJoystickAxes));
    caps->buttons = std::clamp(SDL_JoystickNumButtons(joystick_), 0, 32);
    caps->povs = std::clamp(SDL_JoystickNumHats(joystick_), 0, 4);
    caps->hardwareRevision = SDL_JoystickGetProductVersion(joystick_);
    caps->firmwareRevision = SDL_JoystickGetFirmwareVersion(joystick_);
    // The fields are filled in even for a lost controller, and GetObject uses the counts without
    // looking at this result.
    return caps->attached ? kInputOk : kInputLost;
  }
  int32_t GetObject(uint32_t offset, ObjectInfo* info) override {
    static const char* const kAxisNames[] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                             "Y Rotation", "Z Rotation", "Slider", "Slider"};
    *info = ObjectInfo{};
    if (format_ != DataFormat::Joystick) return kInputNotInitialized;
    DeviceCaps caps;
    GetCaps(&caps);
    if (offset < kJoystickPovOffset && offset % 4 == 0) {
      // Offset 20 is axis 5, "Z Rotation". It is found only when the controller has that many
      // axes.
      int k = static_cast<int>(offset / 4);
      if (k >= caps.axes) return kInputNotFound;
      info->name = kAxisNames[k];
      // The first axes, as many as the haptic device has, count as the ones it pushes along.
      if (haptic_ && k < SDL_HapticNumAxes(haptic_->handle)) {
        info->ffActuator = true;
        info->ffResolution = 1;
        info->ffMaxForce = 10000;
      }
    } else if (offset >= kJoystickPovOffset && offset < kJoystickButtonOffset && offset % 4 == 0) {
      if (static_cast<int>((offset - kJoystickPovOffset) / 4) >= caps.povs) return kInputNotFound;
      info->name = "Hat Switch";
    } else if (offset >= kJoystickButtonOffset && offset < kJoystickButtonOffset + 32) {
      int j = static_cast<int>(offset - kJoystickButtonOffset);
      if (j >= caps.buttons) return kInputNotFound;
      // Names count from 1: offset 50 is index 2, "Button 3".
      info->name = "Button " + std::to_string(j + 1);
    } else {
      return kInputNotFound;
    }
    return kInputOk;
  }
  int32_t GetProperty(Property property, int32_t object, int32_t* value) override {
    int axis = AxisOf(object);
    switch (property) {
      case Property::AxisMode: *value = axisMode_; return kInputOk;
      case Property::BufferSize: *value = bufferSize_; return kInputOk;
      case Property::Granularity:
        if (axis >= 0) *value = 1;
        else if (object >= int32_t{kJoystickPovOffset} && object < int32_t{kJoystickButtonOffset}) *value = 4500;
        else return kInputNotFound;
        return kInputOk;
      case Property::DeadZone:
      case Property::Saturation:
        // The device's own value is the last one set for the whole device; a change to a single
        // axis doesn't show in it.
        if (object == kWholeDevice) *value = property == Property::DeadZone ? deviceDead_ : deviceSaturation_;
        else if (axis >= 0) *value = property == Property::DeadZone ? deadZone_[axis] : saturation_[axis];
        else return kInputNotFound;
        return kInputOk;
      case Property::AutoCenter: *value = autoCenter_; return haptic_ ? kInputOk : kInputUnsupported;
      case Property::FFGain: *value = haptic_ ? haptic_->gain * 100 : 0; return haptic_ ? kInputOk : kInputUnsupported;
    }
    return kInputUnsupported;
  }
  int32_t SetProperty(Property property, int32_t object, int32_t value) override {
    int axis = AxisOf(object);
    switch (property) {
      case Property::AxisMode:
      case Property::BufferSize:
        if (acquired_) return kInputAcquired;
        if (property == Property::AxisMode) {
          axisMode_ = value == kAxisAbsolute ? kAxisAbsolute : kAxisRelative;
          // The next relative read starts afresh, because last_ isn't kept up in absolute mode.
          haveLast_ = false;
        } else {
          bufferSize_ = value;
        }
        return kInputOk;
      case Property::DeadZone:
      case Property::Saturation: {
        if (value < 0 || value > 10000) return kInputInvalidParam;
        int32_t* per = property == Property::DeadZone ? deadZone_ : saturation_;
        if (object == kWholeDevice) {
          (property == Property::DeadZone ? deviceDead_ : deviceSaturation_) = value;
          // A setting for the whole device replaces those of the single axes; one made for an axis
          // afterwards holds for that axis.
          std::fill(per, per + kJoystickAxes, value);
        } else if (axis >= 0) {
          per[axis] = value;
        } else {
          return kInputNotFound;
        }
        return kInputOk;
      }
      case Property::AutoCenter:
        if (!haptic_ || !(haptic_->supported & SDL_HAPTIC_AUTOCENTER)) return kInputUnsupported;
        // SDL takes a strength in percent, but the property is a switch: full or none.
        if (SDL_HapticSetAutocenter(haptic_->handle, value ? 100 : 0) != 0) return kInputFailed;
        autoCenter_ = value ? 1 : 0;
        return kInputOk;
      case Property::FFGain:
        if (!haptic_ || !(haptic_->supported & SDL_HAPTIC_GAIN)) return kInputUnsupported;
        // Cut to whole percent: 7550 becomes 75 and reads back as 7500.
        haptic_->gain = std::clamp(value, 0, 10000) / 100;
        // With the actuators off the new gain is only kept; sending it would turn the forces on
        // again. ActuatorsOn sends it later.
        if (!haptic_->actuatorsOff && SDL_HapticSetGain(haptic_->handle, haptic_->gain) != 0) return kInputFailed;
        return kInputOk;
      case Property::Granularity:
        return kInputUnsupported;
    }
    return kInputUnsupported;
  }
  int32_t GetRange(int32_t object, int32_t* minimum, int32_t* maximum) override {
    // Every axis has the same range, so the whole device can answer too; hats and buttons have
    // none.
    if (object != kWholeDevice && AxisOf(object) < 0) return kInputNotFound;
    *minimum = 0;
    *maximum = kAxisMax;
    return kInputOk;
  }
  int32_t SendCommand(FFCommand command) override {
    if (!haptic_) return kInputUnsupported;
    // These checks mirror CreateEffect's: force feedback wants the controller acquired, and
    // exclusively.
    if (!acquired_) return kInputNotAcquired;
    if (!exclusivelyAcquired_) return kInputNotExclusive;
    SDL_Haptic* h = haptic_->handle;
    switch (command) {
      case FFCommand::Reset:
        // The effect objects stay valid and keep their descriptions; their next Start downloads
        // them again.
        for (SdlEffect* e : haptic_->effects) e->Unload();
        SDL_HapticStopAll(h);
        return kInputOk;
      case FFCommand::StopAll: return SDL_HapticStopAll(h) == 0 ? kInputOk : kInputFailed;
      case FFCommand::Pause:
        if (!(haptic_->supported & SDL_HAPTIC_PAUSE)) return kInputUnsupported;
        return SDL_HapticPause(h) == 0 ? kInputOk : kInputFailed;
      case FFCommand::Continue:
        if (!(haptic_->supported & SDL_HAPTIC_PAUSE)) return kInputUnsupported;
        return SDL_HapticUnpause(h) == 0 ? kInputOk : kInputFailed;
      case FFCommand::ActuatorsOn:
      case FFCommand::ActuatorsOff:
        // SDL has no actuator switch: off is a gain of 0 until they are on again.
        if (!(haptic_->supported & SDL_HAPTIC_GAIN)) return kInputUnsupported;
        haptic_->actuatorsOff = command == FFCommand::ActuatorsOff;
        return SDL_HapticSetGain(h, haptic_->actuatorsOff ? 0 : haptic_->gain) == 0 ? kInputOk : kInputFailed;
    }
    return kInputUnsupported;
  }
  bool SupportsEffect(EffectType type) override {
    if (!haptic_) return false;
    unsigned s = haptic_->supported;
    switch (type) {
      case EffectType::Constant: return s & SDL_HAPTIC_CONSTANT;
      case EffectType::Ramp: return s & SDL_HAPTIC_RAMP;
      case EffectType::Custom: return s & SDL_HAPTIC_CUSTOM;
      // A square is accepted with either ability; Build tells the conversion whether custom
      // effects are there.
      case EffectType::Square: return s & (SDL_HAPTIC_CUSTOM | SDL_HAPTIC_SINE);
      case EffectType::Sine: return s & SDL_HAPTIC_SINE;
      case EffectType::Triangle: return s & SDL_HAPTIC_TRIANGLE;
      case EffectType::SawtoothUp: return s & SDL_HAPTIC_SAWTOOTHUP;
      case EffectType::SawtoothDown: return s & SDL_HAPTIC_SAWTOOTHDOWN;
      case EffectType::Spring: return s & SDL_HAPTIC_SPRING;
      case EffectType::Damper: return s & SDL_HAPTIC_DAMPER;
      case EffectType::Inertia: return s & SDL_HAPTIC_INERTIA;
      case EffectType::Friction: return s & SDL_HAPTIC_FRICTION;
    }
    return false;
  }
  int32_t CreateEffect(EffectType type, const EffectDesc& desc, std::unique_ptr<InputEffect>* out) override {
    if (!haptic_ || !SupportsEffect(type)) return kInputUnsupported;
    if (!acquired_) return kInputNotAcquired;
    if (!exclusivelyAcquired_) return kInputNotExclusive;
    auto effect = std::make_unique<SdlEffect>(haptic_, type, desc);
    // On failure the effect is destroyed on return, which also takes it out of the shared set, and
    // out keeps its value.
    if (int32_t r = effect->Download(); r < 0) return r;
    *out = std::move(effect);
    return kInputOk;
  }

 private:
  int AxisOf(int32_t object) const {
    // Maps an object offset to its axis: 8 gives 2. The whole device (-1), offsets in between and
    // those of hats and buttons give -1.
    return object >= 0 && object < static_cast<int32_t>(kJoystickPovOffset) && object % 4 == 0 ? object / 4 : -1;
  }

  SDL_Joystick* joystick_;
  std::shared_ptr<Haptic> haptic_;
  int32_t axisMode_ = kAxisAbsolute;
  int32_t bufferSize_ = 0;
  // Per axis, in 0..10000; Shape applies both settings on every read, whichever axis mode is set.
  int32_t deadZone_[kJoystickAxes] = {};
  int32_t saturation_[kJoystickAxes];
  int32_t deviceDead_ = 0, deviceSaturation_ = 10000;
  // Assumed on at the start and changed when a set succeeds; the device itself isn't asked.
  int32_t autoCenter_ = 1;
  int32_t last_[kJoystickAxes] = {};
  bool haveLast_ = false;
};

// ---------------------------------------------------------------- the backend

class SdlInput final : public InputBackend {
 public:
  int32_t Open() override { return Start() ? kInputOk : kInputFailed; }
  // Nothing to let go: see Start.
  void Close() override {}

  std::vector<DeviceDesc> Devices() override {
    std::vector<DeviceDesc> list = {SystemDesc(kSystemMouseId), SystemDesc(kSystemKeyboardId)};
    // Without controller support, or before Start has run, the system devices are the whole list.
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return list;
    SDL_JoystickUpdate();  // takes in controllers plugged in since
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (IdOf(i)) list.push_back(DescOf(i));
    return list;
  }

  int32_t CreateDevice(uint32_t id, std::unique_ptr<InputDevice>* out) override {
    // Starts SDL when needed, so a device can be made without an Open before it.
    if (!Start()) return kInputNotInitialized;
    std::unique_ptr<InputDevice> device;
    if (id == kSystemMouseId) {
      device = std::make_unique<SdlMouse>(SystemDesc(id));
    } else if (id == kSystemKeyboardId) {
      device = std::make_unique<SdlKeyboard>(SystemDesc(id));
    } else if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
      SDL_JoystickUpdate();
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Matched by id, because SDL's indices shift as controllers come and go.
        if (IdOf(i) != id) continue;
        // Opening a joystick open already shares it; every device closes its own reference.
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) device = std::make_unique<SdlJoystick>(DescOf(i), j);
        break;
      }
    }
    // Also the answer when the controller is listed but SDL can't open it.
    if (!device) return kInputNotFound;
    *out = std::move(device);
    return kInputOk;
  }

  bool CursorPosition(int* x, int* y) override {
    // Without SDL's video part there is no window for the position to refer to.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_GetMouseState(x, y);
    return true;
  }

  uint32_t KeyboardType(int which) override {
    // The system says nothing of its keyboard; a setting tells (type 7, subtypes 0xD01 to 0xD04
    // for the Japanese keyboards).
    uint32_t value = 0;
    if (RegGetDword(RegRoot::CurrentUser, "Control Panel\\Keyboard", which ? "KeyboardSubType" : "KeyboardType", value))
      return value;
    // With no setting stored, the answer is type 4 and subtype 0.
    return which ? 0 : 4;
  }

 private:
  // The mouse and keyboard need SDL's events only; without controllers or haptics the rest still
  // works. Once up, the subsystems stay up: quitting them while the window thread pumps events
  // races SDL's own locks.
  bool Start() {
    // Open and CreateDevice both come here and may do so on different threads; the lock keeps the
    // steps below from running twice.
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return true;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    // Controllers are read whichever window has the focus; the game decides what to do with it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Haptics build on joysticks, so they are tried only when those came up. Neither failure is
    // passed on: users of each part ask SDL_WasInit.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) SDL_InitSubSystem(SDL_INIT_HAPTIC);
    // Added once, under started_: a second watch would count every motion twice.
    SDL_AddEventWatch(WatchMice, nullptr);
    // Set only after success, so a failed start is tried again on the next call.
    started_ = true;
    return true;
  }

  static DeviceDesc SystemDesc(uint32_t id) {
    return id == kSystemMouseId ? DeviceDesc{id, DeviceClass::Mouse, JoystickKind::Unknown, "Mouse", "Mouse"}
                                : DeviceDesc{id, DeviceClass::Keyboard, JoystickKind::Unknown, "Keyboard", "Keyboard"};
  }
  // 0 for a joystick that is gone.
  static uint32_t IdOf(int index) {
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    // Instance 3 becomes 0x103, clear of the ids of mouse and keyboard. SDL doesn't hand an
    // instance number to another controller while it runs, so an old id doesn't come to mean a new
    // one.
    return instance < 0 ? 0 : kFirstControllerId + static_cast<uint32_t>(instance);
  }
  static DeviceDesc DescOf(int index) {
    const char* name = SDL_JoystickNameForIndex(index);
    DeviceDesc d;
    d.id = IdOf(index);
    d.deviceClass = DeviceClass::Joystick;
    d.kind = KindOf(SDL_JoystickGetDeviceType(index));
    // SDL may have no name for a joystick, and a std::string can't be made from null.
    d.instanceName = d.productName = name ? name : "";
    return d;
  }

  std::mutex mutex_;
  bool started_ = false;
};

// Never destroyed: whoever still holds devices when the program's statics go at exit (the game's
// controllers, when the program ends without shutting them down) closes them through it.
SdlInput& Sdl() {
  // Made on first use; C++ lets only one thread run the initialisation.
  static SdlInput* const backend = new SdlInput;
  return *backend;
}

// Null stands for SDL's backend. Not owned, so an installed backend must live until it is
// replaced, and nothing guards the pointer against a change while other threads call Input.
InputBackend* gCurrent = nullptr;

}  // namespace

InputBackend& Input() { return gCurrent ? *gCurrent : Sdl(); }
void SetInputBackend(InputBackend* backend) { gCurrent = backend; }

}  // namespace host
