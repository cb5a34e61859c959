#include "screens/options.h"

#include "shell/device.h"
#include "shell/keymap.h"

void Options_BindingText(uint32_t code, std::string* first, std::string* second) {
  std::string a, b;
  switch (CodeKind(code)) {
    case kCodeKey: {
      a = "KEY";
      const char* name = KeyMap_KeyName(code);
      b = name ? name : std::to_string((code >> 8) & 0xFF);
      break;
    }
    case kCodeButton:
      a = "BUTTON";
      b = std::to_string((code >> 8) & 0xFFFFF);
      break;
    case kCodeAxis:
      a = "AXIS";
      b = std::to_string((code >> 24) & 0xF);
      break;
    case kCodePov:
      a = "POV";
      b = std::to_string((code >> 20) & 0xFF);
      break;
    default: break;
  }
  if (first) *first = a;
  if (second) *second = b;
}
