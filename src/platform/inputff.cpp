// Force feedback on the device list's controllers: 32 effect slots, each holding the effect's
// description as it was last sent, so that a change tells the device only what differs.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/input.h"
#include "platform/inputdev.h"

namespace {

using host::kInputOk;

// desc holds pointers into this same slot (axes, direction, params and envelope), so a slot must
// stay at its address while its description is in use. The fixed array gSlots provides that.
struct Slot {
  int device = -1;  // -1: free
  int type = 0;
  int playing = 0;
  host::EffectDesc desc;
  uint8_t params[48] = {};
  host::FFEnvelope envelope = {};
  uint32_t axes[2] = {};
  int32_t direction[2] = {};
  std::unique_ptr<host::InputEffect> effect;
};

Slot gSlots[kForceSlots];

// Bytes of the type-specific parameters by effect type.
constexpr uint32_t kParamSize[13] = {
    sizeof(host::FFConstant), sizeof(host::FFRamp),     sizeof(host::FFCustom),    sizeof(host::FFPeriodic),
    sizeof(host::FFPeriodic), sizeof(host::FFPeriodic), sizeof(host::FFPeriodic),  sizeof(host::FFPeriodic),
    sizeof(host::FFCondition), 2 * sizeof(host::FFCondition), sizeof(host::FFCondition), sizeof(host::FFCondition),
    sizeof(host::FFCondition)};
// Ties the table to the 48-byte buffer: a larger parameter record would make INPUT_ffsetparams
// copy past its end.
static_assert(2 * sizeof(host::FFCondition) <= sizeof(Slot::params) && sizeof(host::FFCustom) <= sizeof(Slot::params));

constexpr host::EffectType kEffectOf[13] = {
    host::EffectType::Constant,   host::EffectType::Ramp,         host::EffectType::Custom,
    host::EffectType::Square,     host::EffectType::Sine,         host::EffectType::Triangle,
    host::EffectType::SawtoothUp, host::EffectType::SawtoothDown, host::EffectType::Spring,
    host::EffectType::Spring,     host::EffectType::Damper,       host::EffectType::Inertia,
    host::EffectType::Friction};

// A trigger button by its offset in the joystick state; -1 is none.
uint32_t TriggerOffset(int32_t button) {
  // Button 0 maps to the first button offset itself, so -1 needs a value of its own to mean none.
  return button == -1 ? host::kNoTrigger : host::kJoystickButtonOffset + static_cast<uint32_t>(button);
}

// An engaged device of the list, or null.
host::InputDevice* Engaged(int device) {
  uint32_t* flags = inputdev::ListFlags(device);
  return flags && (*flags & inputdev::kEngaged) ? inputdev::ListDevice(device) : nullptr;
}

// The gate for calls that take a slot: it must be in range, hold an effect and belong to an
// engaged device. StartSlot and DownloadSlot rely on this and do not check the device again.
Slot* Used(int slot) {
  if (slot < 0 || slot >= kForceSlots || gSlots[slot].device < 0 || !gSlots[slot].effect) return nullptr;
  return Engaged(gSlots[slot].device) ? &gSlots[slot] : nullptr;
}

// A device that lost its input or its exclusive hold is acquired and asked once more.
template <typename Send>
int32_t WithRetry(host::InputDevice* device, Send send) {
  // One retry at most, so a device that cannot be regained gives its error back instead of
  // looping. Other errors are returned at once.
  int32_t r = send();
  if (r == host::kInputLost || r == host::kInputNotAcquired || r == host::kInputNotExclusive) {
    device->Acquire();
    r = send();
  }
  return r;
}

// Dropping the effect releases it. The description is left as it was, since INPUT_ffcreate fills
// it anew when the slot is reused.
void Free(Slot& s) {
  s.effect.reset();
  s.device = -1;
  s.playing = 0;
}

void FreeSlots(int device) {
  for (Slot& s : gSlots)
    if (s.device == device) Free(s);
}

int32_t Reset(host::InputDevice* d) {
  return WithRetry(d, [&] { return d->SendCommand(host::FFCommand::Reset); });
}

// playing follows the result of the last start or stop request, not the device: a finite effect
// that has run out still counts as playing until it is stopped or freed.
int StartSlot(Slot& s) {
  host::InputDevice* d = inputdev::ListDevice(s.device);
  int32_t r = WithRetry(d, [&] { return s.effect->Start(1); });
  s.playing = r >= 0 ? 1 : 0;
  return s.playing;
}

int DownloadSlot(Slot& s) {
  host::InputDevice* d = inputdev::ListDevice(s.device);
  return WithRetry(d, [&] { return s.effect->Download(); }) >= 0 ? 1 : 0;
}

}  // namespace

void INPUT_ffprepare() {
  for (Slot& s : gSlots) Free(s);
}

// Goes over every possible index; those outside the list or not engaged are passed over. The final
// sweep also frees slots that no engaged device claimed.
void INPUT_ffreleaseall() {
  for (int i = 0; i < kInputMaxDevices; ++i) INPUT_ffdisengage(i);
  INPUT_ffprepare();
}

