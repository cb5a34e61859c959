// Collects what the platform's print channels say while it lives, through a print device of its
// own (device 7, which nothing else installs), so a test can check that a refusal was said.
#pragma once
#include <string>

#include "platform/sysabort.h"

namespace testsupport {

class PrintedText {
 public:
  PrintedText() {
    Current() = &text_;
    PRINT_installdevice(7, "test", [](int, const char* line) {
      if (Current()) *Current() += line;
      return 1;
    });
    PRINT_setdevice(7, 1);
  }
  ~PrintedText() {
    PRINT_setdevice(7, 0);
    Current() = nullptr;
  }
  PrintedText(const PrintedText&) = delete;
  PrintedText& operator=(const PrintedText&) = delete;

  const std::string& text() const { return text_; }

 private:
  static std::string*& Current() {
    static std::string* current = nullptr;
    return current;
  }
  std::string text_;
};

}  // namespace testsupport
