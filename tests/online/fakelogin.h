// A login library double for the account and persona parts: scripted results, a journal of the
// calls in the order they came, and a login that can be held until the test lets it go.
#pragma once
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "netplay/loginbuddy.h"
#include "netplay/loginmail.h"
#include "netplay/loginmsgs.h"
#include "netplay/persona.h"
#include "netplay/tqnlogin.h"
#include "netplay/tqnlog.h"

namespace onlinetest {

// Tests script it through the public fields. Note and several look-ups take the same non-recursive
// mutex, so a method has to call Note before it locks, not while it holds the lock.
class FakeLogin final : public cTQNLoginInterface {
 public:
  FakeLogin() { gLoginInterface = this; }
  ~FakeLogin() override {
    // Cleared only while it still points here, so destroying an older double does not unhook a
    // newer one.
    if (gLoginInterface == this) gLoginInterface = nullptr;
  }

  int32_t TQNUserLogin(const char* user, const char* password, const char*, uint32_t, TQNLoginResult* result,
                       char* reasonText, size_t reasonTextSize, char*, size_t, TQNIdleCallback idle,
                       intptr_t argument) override {
    Note(std::string("login ") + user + " " + password);
    // Raised after the journal entry, so a test that sees 1 will also find the login in Calls().
    loginRunning = 1;
    while (holdLogin.load()) {
      // The idle callback is polled only while the login is held, and a nonzero answer means
      // cancel. With ignoreCancel the loop ends but the call goes on to return loginResult, which
      // plays a cancel that comes too late.
      if (idle && idle(argument)) {
        cancelSeen = 1;
        if (ignoreCancel) break;  // finishes the login all the same
        loginRunning = 0;
        return TQN_CLIENT_CANCELED;
      }
      std::this_thread::yield();
    }
    loginRunning = 0;
    if (loginResult == 0) {
      result->customerId = customer;
      result->sessionKeyLength = 32;
      // Allocated anew for each successful login. The double keeps no pointer to it, so releasing
      // it falls to whoever receives the result.
      result->sessionKeyObject = new TQNKeyMsg();
    } else if (reasonText && reasonTextSize) {
      std::snprintf(reasonText, reasonTextSize, "refused");
    }
    return loginResult;
  }
  int32_t TQNLoginUnsupported(uint32_t id, TQNIdleCallback, intptr_t) override {
    Note("logout " + std::to_string(id));
    return TQN_NOT_IMPLEMENTED;
  }
  int32_t TQNGetPersonaMaps(uint32_t customerId, TQNPersonaRecord* personas, int16_t* count, TQNIdleCallback,
                            intptr_t) override {
    Note("maps " + std::to_string(customerId) + " room " + std::to_string(*count));
    // On a scripted failure the records and the count stay as the caller passed them.
    if (mapsResult != 0) return mapsResult;
    // A library that believes the server: writes what fits and reports the server's count.
    int16_t n = 0;
    for (const auto& [name, shard, id] : shards) {
      // *count comes in as the room and goes out as the total. With room for 4 and 6 shards, four
      // records are written and 6 is reported, so the caller must limit its own loop to the room
      // it gave.
      if (n < *count) {
        std::memset(&personas[n], 0, sizeof personas[n]);
        std::strncpy(personas[n].personaName, name.c_str(), 32);
        personas[n].shardId = shard;
        personas[n].gameUserId = id;
      }
      ++n;
    }
    *count = n;
    return 0;
  }
  int32_t TQNCreateGamePersona(uint32_t customerId, const char* gameName, TQNPersonaRecord* persona,
                               uint32_t* shardLimit, TQNIdleCallback, intptr_t) override {
    Note(std::string("create ") + persona->personaName + " " + gameName + " " + std::to_string(customerId));
    // The limit is written for this one result only; otherwise the caller's variable keeps its
    // value.
    if (createResult == TQN_SHARD_PERSONA_LIMIT) *shardLimit = 3;
    // New ids count up from 900. The persona is not added to `shards`, so a later map or name
    // look-up does not find it unless the test adds it.
    if (createResult == 0) persona->gameUserId = nextId++;
    return createResult;
  }
  int32_t TQNDeleteGamePersona(uint32_t, uint32_t id, TQNIdleCallback, intptr_t) override {
    // Only journalled: the persona stays in `shards` and is still listed afterwards.
    Note("delete " + std::to_string(id));
    return 0;
  }
  int32_t TQNSelectGamePersona(uint32_t, uint32_t id, uint32_t shard, TQNIdleCallback, intptr_t) override {
    Note("select " + std::to_string(id) + " " + std::to_string(shard));
    return 0;
  }
  int32_t TQNLogOutGameUser(uint32_t, uint32_t id, uint32_t, TQNIdleCallback, intptr_t) override {
    Note("release " + std::to_string(id));
    return 0;
  }
  int32_t TQNGetMaxPersonaCount() override { return 4; }

