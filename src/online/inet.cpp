/*
 * Turns the game's account and persona requests into operation records that one shared worker runs
 * against the login library, and passes contact and mail calls to their own parts. A single object
 * implements the five interfaces; its four parts share the worker, and the contacts and mail parts
 * also read the persona part's current record through a pointer. A typical persona call checks its
 * arguments, fills a record, waits for its result and hands it back, while the worker updates the
 * persona list and the state flags. The expected order is login, then SetGame to load the
 * personas, then selecting and using one. At the end the worker stops first, then the persona and
 * the account are logged out directly.
 */
#include "online/inet.h"

#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "host/msgbox.h"
#include "netplay/loginmsgs.h"
#include "netplay/tqnlog.h"
#include "online/directchat.h"
#include "online/inetparts.h"
#include "shell/gmesetup.h"

namespace {

// Copies a text into a fixed field; false (and the field empty) when it does not fit.
template <size_t N>
bool CopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (!text) return false;
  // With N = 64, a text of 63 characters fits with its zero byte; one of 64 gives n = 64 and is
  // refused rather than cut.
  size_t n = strnlen(text, N);
  if (n >= N) return false;
  std::memcpy(field, text, n);
  return true;
}

// Unlike CopyText this cuts what does not fit: with size 4, "abcde" arrives as "abc" and a zero
// byte. A null buffer or a size of 0 is skipped, so callers may leave out the reason texts; text
// itself must not be null.
void CopyOutText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// ---- Account ----

struct LoginArgs {
  // The login record carries its answers too: the worker writes both reason texts into it, and
  // Login copies them out once the result is fetched.
  char user[kINetUserNameMax + 1];
  char password[kINetPasswordMax + 1];
  uint32_t value;
  char reasonText[kINetReasonSize];
  char reasonUrl[kINetReasonSize];
  char serviceId[64];
};
// Stops the build if the layout moves: 32 bytes of user name leave room for 31 characters and the
// zero byte, and the password with its padding ends at 52.
static_assert(offsetof(LoginArgs, password) == 32 && offsetof(LoginArgs, value) == 52);

// Runs the two account records on the worker: kind 1 logs in, kind 2 logs out. The calling thread
// and the worker meet in the two atomics: loggedIn tells the outcome, cancel asks a running
// library call to stop.
class AccountPart final : public INet_AsyncOps_Executer {
 public:
  AccountPart() : login(TQNLogin_GetInterface(nullptr, nullptr, nullptr)) {
    host::DebugOutput("Creating INET Account Object\n");
  }
  ~AccountPart() override {
    Withdraw();
    delete block.sessionKeyObject;
  }

  // The log-out the object owes the server at its end (the worker has stopped by then).
  void End() {
    // Called without the worker, on the thread that destroys the services, so no other thread
    // touches block; it passes no cancel callback and therefore cannot be interrupted. A
    // customerId of 0 means there is no account to log out.
    if (loggedIn.load() && block.customerId != 0 && login) login->TQNLoginUnsupported(block.customerId, nullptr, 0);
    loggedIn = 0;
  }

  int32_t ExecOp(INetOp* op) override {
    switch (op->kind) {
      case 1: {
        LoginArgs& a = op->Args<LoginArgs>();
        // The key object of the last login is ours: replaced, it goes.
        delete block.sessionKeyObject;
        // Besides emptying the old login, this drops the pointer just deleted, so that neither a
        // later login nor the destructor deletes it a second time if this login fails.
        std::memset(&block, 0, sizeof block);
        int32_t r = login ? login->TQNUserLogin(a.user, a.password, a.serviceId, a.value, &block, a.reasonText,
                                                sizeof a.reasonText, a.reasonUrl, sizeof a.reasonUrl, Cancel,
                                                reinterpret_cast<intptr_t>(this))
                          : TQN_ERR;
        ::explicit_bzero(a.password, sizeof a.password);
        // Only a result of exactly 0 counts as logged in; a positive one leaves the flag as it
        // was.
        if (r == 0) {
          loggedIn = 1;
          NetLogLine("User Logged on... name=", a.user);
        }
        // Cleared after loggedIn is set: a caller leaving CancelAndSettle can then rely on
        // loggedIn to tell whether the login got through in spite of the request to cancel.
        cancel = 0;
        return r;
      }
      case 2: {
        int32_t r = login ? login->TQNLoginUnsupported(block.customerId, Cancel, reinterpret_cast<intptr_t>(this))
                          : TQN_ERR;
        // Cleared whatever the library answered. Login waits for this flag to fall before it
        // queues a new login, and a failed log-out would otherwise keep it waiting.
        loggedIn = 0;
        cancel = 0;
        return r;
      }
      default: return kINetUnknownKind;
    }
  }

