/*
 * Carries personas between the caller's fixed-width record, a message object whose texts are all
 * terminated, and the packed image, and does the same for the persona requests and the map reply.
 * Outgoing data passes from the record through a constructor into the message, whose Size and
 * WriteBody describe the same bytes. Incoming images pass a length check before Deserialize, and
 * ToRecord then fills the caller's record. Size, writer and reader of a message must change
 * together, as the fields carry no tags and only their order and widths identify them.
 */
#include "netplay/persona.h"

#include <algorithm>
#include <cstring>

#include "netplay/loginmsgs.h"

namespace {

// The fixed fields of a persona take 49 bytes; its size has always counted 52.
constexpr uint16_t kPersonaFixedCounted = 52;
// Eleven 32-bit fields (44), two 16-bit fields (4) and the one-byte flagB make 49. A field added
// to WriteFields must be added here too.
constexpr uint16_t kPersonaFixedTaken = 49;

// Two bytes plus the characters, without a terminator: "abc" counts 5 and an empty text 2. The
// limit must be the one given to PutString for the same text, or size and body disagree.
uint16_t TextSize(const char* text, size_t max) { return uint16_t(2 + strnlen(text, max)); }

// A record's text field into a message's text (capacity + 1 bytes): at most `capacity`
// characters, as many as the field holds before its end or its terminator.
void FromField(char* dest, size_t capacity, const char* field, size_t fieldSize) {
  // The smaller bound matters both ways: a 36-byte name field yields at most 32 characters, while
  // textB may fill all 512 bytes with no terminator to stop at.
  size_t n = strnlen(field, std::min(capacity, fieldSize));
  std::memcpy(dest, field, n);
  dest[n] = 0;
}

// A message's text into a record's field: terminated when shorter than the field, the rest zeroed.
void ToField(char* field, size_t fieldSize, const char* text) {
  // A 32-character name in its 36-byte field stays terminated; a 512-character textB fills its
  // field and gets no terminator.
  size_t n = strnlen(text, fieldSize);
  std::memset(field, 0, fieldSize);
  std::memcpy(field, text, n);
}

// The big-endian length at offset 2 counts the header as well. Bytes after the announced length
// are accepted, but a length below the header size or beyond the image is refused. The size test
// comes first so that the length bytes exist when they are read.
bool WholeMessage(const uint8_t* image, size_t size) {
  if (!image || size < TQNMsgBase::kHeaderSize) return false;
  uint16_t length = tqn::GetBE16(image + 2);
  return length >= TQNMsgBase::kHeaderSize && length <= size;
}

// One entry of the persona map, a nested message without a header.
class MapEntryMsg : public TQNMsgBase {
 public:
  // Keeps a reference, not a copy, so reading fills the caller's entry directly and the entry must
  // outlive this object.
  explicit MapEntryMsg(TQNPersonaMapEntry& e) : TQNMsgBase(0), e_(e) { hasHeader = false; }
  uint16_t Size() const override { return uint16_t(16 + TextSize(e_.personaName, TQNPersonaMsg::kNameLength)); }
  void WriteBody() override {
    PutU32(e_.customerId);
    PutU32(e_.gameUserId);
    PutU32(e_.shardId);
    PutU32(e_.value);
    PutString(e_.personaName, TQNPersonaMsg::kNameLength);
  }
  void ReadBody() override {
    e_.customerId = GetU32();
    e_.gameUserId = GetU32();
    e_.shardId = GetU32();
    e_.value = GetU32();
    GetString(e_.personaName, TQNPersonaMsg::kNameLength, true);
  }

 private:
  TQNPersonaMapEntry& e_;
};

}  // namespace

