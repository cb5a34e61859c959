// The login page's services doubled: an Internet-services object whose logins, personas and
// deletions answer from a script, the database calls answered at once, and the online request sink
// of the test. On the started toolkit of the box fixture, with the data caches over the fake
// database layer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/fetext.h"
#include "gui/gtext.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/login.h"
#include "screens/persona.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

namespace logintest {

// Null outside a LoginPage test: SetUp creates the sink and TearDown deletes it and sets this back
// to null. The services table and Login below read the pointer at each call, so a test sees its
// own sink.
inline OnlineRequestSink* gSink = nullptr;

// Holds persona records as the services object would. The base constructor takes the address of
// kConfig, which works because the constant is static and so exists before any list does.
class FakeList final : public cQ {
 public:
  FakeList() : cQ(&kConfig) {}
  ~FakeList() override { Clear(); }

 private:
  static constexpr cQConfig kConfig = {sizeof(TQNPersonaRecord), 0, 1, 1};
};

// What the fake services were asked, and what they answer.
struct FakeInet final : INet, INet_Account, INet_Persona, INet_Contacts, INet_Mail {
  // One object implements the service interface and its four parts, so each accessor hands back
  // this object converted to the base asked for.
  INet_Account* Account() override { return this; }
  INet_Persona* Persona() override { return this; }
  INet_Contacts* Contacts() override { return this; }
  INet_Mail* Mail() override { return this; }

  // ---- account ----
  int32_t SetLoginServer(const char* host, int32_t port) override {
    servers.push_back(std::string(host) + ":" + std::to_string(port));
    return 0;
  }
  int32_t GetAuthTicket(const char*, const char*, const char*, char*, size_t, char*, size_t) override { return 0; }
  int32_t Login(const char* user, const char* password, const char* service, uint32_t, char*, size_t, char*,
                size_t) override {
    logins.push_back(std::string(user) + "/" + password + "/" + service);
    // Notes what the login box shows at the moment of the login. Without a sink, a receiver widget
    // or a <TEXT> child nothing is noted, so loginTexts can be shorter than logins. A null text
    // counts as "".
    if (GUI* box = gSink ? GGetWidget(gSink->Receiver()) : nullptr)
      if (GUI* text = box->FindChild("<TEXT>")) loginTexts.push_back(text->GetText().GetText() ? text->GetText().GetText() : "");
    // Results are used up from the front, and an empty queue means success. With {-5, 0} the first
    // login gives -5, the second 0, and later ones 0 as well.
    const int32_t r = loginResults.empty() ? 0 : loginResults.front();
    if (!loginResults.empty()) loginResults.pop_front();
    // The login state follows the latest result, so a refused login also ends an earlier logged-in
    // state.
    loggedIn = r == 0;
    return r;
  }
  void Logout() override { loggedIn = false; }
  int32_t IsLoggedIn() override { return loggedIn ? 1 : 0; }
  uint32_t GetUserId() override { return 1001; }
  const TQNLoginResult* GetLoginBlock() override { return &block; }

  // ---- personas ----
  int32_t SetGame(uint32_t, const char*) override {
    // This is the step that makes the account's personas visible: lookups search the list, not
    // accountPersonas. The list is not cleared first, and it is filled even when setGameResult
    // reports a failure.
    for (auto& p : accountPersonas) list.Add(&p, "persona");
    return setGameResult;
  }
  cQ* GetPersonaList() override { return &list; }
  int32_t CreatePersona(const char* name, uint32_t shard) override {
    // The name is noted before the result is looked at, so refused creations are seen too. A
    // refusal leaves the list as it was.
    created.push_back(name);
    if (createResult != 0) return createResult;
    TQNPersonaRecord p{};
    p.customerId = 1003;
    // The record starts zeroed and the copy stops one byte short of the field, so a name that is
    // too long is cut and still terminated.
    std::strncpy(p.personaName, name, sizeof p.personaName - 1);
    // Every created persona gets the same id, so a second one on the same shard cannot be told
    // from the first by id.
    p.gameUserId = 6001;
    p.shardId = shard;
    list.Add(&p, "persona");
    return 0;
  }
  int32_t GetMaxPersonaCount() override { return maxPersonas; }
  int32_t GetDeleteWaitTime() override { return deleteWait; }
  int32_t DeleteCurrentPersona() override { return 0; }
  int32_t DeletePersona(const char*, uint32_t) override { return 0; }
  int32_t DeletePersonaById(uint32_t, uint32_t) override { return deleteResult; }
  int32_t UsePersona(const char*, uint32_t) override { return 0; }
  int32_t UseSelectedPersona() override { return useResult; }
  int32_t ReleasePersona(int) override {
    ++releases;
    return 0;
  }
  int32_t FindPersonaByName(const char* name, uint32_t shard, TQNPersonaRecord* out) override {
    return Find([&](const TQNPersonaRecord& p) { return std::strcmp(p.personaName, name) == 0 && p.shardId == shard; }, out);
  }
  int32_t FindPersonaById(uint32_t id, uint32_t shard, TQNPersonaRecord* out) override {
    return Find([&](const TQNPersonaRecord& p) { return p.gameUserId == id && p.shardId == shard; }, out);
  }
  // As the services object answers: 1 selected, 0 not in the list.
  int32_t SelectPersona(uint32_t id, uint32_t shard) override {
    TQNPersonaRecord p{};
    // Id 0 is refused before the search, so a zeroed record could not be selected by it. A failed
    // selection leaves the current persona unchanged.
    if (id == 0 || !FindPersonaById(id, shard, &p)) return 0;
    current = p;
    return 1;
  }
  TQNPersonaRecord* GetCurrentPersona() override { return &current; }
  int32_t GetPersonaState() override { return 1; }

