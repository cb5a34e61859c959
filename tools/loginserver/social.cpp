/*
 * Answers mail and buddy requests from SQLite tables, turning request bytes into SQL statements
 * and rows back into reply bytes. A request image enters at Answer, which takes lock_, picks a
 * handler by message type and returns the handler's bytes; an empty result means no reply. Mail
 * handlers read big-endian fields at fixed offsets past the header, while buddy handlers let the
 * message classes parse the whole image. Open must have succeeded before Seed or Answer is called.
 * Because lock_ is held through a handler, the row id or change count it reads from db_ belongs to
 * its own statement.
 */
#include "social.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "netplay/bytes.h"
#include "netplay/loginbuddy.h"
#include "netplay/loginmail.h"
#include "netplay/loginmsgs.h"
#include "store.h"

namespace logins {
namespace {

// A mail keeps its subject's 80 bytes and its body's L bytes as they came; `mail_boxes` holds
// one row per recipient still keeping it. A buddy list row holds the owner's switches for one
// buddy; the buddies' names come from `game_user_names`.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS mail (
  mail_id INTEGER PRIMARY KEY,
  from_id INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  mail_value INTEGER NOT NULL,
  subject BLOB NOT NULL,
  recipients BLOB NOT NULL,
  body BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS mail_boxes (
  owner_id INTEGER NOT NULL,
  mail_id INTEGER NOT NULL REFERENCES mail (mail_id),
  PRIMARY KEY (owner_id, mail_id)
);
CREATE TABLE IF NOT EXISTS game_user_names (
  game_user_id INTEGER PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE,
  game TEXT NOT NULL DEFAULT '' COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS buddies (
  owner_id INTEGER NOT NULL,
  buddy_id INTEGER NOT NULL,
  is_buddy INTEGER NOT NULL DEFAULT 0,
  extra INTEGER NOT NULL DEFAULT 0,
  dnd INTEGER NOT NULL DEFAULT 0,
  dnb INTEGER NOT NULL DEFAULT 0,
  no_entry INTEGER NOT NULL DEFAULT 0,
  mute_whisper INTEGER NOT NULL DEFAULT 0,
  mute_chat INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (owner_id, buddy_id)
);
)sql";

// The most ids one 0x61B can carry.
constexpr size_t kMaxIdsPerReply = (0xFFFF - 4 - 2) / 4;

// One prepared statement, finalised by the destructor. The bind calls fill the placeholders from
// left to right, so their order must match the question marks in the SQL. A temporary lives to the
// end of its full expression, which is why a chain such as Stmt(...).Int(...).Run() works in one
// line.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "loginserver: %s\n", sqlite3_errmsg(db));
      // With a null statement Row and Run return false, so a failed preparation reaches the
      // handlers as "no row" or "not done".
      st_ = nullptr;
    }
  }
  // Finalising a null statement does nothing, so a failed preparation needs no special case.
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& Int(int64_t v) {
    // SQLite numbers placeholders from 1 and at_ starts at 0, hence the increment before use.
    sqlite3_bind_int64(st_, ++at_, v);
    return *this;
  }
  Stmt& Text(const char* v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // before the statement runs.
    sqlite3_bind_text(st_, ++at_, v, -1, SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(const void* data, size_t n) {
    // A null pointer would bind SQL NULL, which the NOT NULL blob columns refuse. A non-null
    // pointer with length 0 binds an empty blob, so a mail without a body can be stored.
    sqlite3_bind_blob(st_, ++at_, n ? data : "", int(n), SQLITE_TRANSIENT);
    return *this;
  }
  // False stands for both the end of the rows and an error.
  bool Row() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }
  // Meant for statements that give no rows: one that returned a row would count as failed here.
  bool Run() { return st_ && sqlite3_step(st_) == SQLITE_DONE; }
  int64_t Column(int i) { return sqlite3_column_int64(st_, i); }
  std::string Bytes(int i) {
    const void* p = sqlite3_column_blob(st_, i);
    // SQLite gives a null pointer for NULL and for an empty blob alike; both become an empty
    // string. The bytes are copied because the pointer dies with the next step or the finalising.
    return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st_, i))) : std::string();
  }
  std::string Chars(int i) {
    const unsigned char* p = sqlite3_column_text(st_, i);
    return p ? reinterpret_cast<const char*>(p) : "";
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int at_ = 0;
};