  // ---- Buddies, persona look-ups and mail ----
  int32_t TQNGetFirstBuddy(uint32_t owner, TQNBuddyRecord* buddy, TQNIdleCallback, intptr_t) override {
    Note("buddies " + std::to_string(owner));
    // The walk has a single cursor for the whole double, so a second walk started midway restarts
    // the first.
    nextBuddy = 0;
    return TQNGetNextBuddy(buddy, nullptr, 0);
  }
  int32_t TQNGetNextBuddy(TQNBuddyRecord* buddy, TQNIdleCallback, intptr_t) override {
    std::lock_guard<std::mutex> g(lock);
    // Running off the end is how a walk finishes, so an empty list gives TQN_ERR from
    // TQNGetFirstBuddy already.
    if (nextBuddy >= buddies.size()) return TQN_ERR;
    *buddy = buddies[nextBuddy++];
    return 0;
  }
  int32_t TQNGetBuddyInfo(uint32_t, uint32_t id, TQNBuddyRecord* buddy, TQNIdleCallback, intptr_t) override {
    std::lock_guard<std::mutex> g(lock);
    // This look-up leaves no journal entry, so counting calls cannot show that it happened.
    for (const auto& b : buddies)
      if (b.buddyId == id) {
        *buddy = b;
        return 0;
      }
    return TQN_USER_NOT_FOUND;
  }
  int32_t TQNAddToBuddyList(const TQNBuddyUpdate* u, TQNIdleCallback, intptr_t) override {
    Note("add " + std::to_string(u->buddyGameUserId));
    // The entry is made before the busy answer, so refused tries count too: busyLeft = 6 and six
    // tries leave six "add" lines. The `buddies` list does not change on success.
    return Busy() ? -28 : 0;
  }
  int32_t TQNAddToBuddyListByName(const TQNBuddyUpdateByName* u, const char* game, TQNIdleCallback,
                                  intptr_t) override {
    Note(std::string("named ") + u->buddyName + " " + game + " mute " + std::to_string(u->muteChat));
    return Busy() ? -28 : 0;
  }
  int32_t TQNRemoveFromBuddyList(uint32_t, uint32_t id, TQNIdleCallback, intptr_t) override {
    Note("remove " + std::to_string(id));
    return 0;
  }
  int32_t TQNGetPersonaInfoByName(const char* name, const char* game, TQNPersonaRecord* out, TQNIdleCallback,
                                  intptr_t) override {
    Note(std::string("find ") + name + " " + game);
    for (const auto& [n, shard, id] : shards)
      if (n == name) {
        std::memset(out, 0, sizeof *out);
        std::strncpy(out->personaName, n.c_str(), 32);
        out->gameUserId = id;
        // The shard travels in this 16-bit field, so values above 65535 wrap: 70000 would arrive
        // as 4464.
        out->flagA = static_cast<uint16_t>(shard);
        return 0;
      }
    return TQN_USER_NOT_FOUND;
  }
  int32_t TQNGetPersonaInfo(uint32_t id, TQNPersonaRecord* out, TQNIdleCallback, intptr_t) override {
    for (const auto& [n, shard, pid] : shards)
      if (pid == id) {
        std::memset(out, 0, sizeof *out);
        std::strncpy(out->personaName, n.c_str(), 32);
        // Unlike the look-up by name, this one leaves flagA zero and writes nothing to the
        // journal.
        out->gameUserId = pid;
        return 0;
      }
    return TQN_USER_NOT_FOUND;
  }
  int32_t TQNGetMail(uint32_t first, uint32_t, uint32_t own, TQNIdleCallback, intptr_t) override {
    Note("mail ids " + std::to_string(own) + " from " + std::to_string(first));
    nextMail = 0;
    // The answer is the full number of scripted mails; `first` is journalled but does not filter
    // them.
    return static_cast<int32_t>(mails.size());
  }
  int32_t TQNGetFirstMail(TQNMailIn* mail, uint32_t, int16_t, TQNIdleCallback, intptr_t) override {
    nextMail = 0;
    return TQNGetNextMail(mail, 0, 0, nullptr, 0);
  }
  int32_t TQNGetNextMail(TQNMailIn* mail, uint32_t, int16_t, TQNIdleCallback, intptr_t) override {
    if (nextMail >= mails.size()) return TQN_ERR;
    const Mail& m = mails[nextMail++];
    mail->mailId = m.id;
    mail->fromId = m.from;
    std::strncpy(mail->subject, m.subject.c_str(), 80);
    // The body is optional: with a null buffer or size 0 only the header fields are filled.
    // Otherwise snprintf cuts it to bodySize and terminates it.
    if (mail->body && mail->bodySize) std::snprintf(mail->body, mail->bodySize, "%s", m.body.c_str());
    return 0;
  }
  int32_t TQNSendMail(const TQNMailOut* mail, TQNIdleCallback, intptr_t) override {
    std::string to;
    // The recipient array must end with a 0 id. {5002, 0} gives " 5002", and so the entry "send
    // subject /body to 5002".
    for (const uint32_t* id = mail->toIds; *id; ++id) to += " " + std::to_string(*id);
    Note(std::string("send ") + mail->subject + " /" + mail->body + " to" + to);
    return 0;
  }
  bool Busy() {
    // One budget shared by both add calls: each refused call uses one up, and at 0 the calls
    // succeed again.
    if (busyLeft.load() <= 0) return false;
    --busyLeft;
    return true;
  }
  std::vector<TQNBuddyRecord> buddies;
  size_t nextBuddy = 0;
  std::atomic<int> busyLeft{0};
  struct Mail {
    uint32_t id, from;
    std::string subject, body;
  };
  std::vector<Mail> mails;
  size_t nextMail = 0;
  int32_t TQNGetDeleteWaitTime() override { return 3600; }

  std::vector<std::string> Calls() {
    // Returns a copy made under the lock, so a test can walk it while a worker goes on appending.
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(s);
  }

  std::mutex lock;
  std::vector<std::string> calls;
  // Atomic because the test and the thread inside the login use them at the same time; setting
  // holdLogin back to 0 lets the waiting loop end.
  std::atomic<int> holdLogin{0}, loginRunning{0}, cancelSeen{0};
  bool ignoreCancel = false;
  // Plain fields, so they should be set before the call that reads them is started on another
  // thread.
  int32_t loginResult = 0, mapsResult = 0, createResult = 0;
  uint32_t customer = 4242, nextId = 900;
  struct Shard {
    std::string name;
    uint32_t shard, id;
  };
  // Serves the map list and both persona look-ups; the name look-up returns the first match if a
  // name occurs twice.
  std::vector<Shard> shards;
};

}  // namespace onlinetest
