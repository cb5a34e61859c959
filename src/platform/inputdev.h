// What the mouse, keyboard and device-list modules share: the one way a device is read, the
// information record, the device-type words, and the critical section the keyboard start-up
// makes, under which the window thread stores the window-mode mouse.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "host/input.h"
#include "platform/input.h"

struct CRITSECT;

namespace inputdev {

// Polls, reads, and acquires and tries again once when the device was lost or not acquired; on
// a final failure the buffer is zeroed. The device's result.
int32_t Read(host::InputDevice* device, void* out, uint32_t size);
// Fills the record from the device; a failure leaves it zero past what was filled.
int32_t Info(host::InputDevice* device, tInputInfo* info);
// The full device-type word, and its low byte: the state record's type.
uint32_t TypeWord(const host::DeviceDesc& desc);
// The window a device's cooperative level is set on (null while there is none).
host::WindowThread* Window();
// The input critical section (null until the keyboard start-up made it). Atomic: the window
// thread's mouse messages look for it while the game's thread may be making it.
std::atomic<CRITSECT*>& Section();

// A system device (the mouse or the keyboard) and the backend held open for it.
class SystemDevice {
 public:
  // Opens the backend and makes the device; `prepare` (device -> result) sets it up. Any failure
  // lets everything go again. True when the device is there.
  template <typename Prepare>
  bool Make(uint32_t id, Prepare prepare) {
    if (device_) return true;
    open_ = host::Input().Open() == host::kInputOk;
    if (open_ && host::Input().CreateDevice(id, &device_) == host::kInputOk && prepare(*device_) < 0) device_.reset();
    if (!device_) Release();
    return device_ != nullptr;
  }
  void Release() {
    if (device_) device_->Unacquire();
    device_.reset();
    if (open_) host::Input().Close();
    open_ = false;
  }
  host::InputDevice* get() const { return device_.get(); }
  host::InputDevice* operator->() const { return device_.get(); }
  explicit operator bool() const { return device_ != nullptr; }

 private:
  std::unique_ptr<host::InputDevice> device_;
  bool open_ = false;
};

// The device list's entries, for its force-feedback half: the device (null outside the list)
// and its flags (bit 0: force feedback engaged).
host::InputDevice* ListDevice(int index);
uint32_t* ListFlags(int index);
bool ListStarted();
constexpr uint32_t kEngaged = 1;

}  // namespace inputdev
