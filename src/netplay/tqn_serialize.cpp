/*
 * Writes and reads the login messages field by field, frames simpler messages in containers, and
 * compares four-part version texts. For a message, Build or Deserialize sets a cursor and an end,
 * then runs the type's WriteBody or ReadBody, whose Put and Get calls advance the cursor. Those
 * calls go through Room, which records the first overrun in fault_ and makes the later ones fail
 * too, so bodies need no checks of their own and the outcome is judged once at the end. Numbers
 * are big-endian unless a caller asks for raw ones.
 */
#include "netplay/tqn_serialize.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

using tqn::GetBE16;
using tqn::GetBE32;
using tqn::PutBE16;
using tqn::PutBE32;

// Combines the flags at offset 4 with the length at offset 2. For length 40 it gives 40 while the
// flags are 0, and 65832 with flags 0x0101 (257 * 256 + 40). Needs image_, which Build sets only
// for its own duration.
uint32_t TQNMsgBase::CheckWord() const {
  if (!image_) return 0;
  return uint32_t(GetBE16(image_ + 4)) * 256u + GetBE16(image_ + 2);
}

// Both ranges include their ends; the types between them, 0x51B to 0x520, get no flags.
uint16_t TQNMsgBase::HeaderFlagsFor(uint16_t t) {
  return ((t >= 0x501 && t <= 0x51A) || (t >= 0x521 && t <= 0x526)) ? 0x0101 : 0;
}

// Space for the 2-byte length plus the text. With a max of 32, "Bob" takes 5 bytes as a terminated
// text and 34 otherwise.
uint16_t TQNMsgBase::StringFieldSize(const char* text, uint16_t max, bool terminated) {
  if (!terminated || !text) return uint16_t(2 + max);
  return uint16_t(2 + strnlen(text, max));
}

size_t TQNMsgBase::Build(uint8_t* dest, size_t capacity) {
  size_t size = Size();
  if (!dest || capacity < size) return 0;
  fault_ = false;
  end_ = dest + size;
  if (hasHeader) {
    std::memset(dest, 0, kHeaderSize);
    PutBE16(dest, type);
    PutBE16(dest + 2, uint16_t(size));
    image_ = dest;  // flags still 0 here, so the default check word is the length
    PutBE32(dest + 8, checkWord ? checkWord : CheckWord());
    PutBE16(dest + 4, HeaderFlagsFor(type));
    wcursor_ = dest + kHeaderSize;
  } else {
    wcursor_ = dest;
  }
  WriteBody();
  // The body must end exactly at Size(). A body that writes less than it announced is refused just
  // like one that overruns, so a type's Size and WriteBody have to change together.
  bool exact = !fault_ && wcursor_ == end_;
  wcursor_ = nullptr;
  end_ = nullptr;
  image_ = nullptr;
  return exact ? size : 0;
}

std::vector<uint8_t> TQNMsgBase::Serialize() {
  std::vector<uint8_t> out(Size());
  // Build gives 0 on failure, which differs from the buffer's size, so the caller receives an
  // empty vector and never a half-written message.
  if (Build(out.data(), out.size()) != out.size() || out.empty()) out.clear();
  return out;
}

size_t TQNMsgBase::SerializeInto(uint8_t* dest, size_t capacity) { return Build(dest, capacity); }

bool TQNMsgBase::Deserialize(const uint8_t* image, size_t size) {
  if (!image) return false;
  fault_ = false;
  if (hasHeader) {
    if (size < kHeaderSize) return false;
    size_t length = GetBE16(image + 2);
    if (length < kHeaderSize) return false;
    // Reading stops at the shorter of the bytes at hand and the announced length. Bytes after the
    // announced length are ignored, and a message cut short faults when the body reaches the
    // missing part.
    end_ = image + std::min(size, length);
    rcursor_ = image + kHeaderSize;
  } else {
    end_ = image + size;
    rcursor_ = image;
  }
  ReadBody();
  // The header fields are stored after ReadBody, so a body cannot rely on them for the message
  // being read. They are stored even when the body faulted.
  if (hasHeader) {
    type = GetBE16(image);
    flags = GetBE16(image + 4);
    checkWord = GetBE32(image + 8);
  } else {
    type = flags = 0;
    checkWord = 0;
  }
  rcursor_ = nullptr;
  end_ = nullptr;
  // Bytes the body left unread are no failure, unlike in Build, where the size must match.
  return !fault_;
}

bool TQNMsgBase::Room(size_t n) {
  // One check serves both directions: the write cursor is set only during Build. With neither
  // cursor set, a call made outside Build and Deserialize faults.
  const uint8_t* at = wcursor_ ? wcursor_ : rcursor_;
  if (!at || fault_ || size_t(end_ - at) < n) {
    fault_ = true;
    return false;
  }
  return true;
}

void TQNMsgBase::PutU16(uint16_t v) {
  if (!Room(2)) return;
  PutBE16(wcursor_, v);
  wcursor_ += 2;
}

