// What the mouse, keyboard and device-list modules share: the one way a device is read, the
// information record, the device-type words, and the critical section the keyboard start-up
// makes, under which the window thread stores the window-mode mouse.
#pragma once
#include <cstdint>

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
// The input critical section (null until the keyboard start-up made it).
CRITSECT*& Section();

// The device list's entries, for its force-feedback half: the device (null outside the list)
// and its flags (bit 0: force feedback engaged).
host::InputDevice* ListDevice(int index);
uint32_t* ListFlags(int index);
bool ListStarted();
constexpr uint32_t kEngaged = 1;

}  // namespace inputdev
