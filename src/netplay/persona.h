// Personas on the login server: the record the game and the library exchange, the persona message
// that carries it on the wire, the requests of the persona operations and the persona map's
// reply. Writers and readers serve the client and the stand-in server alike. Every reader is
// bounded by the image it was handed: a field that runs past it fails the read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "netplay/tqn_serialize.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqnlogin.h"

enum TQNPersonaMsgType : uint16_t {
  TQN_MSG_FIRST_PERSONA = 0x502,
  TQN_MSG_SELECT_PERSONA = 0x503,
  TQN_MSG_CREATE_PERSONA = 0x507,
  TQN_MSG_UPDATE_PERSONA = 0x509,
  TQN_MSG_LOGOUT_PERSONA = 0x50F,
  TQN_MSG_DELETE_PERSONA = 0x512,
  TQN_MSG_PERSONA_INFO = 0x519,
  TQN_MSG_PERSONA_MAPS = 0x532,
  TQN_MSG_PERSONA_CREATED = 0x601,
  TQN_MSG_PERSONA = 0x607,  // one persona, or the persona map
  TQN_MSG_PERSONA_DB_ERROR = 0x60A,
  TQN_MSG_PERSONA_DELETED = 0x60C,
  TQN_MSG_GAME_NOT_FOUND = 0x611,
  TQN_MSG_PERSONA_LIMIT = 0x612,  // also: unknown user, to select and log-out
  TQN_MSG_PERSONA_COUNT = 0x613,
  TQN_MSG_PERSONA_PROXY_ERROR = 0x621,
  TQN_MSG_DELETE_WAIT = 0x624,
  TQN_MSG_NAME_FILTHY = 0x634,
  TQN_MSG_NAME_INVALID = 0x635,
  TQN_MSG_NAME_RESERVED = 0x636,
  TQN_MSG_SHARD_LIMIT = 0x640,
  TQN_MSG_SHARD_CLOSED = 0x641,
};

// The caller's persona record, in the machine's own byte order. The library reads only the
// customer id, the name, the game user id and the shard id; the rest travels unchanged. Texts
// of 36 bytes hold at most 32 characters and are terminated; the larger ones are terminated only
// when shorter than their field.
struct TQNPersonaRecord {
  uint32_t customerId;
  char personaName[36];
  uint32_t value1, value2, value3, value4;
  uint32_t gameUserId;
  uint16_t flagA;
  uint8_t spare1[2];
  uint32_t value5;
  char textA[36];
  uint32_t value6, value7;
  char textB[512];
  char textC[256];
  char textD[2];
  uint16_t flagB;
  uint32_t value8;
  char textE[400];
  uint16_t value9;
  uint8_t spare2[2];
  uint32_t shardId;
};
static_assert(sizeof(TQNPersonaRecord) == 1296);
static_assert(offsetof(TQNPersonaRecord, personaName) == 4);
static_assert(offsetof(TQNPersonaRecord, gameUserId) == 56);
static_assert(offsetof(TQNPersonaRecord, flagA) == 60);
static_assert(offsetof(TQNPersonaRecord, value5) == 64);
static_assert(offsetof(TQNPersonaRecord, textA) == 68);
static_assert(offsetof(TQNPersonaRecord, value6) == 104);
static_assert(offsetof(TQNPersonaRecord, textB) == 112);
static_assert(offsetof(TQNPersonaRecord, textC) == 624);
static_assert(offsetof(TQNPersonaRecord, textD) == 880);
static_assert(offsetof(TQNPersonaRecord, flagB) == 882);
static_assert(offsetof(TQNPersonaRecord, value8) == 884);
static_assert(offsetof(TQNPersonaRecord, textE) == 888);
static_assert(offsetof(TQNPersonaRecord, value9) == 1288);
static_assert(offsetof(TQNPersonaRecord, shardId) == 1292);

