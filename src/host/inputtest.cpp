/*
 * Simulates input devices and force feedback effects in memory, with scripted failures and a log
 * of calls that can be read back. Add creates a device, CreateDevice hands out a handle to it, and
 * the handle creates effect handles. The handles keep just an owner pointer plus an id or index,
 * so the real state sits in the owner under one recursive mutex. A handle must see a data format
 * set before Acquire, and needs exclusive mode and acquisition before effects can be created or
 * played. Handles touch the owner in their destructors, so the owner has to outlive them.
 */
#include "host/inputtest.h"

#include <algorithm>

namespace host {

// ---------------------------------------------------------------- devices and effects

class TestInput::FakeEffect final : public InputEffect {
 public:
  FakeEffect(TestInput* owner, uint32_t device, int number) : owner_(owner), device_(device), number_(number) {}
  // The entry in the owner's list is marked released instead of erased, because other effects are
  // addressed by their index in that list and erasing would shift them.
  ~FakeEffect() override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    Effect& e = State();
    e.released = true;
    e.playing = e.downloaded = false;
    owner_->Record(device_, "release", kInputOk).object = number_;
  }

  int32_t SetParameters(const EffectDesc& desc, uint32_t parts) override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    // A lost device or a scripted failure ends up in r and skips the download, but the call is
    // still logged below together with the description it was given.
    int32_t r = Check("setparameters");
    if (r == kInputOk && !(parts & kEpNoDownload)) {
      // Without kEpNoDownload the new settings go to the device at once, which needs it acquired
      // and exclusive. The start flag counts only on this path: kEpStart combined with
      // kEpNoDownload leaves playing unchanged.
      if (Ready() == kInputOk) {
        State().downloaded = true;
        if (parts & kEpStart) State().playing = true;
      } else {
        r = kInputNoEffect;  // the description changed; the download waits for the device
      }
    }
    Call& c = owner_->Record(device_, "setparameters", r);
    c.object = number_;
    c.parts = parts;
    c.type = State().type;
    Copy(c, desc);
    return r;
  }

  // Downloading twice is not an error: the second call reports kInputNoEffect and changes nothing.
  int32_t Download() override {
    return Send("download", [](Effect& e) {
      if (e.downloaded) return kInputNoEffect;
      e.downloaded = true;
      return kInputOk;
    });
  }
  // Unloading also stops the effect. The false at the end skips the acquired and exclusive test,
  // so this works on an unacquired device as long as it is still attached.
  int32_t Unload() override {
    return Send("unload", [](Effect& e) {
      e.downloaded = e.playing = false;
      return kInputOk;
    }, false);
  }
  // Starting implies a download, so an unloaded effect becomes both downloaded and playing in one
  // call.
  int32_t Start(uint32_t iterations) override {
    int32_t r = Send("start", [](Effect& e) {
      e.downloaded = e.playing = true;
      return kInputOk;
    });
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    owner_->calls_.back().value = static_cast<int32_t>(iterations);
    return r;
  }
  int32_t Stop() override {
    return Send("stop", [](Effect& e) {
      e.playing = false;
      return kInputOk;
    }, false);
  }

 private:
  // The reference points into a vector that grows when an effect is created, so use it under the
  // lock and don't keep it across calls.
  Effect& State() { return owner_->effects_[static_cast<size_t>(number_)]; }
  // A removed device stays in the owner's map, so finding it is not enough; the attached flag
  // decides.
  Device* Live() {
    Device* d = owner_->Find(device_);
    return d && d->attached ? d : nullptr;
  }
  // Attachment is tested first, so a scripted result isn't used up while the device is gone. Only
  // negative scripted results replace the outcome; others are consumed and the call goes on as
  // usual.
  int32_t Check(const char* op) {
    if (!Live()) return kInputLost;
    if (auto r = owner_->Take(device_, op); r && *r < 0) return *r;
    return kInputOk;
  }
  // What playing on the device needs.
  int32_t Ready() {
    Device* d = Live();
    if (!d) return kInputLost;
    if (!d->acquired) return kInputNotAcquired;
    if (!d->exclusive) return kInputNotExclusive;
    return kInputOk;
  }
  template <typename Act>
  int32_t Send(const char* op, Act act, bool needsDevice = true) {
    // The order sets which error wins: lost device, scripted failure, not acquired, not exclusive,
    // then whatever the act returns. The act runs only if all of those pass, and the call is
    // logged either way.
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    int32_t r = Check(op);
    if (r == kInputOk && needsDevice) r = Ready();
    if (r == kInputOk) r = act(State());
    Call& c = owner_->Record(device_, op, r);
    c.object = number_;
    c.type = State().type;
    return r;
  }

  TestInput* owner_;
  uint32_t device_;
  int number_;
};

