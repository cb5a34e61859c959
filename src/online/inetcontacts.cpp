// The contacts part: the player's buddy list from the login server, the muted players, the
// online checks against the lobby's user list and the locating of players by name.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "host/msgbox.h"
#include "netplay/tqnlog.h"
#include "netplay/tqnlogin.h"
#include "online/gameserver.h"
#include "online/inetparts.h"

namespace {

constexpr const char* kGameName = "Caldrevo";
constexpr cQConfig kContactConfig = {sizeof(ContactRecord), 0, 1, 1};

// Multiplies before dividing so that fractions of a second survive. The 32-bit result wraps, so
// callers must compare ticks by unsigned subtraction, as OnlineCheck does.
uint32_t SteadyTicks() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() *
                               kRetryTicksPerSecond / 1000);
}
void PauseSecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// A by-name search passes a NameKey together with gNameMatcher; a search without a matcher passes
// a uint32_t id. Both travel as untyped pointers, so mixing them up compiles but reads the wrong
// bytes.
struct NameKey {
  char name[33];
};

class NameMatcher final : public cQMatcher {
 public:
  int Match(const void* key, void* item) override {
    const auto* r = static_cast<const ContactRecord*>(item);
    // One byte more than is copied, so a name that fills all 32 bytes still ends in a zero.
    char name[33] = {};
    std::memcpy(name, r->buddy.name, 32);
    return INet_NameCompare(name, static_cast<const NameKey*>(key)->name) == 0;
  }
};
NameMatcher gNameMatcher;

// A null name gives an empty key and a longer one is cut to 32 characters; the zeroed struct
// supplies the terminator.
NameKey Key(const char* name) {
  NameKey k{};
  if (name) std::strncpy(k.name, name, 32);
  return k;
}

std::string RecordName(const ContactRecord& r) { return std::string(r.buddy.name, strnlen(r.buddy.name, 32)); }

struct OwnerBuddy {
  uint32_t ownerId, buddyId;
};
struct InfoArgs {
  uint32_t userId;
  INetContactCallback callback;
  intptr_t argument;
};
struct NameArgs {
  char name[36];
  INetContactCallback callback;
  intptr_t argument;
};

}  // namespace

// OnlineCheck measures its time limit through this clock, so replacing ticks also moves that
// limit.
INetRetryClock gINetRetryClock = {SteadyTicks, PauseSecond};
void INet_ResetRetryClock() { gINetRetryClock = {SteadyTicks, PauseSecond}; }
// Shared by the whole process, not held per object: SelectContact compares against it to tell a
// repeated owner from a new one.
std::atomic<uint32_t> gContactsLastOwner{0};

// Folds only ASCII letters and compares bytes as unsigned, so bytes above 127 sort after ASCII. A
// prefix sorts first: "Ann" against "anna" differs at the fourth byte, 0 against 'a', and gives
// -1. Neither pointer may be null.
int INet_NameCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// ---- The lists ----

ContactList::ContactList() : cQ(&kContactConfig) {}

int ContactList::CompareItems(const void* a, const void* b, void*) {
  const int c = INet_NameCompare(RecordName(*static_cast<const ContactRecord*>(a)).c_str(),
                                 RecordName(*static_cast<const ContactRecord*>(b)).c_str());
  // The sign is turned round: "Anna" against "bob" compares as -1 and is returned as 1.
  return c == 0 ? 0 : c < 0 ? 1 : -1;
}

int ContactList::MatchKey(const void* key, void* item) {
  return static_cast<ContactRecord*>(item)->buddy.buddyId == *static_cast<const uint32_t*>(key);
}

// Only the contacts list is given an owner, in the ContactsPart constructor. Walking that list
// therefore queues one online check per contact through UpdateContact.
int ContactList::ItemHook(void* item, int, int, void*) {
  if (owner) owner->UpdateContact(item);
  return 1;
}

// ---- The part ----