  // The library gets this function with the part's address as its value, and a nonzero return asks
  // it to give up. The flag is atomic because another thread sets it while the worker is inside
  // the library.
  static int32_t Cancel(intptr_t self) { return reinterpret_cast<AccountPart*>(self)->cancel.load(); }

  // Asks the library to give up and waits until the worker has finished what it ran.
  void CancelAndSettle() {
    // The wait ends when the login or log-out record finishes on the worker, which sets the flag
    // back to 0.
    cancel = 1;
    while (cancel.load()) ::sched_yield();
  }

  cTQNLoginInterface* login;
  std::atomic<int32_t> loggedIn{0};
  std::atomic<int32_t> cancel{0};
  // Owns sessionKeyObject: it is deleted at the next login or in the destructor, so a copy of this
  // block must not delete it as well.
  TQNLoginResult block{};
  char authServiceId[64] = {};
};

// ---- Personas ----

struct PersonaListArgs {
  uint32_t customerId;
  char gameName[64];
};
struct PersonaCreateArgs {
  uint32_t customerId;
  char name[kINetPersonaNameMax + 1];
  char gameName[64];
  uint32_t shardId;
};
// The name starts at 4 and takes 32 bytes, so gameName sits at 36; its 64 bytes put shardId at
// 100.
static_assert(offsetof(PersonaCreateArgs, gameName) == 36 && offsetof(PersonaCreateArgs, shardId) == 100);
struct PersonaIdArgs {
  uint32_t customerId, personaId, shardId;
};

// Key for PersonaList::MatchKey, the match that Find, Remove and FindAndFlag use when no other
// matcher is given.
struct PersonaIdKey {
  uint32_t personaId, shardId;
};
struct PersonaNameKey {
  char name[kINetPersonaNameMax + 1];
  uint32_t shardId;
};

class PersonaList final : public cQ {
 public:
  PersonaList() : cQ(&kConfig) {}
  ~PersonaList() override { Clear(); }
  // Returns the name comparison with its sign turned round: a negative comparison gives 1, a
  // positive one -1, and equal names 0. The shard plays no part here.
  int CompareItems(const void* a, const void* b, void*) override {
    int c = INet_NameCompare(static_cast<const TQNPersonaRecord*>(a)->personaName,
                        static_cast<const TQNPersonaRecord*>(b)->personaName);
    return c == 0 ? 0 : c < 0 ? 1 : -1;
  }
  // Both numbers must agree, so a record with the same persona id on another shard does not match.
  int MatchKey(const void* key, void* item) override {
    auto* k = static_cast<const PersonaIdKey*>(key);
    auto* r = static_cast<const TQNPersonaRecord*>(item);
    return r->gameUserId == k->personaId && r->shardId == k->shardId;
  }

 private:
  static constexpr cQConfig kConfig = {sizeof(TQNPersonaRecord), 0, 1, 1};
};

// Lets the same list be searched by name and shard instead of by id. The names go through
// INet_NameCompare, as in the list's ordering, so both agree on which names are equal.
class PersonaNameMatcher final : public cQMatcher {
 public:
  int Match(const void* key, void* item) override {
    auto* k = static_cast<const PersonaNameKey*>(key);
    auto* r = static_cast<const TQNPersonaRecord*>(item);
    return r->shardId == k->shardId && INet_NameCompare(r->personaName, k->name) == 0;
  }
};

// Runs the persona records, kinds 2 to 8, on the worker and holds what they produce: the list, the
// in-use flag and the current persona.
class PersonaPart final : public INet_AsyncOps_Executer {
 public:
  PersonaPart() : login(TQNLogin_GetInterface(nullptr, nullptr, nullptr)) {
    host::DebugOutput("Creating INET Persona Object");
  }
  ~PersonaPart() override { Withdraw(); }

  void End() {
    // Needs both the flag and an id: current is filled as soon as a persona is selected, before
    // the server has been asked to use it, and then there is nothing to log out.
    if (inUse.load() && current.gameUserId != 0 && login)
      login->TQNLogOutGameUser(current.customerId, current.gameUserId, current.shardId, nullptr, 0);
    inUse = 0;
  }

