/*
 * Keeps accounts, tickets, session keys, game versions, scripted replies and personas in one
 * SQLite database. Open must succeed first, as it makes the tables that the other methods prepare
 * their statements against. Seeding and the lookups and changes each hold lock_ while they use the
 * shared connection, so a change count read after a statement belongs to that statement. Rows are
 * copied into plain structs before the statement is finalised, and an absent row comes back as an
 * empty optional.
 */
#include "store.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ticket_form.h"

namespace logins {
namespace {

// WAL mode lets readers carry on while another connection writes. Two nullable columns carry
// meaning by being NULL: `integrity` then stays unset in the account, and `remaining` marks a
// scripted reply that does not run out.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS accounts (
  customer_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  verifier BLOB NOT NULL,
  status1_flag INTEGER NOT NULL DEFAULT 0,
  status1_time INTEGER NOT NULL DEFAULT 0,
  status2_flag INTEGER NOT NULL DEFAULT 0,
  status2_time INTEGER NOT NULL DEFAULT 0,
  refusal INTEGER NOT NULL DEFAULT 0,
  integrity INTEGER
);
CREATE TABLE IF NOT EXISTS tickets (
  ticket TEXT PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES accounts (customer_id),
  kind INTEGER NOT NULL,
  issued INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS session_keys (
  digest BLOB PRIMARY KEY,
  session_key BLOB NOT NULL,
  customer_id INTEGER NOT NULL REFERENCES accounts (customer_id),
  accepted INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS game_versions (
  game TEXT PRIMARY KEY COLLATE NOCASE,
  version TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scripted_replies (
  id INTEGER PRIMARY KEY,
  request INTEGER NOT NULL,
  reply_type INTEGER,
  send BLOB,
  then_silent INTEGER NOT NULL DEFAULT 0,
  remaining INTEGER
);
)sql";

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "loginserver: %s\n", sqlite3_errmsg(db));
      // Step then reports SQLITE_ERROR, so callers see a failure rather than a row.
      st_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Int(int64_t v) {
    // Placeholders are numbered from 1, so the counter goes up before use and the binds must
    // follow the order of the question marks.
    sqlite3_bind_int64(st_, ++at_, v);
    return *this;
  }
  Statement& Text(const std::string& v) {
    // The length is given, so no terminator is needed, and SQLite takes its own copy.
    sqlite3_bind_text(st_, ++at_, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(const void* data, size_t n) {
    // A null pointer binds NULL, which can happen with an empty vector. The persona record column
    // allows it, and ColumnBytes reads NULL and an empty blob alike.
    sqlite3_bind_blob(st_, ++at_, data, int(n), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  // Not for statements with RETURNING: those give SQLITE_ROW first, so their callers test Step
  // themselves.
  bool Run() { return Step() == SQLITE_DONE; }
  sqlite3_stmt* get() { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  int at_ = 0;
};

// Copies the value out, since SQLite's pointer lasts only until the next step, a type conversion
// or the finalising.
std::string ColumnBytes(sqlite3_stmt* st, int column) {
  const void* p = sqlite3_column_blob(st, column);
  return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, column))) : std::string();
}

}  // namespace

Store::~Store() {
  // A failed sqlite3_open normally leaves a handle too, which is closed here.
  if (db_) sqlite3_close(db_);
}

// Runs all the statements in the text in turn and stops at the first that fails; those before it
// stay done. The message is SQLite's own allocation and goes back through sqlite3_free.
bool Store::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "loginserver: store: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool Store::Open(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::fprintf(stderr, "loginserver: cannot open %s\n", path.c_str());
    return false;
  }
  // Social keeps a second connection to the store, so a write here may meet its lock; it waits up
  // to 5 seconds before giving up as busy.
  sqlite3_busy_timeout(db_, 5000);
  return Exec(kSchema) && OpenPersonas();
}

// Shared by Store::Seed and Social::Seed, so that one file can serve both. `each` gets the line's
// first word and a stream standing just after it. It must return true for kinds that belong to the
// other reader, because the first false ends the reading and fails the whole seed.
bool ForEachSeedLine(const std::string& file,
                     const std::function<bool(const std::string& kind, std::istringstream& words)>& each) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "loginserver: cannot read %s\n", file.c_str());
    return false;
  }
  std::string line;
  // Blank lines and comments are counted too, so the number in the message is the line's place in
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    // Reading the first word fails on a blank line, which is skipped along with lines starting
    // with a hash.
    if (!(words >> kind) || kind[0] == '#') continue;
    if (!each(kind, words)) {
      std::fprintf(stderr, "loginserver: %s:%d: not a seed line (or the store refused it)\n", file.c_str(), number);
      return false;
    }
  }
  return true;
}

