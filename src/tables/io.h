// Buffered reading and writing of the table files: the index file holds one small form per key,
// and going to the C library for each would cost more than the bytes themselves. The reader never
// hands out a byte the file doesn't have, so every count and length read from a file is checked
// against what is really there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct iovec;

namespace dbf {

// Bytes of a file passed to or from the C library at once: few calls, and still within the cache.
inline constexpr size_t kChunk = 1 << 18;
// The C library's own buffer for a file on disk, and the unit it reads and writes straight through.
inline constexpr size_t kPage = 4096;

// Room for bytes that is not cleared when it grows: every byte is written before it is read.
class ByteBuffer {
 public:
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  // At least n bytes, the first `keep` of them kept.
  void Grow(size_t n, size_t keep);

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// Bytes from the stream's position to its end; 0 when the stream can't tell.
uint64_t BytesLeft(std::FILE* stream);

class ByteReader {
 public:
  explicit ByteReader(std::FILE* stream) : stream_(stream) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  // Gives the stream back at the first byte not consumed.
  ~ByteReader() { Sync(); }

  // Makes at least n bytes available at Peek(), reading ahead up to `ahead` bytes; false when the
  // stream ends first.
  bool Need(size_t n, size_t ahead = kChunk);
  const uint8_t* Peek() const { return buffer_.data() + start_; }
  size_t Available() const { return end_ - start_; }
  void Skip(size_t n) { start_ += n; }
  // Reads n bytes; false (nothing consumed) when the stream has fewer.
  bool Take(void* out, size_t n);
  bool TakeU32(uint32_t& out);
  bool TakeU8(uint8_t& out);
  // Fills the pieces in order: first with what is buffered, then, from a file at a known place,
  // straight from the file in few calls; any other stream through the C library. Answers the bytes
  // placed, fewer when the stream ends first. The pieces may be changed.
  size_t TakePieces(std::vector<iovec>& pieces);
  // Bytes taken that are to be read again, before what is buffered.
  void Unread(const void* bytes, size_t n);
  // Bytes buffered and left in the stream; 0 when the stream can't tell.
  uint64_t BytesLeft() const;

 private:
  void Sync();

  std::FILE* stream_;
  ByteBuffer buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::FILE* stream) : stream_(stream) {}
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  // Room for n bytes at the returned place; Commit(n) keeps them.
  uint8_t* Reserve(size_t n);
  void Commit(size_t n) { used_ += n; }
  void Put(const void* bytes, size_t n);
  // Writes the pieces after what is buffered. A file at a known place gets them straight from
  // where they are, in few calls; any other stream through the buffer. The pieces may be changed.
  void PutPieces(std::vector<iovec>& pieces);
  void PutU32(uint32_t value);
  void PutU8(uint8_t value);
  // Writes what is buffered; false once any write fell short.
  bool Flush();

 private:
  std::FILE* stream_;
  ByteBuffer buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace dbf
