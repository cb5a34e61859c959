// Packed record fields are copied out before they are compared: the check macros take references,
// and a reference to a packed field can be misaligned.
#pragma once

namespace testsupport {

template <typename T>
T Copy(T value) {
  return value;
}

}  // namespace testsupport