  int32_t ExecOp(INetOp* op) override {
    // One check covers the kinds that call the library. Other kinds go on to the switch and get
    // kINetUnknownKind, with or without a login interface.
    if (!login && op->kind >= 2 && op->kind <= 8) return TQN_ERR;
    switch (op->kind) {
      case 2: {
        const PersonaListArgs& a = op->Args<PersonaListArgs>();
        NetLogLine("Calling TQNGetPersonaMaps with custID=", a.customerId);
        constexpr int16_t kRoom = 5;
        auto maps = std::make_unique<TQNPersonaRecord[]>(kRoom);
        // Goes in as the room in the buffer and comes back as the number of personas. The clamp
        // below turns a returned 9 into 5 and a negative count into 0.
        int16_t count = kRoom;
        int32_t r = login->TQNGetPersonaMaps(a.customerId, maps.get(), &count, nullptr, 0);
        if (r == 0) {
          // The buffer holds five; a count beyond it is not believed.
          const int n = std::clamp<int>(count, 0, kRoom);
          for (int i = 0; i < n; ++i) {
            TQNPersonaRecord& p = maps[i];
            // Ends the name inside its field before it is logged and compared as text.
            p.personaName[sizeof p.personaName - 1] = 0;
            NetLogLine("Persona Received:", p.personaName, " shard=", p.shardId, " id=", p.gameUserId);
            // Later requests to use or delete a persona take the customer id from the list record,
            // so it is filled in here.
            p.customerId = a.customerId;
            list.Add(&p, "listnode");
          }
        }
        NetLogLine("Done Getting Personas");
        return r;
      }
      case 3: {
        const PersonaCreateArgs& a = op->Args<PersonaCreateArgs>();
        NetLogLine("calling TQNCreateGamePersona:");
        NetLogLine("   customerId=", a.customerId);
        NetLogLine("   name      =", a.name);
        NetLogLine("   shardId   =", a.shardId);
        NetLogLine("   gameName  =", a.gameName);
        auto record = std::make_unique<TQNPersonaRecord>();
        std::memset(record.get(), 0, sizeof *record);
        record->customerId = a.customerId;
        std::memcpy(record->personaName, a.name, sizeof a.name);
        record->shardId = a.shardId;
        // The value goes in and out: the library receives the stored number and may change it, and
        // the result is kept even when the creation fails. GetPersonaState reports it.
        uint32_t limit = static_cast<uint32_t>(perShard.load());
        int32_t r = login->TQNCreateGamePersona(a.customerId, a.gameName, record.get(), &limit, nullptr, 0);
        perShard = static_cast<int32_t>(limit);
        if (r == 0) {
          NetLogLine("Persona ", a.name, " created");
          // The record is added as the library left it, so the id it was given is there for later
          // lookups by id.
          list.Add(record.get(), "listnode");
        } else {
          NetLogLine("FAILED: TQNCreateGamePersona = ", r);
        }
        return r;
      }
      case 4: {
        const PersonaIdArgs& a = op->Args<PersonaIdArgs>();
        int32_t r = login->TQNDeleteGamePersona(a.customerId, a.personaId, nullptr, 0);
        if (r == 0) {
          NetLogLine("Persona Deleted: ", a.personaId);
          // The library call needs no shard, but the list matches on id and shard together, so the
          // record carries the shard for this removal.
          PersonaIdKey key{a.personaId, a.shardId};
          list.Remove(&key);
        } else {
          NetLogLine("Err: delete persona(", a.personaId, ") returned = ", r);
        }
        return r;
      }
      case 5: {
        const PersonaIdArgs& a = op->Args<PersonaIdArgs>();
        int32_t r = login->TQNSelectGamePersona(a.customerId, a.personaId, a.shardId, nullptr, 0);
        // Any result that is not negative marks the persona as in use, matching
        // UseSelectedPersona, which treats only negative results as errors.
        if (r >= 0) inUse = 1;
        return r;
      }
      case 6: {
        const PersonaIdArgs& a = op->Args<PersonaIdArgs>();
        // Cleared before the library call and whatever it returns, so a failed log-out does not
        // leave the persona marked as in use.
        inUse = 0;
        return login->TQNLogOutGameUser(a.customerId, a.personaId, a.shardId, nullptr, 0);
      }
      case 7: NetLogLine("Calling TQNGetMaxPersonaCount"); return login->TQNGetMaxPersonaCount();
      case 8: return login->TQNGetDeleteWaitTime();
      default: return kINetUnknownKind;
    }
  }

