// Buffered streams of the file layer over memory. MemoryStream is written to: a C stream over a
// byte vector (seeks, overwrites and growth as a file would do them), wrapped in a STREAM record,
// optionally with a limit past which writes fail, as a full disk would. ReadStream reads a copy
// of given bytes, as STREAM_openread would read them from a file of that size.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <vector>

#include "platform/hlsfile.h"

namespace testsupport {

class MemoryStream {
 public:
  explicit MemoryStream(size_t limit = SIZE_MAX) : limit_(limit) {
    cookie_io_functions_t io{};
    io.write = Write;
    io.seek = Seek;
    stream_.file = fopencookie(this, "w", io);
    // Unbuffered: every write reaches the vector (or fails at the limit) when it is made.
    std::setvbuf(stream_.file, nullptr, _IONBF, 0);
    stream_.read = stream_.end = stream_.buffer;
    stream_.write = 1;
  }
  ~MemoryStream() {
    if (stream_.file) std::fclose(stream_.file);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  STREAM* get() { return &stream_; }
  const std::vector<uint8_t>& bytes() {
    std::fflush(stream_.file);
    return bytes_;
  }
  // Forgets what was written, for a stream used again.
  void reset() {
    std::fflush(stream_.file);
    std::fseek(stream_.file, 0, SEEK_SET);
    bytes_.clear();
    at_ = 0;
    stream_.position = stream_.size = 0;
  }

 private:
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<MemoryStream*>(cookie);
    if (self->at_ >= self->limit_) return 0;
    size = std::min(size, self->limit_ - self->at_);
    std::vector<uint8_t>& b = self->bytes_;
    if (self->at_ == b.size()) {
      const auto* from = reinterpret_cast<const uint8_t*>(data);
      b.insert(b.end(), from, from + size);
    } else {
      if (self->at_ + size > b.size()) b.resize(self->at_ + size);
      std::memcpy(b.data() + self->at_, data, size);
    }
    self->at_ += size;
    return static_cast<ssize_t>(size);
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    auto* self = static_cast<MemoryStream*>(cookie);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(self->at_)
                                                                     : static_cast<int64_t>(self->bytes_.size());
    if (base + *offset < 0) return -1;
    self->at_ = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(self->at_);
    return 0;
  }

  size_t limit_;
  size_t at_ = 0;
  std::vector<uint8_t> bytes_;
  STREAM stream_{};
};

class ReadStream {
 public:
  // fmemopen refuses an empty buffer: one byte more, which the record's size keeps reads from.
  ReadStream(const uint8_t* data, size_t size) : bytes_(size + 1, 0) {
    std::copy(data, data + size, bytes_.begin());
    stream_.file = fmemopen(bytes_.data(), bytes_.size(), "rb");
    stream_.size = static_cast<int64_t>(size);
    stream_.read = stream_.end = stream_.buffer;
  }
  explicit ReadStream(const std::vector<uint8_t>& bytes) : ReadStream(bytes.data(), bytes.size()) {}
  ~ReadStream() {
    if (stream_.file) std::fclose(stream_.file);
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  STREAM* get() { return &stream_; }

 private:
  std::vector<uint8_t> bytes_;
  STREAM stream_{};
};

}  // namespace testsupport
