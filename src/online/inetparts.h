// The contacts and mail parts of the Internet-services object (inet.cpp forwards the INet_Contacts
// and INet_Mail calls to them): their records, their lists and their executers. Only the services
// object and tests include this.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/cq.h"
#include "netplay/loginbuddy.h"
#include "netplay/persona.h"
#include "online/asyncops.h"
#include "online/inet.h"

class cTQNLoginInterface;

// The login library's buddy record grown by the client's own words.
struct ContactRecord {
  TQNBuddyRecord buddy;  // user id, name, online word (byte 38, the library's extra flag), flags
  uint32_t mutedId;      // a muted record's user id again
  uint8_t carried[32];
  uint8_t userData[64];  // the contact's lobby user data, copied by the online check
  uint32_t notify;       // the client's own: zero in new records, kept across refreshes
};
static_assert(sizeof(ContactRecord) == 156 && offsetof(ContactRecord, mutedId) == 52 &&
              offsetof(ContactRecord, userData) == 88 && offsetof(ContactRecord, notify) == 152);
inline uint16_t& ContactOnline(ContactRecord& r) { return r.buddy.extraFlag; }

constexpr size_t kMailSubjectMax = 80;
constexpr size_t kMailBodyMax = 2048;
constexpr size_t kMailFileBodyMax = 2049;  // a record's body with its terminator

struct MailItem {
  uint32_t mailId;
  uint32_t senderId;
  char senderName[33];
  char subject[83];
  uint32_t value1;
  uint32_t value2;
  uint16_t isNew;
  char body[2050];
};
static_assert(sizeof(MailItem) == 2184 && offsetof(MailItem, subject) == 41 && offsetof(MailItem, value1) == 124 &&
              offsetof(MailItem, isNew) == 132 && offsetof(MailItem, body) == 134);
constexpr size_t kMailRecordPrefix = 135;

// The busy retry's clock: platform ticks at 128 a second and a pause between looks at them.
// Tests put a clock in that moves when it is paused.
struct INetRetryClock {
  uint32_t (*ticks)();
  void (*pause)();  // about a second
};
extern INetRetryClock gINetRetryClock;
void INet_ResetRetryClock();
constexpr uint32_t kRetryTicksPerSecond = 128;
// The most an online check waits for the lobby's answer (the lobby's own worker delivers it).
constexpr uint32_t kOnlineCheckSeconds = 30;

class MailPart;

// Runs a record; one queued without a result that meets a busy server (-28) runs again after 1,
// 3, 7, 15 and 31 s on the retry clock, and a sixth -28 gives -2.
template <class Exec>
int32_t INet_RetryBusy(INetOp* op, Exec exec) {
  constexpr int32_t kBusy = -28;
  int32_t r = exec(op);
  if (op->opId != 0) return r;
  for (uint32_t wait : {1u, 3u, 7u, 15u, 31u}) {
    if (r != kBusy) return r;
    const uint32_t start = gINetRetryClock.ticks();
    while (gINetRetryClock.ticks() - start < wait * kRetryTicksPerSecond) gINetRetryClock.pause();
    r = exec(op);
  }
  return r == kBusy ? -2 : r;
}

// A locked list ordered by name that matches user ids.
class ContactList final : public cQ {
 public:
  ContactList();
  ~ContactList() override { Clear(); }
  int CompareItems(const void* a, const void* b, void* value) override;
  int MatchKey(const void* key, void* item) override;
  int ItemHook(void* item, int index, int flag, void* value) override;
  class ContactsPart* owner = nullptr;  // the contact list's walks refresh through it
};

class ContactsPart final : public INet_AsyncOps_Executer {
 public:
  ContactsPart();
  ~ContactsPart() override;
  int32_t ExecOp(INetOp* op) override;

  // What the part needs of its neighbours in the services object.
  const TQNPersonaRecord* currentPersona = nullptr;
  MailPart* mail = nullptr;

