#include "tables/io.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "tables/le.h"

namespace dbf {

uint64_t BytesLeft(std::FILE* stream) {
  if (!stream) return 0;
  struct stat st;
  const long at = std::ftell(stream);
  if (at < 0 || ::fstat(fileno(stream), &st) != 0 || st.st_size < at) return 0;
  return static_cast<uint64_t>(st.st_size - at);
}

void ByteBuffer::Grow(size_t n, size_t keep) {
  if (n <= size_) return;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
  if (keep) std::memcpy(bytes.get(), bytes_.get(), keep);
  bytes_ = std::move(bytes);
  size_ = n;
}

namespace {

// Past the first n bytes of the pieces.
void Advance(iovec*& next, size_t& left, size_t n) {
  for (; left && n >= next->iov_len; --left) n -= next++->iov_len;
  if (n) {
    next->iov_base = static_cast<uint8_t*>(next->iov_base) + n;
    next->iov_len -= n;
  }
}

}  // namespace

bool ByteReader::Need(size_t n, size_t ahead) {
  if (Available() >= n) return true;
  if (!stream_) return false;
  // What is left moves to the front; the rest of the room is filled from the stream.
  const size_t have = Available();
  if (start_) std::memmove(buffer_.data(), buffer_.data() + start_, have);
  start_ = 0;
  end_ = have;
  const size_t limit = std::max(n, ahead);
  buffer_.Grow(limit, have);
  while (end_ < n) {
    // Whole pages where that still gives what is needed: the C library reads those straight into
    // the buffer, and a part page at the end would cost a read of its own.
    size_t want = limit - end_;
    if (want - want % kPage >= n - end_) want -= want % kPage;
    const size_t got = std::fread(buffer_.data() + end_, 1, want, stream_);
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

bool ByteReader::Take(void* out, size_t n) {
  if (!Need(n)) return false;
  if (n) std::memcpy(out, Peek(), n);
  Skip(n);
  return true;
}

bool ByteReader::TakeU32(uint32_t& out) {
  if (!Need(4)) return false;
  out = static_cast<uint32_t>(LoadLE(Peek(), 4));
  Skip(4);
  return true;
}

bool ByteReader::TakeU8(uint8_t& out) {
  if (!Need(1)) return false;
  out = *Peek();
  Skip(1);
  return true;
}

size_t ByteReader::TakePieces(std::vector<iovec>& pieces) {
  iovec* next = pieces.data();
  size_t left = pieces.size();
  size_t placed = 0;
  while (left && Available()) {
    const size_t n = std::min(Available(), next->iov_len);
    std::memcpy(next->iov_base, Peek(), n);
    Skip(n);
    placed += n;
    Advance(next, left, n);
  }
  if (!left || !stream_) return placed;
  const int fd = ::fileno(stream_);
  off_t at = fd >= 0 ? ::ftello(stream_) : -1;
  if (at < 0) {
    for (; left; ++next, --left) {
      const size_t got = std::fread(next->iov_base, 1, next->iov_len, stream_);
      placed += got;
      if (got < next->iov_len) break;
    }
    return placed;
  }
  // The stream is set after the bytes placed once they are read.
  while (left) {
    const ssize_t got = ::preadv(fd, next, static_cast<int>(std::min<size_t>(left, IOV_MAX)), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += got;
    placed += static_cast<size_t>(got);
    Advance(next, left, static_cast<size_t>(got));
  }
  ::fseeko(stream_, at, SEEK_SET);
  return placed;
}

void ByteReader::Unread(const void* bytes, size_t n) {
  if (!n) return;
  const size_t have = Available();
  if (start_ < n) {
    // What is buffered moves up to make room before it.
    if (start_) std::memmove(buffer_.data(), buffer_.data() + start_, have);
    buffer_.Grow(n + have, have);
    std::memmove(buffer_.data() + n, buffer_.data(), have);
    start_ = n;
    end_ = n + have;
  }
  start_ -= n;
  std::memcpy(buffer_.data() + start_, bytes, n);
}

uint64_t ByteReader::BytesLeft() const {
  const uint64_t left = dbf::BytesLeft(stream_);
  return left ? left + Available() : 0;
}

void ByteReader::Sync() {
  if (stream_ && Available()) std::fseek(stream_, -static_cast<long>(Available()), SEEK_CUR);
  start_ = end_ = 0;
}

uint8_t* ByteWriter::Reserve(size_t n) {
  if (buffer_.size() - used_ < n) {
    // The buffer stays one chunk (more only when one request needs more), passed on when full.
    if (used_) Flush();
    buffer_.Grow(std::max(n, kChunk), 0);
  }
  return buffer_.data() + used_;
}

void ByteWriter::Put(const void* bytes, size_t n) {
  // Fills the chunk to its end, so that the C library passes whole chunks straight on: a chunk
  // ending in a part page would leave that part in its buffer, to cost a write of its own.
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n) {
    if (used_ == buffer_.size()) Reserve(1);
    const size_t take = std::min(n, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
  }
}

void ByteWriter::PutPieces(std::vector<iovec>& pieces) {
  if (pieces.empty()) return;
  Flush();
  // The stream's own buffer goes first; then the file is written at the stream's place, which is
  // set after the pieces once they are written. A stream that appends has no place of its own.
  const int fd = stream_ ? ::fileno(stream_) : -1;
  off_t at = -1;
  if (!failed_ && fd >= 0 && std::fflush(stream_) == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_APPEND)) at = ::ftello(stream_);
  }
  if (at < 0) {
    for (const iovec& piece : pieces) Put(piece.iov_base, piece.iov_len);
    return;
  }
  iovec* next = pieces.data();
  size_t left = pieces.size();
  while (left) {
    const ssize_t wrote = ::pwritev(fd, next, static_cast<int>(std::min<size_t>(left, IOV_MAX)), at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failed_ = true;
      break;
    }
    at += wrote;
    Advance(next, left, static_cast<size_t>(wrote));
  }
  if (::fseeko(stream_, at, SEEK_SET) != 0) failed_ = true;
}

void ByteWriter::PutU32(uint32_t value) {
  StoreLE(Reserve(4), value, 4);
  Commit(4);
}

void ByteWriter::PutU8(uint8_t value) {
  *Reserve(1) = value;
  Commit(1);
}

bool ByteWriter::Flush() {
  if (used_ && (!stream_ || std::fwrite(buffer_.data(), 1, used_, stream_) != used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

}  // namespace dbf