  cTQNLoginInterface* login;
  PersonaList list;
  PersonaNameMatcher nameMatcher;
  // Set by kind 5 and cleared by kind 6 or End. It may be 0 while current is filled: the persona
  // is then selected but not logged in.
  std::atomic<int32_t> inUse{0};
  // The contacts and mail parts hold a pointer to this record, so a change of persona is made by
  // overwriting it in place. A gameUserId of 0 means no current persona.
  TQNPersonaRecord current{};
  // Empty until SetGame accepts a name; CreatePersona refuses to work before that.
  char gameName[64] = {};
  uint32_t customerId = 0;
  std::atomic<int32_t> perShard{1};
};

// ---- The object behind the four interfaces ----

class Services final : public INet, public INet_Account, public INet_Persona, public INet_Contacts, public INet_Mail {
 public:
  Services() : worker_(std::make_unique<INet_AsyncOps_Worker>()) {
    account_.m_AsyncOps = worker_.get();
    persona_.m_AsyncOps = worker_.get();
    contacts_.m_AsyncOps = worker_.get();
    mail_.m_AsyncOps = worker_.get();
    // These pointers lead from one member to another of the same object, so a Services must stay
    // at one address for its whole life.
    contacts_.currentPersona = &persona_.current;
    contacts_.mail = &mail_;
    mail_.currentPersona = &persona_.current;
    mail_.contacts = &contacts_;
  }
  ~Services() override {
    // The worker stops before the parts whose records it runs; then each part ends what it
    // holds with the login server, mail first.
    worker_.reset();
    // The persona goes before the account, so its log-out is made while the account is still
    // logged in.
    persona_.End();
    account_.End();
  }

  INet_Account* Account() override { return this; }
  INet_Persona* Persona() override { return this; }
  INet_Contacts* Contacts() override { return this; }
  INet_Mail* Mail() override { return this; }

  // ---- INet_Account ----
  int32_t SetLoginServer(const char* host, int32_t port) override {
    if (host) NetLogLine("Seting Login Server Location to domain=", host, " port=", port);
    else NetLogLine("Seting Login Server Location to domain=NULL port=", port);
    // The library takes a signed 16-bit port, so 40000 is passed as -25536, which has the same 16
    // bits.
    return account_.login ? account_.login->TQNSetLoginServer(host, static_cast<int16_t>(port)) : TQN_ERR;
  }
  // Runs on the caller's thread, not on the worker, and blocks until the library returns. The
  // ticket is wiped and not handed out: the caller learns only the result and the reason texts.
  int32_t GetAuthTicket(const char* user, const char* password, const char* serviceId, char* reasonText,
                        size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) override {
    if (!account_.login) return TQN_ERR;
    char ticket[kTQNTicketBufferSize] = {};
    int32_t r = account_.login->TQNGetAuthTicket(user, password, serviceId, ticket, reasonText, reasonTextSize,
                                                 reasonUrl, reasonUrlSize);
    ::explicit_bzero(ticket, sizeof ticket);
    return r;
  }
  int32_t Login(const char* user, const char* password, const char* authServiceId, uint32_t value,
                char* reasonText, size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) override {
    // Tested before anything changes, so a call without a service id leaves the present login
    // alone.
    if (!authServiceId || !*authServiceId) {
      NetLogLine("Error: no authServiceId specified");
      return -1;
    }
    std::memset(account_.authServiceId, 0, sizeof account_.authServiceId);
    std::strncpy(account_.authServiceId, authServiceId, sizeof account_.authServiceId - 1);
    // Logout only queues its record, so the loop waits for the worker to clear loggedIn. This
    // comes before the name and password checks: a call refused by those has already ended the
    // previous login.
    Logout();
    while (account_.loggedIn.load()) {
      if (INet_GetWaitHook()->ShouldCancel()) {
        account_.CancelAndSettle();
        return kINetCancelled;
      }
    }
    // The length is counted to one past the limit at most: a name of 31 characters passes, one of
    // 32 or more is refused, and CopyText below cannot fail.
    if (!user || !*user || strnlen(user, kINetUserNameMax + 1) > kINetUserNameMax) return TQN_PARAMETER_1_INVALID;
    if (!password || strnlen(password, kINetPasswordMax + 1) > kINetPasswordMax) return TQN_PARAMETER_2_INVALID;
    // Removes an earlier request to cancel, which the library would otherwise see as soon as this
    // login starts.
    account_.cancel = 0;
    auto op = std::make_unique<INetOp>();
    op->kind = 1;
    LoginArgs& a = op->Args<LoginArgs>();
    CopyText(a.user, user);
    CopyText(a.password, password);
    CopyText(a.serviceId, account_.authServiceId);
    a.value = value;
    const uint32_t id = account_.EnQop(op.get(), 1);
    // An id of 0 means nothing was queued. The record is wiped here, as on the other ways out,
    // because it holds the password.
    if (id == 0) {
      ::explicit_bzero(op.get(), sizeof *op);
      return -1;
    }
    for (;;) {
      // Read before the result is looked for, so WaitTurn is given a count from before the lookup
      // and a result stored in between shows up as a change.
      const uint64_t seen = account_.StoredCount();
      if (account_.GetOpResult(id, op.get())) {
        // a refers to the arguments inside op, which GetOpResult has just filled, so these are the
        // worker's texts. They must be copied out before the wipe below.
        CopyOutText(reasonText, reasonTextSize, a.reasonText);
        CopyOutText(reasonUrl, reasonUrlSize, a.reasonUrl);
        const int32_t r = op->result;
        ::explicit_bzero(op.get(), sizeof *op);
        return r;
      }
      if (account_.WaitTurn(seen)) {
        ::explicit_bzero(op.get(), sizeof *op);
        // The order matters: the worker has to finish first, because only then does loggedIn tell
        // whether the login succeeded anyway. Abandon gives up the unread result, and Logout then
        // ends such a login or does nothing.
        account_.CancelAndSettle();
        account_.Abandon(id);
        Logout();
        return kINetCancelled;
      }
    }
  }
  void Logout() override {
    // Without a login nothing is queued. Otherwise the call returns at once, and IsLoggedIn stays
    // nonzero until the worker has run the record.
    if (!account_.loggedIn.load()) return;
    account_.cancel = 0;
    INetOp op;
    op.kind = 2;
    account_.EnQop(&op, 0);
  }
  int32_t IsLoggedIn() override { return account_.loggedIn.load(); }
  uint32_t GetUserId() override { return account_.block.customerId; }
  // Points at the live block, not a copy: the next login wipes it and deletes its key object, so
  // neither may be kept across a login.
  const TQNLoginResult* GetLoginBlock() override { return &account_.block; }

