// The lists the front end keeps in its caches, sent in packets {id, 16-bit count, 8-bit "more
// follow", entries}: the lobbies (324; whole 537-byte records as the store keeps them), the
// sponsored cars (322; {vehicle id, lobby id}) and the web addresses (363; {32-bit key, 512
// characters}). Tables a test may fill: lobby_records (record BLOB), sponsor_cars, url_table;
// list_settings (name 'per_packet': entries per packet). Scripted refusals as the persona's.
#include <algorithm>
#include <string>

#include "replies.h"
#include "server.h"

namespace dbs {
namespace {

constexpr size_t kLobbySize = 537;
constexpr size_t kSponsorSize = 8;
constexpr size_t kUrlSize = 516;
constexpr size_t kHeader = 5;
constexpr size_t kDefaultPerPacket = 5;  // 5 lobbies fill most of a 4096-byte message

Schema lobbies("CREATE TABLE IF NOT EXISTS lobby_records(seq INTEGER PRIMARY KEY AUTOINCREMENT, record BLOB NOT NULL)");
Schema sponsors(
    "CREATE TABLE IF NOT EXISTS sponsor_cars(vehicle_id INTEGER NOT NULL, lobby_id INTEGER NOT NULL,"
    " PRIMARY KEY (vehicle_id, lobby_id))");
Schema urls("CREATE TABLE IF NOT EXISTS url_table(key INTEGER PRIMARY KEY, address TEXT NOT NULL)");
Schema listSettings("CREATE TABLE IF NOT EXISTS list_settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
// The demo's rows, whether or not a catalogue is opened; a store that has them keeps its own. The
// help site: 30 general, 32 screen tips, 54 strategy, 2 glossary, 29 the help request (persona
// name and shard id).
Schema demoUrls(
    "INSERT OR IGNORE INTO url_table VALUES (1, 'http://127.0.0.1:43330/'),"
    " (2, 'http://127.0.0.1:43330/help_glossary.html'),"
    " (3, 'http://127.0.0.1:43330/top10.html?lobby=%u'), (33, 'http://127.0.0.1:43330/headlines.txt'),"
    " (29, 'http://127.0.0.1:43330/help_request.html?name=%s&shard=%d'),"
    " (30, 'http://127.0.0.1:43330/help_general.html'), (32, 'http://127.0.0.1:43330/help_screentips.html'),"
    " (54, 'http://127.0.0.1:43330/help_strategy.html'), (58, 'http://127.0.0.1:43330/catalog/%u.txt')");
// A club's members page, by club id; its member links open the member's profile.
Schema clubUrls("INSERT OR IGNORE INTO url_table VALUES (10, 'http://127.0.0.1:43330/clubs/members%u.html')");
// The community home's sections (23 headlines, 27 club news, 26 commerce, 24 competitions, 25
// technical news), 9 the club index, 20 the standings (persona name and club id) and 11 the gazette.
Schema demoCommunityUrls(
    "INSERT OR IGNORE INTO url_table VALUES (9, 'http://127.0.0.1:43330/community/clubindex.html?view=all'),"
    " (11, 'http://127.0.0.1:43330/community/gazette.html'),"
    " (20, 'http://127.0.0.1:43330/community/standings.html?name=%s&club=%d'),"
    " (23, 'http://127.0.0.1:43330/community/headlines.html'), (24, 'http://127.0.0.1:43330/community/competitions.html'),"
    " (25, 'http://127.0.0.1:43330/community/technews.html'), (26, 'http://127.0.0.1:43330/community/commerce.html'),"
    " (27, 'http://127.0.0.1:43330/community/clubnews.html')");
Schema demoSponsors("INSERT OR IGNORE INTO sponsor_cars VALUES (1001, 1), (1002, 2), (1001, 5), (1002, 5)");

size_t PerPacket(sqlite3* db) {
  int64_t value = 0;
  bool found = false;
  Exec(db, "SELECT value FROM list_settings WHERE name = 'per_packet'", {}, &value, &found);
  return found && value > 0 ? static_cast<size_t>(value) : kDefaultPerPacket;
}

// Every entry in packets of the request's id; an empty list is one packet of none.
void SendList(const Request& r, const std::vector<std::vector<uint8_t>>& entries, size_t entrySize) {
  const size_t per = PerPacket(r.server.db());
  size_t at = 0;
  do {
    const size_t n = std::min(per, entries.size() - at);
    std::vector<uint8_t> p(kHeader + n * entrySize, 0);
    Put16(p, 0, r.id);
    Put16(p, 2, static_cast<uint16_t>(n));
    p[4] = at + n < entries.size() ? 1 : 0;
    for (size_t i = 0; i < n; ++i) std::copy(entries[at + i].begin(), entries[at + i].end(), p.begin() + kHeader + i * entrySize);
    ReplyOrCut(r, std::move(p));
    at += n;
  } while (at < entries.size());
}

void OnLobbies(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  EachRow(r.server.db(), "SELECT record FROM lobby_records ORDER BY seq", {}, [&](sqlite3_stmt* row) {
    std::vector<uint8_t> e(kLobbySize, 0);
    const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(row, 0));
    std::copy(b, b + std::min<size_t>(kLobbySize, static_cast<size_t>(sqlite3_column_bytes(row, 0))), e.begin());
    entries.push_back(std::move(e));
  });
  SendList(r, entries, kLobbySize);
}

void OnSponsorCars(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  EachRow(r.server.db(), "SELECT vehicle_id, lobby_id FROM sponsor_cars ORDER BY rowid", {}, [&](sqlite3_stmt* row) {
    std::vector<uint8_t> e(kSponsorSize, 0);
    Put32(e, 0, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
    Put32(e, 4, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
    entries.push_back(std::move(e));
  });
  SendList(r, entries, kSponsorSize);
}

void OnUrls(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  EachRow(r.server.db(), "SELECT key, address FROM url_table ORDER BY key", {}, [&](sqlite3_stmt* row) {
    std::vector<uint8_t> e(kUrlSize, 0);
    Put32(e, 0, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
    const std::string address = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    std::copy_n(address.begin(), std::min(address.size(), kUrlSize - 5), e.begin() + 4);
    entries.push_back(std::move(e));
  });
  SendList(r, entries, kUrlSize);
}

Row lobbyList{324, OnLobbies};
Row sponsorCars{322, OnSponsorCars};
Row urlTable{363, OnUrls};

}  // namespace
}  // namespace dbs