ContactsPart::ContactsPart()
    : reported(new ContactList), muted(new ContactList), login(TQNLogin_GetInterface(nullptr, nullptr, nullptr)) {
  host::DebugOutput("Creating INET Contact Object\n");
  contacts.owner = this;
}

ContactsPart::~ContactsPart() {
  // Comes before the deletes because Exec works on both muted and reported.
  Withdraw();
  delete muted;
  delete reported;
}

int32_t ContactsPart::ExecOp(INetOp* op) {
  return INet_RetryBusy(op, [this](INetOp* o) { return Exec(o); });
}

// The notify setting is kept on this side only, so it is carried over from the old entry before a
// record from the server replaces it; a new contact starts at 0. Find, Remove and Add share one
// lock so that no other thread sees the contact missing. The contacts lock is released before the
// reported one is taken, so the two are not nested here.
void ContactsPart::ReplaceKeepingNotify(ContactRecord& record) {
  auto old = std::make_unique<ContactRecord>();
  const uint32_t id = record.buddy.buddyId;
  contacts.Lock();
  if (contacts.Find(&id, old.get())) {
    record.notify = old->notify;
    contacts.Remove(&id);
  } else {
    record.notify = 0;
  }
  contacts.Add(&record, "contact");
  contacts.Unlock();
  reported->Lock();
  reported->Remove(&id);
  reported->Add(&record, "contact");
  reported->Unlock();
}

// Muted players are matched by name because Exec passes 0 as the id. A name already present keeps
// its first entry, so a later call with a real id does not change it.
void ContactsPart::AddMuted(uint32_t userId, const char* name) {
  NameKey key = Key(name);
  muted->Lock();
  if (!muted->Find(&key, nullptr, &gNameMatcher)) {
    auto r = std::make_unique<ContactRecord>();
    std::memset(r.get(), 0, sizeof *r);
    r->buddy.buddyId = userId;
    r->mutedId = userId;
    std::memcpy(r->buddy.name, key.name, 32);
    muted->Add(r.get(), "muted");
  }
  muted->Unlock();
}

