// The stand-in database server. One thread takes the messages of every connection from the
// manager's inbound queue and runs the handler row of each message id; handlers answer with the
// request's sequence number so that the client pairs the reply with its request.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commlib/sockmgr.h"

namespace dbs {

class Server;

struct Request {
  Server& server;
  uint32_t connection;
  uint32_t seq;
  uint16_t id;
  const uint8_t* payload;
  uint16_t len;
};

using Handler = void (*)(const Request& request);

// Adds a handler row at start-up: `static dbs::Row row{438, OnLogin};` in a handlers file.
struct Row {
  Row(uint16_t id, Handler handler);
};
// Adds a schema statement, run when the database opens.
struct Schema {
  explicit Schema(const char* sql);
};
// Adds a step run once the catalogue is open: it may copy the catalogue's demo rows into the store.
struct CatalogSeed {
  explicit CatalogSeed(void (*seed)(sqlite3* store, sqlite3* catalog));
};

struct Session {
  uint32_t userId = 0;
  uint32_t personaId = 0;
  bool keyed = false;  // the login was accepted and the ciphers keyed
  int64_t loginRow = 0;
  // When the connection came: one that has not logged in by the idle time-out is closed.
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

// Result codes of the server's replies.
enum : uint32_t {
  kResultOk = 101,
  kResultLoginDuplicate = 107,
  kResultRemoteDbError = 124,
  kResultInvalidData = 131,
  kResultNotLoggedIn = 133,
  kResultDuplicatePersona = 186,
  kResultBadVersion = 187,
  kResultUnknownMessage = 136,
};

class Server {
 public:
  ~Server();
  // Opens (or creates) the SQLite file and runs the schema; false with a message on stderr.
  bool Open(const std::string& dbPath);
  // Opens the catalogue (a shipped local database) read-only; false with a message on stderr.
  bool OpenCatalog(const std::string& path);
  // The login stand-in's store, read to tell whose personas are whose (tools/loginserver writes it;
  // it may not exist yet when this server starts). Without one every persona login is taken as it
  // comes, as the tests of this server alone do.
  void SetAccounts(const std::string& path) { accountsPath_ = path; }
  // The installation folder whose model folder holds the cars' archives (the cars' check).
  void SetInstall(const std::string& path) { installPath_ = path; }
  const std::string& installPath() const { return installPath_; }  // empty when none was named
  // Whether the account owns the persona; true when no store was named.
  bool AccountOwns(uint32_t customerId, uint32_t personaId);
  void SetKey(const uint8_t key[16]);
  // Before Listen: the most connections served at once (a newcomer past them is closed), and the
  // seconds a connection may keep silent: before its login, or to the heartbeats once logged in.
  void SetLimits(uint16_t maxConnections, uint16_t idleSeconds) {
    maxConnections_ = maxConnections;
    idleSeconds_ = idleSeconds;
  }
  // Appends a line for every part request (a purchase 176, a repair 177 or 178, a move 181 or 182,
  // a destruction 214):
  // its message id, the session's persona and the payload's part words. False when the file
  // cannot be opened.
  bool SetRequestLog(const std::string& path);
  // Listens on address:port; false when the port cannot be bound.
  bool Listen(const std::string& address, uint16_t port);
  // Serves until `stop` becomes true.
  void Run(const std::atomic<bool>& stop);

  // Replies: a payload under the request's sequence number.
  void Reply(const Request& r, const std::vector<uint8_t>& payload, uint8_t flags = 0);
  // The wrapped reply 103 {103, id, result}.
  void Acknowledge(const Request& r, uint32_t result);
  // The failure reply 104 {104, id, result}.
  void Fail(const Request& r, uint32_t result);
  // Accepts the login of the customer: the answer goes out in clear and this connection's ciphers
  // are keyed, with the session key the login stand-in gave the customer when its store has one.
  void AcceptLogin(const Request& r, uint32_t customerId);

  Session& SessionOf(uint32_t connection) { return sessions_[connection]; }
  // Every logged-in connection with its session (the idle push delivery walks them).
  const std::map<uint32_t, Session>& Sessions() const { return sessions_; }
  // The connections logged in as the persona, for messages that reach another player.
  std::vector<uint32_t> ConnectionsOf(uint32_t personaId) const {
    std::vector<uint32_t> out;
    for (const auto& [connection, session] : sessions_)
      if (personaId != 0 && session.personaId == personaId) out.push_back(connection);
    return out;
  }
  sqlite3* db() { return db_; }
  sqlite3* catalog() { return catalog_; }  // null when none was opened
  const std::string& dbPath() const { return dbPath_; }
  const std::string& catalogPath() const { return catalogPath_; }  // empty when none was opened

 private:
  void Dispatch(KMessage* msg);
  void DropSilentLogins();
  // The first 16 bytes of the customer's newest session key in the accounts store; false when the
  // store names none.
  bool SessionKeyOf(uint32_t customerId, uint8_t key[16]) const;
  SockMgr mgr_;
  uint16_t maxConnections_ = 64;
  uint16_t idleSeconds_ = 60;
  FILE* requestLog_ = nullptr;
  KEvent inbound_{false};
  sqlite3* db_ = nullptr;
  sqlite3* catalog_ = nullptr;
  std::string accountsPath_, installPath_;
  std::string dbPath_, catalogPath_;
  uint8_t key_[16] = {0};
  std::map<uint32_t, Session> sessions_;
};

// Little helpers for handlers.
std::string Text(const uint8_t* p, size_t max);  // up to the first zero or max bytes
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x);
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x);

// Runs a statement with integer and text parameters bound in order; the first column of the first
// row as an integer in *out (when given); false on an SQL error.
struct Param {
  Param(int64_t v) : isText(false), integer(v) {}
  Param(const std::string& v) : isText(true), text(v) {}
  bool isText;
  int64_t integer = 0;
  std::string text;
};
bool Exec(sqlite3* db, const char* sql, const std::vector<Param>& params, int64_t* out = nullptr,
          bool* found = nullptr);

// Sends every push row waiting for a logged-in persona (rows for any persona, 0, wait for a request).
void DeliverIdlePushes(Server& server);

// The clubs' members pages: after each request that may change a club's members or ranks (and once
// now), `script` (tools/mkweb/clubs.py) writes them from the store into `dir`, before the answer
// goes out. Empty names: no pages.
void SetClubPages(const std::string& store, const std::string& dir, const std::string& script);

}  // namespace dbs