void TQNMsgBase::PutU32(uint32_t v, bool raw) {
  if (!Room(4)) return;
  // Raw words keep the machine's own byte order.
  if (raw)
    std::memcpy(wcursor_, &v, 4);
  else
    PutBE32(wcursor_, v);
  wcursor_ += 4;
}

void TQNMsgBase::PutBool(bool v) {
  if (!Room(1)) return;
  *wcursor_++ = v ? 1 : 0;
}

void TQNMsgBase::PutRaw(const void* data, uint16_t n) {
  if (!Room(n)) return;
  if (n) std::memcpy(wcursor_, data, n);
  wcursor_ += n;
}

void TQNMsgBase::PutString(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  // The length prefix has 16 bits, so a longer text faults instead of being cut. The overload with
  // `max` cuts.
  if (n > 0xFFFF) {
    fault_ = true;
    return;
  }
  PutU16(uint16_t(n));
  PutRaw(text, uint16_t(n));
}

void TQNMsgBase::PutString(const char* text, uint16_t max) {
  uint16_t n = text ? uint16_t(strnlen(text, max)) : 0;
  PutU16(n);
  PutRaw(text, n);
}

void TQNMsgBase::PutBytes(const void* data, uint16_t n) {
  PutU16(n);
  PutRaw(data, n);
}

void TQNMsgBase::PutMessage(TQNMsgBase& nested) {
  // A nested message goes without its own header, with just a 2-byte size in front. The flag stays
  // off in the nested object afterwards.
  nested.hasHeader = false;
  uint16_t size = nested.Size();
  PutU16(size);
  if (!Room(size)) return;
  if (nested.Build(wcursor_, size) != size) {
    fault_ = true;  // the nested body disagrees with its own size
    return;
  }
  wcursor_ += size;
}

uint16_t TQNMsgBase::GetU16() {
  if (!Room(2)) return 0;
  uint16_t v = GetBE16(rcursor_);
  rcursor_ += 2;
  return v;
}

uint32_t TQNMsgBase::GetU32(bool raw) {
  if (!Room(4)) return 0;
  uint32_t v;
  if (raw)
    std::memcpy(&v, rcursor_, 4);
  else
    v = GetBE32(rcursor_);
  rcursor_ += 4;
  return v;
}

bool TQNMsgBase::GetBool() {
  if (!Room(1)) return false;
  return *rcursor_++ != 0;
}

void TQNMsgBase::GetRaw(void* dest, uint16_t n) {
  if (!Room(n)) {
    // Zeroed so that a short message does not leave the field uninitialised.
    if (dest && n) std::memset(dest, 0, n);
    return;
  }
  if (n) std::memcpy(dest, rcursor_, n);
  rcursor_ += n;
}

uint16_t TQNMsgBase::GetString(char* dest, uint16_t capacity, bool terminate) {
  uint16_t count = GetU16();
  uint16_t copied = 0;
  if (Room(count)) {
    // Text beyond `capacity` is dropped, but the cursor still moves past all of it, so the next
    // field is read from the right place.
    copied = std::min(count, capacity);
    if (copied) std::memcpy(dest, rcursor_, copied);
    rcursor_ += count;
  }
  // With `terminate` set, `dest` needs capacity + 1 bytes: a full copy puts the zero at
  // dest[capacity].
  if (terminate) dest[copied] = 0;
  return copied;
}

std::vector<uint8_t> TQNMsgBase::GetAllocatedBytes(bool terminate) {
  uint16_t n = GetU16();
  // An empty field gives an empty vector, without the terminator even when one was asked for.
  if (n == 0 || !Room(n)) return {};
  std::vector<uint8_t> out(rcursor_, rcursor_ + n);
  if (terminate) out.push_back(0);
  rcursor_ += n;
  return out;
}

void TQNMsgBase::GetMessage(TQNMsgBase& nested) {
  nested.hasHeader = false;
  uint16_t size = GetU16();
  if (!Room(size)) return;
  // A fault inside the nested message becomes a fault of the outer one.
  if (!nested.Deserialize(rcursor_, size)) fault_ = true;
  rcursor_ += size;
}

// ---- containers ----

void TQNMsgContainer::ReadHeader(uint16_t& type, uint16_t& length) const {
  type = length = 0;
  if (!buffer_ || size_ < 4) return;
  type = GetBE16(buffer_);
  length = GetBE16(buffer_ + 2);
}

const uint8_t* TQNMsgContainer::ParseOneWord(uint16_t& payloadLength, uint32_t& word) const {
  uint16_t type, length;
  ReadHeader(type, length);
  payloadLength = 0;
  word = 0;
  // A length smaller than the buffer is accepted and the rest ignored; one larger than the buffer
  // is refused. ReadHeader gives length 0 for a missing buffer, which the minimum checks below
  // then refuse.
  if (size_ < 4 || length > size_) return nullptr;
  if ((type >> 8) < 0x88) {  // short form: the word is the type's low byte
    if (length < 4) return nullptr;
    payloadLength = uint16_t(length - 4);
    word = type & 0xFF;
    return buffer_ + 4;
  }
  if (length < 8) return nullptr;
  word = GetBE32(buffer_ + 4);
  payloadLength = uint16_t(length - 8);
  return buffer_ + 8;
}