// A handle to one device entry of the owner. Format, acquisition and exclusive mode live in that
// entry, not here, so two handles with the same id would share them.
class TestInput::FakeDevice final : public InputDevice {
 public:
  FakeDevice(TestInput* owner, const DeviceDesc& desc) : owner_(owner), desc_(desc) {}
  ~FakeDevice() override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    // The entry may outlive the handle, so acquisition is dropped here. The Close further down
    // balances the Open done in CreateDevice.
    if (Device* d = owner_->Find(desc_.id)) d->acquired = d->opened = false;
    owner_->Record(desc_.id, "release", kInputOk);
    owner_->Close();
  }

  const DeviceDesc& Desc() const override { return desc_; }

  int32_t SetDataFormat(DataFormat format) override {
    // Format and cooperative level can't change while the device is acquired; the caller has to
    // call Unacquire first.
    return Do("setdataformat", static_cast<int32_t>(format), [&](Device& d) {
      if (d.acquired) return kInputAcquired;
      d.format = format;
      return kInputOk;
    });
  }
  int32_t SetCooperativeLevel(WindowThread*, bool exclusive, bool) override {
    return Do("setcooperativelevel", exclusive ? 1 : 0, [&](Device& d) {
      if (d.acquired) return kInputAcquired;
      d.exclusive = exclusive;
      return kInputOk;
    });
  }
  int32_t Acquire() override {
    return Do("acquire", 0, [](Device& d) {
      // A format has to be chosen before acquiring. CreateDevice resets it to None, so this
      // applies again to each newly created handle.
      if (d.format == DataFormat::None) return kInputNotInitialized;
      if (d.acquired) return kInputNoEffect;
      d.acquired = true;
      return kInputOk;
    });
  }
  int32_t Unacquire() override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    Device* d = owner_->Find(desc_.id);
    // Skips the attachment test and the script lookup, so it can be called on a removed device.
    // Remove has already cleared acquired there, which makes the result kInputNoEffect.
    int32_t r = !d || !d->acquired ? kInputNoEffect : (d->acquired = false, kInputOk);
    owner_->Record(desc_.id, "unacquire", r);
    return r;
  }
  int32_t Poll() override {
    return Do("poll", 0, [](Device& d) { return d.acquired ? kInputNoEffect : kInputNotAcquired; });
  }
  int32_t GetState(void* out, uint32_t size) override {
    return Do("getstate", static_cast<int32_t>(size), [&](Device& d) {
      if (d.format == DataFormat::None) return kInputNotInitialized;
      // The size must match the stored state exactly, not just be large enough, since it is also
      // the length of the copy below.
      if (size != d.state.size()) return kInputInvalidParam;
      if (!d.acquired) return kInputNotAcquired;
      std::memcpy(out, d.state.data(), size);
      // Relative movement is reported once: after the copy the first 12 bytes are cleared, which
      // are the three 4-byte axes at offsets 0, 4 and 8. Buttons after them keep their state. The
      // min guards against a shorter state.
      if (d.relative) std::fill_n(d.state.begin(), std::min<size_t>(12, d.state.size()), 0);
      return kInputOk;
    });
  }
  int32_t GetCaps(DeviceCaps* caps) override {
    return Quiet("getcaps", [&](Device& d) {
      *caps = d.caps;
      return kInputOk;
    });
  }
  int32_t GetObject(uint32_t offset, ObjectInfo* info) override {
    *info = ObjectInfo{};
    // The output was cleared beforehand, so a failure leaves a default ObjectInfo instead of old
    // data.
    return Quiet("getobject", [&](Device& d) {
      auto it = d.objects.find(offset);
      if (it == d.objects.end()) return kInputNotFound;
      *info = it->second;
      return kInputOk;
    });
  }
  int32_t GetProperty(Property property, int32_t object, int32_t* value) override {
    return Quiet("getproperty", [&](Device& d) {
      // Values stored by SetProperty win over the defaults below. The key includes the object, so
      // a value set for one axis is not returned when the whole device is queried.
      auto it = d.properties.find({property, object});
      if (it != d.properties.end()) {
        *value = it->second;
        return kInputOk;
      }
      switch (property) {
        case Property::AxisMode:
          *value = d.desc.deviceClass == DeviceClass::Mouse ? kAxisRelative : kAxisAbsolute;
          break;
        case Property::Saturation:
        case Property::FFGain: *value = 10000; break;
        case Property::AutoCenter:
        case Property::Granularity: *value = 1; break;
        default: *value = 0; break;
      }
      return kInputOk;
    });
  }
  int32_t SetProperty(Property property, int32_t object, int32_t value) override {
    // Held across the call to Do and the lines after it, so that the last log entry is still the
    // one this call made when property and object are added to it.
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    int32_t r = Do("setproperty", value, [&](Device& d) {
      bool fixedWhileAcquired =
          property == Property::AxisMode || property == Property::BufferSize || property == Property::AutoCenter;
      // These properties are refused while acquired; others, such as the gain, can change at any
      // time.
      if (d.acquired && fixedWhileAcquired) return kInputAcquired;
      d.properties[{property, object}] = value;
      return kInputOk;
    });
    Call& c = owner_->calls_.back();
    c.property = property;
    c.object = object;
    return r;
  }
  int32_t GetRange(int32_t object, int32_t* minimum, int32_t* maximum) override {
    return Quiet("getrange", [&](Device& d) {
      if (d.desc.deviceClass != DeviceClass::Joystick) return kInputUnsupported;
      // The object is a byte offset as used for the keys in objects, or kWholeDevice.
      if (object != kWholeDevice && !d.objects.count(static_cast<uint32_t>(object))) return kInputNotFound;
      *minimum = 0;
      *maximum = kAxisMax;
      return kInputOk;
    });
  }
  int32_t SendCommand(FFCommand command) override {
    return Do("command", static_cast<int32_t>(command), [&](Device& d) {
      if (!d.caps.forceFeedback) return kInputUnsupported;
      if (!d.acquired) return kInputNotAcquired;
      if (!d.exclusive) return kInputNotExclusive;
      // Effects of all devices share one list, so those of other devices and released ones are
      // skipped. Commands other than Reset and StopAll pass the checks and are logged but change
      // no effect.
      for (Effect& e : owner_->effects_) {
        if (e.device != desc_.id || e.released) continue;
        if (command == FFCommand::Reset) e.downloaded = e.playing = false;
        if (command == FFCommand::StopAll) e.playing = false;
      }
      return kInputOk;
    });
  }
  bool SupportsEffect(EffectType type) override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    Device* d = owner_->Find(desc_.id);
    return d && d->caps.forceFeedback && d->effects.count(type);
  }
  int32_t CreateEffect(EffectType type, const EffectDesc& desc, std::unique_ptr<InputEffect>* out) override {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    // Stays -1 if creation fails, and the log entry then shows -1 as its object.
    int number = -1;
    int32_t r = Do("createeffect", static_cast<int32_t>(type), [&](Device& d) {
      if (!d.caps.forceFeedback || !d.effects.count(type)) return kInputUnsupported;
      if (!d.acquired) return kInputNotAcquired;
      if (!d.exclusive) return kInputNotExclusive;
      // The index the new effect will have once it is appended; the handle finds its state through
      // it.
      number = static_cast<int>(owner_->effects_.size());
      owner_->effects_.push_back({desc_.id, type, true, false, false});
      return kInputOk;
    });
    Call& c = owner_->calls_.back();
    c.type = type;
    c.object = number;
    Copy(c, desc);
    if (r == kInputOk) *out = std::make_unique<FakeEffect>(owner_, desc_.id, number);
    return r;
  }

 private:
  // A recorded call: the device must be there, a scripted failure wins, then the act decides.
  template <typename Act>
  int32_t Do(const char* op, int32_t value, Act act) {
    // Quiet takes the same mutex again, which works because it is recursive. Holding it here keeps
    // the action and its log entry together.
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    int32_t r = Quiet(op, act);
    owner_->Record(desc_.id, op, r).value = value;
    return r;
  }
  template <typename Act>
  int32_t Quiet(const char* op, Act act) {
    std::lock_guard<std::recursive_mutex> lock(owner_->mutex_);
    Device* d = owner_->Find(desc_.id);
    if (!d || !d->attached) return kInputLost;
    if (auto r = owner_->Take(desc_.id, op); r && *r < 0) return *r;
    return act(*d);
  }

  TestInput* owner_;
  DeviceDesc desc_;
};