  // Walks the list with a visitor that calls the given test on each record, and returns 1 with a
  // copy of the match or 0 with out untouched. A local struct cannot capture, so the test and the
  // target are handed over as pointers, valid for this call.
  template <class F>
  int32_t Find(F match, TQNPersonaRecord* out) {
    struct V final : cQVisitor {
      F* match;
      TQNPersonaRecord* out;
      int found = 0;
      int Visit(void* item, int, int, void*) override {
        auto* p = static_cast<TQNPersonaRecord*>(item);
        // 1 asks the walk to go on, and the 0 after a match ends it.
        if (!(*match)(*p)) return 1;
        // A null out turns the search into a plain test for presence.
        if (out) *out = *p;
        found = 1;
        return 0;
      }
    } v;
    v.match = &match;
    v.out = out;
    list.Iterate(kQWalkForward, nullptr, &v);
    return v.found;
  }

  // ---- contacts ----
  cQ* GetContactList() override { return &list; }
  int32_t AddContactByName(const char*, uint32_t, const char*) override { return 0; }
  int32_t AddContact(uint32_t, uint32_t) override { return 0; }
  int32_t RemoveContact(uint32_t) override { return 0; }
  int32_t RemoveContactByName(const char*) override { return 0; }
  int32_t RemoveSelectedContact() override { return 0; }
  int32_t IsContact(uint32_t) override { return 0; }
  int32_t SelectContact(uint32_t owner) override {
    contactOwner = owner;
    return 0;
  }
  int32_t UpdateContact(const void*) override { return 0; }
  int32_t StoreContactInfo(const void*, int) override { return 0; }
  int32_t GetSelectedContact(const char*) override { return 0; }
  int32_t StoreContactByName(const char*, int) override { return 0; }
  int32_t RemoveContactLocal(const char*) override { return 0; }
  int32_t RequestContactInfo(uint32_t, INetContactCallback, intptr_t) override { return 0; }
  int32_t RequestContactInfoByName(const char*, INetContactCallback, intptr_t) override { return 0; }
  int32_t FindContactByName(const char*, void*) override { return 0; }
  int32_t LocateUser(const char* name, int) override {
    located.push_back(name);
    return locateResult;
  }
  int32_t GetLocateResult() override { return 0; }
  int32_t GetLocateServer() override { return 0; }
  int32_t FindContactByKey(uint32_t, void*) override { return 0; }

  // ---- mail ----
  int32_t Reset() override { return 0; }
  int32_t RefreshMail() override { return 0; }
  int32_t GetMail(uint32_t, int) override { return 0; }
  int32_t SendText(const char*) override { return 0; }
  int32_t SendMail(const char*, const char*, uint32_t) override { return 0; }
  int32_t DeleteMail(uint32_t) override { return 0; }
  int32_t QueueOp1() override { return 0; }
  int32_t QueueOp4() override { return 0; }
  // The personas, the contacts and the mail share this one queue, so a persona added to it is also
  // counted by whoever asks for the mail list.
  cQ* GetMailList() override { return &list; }
  const char* GetSecondList() override { return ""; }
  const char* GetMailData() override { return ""; }
  int32_t GetMailCount() override { return 0; }
  int32_t QueueOp5() override { return 0; }
  int32_t GetNewMailCount() override { return 0; }
  int32_t HasNewMail(int) override { return 0; }
  int32_t SetMailFile(const char*) override { return 0; }
  int32_t LoadMailFile() override {
    ++mailLoads;
    return 0;
  }
  int32_t SaveMailFile() override { return 0; }
  int32_t GetMailFileState() override { return 0; }
  int32_t CountMail() override { return 0; }

  // Adds to the account only. Lookups and selection find the persona once SetGame has copied it
  // into the list, so tests that skip the login box call SetGame themselves. The customer id
  // equals the one GetUserId reports.
  void AddPersona(uint32_t id, const char* name, uint32_t shard) {
    TQNPersonaRecord p{};
    p.customerId = 1001;
    std::strncpy(p.personaName, name, sizeof p.personaName - 1);
    p.gameUserId = id;
    p.shardId = shard;
    accountPersonas.push_back(p);
  }

