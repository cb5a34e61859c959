// The chat filter's word file on hostile bytes, then the masking of a line with what it listed.
#include <cstdint>
#include <cstring>
#include <string>

#include "online/chatfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool made = (ChatFilter_Create(), true);
  (void)made;
  ChatFilter_LoadBytes(data, size);
  std::string line(reinterpret_cast<const char*>(data), size < 120 ? size : 120);
  line = line.c_str();
  ChatFilter_Filter(line.data());
  return 0;
}
