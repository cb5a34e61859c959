// The mail part: the persona's mailbox from the login server, the recipients of the next mail
// resolved from typed names, and the mailbox kept between runs in one file per persona
// ("ML<persona id>.mbx", little-endian, written and read whole).
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "netplay/loginmail.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnlogin.h"
#include "online/inetparts.h"

namespace {

constexpr const char* kGameName = "Caldrevo";
// MailList's constructor hands cQ the address of this object, so every mail list shares one
// read-only configuration whose item size follows MailItem.
constexpr cQConfig kMailConfig = {sizeof(MailItem), 0, 1, 1};

// A send's texts live in a block the record owns, so a caller that stopped waiting may free its
// own strings at once; the worker deletes the block once the record has run.
struct SendTexts {
  char subject[kMailSubjectMax + 1];
  char body[kMailBodyMax + 1];
};
// The pointer is raw because ownership is passed by hand: SendMail releases the block into the
// record, and ExecOp takes it back into a unique_ptr.
struct SendArgs {
  uint32_t senderId;
  SendTexts* texts;
  uint32_t time;
};

void PutLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t GetLE32(const uint8_t* p) { return commlib::LoadLE32(p); }

// Clears the whole field, then copies at most size - 1 bytes, so the result is terminated with no
// old bytes behind it. A null text gives an empty string. The text must not point into out, which
// is wiped before the text is read.
void CopyCut(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

// The record's first 135 bytes, the item's fields in their order.
void PutPrefix(std::string& out, const MailItem& m) {
  // Written field by field, which fixes the layout at 4 + 4 + 33 + 83 + 4 + 4 + 2 + 1 = 135 bytes,
  // kMailRecordPrefix. GetPrefix reads the same offsets, so the two must change together. The
  // body's first byte stands here and again in the body that WriteFile appends.
  PutLE32(out, m.mailId);
  PutLE32(out, m.senderId);
  out.append(m.senderName, sizeof m.senderName);
  out.append(m.subject, sizeof m.subject);
  PutLE32(out, m.value1);
  PutLE32(out, m.value2);
  out.push_back(static_cast<char>(m.isNew));
  out.push_back(static_cast<char>(m.isNew >> 8));
  out.push_back(m.body[0]);
}
void GetPrefix(const uint8_t* p, MailItem& m) {
  m.mailId = GetLE32(p);
  m.senderId = GetLE32(p + 4);
  std::memcpy(m.senderName, p + 8, sizeof m.senderName);
  std::memcpy(m.subject, p + 41, sizeof m.subject);
  m.value1 = GetLE32(p + 124);
  m.value2 = GetLE32(p + 128);
  m.isNew = static_cast<uint16_t>(p[132] | p[133] << 8);
  m.body[0] = static_cast<char>(p[134]);
  // Every text ends inside its field, whatever the file held.
  m.senderName[sizeof m.senderName - 1] = 0;
  std::memset(m.subject + kMailSubjectMax, 0, sizeof m.subject - kMailSubjectMax);
}

}  // namespace

// ---- The list ----

MailPart::MailList::MailList() : cQ(&kMailConfig) {}

// A higher id compares as smaller: 7 against 5 gives -1. The ids are compared, not subtracted,
// because the difference of two unsigned 32-bit values may not fit an int.
int MailPart::MailList::CompareItems(const void* a, const void* b, void*) {
  const uint32_t x = static_cast<const MailItem*>(a)->mailId, y = static_cast<const MailItem*>(b)->mailId;
  return x == y ? 0 : y < x ? -1 : 1;
}

int MailPart::MailList::MatchKey(const void* key, void* item) {
  return static_cast<MailItem*>(item)->mailId == *static_cast<const uint32_t*>(key);
}

// ---- The part ----

MailPart::MailPart() : login(TQNLogin_GetInterface(nullptr, nullptr, nullptr)) {}

MailPart::~MailPart() { Withdraw(); }

// For a send, the owner of the texts stands outside the retry: a record queued without a result
// may go through Exec up to six times while the server is busy, and each run reads the texts
// again.
int32_t MailPart::ExecOp(INetOp* op) {
  if (op->kind == 2) {
    // The texts go with the record, however it ends.
    std::unique_ptr<SendTexts> texts(op->Args<SendArgs>().texts);
    return INet_RetryBusy(op, [this](INetOp* o) { return Exec(o); });
  }
  return INet_RetryBusy(op, [this](INetOp* o) { return Exec(o); });
}

int32_t MailPart::Queue(int kind) {
  INetOp op;
  op.kind = kind;
  EnQop(&op, 0);
  return 0;
}

// Keeps the ids unique and the array ended by a 0. The id and its terminator are stored before the
// count is raised, so whoever reads the new count finds them in place. With 31 ids held, a new one
// is refused but a repeated one still gives 0.
int MailPart::AddRecipient(uint32_t id) {
  const int n = recipientCount.load();
  for (int i = 0; i < n; ++i)
    if (recipients[i] == id) return 0;
  // 31 ids and the terminator fill the array.
  if (n >= 31) return -1;
  recipients[n] = id;
  recipients[n + 1] = 0;
  recipientCount = static_cast<int16_t>(n + 1);
  return 0;
}

// Asks for the number of mails after the highest id seen, then walks them with first and next. A
// count of zero or an error is returned as it is; otherwise the result is the nonzero code that
// ended the walk.
int32_t MailPart::FetchNew() {
  const uint32_t persona = PersonaId();
  const int32_t n = login->TQNGetMail(lastMailId.load() + 1, 0, persona, nullptr, 0);
  if (n <= 0) return n;
  reportedCount = n;
  auto body = std::make_unique<char[]>(kMailFileBodyMax);
  auto in = std::make_unique<TQNMailIn>();
  std::memset(in.get(), 0, sizeof *in);
  in->body = body.get();
  in->bodySize = kMailFileBodyMax;
  int32_t r = login->TQNGetFirstMail(in.get(), persona, 0, nullptr, 0);
  auto item = std::make_unique<MailItem>();
  auto contact = std::make_unique<ContactRecord>();
  auto persona_record = std::make_unique<TQNPersonaRecord>();
  while (r == 0) {
    // Counts down as mails arrive: a reported 3 with all three read ends at 0. What is left
    // becomes the acknowledged count after the loop, so HasNewMail gives 0 until a larger number
    // is reported.
    if (reportedCount.load() > 0) reportedCount = reportedCount.load() - 1;
    std::memset(item.get(), 0, sizeof *item);
    item->mailId = in->mailId;
    item->senderId = in->fromId;
    item->value1 = in->serverWord;
    item->value2 = in->mailValue;
    uint32_t from = in->fromId;
    // The contact list is tried first and spares a server call. If neither source knows the
    // sender, the name stays empty and the mail is still kept. Copying 32 of the 33 bytes leaves
    // the last as terminator.
    if (contacts && contacts->contacts.Find(&from, contact.get())) {
      std::memcpy(item->senderName, contact->buddy.name, 32);
    } else {
      std::memset(persona_record.get(), 0, sizeof *persona_record);
      if (login->TQNGetPersonaInfo(from, persona_record.get(), nullptr, 0) == 0)
        std::memcpy(item->senderName, persona_record->personaName, 32);
    }
    item->isNew = 1;
    std::memcpy(item->subject, in->subject, kMailSubjectMax);
    CopyCut(item->body, kMailBodyMax + 1, body.get());
    uint32_t id = item->mailId;
    // The look-up and the insertion share one lock. A mail already in the list, for example from
    // the file, is neither added nor counted again.
    list.Lock();
    if (!list.Find(&id, nullptr)) {
      list.Add(item.get(), "mail");
      unreadCount = unreadCount.load() + 1;
    }
    list.Unlock();
    // Does not fall when ids come out of order: 9 then 4 leaves it at 9.
    if (id > lastMailId.load()) lastMailId = id;
    // The memset also wipes the buffer pointer and size, so both are set again before the next
    // call.
    std::memset(in.get(), 0, sizeof *in);
    in->body = body.get();
    in->bodySize = kMailFileBodyMax;
    r = login->TQNGetNextMail(in.get(), persona, 0, nullptr, 0);
  }
  acknowledgedCount = reportedCount.load();
  return r;
}

// Replaces the recipients with those named in a ';'-separated text. An unknown name, or one that
// finds the recipient array full, goes to unresolved. The result is 0 when no name failed and the
// persona's own name was not given; after a -1 the recipients that did resolve stay in place.
int32_t MailPart::Resolve(const char* text) {
  char parse[1056];
  CopyCut(parse, sizeof parse, text);
  std::memset(recipients, 0, sizeof recipients);
  recipientCount = 0;
  unresolvedCount = 0;
  parsedCount = 0;
  std::memset(resolved, 0, sizeof resolved);
  std::memset(unresolved, 0, sizeof unresolved);
  const std::string own = currentPersona ? std::string(currentPersona->personaName,
                                                        strnlen(currentPersona->personaName, 32))
                                         : std::string();
  bool ownGiven = false;
  auto append = [](char* out, const std::string& name) {
    std::string joined = out;
    if (!joined.empty()) joined += ";";
    joined += name;
    CopyCut(out, 1056, joined.c_str());
  };
  auto contact = std::make_unique<ContactRecord>();
  auto record = std::make_unique<TQNPersonaRecord>();
  const char* at = parse;
  while (*at && parsedCount.load() < 32) {
    const char* end = std::strchr(at, ';');
    const size_t n = end ? size_t(end - at) : std::strlen(at);
    // A longer piece is cut to 32 characters, yet at moves on by the full n, so the tail is not
    // taken for another name. Empty pieces, as in "a;;b", are skipped without being counted.
    std::string name(at, n < 32 ? n : 32);
    at += n + (end ? 1 : 0);
    if (name.empty()) continue;
    parsedCount = static_cast<int16_t>(parsedCount.load() + 1);
    if (!own.empty() && INet_NameCompare(name.c_str(), own.c_str()) == 0) {
      ownGiven = true;
      continue;
    }
    uint32_t id = 0;
    if (contacts && contacts->FindContactByName(name.c_str(), contact.get())) {
      id = contact->buddy.buddyId;
    } else {
      std::memset(record.get(), 0, sizeof *record);
      if (login && login->TQNGetPersonaInfoByName(name.c_str(), kGameName, record.get(), nullptr, 0) == 0)
        id = record->gameUserId;
    }
    if (id == 0) {
      append(unresolved, name);
      unresolvedCount = static_cast<int16_t>(unresolvedCount.load() + 1);
      continue;
    }
    const int before = recipientCount.load();
    if (AddRecipient(id) != 0) {
      append(unresolved, name);
      unresolvedCount = static_cast<int16_t>(unresolvedCount.load() + 1);
      continue;
    }
    // AddRecipient also gives 0 for an id already held, so the count tells whether this name was
    // new.
    if (recipientCount.load() != before) append(resolved, name);
  }
  if (unresolvedCount.load() > 0) return -1;
  if (ownGiven) {
    unresolvedCount = 1;
    CopyCut(unresolved, sizeof unresolved, own.c_str());
    return -1;
  }
  return 0;
}

int32_t MailPart::Exec(INetOp* op) {
  // Kinds 8 and 9 touch just the recipient array and work without the login library.
  if (!login && op->kind >= 1 && op->kind <= 7) return TQN_ERR;
  switch (op->kind) {
    // Reset puts lastMailId back to 0, so this fetch asks from id 1 into an emptied list; kind 4
    // goes on from the last id.
    case 1: Reset(); return FetchNew();
    case 2: {
      if (recipientCount.load() == 0) return -1;
      const SendArgs& a = op->Args<SendArgs>();
      if (!a.texts) return -1;
      TQNMailOut out{a.senderId, recipients, a.texts->subject, a.texts->body, a.time};
      return login->TQNSendMail(&out, nullptr, 0);
    }
    case 3: return login->TQNDeleteMail(op->Args<uint32_t>(), PersonaId(), nullptr, 0);
    case 4: return FetchNew();
    case 5: {
      const int32_t n = login->TQNGetMail(lastMailId.load() + 1, 0, PersonaId(), nullptr, 0);
      reportedCount = n > 0 ? n : 0;
      return 0;
    }
    case 6: {
      char text[kMailBodyMax + 1] = {};
      std::memcpy(text, op->data, kMailBodyMax);
      return Resolve(text);
    }
    case 7: {
      auto record = std::make_unique<TQNPersonaRecord>();
      const uint32_t id = op->Args<uint32_t>();
      int32_t r = login->TQNGetPersonaInfo(id, record.get(), nullptr, 0);
      if (r == 0) return AddRecipient(id);
      return r;
    }
    case 8: return AddRecipient(op->Args<uint32_t>());
    case 9:
      std::memset(recipients, 0, sizeof recipients);
      recipientCount = 0;
      return 0;
    default: return kINetUnknownKind;
  }
}

// ---- The interface ----

int32_t MailPart::Reset() {
  recipientCount = 0;
  unresolvedCount = 0;
  parsedCount = 0;
  lastMailId = 0;
  reportedCount = 0;
  acknowledgedCount = 0;
  unreadCount = 0;
  std::memset(resolved, 0, sizeof resolved);
  std::memset(unresolved, 0, sizeof unresolved);
  std::memset(recipients, 0, sizeof recipients);
  list.Clear();
  return 0;
}

int32_t MailPart::RefreshMail() { return Queue(9); }

// Adds a recipient by id. With check set, the id is added only if the login server returns its
// persona; otherwise it is added as it stands.
int32_t MailPart::GetMail(uint32_t userId, int check) {
  INetOp op;
  op.kind = check ? 7 : 8;
  op.Args<uint32_t>() = userId;
  return RunAndWait(&op);
}

int32_t MailPart::SendText(const char* text) {
  if (!text) return -1;
  INetOp op;
  op.kind = 6;
  std::memcpy(op.data, text, strnlen(text, kMailBodyMax));
  return RunAndWait(&op) == 0 ? 0 : -1;
}

int32_t MailPart::SendMail(const char* subject, const char* body, uint32_t time) {
  if (!subject || !body) return -1;
  auto texts = std::make_unique<SendTexts>();
  CopyCut(texts->subject, sizeof texts->subject, subject);
  CopyCut(texts->body, sizeof texts->body, body);
  INetOp op;
  op.kind = 2;
  op.Args<SendArgs>() = {PersonaId(), texts.release(), time};
  return RunAndWait(&op);
}

// The local copy is taken out without looking at the result of the queued server delete. The
// unread count drops only if the mail was in the list and still new.
int32_t MailPart::DeleteMail(uint32_t mailId) {
  INetOp op;
  op.kind = 3;
  op.Args<uint32_t>() = mailId;
  EnQop(&op, 0);
  auto item = std::make_unique<MailItem>();
  if (list.Take(&mailId, item.get()) && item->isNew && unreadCount.load() > 0) unreadCount = unreadCount.load() - 1;
  return 0;
}

int32_t MailPart::HasNewMail(int acknowledge) {
  // Read once, so the value compared is also the one acknowledged; mail reported in between still
  // shows as new on the next call.
  const int32_t reported = reportedCount.load();
  const int32_t r = acknowledgedCount.load() < reported ? 1 : 0;
  if (acknowledge) acknowledgedCount = reported;
  return r;
}

// The folder must bring its own trailing separator, as none is added: persona 42 gives
// "ML00042.mbx" right after it. The persona id is read here, so the current persona has to be set
// first.
int32_t MailPart::SetMailFile(const char* folder) {
  char spelled[sizeof mailFile];
  std::snprintf(spelled, sizeof spelled, "%sML%05u.%s", folder ? folder : "", PersonaId(), "mbx");
  // The save folder is spelled with '\\': the file goes where the path layer finds that folder.
  std::snprintf(mailFile, sizeof mailFile, "%s", host::ResolvePath(spelled).c_str());
  return 0;
}

// Adds records to the list without clearing it, and adds to unread, which the caller sets
// beforehand. Only a file under 8 bytes gives false; a broken record ends the reading and keeps
// those before it.
bool MailPart::ReadFile(const uint8_t* bytes, size_t size, uint32_t& lastId, cQ& into, int32_t& unread) {
  if (size < 8) return false;
  lastId = GetLE32(bytes);
  const uint32_t count = GetLE32(bytes + 4);
  size_t at = 8;
  auto item = std::make_unique<MailItem>();
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < kMailRecordPrefix + 4) break;
    std::memset(item.get(), 0, sizeof *item);
    GetPrefix(bytes + at, *item);
    const uint32_t length = GetLE32(bytes + at + kMailRecordPrefix);
    at += kMailRecordPrefix + 4;
    // The offset stays within size, so the subtraction cannot wrap. With 150 bytes and at = 8, the
    // 139-byte head fits and at becomes 147; a length of 5 exceeds the 3 bytes left, so reading
    // stops.
    if (length > kMailFileBodyMax || size - at < length) break;
    std::memcpy(item->body, bytes + at, length);
    item->body[kMailBodyMax + 1] = 0;
    at += length;
    uint32_t id = item->mailId;
    into.Lock();
    if (!into.Find(&id, nullptr)) {
      into.Add(item.get(), "mail");
      if (item->isNew) ++unread;
    }
    into.Unlock();
  }
  return true;
}

