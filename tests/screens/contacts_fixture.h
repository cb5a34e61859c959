// The contact screens over a fake Internet-services object: a real contact list of ours filled by
// the test, locate and add results from a script, and every mail, chat and page call recorded. On
// the started toolkit with the data caches over the fake database layer (the profile's persona).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "screens/contacts.h"

namespace contactstest {

// One object plays the whole Internet service, so the four accessors return the object itself
// under another interface. A test fills contacts through the AddContact overload that takes a
// name, sets addResult, locateResult and locatedId, runs a screen, and then reads calls for what
// the screen asked for, in order. Calls that leave through the service table, such as mail, chat
// and page changes, are logged in gCalls instead. The fixture below creates the fake, installs the
// table and removes both again. Most other overrides just return a fixed value.
struct FakeInet final : INet, INet_Account, INet_Persona, INet_Contacts, INet_Mail {
  INet_Account* Account() override { return this; }
  INet_Persona* Persona() override { return this; }
  INet_Contacts* Contacts() override { return this; }
  INet_Mail* Mail() override { return this; }

  int32_t SetLoginServer(const char*, int32_t) override { return 0; }
  int32_t GetAuthTicket(const char*, const char*, const char*, char*, size_t, char*, size_t) override { return 0; }
  int32_t Login(const char*, const char*, const char*, uint32_t, char*, size_t, char*, size_t) override { return 0; }
  void Logout() override {}
  int32_t IsLoggedIn() override { return 1; }
  // Differs on purpose from the persona id 5001 that the fixtures put in current: a screen that
  // used the wrong one of the two would show it in the recorded owner.
  uint32_t GetUserId() override { return 1001; }
  const TQNLoginResult* GetLoginBlock() override { return nullptr; }

  int32_t SetGame(uint32_t, const char*) override { return 0; }
  cQ* GetPersonaList() override { return &contacts; }
  int32_t CreatePersona(const char*, uint32_t) override { return 0; }
  int32_t GetMaxPersonaCount() override { return 5; }
  int32_t GetDeleteWaitTime() override { return 0; }
  int32_t DeleteCurrentPersona() override { return 0; }
  int32_t DeletePersona(const char*, uint32_t) override { return 0; }
  int32_t DeletePersonaById(uint32_t, uint32_t) override { return 0; }
  int32_t UsePersona(const char*, uint32_t) override { return 0; }
  int32_t UseSelectedPersona() override { return 0; }
  int32_t ReleasePersona(int) override { return 0; }
  int32_t FindPersonaByName(const char*, uint32_t, TQNPersonaRecord*) override { return 0; }
  int32_t FindPersonaById(uint32_t, uint32_t, TQNPersonaRecord*) override { return 0; }
  int32_t SelectPersona(uint32_t, uint32_t) override { return 0; }
  TQNPersonaRecord* GetCurrentPersona() override { return &current; }
  int32_t GetPersonaState() override { return 1; }

  cQ* GetContactList() override { return &contacts; }
  int32_t AddContactByName(const char* name, uint32_t owner, const char* game) override {
    calls.push_back(std::string("add ") + name + " " + std::to_string(owner) + " " + game);
    return addResult;
  }
  int32_t AddContact(uint32_t, uint32_t) override { return 0; }
  int32_t RemoveContact(uint32_t) override { return 0; }
  int32_t RemoveContactByName(const char*) override { return 0; }
  // Logs the first flagged contact, or "remove none" without one, and leaves the list as it was. A
  // test can therefore go on using the contact after its removal.
  int32_t RemoveSelectedContact() override {
    ContactRecord r{};
    calls.push_back(contacts.GetFirstFlagged(&r) ? "remove " + std::to_string(r.buddy.buddyId) : "remove none");
    return 0;
  }
  int32_t IsContact(uint32_t) override { return 0; }
  int32_t SelectContact(uint32_t owner) override {
    calls.push_back("select " + std::to_string(owner));
    return 0;
  }
  int32_t UpdateContact(const void*) override { return 0; }
  int32_t StoreContactInfo(const void*, int) override { return 0; }
  // The muted names: asked, muted and unmuted by name.
  int32_t GetSelectedContact(const char* name) override { return name && muted.count(name) ? 1 : 0; }
  int32_t StoreContactByName(const char* name, int send) override {
    calls.push_back(std::string("mute ") + name + " " + std::to_string(send));
    muted.insert(name);
    return 0;
  }
  int32_t RemoveContactLocal(const char* name) override {
    calls.push_back(std::string("unmute ") + name);
    muted.erase(name);
    return 0;
  }
  int32_t RequestContactInfo(uint32_t, INetContactCallback, intptr_t) override { return 0; }
  int32_t RequestContactInfoByName(const char*, INetContactCallback, intptr_t) override { return 0; }
  int32_t FindContactByName(const char*, void*) override { return 0; }
  // The result and the located id are scripted separately, so a test can let the locate fail while
  // GetLocateResult still returns an id.
  int32_t LocateUser(const char* name, int flag) override {
    calls.push_back(std::string("locate ") + name + " " + std::to_string(flag));
    return locateResult;
  }
  int32_t GetLocateResult() override { return static_cast<int32_t>(locatedId); }
  int32_t GetLocateServer() override { return 0; }
  int32_t FindContactByKey(uint32_t, void*) override { return 0; }