// Answers 0 for a device already engaged, so a repeated call does not wipe its effects. The flag
// is set only after the reset succeeds, because the other calls take it as proof that the device
// is ready.
int INPUT_ffengage(int device) {
  if (!inputdev::ListStarted()) return 0;
  uint32_t* flags = inputdev::ListFlags(device);
  host::InputDevice* d = inputdev::ListDevice(device);
  if (!flags || !d || (*flags & inputdev::kEngaged)) return 0;
  tInputInfo info;
  if (inputdev::Info(d, &info) < 0 || !(info.flags & kInputForceFeedback)) return 0;
  FreeSlots(device);
  if (Reset(d) < 0) return 0;
  *flags |= inputdev::kEngaged;
  return 1;
}

// The effects go before the reset, and the flag is cleared last. A failed reset is ignored, so the
// device ends disengaged either way.
void INPUT_ffdisengage(int device) {
  host::InputDevice* d = Engaged(device);
  if (!d) return;
  FreeSlots(device);
  Reset(d);
  *inputdev::ListFlags(device) &= ~inputdev::kEngaged;
}

int INPUT_ffisengaged(int device) { return Engaged(device) ? 1 : 0; }

int INPUT_ffcommand(int device, int command) {
  host::InputDevice* d = Engaged(device);
  if (!d) return 0;
  host::FFCommand c;
  switch (command) {
    case FORCE_PAUSE: c = host::FFCommand::Pause; break;
    case FORCE_CONTINUE: c = host::FFCommand::Continue; break;
    case FORCE_ACTUATORSON: c = host::FFCommand::ActuatorsOn; break;
    case FORCE_ACTUATORSOFF: c = host::FFCommand::ActuatorsOff; break;
    case FORCE_STOPALL: c = host::FFCommand::StopAll; break;
    default: return 0;
  }
  int32_t r = WithRetry(d, [&] { return d->SendCommand(c); });
  // The slots are marked stopped even if the command failed, so an infinite effect can be started
  // again through INPUT_ffsetparams.
  if (command == FORCE_STOPALL)
    for (Slot& s : gSlots)
      if (s.device == device) s.playing = 0;
  return r >= 0 ? 1 : 0;
}

int INPUT_ffautocenter(int device, int on) {
  host::InputDevice* d = Engaged(device);
  if (!d) return 0;
  int32_t r = d->SetProperty(host::Property::AutoCenter, host::kWholeDevice, on ? 1 : 0);
  // This property can be refused while the device is acquired. It is then let go and asked once
  // more, and is not reacquired here; a later read or retried command does that.
  if (r == host::kInputAcquired) {
    d->Unacquire();
    r = d->SetProperty(host::Property::AutoCenter, host::kWholeDevice, on ? 1 : 0);
  }
  return r >= 0 ? 1 : 0;
}

int INPUT_ffgain(int device, int percent) {
  host::InputDevice* d = Engaged(device);
  if (!d) return 0;
  // The device counts in hundredths of a percent: 37 becomes 3700, 150 is held at 10000 and -5 at
  // 0.
  int32_t gain = percent > 100 ? 10000 : percent < 0 ? 0 : percent * 100;
  // The device's gain reaches an effect when it is downloaded.
  for (Slot& s : gSlots)
    if (s.device == device && s.effect) s.effect->Unload();
  int32_t r = d->SetProperty(host::Property::FFGain, host::kWholeDevice, gain);
  for (Slot& s : gSlots)
    if (s.device == device && s.effect) DownloadSlot(s);
  return r >= 0 ? 1 : 0;
}

// Takes the lowest free slot and fills its description in place, because the device is given
// pointers to the slot's own arrays. The slot counts as taken only once device is set near the
// end, so a refused effect leaves it free.
int INPUT_ffcreate(int device, const tForceDesc* desc) {
  host::InputDevice* d = Engaged(device);
  if (!d || !desc || desc->type < 0 || desc->type > FORCE_FRICTION) return -1;
  int slot = 0;
  while (slot < kForceSlots && gSlots[slot].device >= 0) ++slot;
  if (slot == kForceSlots) return -1;
  Slot& s = gSlots[slot];
  // Copies the full 48 bytes whatever the type, so the caller's params field may hold anything
  // past the part its type uses.
  std::memcpy(s.params, desc->params, sizeof s.params);
  s.envelope = {};
  if (desc->axes == 1 || desc->axes == 2) {
    // 0 and 4 are the offsets of x and y in the joystick state, matching the 4-byte steps of the
    // axis search in inputdev::Info.
    s.axes[0] = desc->axes == 1 ? 0 : 4;
    s.desc.axisCount = 1;
  } else {
    s.axes[0] = 0;
    s.axes[1] = 4;
    s.desc.axisCount = 2;
  }
  // Directions are in hundredths of a degree, so 90 becomes 9000. The effect is polar: the first
  // value carries the angle and the second stays 0.
  s.direction[0] = desc->type == FORCE_SPRING2 ? 9000 : desc->direction * 100;
  s.direction[1] = 0;
  s.desc.flags = host::kEffectPolar;
  s.desc.duration = desc->duration == -1 ? host::kInfinite : static_cast<uint32_t>(desc->duration);
  s.desc.samplePeriod = 2000;
  s.desc.gain = static_cast<uint32_t>(desc->gain * 100);
  s.desc.triggerButton = TriggerOffset(desc->triggerButton);
  s.desc.triggerRepeat = static_cast<uint32_t>(desc->triggerRepeat);
  s.desc.axes = s.axes;
  s.desc.direction = s.direction;
  // No envelope at first. INPUT_ffsetparams points this at the slot's copy when one is given, and
  // takes a null here as a change even if the bytes match.
  s.desc.envelope = nullptr;
  s.desc.paramSize = kParamSize[desc->type];
  s.desc.params = s.params;
  std::unique_ptr<host::InputEffect> effect;
  if (d->CreateEffect(kEffectOf[desc->type], s.desc, &effect) != kInputOk) return -1;
  // Left unloaded: it is downloaded when it is first started.
  effect->Unload();
  s.effect = std::move(effect);
  s.device = device;
  s.type = desc->type;
  s.playing = 0;
  return slot;
}

