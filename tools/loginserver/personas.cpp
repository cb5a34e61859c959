// The stand-in's persona desk on base + 2: a customer's persona list, one persona by id or name,
// selecting and logging out, creation (with the name checks and limits a real server makes),
// update, deletion and the persona map. Each request it answers is named in its log.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "netplay/loginmsgs.h"
#include "netplay/persona.h"
#include "server.h"

namespace logins {
namespace {

// What a customer may hold, in all and on one shard.
constexpr uint32_t kMaxPersonas = 4;
constexpr uint32_t kMaxPersonasPerShard = 3;
// Names no persona may take.
constexpr const char* kReserved[] = {"admin", "moderator", "system", "caldrevo"};

std::vector<uint8_t> Only(uint16_t type) { return TQNWordsMsg(type, {}).Serialize(); }
std::vector<uint8_t> WithWord(uint16_t type, uint32_t word) { return TQNWordsMsg(type, {word}).Serialize(); }

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The record as the store keeps it, with the server's own fields over the carried ones.
TQNPersonaRecord RecordOf(const PersonaRow& p) {
  // The zeros matter when the stored bytes do not have the record's size: the copy is then skipped
  // and only the server's fields below are filled.
  TQNPersonaRecord r;
  std::memset(&r, 0, sizeof r);
  if (p.record.size() == sizeof r) std::memcpy(&r, p.record.data(), sizeof r);
  r.customerId = uint32_t(p.customerId);
  r.gameUserId = uint32_t(p.gameUserId);
  r.shardId = p.shardId;
  // The whole field is cleared first, so a shorter name leaves no tail of the name carried in the
  // stored record.
  std::memset(r.personaName, 0, sizeof r.personaName);
  std::memcpy(r.personaName, p.name.data(), std::min<size_t>(p.name.size(), TQNPersonaMsg::kNameLength));
  return r;
}

// The record's memory image, which RecordOf takes back only at the same size. A change to the
// struct's size therefore makes it ignore records stored earlier.
std::vector<uint8_t> RecordBytes(const TQNPersonaRecord& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

std::vector<uint8_t> PersonaReply(const PersonaRow& p, uint16_t type = TQN_MSG_PERSONA) {
  return TQNPersonaMsg(RecordOf(p), type).Serialize();
}

// Refuses an empty name, a space at either end and any character outside letters, digits, space,
// underscore and hyphen: "Red Fox-2" passes, "Red.Fox" does not. Length is not looked at.
bool NameCharactersValid(const std::string& name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  // Taken as unsigned char because isalnum is not defined for the negative values that bytes above
  // 0x7f can have as plain char.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != ' ' && c != '_' && c != '-') return false;
  return true;
}

// Compares whole names without regard to case: "Admin" is reserved, "admin2" is not.
bool NameReserved(const std::string& name) {
  for (const char* word : kReserved)
    if (strcasecmp(name.c_str(), word) == 0) return true;
  return false;
}

// False when the bytes do not deserialize; the cases of Personas then break out to the shared log
// line and empty reply at its end.
template <class Msg>
bool Read(Msg& msg, const std::vector<uint8_t>& request) {
  return msg.Deserialize(request.data(), request.size());
}

}  // namespace

// Answer asks this before it calls Personas, so the list must match the cases there: a type
// missing here never gets to Personas through Answer.
bool Server::IsPersonaRequest(uint16_t type) {
  switch (type) {
    case TQN_MSG_FIRST_PERSONA:
    case TQN_MSG_SELECT_PERSONA:
    case TQN_MSG_CREATE_PERSONA:
    case TQN_MSG_UPDATE_PERSONA:
    case TQN_MSG_LOGOUT_PERSONA:
    case TQN_MSG_DELETE_PERSONA:
    case TQN_MSG_PERSONA_INFO:
    case TQN_MSG_PERSONA_MAPS: return true;
    default: return false;
  }
}

// Each case reads the request into its message, asks the store, logs the outcome and returns
// serialized bytes. Leaving the switch by break means the request could not be read.
std::vector<uint8_t> Server::Personas(uint16_t type, const std::vector<uint8_t>& request) {
  switch (type) {
    case TQN_MSG_FIRST_PERSONA: {
      TQNPersonaQueryMsg q(type);
      if (!Read(q, request)) break;
      if (!store_.AccountById(q.id)) {
        std::printf("loginserver: persona: 0x502 personas of customer %u: no such customer\n", q.id);
        return Only(TQN_MSG_USER_NOT_FOUND);
      }
      if (!store_.GameVersion(q.gameName)) {
        std::printf("loginserver: persona: 0x502 personas of customer %u: no game %s\n", q.id, q.gameName);
        return Only(TQN_MSG_GAME_NOT_FOUND);
      }
      const std::vector<PersonaRow> rows = store_.Personas(q.id, q.gameName);
      std::printf("loginserver: persona: 0x502 personas of customer %u in %s: %zu", q.id, q.gameName, rows.size());
      // The count and the persona records are separate messages laid one after another in a single
      // buffer, so two personas make three messages.
      std::vector<uint8_t> reply = TQNWordsMsg(TQN_MSG_PERSONA_COUNT, {uint32_t(rows.size())}, {2}).Serialize();
      for (const PersonaRow& p : rows) {
        std::printf(", %lld \"%s\"", static_cast<long long>(p.gameUserId), p.name.c_str());
        Append(reply, PersonaReply(p));
      }
      std::printf("\n");
      return reply;
    }
    case TQN_MSG_SELECT_PERSONA:
    case TQN_MSG_LOGOUT_PERSONA: {
      TQNWordsMsg q(type, {0, 0, 0});
      if (!Read(q, request)) break;
      std::optional<PersonaRow> p = store_.PersonaById(q.words[1]);
      // A persona that belongs to another customer is answered like one that does not exist.
      // Selecting and logging out only look the persona up; no state is changed here.
      const bool known = p && p->customerId == q.words[0];
      std::printf("loginserver: persona: 0x%x %s persona %u of customer %u%s\n", type,
                  type == TQN_MSG_SELECT_PERSONA ? "select" : "log out", q.words[1], q.words[0],
                  known ? "" : ": no such persona");
      return Only(known ? uint16_t(TQN_MSG_OK) : uint16_t(TQN_MSG_PERSONA_LIMIT));
    }
    case TQN_MSG_PERSONA_INFO: {
      TQNPersonaQueryMsg q(type);
      if (!Read(q, request)) break;
      // A nonzero id decides alone; the name and the game count only when the id is 0.
      std::optional<PersonaRow> p = q.id ? store_.PersonaById(q.id) : store_.PersonaByName(q.personaName, q.gameName);
      if (q.id)
        std::printf("loginserver: persona: 0x519 persona %u%s\n", q.id, p ? "" : ": none");
      else
        std::printf("loginserver: persona: 0x519 persona \"%s\" in %s%s\n", q.personaName, q.gameName,
                    p ? "" : ": none");
      return p ? PersonaReply(*p) : Only(TQN_MSG_USER_NOT_FOUND);
    }
    case TQN_MSG_CREATE_PERSONA: {
      TQNPersonaCreateMsg q;
      if (!Read(q, request)) break;
      const std::string name = q.personaName;
      std::printf("loginserver: persona: 0x507 create \"%s\" in %s on shard %u for customer %u: ", name.c_str(),
                  q.gameName, q.shardId, q.customerId);
      // Zero means no refusal so far; any other value is the type of the reply. The number is sent
      // only with the two limit refusals.
      uint16_t refusal = 0;
      uint32_t number = 0;
      std::vector<PersonaRow> owned;
      // The first check that fails decides the reply, so a bad name from an unknown customer is
      // answered as an unknown customer. The list fetched for the total limit is used again for
      // the shard count.
      if (!store_.AccountById(q.customerId)) {
        refusal = TQN_MSG_USER_NOT_FOUND;
      } else if (!NameCharactersValid(name)) {
        refusal = TQN_MSG_NAME_INVALID;
      } else if (NameReserved(name)) {
        refusal = TQN_MSG_NAME_RESERVED;
      } else if ((owned = store_.Personas(q.customerId, "")).size() >= kMaxPersonas) {
        refusal = TQN_MSG_PERSONA_LIMIT;
        number = kMaxPersonas;
      } else {
        uint32_t onShard = 0;
        // Each match adds 1. With three personas on shard 5, a fourth there is refused with the
        // number 3, while one on shard 6 goes through; a customer with four was already stopped by
        // the total.
        for (const PersonaRow& p : owned) onShard += p.shardId == q.shardId;
        if (onShard >= kMaxPersonasPerShard) {
          refusal = TQN_MSG_SHARD_LIMIT;
          number = kMaxPersonasPerShard;
        }
      }
      if (!refusal) {
        TQNPersonaRecord record;
        // Cleared first so that bytes ToRecord does not set, padding included, reach the store as
        // zeros and not as whatever the stack held.
        std::memset(&record, 0, sizeof record);
        q.ToRecord(record);
        PersonaRow row{0, q.customerId, q.gameName, q.shardId, name, RecordBytes(record)};
        if (std::optional<int64_t> id = store_.AddPersona(row)) {
          // The row was built with id 0. The new id must go in before the reply is made, since
          // RecordOf takes gameUserId from the row.
          row.gameUserId = *id;
          std::printf("game user id %lld\n", static_cast<long long>(*id));
          return PersonaReply(row, TQN_MSG_PERSONA_CREATED);
        }
        // AddPersona gives no reason when it returns no id, so every such failure is reported as a
        // duplicate.
        refusal = TQN_MSG_DUPLICATE;
      }
      std::printf("refused with 0x%x\n", refusal);
      return refusal == TQN_MSG_PERSONA_LIMIT || refusal == TQN_MSG_SHARD_LIMIT ? WithWord(refusal, number)
                                                                                 : Only(refusal);
    }
    case TQN_MSG_UPDATE_PERSONA: {
      TQNPersonaMsg q;
      if (!Read(q, request)) break;
      // The carried fields change; the name, owner and shard are the server's.
      TQNPersonaRecord record;
      std::memset(&record, 0, sizeof record);
      q.ToRecord(record);
      // The name, ids and shard inside the client's record go to the store with it, but RecordOf
      // writes the row's own values over them whenever the record is sent.
      const bool known = store_.UpdatePersonaRecord(q.customerId, q.gameUserId, RecordBytes(record));
      std::printf("loginserver: persona: 0x509 update persona %u of customer %u%s\n", q.gameUserId, q.customerId,
                  known ? "" : ": no such persona");
      return Only(known ? uint16_t(TQN_MSG_OK) : uint16_t(TQN_MSG_USER_NOT_FOUND));
    }
    case TQN_MSG_DELETE_PERSONA: {
      TQNWordsMsg q(type, {0, 0});
      if (!Read(q, request)) break;
      const bool known = store_.DeletePersona(q.words[0], q.words[1]);
      std::printf("loginserver: persona: 0x512 delete persona %u of customer %u%s\n", q.words[1], q.words[0],
                  known ? "" : ": no such persona");
      return Only(known ? uint16_t(TQN_MSG_PERSONA_DELETED) : uint16_t(TQN_MSG_USER_NOT_FOUND));
    }
    case TQN_MSG_PERSONA_MAPS: {
      TQNWordsMsg q(type, {0});
      if (!Read(q, request)) break;
      if (!store_.AccountById(q.words[0])) {
        std::printf("loginserver: persona: 0x532 persona map of customer %u: no such customer\n", q.words[0]);
        return Only(TQN_MSG_USER_NOT_FOUND);
      }
      TQNPersonaMapMsg map;
      // The maximum travels as one byte, so kMaxPersonas must not go above 255.
      map.maximum = uint8_t(kMaxPersonas);
      for (const PersonaRow& p : store_.Personas(q.words[0], "")) {
        TQNPersonaMapEntry e;
        e.customerId = uint32_t(p.customerId);
        e.gameUserId = uint32_t(p.gameUserId);
        e.shardId = p.shardId;
        // The other fields come from the row; this one comes from the carried record, and is 0
        // when the stored bytes do not have the record's size.
        e.value = RecordOf(p).value2;
        CopyBounded(e.personaName, sizeof e.personaName, p.name.c_str());
        map.entries.push_back(e);
      }
      std::printf("loginserver: persona: 0x532 persona map of customer %u: %zu personas (max %u)\n", q.words[0],
                  map.entries.size(), kMaxPersonas);
      return map.Serialize();
    }
  }
  // The empty result makes Answer send nothing, so the client just sees the connection close.
  std::printf("loginserver: persona: the request 0x%x does not read\n", type);
  return {};
}

}  // namespace logins
