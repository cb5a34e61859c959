// Clubs, the car trade's requests and the track record as the server keeps them: clubs with their
// members, ranks and invitations (365 to 412; the invitations and the club query in list packets,
// state_settings' club_packet entries a packet), classified ads (114), bids (115), auction items
// (406/407), paint jobs (170) and track records (318). Every request here can be refused through
// state_refusals (see handlers_persona.cpp; 'notice' gives the clubs' failure notice).
// The store is seeded so that persona 5001 captains a demo club with members and has an invitation
// waiting from another, and demo ads and auction items stand.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "commlib/bytes.h"
#include "replies.h"
#include "server.h"

namespace dbs {

// The auction house's lots (handlers_auctions.cpp): true when the request was one of theirs.
bool AuctionLotItem(const Request& r);
bool AuctionLotBid(const Request& r);

namespace {

// The sizes count the closing zero of the text: a list entry is a 4-byte id and a 33-byte name
// (37), a member entry a 4-byte id and a 21-byte name (25). Changing one moves the offsets in the
// packets built below.
constexpr size_t kListEntry = 37, kNameSize = 33, kDescSize = 481, kMemberEntry = 25;
// Owner id given to the parts of an advertised car, so that they no longer belong to the seller
// while the ad stands.
constexpr uint32_t kClassifiedsOwner = 13;
// Entries in one list packet when the store has no club_packet setting.
constexpr int64_t kDefaultPacket = 10;

// The UNIQUE name backs the check in OnCreateClub; value stays 0 for a club founded by a player.
Schema clubs(
    "CREATE TABLE IF NOT EXISTS clubs(club_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
    " description TEXT NOT NULL DEFAULT '', value INTEGER NOT NULL DEFAULT 0)");
// persona_id is UNIQUE across all clubs, so a persona has at most one membership, and INSERT OR
// REPLACE with a new club drops the old row. The name stays empty for founders and for those who
// join by invitation; OnMembers then takes the persona's name.
Schema members(
    "CREATE TABLE IF NOT EXISTS club_members(club_id INTEGER NOT NULL, persona_id INTEGER NOT NULL UNIQUE,"
    " rank INTEGER NOT NULL DEFAULT 3, name TEXT NOT NULL DEFAULT '')");
// The pair is the key, so a club can have one open invitation per persona, while a persona may
// hold invitations from several clubs.
Schema invites(
    "CREATE TABLE IF NOT EXISTS club_invites(club_id INTEGER NOT NULL, persona_id INTEGER NOT NULL,"
    " PRIMARY KEY(club_id, persona_id))");
Schema mail(
    "CREATE TABLE IF NOT EXISTS club_mail(seq INTEGER PRIMARY KEY AUTOINCREMENT, club_id INTEGER NOT NULL,"
    " subject TEXT NOT NULL, body TEXT NOT NULL)");
// One row per persona: a later request 411 replaces the flag.
Schema blocked("CREATE TABLE IF NOT EXISTS club_blocked(persona_id INTEGER PRIMARY KEY, flag INTEGER NOT NULL)");
// A nonzero expired makes OnBid refuse the ad with 127; new ads start at 0.
Schema ads(
    "CREATE TABLE IF NOT EXISTS ads(ad_id INTEGER PRIMARY KEY AUTOINCREMENT, car_id INTEGER NOT NULL,"
    " seller INTEGER NOT NULL, price INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '',"
    " expired INTEGER NOT NULL DEFAULT 0)");
Schema bids(
    "CREATE TABLE IF NOT EXISTS bids(seq INTEGER PRIMARY KEY AUTOINCREMENT, ad_id INTEGER NOT NULL,"
    " persona_id INTEGER NOT NULL, amount INTEGER NOT NULL)");
Schema items(
    "CREATE TABLE IF NOT EXISTS auction_items(item_id INTEGER PRIMARY KEY, car_id INTEGER NOT NULL,"
    " price INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '')");
Schema skins(
    "CREATE TABLE IF NOT EXISTS skin_sales(seq INTEGER PRIMARY KEY AUTOINCREMENT, vehicle_id INTEGER NOT NULL,"
    " skin_id INTEGER NOT NULL, option INTEGER NOT NULL)");
Schema tracks(
    "CREATE TABLE IF NOT EXISTS track_records(track_id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " value INTEGER NOT NULL DEFAULT 0)");

// A club notice for a persona, handed out with its next answer or while it idles, as the
// client's notice hook reads it: the message id, then two bytes of nothing.
void NoticeTo(sqlite3* db, int64_t persona, uint16_t id) {
  // The id is one of ours below, never outside input: it goes into the blob's literal.
  char sql[128];
  // The id goes in low byte first, as two hex pairs: 384 is 0x0180, so the literal becomes
  // X'80010000'.
  std::snprintf(sql, sizeof sql, "INSERT INTO pushes(persona_id, msg_id, payload) VALUES (?, ?, X'%02X%02X0000')",
                unsigned(id & 0xFF), unsigned(id >> 8));
  Exec(db, sql, {persona, int64_t{id}});
}
constexpr uint16_t kInvitedNotice = 384, kEjectedNotice = 415, kPromotedNotice = 416, kDemotedNotice = 417;

// Set once through SetClubPages and read by each rewrite of the pages. An empty dir or script
// switches the page making off.
struct ClubPages {
  std::string store, dir, script;
} gClubPages;

// Runs the page maker and waits for it: no shell, the arguments as they are.
void WriteClubPages() {
  if (gClubPages.dir.empty() || gClubPages.script.empty()) return;
  // The script gets the store's path first and the output directory second. The null pointer ends
  // the list, as posix_spawnp requires.
  const char* argv[] = {"python3", gClubPages.script.c_str(), gClubPages.store.c_str(), gClubPages.dir.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp looks python3 up in PATH and returns the error number itself, so the result is
  // compared with 0 and errno is not consulted. A failure is only logged: the request that changed
  // the club still gets its answer.
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::fprintf(stderr, "dbserver: cannot run python3 for the club pages\n");
    return;
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would stay unreaped and its
  // status unknown. The caller is held here until the script ends.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A script killed by a signal counts as failed too, since it has no exit status to read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "dbserver: %s could not write the club pages\n", gClubPages.script.c_str());
}

// Fills the demo rows only while the clubs table is empty, so clubs, members and ads made by
// players survive a restart.
void Seed(sqlite3* store, sqlite3*) {
  bool any = false;
  Exec(store, "SELECT 1 FROM clubs LIMIT 1", {}, nullptr, &any);
  if (any) return;
  // One transaction for all the tables: the check above looks at clubs alone, so a seed cut off
  // midway must leave nothing behind, or the remaining tables would never be filled.
  Exec(store, "BEGIN", {});
  Exec(store,
       "INSERT INTO clubs(club_id, name, description, value) VALUES"
       " (1, 'Night Owls', 'We race when the city sleeps.', 12500),"
       " (2, 'Harbour Kings', 'Dock roads, no rules but ours.', 8200)",
       {});
  Exec(store,
       "INSERT INTO club_members(club_id, persona_id, rank, name) VALUES (1, 5001, 1, 'Demo'),"
       " (1, 5002, 2, 'Vexa'), (1, 5003, 3, 'Tarmac Jo'), (1, 5004, 3, 'Redline'), (2, 5005, 1, 'Quayside')",
       {});
  Exec(store, "INSERT INTO club_invites VALUES (2, 5001)", {});
  Exec(store,
       "INSERT INTO ads(ad_id, car_id, seller, price, text) VALUES (1, 0, 5002, 18000, 'Clean coupe, new tyres'),"
       " (2, 0, 5003, 9500, 'Project car, runs')",
       {});
  Exec(store,
       "INSERT INTO auction_items VALUES (1, 0, 22000, 'Rare import, one owner'),"
       " (2, 0, 6400, 'Daily driver')",
       {});
  Exec(store, "INSERT INTO track_records VALUES (1, 'Downtown loop', 9210), (2, 'Harbour run', 10544)", {});
  Exec(store, "COMMIT", {});
}
CatalogSeed seed{Seed};

// The caller's identity comes from the connection's session, not from the payload, so the rank
// checks below rest on who is logged in.
uint32_t Persona(const Request& r) { return r.server.SessionOf(r.connection).personaId; }
// Reads a little-endian 32-bit argument, or 0 when the payload is too short: offset 6 needs at
// least 10 bytes. Handlers without their own length check then look up id 0, which the
// automatically numbered keys do not hand out.
uint32_t Arg(const Request& r, size_t at) { return r.len >= at + 4 ? commlib::LoadLE32(r.payload + at) : 0; }

// Copies at most size - 1 bytes, so a field of 33 takes 32 characters. The closing zero is not
// written: it is there because callers pass a zeroed packet, which must reach at least to at +
// size.
void CopyText(std::vector<uint8_t>& p, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i + 1 < size && i < text.size(); ++i) p[at + i] = static_cast<uint8_t>(text[i]);
}
// A NULL column comes back as an empty string, since std::string must not be built from a null
// pointer.
std::string Column(sqlite3_stmt* row, int c) {
  const unsigned char* t = sqlite3_column_text(row, c);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The caller's rank in the club: 1 the captain, 2 an officer, 3 a member; 0 outside it.
int64_t RankIn(const Request& r, int64_t club) {
  // Stays 0 when no row matches, which is how an outsider is told from a member.
  int64_t rank = 0;
  Exec(r.server.db(), "SELECT rank FROM club_members WHERE club_id = ? AND persona_id = ?",
       {club, int64_t{Persona(r)}}, &rank);
  return rank;
}
// The same lookup for another persona, the target of a request rather than its sender.
int64_t MemberRank(const Request& r, int64_t club, int64_t persona) {
  int64_t rank = 0;
  Exec(r.server.db(), "SELECT rank FROM club_members WHERE club_id = ? AND persona_id = ?", {club, persona}, &rank);
  return rank;
}
// The rank refusals' notice codes: only the captain, the captain or an officer, only an officer.
constexpr uint32_t kCaptainOnly = 11, kCaptainOrOfficer = 12, kOfficerOnly = 13;
// Tests for the two ranks by value: rank 0, an outsider, must not pass as it would with a plain
// rank <= 2.
bool Leads(int64_t rank) { return rank == 1 || rank == 2; }

// The clubs' failure notice: the code at 4 and again at 8.
void Notice(const Request& r, uint32_t code) {
  std::vector<uint8_t> p(12, 0);
  // The notice is message 102 and carries the id of the refused request at 2, ahead of the codes.
  Put16(p, 0, 102);
  Put16(p, 2, r.id);
  Put32(p, 4, code);
  Put32(p, 8, code);
  ReplyOrCut(r, p);
}
// Ten-byte answer: id at 0, a at 2, b at 6. It serves successes such as 366 and refusals such as
// 413 alike; only the id tells them apart.
void Short(const Request& r, uint16_t id, uint32_t a = 0, uint32_t b = 0) {
  std::vector<uint8_t> p(10, 0);
  Put16(p, 0, id);
  Put32(p, 2, a);
  Put32(p, 6, b);
  ReplyOrCut(r, p);
}

// 37-byte entries {club id, name} in list packets {id, count, more, entries}.
void SendList(const Request& r, uint16_t id, const std::vector<std::vector<uint8_t>>& entries) {
  const size_t per = static_cast<size_t>(Setting(r.server.db(), "club_packet", kDefaultPacket));
  size_t at = 0;
  // The body runs at least once, so an empty list still gets one packet, with count 0 and more 0.
  // With 23 entries and 10 a packet, three go out: 10 with more 1, 10 with more 1, then 3 with
  // more 0.
  do {
    const size_t n = std::min(per, entries.size() - at);
    std::vector<uint8_t> p(5 + n * kListEntry, 0);
    Put16(p, 0, id);
    Put16(p, 2, static_cast<uint16_t>(n));
    p[4] = at + n < entries.size() ? 1 : 0;
    for (size_t i = 0; i < n; ++i) std::copy(entries[at + i].begin(), entries[at + i].end(), p.begin() + 5 + i * kListEntry);
    ReplyOrCut(r, p);
    at += n;
  } while (at < entries.size());
}

// The query must select the club id first and the name second. Names beyond 32 bytes are cut to
// fit.
std::vector<uint8_t> ListEntry(sqlite3_stmt* row) {
  std::vector<uint8_t> e(kListEntry, 0);
  Put32(e, 0, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
  CopyText(e, 4, Column(row, 1), kNameSize);
  return e;
}

void OnCreateClub(const Request& r) {
  // A scripted answer ends the request before anything is read or stored; the other handlers begin
  // the same way.
  if (AnswerScripted(r)) return;
  // 516 is the end of the last field: 2 bytes of id, 33 of name, then 481 of description from 35.
  // The reads below depend on it.
  if (r.len < 516) return Notice(r, 5);
  const std::string name = Text(r.payload + 2, kNameSize - 1), desc = Text(r.payload + 35, kDescSize - 1);
  if (name.empty()) return Notice(r, 5);
  bool taken = false;
  Exec(r.server.db(), "SELECT 1 FROM clubs WHERE name = ?", {name}, nullptr, &taken);
  // Checked before the fee is taken: the UNIQUE name would otherwise reject the insert after the
  // player had paid.
  if (taken) return Notice(r, 10);
  // One club per persona, and the creation fee of the tunables (word 0) is paid from the bank.
  bool member = false;
  Exec(r.server.db(), "SELECT 1 FROM club_members WHERE persona_id = ?", {int64_t{Persona(r)}}, nullptr, &member);
  if (member) return Notice(r, 0);
  // Both start at 0: with no tunable stored the club is free, and a persona without a record
  // counts as having an empty bank. With a fee of 5000, a bank of 4999 is refused and one of 5000
  // passes and ends at 0.
  int64_t fee = 0, bank = 0;
  Exec(r.server.db(), "SELECT value FROM tunables WHERE at = 0", {}, &fee);
  Exec(r.server.db(), "SELECT bank FROM persona_records WHERE persona_id = ?", {int64_t{Persona(r)}}, &bank);
  if (bank < fee) return Notice(r, 0);
  Exec(r.server.db(), "UPDATE persona_records SET bank = bank - ? WHERE persona_id = ?", {fee, int64_t{Persona(r)}});
  int64_t id = 0;
  // RETURNING hands back the new id, which both the captain's membership and the answer need.
  Exec(r.server.db(), "INSERT INTO clubs(name, description) VALUES (?, ?) RETURNING club_id", {name, desc}, &id);
  Exec(r.server.db(), "INSERT OR REPLACE INTO club_members(club_id, persona_id, rank) VALUES (?, ?, 1)",
       {id, int64_t{Persona(r)}});
  WriteClubPages();  // before the answer: the new club's page is there when the player looks
  Short(r, 366, static_cast<uint32_t>(id));
}

void OnInvite(const Request& r) {
  if (AnswerScripted(r)) return;
  uint32_t invitee = Arg(r, 2);
  const uint32_t club = Arg(r, 6);
  // The name is used only when no id was given. It starts at 10 and up to 12 bytes are read; the
  // length of 23 covers them and one byte more.
  if (invitee == 0 && r.len >= 23) {
    int64_t id = 0;
    Exec(r.server.db(), "SELECT persona_id FROM persona_records WHERE name = ?", {Text(r.payload + 10, 12)}, &id);
    invitee = static_cast<uint32_t>(id);
  }
  // Neither an id nor a known name: answered with 413, and no notice is sent.
  if (invitee == 0) return Short(r, 413);
  bool member = false;
  Exec(r.server.db(), "SELECT 1 FROM club_members WHERE persona_id = ?", {int64_t{invitee}}, nullptr, &member);
  // Membership of any club blocks the invitation, not just of the inviting one. This and the
  // lookup come before the rank check, so a caller without rank may get 413 or 451 instead of the
  // rank notice.
  if (member) return Short(r, 451);
  if (!Leads(RankIn(r, club))) return Notice(r, kCaptainOrOfficer);
  // Repeating an invitation leaves the one row as it is, yet the player is notified again and the
  // caller still gets 370.
  Exec(r.server.db(), "INSERT OR IGNORE INTO club_invites VALUES (?, ?)", {int64_t{club}, int64_t{invitee}});
  // The invited player hears of it at once, wherever he is.
  NoticeTo(r.server.db(), invitee, kInvitedNotice);
  Short(r, 370);
}

// Serves seven requests that end in a plain acknowledgement. The first switch only checks ranks
// and may refuse; the second writes. Keeping them apart means that a refusal for rank leaves the
// store untouched.
void OnFlagged(const Request& r) {
  if (AnswerScripted(r)) return;
  sqlite3* db = r.server.db();
  // a is the club, except in 411, where it is the flag to store. b is the persona acted on, except
  // in 379, where nonzero means accept. me is the caller.
  const int64_t a = Arg(r, 2), b = Arg(r, 6), me = Persona(r);
  // What each rank may do: the captain hands over and demotes officers; the captain and officers
  // eject members they outrank and write to the whole club.
  switch (r.id) {
    case 367:
      if (RankIn(r, a) != 1) return Notice(r, kCaptainOnly);
      break;
    case 409:
      if (RankIn(r, a) != 1) return Notice(r, kCaptainOnly);
      // Only an officer can be demoted: a plain member (3), an outsider (0) and the captain
      // himself (1) are refused.
      if (MemberRank(r, a, b) != 2) return Notice(r, kOfficerOnly);
      break;
    case 377: {
      // A lower number is a higher rank, so the caller's must be strictly smaller. An officer (2)
      // may eject a member (3) but not another officer (2), and a captain naming himself is
      // refused as 1 against 1.
      const int64_t mine = RankIn(r, a), theirs = MemberRank(r, a, b);
      if (!Leads(mine) || theirs == 0 || mine >= theirs) return Notice(r, kCaptainOrOfficer);
      break;
    }
    case 412:
      if (!Leads(RankIn(r, a))) return Notice(r, 3);
      break;
  }
  switch (r.id) {
    case 367:
      Exec(db, "UPDATE club_members SET rank = 1 WHERE club_id = ? AND persona_id = ?", {a, b});
      Exec(db, "UPDATE club_members SET rank = 2 WHERE club_id = ? AND persona_id = ?", {a, me});
      break;
    // No rank check is needed, as it can only remove the caller's own row.
    case 371: Exec(db, "DELETE FROM club_members WHERE club_id = ? AND persona_id = ?", {a, me}); break;
    case 377:
      Exec(db, "DELETE FROM club_members WHERE club_id = ? AND persona_id = ?", {a, b});
      // The notice is addressed by persona, so it can still be stored after the membership is
      // gone.
      NoticeTo(db, b, kEjectedNotice);
      break;
    case 409:
      Exec(db, "UPDATE club_members SET rank = 3 WHERE club_id = ? AND persona_id = ?", {a, b});
      NoticeTo(db, b, kDemotedNotice);
      break;
    case 411: Exec(db, "INSERT OR REPLACE INTO club_blocked VALUES (?, ?)", {me, a}); break;
    case 379:
      // The invitation is removed whether it is accepted or declined.
      Exec(db, "DELETE FROM club_invites WHERE club_id = ? AND persona_id = ?", {a, me});
      if (b) Exec(db, "INSERT OR REPLACE INTO club_members(club_id, persona_id, rank) VALUES (?, ?, 3)", {a, me});
      break;
    case 412:
      // The subject is read from 6, up to 100 bytes, and the body from 107 to the end, so 108 is
      // the shortest packet with a body. Without this check r.len - 107 could wrap round. A length
      // of 150 leaves 43 bytes for the body.
      if (r.len < 108) return Notice(r, 1);
      Exec(db, "INSERT INTO club_mail(club_id, subject, body) VALUES (?, ?, ?)",
           {a, Text(r.payload + 6, 100), Text(r.payload + 107, r.len - 107)});
      break;
  }
  if (r.id != 411 && r.id != 412) WriteClubPages();  // members or ranks changed: before the answer
  AcknowledgeOrCut(r, kResultOk);
}

void OnDescription(const Request& r) {
  if (AnswerScripted(r)) return;
  // 487 is 6 bytes of id and club plus the 481 of the description.
  if (r.len < 487) return Short(r, 445);
  if (RankIn(r, Arg(r, 2)) != 1) return Notice(r, kCaptainOnly);
  Exec(r.server.db(), "UPDATE clubs SET description = ? WHERE club_id = ?",
       {Text(r.payload + 6, kDescSize - 1), int64_t{Arg(r, 2)}});
  Short(r, 374);
}

void OnPromote(const Request& r) {
  if (AnswerScripted(r)) return;
  bool member = false;
  Exec(r.server.db(), "SELECT 1 FROM club_members WHERE club_id = ? AND persona_id = ?",
       {int64_t{Arg(r, 2)}, int64_t{Arg(r, 6)}}, nullptr, &member);
  // Membership is tested before the caller's rank: a target outside the club gives code 5 whoever
  // asks, and code 2 is left for a caller who is not the captain.
  if (!member) return Notice(r, 5);
  if (RankIn(r, Arg(r, 2)) != 1) return Notice(r, 2);
  Exec(r.server.db(), "UPDATE club_members SET rank = 2 WHERE club_id = ? AND persona_id = ?",
       {int64_t{Arg(r, 2)}, int64_t{Arg(r, 6)}});
  NoticeTo(r.server.db(), Arg(r, 6), kPromotedNotice);
  WriteClubPages();
  Short(r, 376);
}

void OnQuery(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  // The fixed order by id keeps the list the same from packet to packet and from one request to
  // the next.
  EachRow(r.server.db(), "SELECT club_id, name FROM clubs ORDER BY club_id", {},
          [&](sqlite3_stmt* row) { entries.push_back(ListEntry(row)); });
  SendList(r, 381, entries);
}

void OnInvitations(const Request& r) {
  if (AnswerScripted(r)) return;
  std::vector<std::vector<uint8_t>> entries;
  EachRow(r.server.db(),
          "SELECT c.club_id, c.name FROM club_invites i JOIN clubs c ON c.club_id = i.club_id"
          " WHERE i.persona_id = ? ORDER BY c.club_id",
          {int64_t{Persona(r)}}, [&](sqlite3_stmt* row) { entries.push_back(ListEntry(row)); });
  SendList(r, 392, entries);
}

void OnClubInfo(const Request& r) {
  if (AnswerScripted(r)) return;
  // Layout: id at 0, description at 6 (481 bytes), name at 487 (33), member count at 520, which
  // makes 524. Bytes 2 to 5 stay zero.
  std::vector<uint8_t> p(524, 0);
  bool found = false;
  // The record ends with the member count.
  EachRow(r.server.db(),
          "SELECT name, description, (SELECT COUNT(*) FROM club_members m WHERE m.club_id = c.club_id)"
          " FROM clubs c WHERE club_id = ?",
          {int64_t{Arg(r, 2)}},
          [&](sqlite3_stmt* row) {
            found = true;
            // Filled in only when the club's row turns up; otherwise the packet is dropped and a
            // notice goes out instead.
            Put16(p, 0, 383);
            CopyText(p, 6, Column(row, 1), kDescSize);
            CopyText(p, 487, Column(row, 0), kNameSize);
            Put32(p, 520, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
          });
  if (!found) return Notice(r, 1);
  ReplyOrCut(r, p);
}

void OnMembership(const Request& r) {
  if (AnswerScripted(r)) return;
  // Layout: id at 0, club at 2, persona at 6, rank at 10, salary at 14. The persona is the one
  // named in the request, not necessarily the caller. The join with clubs means that a membership
  // whose club is gone counts as none.
  std::vector<uint8_t> p(18, 0);
  bool found = false;
  EachRow(r.server.db(),
          // The salary goes by rank: the captain's 1500, an officer's 1000, a member's 500.
          "SELECT m.club_id, m.rank, CASE m.rank WHEN 1 THEN 1500 WHEN 2 THEN 1000 WHEN 3 THEN 500 ELSE 0 END"
          " FROM club_members m JOIN clubs c ON c.club_id = m.club_id"
          " WHERE m.persona_id = ?",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            found = true;
            Put16(p, 0, 401);
            Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            Put32(p, 6, Arg(r, 2));
            Put32(p, 10, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
            Put32(p, 14, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
          });
  if (!found) return Notice(r, 2);
  ReplyOrCut(r, p);
}

void OnMembers(const Request& r) {
  if (AnswerScripted(r)) return;

  std::vector<std::vector<uint8_t>> entries;
  // The members who may take over from the captain who asks: everyone but the asker, by the name
  // the member joined with or, for one who joined by accepting an invitation, the persona's.
  EachRow(r.server.db(),
          "SELECT m.persona_id, COALESCE(NULLIF(m.name, ''), p.name, '') FROM club_members m"
          " LEFT JOIN persona_records p ON p.persona_id = m.persona_id"
          " WHERE m.club_id = ? AND m.persona_id != ? ORDER BY m.persona_id",
          {int64_t{Arg(r, 2)}, int64_t{Persona(r)}}, [&](sqlite3_stmt* row) {
            // Persona id at 0, then the name at 4, cut to 20 characters so that the last byte
            // stays zero.
            std::vector<uint8_t> e(kMemberEntry, 0);
            Put32(e, 0, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            CopyText(e, 4, Column(row, 1), 21);
            entries.push_back(e);
          });
  // A captain alone in the club gets an empty list: the club can only be disbanded.
  if (entries.empty() && RankIn(r, Arg(r, 2)) != 1) return Notice(r, 2);
  // Every member, however many: the client keeps the first 20.
  std::vector<uint8_t> p(9 + entries.size() * kMemberEntry, 0);
  // The header takes 9 bytes: id, club at 2, count at 6 and a zero byte at 8. Three members make 9
  // + 3 * 25 = 84 bytes.
  Put16(p, 0, 405);
  Put32(p, 2, Arg(r, 2));
  Put16(p, 6, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) std::copy(entries[i].begin(), entries[i].end(), p.begin() + 9 + i * kMemberEntry);
  ReplyOrCut(r, p);
}

// ---- the car trade ----

void OnAd(const Request& r) {
  if (AnswerScripted(r)) return;
  // The text starts at 36, so this leaves at least two bytes for it and keeps r.len - 36 from
  // wrapping.
  if (r.len < 38) return FailOrCut(r, kResultInvalidData);
  const uint32_t car = Arg(r, 6);
  int64_t owner = 0;
  bool found = false;
  // The car is looked up as a part. An unknown one is refused with 126, one that belongs to
  // somebody else with 125.
  Exec(r.server.db(), "SELECT owner_id FROM store_parts WHERE part_id = ?", {int64_t{car}}, &owner, &found);
  if (!found) return FailOrCut(r, 126);
  if (owner != Persona(r)) return FailOrCut(r, 125);
  // The ad keeps the seller's id, which is no longer to be found on the parts after the loop
  // below.
  Exec(r.server.db(), "INSERT INTO ads(car_id, seller, price, text) VALUES (?, ?, ?, ?)",
       {int64_t{car}, owner, int64_t{Arg(r, 18)}, Text(r.payload + 36, r.len - 36)});
  // The whole tree changes hands, not just the car's own part, so nothing fitted to it stays with
  // the seller. A second ad for the same car then fails the owner check.
  for (int64_t part : PartTree(r.server.db(), car))
    Exec(r.server.db(), "UPDATE store_parts SET owner_id = ? WHERE part_id = ?", {int64_t{kClassifiedsOwner}, part});
  AcknowledgeOrCut(r, kResultOk);
}

void OnBid(const Request& r) {
  if (AnswerScripted(r)) return;
  // Auction lots come first; only a bid they do not claim is looked up among the classified ads.
  if (AuctionLotBid(r)) return;
  int64_t expired = 0;
  bool found = false;
  Exec(r.server.db(), "SELECT expired FROM ads WHERE ad_id = ?", {int64_t{Arg(r, 6)}}, &expired, &found);
  if (!found) return FailOrCut(r, 128);
  // Tested after the lookup, so that an unknown ad gives 128 and a closed one 127.
  if (expired) return FailOrCut(r, 127);
  // Bids are added, not replaced: a persona bidding twice on an ad has two rows, in order of seq.
  // The amount is read from 14.
  Exec(r.server.db(), "INSERT INTO bids(ad_id, persona_id, amount) VALUES (?, ?, ?)",
       {int64_t{Arg(r, 6)}, int64_t{Persona(r)}, int64_t{Arg(r, 14)}});
  AcknowledgeOrCut(r, kResultOk);
}

void OnAuctionItem(const Request& r) {
  if (AnswerScripted(r)) return;
  if (AuctionLotItem(r)) return;
  // Zeroed to its full 396 bytes: the fields end with the text at 14, which takes up to 127
  // characters, and everything from 142 on is sent as zeros.
  std::vector<uint8_t> p(396, 0);
  bool found = false;
  EachRow(r.server.db(), "SELECT item_id, car_id, price, text FROM auction_items WHERE item_id = ?",
          {int64_t{Arg(r, 2)}}, [&](sqlite3_stmt* row) {
            found = true;
            Put16(p, 0, 407);
            Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            Put32(p, 6, static_cast<uint32_t>(sqlite3_column_int64(row, 1)));
            Put32(p, 10, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
            CopyText(p, 14, Column(row, 3), 128);
          });
  if (!found) return FailOrCut(r, 126);
  ReplyOrCut(r, p);
}

void OnSkin(const Request& r) {
  if (AnswerScripted(r)) return;
  // The option byte is read straight from payload[10], without Arg's length check, so 11 bytes are
  // the least that will do.
  if (r.len < 11) return FailOrCut(r, 1);
  Exec(r.server.db(), "INSERT INTO skin_sales(vehicle_id, skin_id, option) VALUES (?, ?, ?)",
       {int64_t{Arg(r, 2)}, int64_t{Arg(r, 6)}, int64_t{r.payload[10]}});
  // The sale is kept as a history row, while the vehicle itself holds just the latest skin. An
  // unknown vehicle matches no row here and is still acknowledged.
  Exec(r.server.db(), "UPDATE store_vehicles SET skin_id = ? WHERE vehicle_id = ?", {int64_t{Arg(r, 6)}, int64_t{Arg(r, 2)}});
  AcknowledgeOrCut(r, kResultOk);
}

void OnTrack(const Request& r) {
  if (AnswerScripted(r)) return;
  // The value sits in the last four bytes, at 544. The name at 6 takes up to 63 characters, and
  // the gap from 70 to 543 stays zero.
  std::vector<uint8_t> p(548, 0);
  bool found = false;
  EachRow(r.server.db(), "SELECT track_id, name, value FROM track_records WHERE track_id = ?", {int64_t{Arg(r, 2)}},
          [&](sqlite3_stmt* row) {
            found = true;
            Put16(p, 0, 318);
            Put32(p, 2, static_cast<uint32_t>(sqlite3_column_int64(row, 0)));
            CopyText(p, 6, Column(row, 1), 64);
            Put32(p, 544, static_cast<uint32_t>(sqlite3_column_int64(row, 2)));
          });
  if (!found) return FailOrCut(r, kResultInvalidData);
  ReplyOrCut(r, p);
}

// Ties each request id to its handler. An id given to OnFlagged needs a case in its second switch,
// and in the first if rank matters: without one it would do nothing but rewrite the pages and be
// acknowledged.
Row rows[] = {{365, OnCreateClub}, {367, OnFlagged},      {369, OnInvite},     {371, OnFlagged},
              {373, OnDescription}, {375, OnPromote},     {377, OnFlagged},    {379, OnFlagged},
              {380, OnQuery},       {382, OnClubInfo},    {391, OnInvitations}, {400, OnMembership},
              {404, OnMembers},     {409, OnFlagged},     {411, OnFlagged},    {412, OnFlagged},
              {114, OnAd},          {115, OnBid},         {406, OnAuctionItem}, {170, OnSkin},
              {318, OnTrack}};

}  // namespace

// Keeps the paths and writes the pages at once, so that they match the store before the first club
// request changes it.
void SetClubPages(const std::string& store, const std::string& dir, const std::string& script) {
  gClubPages = {store, dir, script};
  WriteClubPages();
}

}  // namespace dbs