// Builds the mail replies: a header of `type` followed by the payload. The size is narrowed to 16
// bits, so callers must keep the payload within that; MailIds does it with kMaxIdsPerReply. If the
// message cannot be built the result is empty, which Answer's caller takes as no reply.
std::vector<uint8_t> Short(uint16_t type, const std::vector<uint8_t>& payload) {
  TQNOwnedMsgContainer c;
  if (!c.Build(type, uint16_t(payload.size()), payload.data())) return {};
  return c.Bytes();
}

// The buddy handlers' replies that carry nothing but a type, built by the message class they also
// parse with.
std::vector<uint8_t> Bare(uint16_t type) { return TQNWordsMsg(type, {}).Serialize(); }

// The attribute has the compiler check the arguments from the third on against the format in the
// second.
void Said(const char* port, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Said(const char* port, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Text past 511 characters is cut off, and the line is terminated either way.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::printf("loginserver: %s: %s\n", port, line);
  // Flushed at once, so the line shows even when stdout goes to a file or pipe and is fully
  // buffered.
  std::fflush(stdout);
}

// The column order is a contract with BuddyRow: 0 is the id, 1 the name, 2 the game, and the
// switches follow from 3. BuddyInfo writes its own select list in the same order, so a change here
// must be made there too. The coalesce calls cover buddies without a row in game_user_names.
const char* kBuddyColumns =
    "b.buddy_id, coalesce(n.name, ''), coalesce(n.game, ''), b.is_buddy, b.extra, b.dnd, b.dnb, b.no_entry, "
    "b.mute_whisper, b.mute_chat";

// A buddy message from a row of kBuddyColumns.
TQNBuddyMsg BuddyRow(uint16_t type, uint32_t owner, Stmt& st) {
  TQNBuddyMsg m(type);
  m.myId = owner;
  m.buddyId = uint32_t(st.Column(0));
  // snprintf cuts a name that is too long for the message's field and still terminates it.
  std::snprintf(m.name, sizeof m.name, "%s", st.Chars(1).c_str());
  std::snprintf(m.gameName, sizeof m.gameName, "%s", st.Chars(2).c_str());
  // Any stored value other than 0 goes out as 1.
  for (int f = 0; f < TQNBuddyMsg::kFlagCount; ++f) m.flags[f] = st.Column(3 + f) ? 1 : 0;
  return m;
}

}  // namespace

Social::~Social() {
  // sqlite3_open usually leaves a handle even when it fails, and that handle has to be closed as
  // well.
  if (db_) sqlite3_close(db_);
}

// Takes no lock, so it must finish before other threads use the object. The tables are made only
// where they are missing, and existing mail and buddies survive a restart.
bool Social::Open(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::fprintf(stderr, "loginserver: cannot open %s\n", path.c_str());
    return false;
  }
  // Another connection may be writing to the same file; a statement then waits up to 5 seconds
  // instead of failing at once as busy.
  sqlite3_busy_timeout(db_, 5000);
  char* error = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "loginserver: store: %s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  // The buddies' names are the personas' (the store's table, when this file has one).
  sqlite3_exec(db_,
               "INSERT OR REPLACE INTO game_user_names (game_user_id, name, game) "
               "SELECT game_user_id, name, game FROM personas",
               nullptr, nullptr, nullptr);
  // The result of the copy is not looked at: without a personas table it fails, and names already
  // in game_user_names stay in use. It is a snapshot taken at each Open, replacing names under the
  // same id.
  return true;
}

