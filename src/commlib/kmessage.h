// KMessage: one contiguous block: a 9-byte in-memory prefix that never travels, the 11-byte wire
// header, then the payload. The frame on the wire is the block from the length field to the end
// of the payload. Header fields sit at odd offsets, so they are read and written only through
// the accessors (little-endian, byte by byte).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commlib/bytes.h"

enum KAllocType : uint8_t {
  POOL_SMALL = 1,
  POOL_MED = 2,
  POOL_LARGE = 4,
  ALLOCATED = 8,
};

// Message flag bits.
enum : uint8_t {
  KMSG_COMPRESS = 0x01,     // compression wanted; the send path clears it when it tries
  KMSG_COMPRESSED = 0x02,   // the payload is compressed
  KMSG_TEXT_MODE = 0x04,    // compress in text mode
  KMSG_ENCRYPTED = 0x08,    // the payload is enciphered
  KMSG_NO_ENCRYPT = 0x80,   // never encipher; heartbeats carry it
};

// Message ids of the library itself (first 16 bits of the payload).
enum : uint16_t {
  KMSG_CLIENT_CONNECTED = 2050,   // + 32-bit connection id
  KMSG_CONNECTION_LOST = 2051,    // + 32-bit connection id, 32-bit application id
  KMSG_CONNECTION_INFO = 2052,    // + connection record
  KMSG_CONNECTION_LIST = 2054,    // + connection record
  KMSG_ACTIVE_CONNECTION = 2055,  // + connection record
  KMSG_RAW_TEXT = 2056,           // + text
};
// Heartbeats are recognised by the whole first 32-bit word of the payload.
constexpr uint32_t KMSG_HEARTBEAT_REQUEST = 0x0000F216;
constexpr uint32_t KMSG_HEARTBEAT_ANSWER = 0x0000F207;

constexpr uint32_t END_SIGNATURE = 0xFEDCCDEF;
constexpr uint8_t kFreeFill = 0xDB;
constexpr char kFrameTag[4] = {'T', 'O', 'Q', 'L'};
// Wire length field = payload bytes + this.
constexpr uint32_t kFrameLengthBias = 9;
constexpr uint32_t kMaxFrameLength = 40960;
// Bytes of a frame before its payload: length, tag, sequence number, flags.
constexpr size_t kFrameHeaderSize = 11;

struct KMessage {
  uint32_t toFrom;    // destination of an outgoing message, source of a received one
  uint32_t appID;     // application id of the connection that received it
  uint8_t allocType;  // KAllocType
  // len (16), tag (4 bytes), Seq (32), flags (8); the first byte of the frame
  uint8_t header[kFrameHeaderSize];

  // In memory the payload's length; on the wire (just before sending) payload + 9.
  uint16_t Len() const { return commlib::LoadLE16(header + 0); }
  void SetLen(uint16_t v) { commlib::StoreLE16(header + 0, v); }
  bool HasTag() const { return std::memcmp(header + 2, kFrameTag, 4) == 0; }
  void StampTag() { std::memcpy(header + 2, kFrameTag, 4); }
  void ClearTag() { std::memset(header + 2, 0, 4); }
  uint32_t Seq() const { return commlib::LoadLE32(header + 6); }
  void SetSeq(uint32_t v) { commlib::StoreLE32(header + 6, v); }
  uint8_t Flags() const { return header[10]; }
  void SetFlags(uint8_t v) { header[10] = v; }

  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + sizeof(KMessage); }
  const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(KMessage); }
  // Callers make sure the payload holds at least 2 bytes.
  uint16_t MsgId() const { return commlib::LoadLE16(Payload()); }
  void SetMsgId(uint16_t id) { commlib::StoreLE16(Payload(), id); }
  // The whole first 32-bit word, or 0 when the payload is shorter.
  uint32_t FirstWord() const { return Len() >= 4 ? commlib::LoadLE32(Payload()) : 0; }
  uint8_t* Frame() { return header; }
};
static_assert(offsetof(KMessage, toFrom) == 0 && offsetof(KMessage, appID) == 4);
static_assert(offsetof(KMessage, allocType) == 8 && offsetof(KMessage, header) == 9);
static_assert(sizeof(KMessage) == 20, "payload starts at offset 20");
