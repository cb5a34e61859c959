// The messaging library's assertion: a failed check throws QLAssertionException with the
// formatted report, the source path and the line.
#pragma once
#include <stdexcept>
#include <string>

class QLAssertionException : public std::runtime_error {
 public:
  QLAssertionException(const std::string& text, std::string file, int line)
      : std::runtime_error(text), file_(std::move(file)), line_(line) {}
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

// Formats "KAssert! File: %s Line: %d \n" and throws.
[[noreturn]] void KAssert(const char* file, int line);

// Writes "KAssert: <expression> " to the debugger output, then KAssert.
#define K_ASSERT(expr)                                       \
  do {                                                       \
    if (!(expr)) {                                           \
      ::commlib::DebugOut(std::string("KAssert: ") + #expr + " "); \
      KAssert(__FILE__, __LINE__);                           \
    }                                                        \
  } while (0)

namespace commlib {
void DebugOut(const std::string& text);
}