// The persona on the wire: the reply 0x607 to the persona queries and the update request 0x509.
// Its size counts three bytes more than its fixed fields take, so its image ends in three zero
// bytes; readers stop before them.
class TQNPersonaMsg : public TQNMsgBase {
 public:
  static constexpr uint16_t kNameLength = 32, kTextALength = 32, kTextBLength = 512, kTextCLength = 256,
                            kTextDLength = 1, kTextELength = 400;

  TQNPersonaMsg() : TQNMsgBase(TQN_MSG_PERSONA) {}
  explicit TQNPersonaMsg(const TQNPersonaRecord& record, uint16_t type = TQN_MSG_PERSONA);
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;
  // Fills every field of `record` but its spare bytes; each text is terminated when shorter than
  // its field and the rest of the field is zeroed.
  void ToRecord(TQNPersonaRecord& record) const;

  uint32_t customerId = 0;
  char personaName[kNameLength + 1] = {};
  uint32_t value1 = 0, value2 = 0, value3 = 0, value4 = 0;
  uint32_t gameUserId = 0;
  uint16_t flagA = 0;
  uint32_t value5 = 0;
  char textA[kTextALength + 1] = {};
  uint32_t value6 = 0, value7 = 0;
  char textB[kTextBLength + 1] = {};
  char textC[kTextCLength + 1] = {};
  char textD[kTextDLength + 1] = {};
  bool flagB = false;
  uint32_t value8 = 0;
  char textE[kTextELength + 1] = {};
  uint16_t value9 = 0;
  uint32_t shardId = 0;

 protected:
  // The fields without the three trailing bytes.
  uint16_t FieldsSize() const;
  void WriteFields();
};

// The creation request 0x507: the persona's fields, the game name (at most 64 characters), then
// the three zero bytes.
class TQNPersonaCreateMsg : public TQNPersonaMsg {
 public:
  static constexpr uint16_t kGameNameLength = 64;

  TQNPersonaCreateMsg() { type = TQN_MSG_CREATE_PERSONA; }
  TQNPersonaCreateMsg(const TQNPersonaRecord& record, const char* gameName);
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  char gameName[kGameNameLength + 1] = {};
};

// The list request 0x502 (customer id, game name) and the info request 0x519 (game user id, game
// name, persona name).
class TQNPersonaQueryMsg : public TQNMsgBase {
 public:
  static constexpr uint16_t kGameNameLength = 64;

  explicit TQNPersonaQueryMsg(uint16_t type) : TQNMsgBase(type) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  uint32_t id = 0;  // the customer id of 0x502, the game user id of 0x519
  char gameName[kGameNameLength + 1] = {};
  char personaName[TQNPersonaMsg::kNameLength + 1] = {};  // 0x519 only
};

// One entry of the persona map.
struct TQNPersonaMapEntry {
  uint32_t customerId = 0, gameUserId = 0, shardId = 0, value = 0;
  char personaName[TQNPersonaMsg::kNameLength + 1] = {};
};

// The persona map, the reply 0x607 to 0x532: a count, the entries as nested messages, then the
// maximum number of personas the customer may hold.
class TQNPersonaMapMsg : public TQNMsgBase {
 public:
  TQNPersonaMapMsg() : TQNMsgBase(TQN_MSG_PERSONA) {}
  uint16_t Size() const override;
  void WriteBody() override;
  void ReadBody() override;

  std::vector<TQNPersonaMapEntry> entries;
  uint8_t maximum = 0;
};

// Readers of received images (header included): false when the image is not a whole message or
// a field runs past its end.
bool ReadPersonaMsg(const uint8_t* image, size_t size, TQNPersonaMsg& msg);
bool ReadPersonaMap(const uint8_t* image, size_t size, TQNPersonaMapMsg& msg);
// The first word of a reply's body (16 or 32 bits); false when the body is shorter.
bool ReadReplyWord(const uint8_t* image, size_t size, int bytes, uint32_t& word);