const uint8_t* TQNMsgContainer::ParseTwoWords(uint16_t& payloadLength, uint32_t& first,
                                              uint32_t& second) const {
  uint16_t type, length;
  ReadHeader(type, length);
  payloadLength = 0;
  first = second = 0;
  if (size_ < 4 || length > size_) return nullptr;
  if ((type >> 8) < 0x88) {
    if (length < 4) return nullptr;
    payloadLength = uint16_t(length - 4);
    // The short form has room for one word, so `second` stays 0.
    first = type & 0xFF;
    return buffer_ + 4;
  }
  if (length < 12) return nullptr;
  // The second word comes first in the message, the same order BuildTwoWords writes.
  second = GetBE32(buffer_ + 4);
  first = GetBE32(buffer_ + 8);
  payloadLength = uint16_t(length - 12);
  return buffer_ + 12;
}

uint8_t* TQNOwnedMsgContainer::Allocate(size_t n) {
  // At least 4 bytes, enough for the type and length, all zero.
  owned_.assign(std::max<size_t>(n, 4), 0);
  Attach(owned_.data(), owned_.size());
  return owned_.data();
}

bool TQNOwnedMsgContainer::Frame(uint16_t type, size_t headerSize, uint16_t n, const void* data) {
  size_t length = headerSize + n;
  // The limit covers the header too: with a 4-byte header the payload can have at most 65531
  // bytes. On refusal the earlier content is dropped as well, so no stale message remains
  // attached.
  if (length > 0xFFFF) {
    owned_.clear();
    Attach(nullptr, 0);
    return false;
  }
  uint8_t* p = Allocate(length);
  owned_.resize(length);
  Attach(owned_.data(), length);
  PutBE16(p, type);
  PutBE16(p + 2, uint16_t(length));
  // Without data the payload keeps its announced size and stays zero.
  if (data && n) std::memcpy(p + headerSize, data, n);
  return true;
}

bool TQNOwnedMsgContainer::Build(uint16_t type, uint16_t n, const void* data) {
  return Frame(type, 4, n, data);
}

bool TQNOwnedMsgContainer::BuildOneWord(uint16_t type, uint32_t word, uint16_t n, const void* data) {
  if (type >= 128 && type <= 136) type = uint16_t(type + 9);
  if (!Frame(type, 8, n, data)) return false;
  PutBE32(owned_.data() + 4, word);
  return true;
}

bool TQNOwnedMsgContainer::BuildTwoWords(uint16_t type, uint32_t first, uint16_t n, const void* data,
                                         uint32_t second) {
  if (type >= 128 && type <= 136) type = uint16_t(type + 9);
  if (!Frame(type, 12, n, data)) return false;
  PutBE32(owned_.data() + 4, second);
  PutBE32(owned_.data() + 8, first);
  return true;
}

// ---- versions ----

namespace {
// The C library's atoi rule (leading blanks, sign, digits), clamped instead of overflowing.
long LeadingNumber(const char* s) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  return v;
}

bool Fields(const char* text, long out[4]) {
  const char* starts[4] = {text, nullptr, nullptr, nullptr};
  int found = 1;
  for (const char* p = text; *p && found < 4; ++p)
    if (*p == '.') starts[found++] = p + 1;
  // Three dots are required: "1.2.3" is refused, while in "1.2.3.4.5" the fourth number reads as 4
  // and the rest is ignored.
  if (found < 4) return false;
  for (int i = 0; i < 4; ++i) out[i] = LeadingNumber(starts[i]);
  return true;
}
}  // namespace

int CompareVersion(const char* mine, const char* theirs, int depth) {
  long a[4], b[4];
  if (!mine || !theirs || !Fields(mine, a) || !Fields(theirs, b)) return TQN_VERSION_INCOMPATABLE_STRING;
  for (int i = 0; i < 4; ++i)
    if (depth >= i && a[i] != b[i]) return i + 1;
  return TQN_VERSION_OK;
}

const char* VersionResultName(int code) {
  switch (code) {
    case 0: return "TQN_VERSION_OK";
    case 1: return "TQN_VERSION_INCOMPATABLE_MAJOR";
    case 2: return "TQN_VERSION_INCOMPATABLE_API";
    case 3: return "TQN_VERSION_INCOMPATABLE_STRUCT";
    case 4: return "TQN_VERSION_INCOMPATABLE_CODE";
    case 5: return "TQN_VERSION_INCOMPATABLE_STRING";
    default: return "unknown";
  }
}