// Holds the lock over the whole file, so nothing called from the callback may take it again. There
// is no transaction round the lines: those before a refused one stay stored.
bool Store::Seed(const std::string& file) {
  std::lock_guard<std::mutex> g(lock_);
  return ForEachSeedLine(file, [this](const std::string& kind, std::istringstream& words) {
    std::string name, second;
    int64_t id = 0;
    // Parsing is part of the condition, so an account line with a missing or non-positive id falls
    // through to the last return and is refused there, as an unknown kind is.
    if (kind == "account" && (words >> name >> second >> id) && id > 0) {
      // The store keeps this derived value and not the seed's second word. Seeding a known id
      // again renews its name and verifier and leaves its status and refusal columns alone; a name
      // held by another id breaks the UNIQUE rule and refuses the line.
      const std::string verifier = ticketform::PasswordVerifier(name, second);
      return Statement(db_,
                       "INSERT INTO accounts (customer_id, name, verifier) VALUES (?, ?, ?) "
                       "ON CONFLICT (customer_id) DO UPDATE SET name = excluded.name, verifier = excluded.verifier")
          .Int(id)
          .Text(name)
          .Blob(verifier.data(), verifier.size())
          .Run();
    }
    if (kind == "game" && (words >> name >> second))
      return Statement(db_, "INSERT OR REPLACE INTO game_versions (game, version) VALUES (?, ?)")
          .Text(name)
          .Text(second)
          .Run();
    if (kind == "persona") return SeedPersona(words);
    return kind == "buddy" || kind == "mail";  // the mail and buddy tables' lines (Social::Seed)
  });
}

// Reads columns by position, 0 to 8, in the order of ACCOUNT_COLUMNS; the two have to change
// together. The statement must be standing on a row.
std::optional<Account> Store::ReadAccount(sqlite3_stmt* st) {
  Account a;
  a.customerId = sqlite3_column_int64(st, 0);
  a.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  a.verifier = ColumnBytes(st, 2);
  a.status1Flag = uint32_t(sqlite3_column_int64(st, 3));
  a.status1Time = uint32_t(sqlite3_column_int64(st, 4));
  a.status2Flag = uint32_t(sqlite3_column_int64(st, 5));
  a.status2Time = uint32_t(sqlite3_column_int64(st, 6));
  a.refusal = uint16_t(sqlite3_column_int64(st, 7));
  // Column reads turn NULL into 0, so the type is tested to tell an unset value from a stored 0.
  if (sqlite3_column_type(st, 8) != SQLITE_NULL) a.integrity = uint32_t(sqlite3_column_int64(st, 8));
  return a;
}

// A string literal, so the WHERE text written after it joins on at compile time; the space at its
// end keeps the words apart.
#define ACCOUNT_COLUMNS                                                                                    \
  "SELECT customer_id, name, verifier, status1_flag, status1_time, status2_flag, status2_time, refusal, " \
  "integrity FROM accounts "

std::optional<Account> Store::AccountByName(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  // The name column is NOCASE, so "Bob" and "bob" find the same account.
  Statement st(db_, ACCOUNT_COLUMNS "WHERE name = ?");
  st.Text(name);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadAccount(st.get());
}

std::optional<Account> Store::AccountById(int64_t customerId) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_, ACCOUNT_COLUMNS "WHERE customer_id = ?");
  st.Int(customerId);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadAccount(st.get());
}

// The ticket text is the primary key, so recording one twice returns false. Kind 0 goes in as used
// already, and TakeTicket therefore does not hand it out.
bool Store::RecordTicket(const std::string& ticket, int64_t customerId, int kind, int64_t issued, int64_t expires) {
  std::lock_guard<std::mutex> g(lock_);
  return Statement(db_,
                   "INSERT INTO tickets (ticket, customer_id, kind, issued, expires, used) VALUES (?, ?, ?, ?, ?, ?)")
      .Text(ticket)
      .Int(customerId)
      .Int(kind)
      .Int(issued)
      .Int(expires)
      .Int(kind == 0 ? 1 : 0)  // a library ticket is recorded as it is taken
      .Run();
}