  FakeList list;
  std::vector<TQNPersonaRecord> accountPersonas;
  TQNPersonaRecord current{};
  TQNLoginResult block{};
  bool loggedIn = false;
  // Filled by the test before the login runs; Login takes from the front.
  std::deque<int32_t> loginResults;
  int32_t setGameResult = 0, createResult = 0, useResult = 0, deleteResult = 0, locateResult = -11;
  int32_t maxPersonas = 5, deleteWait = 0;
  int releases = 0, mailLoads = 0;
  uint32_t contactOwner = 0;
  std::vector<std::string> servers, logins, loginTexts, created, located;
};

// Created and deleted by LoginPage like the sink. The table's first entry reads it at each call,
// so the constant table serves every test.
inline FakeInet* gInet = nullptr;
inline std::vector<std::string> gDbCalls;
inline std::vector<std::string> gAddresses;
// The status the attach call writes into its word. With 1 entering goes on; a test sets 3 to make
// the attach fail.
inline intptr_t gAttachStatus = 1;
inline uint32_t gAttachVehicle = 0, gAttachPrice = 0;
// The number the services give as random, fixed so that the shard at which the login walk starts
// is known.
inline uint32_t gRandom = 0;
inline int gLobbyConnects = 0;

// The entries are matched to the members of tLoginServices by position, so their order must follow
// that type. They capture nothing and therefore keep their notes in the globals above. The calls
// given a status word set it before they return, so their answer is there at once.
inline const tLoginServices kFakeServices = {
    [] { return static_cast<INet*>(gInet); },
    [] { return gSink; },
    [](const char*, int, const cTQN_User*) {
      ++gLobbyConnects;
      return 0;
    },
    [] { gDbCalls.push_back("lobby-disconnect"); },
    [] { return 2; },
    [](DbStatusWord* w) {
      gDbCalls.push_back("local");
      w->store(1);
      return 0;
    },
    [](DbStatusWord* w) {
      gDbCalls.push_back("disconnect");
      w->store(1);
      return 0;
    },
    [](const char* address) { gAddresses.push_back(address); },
    [](uint32_t, uint32_t, const char*, const uint8_t*, uint32_t, uint32_t vehicle, uint32_t price, uint32_t,
       DbStatusWord* w) {
      gDbCalls.push_back("attach");
      gAttachVehicle = vehicle;
      gAttachPrice = price;
      w->store(gAttachStatus);
      return 0;
    },
    [](uint32_t, uint32_t, const char*, const uint8_t*, uint32_t, DbStatusWord* w) {
      gDbCalls.push_back("login");
      w->store(1);
      return 0;
    },
    [](uint32_t) { gDbCalls.push_back("deleted"); },
    [] { return gRandom; },
};

// A shard list in the downloaded form: each shard {name, id, status, population, max}.
struct tShard {
  const char* name;
  int id;
  int status = 0;
  int population = 0;
  int max = -1;  // -1: no key
};
// Writes each shard as an INI section. The id goes into the login address as well, so the address
// a login went to tells which shard was tried.
inline std::string ShardText(std::initializer_list<tShard> shards) {
  std::string text;
  for (const tShard& s : shards) {
    text += std::string("[") + s.name + "]\nShardId=" + std::to_string(s.id) + "\nStatusId=" + std::to_string(s.status) +
            "\nPopulation=" + std::to_string(s.population) + "\n";
    if (s.max >= 0) text += "MaxPersonasPerUser=" + std::to_string(s.max) + "\n";
    text += "LoginServerIP=127.0.0." + std::to_string(s.id) + "\nLoginServerPort=4331" + std::to_string(s.id) +
            "\nLobbyServerIP= \"127.0.0.1\" \nLobbyServerPort=43320\nQLMTSServerIP=127.0.0.1\n";
  }
  return text;
}

}  // namespace logintest

class LoginPage : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    using namespace logintest;
    gInet = new FakeInet;
    gSink = new OnlineRequestSink;
    // These globals outlive a test, so what one test noted or set would otherwise reach the next.
    gDbCalls.clear();
    gAddresses.clear();
    gAttachStatus = 1;
    gRandom = 0;
    gLobbyConnects = 0;
    savedSlot_ = GmeSetup_LocalPlayer();
    Login_SetServices(&kFakeServices);
    // The names are copied in without a terminator, and the zeroed rest of each buffer ends them.
    // Clearing also removes what a longer earlier value would leave behind.
    std::memset(gLauncherLoginData, 0, sizeof gLauncherLoginData);
    std::memset(gLauncherLoginData2, 0, sizeof gLauncherLoginData2);
    std::memcpy(gLauncherLoginData, "demo", 4);
    std::memcpy(gLauncherLoginData2, "secret", 6);
    boxtest::gTickStep = 2;  // time passes while boxes run
  }
  void TearDown() override {
    using namespace logintest;
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    ShardList_Delete();
    // The fake services are taken out before the objects they point to are deleted, and the base's
    // TearDown comes last because the page and caches belong to it.
    Login_SetServices(nullptr);
    Persona_SetSelectedShard(0);
    GmeSetup_SetLocalPlayer(savedSlot_);
    delete gSink;
    gSink = nullptr;
    delete gInet;
    gInet = nullptr;
    Caches::TearDown();
  }
  // The texts of the boxes the answerer saw, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& s : boxtest::gSeen) out.push_back(s.text);
    return out;
  }
  tPlayerSlot savedSlot_;
};
