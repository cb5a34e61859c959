// Text building and writing for the crash report. The report is written inside a signal handler,
// possibly after a fault in the allocator or in stdio, so nothing here allocates, locks or uses
// stdio: fixed buffers, plain descriptor writes.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// Appends to a caller's buffer and keeps it terminated; what does not fit is dropped and noted.
class CrashText {
 public:
  CrashText(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_) buffer_[0] = 0;
  }

  void Put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (used_ + 1 >= size_) {
        cut_ = true;
        break;
      }
      buffer_[used_++] = text[i];
    }
    if (size_) buffer_[used_] = 0;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

  // Upper-case hexadecimal with at least `digits` digits, zero-filled.
  void Hex(uint64_t value, int digits) { Number(value, digits, '0'); }
  // Upper-case hexadecimal right-aligned in `width` places, blank-filled.
  void HexRight(uint64_t value, int width) { Number(value, width, ' '); }
  void Blanks(int count) {
    while (count-- > 0) Put(" ", 1);
  }

  bool Cut() const { return cut_; }
  size_t Length() const { return used_; }
  // Marks a cut text: its last characters become ">" and the line end.
  void MarkCut() {
    if (!cut_ || size_ < 3) return;
    buffer_[size_ - 3] = '>';
    buffer_[size_ - 2] = '\n';
    buffer_[size_ - 1] = 0;
    used_ = size_ - 1;
  }

 private:
  void Number(uint64_t value, int width, char fill) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 15];
      value >>= 4;
    } while (value);
    for (int i = n; i < width; ++i) Put(&fill, 1);
    while (n) Put(&digits[--n], 1);
  }

  char* buffer_;
  size_t size_;
  size_t used_ = 0;
  bool cut_ = false;
};

// Writes the whole text to a descriptor; false when it could not.
inline bool CrashWrite(int fd, const char* text, size_t length) {
  while (length) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
inline bool CrashWrite(int fd, const char* text) { return CrashWrite(fd, text, std::strlen(text)); }