// Returns 0 with 64 bytes of user data and online set to 1, TQN_USER_NOT_FOUND when the player is
// not in the lobby's list, or -2 when time runs out. In the last two cases online is 0 and
// userData is untouched.
int32_t ContactsPart::OnlineCheck(uint32_t userId, uint8_t* userData, uint16_t* online) {
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  cTQN_UserList& users = lobby->userList;
  *online = 0;
  cTQN_User user;
  if (!users.FindCopy(userId, &user)) return TQN_USER_NOT_FOUND;
  // Cleared and written back before the request, so that the loop below does not take an earlier
  // answer for the new one.
  user.info = 0;
  users.Replace(user);
  users.RequestUserInfo(lobby->serverId.load(), userId);
  // The lobby's worker answers; ours only looks, and gives up after a bound so that a lobby
  // that never answers cannot hold every account, persona and mail record behind this one.
  const uint32_t start = gINetRetryClock.ticks();
  for (;;) {
    // Looked up afresh on each pass, since the player can leave the lobby while the answer is
    // awaited.
    if (!users.FindCopy(userId, &user)) return TQN_USER_NOT_FOUND;
    if (user.info) {
      user.GetUserData(userData, 64);
      *online = 1;
      return 0;
    }
    // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 it gives 32 elapsed
    // ticks.
    if (gINetRetryClock.ticks() - start >= kOnlineCheckSeconds * kRetryTicksPerSecond) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int32_t ContactsPart::Exec(INetOp* op) {
  // Kinds 6, 7 and 8 use only the lists and the lobby, so they still run without a login
  // interface.
  if (!login && op->kind != 6 && op->kind != 7 && op->kind != 8) return TQN_ERR;
  switch (op->kind) {
    case 1: {
      const uint32_t owner = ownerId.load();
      auto rec = std::make_unique<ContactRecord>();
      std::memset(rec.get(), 0, sizeof *rec);
      int32_t r = login->TQNGetFirstBuddy(owner, &rec->buddy, nullptr, 0);
      while (r == 0) {
        rec->buddy.unwritten[0] = 0;  // the name ends inside its 33 bytes
        ReplaceKeepingNotify(*rec);
        if (rec->buddy.muteChat) AddMuted(0, RecordName(*rec).c_str());
        // Cleared between buddies so that nothing of the previous one stays in fields the library
        // does not fill.
        std::memset(rec.get(), 0, sizeof *rec);
        r = login->TQNGetNextBuddy(&rec->buddy, nullptr, 0);
      }
      // Queues an online check for each contact now listed. The loop ends only on a non-zero code,
      // so that code, the end of the list included, is this record's result.
      contacts.Iterate(kQWalkForward, nullptr);
      return r;
    }
    case 2: {
      const OwnerBuddy& a = op->Args<OwnerBuddy>();
      auto rec = std::make_unique<ContactRecord>();
      std::memset(rec.get(), 0, sizeof *rec);
      int32_t r = login->TQNGetBuddyInfo(a.ownerId, a.buddyId, &rec->buddy, nullptr, 0);
      if (r == 0) {
        rec->buddy.unwritten[0] = 0;
        ReplaceKeepingNotify(*rec);
        if (rec->buddy.muteChat) AddMuted(0, RecordName(*rec).c_str());
      }
      return r;
    }
    case 3: {
      const TQNBuddyUpdate& a = op->Args<TQNBuddyUpdate>();
      int32_t r = login->TQNAddToBuddyList(&a, nullptr, 0);
      // Once the server has accepted the buddy, its own record is fetched by a kind 2 record and
      // replaces the placeholder that AddContact listed.
      if (r == 0) {
        INetOp next;
        next.kind = 2;
        next.Args<OwnerBuddy>() = {a.myGameUserId, a.buddyGameUserId};
        EnQop(&next, 0);
      }
      return r;
    }
    case 4: {
      const TQNBuddyUpdateByName& a = op->Args<TQNBuddyUpdateByName>();
      int32_t r = login->TQNAddToBuddyListByName(&a, kGameName, nullptr, 0);
      if (r != 0) return r;
      // The reload runs inside this same record, so a caller waiting in AddContactByName returns
      // after the list has been read again, with the reload's result instead of the add's.
      INetOp reload;
      reload.kind = 1;
      return Exec(&reload);
    }
    case 5: {
      const uint32_t id = op->Args<uint32_t>();
      // A second queued removal of the same contact ends here with -1. The local entries go only
      // after the server has agreed, so a refused removal leaves them listed.
      if (!contacts.Find(&id, nullptr)) return -1;
      int32_t r = login->TQNRemoveFromBuddyList(ownerId.load(), id, nullptr, 0);
      if (r == 0) {
        contacts.Remove(&id);
        reported->Remove(&id);
      }
      return r;
    }
    case 6: contacts.Iterate(kQWalkForward, nullptr); return 0;
    case 7: {
      ContactRecord& rec = op->Args<ContactRecord>();
      // Done before the lock is taken, since it can wait up to kOnlineCheckSeconds and would
      // otherwise block every user of the list.
      const int32_t r = OnlineCheck(rec.buddy.buddyId, rec.userData, &ContactOnline(rec));
      const uint32_t id = rec.buddy.buddyId;
      contacts.Lock();
      // Put back only if it was still there, so a contact removed during the check does not
      // reappear.
      if (contacts.Remove(&id)) contacts.Add(&rec, "contact");
      contacts.Unlock();
      return r;
    }
    case 8: {
      const InfoArgs a = op->Args<InfoArgs>();
      uint8_t block[96] = {};
      uint16_t online = 0;
      const int32_t r = OnlineCheck(a.userId, block + 32, &online);
      cTQN_User user;
      // OnlineCheck hands back only the user data, so the name is fetched separately; it stays
      // zero when the player is not in the list.
      if (Online_Lobby()->userList.FindCopy(a.userId, &user)) std::memcpy(block, user.name, 32);
      if (a.callback) a.callback(r, block, nullptr, a.argument);
      return r;
    }
    case 9: {
      char name[33] = {};
      std::memcpy(name, op->data, 32);
      int32_t r = login->TQNGetPersonaInfoByName(name, kGameName, &locateRecord, nullptr, 0);
      // A failed lookup leaves 0 in both fields, the values LocateUser set before queuing.
      locatedId = r == 0 ? locateRecord.gameUserId : 0;
      locatedServer = r == 0 ? locateRecord.flagA : 0;
      return r;
    }
    // Unlike kind 8, this does not wait for the lobby: it asks for the user information and goes
    // on, so bytes 32 to 95 of the block are zero. The result is the login library's, 0 even for a
    // player outside the lobby; flagA tells the two apart. The record passed is freed after the
    // callback returns, so the callback must copy what it keeps.
    case 10: {
      const NameArgs a = op->Args<NameArgs>();
      char name[33] = {};
      std::memcpy(name, a.name, 32);
      auto record = std::make_unique<TQNPersonaRecord>();
      std::memset(record.get(), 0, sizeof *record);
      int32_t r = login->TQNGetPersonaInfoByName(name, kGameName, record.get(), nullptr, 0);
      uint8_t block[96] = {};
      std::memcpy(block, name, 32);
      if (r == 0) {
        cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
        if (lobby->userList.HasKey(record->gameUserId)) {
          lobby->userList.RequestUserInfo(lobby->serverId.load(), record->gameUserId);
          record->flagA = 1;
        } else {
          record->flagA = 0;
        }
      }
      if (a.callback) a.callback(r, block, record.get(), a.argument);
      return r;
    }
    default: return kINetUnknownKind;
  }
}

// ---- The interface ----

int32_t ContactsPart::AddContactByName(const char* name, uint32_t ownId, const char* gameName) {
  // Refusals come before anything is queued: no name, -15 for no game name, -3 for a name already
  // listed. The gameName argument is only checked for presence; kGameName is what is sent.
  if (!name || !*name) return TQN_USER_NOT_FOUND;
  if (!gameName || !*gameName) return -15;
  NameKey key = Key(name);
  if (contacts.Find(&key, nullptr, &gNameMatcher)) return -3;
  INetOp op;
  op.kind = 4;
  TQNBuddyUpdateByName& a = op.Args<TQNBuddyUpdateByName>();
  a.myGameUserId = ownId;
  std::strncpy(a.buddyName, name, 32);
  std::strncpy(a.gameName, kGameName, 64);
  a.isBuddy = 1;
  return RunAndWait(&op);
}

// Returns 0 once the request is queued, before the server has answered. Refuses a zero buddy with
// -60, a zero owner with -61 and a listed buddy with -3.
int32_t ContactsPart::AddContact(uint32_t buddyId, uint32_t owner) {
  if (buddyId == 0) return -60;
  if (owner == 0) return -61;
  if (contacts.Find(&buddyId, nullptr)) return -3;
  auto rec = std::make_unique<ContactRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  rec->buddy.buddyId = buddyId;
  // Only the id is known yet, so its digits stand in as the name: buddy 1234 is listed as "1234"
  // until kind 2 brings the real record.
  std::snprintf(rec->buddy.name, sizeof rec->buddy.name, "%u", buddyId);
  rec->buddy.isBuddy = 1;
  contacts.Add(rec.get(), "contact");
  reported->Add(rec.get(), "contact");
  INetOp op;
  op.kind = 3;
  op.Args<TQNBuddyUpdate>() = {owner, buddyId, 1, 0, 0, 0, 0, 0};
  EnQop(&op, 0);
  return 0;
}

// Returns 0 whether or not the contact was listed. The entry stays visible until the worker has
// run kind 5.
int32_t ContactsPart::RemoveContact(uint32_t userId) {
  if (!contacts.Find(&userId, nullptr)) return 0;
  INetOp op;
  op.kind = 5;
  op.Args<uint32_t>() = userId;
  EnQop(&op, 0);
  return 0;
}

int32_t ContactsPart::RemoveContactByName(const char* name) {
  auto rec = std::make_unique<ContactRecord>();
  NameKey key = Key(name);
  if (!name || !contacts.Find(&key, rec.get(), &gNameMatcher)) return 0;
  return RemoveContact(rec->buddy.buddyId);
}

int32_t ContactsPart::RemoveSelectedContact() {
  auto rec = std::make_unique<ContactRecord>();
  // An entry that MuteSteps adds for an unlisted name has id 0, and a removal by id could not
  // identify it.
  if (contacts.GetFirstFlagged(rec.get()) && rec->buddy.buddyId != 0) return RemoveContact(rec->buddy.buddyId);
  return 0;
}

int32_t ContactsPart::IsContact(uint32_t userId) { return contacts.Find(&userId, nullptr) ? 1 : 0; }

int32_t ContactsPart::SelectContact(uint32_t owner) {
  if (owner == 0) return 0;
  // Set before anything is queued, because kinds 1 and 5 read the owner when they run, not when
  // they are queued.
  ownerId = owner;
  // The same owner as last time keeps the loaded lists and only has its contacts checked again; a
  // new owner empties all three lists, resets the mail and reloads.
  if (gContactsLastOwner.load() == owner) {
    contacts.Iterate(kQWalkForward, nullptr);
    return 0;
  }
  gContactsLastOwner = owner;
  contacts.Clear();
  muted->Clear();
  reported->Clear();
  if (mail) mail->Reset();
  INetOp op;
  op.kind = 1;
  EnQop(&op, 0);
  return 0;
}

// The reported list takes the record as passed in; the outcome of the queued check goes to
// contacts. The record is copied into the operation, so the caller's memory need not outlive the
// call.
int32_t ContactsPart::UpdateContact(const void* record) {
  if (!record) return 0;
  const auto* r = static_cast<const ContactRecord*>(record);
  const uint32_t id = r->buddy.buddyId;
  reported->Lock();
  reported->Remove(&id);
  reported->Add(r, "contact");
  reported->Unlock();
  INetOp op;
  op.kind = 7;
  op.Args<ContactRecord>() = *r;
  EnQop(&op, 0);
  return 0;
}

// Sets both mute flags of a player to value, here and on the server, and returns 1 when an update
// was queued, 0 when nothing had to change. The other flags are kept: a contact with isBuddy 1 and
// dnd 1 that is muted is added again with those two, muteChat and muteWhisper all 1.
int ContactsPart::MuteSteps(const char* name, int value) {
  const uint32_t own = currentPersona ? currentPersona->gameUserId : 0;
  auto rec = std::make_unique<ContactRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  NameKey key = Key(name);
  uint16_t flags[4] = {};
  if (contacts.Find(&key, rec.get(), &gNameMatcher)) {
    if (rec->buddy.muteChat == value) return 0;
    flags[0] = rec->buddy.isBuddy;
    flags[1] = rec->buddy.dnd;
    flags[2] = rec->buddy.dnb;
    flags[3] = rec->buddy.noEntry;
    // Queued ahead of the add further down; the other way round, the removal would take the new
    // entry off again.
    RemoveContactByName(name);
  } else {
    // Unmuting a name that is not a contact leaves nothing to undo on the server.
    if (value == 0) return 0;
    std::memset(rec.get(), 0, sizeof *rec);
    std::memcpy(rec->buddy.name, key.name, 32);
  }
  rec->buddy.isBuddy = flags[0];
  rec->buddy.dnd = flags[1];
  rec->buddy.dnb = flags[2];
  rec->buddy.noEntry = flags[3];
  rec->buddy.muteWhisper = rec->buddy.muteChat = static_cast<uint16_t>(value);
  contacts.Add(rec.get(), "contact");
  reported->Add(rec.get(), "contact");
  INetOp op;
  op.kind = 4;
  TQNBuddyUpdateByName& a = op.Args<TQNBuddyUpdateByName>();
  a.myGameUserId = own;
  std::memcpy(a.buddyName, key.name, 33);
  std::strncpy(a.gameName, kGameName, 64);
  a.isBuddy = flags[0];
  a.dnd = flags[1];
  a.dnb = flags[2];
  a.noEntry = flags[3];
  a.muteWhisper = a.muteChat = static_cast<uint16_t>(value);
  EnQop(&op, 0);
  return 1;
}

// Mutes the player. Without send, only the local muted list changes; with it, the server is told
// as well. The result says whether an update was queued, not whether the name was new to the muted
// list.
int32_t ContactsPart::StoreContactInfo(const void* record, int send) {
  if (!record) return 0;
  const auto* r = static_cast<const ContactRecord*>(record);
  char name[33] = {};
  std::memcpy(name, r->buddy.name, 32);
  int sent = 0;
  if (send) sent = MuteSteps(name, 1);
  AddMuted(r->buddy.buddyId, name);
  return sent;
}

// Answers whether the name is on the muted list; no selection is involved.
int32_t ContactsPart::GetSelectedContact(const char* name) {
  if (!name || muted->Count() == 0) return 0;
  NameKey key = Key(name);
  return muted->Find(&key, nullptr, &gNameMatcher) ? 1 : 0;
}

int32_t ContactsPart::StoreContactByName(const char* name, int send) {
  if (!name) return 0;
  auto rec = std::make_unique<ContactRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  std::memcpy(rec->buddy.name, name, strnlen(name, 32));
  return StoreContactInfo(rec.get(), send);
}

// The reverse of StoreContactInfo: takes the name off the muted list and, only if it was there,
// has MuteSteps clear the flags on the server.
int32_t ContactsPart::RemoveContactLocal(const char* name) {
  if (!name) return 0;
  NameKey key = Key(name);
  if (!muted->Remove(&key, &gNameMatcher)) return 0;
  return MuteSteps(name, 0);
}

int32_t ContactsPart::RequestContactInfo(uint32_t userId, INetContactCallback callback, intptr_t argument) {
  INetOp op;
  op.kind = 8;
  op.Args<InfoArgs>() = {userId, callback, argument};
  // This is the queue's answer; the outcome of the check itself reaches the caller only through
  // the callback.
  return static_cast<int32_t>(EnQop(&op, 0));
}

int32_t ContactsPart::RequestContactInfoByName(const char* name, INetContactCallback callback, intptr_t argument) {
  INetOp op;
  op.kind = 10;
  NameArgs& a = op.Args<NameArgs>();
  if (name) std::strncpy(a.name, name, 32);
  a.callback = callback;
  a.argument = argument;
  return static_cast<int32_t>(EnQop(&op, 0));
}

// When out is given it must have room for a whole ContactRecord.
int32_t ContactsPart::FindContactByName(const char* name, void* out) {
  if (!name) return 0;
  NameKey key = Key(name);
  return contacts.Find(&key, out, &gNameMatcher) ? 1 : 0;
}

int32_t ContactsPart::LocateUser(const char* name, int wantResult) {
  // Cleared first so that a failed or refused locate does not leave the previous player's answer
  // behind.
  locatedId = 0;
  locatedServer = 0;
  NameKey key = Key(name);
  std::memcpy(locateRecord.personaName, key.name, 33);
  auto rec = std::make_unique<ContactRecord>();
  // A listed contact is answered from its stored record, without asking the login server, so its
  // online state is as old as its last check.
  if (name && contacts.Find(&key, rec.get(), &gNameMatcher)) {
    locatedId = rec->buddy.buddyId;
    locatedServer = ContactOnline(*rec);
    return 0;
  }
  // Only a waited locate is meaningful: its result is what the caller reads next.
  if (!wantResult) return -1;
  INetOp op;
  op.kind = 9;
  std::memcpy(op.data, key.name, 33);
  return RunAndWait(&op);
}

// Searches the reported list, not contacts, so it sees the record as last passed to UpdateContact
// or loaded from the server.
int32_t ContactsPart::FindContactByKey(uint32_t userId, void* out) {
  return reported->Find(&userId, out) ? 1 : 0;
}