  cQ* GetContactList() { return &contacts; }
  int32_t AddContactByName(const char* name, uint32_t ownId, const char* gameName);
  int32_t AddContact(uint32_t buddyId, uint32_t ownerId);
  int32_t RemoveContact(uint32_t userId);
  int32_t RemoveContactByName(const char* name);
  int32_t RemoveSelectedContact();
  int32_t IsContact(uint32_t userId);
  int32_t SelectContact(uint32_t ownerId);
  int32_t UpdateContact(const void* record);
  int32_t StoreContactInfo(const void* record, int send);
  int32_t GetSelectedContact(const char* name);
  int32_t StoreContactByName(const char* name, int send);
  int32_t RemoveContactLocal(const char* name);
  int32_t RequestContactInfo(uint32_t userId, INetContactCallback callback, intptr_t argument);
  int32_t RequestContactInfoByName(const char* name, INetContactCallback callback, intptr_t argument);
  int32_t FindContactByName(const char* name, void* out);
  int32_t LocateUser(const char* name, int wantResult);
  int32_t GetLocateResult() { return static_cast<int32_t>(locatedId.load()); }
  int32_t GetLocateServer() { return locatedServer.load(); }
  int32_t FindContactByKey(uint32_t userId, void* out);

  ContactList contacts;
  ContactList* reported;
  ContactList* muted;
  std::atomic<uint32_t> ownerId{0};
  std::atomic<uint32_t> locatedId{0};
  std::atomic<uint16_t> locatedServer{0};
  TQNPersonaRecord locateRecord{};
  cTQNLoginInterface* login;

 private:
  int32_t Exec(INetOp* op);
  int MuteSteps(const char* name, int value);
  int32_t OnlineCheck(uint32_t userId, uint8_t* userData, uint16_t* online);
  void AddMuted(uint32_t userId, const char* name);
  void ReplaceKeepingNotify(ContactRecord& record);
};

// The process's word: whose buddy list was loaded last, so that selecting the same owner again
// only re-checks the online states.
extern std::atomic<uint32_t> gContactsLastOwner;

class MailPart final : public INet_AsyncOps_Executer {
 public:
  MailPart();
  ~MailPart() override;
  int32_t ExecOp(INetOp* op) override;

  const TQNPersonaRecord* currentPersona = nullptr;
  ContactsPart* contacts = nullptr;

  int32_t Reset();
  int32_t RefreshMail();
  int32_t GetMail(uint32_t userId, int check);
  int32_t SendText(const char* recipients);
  int32_t SendMail(const char* subject, const char* body, uint32_t time);
  int32_t DeleteMail(uint32_t mailId);
  int32_t QueueOp1() { return Queue(1); }
  int32_t QueueOp4() { return Queue(4); }
  cQ* GetMailList() { return &list; }
  const char* GetSecondList() { return resolved; }
  const char* GetMailData() { return unresolved; }
  int32_t GetMailCount() { return recipientCount.load(); }
  int32_t QueueOp5() { return Queue(5); }
  int32_t GetNewMailCount() { return reportedCount.load(); }
  int32_t HasNewMail(int acknowledge);
  int32_t SetMailFile(const char* folder);
  int32_t LoadMailFile();
  int32_t SaveMailFile();
  int32_t GetMailFileState() { return unreadCount.load(); }
  int32_t CountMail();

  // The mail file's bytes, for the reader's and writer's callers and their checks.
  static bool ReadFile(const uint8_t* bytes, size_t size, uint32_t& lastId, cQ& into, int32_t& unread);
  static std::string WriteFile(uint32_t lastId, cQ& from);

  class MailList final : public cQ {
   public:
    MailList();
    ~MailList() override { Clear(); }
    int CompareItems(const void* a, const void* b, void* value) override;
    int MatchKey(const void* key, void* item) override;
  };
  MailList list;
  uint32_t recipients[32] = {};
  std::atomic<int16_t> recipientCount{0};
  std::atomic<int16_t> unresolvedCount{0};
  std::atomic<int16_t> parsedCount{0};
  char resolved[1056] = {};
  char unresolved[1056] = {};
  std::atomic<uint32_t> lastMailId{0};
  std::atomic<int32_t> reportedCount{0};
  std::atomic<int32_t> acknowledgedCount{0};
  std::atomic<int32_t> unreadCount{0};
  char mailFile[260] = {};
  cTQNLoginInterface* login;

 private:
  int32_t Exec(INetOp* op);
  int32_t Queue(int kind);
  int32_t FetchNew();
  int32_t Resolve(const char* text);
  // -1 when the array is full (31 ids and its terminator), 0 added or already there.
  int AddRecipient(uint32_t id);
  uint32_t PersonaId() const { return currentPersona ? currentPersona->gameUserId : 0; }
};

// Names compare in ASCII without regard to case, whatever the locale.
int INet_NameCompare(const char* a, const char* b);
