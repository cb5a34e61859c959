/*
 * Keeps records of lobby players and the lists that hold them. Raw server records are decoded into
 * a cTQN_User and pass through AddOrUpdate, which carries over the flags the list already knows.
 * Lookups go by user id, or by name through a separate matcher. Requests to the server take
 * another path: they are packed into an operation record and queued, and ExecOp later turns the
 * record's kind into a call on the lobby link.
 */
#include "online/lobbyuser.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "netplay/lobby.h"
#include "online/lobbylink.h"

namespace {
constexpr cQConfig kUserListConfig = {sizeof(cTQN_User), 0, 1, 1};

// Arguments carried inside the operation record. A kind that does not need a field gets 0 there:
// the list requests have no user id, the info request no comm id.
struct UserRequest {
  int32_t serverId;
  int32_t commId;
  uint32_t userId;
};

// Reads byte by byte, so p needs no alignment; bytes 10 02 00 00 (hex) give 0x210, or 528. The top
// byte is widened to unsigned before its shift so that 0x80 and above stay out of an int's sign
// bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Adds to the int behind value without resetting it, so CountReady starts it at 0.
class ReadyCounter final : public cQVisitor {
 public:
  int Visit(void* item, int, int, void* value) override {
    if (static_cast<cTQN_User*>(item)->ready) ++*static_cast<int*>(value);
    return 1;
  }
};

class NameMatcher final : public cQMatcher {
 public:
  int Match(const void* key, void* item) override {
    if (!key) return 0;
    return ::strcasecmp(static_cast<const char*>(key), static_cast<cTQN_User*>(item)->name) == 0;
  }
};
}  // namespace

cTQN_User::cTQN_User(uint32_t userId, const char* userName, const void* data, int length) : id(userId) {
  SetName(userName);
  if (data && length > 0) SetUserData(data, length);
}

// The copy constructor, CopyItem and AssignItem all end up here. A field added to the class must
// be added here too, or it is lost whenever a user enters or leaves a list.
cTQN_User& cTQN_User::operator=(const cTQN_User& other) {
  if (this == &other) return *this;
  std::memcpy(userData, other.userData, sizeof userData);
  std::memcpy(name, other.name, sizeof name);
  id = other.id;
  master = other.master;
  ready = other.ready;
  info = other.info;
  return *this;
}

int cTQN_User::GetUserData(void* buffer, int n) const {
  n = std::clamp(n, 0, static_cast<int>(sizeof userData));
  if (buffer) std::memcpy(buffer, userData, n);
  return n;
}

int cTQN_User::SetUserData(const void* block, int n) {
  // A length of 100 becomes 64 and -5 becomes 0. Bytes past n keep their earlier contents.
  n = std::clamp(n, 0, static_cast<int>(sizeof userData));
  if (block) std::memcpy(userData, block, n);
  return n;
}

void cTQN_User::SetName(const char* text) {
  // Clearing first removes the tail of a longer old name and supplies the terminator, since the
  // loop stops at index 30. So text must not point into this same name.
  std::memset(name, 0, sizeof name);
  if (!text) return;
  for (size_t i = 0; i + 1 < sizeof name && text[i]; ++i) name[i] = text[i];
}

// ---- The list ----

cTQN_UserList::cTQN_UserList(INet_AsyncOps_Worker* worker)
    : cQ(&kUserListConfig), INet_AsyncOps_Executer(worker), lobby_(Lobby_Link()) {}

// Both calls belong here: once the base destructors run, virtual calls no longer reach this
// class's ExecOp and DestroyItem.
cTQN_UserList::~cTQN_UserList() {
  Withdraw();
  Clear();
}

// Only the id decides equality; two users with the same name are still different items.
int cTQN_UserList::CompareItems(const void* a, const void* b, void*) {
  auto* x = static_cast<const cTQN_User*>(a);
  auto* y = static_cast<const cTQN_User*>(b);
  if (x->id == y->id) return 0;
  return ::strncasecmp(x->name, y->name, sizeof x->name) < 0 ? 1 : -1;
}

// The key is the address of a 32-bit id, which is why callers pass &userId.
int cTQN_UserList::MatchKey(const void* key, void* item) {
  return static_cast<cTQN_User*>(item)->id == *static_cast<const uint32_t*>(key);
}

void* cTQN_UserList::CopyItem(const void* item, const char*) {
  return new (std::nothrow) cTQN_User(*static_cast<const cTQN_User*>(item));
}

void cTQN_UserList::DestroyItem(void* item) { delete static_cast<cTQN_User*>(item); }

uint32_t cTQN_UserList::AssignItem(void* dest, const void* src, uint32_t) {
  *static_cast<cTQN_User*>(dest) = *static_cast<const cTQN_User*>(src);
  return sizeof(cTQN_User);
}

// Works on a copy because the listed user's master and ready flags replace the caller's. Name,
// user data and info come from the caller.
void cTQN_UserList::AddOrUpdate(const cTQN_User& user) {
  cTQN_User fresh = user;
  Lock();
  cTQN_User old;
  if (Find(&fresh.id, &old)) {
    fresh.master = old.master;
    fresh.ready = old.ready;
    Remove(&fresh.id);
  }
  Add(&fresh, "listnode");
  Unlock();
}

