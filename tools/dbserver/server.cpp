#include "server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"

namespace dbs {
namespace {

std::map<uint16_t, Handler>& Rows() {
  static std::map<uint16_t, Handler> rows;
  return rows;
}

std::vector<const char*>& Schemas() {
  static std::vector<const char*> all;
  return all;
}

std::vector<void (*)(sqlite3*, sqlite3*)>& Seeds() {
  static std::vector<void (*)(sqlite3*, sqlite3*)> all;
  return all;
}

}  // namespace

CatalogSeed::CatalogSeed(void (*seed)(sqlite3*, sqlite3*)) { Seeds().push_back(seed); }
Row::Row(uint16_t id, Handler handler) { Rows()[id] = handler; }
Schema::Schema(const char* sql) { Schemas().push_back(sql); }

std::string Text(const uint8_t* p, size_t max) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { commlib::StoreLE16(v.data() + at, x); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { commlib::StoreLE32(v.data() + at, x); }

bool Exec(sqlite3* db, const char* sql, const std::vector<Param>& params, int64_t* out, bool* found) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "dbserver: %s\n", sqlite3_errmsg(db));
    return false;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    if (params[i].isText)
      sqlite3_bind_text(st, at, params[i].text.c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(st, at, params[i].integer);
  }
  int rc = sqlite3_step(st);
  if (found) *found = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW && out) *out = sqlite3_column_int64(st, 0);
  const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (!ok) std::fprintf(stderr, "dbserver: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return ok;
}

Server::~Server() {
  if (requestLog_) std::fclose(requestLog_);
  explicit_bzero(key_, sizeof key_);
  if (db_) sqlite3_close(db_);
  if (catalog_) sqlite3_close(catalog_);
}

bool Server::Open(const std::string& dbPath) {
  if (sqlite3_open(dbPath.c_str(), &db_) != SQLITE_OK) {
    std::fprintf(stderr, "dbserver: cannot open %s\n", dbPath.c_str());
    return false;
  }
  dbPath_ = dbPath;
  sqlite3_busy_timeout(db_, 2000);
  for (const char* sql : Schemas()) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "dbserver: schema: %s\n", error ? error : "?");
      sqlite3_free(error);
      return false;
    }
  }
  return true;
}

bool Server::OpenCatalog(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &catalog_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "dbserver: cannot open the catalogue %s\n", path.c_str());
    sqlite3_close(catalog_);
    catalog_ = nullptr;
    return false;
  }
  catalogPath_ = path;
  for (auto seed : Seeds()) seed(db_, catalog_);
  return true;
}