// Holds the lock for the whole file. Reading stops at the first line the callback refuses, and
// rows from earlier lines stay. Existing rows are ignored rather than replaced, so seeding the
// same file twice changes nothing.
bool Social::Seed(const std::string& file) {
  std::lock_guard<std::mutex> g(lock_);
  return ForEachSeedLine(file, [this](const std::string& kind, std::istringstream& words) {
    if (kind == "buddy") {
      int64_t owner = 0, buddy = 0;
      return (words >> owner >> buddy) && owner > 0 && buddy > 0 &&
             Stmt(db_, "INSERT OR IGNORE INTO buddies (owner_id, buddy_id, is_buddy) VALUES (?, ?, 1)")
                 .Int(owner)
                 .Int(buddy)
                 .Run();
    }
    if (kind != "mail") return true;  // the store's lines
    int64_t id = 0, from = 0, to = 0;
    std::string rest;
    // The rest of the line holds subject and body. "mail 5 1 2 Hello | Hi there" gives id 5, from
    // 1, to 2 and the rest "Hello | Hi there".
    if (!(words >> id >> from >> to) || id <= 0 || !std::getline(words >> std::ws, rest)) return false;
    // The first bar divides the two, so a later one belongs to the body. In the example it is
    // found at 5: the subject is "Hello" and the body starts at 8, "Hi there" with its terminator
    // making 9 bytes.
    const size_t bar = rest.find(" | ");
    if (bar == std::string::npos) return false;
    char subject[kTQNMailSubjectLength] = {};
    // A shorter subject keeps zeros after it; one that fills the field has no terminator.
    std::memcpy(subject, rest.data(), std::min(bar, sizeof subject));
    const std::string body = rest.substr(bar + 3) + std::string(1, '\0');
    uint8_t recipient[4];
    // Recipients are stored big-endian, as SendMail stores them and ReadMail decodes them.
    tqn::PutBE32(recipient, uint32_t(to));
    // When the mail id is already taken the stored mail stays as it is, yet the insert counts as
    // done and the box row is still added.
    return Stmt(db_,
                "INSERT OR IGNORE INTO mail (mail_id, from_id, sent, mail_value, subject, recipients, body) "
                "VALUES (?, ?, ?, 0, ?, ?, ?)")
               .Int(id)
               .Int(from)
               // A seeded mail is dated when the store is made: the demo's mail is new, not from 1970.
               .Int(int64_t(std::time(nullptr)) & 0xFFFFFFFF)
               .Blob(subject, sizeof subject)
               .Blob(recipient, sizeof recipient)
               .Blob(body.data(), body.size())
               .Run() &&
           Stmt(db_, "INSERT OR IGNORE INTO mail_boxes (owner_id, mail_id) VALUES (?, ?)").Int(to).Int(id).Run();
  });
}

// The mail test is a range, so it depends on the numeric order of the message types. Answer's
// default case accepts any type it does not name, so callers should ask here first.
bool Social::Answers(bool mailPort, uint16_t type) {
  if (mailPort) return type >= TQN_MSG_MAIL_SEND && type <= TQN_MSG_MAIL_IDS;
  switch (type) {
    case TQN_MSG_BUDDY_LIST:
    case TQN_MSG_BUDDY_ADD:
    case TQN_MSG_BUDDY_REMOVE:
    case TQN_MSG_BUDDY_CLEAR:
    case TQN_MSG_BUDDY_ADD_NAMED:
    case TQN_MSG_BUDDY_INFO:
      return true;
    default:
      return false;
  }
}

// The one place that locks for the handlers. They must not take lock_ themselves, since a
// std::mutex cannot be locked twice by one thread.
std::vector<uint8_t> Social::Answer(uint16_t type, const std::vector<uint8_t>& request) {
  std::lock_guard<std::mutex> g(lock_);
  const uint8_t* payload = request.data() + 4;
  // The request must hold at least its 4-byte header; the unsigned subtraction would wrap round on
  // a shorter one.
  const size_t size = request.size() - 4;
  switch (type) {
    case TQN_MSG_MAIL_IDS: return MailIds(payload, size);
    case TQN_MSG_MAIL_READ: return ReadMail(payload, size);
    case TQN_MSG_MAIL_SEND: return SendMail(payload, size);
    case TQN_MSG_MAIL_DELETE: return DeleteMail(payload, size);
    case TQN_MSG_BUDDY_LIST: return BuddyList(request);
    case TQN_MSG_BUDDY_ADD:
    case TQN_MSG_BUDDY_ADD_NAMED: return AddBuddy(type, request);
    case TQN_MSG_BUDDY_INFO: return BuddyInfo(request);
    // Removing one buddy and clearing the list both end here and are told apart by the type.
    default: return RemoveBuddies(type, request);
  }
}

