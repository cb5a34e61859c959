// The login protocol's messages with their 12-byte header: the session key record, the status
// record, the ticket reply, the login request and reply and the AAI request; and the readers of
// the login server's replies. Writers and readers alike serve the client and the stand-in server.
// Every text field keeps a bounded number of characters, cut when longer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "netplay/tqn_serialize.h"
#include "netplay/tqnlogin.h"

enum TQNLoginMsgType : uint16_t {
  TQN_MSG_LOGIN = 0x501,
  TQN_MSG_AAI_REQUEST = 0x530,
  TQN_MSG_OK = 0x207,         // a request done, nothing to tell
  TQN_MSG_DUPLICATE = 0x20A,  // refused: it is there already
  TQN_MSG_LOGIN_OK = 0x601,
  TQN_MSG_USER_NOT_FOUND = 0x602,
  TQN_MSG_NOT_AUTHORIZED = 0x610,
  TQN_MSG_TICKET = 0x620,
  TQN_MSG_AUTH_DENIED = 0x623,
  TQN_MSG_CRC_MISMATCH = 0x637,
  // Short container form {u16 type, u16 length, payload}.
  TQN_MSG_GAME_VERSION = 0x21F,
};

// A session key: counted key bytes (at most 32 kept) and a word, 0.
class TQNKeyMsg : public TQNMsgBase {
 public:
  TQNKeyMsg() : TQNMsgBase(0) {}
  TQNKeyMsg(const uint8_t* bytes, uint16_t length);
  TQNKeyMsg(const TQNKeyMsg&) = default;
  TQNKeyMsg& operator=(const TQNKeyMsg&) = default;
  // The key does not outlive its record in memory.
  ~TQNKeyMsg() override;
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint8_t key[kTQNSessionKeyLength + 1] = {};
  uint16_t keyLength = 0;
  uint32_t word = 0;
};

// One of the two status records of a login reply.
class TQNStatusRecord : public TQNMsgBase {
 public:
  TQNStatusRecord() : TQNMsgBase(0) { hasHeader = false; }
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;
  // The flag is set and the time is 0 or before `now` (seconds since 1970 UTC).
  bool InForce(int64_t now) const;

  uint32_t value = 0;
  uint32_t inForce = 0;
  uint32_t time = 0;  // seconds since 1970 UTC; 0 for none
  char code[65] = {};
  char text[257] = {};
  char text2[257] = {};
};

// The ticket reply 0x620, and the start of the login request.
class TQNTicketMsg : public TQNMsgBase {
 public:
  TQNTicketMsg() : TQNMsgBase(TQN_MSG_TICKET) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  char ticket[kTQNTicketBufferSize] = {};
};

// The login request 0x501.
class TQNLoginMsg : public TQNTicketMsg {
 public:
  static constexpr size_t kKeyTextLength = 512;
  static constexpr size_t kServiceIdLength = 64;

  TQNLoginMsg() { type = TQN_MSG_LOGIN; }
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint16_t ticketKind = 0;  // 0 from the ticket library, 1 from the AAI server
  char keyText[kKeyTextLength + 1] = {};
  char serviceId[kServiceIdLength + 1] = {};
  uint32_t integrity = 0;
};

// The login reply 0x601.
class TQNLoginReplyMsg : public TQNMsgBase {
 public:
  TQNLoginReplyMsg() : TQNMsgBase(TQN_MSG_LOGIN_OK) { key.hasHeader = false; }
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint32_t customerId = 0;
  uint32_t second = 0;
  bool flag = false;
  TQNStatusRecord status1;
  TQNStatusRecord status2;
  TQNKeyMsg key;
};

// The AAI ticket request 0x530: user name, password and game name, at most 64 characters each.
class TQNAaiRequestMsg : public TQNMsgBase {
 public:
  static constexpr size_t kFieldLength = 64;

  TQNAaiRequestMsg() : TQNMsgBase(TQN_MSG_AAI_REQUEST) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  char user[kFieldLength + 1] = {};
  char password[kFieldLength + 1] = {};
  char gameName[kFieldLength + 1] = {};
};

// The key of the last user login and its enciphered hexadecimal text.
extern TQNKeyMsg gSessionKey;
extern char gKeyHexText[TQNLoginMsg::kKeyTextLength + 1];

// Copies at most `capacity - 1` characters and terminates; nothing for a null or empty buffer.
void CopyBounded(char* dest, size_t capacity, const char* text);

// Readers of received reply images (the whole message, header included, `size` bytes). Each
// reads nothing beyond the image: false when it is shorter than its header, its length field is
// below the header or above the image, or a field runs past the end.
bool ReadLoginReply(const uint8_t* image, size_t size, TQNLoginReplyMsg& reply);
bool ReadTicketReply(const uint8_t* image, size_t size, TQNTicketMsg& reply);
// The short-form game version reply: its payload's first 32 bytes into `version` (32 bytes),
// zero-filled where the payload is shorter. False when the image is not a whole short message.
bool ReadGameVersionReply(const uint8_t* image, size_t size, char version[32]);

// The messages whose bodies are words alone: the persona requests 0x503 and 0x50F (customer, game
// user, shard), 0x512 (customer, game user), 0x532 (customer), the buddy requests (list, remove,
// clear), the persona count reply 0x613, the one-number replies and the bare replies (0x207,
// 0x20A, 0x602) with no body at all; each word 16 or 32 bits.
class TQNWordsMsg : public TQNMsgBase {
 public:
  TQNWordsMsg(uint16_t type, std::vector<uint32_t> words, std::vector<uint8_t> widths = {});
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  std::vector<uint32_t> words;
  std::vector<uint8_t> widths;  // bytes per word, 4 when not given
};
