// Mail kept by the login server, reached on its mail port (base + 1) in the short container form
// {u16 type, u16 length, payload}: the records the mail operations take and fill, and the one
// mail layout that the client's sender and reader and the stand-in server share. Every number on
// the wire is big-endian; nothing here trusts a count or a length it did not check against the
// bytes that arrived.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum TQNMailMsgType : uint16_t {
  TQN_MSG_MAIL_SEND = 0x523,
  TQN_MSG_MAIL_READ = 0x524,
  TQN_MSG_MAIL_DELETE = 0x525,
  TQN_MSG_MAIL_IDS = 0x526,
  TQN_MSG_MAIL = 0x619,
  TQN_MSG_MAIL_SENT = 0x61A,
  TQN_MSG_MAIL_ID_LIST = 0x61B,
};

// The mail ids one TQNGetMail keeps; a longer list is cut.
constexpr size_t kTQNMaxMailIds = 1024;
// Subject bytes on the wire, and body bytes (a terminator included when it fits).
constexpr size_t kTQNMailSubjectLength = 80;
constexpr size_t kTQNMailBodyLength = 2048;
// The mail layout's fixed part: from id, second word, mail value, subject, k, L.
constexpr size_t kTQNMailFixedSize = 96;

// A mail to send.
struct TQNMailOut {
  uint32_t fromId;
  const uint32_t* toIds;  // ended by an id 0
  const char* subject;    // may be null; at most 80 characters are sent
  const char* body;       // may be null (sent as empty); at most 2047 characters and the terminator
  uint32_t mailValue;     // passed through, never looked at
};

// A mail as read back. `body` and `bodySize` are the caller's: the body's text is cut to fit
// bodySize - 1 characters and always terminated; a null body (or a size of 0) takes no text.
// A buffer of kTQNMailBodyLength + 1 bytes never cuts.
struct TQNMailIn {
  uint32_t mailId;
  uint32_t fromId;
  char senderText[33];  // "User %d" of fromId
  char subject[83];     // the 80 subject bytes, terminated only when shorter
  uint32_t serverWord;
  uint32_t mailValue;
  uint16_t readFlag;  // 1 once read
  uint8_t spare[2];
  char* body;
  size_t bodySize;
};

// The mail layout's fields as they stand on the wire (recipients and body still in place).
struct TQNMailWire {
  uint32_t fromId = 0;
  uint32_t serverWord = 0;
  uint32_t mailValue = 0;
  const uint8_t* subject = nullptr;  // 80 bytes
  uint16_t recipientCount = 0;       // k
  uint16_t bodyLength = 0;           // L
  const uint8_t* recipients = nullptr;  // k big-endian words
  const uint8_t* body = nullptr;        // L bytes
};

// The layout with `count` recipients and a body of `bodyLength` bytes (at most 2048, cut at the
// text's terminator), then `trailing` zero bytes. Empty when it would not fit a short container.
std::vector<uint8_t> WriteMailLayout(uint32_t fromId, uint32_t serverWord, uint32_t mailValue, const char* subject,
                                     const uint32_t* recipients, size_t count, const char* body, size_t bodyLength,
                                     size_t trailing);
// Reads the layout from a payload of `size` bytes; false when the payload is shorter than the
// fixed part or than its k recipients and L body bytes.
bool ReadMailLayout(const uint8_t* payload, size_t size, TQNMailWire& mail);