bool Server::AccountOwns(uint32_t customerId, uint32_t personaId) {
  if (accountsPath_.empty()) return true;
  sqlite3* store = nullptr;
  bool owns = false;
  if (sqlite3_open_v2(accountsPath_.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(store, 2000);
    Exec(store, "SELECT 1 FROM personas WHERE game_user_id = ? AND customer_id = ?",
         {int64_t{personaId}, int64_t{customerId}}, nullptr, &owns);
  }
  sqlite3_close(store);
  return owns;
}

void Server::SetKey(const uint8_t key[16]) { std::memcpy(key_, key, sizeof key_); }

bool Server::Listen(const std::string& address, uint16_t port) {
  TcpMgrParams p;
  p.maxConnections = maxConnections_;
  // A client that stops answering the heartbeats is dropped after the idle time-out.
  p.heartbeat = 1;
  p.heartbeatTimeout = idleSeconds_;
  p.appQueues = 1;
  p.largeSize = 4096;
  p.largeCount = 20;
  p.listenAddress = address;
  if (mgr_.Initialize(p) != COMM_SUCCESS) return false;
  return mgr_.OpenPort(port, 0, &inbound_) == COMM_SUCCESS;
}

void Server::Run(const std::atomic<bool>& stop) {
  auto lastPushes = std::chrono::steady_clock::now();
  while (!stop) {
    // A pushed message reaches its persona within a second, whether or not it asks for anything.
    if (std::chrono::steady_clock::now() - lastPushes >= std::chrono::milliseconds(250)) {
      DeliverIdlePushes(*this);
      DropSilentLogins();
      lastPushes = std::chrono::steady_clock::now();
    }
    KMessage* msg = mgr_.PopInbound(0);
    if (!msg) {
      inbound_.Wait(std::chrono::milliseconds(50));
      continue;
    }
    Dispatch(msg);
    if (msg) mgr_.ReleaseMsg(msg);
  }
}

void Server::Dispatch(KMessage* msg) {
  if (msg->Len() < 2) return;
  const uint16_t id = msg->MsgId();
  if (id == KMSG_CLIENT_CONNECTED) {
    // Counted by the manager from the accept on, so a burst of newcomers is seen whole.
    uint32_t counts[4];
    mgr_.GetReceiveStats(false, counts);
    if (counts[0] > maxConnections_) {
      std::fprintf(stderr, "dbserver: %u connections, more than the %u served: connection %u closed\n", counts[0],
                   unsigned(maxConnections_), msg->toFrom);
      mgr_.Disconnect(msg->toFrom);
      sessions_.erase(msg->toFrom);
      return;
    }
    // The connection's first message may be queued before this notice: keep what it did.
    sessions_.try_emplace(msg->toFrom);
    return;
  }
  if (id == KMSG_CONNECTION_LOST) {
    sessions_.erase(msg->toFrom);
    return;
  }
  Request r{*this, msg->toFrom, msg->Seq(), id, msg->Payload(), msg->Len()};
  auto row = Rows().find(id);
  if (row == Rows().end()) {
    Fail(r, kResultUnknownMessage);
    return;
  }
  // Only the login may come before the login, and the lots' lists, which a new player's starter
  // lot reads before the persona exists. (A message of a connection already gone makes no
  // session: it would be counted as a silent login for ever.)
  const auto known = sessions_.find(r.connection);
  if (id != 438 && id != 141 && (known == sessions_.end() || !known->second.keyed)) {
    Fail(r, kResultNotLoggedIn);
    return;
  }
  const bool trade = id == 338 || id == 341 || id == 343 || id == 345 || id == 348 || id == 350;
  if (requestLog_ && (id == 176 || id == 177 || id == 178 || id == 181 || id == 182 || id == 214 || trade)) {
    // The part words as the handlers read them: a purchase's branded part, a repair's part, a
    // move's part, parent and attachment point, a destruction's part (0 past the payload's end); a
    // trade's key (the partner for an ask), then its words.
    auto word = [&](size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0u; };
    std::fprintf(requestLog_, "msg %u persona %u parts %u %u %u\n", unsigned(id), known->second.personaId, word(2),
                 word(6), word(10));
  }
  if (id == 141 || id == 142 || id == 152 || id == 153 || id == 192 || id == 406 || id == 115 || id == 114 ||
      id == 170 || trade) {
    // The car lots' and the junkyard's requests (a lot, a car's value, a car bought, a car's scrap
    // value, a car scrapped), the auctions' (a bid's check and the bid, an advertisement) and the
    // detail shop's skin and the trades go to the server's own output, so that a player's walk
    // through the dealer, the scrap yard, the auctions, the detail shop and a trade can be followed
    // in its log.
    auto word = [&](size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0u; };
    const uint32_t persona = known == sessions_.end() ? 0 : known->second.personaId;
    std::printf("msg %u persona %u words %u %u %u\n", unsigned(id), persona, word(2), word(6), word(10));
    std::fflush(stdout);
  }
  row->second(r);
}

bool Server::SetRequestLog(const std::string& path) {
  if (requestLog_) std::fclose(requestLog_);
  requestLog_ = std::fopen(path.c_str(), "a");
  if (!requestLog_) return false;
  setvbuf(requestLog_, nullptr, _IOLBF, 0);  // a line is there as soon as the request ran
  return true;
}

void Server::DropSilentLogins() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<uint32_t> silent;
  for (const auto& [connection, session] : sessions_)
    if (!session.keyed && now - session.since > std::chrono::seconds(idleSeconds_)) silent.push_back(connection);
  for (uint32_t connection : silent) {
    mgr_.Disconnect(connection);
    sessions_.erase(connection);
  }
}

void Server::Reply(const Request& r, const std::vector<uint8_t>& payload, uint8_t flags) {
  KMessage* m = mgr_.AllocMsg(static_cast<uint32_t>(payload.size()));
  if (!m) return;
  std::memcpy(m->Payload(), payload.data(), payload.size());
  m->toFrom = r.connection;
  m->SetSeq(r.seq);
  m->SetFlags(flags);
  mgr_.SendMsg(m, false);
}

namespace {
// A reply that names the request it answers: {kind, request id, result}.
std::vector<uint8_t> Answer(uint16_t kind, const Request& r, uint32_t result) {
  std::vector<uint8_t> p(8);
  Put16(p, 0, kind);
  Put16(p, 2, r.id);
  Put32(p, 4, result);
  return p;
}
}  // namespace

void Server::Acknowledge(const Request& r, uint32_t result) { Reply(r, Answer(103, r, result)); }
void Server::Fail(const Request& r, uint32_t result) { Reply(r, Answer(104, r, result)); }

bool Server::SessionKeyOf(uint32_t customerId, uint8_t key[16]) const {
  if (accountsPath_.empty()) return false;
  sqlite3* store = nullptr;
  bool found = false;
  if (sqlite3_open_v2(accountsPath_.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(store, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(store,
                           "SELECT session_key FROM session_keys WHERE customer_id = ? ORDER BY accepted DESC LIMIT 1",
                           -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, customerId);
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) >= 16) {
        std::memcpy(key, sqlite3_column_blob(st, 0), 16);
        found = true;
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(store);
  return found;
}

void Server::AcceptLogin(const Request& r, uint32_t customerId) {
  // The key is in place before the answer can leave: the client enciphers its next message as
  // soon as it has the answer, and one read before the key would end the connection. The answer
  // still goes in clear, since our sending switches on only with the first enciphered message.
  // A client that entered the game through the login server keys the link with the session key
  // that server gave it; without one in the store, the settings' connection key holds.
  uint8_t session[16];
  mgr_.SetKey(r.connection, SessionKeyOf(customerId, session) ? session : key_);
  SessionOf(r.connection).keyed = true;
  Acknowledge(r, kResultOk);
}

}  // namespace dbs
