// Login messages: a 12-byte big-endian header and a body written by the derived class with the
// field serializers below; the light 4/8/12-byte message containers; the dotted version check.
// Every reader is bounded by the image it was handed: a counted field that runs past the end
// marks the read as failed and yields zeros, it never reads beyond the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "netplay/bytes.h"


class TQNMsgBase {
 public:
  static constexpr uint16_t kHeaderSize = 12;

  explicit TQNMsgBase(uint16_t type, uint16_t flags = 0) : type(type), flags(flags) {}
  virtual ~TQNMsgBase() = default;
  TQNMsgBase(const TQNMsgBase&) = default;
  TQNMsgBase& operator=(const TQNMsgBase&) = default;

  // Serialized size: the header (when hasHeader) plus the body; derived classes add their body.
  virtual uint16_t Size() const { return hasHeader ? kHeaderSize : 0; }
  virtual void WriteBody() = 0;
  virtual void ReadBody() = 0;
  // (flags field x 256 + length field) of the image being built; 0 outside Serialize.
  virtual uint32_t CheckWord() const;

  void SetType(uint16_t t) { type = t; }

  // The wire image; empty when the body wrote a size other than Size() announced.
  std::vector<uint8_t> Serialize();
  // Builds the image into `dest` (at least Size() bytes); the length written, 0 when it does not fit.
  size_t SerializeInto(uint8_t* dest, size_t capacity);
  // Reads a received image of `size` bytes (bounded further by its length field when it has a
  // header). False when the image is shorter than its header or a field ran past its end.
  bool Deserialize(const uint8_t* image, size_t size);

  // The flags a login message carries in its header.
  static uint16_t HeaderFlagsFor(uint16_t type);
  // Bytes a counted string takes on the wire.
  static uint16_t StringFieldSize(const char* text, uint16_t max, bool terminated);

  uint16_t type;
  uint16_t flags;
  bool hasHeader = true;
  uint32_t checkWord = 0;

 protected:
  // Field serializers; they move the cursor. Writers and readers stop at the image's end.
  void PutU16(uint16_t v);
  void PutU32(uint32_t v, bool raw = false);
  void PutBool(bool v);
  void PutRaw(const void* data, uint16_t n);
  void PutString(const char* text);
  // At most `max` characters of the text.
  void PutString(const char* text, uint16_t max);
  void PutBytes(const void* data, uint16_t n);
  void PutMessage(TQNMsgBase& nested);

  uint16_t GetU16();
  uint32_t GetU32(bool raw = false);
  bool GetBool();
  void GetRaw(void* dest, uint16_t n);
  // Copies min(count, capacity) characters; with terminate, a NUL follows them (capacity + 1 bytes).
  uint16_t GetString(char* dest, uint16_t capacity, bool terminate);
  // Empty for a count of 0; with terminate, one more byte holding NUL.
  std::vector<uint8_t> GetAllocatedBytes(bool terminate);
  void GetMessage(TQNMsgBase& nested);

  bool ReadFailed() const { return fault_; }

 private:
  bool Room(size_t n);
  size_t Build(uint8_t* dest, size_t capacity);

  uint8_t* wcursor_ = nullptr;
  const uint8_t* rcursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* image_ = nullptr;  // the image being built, for CheckWord
  bool fault_ = false;
};

// Light framing: {u16 type, u16 length} with optionally one or two u32 words before the payload.
// Over a received buffer it only reads; TQNOwnedMsgContainer builds and owns its own.
class TQNMsgContainer {
 public:
  TQNMsgContainer() = default;
  TQNMsgContainer(const uint8_t* buffer, size_t size) { Attach(buffer, size); }
  virtual ~TQNMsgContainer() = default;

  void Attach(const uint8_t* buffer, size_t size) {
    buffer_ = buffer;
    size_ = buffer ? size : 0;
  }
  // Both 0 without a buffer or with fewer than 4 bytes.
  void ReadHeader(uint16_t& type, uint16_t& length) const;
  // The payload, or null when the header's length does not fit the buffer.
  const uint8_t* ParseOneWord(uint16_t& payloadLength, uint32_t& word) const;
  const uint8_t* ParseTwoWords(uint16_t& payloadLength, uint32_t& first, uint32_t& second) const;

  const uint8_t* Data() const { return buffer_; }
  size_t BufferSize() const { return size_; }

 protected:
  const uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
};

class TQNOwnedMsgContainer : public TQNMsgContainer {
 public:
  // Each returns false (and holds nothing) when the framed message would exceed 65535 bytes.
  bool Build(uint16_t type, uint16_t n, const void* data);
  bool BuildOneWord(uint16_t type, uint32_t word, uint16_t n, const void* data);
  bool BuildTwoWords(uint16_t type, uint32_t first, uint16_t n, const void* data, uint32_t second);
  uint8_t* Allocate(size_t n);
  const std::vector<uint8_t>& Bytes() const { return owned_; }

 private:
  bool Frame(uint16_t type, size_t headerSize, uint16_t n, const void* data);
  std::vector<uint8_t> owned_;
};

enum TQNVersionResult {
  TQN_VERSION_OK = 0,
  TQN_VERSION_INCOMPATABLE_MAJOR = 1,
  TQN_VERSION_INCOMPATABLE_API = 2,
  TQN_VERSION_INCOMPATABLE_STRUCT = 3,
  TQN_VERSION_INCOMPATABLE_CODE = 4,
  TQN_VERSION_INCOMPATABLE_STRING = 5,
};

// Compares dotted four-field versions down to `depth` (0..3); 5 when either is not four fields.
int CompareVersion(const char* mine, const char* theirs, int depth);
const char* VersionResultName(int code);