  // ---- INet_Persona ----
  int32_t SetGame(uint32_t customerId, const char* gameName) override {
    if (customerId == 0) return TQN_PARAMETER_1_INVALID;
    if (!gameName || !*gameName) return TQN_PARAMETER_2_INVALID;
    char game[64];
    // Copied to a local first, so a name of 64 characters or more is refused with the previous
    // game, customer and list still in place.
    if (!CopyText(game, gameName)) return TQN_PARAMETER_2_INVALID;
    std::memcpy(persona_.gameName, game, sizeof game);
    persona_.customerId = customerId;
    // Emptied before the request, since the worker adds to the list and does not replace it. If
    // the request fails, the list stays empty.
    persona_.list.Clear();
    INetOp op;
    op.kind = 2;
    PersonaListArgs& a = op.Args<PersonaListArgs>();
    a.customerId = customerId;
    std::memcpy(a.gameName, game, sizeof game);
    int32_t r = persona_.RunAndWait(&op);
    // A customer without personas is a normal answer: success with an empty list.
    return r == TQN_NO_MORE_PERSONAS ? 0 : r;
  }
  cQ* GetPersonaList() override { return &persona_.list; }
  int32_t CreatePersona(const char* name, uint32_t shardId) override {
    if (!persona_.gameName[0]) return -15;
    if (!name || !*name || strnlen(name, kINetPersonaNameMax + 1) > kINetPersonaNameMax) return -8;
    // A persona already in the list under this name and shard counts as success, and the server is
    // not asked.
    if (FindPersonaByName(name, shardId, nullptr)) return 0;
    INetOp op;
    op.kind = 3;
    PersonaCreateArgs& a = op.Args<PersonaCreateArgs>();
    a.customerId = persona_.customerId;
    CopyText(a.name, name);
    std::memcpy(a.gameName, persona_.gameName, sizeof a.gameName);
    a.shardId = shardId;
    int32_t r = persona_.RunAndWait(&op);
    if (r == kINetCancelled) {
      // The deletion works from the list, so it takes effect if the new record has already been
      // added there; otherwise it just logs that the name was not found. Its result is dropped,
      // and the caller is told of the cancellation.
      DeletePersona(name, shardId);
      return kINetCancelled;
    }
    return r;
  }
  int32_t GetMaxPersonaCount() override {
    INetOp op;
    op.kind = 7;
    return persona_.RunAndWait(&op);
  }
  int32_t GetDeleteWaitTime() override {
    INetOp op;
    op.kind = 8;
    return persona_.RunAndWait(&op);
  }
  int32_t DeleteCurrentPersona() override {
    const TQNPersonaRecord& c = persona_.current;
    // The three numbers are passed by value. DeleteSteps may release this very persona, which
    // zeroes current, and still has the ids it needs.
    return DeleteSteps(c.customerId, c.gameUserId, c.shardId);
  }
  int32_t DeletePersona(const char* name, uint32_t shardId) override {
    if (!name) {
      NetLogLine("Error: Null name sent to persona.Delete");
      return -1;
    }
    auto found = std::make_unique<TQNPersonaRecord>();
    if (!FindPersonaByName(name, shardId, found.get())) {
      NetLogLine("Error: Counld not find persona (", name, ") to delete");
      return -1;
    }
    return DeleteSteps(found->customerId, found->gameUserId, found->shardId);
  }
  int32_t DeletePersonaById(uint32_t personaId, uint32_t shardId) override {
    // Done before the lookup, so the persona is released even when the list turns out not to hold
    // it.
    if (persona_.inUse.load() && persona_.current.gameUserId == personaId) ReleasePersona(0);
    auto found = std::make_unique<TQNPersonaRecord>();
    if (!FindPersonaById(personaId, shardId, found.get())) {
      NetLogLine("Error: Counld not find persona (", personaId, ") to delete");
      return -1;
    }
    return DeleteSteps(found->customerId, found->gameUserId, found->shardId);
  }
  int32_t UsePersona(const char* name, uint32_t shardId) override {
    // A null name skips the search and uses the persona already flagged in the list, for instance
    // by an earlier SelectPersona.
    if (name) {
      NetLogLine("calling Persona_Use: ", name);
      auto found = std::make_unique<TQNPersonaRecord>();
      if (!FindPersonaByName(name, shardId, found.get())) {
        NetLogLine("Error: Persona not found");
        return -1;
      }
      if (!SelectPersona(found->gameUserId, shardId)) return -1;
    }
    return UseSelectedPersona();
  }
  int32_t UseSelectedPersona() override {
    NetLogLine("Calling Persona_UseSelected");
    // Waits for the old persona's log-out, so the new one is not requested before it has ended; a
    // negative result stops here. The release also zeroes current, which is why the record is then
    // read from the list's flag.
    int32_t r = ReleasePersona(1);
    if (r < 0) return r;
    auto flagged = std::make_unique<TQNPersonaRecord>();
    if (!persona_.list.GetFirstFlagged(flagged.get())) {
      NetLogLine("No Persona Selected");
      return -1;
    }
    // Set before the server answers and kept if it refuses, so a filled current does not prove
    // that the persona is in use; inUse tells that.
    SetCurrent(*flagged);
    INetOp op;
    op.kind = 5;
    op.Args<PersonaIdArgs>() = {flagged->customerId, flagged->gameUserId, flagged->shardId};
    r = persona_.RunAndWait(&op);
    if (r < 0) NetLogLine("Error: Select Persona = ", r);
    else NetLogLine("Persona Selected");
    return r;
  }
  int32_t ReleasePersona(int wait) override {
    INetOp op;
    op.kind = 6;
    const TQNPersonaRecord& c = persona_.current;
    // The ids are copied into the record before current is wiped in the next step, since c refers
    // to current itself.
    op.Args<PersonaIdArgs>() = {c.customerId, c.gameUserId, c.shardId};
    std::memset(&persona_.current, 0, sizeof persona_.current);
    // current is cleared even when nothing is in use, which undoes a selection that was not
    // followed by a use. Without wait the result is 0, and a failed log-out goes unreported.
    if (!persona_.inUse.load()) return 0;
    if (!wait) {
      persona_.EnQop(&op, 0);
      return 0;
    }
    return persona_.RunAndWait(&op);
  }
  int32_t FindPersonaByName(const char* name, uint32_t shardId, TQNPersonaRecord* out) override {
    if (!name) return 0;
    PersonaNameKey key{};
    // A name too long for the key cannot belong to a persona, so it is reported as not found
    // instead of being cut and matched by its beginning.
    if (!CopyText(key.name, name)) return 0;
    key.shardId = shardId;
    auto buffer = std::make_unique<TQNPersonaRecord>();
    // The list copies the match into the buffer, so out can be null when the caller only asks
    // whether the persona exists.
    if (!persona_.list.Find(&key, buffer.get(), &persona_.nameMatcher)) return 0;
    if (out) *out = *buffer;
    return 1;
  }
  int32_t FindPersonaById(uint32_t personaId, uint32_t shardId, TQNPersonaRecord* out) override {
    PersonaIdKey key{personaId, shardId};
    auto buffer = std::make_unique<TQNPersonaRecord>();
    if (!persona_.list.Find(&key, buffer.get())) return 0;
    if (out) *out = *buffer;
    return 1;
  }
  int32_t SelectPersona(uint32_t personaId, uint32_t shardId) override {
    if (persona_.inUse.load()) ReleasePersona(0);
    // An id of 0 clears the choice: a persona in use is released, none is selected, and the result
    // is 0 as for a persona not found.
    if (personaId == 0) return 0;
    PersonaIdKey key{personaId, shardId};
    // The flag in the list is what UseSelectedPersona looks for later; this method itself asks the
    // server for no new persona.
    if (!persona_.list.FindAndFlag(&key, kQFlagSet)) return 0;
    auto flagged = std::make_unique<TQNPersonaRecord>();
    if (!persona_.list.GetFirstFlagged(flagged.get())) return 0;
    SetCurrent(*flagged);
    return 1;
  }
  TQNPersonaRecord* GetCurrentPersona() override { return &persona_.current; }
  int32_t GetPersonaState() override { return persona_.perShard.load(); }