// The payload is the owner's id and the lowest mail id wanted, 4 bytes each. The bound is
// inclusive and the ids ascend, so a list cut by the limit can be continued from its last id plus
// 1. An owner with no mail gets a list with count 0, not an error.
std::vector<uint8_t> Social::MailIds(const uint8_t* payload, size_t size) {
  if (size < 8) return Short(TQN_MSG_USER_NOT_FOUND, {});
  const uint32_t owner = tqn::GetBE32(payload), first = tqn::GetBE32(payload + 4);
  Stmt st(db_, "SELECT mail_id FROM mail_boxes WHERE owner_id = ? AND mail_id >= ? ORDER BY mail_id LIMIT ?");
  // The limit is 16382 ids: 2 bytes of count and 65528 of ids, with the 4-byte header, make 65534,
  // just within a 16-bit length.
  st.Int(owner).Int(first).Int(int64_t(kMaxIdsPerReply));
  // The first two bytes are kept for the count, which is known only after the loop.
  std::vector<uint8_t> out(2);
  while (st.Row()) {
    out.resize(out.size() + 4);
    // The address is worked out after the resize, which may have moved the buffer.
    tqn::PutBE32(out.data() + out.size() - 4, uint32_t(st.Column(0)));
  }
  const size_t n = (out.size() - 2) / 4;
  tqn::PutBE16(out.data(), uint16_t(n));
  Said("mail", "%zu mail ids for %u from %u", n, owner, first);
  return Short(TQN_MSG_MAIL_ID_LIST, out);
}

// The payload is owner, mail id and a 16-bit switch; any value but 0 asks for the header alone.
// The join with mail_boxes lets an owner read only mail still in their box, so a deleted mail and
// one addressed to others both come back as not found.
std::vector<uint8_t> Social::ReadMail(const uint8_t* payload, size_t size) {
  if (size < 10) return Short(TQN_MSG_USER_NOT_FOUND, {});
  const uint32_t owner = tqn::GetBE32(payload), id = tqn::GetBE32(payload + 4);
  const bool headerOnly = tqn::GetBE16(payload + 8) != 0;
  Stmt st(db_,
          "SELECT m.from_id, m.sent, m.mail_value, m.subject, m.recipients, m.body FROM mail m "
          "JOIN mail_boxes b ON b.mail_id = m.mail_id WHERE b.owner_id = ? AND m.mail_id = ?");
  st.Int(owner).Int(id);
  if (!st.Row()) {
    Said("mail", "no mail %u for %u", id, owner);
    return Short(TQN_MSG_USER_NOT_FOUND, {});
  }
  const std::string subject = st.Bytes(3), recipients = st.Bytes(4);
  const std::string body = headerOnly ? std::string() : st.Bytes(5);
  std::vector<uint32_t> to(recipients.size() / 4);
  const auto* words = reinterpret_cast<const uint8_t*>(recipients.data());
  // Decoded to host order because WriteMailLayout takes the recipients as numbers.
  for (size_t i = 0; i < to.size(); ++i) to[i] = tqn::GetBE32(words + 4 * i);
  // The subject as it came, whole 80 bytes; the body's bytes as they came (a terminator in it
  // included), none for a header.
  std::vector<uint8_t> out = WriteMailLayout(uint32_t(st.Column(0)), uint32_t(st.Column(1)), uint32_t(st.Column(2)),
                                             nullptr, to.data(), to.size(), nullptr, body.size(), 0);
  // The layout was written with null subject and body but with the body's length, so the space for
  // both is there and the two copies below fill it.
  if (out.empty()) return Short(TQN_MSG_USER_NOT_FOUND, {});
  std::memcpy(out.data() + 12, subject.data(), std::min(subject.size(), kTQNMailSubjectLength));
  // The body follows the fixed part and 4 bytes for each recipient: with two recipients it starts
  // at kTQNMailFixedSize + 8.
  std::memcpy(out.data() + kTQNMailFixedSize + 4 * to.size(), body.data(), std::min(body.size(), kTQNMailBodyLength));
  Said("mail", "mail %u for %u%s", id, owner, headerOnly ? " (its header)" : "");
  return Short(TQN_MSG_MAIL, out);
}