  int32_t Reset() override { return 0; }
  int32_t RefreshMail() override { return 0; }
  int32_t GetMail(uint32_t, int) override { return 0; }
  int32_t SendText(const char*) override { return 0; }
  int32_t SendMail(const char*, const char*, uint32_t) override { return 0; }
  int32_t DeleteMail(uint32_t) override { return 0; }
  int32_t QueueOp1() override { return 0; }
  int32_t QueueOp4() override { return 0; }
  cQ* GetMailList() override { return &contacts; }
  const char* GetSecondList() override { return ""; }
  const char* GetMailData() override { return ""; }
  int32_t GetMailCount() override { return 0; }
  int32_t QueueOp5() override { return 0; }
  int32_t GetNewMailCount() override { return 0; }
  int32_t HasNewMail(int) override { return 0; }
  int32_t SetMailFile(const char*) override { return 0; }
  int32_t LoadMailFile() override { return 0; }
  int32_t SaveMailFile() override { return 0; }
  int32_t GetMailFileState() override { return 0; }
  int32_t CountMail() override { return 0; }

  // A contact: online with a player status whose flags and location say where, or offline.
  void AddContact(uint32_t id, const char* name, bool online, uint8_t flags = 0, int32_t location = 0,
                  bool buddy = true) {
    // The record starts zeroed, which also ends a name shorter than the field. A name that fills
    // the field is cut to its size and has no closing zero.
    ContactRecord r{};
    r.buddy.buddyId = id;
    std::memcpy(r.buddy.name, name, std::min(std::strlen(name), sizeof r.buddy.name));
    r.buddy.extraFlag = online ? 1 : 0;
    r.buddy.isBuddy = buddy ? 1 : 0;
    // The player status lies in raw bytes: a four-byte location at offset 36 and the flags at
    // offset 44. memcpy avoids an unaligned access. For example, flags 9 with location 7 is shown
    // as a lobby, and flags 8 with location 20 as a channel.
    std::memcpy(r.userData + 36, &location, 4);
    r.userData[44] = flags;
    contacts.Add(&r, "contact");
  }

  ContactList contacts;
  TQNPersonaRecord current{};
  // Zero stands for success in both, so a test that sets neither gets a locate and an add that
  // work.
  int32_t addResult = 0, locateResult = 0;
  uint32_t locatedId = 0;
  // Grows until a test clears it. Opening the contacts dialog already adds one "select" entry,
  // which tests on that dialog have to count in.
  std::vector<std::string> calls;
  std::set<std::string> muted;
};

// Null between tests. The service table reads it at call time, so the same constant table serves
// each new fake.
inline FakeInet* gInet = nullptr;
inline std::vector<std::string> gCalls;  // mail, chat and page calls

// The entries are matched by position. Lobby 7 is the one lobby with a name, "Docks", and its race
// type 16 gives "Street Racing", so a contact there reads "Docks (Street Racing)"; other lobbies
// give an empty name and type 0. The chat entry logs the id found in gChatContact at that moment,
// so the screen must have filled that record before calling.
inline const tContactsServices kServices = {
    [] { return static_cast<INet*>(gInet); },
    [] {
      gCalls.push_back("clear");
      return 0;
    },
    [](uint32_t id) {
      gCalls.push_back("recipient " + std::to_string(id));
      return 0;
    },
    [](GUI*, const char* to, const char* subject, const char* body) {
      // The parts are joined with bars, so an empty subject and body still show as "||" after the
      // recipients.
      gCalls.push_back(std::string("compose ") + to + "|" + subject + "|" + body);
      return 3;
    },
    [](GUI*) { gCalls.push_back("chat " + std::to_string(gChatContact.buddy.buddyId)); },
    [](GUI*) {},
    [](uint32_t lobby) { return lobby == 7 ? std::string("Docks") : std::string(); },
    [](uint32_t lobby) { return lobby == 7 ? 16 : 0; },
    [](int type) { return type == 16 ? std::string("Street Racing") : std::string("ERROR: Unknown Race Type"); },
    [](uint32_t id) { gCalls.push_back("profile " + std::to_string(id)); },
    [](const char* page) { gCalls.push_back(std::string("page ") + page); },
};

}  // namespace contactstest

// Base for tests that run the contact screens with the box answers scripted. The fake must be in
// place before a dialog is begun, since beginning it already asks the service for the persona's
// contacts.
class ContactsScreen : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    using namespace contactstest;
    gInet = new FakeInet;
    gInet->current.gameUserId = 5001;
    std::strcpy(gInet->current.personaName, "Demo Driver");
    gCalls.clear();
    Contacts_SetServices(&kServices);
  }
  // The page's widgets go first, while the services and the fake still exist. The loop destroys
  // child 0 until none is left, so it relies on GDestroyWidget taking the widget out of its
  // parent's list.
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    Contacts_SetServices(nullptr);
    delete contactstest::gInet;
    contactstest::gInet = nullptr;
    Caches::TearDown();
  }
  // Looks the text up by its key, so that expectations follow the loaded text data instead of
  // repeating its wording.
  static std::string Text(const char* key) { return boxtest::Str(FeTextById(GFindTextId(key))); }
  // Leaves out boxes of style 0, which is how the profile and contacts dialogs arrive here, and
  // the wait boxes. What remains are the prompts and notices, in the order they appeared.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& s : boxtest::gSeen)
      if (s.style != 0 && s.style != kFeBoxWait) out.push_back(s.text);
    return out;
  }
};