// ---------------------------------------------------------------- the backend

uint32_t TestInput::Add(DeviceClass deviceClass, const std::string& name, int axes, int buttons, int povs,
                        bool forceFeedback) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint32_t id = nextId_;
  // The first mouse and first keyboard get the fixed system ids; further ones and all joysticks
  // take the next free number. A removed system device keeps its entry, so its id isn't given out
  // again.
  if (deviceClass == DeviceClass::Mouse && !devices_.count(kSystemMouseId)) id = kSystemMouseId;
  else if (deviceClass == DeviceClass::Keyboard && !devices_.count(kSystemKeyboardId)) id = kSystemKeyboardId;
  else ++nextId_;
  Device d;
  d.desc = {id, deviceClass, JoystickKind::Unknown, name, name};
  d.caps.attached = true;
  switch (deviceClass) {
    case DeviceClass::Mouse:
      d.caps.axes = 3;
      d.caps.buttons = 4;
      for (uint32_t k = 0; k < 3; ++k) d.objects[4 * k] = {k == 2 ? "Wheel" : k ? "Y Axis" : "X Axis"};
      for (uint32_t j = 0; j < 4; ++j) d.objects[kMouseButtonOffset + j] = {"Button " + std::to_string(j)};
      d.state.assign(sizeof(MouseState), 0);
      d.relative = true;
      break;
    case DeviceClass::Keyboard:
      d.caps.buttons = 101;
      d.state.assign(kKeyboardStateSize, 0);
      break;
    case DeviceClass::Joystick: {
      // Out-of-range requests are clamped, not refused: asking for 10 axes gives 8, and -1 gives
      // 0.
      d.caps.axes = std::clamp(axes, 0, 8);
      d.caps.buttons = std::clamp(buttons, 0, 32);
      d.caps.povs = std::clamp(povs, 0, 4);
      d.caps.forceFeedback = forceFeedback;
      for (int k = 0; k < d.caps.axes; ++k) {
        ObjectInfo o{"Axis " + std::to_string(k)};
        // Only the first two axes can carry force feedback.
        o.ffActuator = forceFeedback && k < 2;
        d.objects[4 * static_cast<uint32_t>(k)] = o;
      }
      for (int i = 0; i < d.caps.povs; ++i) d.objects[kJoystickPovOffset + 4 * static_cast<uint32_t>(i)] = {"Hat"};
      for (int j = 0; j < d.caps.buttons; ++j)
        d.objects[kJoystickButtonOffset + static_cast<uint32_t>(j)] = {"Button " + std::to_string(j + 1)};
      JoystickState s{};
      // Puts the axes at the middle, 32767, by walking from x to the last slider. This relies on
      // the members between them being consecutive int32_t values; inserting another kind of field
      // there would break it.
      for (int32_t* a = &s.x; a <= &s.slider[1]; ++a) *a = 32767;
      for (uint32_t& p : s.pov) p = kPovCentred;
      d.state.resize(sizeof s);
      std::memcpy(d.state.data(), &s, sizeof s);
      if (forceFeedback)
        for (int t = 0; t <= static_cast<int>(EffectType::Friction); ++t) d.effects.insert(static_cast<EffectType>(t));
      break;
    }
  }
  devices_[id] = std::move(d);
  return id;
}