// Stores the mail once and then a box row for each recipient. A mail that does not parse or names
// no recipient is refused before anything is written.
std::vector<uint8_t> Social::SendMail(const uint8_t* payload, size_t size) {
  TQNMailWire mail;
  if (!ReadMailLayout(payload, size, mail) || mail.recipientCount == 0) {
    Said("mail", "a mail that does not read");
    return Short(TQN_MSG_USER_NOT_FOUND, {});
  }
  // Limits the stored body to the length that ReadMail copies out at most.
  const size_t bodyLength = std::min<size_t>(mail.bodyLength, kTQNMailBodyLength);
  Stmt insert(db_,
              "INSERT INTO mail (from_id, sent, mail_value, subject, recipients, body) VALUES (?, ?, ?, ?, ?, ?)");
  insert.Int(mail.fromId)
      .Int(int64_t(std::time(nullptr)) & 0xFFFFFFFF)
      .Int(mail.mailValue)
      .Blob(mail.subject, kTQNMailSubjectLength)
      .Blob(mail.recipients, 4 * size_t(mail.recipientCount))
      .Blob(mail.body, bodyLength);
  if (!insert.Run()) return Short(TQN_MSG_USER_NOT_FOUND, {});
  // Must be read before the box rows go in, because each of those inserts can change the
  // connection's last row id.
  const int64_t id = sqlite3_last_insert_rowid(db_);
  for (size_t i = 0; i < mail.recipientCount; ++i) {
    // The box key is owner and mail together, so a recipient listed twice gets one row.
    Stmt box(db_, "INSERT OR IGNORE INTO mail_boxes (owner_id, mail_id) VALUES (?, ?)");
    box.Int(tqn::GetBE32(mail.recipients + 4 * i)).Int(id).Run();
  }
  Said("mail", "mail %lld from %u to %u recipients", static_cast<long long>(id), mail.fromId,
       unsigned(mail.recipientCount));
  return Short(TQN_MSG_MAIL_SENT, {});
}

// Takes the owner at offset 0 and the mail id at 8; the four bytes between are not read. Only the
// box row goes, and the mail itself stays for its other recipients.
std::vector<uint8_t> Social::DeleteMail(const uint8_t* payload, size_t size) {
  if (size < 12) return {};
  const uint32_t owner = tqn::GetBE32(payload), id = tqn::GetBE32(payload + 8);
  Stmt st(db_, "DELETE FROM mail_boxes WHERE owner_id = ? AND mail_id = ?");
  st.Int(owner).Int(id).Run();
  Said("mail", "mail %u of %u deleted (%d)", id, owner, sqlite3_changes(db_));
  return {};  // a deletion has no reply
}

std::vector<uint8_t> Social::BuddyList(const std::vector<uint8_t>& request) {
  TQNWordsMsg ask(TQN_MSG_BUDDY_LIST, {0});
  if (!ask.Deserialize(request.data(), request.size())) return Bare(TQN_MSG_USER_NOT_FOUND);
  const uint32_t owner = ask.words[0];
  std::vector<TQNBuddyMsg> list;
  {
    // The left join keeps buddies that have no known name. The limit keeps the count within the 16
    // bits it is sent in.
    const std::string sql = std::string("SELECT ") + kBuddyColumns +
                            " FROM buddies b LEFT JOIN game_user_names n ON n.game_user_id = b.buddy_id "
                            "WHERE b.owner_id = ? ORDER BY b.buddy_id LIMIT 32767";
    Stmt st(db_, sql.c_str());
    st.Int(owner);
    while (st.Row()) list.push_back(BuddyRow(TQN_MSG_BUDDY, owner, st));
  }
  // The reply is one byte string of several messages: the count first, then one message per buddy.
  // Two buddies make three messages, and an empty list is just the count of 0.
  std::vector<uint8_t> out = TQNBuddyCountMsg(uint16_t(list.size())).Serialize();
  for (TQNBuddyMsg& m : list) {
    std::vector<uint8_t> one = m.Serialize();
    out.insert(out.end(), one.begin(), one.end());
  }
  Said("persona", "%zu buddies of %u", list.size(), owner);
  return out;
}