TQNPersonaMsg::TQNPersonaMsg(const TQNPersonaRecord& r, uint16_t t) : TQNMsgBase(t) {
  customerId = r.customerId;
  FromField(personaName, kNameLength, r.personaName, sizeof r.personaName);
  value1 = r.value1;
  value2 = r.value2;
  value3 = r.value3;
  value4 = r.value4;
  gameUserId = r.gameUserId;
  // Any nonzero value becomes 1, here and again when the field is written or read.
  flagA = r.flagA ? 1 : 0;
  value5 = r.value5;
  FromField(textA, kTextALength, r.textA, sizeof r.textA);
  value6 = r.value6;
  value7 = r.value7;
  FromField(textB, kTextBLength, r.textB, sizeof r.textB);
  FromField(textC, kTextCLength, r.textC, sizeof r.textC);
  FromField(textD, kTextDLength, r.textD, sizeof r.textD);
  flagB = r.flagB != 0;
  value8 = r.value8;
  FromField(textE, kTextELength, r.textE, sizeof r.textE);
  value9 = r.value9;
  shardId = r.shardId;
}

void TQNPersonaMsg::ToRecord(TQNPersonaRecord& r) const {
  r.customerId = customerId;
  ToField(r.personaName, sizeof r.personaName, personaName);
  r.value1 = value1;
  r.value2 = value2;
  r.value3 = value3;
  r.value4 = value4;
  r.gameUserId = gameUserId;
  r.flagA = flagA;
  r.value5 = value5;
  ToField(r.textA, sizeof r.textA, textA);
  r.value6 = value6;
  r.value7 = value7;
  ToField(r.textB, sizeof r.textB, textB);
  ToField(r.textC, sizeof r.textC, textC);
  ToField(r.textD, sizeof r.textD, textD);
  r.flagB = flagB ? 1 : 0;
  r.value8 = value8;
  ToField(r.textE, sizeof r.textE, textE);
  r.value9 = value9;
  r.shardId = shardId;
}

uint16_t TQNPersonaMsg::FieldsSize() const {
  return uint16_t(kPersonaFixedTaken + TextSize(personaName, kNameLength) + TextSize(textA, kTextALength) +
                  TextSize(textB, kTextBLength) + TextSize(textC, kTextCLength) + TextSize(textD, kTextDLength) +
                  TextSize(textE, kTextELength));
}

// With all six texts empty this adds 49 + 12 + 3 = 64 bytes to the base size.
uint16_t TQNPersonaMsg::Size() const {
  return uint16_t(TQNMsgBase::Size() + FieldsSize() + (kPersonaFixedCounted - kPersonaFixedTaken));
}

void TQNPersonaMsg::WriteFields() {
  PutU32(customerId);
  PutString(personaName, kNameLength);
  PutU32(value1);
  PutU32(value2);
  PutU32(value3);
  PutU32(value4);
  PutU32(gameUserId);
  PutU16(flagA ? 1 : 0);
  PutU32(value5);
  PutString(textA, kTextALength);
  PutU32(value6);
  PutU32(value7);
  PutString(textB, kTextBLength);
  PutString(textC, kTextCLength);
  PutString(textD, kTextDLength);
  PutBool(flagB);
  PutU32(value8);
  PutString(textE, kTextELength);
  PutU16(value9);
  PutU32(shardId);
}

// The three zeros make the body as long as Size announces.
void TQNPersonaMsg::WriteBody() {
  WriteFields();
  const uint8_t zeros[3] = {};
  PutRaw(zeros, sizeof zeros);
}

void TQNPersonaMsg::ReadBody() {
  customerId = GetU32();
  GetString(personaName, kNameLength, true);
  value1 = GetU32();
  value2 = GetU32();
  value3 = GetU32();
  value4 = GetU32();
  gameUserId = GetU32();
  flagA = GetU16() ? 1 : 0;
  value5 = GetU32();
  GetString(textA, kTextALength, true);
  value6 = GetU32();
  value7 = GetU32();
  GetString(textB, kTextBLength, true);
  GetString(textC, kTextCLength, true);
  GetString(textD, kTextDLength, true);
  flagB = GetBool();
  value8 = GetU32();
  GetString(textE, kTextELength, true);
  value9 = GetU16();
  shardId = GetU32();
}

TQNPersonaCreateMsg::TQNPersonaCreateMsg(const TQNPersonaRecord& record, const char* game)
    : TQNPersonaMsg(record, TQN_MSG_CREATE_PERSONA) {
  CopyBounded(gameName, sizeof gameName, game);
}