  // ---- INet_Contacts ----
  cQ* GetContactList() override { return contacts_.GetContactList(); }
  int32_t AddContactByName(const char* n, uint32_t own, const char* g) override { return contacts_.AddContactByName(n, own, g); }
  int32_t AddContact(uint32_t b, uint32_t o) override { return contacts_.AddContact(b, o); }
  int32_t RemoveContact(uint32_t id) override { return contacts_.RemoveContact(id); }
  int32_t RemoveContactByName(const char* n) override { return contacts_.RemoveContactByName(n); }
  int32_t RemoveSelectedContact() override { return contacts_.RemoveSelectedContact(); }
  int32_t IsContact(uint32_t id) override { return contacts_.IsContact(id); }
  int32_t SelectContact(uint32_t o) override { return contacts_.SelectContact(o); }
  int32_t UpdateContact(const void* r) override { return contacts_.UpdateContact(r); }
  int32_t StoreContactInfo(const void* r, int send) override { return contacts_.StoreContactInfo(r, send); }
  int32_t GetSelectedContact(const char* n) override { return contacts_.GetSelectedContact(n); }
  int32_t StoreContactByName(const char* n, int send) override { return contacts_.StoreContactByName(n, send); }
  int32_t RemoveContactLocal(const char* n) override { return contacts_.RemoveContactLocal(n); }
  int32_t RequestContactInfo(uint32_t id, INetContactCallback cb, intptr_t a) override {
    return contacts_.RequestContactInfo(id, cb, a);
  }
  int32_t RequestContactInfoByName(const char* n, INetContactCallback cb, intptr_t a) override {
    return contacts_.RequestContactInfoByName(n, cb, a);
  }
  int32_t FindContactByName(const char* n, void* out) override { return contacts_.FindContactByName(n, out); }
  int32_t LocateUser(const char* n, int want) override { return contacts_.LocateUser(n, want); }
  int32_t GetLocateResult() override { return contacts_.GetLocateResult(); }
  int32_t GetLocateServer() override { return contacts_.GetLocateServer(); }
  int32_t FindContactByKey(uint32_t id, void* out) override { return contacts_.FindContactByKey(id, out); }