// Serves both ways of adding: by id, or by name and game, which is first turned into an id. The
// request carries the complete set of switches.
std::vector<uint8_t> Social::AddBuddy(uint16_t type, const std::vector<uint8_t>& request) {
  TQNBuddyMsg m(type);
  if (!m.Deserialize(request.data(), request.size())) return Bare(TQN_MSG_USER_NOT_FOUND);
  uint32_t buddy = m.buddyId;
  if (type == TQN_MSG_BUDDY_ADD_NAMED) {
    // Both columns are declared NOCASE, so ASCII letters match whatever their case.
    Stmt st(db_, "SELECT game_user_id FROM game_user_names WHERE name = ? AND game = ?");
    st.Text(m.name).Text(m.gameName);
    if (!st.Row()) {
      Said("persona", "no game user %s in %s to add", m.name, m.gameName);
      return Bare(TQN_MSG_USER_NOT_FOUND);
    }
    buddy = uint32_t(st.Column(0));
  }
  // Adding a buddy already on the list overwrites every switch with the request's values, which
  // makes this the way to change them too.
  Stmt st(db_,
          "INSERT INTO buddies (owner_id, buddy_id, is_buddy, extra, dnd, dnb, no_entry, mute_whisper, mute_chat) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (owner_id, buddy_id) DO UPDATE SET "
          "is_buddy = excluded.is_buddy, extra = excluded.extra, dnd = excluded.dnd, dnb = excluded.dnb, "
          "no_entry = excluded.no_entry, mute_whisper = excluded.mute_whisper, mute_chat = excluded.mute_chat");
  st.Int(m.myId).Int(buddy);
  // Binds one placeholder per flag in the order of the column list, the same order BuddyRow reads
  // them back in.
  for (uint8_t f : m.flags) st.Int(f);
  if (!st.Run()) return Bare(TQN_MSG_USER_NOT_FOUND);
  Said("persona", "buddy %u of %u set", buddy, m.myId);
  return Bare(TQN_MSG_OK);
}

// Looks the game user up by id, or by name and game when the id is 0. The owner is tested in the
// join condition rather than in WHERE; otherwise a game user missing from the asker's list would
// give no row at all.
std::vector<uint8_t> Social::BuddyInfo(const std::vector<uint8_t>& request) {
  TQNBuddyInfoMsg ask;
  if (!ask.Deserialize(request.data(), request.size())) return Bare(TQN_MSG_USER_NOT_FOUND);
  // The buddy as the asker's list has it; a game user not on the list has every switch off.
  const std::string sql = std::string("SELECT n.game_user_id, n.name, n.game, coalesce(b.is_buddy, 0), "
                                      "coalesce(b.extra, 0), coalesce(b.dnd, 0), coalesce(b.dnb, 0), "
                                      "coalesce(b.no_entry, 0), coalesce(b.mute_whisper, 0), coalesce(b.mute_chat, 0) "
                                      "FROM game_user_names n LEFT JOIN buddies b ON b.buddy_id = n.game_user_id "
                                      "AND b.owner_id = ? WHERE ") +
                          (ask.buddyId ? "n.game_user_id = ?" : "n.name = ? AND n.game = ?");
  Stmt st(db_, sql.c_str());
  // The owner's placeholder stands in the join, ahead of those in WHERE, so it is bound first.
  st.Int(ask.myId);
  if (ask.buddyId)
    st.Int(ask.buddyId);
  else
    st.Text(ask.name).Text(ask.gameName);
  if (!st.Row()) {
    Said("persona", "no buddy information on %u %s", ask.buddyId, ask.name);
    return Bare(TQN_MSG_USER_NOT_FOUND);
  }
  TQNBuddyMsg m = BuddyRow(TQN_MSG_BUDDY_FOUND, ask.myId, st);
  Said("persona", "buddy information on %u for %u", m.buddyId, ask.myId);
  return m.Serialize();
}

std::vector<uint8_t> Social::RemoveBuddies(uint16_t type, const std::vector<uint8_t>& request) {
  // The word count sets what the request must carry: owner and buddy for a removal, the owner
  // alone for a clearing.
  TQNWordsMsg ask(type, std::vector<uint32_t>(type == TQN_MSG_BUDDY_REMOVE ? 2 : 1));
  if (!ask.Deserialize(request.data(), request.size())) return Bare(TQN_MSG_USER_NOT_FOUND);
  if (type == TQN_MSG_BUDDY_REMOVE) {
    Stmt(db_, "DELETE FROM buddies WHERE owner_id = ? AND buddy_id = ?").Int(ask.words[0]).Int(ask.words[1]).Run();
    Said("persona", "buddy %u of %u removed", ask.words[1], ask.words[0]);
  } else {
    Stmt(db_, "DELETE FROM buddies WHERE owner_id = ?").Int(ask.words[0]).Run();
    Said("persona", "the buddy list of %u cleared", ask.words[0]);
  }
  // Removing a buddy who was not on the list is answered OK as well.
  return Bare(TQN_MSG_OK);
}

}  // namespace logins
