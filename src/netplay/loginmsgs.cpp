/*
 * Gives each login message its size, its writer and its reader, and checks received images before
 * they are decoded. Size, WriteBody and ReadBody of a class describe the same fields and must
 * change together: the same order, widths and text limits. TQNLoginMsg extends the ticket
 * message's body, and TQNLoginReplyMsg nests two status records and a key. The reply readers test
 * the length field against the bytes at hand before they touch the fields.
 */
#include "netplay/loginmsgs.h"

#include <algorithm>
#include <cstring>

namespace {

// Two bytes of count plus the characters, without a terminator: "abc" takes 5. The limit must
// equal the one given to PutString for the same field.
uint16_t TextSize(const char* text, size_t max) { return uint16_t(2 + strnlen(text, max)); }

// A whole message with the 12-byte header whose length field fits the image.
bool WholeMessage(const uint8_t* image, size_t size) {
  if (!image || size < TQNMsgBase::kHeaderSize) return false;
  uint16_t length = tqn::GetBE16(image + 2);
  // Bytes after the message are tolerated: a length of 30 in a 40-byte image passes, a length of
  // 50 does not.
  return length >= TQNMsgBase::kHeaderSize && length <= size;
}

}  // namespace

void CopyBounded(char* dest, size_t capacity, const char* text) {
  if (!dest || capacity == 0) return;
  // Reads no more than capacity - 1 characters, so a longer text need not be terminated within
  // that range. With a capacity of 80, a text of 100 characters keeps 79.
  size_t n = text ? strnlen(text, capacity - 1) : 0;
  if (n) std::memcpy(dest, text, n);
  dest[n] = 0;
}

TQNKeyMsg::TQNKeyMsg(const uint8_t* bytes, uint16_t length) : TQNMsgBase(0) {
  keyLength = std::min<uint16_t>(length, kTQNSessionKeyLength);
  if (bytes && keyLength) std::memcpy(key, bytes, keyLength);
}

TQNKeyMsg::~TQNKeyMsg() { explicit_bzero(key, sizeof key); }

// Two bytes of count, the key and the 4-byte word: a 16-byte key adds 22. keyLength is public, so
// it is clamped here and in WriteBody alike to keep the two in step.
uint16_t TQNKeyMsg::Size() const { return uint16_t(TQNMsgBase::Size() + 2 + std::min<uint16_t>(keyLength, 32) + 4); }

void TQNKeyMsg::WriteBody() {
  PutBytes(key, std::min<uint16_t>(keyLength, 32));
  PutU32(word);
}

void TQNKeyMsg::ReadBody() {
  // The length comes from GetString and not from a search for a terminator, because key bytes may
  // themselves be zero.
  keyLength = GetString(reinterpret_cast<char*>(key), kTQNSessionKeyLength, true);
  word = GetU32();
}

uint16_t TQNStatusRecord::Size() const {
  return uint16_t(TQNMsgBase::Size() + 12 + TextSize(code, 64) + TextSize(text, 256) + TextSize(text2, 256));
}

void TQNStatusRecord::WriteBody() {
  PutU32(value);
  PutU32(inForce);
  PutU32(time);
  PutString(code, 64);
  PutString(text, 256);
  PutString(text2, 256);
}

void TQNStatusRecord::ReadBody() {
  value = GetU32();
  inForce = GetU32();
  time = GetU32();
  GetString(code, 64, true);
  GetString(text, 256, true);
  GetString(text2, 256, true);
}

// The comparison is strict: with time 1000 the record is not in force at 1000 but is at 1001.
// Widening to 64 bits keeps times beyond 2038 positive.
bool TQNStatusRecord::InForce(int64_t now) const { return inForce != 0 && (time == 0 || int64_t(time) < now); }

uint16_t TQNTicketMsg::Size() const { return uint16_t(TQNMsgBase::Size() + TextSize(ticket, kTQNTicketLength)); }
void TQNTicketMsg::WriteBody() { PutString(ticket, kTQNTicketLength); }
void TQNTicketMsg::ReadBody() { GetString(ticket, kTQNTicketLength, true); }

uint16_t TQNLoginMsg::Size() const {
  return uint16_t(TQNTicketMsg::Size() + 2 + TextSize(keyText, kKeyTextLength) + TextSize(serviceId, kServiceIdLength) +
                  4);
}