void cTQN_UserList::AddOrUpdateInfo(const uint8_t* record) {
  cTQN_User user;
  user.id = Le32(record);
  user.SetName(reinterpret_cast<const char*>(record + 4));
  user.SetUserData(record + 36, 64);
  user.info = 1;
  AddOrUpdate(user);
}

void cTQN_UserList::AddOrUpdateJoin(const uint8_t* record) {
  cTQN_User user;
  user.SetName(reinterpret_cast<const char*>(record));
  // The comm id at offset 36 is skipped; user data starts at 40.
  user.id = Le32(record + 32);
  user.SetUserData(record + 40, 64);
  user.info = 1;
  AddOrUpdate(user);
}

void cTQN_UserList::AddPlaceholder(uint32_t userId) {
  Lock();
  // Lookup and append share one hold of the lock, so a real record cannot slip in between and be
  // doubled.
  if (!cQ::Find(&userId, nullptr)) {
    cTQN_User user(userId, "unknown", nullptr, 0);
    Add(&user, "listnode");
  }
  Unlock();
}

// A listed user keeps its data and flags but moves to the tail; a new one starts with blank data
// and info 0.
void cTQN_UserList::SetName(uint32_t userId, const char* name32) {
  Lock();
  cTQN_User user;
  if (cQ::Find(&userId, &user)) Remove(&userId);
  else user.id = userId;
  user.SetName(name32);
  Add(&user, "listnode");
  Unlock();
}

// Unlike AddOrUpdate, the caller's master and ready flags win.
void cTQN_UserList::Replace(const cTQN_User& user) {
  Lock();
  Remove(&user.id);
  Add(&user, "listnode");
  Unlock();
}

namespace {
// A matcher used as an editor: it ignores the key and changes the item in place, so the user is
// not removed and appended again.
class MasterSetter final : public cQMatcher {
 public:
  int Match(const void*, void* item) override {
    static_cast<cTQN_User*>(item)->master = 1;
    return 1;
  }
};
class ReadySetter final : public cQMatcher {
 public:
  explicit ReadySetter(int r) : ready_(r) {}
  int Match(const void*, void* item) override {
    static_cast<cTQN_User*>(item)->ready = ready_;
    return 1;
  }

 private:
  int ready_;
};
}  // namespace

void cTQN_UserList::SetMaster(uint32_t userId) {
  MasterSetter set;
  Update(&userId, nullptr, &set);
}

void cTQN_UserList::SetReady(uint32_t userId, int ready) {
  ReadySetter set(ready ? 1 : 0);
  Update(&userId, nullptr, &set);
}

int cTQN_UserList::TakeFirst(cTQN_User* out) {
  cTQN_User scratch;
  return Take(nullptr, out ? out : &scratch);
}

int cTQN_UserList::RemoveUser(uint32_t userId) { return Remove(&userId); }
int cTQN_UserList::FindCopy(uint32_t userId, cTQN_User* out) {
  cTQN_User scratch;
  return cQ::Find(&userId, out ? out : &scratch);
}
int cTQN_UserList::HasKey(uint32_t userId) { return cQ::Find(&userId, nullptr); }

int cTQN_UserList::CountReady() {
  ReadyCounter counter;
  int n = 0;
  Iterate(kQWalkForward, &n, &counter);
  return n;
}

int cTQN_UserList::FindByName(const char* name, cTQN_User* out) {
  NameMatcher byName;
  cTQN_User scratch;
  return cQ::Find(name, out ? out : &scratch, &byName);
}

void cTQN_UserList::Queue(int kind, int32_t serverId, int32_t commId, uint32_t userId) {
  INetOp op;
  op.kind = kind;
  op.Args<UserRequest>() = {serverId, commId, userId};
  EnQop(&op, 0);
}

void cTQN_UserList::RequestUserList(int32_t serverId, int32_t commId) { Queue(0, serverId, commId, 0); }
void cTQN_UserList::RequestShortUserList(int32_t serverId, int32_t commId) { Queue(1, serverId, commId, 0); }
void cTQN_UserList::RequestUserInfo(int32_t serverId, uint32_t userId) { Queue(2, serverId, 0, userId); }

// The kinds must agree with those the Request methods queue; another kind yields -1.
int32_t cTQN_UserList::ExecOp(INetOp* op) {
  const UserRequest& r = op->Args<UserRequest>();
  switch (op->kind) {
    case 0:
      LobbyLog("Calling TQNGetUserList(", r.serverId, ",", r.commId, ")");
      return lobby_->GetUserList(r.serverId, r.commId);
    case 1:
      LobbyLog("Calling TQNGetMiniUserList(", r.serverId, ",", r.commId, ")");
      return lobby_->GetMiniUserList(r.serverId, r.commId);
    case 2:
      LobbyLog("Calling TQNGetUserInfo(", r.serverId, ",", r.userId, ")");
      return lobby_->GetUserInfo(r.serverId, static_cast<int32_t>(r.userId));
    default:
      return -1;
  }
}