// Count and records are written under one lock, so the count matches what follows. A body's length
// includes its terminator: "Hi" is stored with length 3.
std::string MailPart::WriteFile(uint32_t lastId, cQ& from) {
  std::string out;
  PutLE32(out, lastId);
  from.Lock();
  PutLE32(out, static_cast<uint32_t>(from.Count()));
  for (cQNode* n = from.Head(); n; n = n->next) {
    const auto* m = static_cast<const MailItem*>(n->item);
    PutPrefix(out, *m);
    const uint32_t length = static_cast<uint32_t>(std::min(strnlen(m->body, sizeof m->body) + 1, kMailFileBodyMax));
    PutLE32(out, length);
    out.append(m->body, length);
  }
  from.Unlock();
  return out;
}

// A missing file gives 0 and changes nothing. Loaded mails join those already in the list.
int32_t MailPart::LoadMailFile() {
  std::FILE* file = std::fopen(mailFile, "rb");
  if (!file) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  uint32_t last = 0;
  int32_t unread = 0;
  if (ReadFile(bytes.data(), bytes.size(), last, list, unread)) {
    lastMailId = last;
    unreadCount = unreadCount.load() + unread;
  }
  return std::fclose(file);
}

int32_t MailPart::SaveMailFile() {
  if (!mailFile[0]) return 0;
  const std::string bytes = WriteFile(lastMailId.load(), list);
  // Written beside the old file and renamed over it, so a failed write keeps the old mailbox.
  const std::string temporary = std::string(mailFile) + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close is checked as well as the write, because buffered bytes may reach the disk, or fail
  // to, only then.
  const int closed = std::fclose(file);
  if (!written || closed != 0 || std::rename(temporary.c_str(), mailFile) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  return 0;
}

// Recounts from the list and overwrites the running count that fetching, deleting and loading
// keep.
int32_t MailPart::CountMail() {
  int32_t n = 0;
  list.Lock();
  for (cQNode* node = list.Head(); node; node = node->next)
    if (static_cast<const MailItem*>(node->item)->isNew) ++n;
  list.Unlock();
  unreadCount = n;
  return n;
}