int INPUT_ffdownload(int slot) {
  Slot* s = Used(slot);
  return s ? DownloadSlot(*s) : 0;
}

int INPUT_ffunload(int slot) {
  Slot* s = Used(slot);
  return s && s->effect->Unload() >= 0 ? 1 : 0;
}

int INPUT_ffstart(int slot) {
  Slot* s = Used(slot);
  return s ? StartSlot(*s) : 0;
}

int INPUT_ffstop(int slot) {
  Slot* s = Used(slot);
  if (!s) return 0;
  s->effect->Stop();
  s->playing = 0;
  return 1;
}

// Compares each given part with the slot's copy and collects a bit for each difference, so
// repeating the same values sends nothing. params must point at as many bytes as the type's record
// takes, the count INPUT_ffparamsize gives.
int INPUT_ffsetparams(int slot, int mode, const void* params, const int32_t* duration, const int32_t* gain,
                      const int32_t* triggerButton, const int32_t* direction, const host::FFEnvelope* envelope) {
  Slot* s = Used(slot);
  if (!s) return 0;
  host::EffectDesc& d = s->desc;
  uint32_t parts = 0;
  auto change = [&](uint32_t& field, uint32_t value, uint32_t part) {
    if (field == value) return;
    field = value;
    parts |= part;
  };
  // -1 is tested before the clamp, which would otherwise turn it into 0. Other values are held to
  // 0..1500000 microseconds, so 2000000 is sent as 1500000, and repeating 2000000 then counts as
  // no change.
  if (duration)
    change(d.duration, *duration == -1 ? host::kInfinite : static_cast<uint32_t>(std::clamp(*duration, 0, 1500000)),
           host::kEpDuration);
  if (gain) change(d.gain, static_cast<uint32_t>(*gain * 100), host::kEpGain);
  if (triggerButton)
    change(d.triggerButton, TriggerOffset(*triggerButton), host::kEpTrigger);
  // Kept outside change because the direction is a signed array element, not an unsigned field of
  // the description.
  if (direction && s->direction[0] != *direction * 100) {
    s->direction[0] = *direction * 100;
    parts |= host::kEpDirection;
  }
  if (params && std::memcmp(s->params, params, d.paramSize) != 0) {
    std::memcpy(s->params, params, d.paramSize);
    parts |= host::kEpParams;
  }
  if (envelope && (!d.envelope || std::memcmp(&s->envelope, envelope, sizeof *envelope) != 0)) {
    s->envelope = *envelope;
    d.envelope = &s->envelope;
    parts |= host::kEpEnvelope;
  }
  // An endless effect that plays already is not started again.
  auto startable = [&] { return !(d.duration == host::kInfinite && s->playing); };
  // The changes are sent before any start or download, so those act on the new values. d already
  // holds the full description; parts tells the device which fields to take.
  if (parts) s->effect->SetParameters(d, parts);
  // With mode 2 and no difference nothing starts. With mode 1 a finite effect restarts even when
  // unchanged, while an infinite one that plays is left running.
  if ((mode == 1 || (mode == 2 && parts)) && startable()) StartSlot(*s);
  if (mode == 3) DownloadSlot(*s);
  return parts ? 1 : 0;
}

uint32_t INPUT_ffparamsize(int type) { return type >= 0 && type <= FORCE_FRICTION ? kParamSize[type] : 0; }

// An unknown type gives Constant, which is also the answer for type 0, so a caller must check the
// range itself or use INPUT_ffparamsize, which gives 0.
host::EffectType INPUT_ffhosttype(int type) {
  return type >= 0 && type <= FORCE_FRICTION ? kEffectOf[type] : host::EffectType::Constant;
}

// Reads the slot directly, without Used, so it answers even when the device is not engaged.
int INPUT_ffslotdevice(int slot) { return slot >= 0 && slot < kForceSlots ? gSlots[slot].device : -1; }
int INPUT_ffplaying(int slot) { return slot >= 0 && slot < kForceSlots ? gSlots[slot].playing : 0; }