void TQNLoginMsg::WriteBody() {
  // The ticket comes first, as in ReadBody. The qualified call is needed, since an unqualified one
  // would call this override again.
  TQNTicketMsg::WriteBody();
  PutU16(ticketKind);
  PutString(keyText, kKeyTextLength);
  PutString(serviceId, kServiceIdLength);
  PutU32(integrity);
}

void TQNLoginMsg::ReadBody() {
  TQNTicketMsg::ReadBody();
  ticketKind = GetU16();
  GetString(keyText, kKeyTextLength, true);
  GetString(serviceId, kServiceIdLength, true);
  integrity = GetU32();
}

uint16_t TQNLoginReplyMsg::Size() const {
  // The 9 is two 32-bit words and the one-byte flag; each nested record adds 2 bytes in front of
  // its own size.
  return uint16_t(TQNMsgBase::Size() + 9 + 2 + status1.Size() + 2 + status2.Size() + 2 + key.Size());
}

void TQNLoginReplyMsg::WriteBody() {
  PutU32(customerId);
  PutU32(second);
  PutBool(flag);
  PutMessage(status1);
  PutMessage(status2);
  PutMessage(key);
}

void TQNLoginReplyMsg::ReadBody() {
  customerId = GetU32();
  second = GetU32();
  flag = GetBool();
  GetMessage(status1);
  GetMessage(status2);
  GetMessage(key);
}

uint16_t TQNAaiRequestMsg::Size() const {
  return uint16_t(TQNMsgBase::Size() + TextSize(user, kFieldLength) + TextSize(password, kFieldLength) +
                  TextSize(gameName, kFieldLength));
}

void TQNAaiRequestMsg::WriteBody() {
  PutString(user, kFieldLength);
  PutString(password, kFieldLength);
  PutString(gameName, kFieldLength);
}

void TQNAaiRequestMsg::ReadBody() {
  GetString(user, kFieldLength, true);
  GetString(password, kFieldLength, true);
  GetString(gameName, kFieldLength, true);
}

bool ReadLoginReply(const uint8_t* image, size_t size, TQNLoginReplyMsg& reply) {
  // The check runs first, so an image that fails it leaves the reply untouched.
  return WholeMessage(image, size) && reply.Deserialize(image, size);
}

bool ReadTicketReply(const uint8_t* image, size_t size, TQNTicketMsg& reply) {
  return WholeMessage(image, size) && reply.Deserialize(image, size);
}

bool ReadGameVersionReply(const uint8_t* image, size_t size, char version[32]) {
  TQNMsgContainer container(image, size);
  uint16_t type, length;
  container.ReadHeader(type, length);
  if (!image || size < 4 || length < 4 || length > size) return false;
  // A payload shorter than the field is copied as far as it goes.
  size_t n = std::min<size_t>(length - 4, 32);
  std::memset(version, 0, 32);
  std::memcpy(version, image + 4, n);
  return true;
}

TQNWordsMsg::TQNWordsMsg(uint16_t t, std::vector<uint32_t> w, std::vector<uint8_t> b)
    : TQNMsgBase(t, HeaderFlagsFor(t)), words(std::move(w)), widths(std::move(b)) {
  // Missing widths become 4 and surplus ones are dropped: three words with widths {2} give {2, 4,
  // 4}. The loops below index both vectors together, so their sizes must stay equal.
  widths.resize(words.size(), 4);
}

uint16_t TQNWordsMsg::Size() const {
  size_t n = TQNMsgBase::Size();
  // Any width other than 2 counts as 4, as in the writer and reader; {2, 4, 4} adds 10 bytes.
  for (uint8_t b : widths) n += b == 2 ? 2 : 4;
  return uint16_t(n);
}

void TQNWordsMsg::WriteBody() {
  for (size_t i = 0; i < words.size(); ++i) {
    if (widths[i] == 2)
      PutU16(uint16_t(words[i]));
    else
      PutU32(words[i]);
  }
}

void TQNWordsMsg::ReadBody() {
  // The number of words is not read from the message, so the object must be constructed with as
  // many words, and the same widths, as the reply is expected to hold.
  for (size_t i = 0; i < words.size(); ++i) words[i] = widths[i] == 2 ? GetU16() : GetU32();
}