// Checks and marks the ticket in a single UPDATE, so two callers cannot both take it, even over
// separate connections. The expiry is inclusive: a ticket with expires 1000 can be taken at 1000
// but not at 1001. Unknown, used, expired and wrong-kind tickets all give the same empty result.
std::optional<int64_t> Store::TakeTicket(const std::string& ticket, int kind, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_,
               "UPDATE tickets SET used = 1 WHERE ticket = ? AND kind = ? AND used = 0 AND expires >= ? "
               "RETURNING customer_id");
  st.Text(ticket).Int(kind).Int(now);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(st.get(), 0);
}

// The digest is the key and its buffer must hold 16 bytes. Storing under a known digest replaces
// the key, the customer and the time.
bool Store::StoreSessionKey(const uint8_t digest[16], const uint8_t* key, size_t length, int64_t customerId,
                            int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  return Statement(db_,
                   "INSERT OR REPLACE INTO session_keys (digest, session_key, customer_id, accepted) "
                   "VALUES (?, ?, ?, ?)")
      .Blob(digest, 16)
      .Blob(key, length)
      .Int(customerId)
      .Int(now)
      .Run();
}

std::optional<std::vector<uint8_t>> Store::SessionKey(const uint8_t digest[16]) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_, "SELECT session_key FROM session_keys WHERE digest = ?");
  st.Blob(digest, 16);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  const auto* key = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 0));
  // The vector is a copy made while `st` still holds the row, so it outlives the statement.
  return std::vector<uint8_t>(key, key + sqlite3_column_bytes(st.get(), 0));
}

std::optional<std::string> Store::GameVersion(const std::string& game) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_, "SELECT version FROM game_versions WHERE game = ?");
  st.Text(game);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
}

// Picks the lowest id for this request that has uses left and counts it down in the same
// statement. NULL minus 1 is still NULL, so such a row goes on for good. With row 1 at remaining 2
// and row 2 at NULL, the first two calls give row 1, and later ones give row 2.
std::optional<Scripted> Store::NextScripted(uint16_t request) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_,
               "UPDATE scripted_replies SET remaining = remaining - 1 WHERE id = (SELECT id FROM scripted_replies "
               "WHERE request = ? AND (remaining IS NULL OR remaining > 0) ORDER BY id LIMIT 1) "
               "RETURNING reply_type, send, then_silent");
  st.Int(request);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  Scripted s;
  // A NULL type leaves replyType as Scripted initialises it.
  if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL) s.replyType = uint16_t(sqlite3_column_int64(st.get(), 0));
  std::string bytes = ColumnBytes(st.get(), 1);
  s.send.assign(bytes.begin(), bytes.end());
  s.thenSilent = sqlite3_column_int64(st.get(), 2) != 0;
  return s;
}

// ---- personas ----

namespace {

// A name is unique within its game, ignoring ASCII case, and may be used again in another game.
constexpr const char* kPersonaSchema = R"sql(
CREATE TABLE IF NOT EXISTS personas (
  game_user_id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES accounts (customer_id),
  game TEXT NOT NULL COLLATE NOCASE,
  shard_id INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  record BLOB,
  UNIQUE (game, name)
);
)sql";

// ReadPersona takes these columns by position, 0 to 5. The space at the end lets a WHERE clause be
// appended.
constexpr const char* kPersonaColumns = "SELECT game_user_id, customer_id, game, shard_id, name, record FROM personas ";

PersonaRow ReadPersona(sqlite3_stmt* st) {
  PersonaRow p;
  p.gameUserId = sqlite3_column_int64(st, 0);
  p.customerId = sqlite3_column_int64(st, 1);
  p.game = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
  p.shardId = uint32_t(sqlite3_column_int64(st, 3));
  p.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
  // A persona without a record, as seeding leaves it, gets an empty one.
  const std::string record = ColumnBytes(st, 5);
  p.record.assign(record.begin(), record.end());
  return p;
}

}  // namespace

bool Store::OpenPersonas() { return Exec(kPersonaSchema); }