// Builds on FieldsSize instead of the persona's Size, so the three extra bytes are counted once,
// after the game name.
uint16_t TQNPersonaCreateMsg::Size() const {
  return uint16_t(TQNMsgBase::Size() + FieldsSize() + TextSize(gameName, kGameNameLength) +
                  (kPersonaFixedCounted - kPersonaFixedTaken));
}

void TQNPersonaCreateMsg::WriteBody() {
  // Calling the persona's WriteBody here would put its zeros before the game name, where the
  // reader expects the text.
  WriteFields();
  PutString(gameName, kGameNameLength);
  const uint8_t zeros[3] = {};
  PutRaw(zeros, sizeof zeros);
}

void TQNPersonaCreateMsg::ReadBody() {
  // Works because the persona's reader stops right after shardId, which is where the game name
  // starts.
  TQNPersonaMsg::ReadBody();
  GetString(gameName, kGameNameLength, true);
}

uint16_t TQNPersonaQueryMsg::Size() const {
  uint16_t n = uint16_t(TQNMsgBase::Size() + 4 + TextSize(gameName, kGameNameLength));
  // Size, WriteBody and ReadBody test the same type, so it must not change between sizing and
  // writing. For other types a read leaves personaName as it was.
  if (type == TQN_MSG_PERSONA_INFO) n = uint16_t(n + TextSize(personaName, TQNPersonaMsg::kNameLength));
  return n;
}

void TQNPersonaQueryMsg::WriteBody() {
  PutU32(id);
  PutString(gameName, kGameNameLength);
  if (type == TQN_MSG_PERSONA_INFO) PutString(personaName, TQNPersonaMsg::kNameLength);
}

void TQNPersonaQueryMsg::ReadBody() {
  id = GetU32();
  GetString(gameName, kGameNameLength, true);
  if (type == TQN_MSG_PERSONA_INFO) GetString(personaName, TQNPersonaMsg::kNameLength, true);
}

uint16_t TQNPersonaMapMsg::Size() const {
  // The count takes 2 bytes and the maximum 1. Each entry adds 2 bytes to its own size: a
  // five-character name gives 2 + 16 + 7 = 25.
  size_t n = TQNMsgBase::Size() + 2 + 1;
  for (const TQNPersonaMapEntry& e : entries)
    n += 2 + 16 + TextSize(e.personaName, TQNPersonaMsg::kNameLength);
  return uint16_t(n);
}

void TQNPersonaMapMsg::WriteBody() {
  PutU16(uint16_t(entries.size()));
  for (TQNPersonaMapEntry& e : entries) {
    MapEntryMsg m(e);
    PutMessage(m);
  }
  PutRaw(&maximum, 1);
}

void TQNPersonaMapMsg::ReadBody() {
  // Drops entries of an earlier read, so a reused message does not accumulate them.
  entries.clear();
  const uint16_t n = GetU16();
  // A count the body cannot hold ends the read at the first entry that runs past it.
  for (uint16_t i = 0; i < n && !ReadFailed(); ++i) {
    TQNPersonaMapEntry e;
    MapEntryMsg m(e);
    GetMessage(m);
    // An entry cut off midway is not kept, though the complete ones before it stay in the list;
    // callers must go by the reader's result.
    if (!ReadFailed()) entries.push_back(e);
  }
  GetRaw(&maximum, 1);
}

// The length check runs first, so a null or short image never reaches Deserialize. After a failure
// msg may be partly overwritten.
bool ReadPersonaMsg(const uint8_t* image, size_t size, TQNPersonaMsg& msg) {
  return WholeMessage(image, size) && msg.Deserialize(image, size);
}

bool ReadPersonaMap(const uint8_t* image, size_t size, TQNPersonaMapMsg& msg) {
  return WholeMessage(image, size) && msg.Deserialize(image, size);
}

bool ReadReplyWord(const uint8_t* image, size_t size, int bytes, uint32_t& word) {
  // Only 2 selects a 16-bit word; every other value of bytes reads 32 bits. On failure word keeps
  // its old value.
  TQNWordsMsg m(0, {0}, {uint8_t(bytes == 2 ? 2 : 4)});
  if (!WholeMessage(image, size) || !m.Deserialize(image, size)) return false;
  word = m.words[0];
  return true;
}