// The entry is kept, so Snapshot still works and open handles get kInputLost instead of a dangling
// device.
void TestInput::Remove(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Device* d = Find(id)) d->attached = d->caps.attached = d->acquired = false;
}

// Results are appended and used up one per call. Scripting "acquire" with {0, -1} lets the first
// call run normally, makes the second return -1, and leaves the third normal again. Results for
// "open" and "createdevice" are looked up under id 0.
void TestInput::Script(uint32_t id, const std::string& op, std::vector<int32_t> results) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& queue = scripts_[{id, op}];
  queue.insert(queue.end(), results.begin(), results.end());
}

TestInput::Device TestInput::Snapshot(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Device* d = Find(id);
  return d ? *d : Device{};
}

std::vector<TestInput::Call> TestInput::Calls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Call> out = calls_;
  // The copied descriptions still point into the log's own buffers, so they are redirected to the
  // copies before the lock is released.
  for (Call& c : out) Reaim(c);
  return out;
}

std::vector<TestInput::Call> TestInput::Calls(const std::string& op) {
  std::vector<Call> all = Calls(), out;
  for (Call& c : all)
    if (c.op == op) out.push_back(std::move(c));
  // Has to wait until the list is complete: an envelope is stored inside its Call, so its address
  // changes whenever the vector grows.
  for (Call& c : out) Reaim(c);
  return out;
}