// Runs inside Seed, which already holds lock_, and so takes no lock itself. The persona's account
// must exist by then, so account lines come before persona lines in the file.
bool Store::SeedPersona(std::istringstream& words) {
  std::string account, game, name;
  int64_t id = 0, shard = 0;
  if (!(words >> account >> game >> id >> shard) || id <= 0 || shard < 0) return false;
  // The name is all that remains of the line and may contain spaces.
  std::getline(words >> std::ws, name);
  if (name.empty()) return false;
  // The customer id is looked up by account name within the insert. An unknown account selects no
  // rows, and the statement still finishes normally, so only the change count shows that nothing
  // was stored. Seeding an id again updates its fields but keeps its record.
  return Statement(db_,
                   "INSERT INTO personas (game_user_id, customer_id, game, shard_id, name) "
                   "SELECT ?, customer_id, ?, ?, ? FROM accounts WHERE name = ? "
                   "ON CONFLICT (game_user_id) DO UPDATE SET customer_id = excluded.customer_id, "
                   "game = excluded.game, shard_id = excluded.shard_id, name = excluded.name")
             .Int(id)
             .Text(game)
             .Int(shard)
             .Text(name)
             .Text(account)
             .Run() &&
         sqlite3_changes(db_) == 1;
}

std::vector<PersonaRow> Store::Personas(int64_t customerId, const std::string& game) {
  std::lock_guard<std::mutex> g(lock_);
  // The joined string is a temporary that lasts until the declaration ends, by which time the
  // statement is prepared.
  Statement st(db_, (std::string(kPersonaColumns) +
                     "WHERE customer_id = ? AND (? = '' OR game = ?) ORDER BY game_user_id").c_str());
  // The game is bound twice: once for the test that lets an empty game select every game, once for
  // the comparison.
  st.Int(customerId).Text(game).Text(game);
  std::vector<PersonaRow> out;
  while (st.Step() == SQLITE_ROW) out.push_back(ReadPersona(st.get()));
  return out;
}

std::optional<PersonaRow> Store::PersonaById(int64_t gameUserId) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_, (std::string(kPersonaColumns) + "WHERE game_user_id = ?").c_str());
  st.Int(gameUserId);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadPersona(st.get());
}

// Game and name are unique together, so one step finds the only possible row. Both compare without
// regard to ASCII case.
std::optional<PersonaRow> Store::PersonaByName(const std::string& name, const std::string& game) {
  std::lock_guard<std::mutex> g(lock_);
  Statement st(db_, (std::string(kPersonaColumns) + "WHERE name = ? AND game = ?").c_str());
  st.Text(name).Text(game);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadPersona(st.get());
}

// The id is chosen inside the insert and returned; p.gameUserId is not used. An empty table gives
// MAX(6000, 0) + 1 = 6001, and a highest id of 7005 gives 7006. A name already taken in the game
// makes the insert a no-op, so no row comes back and the result is empty.
std::optional<int64_t> Store::AddPersona(const PersonaRow& p) {
  std::lock_guard<std::mutex> g(lock_);
  // New personas are numbered after every persona there has been, seeded ones included.
  Statement st(db_,
               "INSERT OR IGNORE INTO personas (game_user_id, customer_id, game, shard_id, name, record) "
               "VALUES ((SELECT MAX(6000, COALESCE(MAX(game_user_id), 0)) + 1 FROM personas), ?, ?, ?, ?, ?) "
               "RETURNING game_user_id");
  st.Int(p.customerId).Text(p.game).Int(p.shardId).Text(p.name).Blob(p.record.data(), p.record.size());
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(st.get(), 0);
}

// The customer id in the condition keeps one customer from changing another's persona. An UPDATE
// that matches nothing still finishes normally, so the change count decides the result.
bool Store::UpdatePersonaRecord(int64_t customerId, int64_t gameUserId, const std::vector<uint8_t>& record) {
  std::lock_guard<std::mutex> g(lock_);
  return Statement(db_, "UPDATE personas SET record = ? WHERE game_user_id = ? AND customer_id = ?")
             .Blob(record.data(), record.size())
             .Int(gameUserId)
             .Int(customerId)
             .Run() &&
         sqlite3_changes(db_) == 1;
}

// As with the record update, false means that this customer has no such persona, or that the
// statement failed.
bool Store::DeletePersona(int64_t customerId, int64_t gameUserId) {
  std::lock_guard<std::mutex> g(lock_);
  return Statement(db_, "DELETE FROM personas WHERE game_user_id = ? AND customer_id = ?")
             .Int(gameUserId)
             .Int(customerId)
             .Run() &&
         sqlite3_changes(db_) == 1;
}

}  // namespace logins
