// The stand-in login server's SQLite store, which the lobby stand-in shares: accounts (with a
// verifier in place of the password), the tickets issued and taken, the session keys of accepted
// logins (keyed by the MD5 digest of the key's bytes, which is what a lobby server is sent), the
// games' current versions, and the replies that tests script in place of the server's own.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace logins {

struct Account {
  int64_t customerId = 0;
  std::string name;
  std::string verifier;
  // The two status records of the login reply: a flag and a time (seconds since 1970, 0 none).
  uint32_t status1Flag = 0, status1Time = 0, status2Flag = 0, status2Time = 0;
  // A reply type that every login of the account gets instead of acceptance (0: none).
  uint16_t refusal = 0;
  // The integrity value the account's client must send; none: any.
  std::optional<uint32_t> integrity;
};

// A persona: its game user id, owner, game, shard and name, and the record the client last sent
// for it (the fields the server does not read travel in it; empty for a seeded persona).
struct PersonaRow {
  int64_t gameUserId = 0;
  int64_t customerId = 0;
  std::string game;
  uint32_t shardId = 0;
  std::string name;
  std::vector<uint8_t> record;
};

// A scripted reply: `send` framed under `replyType` when it is given, else sent as it stands;
// then the connection is closed or left silent.
struct Scripted {
  std::optional<uint16_t> replyType;
  std::vector<uint8_t> send;
  bool thenSilent = false;
};

// Calls `line` with each seed line's kind and the rest of its words (comments and blank lines
// skipped); false, with the line named on stderr, when the file cannot be read or `line` refuses.
bool ForEachSeedLine(const std::string& file,
                     const std::function<bool(const std::string& kind, std::istringstream& words)>& line);

class Store {
 public:
  ~Store();
  // Opens (or creates) the file and its tables; false with a message on stderr.
  bool Open(const std::string& path);
  // Adds or updates the accounts and games of a seed file:
  //   account NAME PASSWORD CUSTOMER_ID
  //   game NAME VERSION
  //   persona ACCOUNT GAME GAME_USER_ID SHARD_ID NAME (the rest of the line)
  // Blank lines and lines starting with '#' are skipped. False on a malformed line.
  bool Seed(const std::string& file);

  std::optional<Account> AccountByName(const std::string& name);
  std::optional<Account> AccountById(int64_t customerId);
  // Records a ticket; false when it was recorded before (a replay).
  bool RecordTicket(const std::string& ticket, int64_t customerId, int kind, int64_t issued, int64_t expires);
  // Takes an unused, unexpired ticket of `kind`: its account's id, or none.
  std::optional<int64_t> TakeTicket(const std::string& ticket, int kind, int64_t now);
  bool StoreSessionKey(const uint8_t digest[16], const uint8_t* key, size_t length, int64_t customerId, int64_t now);
  // The session key of an accepted login, found by the MD5 digest of its bytes.
  std::optional<std::vector<uint8_t>> SessionKey(const uint8_t digest[16]);
  std::optional<std::string> GameVersion(const std::string& game);
  // The first scripted reply for `request` still to be given; its count is taken down.
  std::optional<Scripted> NextScripted(uint16_t request);

  // A customer's personas of one game (every game when `game` is empty), by game user id.
  std::vector<PersonaRow> Personas(int64_t customerId, const std::string& game);
  std::optional<PersonaRow> PersonaById(int64_t gameUserId);
  std::optional<PersonaRow> PersonaByName(const std::string& name, const std::string& game);
  // Adds a persona under the next free game user id: that id, or none when the name is taken.
  std::optional<int64_t> AddPersona(const PersonaRow& persona);
  // Each false when the customer has no such persona.
  bool UpdatePersonaRecord(int64_t customerId, int64_t gameUserId, const std::vector<uint8_t>& record);
  bool DeletePersona(int64_t customerId, int64_t gameUserId);

 private:
  bool Exec(const char* sql);
  std::optional<Account> ReadAccount(sqlite3_stmt* st);
  bool OpenPersonas();
  bool SeedPersona(std::istringstream& words);
  std::mutex lock_;
  sqlite3* db_ = nullptr;
};

}  // namespace logins