void TestInput::ClearCalls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  calls_.clear();
}

std::vector<TestInput::Effect> TestInput::Effects() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return effects_;
}

int TestInput::Opens() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return opens_;
}

int32_t TestInput::Open() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t r = openResult;
  // A scripted result replaces openResult entirely, including non-negative ones. Only non-negative
  // results count as an open.
  if (auto s = Take(0, "open")) r = *s;
  if (r >= 0) ++opens_;
  return r;
}

void TestInput::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (opens_ > 0) --opens_;
}

std::vector<DeviceDesc> TestInput::Devices() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<DeviceDesc> list;
  for (auto& [id, d] : devices_)
    if (d.attached) list.push_back(d.desc);
  return list;
}

int32_t TestInput::CreateDevice(uint32_t id, std::unique_ptr<InputDevice>* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t r = kInputOk;
  Device* d = Find(id);
  if (!d || !d->attached) r = kInputNotFound;
  else if (auto s = Take(0, "createdevice"); s && *s < 0) r = *s;
  else if (Open() != kInputOk) r = kInputNotInitialized;
  Record(id, "createdevice", r);
  if (r != kInputOk) return r;
  d->opened = true;
  // A new handle starts unconfigured, whatever an earlier handle on the same device had set.
  d->format = DataFormat::None;
  d->acquired = d->exclusive = false;
  *out = std::make_unique<FakeDevice>(this, d->desc);
  return kInputOk;
}

bool TestInput::CursorPosition(int* x, int* y) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!cursorKnown) return false;
  *x = cursorX;
  *y = cursorY;
  return true;
}

uint32_t TestInput::KeyboardType(int which) { return which ? keyboardSubType : keyboardType; }

TestInput::Device* TestInput::Find(uint32_t id) {
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : &it->second;
}

// An empty optional means nothing was scripted, which differs from a scripted 0.
std::optional<int32_t> TestInput::Take(uint32_t id, const std::string& op) {
  auto it = scripts_.find({id, op});
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  int32_t r = it->second.front();
  it->second.pop_front();
  return r;
}

// The returned reference lets the caller fill in more fields, and is valid only until the next
// call is recorded.
TestInput::Call& TestInput::Record(uint32_t id, const std::string& op, int32_t result) {
  Call c;
  c.device = id;
  c.op = op;
  c.result = result;
  calls_.push_back(std::move(c));
  return calls_.back();
}

// Deep copy, because the caller's arrays may be gone by the time the log is read. At most 8 axes
// and directions are copied, though desc.axisCount keeps the number passed in.
void TestInput::Copy(Call& call, const EffectDesc& desc) {
  uint32_t n = std::min<uint32_t>(desc.axisCount, 8);
  call.desc = desc;
  call.axes.assign(desc.axes ? desc.axes : nullptr, desc.axes ? desc.axes + n : nullptr);
  call.direction.assign(desc.direction ? desc.direction : nullptr, desc.direction ? desc.direction + n : nullptr);
  call.envelope.reset();
  if (desc.envelope) call.envelope = *desc.envelope;
  const auto* p = static_cast<const uint8_t*>(desc.params);
  call.params.assign(p ? p : nullptr, p ? p + desc.paramSize : nullptr);
  Reaim(call);
}

// Points the description at the Call's own storage, with null for parts that are empty. Needed
// after each copy or move of a Call.
void TestInput::Reaim(Call& call) {
  call.desc.axes = call.axes.empty() ? nullptr : call.axes.data();
  call.desc.direction = call.direction.empty() ? nullptr : call.direction.data();
  call.desc.envelope = call.envelope ? &*call.envelope : nullptr;
  call.desc.params = call.params.empty() ? nullptr : call.params.data();
}

}  // namespace host