  // ---- INet_Mail ----
  int32_t Reset() override { return mail_.Reset(); }
  int32_t RefreshMail() override { return mail_.RefreshMail(); }
  int32_t GetMail(uint32_t id, int check) override { return mail_.GetMail(id, check); }
  int32_t SendText(const char* t) override { return mail_.SendText(t); }
  int32_t SendMail(const char* s, const char* b, uint32_t t) override { return mail_.SendMail(s, b, t); }
  int32_t DeleteMail(uint32_t id) override { return mail_.DeleteMail(id); }
  int32_t QueueOp1() override { return mail_.QueueOp1(); }
  int32_t QueueOp4() override { return mail_.QueueOp4(); }
  cQ* GetMailList() override { return mail_.GetMailList(); }
  const char* GetSecondList() override { return mail_.GetSecondList(); }
  const char* GetMailData() override { return mail_.GetMailData(); }
  int32_t GetMailCount() override { return mail_.GetMailCount(); }
  int32_t QueueOp5() override { return mail_.QueueOp5(); }
  int32_t GetNewMailCount() override { return mail_.GetNewMailCount(); }
  int32_t HasNewMail(int ack) override { return mail_.HasNewMail(ack); }
  int32_t SetMailFile(const char* folder) override { return mail_.SetMailFile(folder); }
  int32_t LoadMailFile() override { return mail_.LoadMailFile(); }
  int32_t SaveMailFile() override { return mail_.SaveMailFile(); }
  int32_t GetMailFileState() override { return mail_.GetMailFileState(); }
  int32_t CountMail() override { return mail_.CountMail(); }

