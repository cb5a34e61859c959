// A scripted input backend for tests: devices with the capabilities, objects and states a test
// gives them, results a test queues call by call, devices that vanish on demand, and a record of
// every call that sends something to a device or an effect. Install it with SetInputBackend; a
// test drives it from its own thread while the code under test calls it from any thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/input.h"

namespace host {

class TestInput final : public InputBackend {
 public:
  struct Device {
    DeviceDesc desc;
    DeviceCaps caps;
    std::map<uint32_t, ObjectInfo> objects;  // by offset in the device's data format
    std::vector<uint8_t> state;              // what a read returns
    bool relative = false;                   // a read takes the motion (the first 12 bytes) away
    std::map<std::pair<Property, int32_t>, int32_t> properties;
    std::set<EffectType> effects;  // the effects it plays
    bool attached = true;
    // What the code under test made of it.
    DataFormat format = DataFormat::None;
    bool acquired = false;
    bool exclusive = false;
    bool opened = false;
  };

  // One call that reached a device or an effect.
  struct Call {
    uint32_t device = 0;
    std::string op;       // setdataformat, setcooperativelevel, acquire, unacquire, setproperty, command,
                          // createeffect, setparameters, download, unload, start, stop, release
    int32_t value = 0;    // exclusive flag, property value, command, iterations, data format
    int32_t object = 0;   // the property's object; the effect's number for effect calls
    Property property = Property::AxisMode;
    uint32_t parts = 0;   // what setparameters was told to change
    EffectType type = EffectType::Constant;
    int32_t result = 0;
    // The description sent, its pointers aimed at the copies below (in the calls handed out).
    EffectDesc desc;
    std::vector<uint32_t> axes;
    std::vector<int32_t> direction;
    std::optional<FFEnvelope> envelope;
    std::vector<uint8_t> params;
  };

  struct Effect {
    uint32_t device = 0;
    EffectType type = EffectType::Constant;
    bool downloaded = false;
    bool playing = false;
    bool released = false;
  };

  TestInput() = default;
  TestInput(const TestInput&) = delete;
  TestInput& operator=(const TestInput&) = delete;

  // A device of the class with the usual objects: a mouse of 3 axes and 4 buttons, a keyboard,
  // a joystick of `axes` axes, `buttons` buttons and `povs` hats (centred, axes at the middle).
  // Returns its id.
  uint32_t Add(DeviceClass deviceClass, const std::string& name, int axes = 2, int buttons = 4, int povs = 1,
               bool forceFeedback = false);
  // The device is unplugged: it is no longer listed, creating it fails and calls on it answer kInputLost.
  void Remove(uint32_t id);
  // Results the next calls of `op` on the device (0: the backend's open, list and create) answer,
  // first to last; a failure leaves everything as it was, a success goes on as usual.
  void Script(uint32_t id, const std::string& op, std::vector<int32_t> results);

  // Runs `change` on the device under the backend's lock.
  template <typename Act>
  void Change(uint32_t id, Act change) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Device* d = Find(id)) change(*d);
  }
  // A copy of the device as it is now.
  Device Snapshot(uint32_t id);
  template <typename State>
  void SetState(uint32_t id, const State& s) {
    Change(id, [&](Device& d) {
      d.state.resize(sizeof s);
      std::memcpy(d.state.data(), &s, sizeof s);
    });
  }

  std::vector<Call> Calls();
  // Calls of one op, in order.
  std::vector<Call> Calls(const std::string& op);
  void ClearCalls();
  std::vector<Effect> Effects();
  int Opens();

  // The backend's own answers.
  int32_t openResult = kInputOk;
  bool cursorKnown = true;
  int cursorX = 0, cursorY = 0;
  uint32_t keyboardType = 4, keyboardSubType = 0;

  int32_t Open() override;
  void Close() override;
  std::vector<DeviceDesc> Devices() override;
  int32_t CreateDevice(uint32_t id, std::unique_ptr<InputDevice>* out) override;
  bool CursorPosition(int* x, int* y) override;
  uint32_t KeyboardType(int which) override;

 private:
  class FakeDevice;
  class FakeEffect;
  friend class FakeDevice;
  friend class FakeEffect;

  Device* Find(uint32_t id);
  // The queued result of the next such call, if any.
  std::optional<int32_t> Take(uint32_t id, const std::string& op);
  Call& Record(uint32_t id, const std::string& op, int32_t result);
  static void Copy(Call& call, const EffectDesc& desc);
  // Points the call's description at its own copies (after the call was copied or moved).
  static void Reaim(Call& call);

  std::recursive_mutex mutex_;
  std::map<uint32_t, Device> devices_;
  std::map<std::pair<uint32_t, std::string>, std::deque<int32_t>> scripts_;
  std::vector<Call> calls_;
  std::vector<Effect> effects_;
  uint32_t nextId_ = kFirstControllerId;
  int opens_ = 0;
};

}  // namespace host