  ContactsPart& ContactsOf() { return contacts_; }

  // Maps 0 to 3 to the parts for INet_RunRecord; any other number gives null, which becomes -1
  // there.
  INet_AsyncOps_Executer* Part(int part) {
    switch (part) {
      case 0: return &account_;
      case 1: return &persona_;
      case 2: return &contacts_;
      case 3: return &mail_;
      default: return nullptr;
    }
  }

 private:
  // Shared by the three ways to delete. A persona in use has its log-out queued before the
  // deletion, and the list is changed only when the server reports 0, so a refused deletion keeps
  // its entry.
  int32_t DeleteSteps(uint32_t customerId, uint32_t personaId, uint32_t shardId) {
    if (persona_.inUse.load() && persona_.current.gameUserId == personaId) ReleasePersona(0);
    INetOp op;
    op.kind = 4;
    op.Args<PersonaIdArgs>() = {customerId, personaId, shardId};
    int32_t r = persona_.RunAndWait(&op);
    if (r == 0) {
      PersonaIdKey key{personaId, shardId};
      persona_.list.Remove(&key);
    }
    return r;
  }
  // The per-player options file is named after the persona the player plays as.
  void SetCurrent(const TQNPersonaRecord& record) {
    persona_.current = record;
    // The length is bounded by the field, so a name that fills it without a zero byte is not read
    // past its end.
    gGmeSetupPersona.personaName.assign(record.personaName, strnlen(record.personaName, sizeof record.personaName));
  }

  // Declared before the parts, so it exists when the constructor hands it to them. Members are
  // destroyed in reverse order, which would end the parts first; hence the explicit reset in the
  // destructor.
  std::unique_ptr<INet_AsyncOps_Worker> worker_;
  AccountPart account_;
  PersonaPart persona_;
  ContactsPart contacts_;
  MailPart mail_;
};

// The direct chat asks whether its partner is still a contact online.
std::atomic<Services*> gLookupServices{nullptr};
// Returns 1 with both values filled in, or 0 with them untouched when there is no services object
// or the user is not a contact. The record is a copy, so nothing points into the list afterwards.
int FindContactOnline(uint32_t userId, uint16_t* online, uint32_t* notify) {
  Services* s = gLookupServices.load();
  if (!s) return 0;
  auto rec = std::make_unique<ContactRecord>();
  if (!s->ContactsOf().contacts.Find(&userId, rec.get())) return 0;
  *online = ContactOnline(*rec);
  *notify = rec->notify;
  return 1;
}

}  // namespace

// Returns null if there is no memory for the object. A null session keeps the wait hook already
// installed. The newest object takes over the direct chat's contact lookup from an earlier one.
INet* INet_Create(INetWaitHook* session) {
  Services* s = new (std::nothrow) Services();
  if (!s) return nullptr;
  if (session) INet_SetWaitHook(session);
  gLookupServices = s;
  cTQN_DirectChat::contactLookup.find = FindContactOnline;
  return s;
}

// Runs a ready-made record on the chosen part and waits for its result. Null services, a part
// outside 0 to 3 or a null record gives -1 with nothing run.
int32_t INet_RunRecord(INet* services, int part, INetOp* op) {
  INet_AsyncOps_Executer* e = services ? static_cast<Services*>(services)->Part(part) : nullptr;
  return e && op ? e->RunAndWait(op) : -1;
}

void INet_Destroy(INet* services) {
  if (!services) return;
  Services* expected = static_cast<Services*>(services);
  // Takes the object out of the lookup before it is deleted, but only if it is still the one
  // registered: destroying an older object leaves a newer one's lookup in place.
  gLookupServices.compare_exchange_strong(expected, nullptr);
  delete services->Account();
}
