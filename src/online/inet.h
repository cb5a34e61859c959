// The Internet-services object: one object with its own worker thread, reached through four
// interfaces (account and login, personas, contacts, mail) over the network-play library's
// login interface. Every interface's destructor deletes the whole object. The blocking
// operations are called on the main thread and wait as asyncops.h says, asking the installed
// wait hook between polls (-51 when it cancels).
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/cq.h"
#include "netplay/persona.h"
#include "netplay/tqnlogin.h"
#include "online/asyncops.h"

class INet;

// Limits of what a record holds: longer texts are refused, not cut.
constexpr size_t kINetUserNameMax = 31;   // 32 or more: -60
constexpr size_t kINetPasswordMax = 19;   // 20 or more: -61
constexpr size_t kINetPersonaNameMax = 31;  // 32 or more: -8
constexpr size_t kINetReasonSize = 256;   // each of a login's two reason texts, terminator included

class INet_Account {
 public:
  virtual ~INet_Account() = default;
  virtual int32_t SetLoginServer(const char* host, int32_t port) = 0;
  // The ticket itself is not kept; the reason buffers receive a refusal's texts.
  virtual int32_t GetAuthTicket(const char* user, const char* password, const char* serviceId, char* reasonText,
                                size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) = 0;
  // Blocking. Logs out first when logged in. 0, -1 (no service id), -60 (no or too long a user
  // name), -61 (no or too long a password), -51 (cancelled: a log-out is queued), or the
  // library's result. The reason texts are copied out when the record has run (not on -51).
  virtual int32_t Login(const char* user, const char* password, const char* authServiceId, uint32_t value,
                        char* reasonText, size_t reasonTextSize, char* reasonUrl, size_t reasonUrlSize) = 0;
  // Queues a log-out when logged in; does not wait.
  virtual void Logout() = 0;
  virtual int32_t IsLoggedIn() = 0;
  virtual uint32_t GetUserId() = 0;
  // The last login's block; its key object is the account's own (the lobby connect reads it).
  virtual const TQNLoginResult* GetLoginBlock() = 0;
};

class INet_Persona {
 public:
  virtual ~INet_Persona() = default;
  virtual int32_t SetGame(uint32_t customerId, const char* gameName) = 0;
  // A locked list of TQNPersonaRecord, at most one flagged (the selected one).
  virtual cQ* GetPersonaList() = 0;
  virtual int32_t CreatePersona(const char* name, uint32_t shardId) = 0;
  virtual int32_t GetMaxPersonaCount() = 0;
  virtual int32_t GetDeleteWaitTime() = 0;
  virtual int32_t DeleteCurrentPersona() = 0;
  virtual int32_t DeletePersona(const char* name, uint32_t shardId) = 0;
  virtual int32_t DeletePersonaById(uint32_t personaId, uint32_t shardId) = 0;
  virtual int32_t UsePersona(const char* name, uint32_t shardId) = 0;
  virtual int32_t UseSelectedPersona() = 0;
  virtual int32_t ReleasePersona(int wait) = 0;
  virtual int32_t FindPersonaByName(const char* name, uint32_t shardId, TQNPersonaRecord* out) = 0;
  virtual int32_t FindPersonaById(uint32_t personaId, uint32_t shardId, TQNPersonaRecord* out) = 0;
  // 1 when the persona is in the list and now selected, 0 when it is not there.
  virtual int32_t SelectPersona(uint32_t personaId, uint32_t shardId) = 0;
  // All zero while none is selected; written only on the main thread.
  virtual TQNPersonaRecord* GetCurrentPersona() = 0;
  virtual int32_t GetPersonaState() = 0;
};

// Completion of a contact-information request, on the services' worker (whoever passes one locks
// what it touches): the result (0 found in the lobby, -11 not there, or the login library's),
// a 96-byte block {name (32), lobby user data (64)}, and for a request by name the player's
// persona record (its 16-bit word at byte 60: 1 while the player is in the lobby), else null.
using INetContactCallback = void (*)(int32_t result, const void* block, const TQNPersonaRecord* persona,
                                     intptr_t argument);

// The player's contacts (the login server's buddy list), muted players and the locating of
// players by name; records are ContactRecord (online/inetparts.h). Main thread unless noted.
class INet_Contacts {
 public:
  virtual ~INet_Contacts() = default;
  virtual cQ* GetContactList() = 0;
  virtual int32_t AddContactByName(const char* name, uint32_t ownId, const char* gameName) = 0;
  virtual int32_t AddContact(uint32_t buddyId, uint32_t ownerId) = 0;
  virtual int32_t RemoveContact(uint32_t userId) = 0;
  virtual int32_t RemoveContactByName(const char* name) = 0;
  virtual int32_t RemoveSelectedContact() = 0;
  virtual int32_t IsContact(uint32_t userId) = 0;
  virtual int32_t SelectContact(uint32_t ownerId) = 0;
  virtual int32_t UpdateContact(const void* record) = 0;
  virtual int32_t StoreContactInfo(const void* record, int send) = 0;
  virtual int32_t GetSelectedContact(const char* name) = 0;
  virtual int32_t StoreContactByName(const char* name, int send) = 0;
  virtual int32_t RemoveContactLocal(const char* name) = 0;
  // The callback runs once with the outcome, on the worker thread.
  virtual int32_t RequestContactInfo(uint32_t userId, INetContactCallback callback, intptr_t argument) = 0;
  virtual int32_t RequestContactInfoByName(const char* name, INetContactCallback callback, intptr_t argument) = 0;
  virtual int32_t FindContactByName(const char* name, void* out) = 0;
  virtual int32_t LocateUser(const char* name, int wantResult) = 0;
  virtual int32_t GetLocateResult() = 0;
  virtual int32_t GetLocateServer() = 0;
  virtual int32_t FindContactByKey(uint32_t userId, void* out) = 0;
};

// The persona's mailbox (MailItem, online/inetparts.h), the recipients of the next mail and the
// mail file.
class INet_Mail {
 public:
  virtual ~INet_Mail() = default;
  virtual int32_t Reset() = 0;
  virtual int32_t RefreshMail() = 0;
  virtual int32_t GetMail(uint32_t userId, int check) = 0;
  virtual int32_t SendText(const char* recipients) = 0;
  virtual int32_t SendMail(const char* subject, const char* body, uint32_t time) = 0;
  virtual int32_t DeleteMail(uint32_t mailId) = 0;
  virtual int32_t QueueOp1() = 0;
  virtual int32_t QueueOp4() = 0;
  virtual cQ* GetMailList() = 0;
  virtual const char* GetSecondList() = 0;
  virtual const char* GetMailData() = 0;
  virtual int32_t GetMailCount() = 0;
  virtual int32_t QueueOp5() = 0;
  virtual int32_t GetNewMailCount() = 0;
  virtual int32_t HasNewMail(int acknowledge) = 0;
  virtual int32_t SetMailFile(const char* folder) = 0;
  virtual int32_t LoadMailFile() = 0;
  virtual int32_t SaveMailFile() = 0;
  virtual int32_t GetMailFileState() = 0;
  virtual int32_t CountMail() = 0;
};

// The top interface: each of the four reaches the same object, and deleting through any of them
// (or INet_Destroy) deletes the whole.
class INet {
 public:
  virtual ~INet() = default;
  virtual INet_Account* Account() = 0;
  virtual INet_Persona* Persona() = 0;
  virtual INet_Contacts* Contacts() = 0;
  virtual INet_Mail* Mail() = 0;
};

// Makes the services object (its worker thread starts; may throw the worker's texts). With a
// hook, installs it as the wait hook. Null when the login interface is missing or memory is.
INet* INet_Create(INetWaitHook* session);
// Stops the worker before the parts go; null does nothing.
void INet_Destroy(INet* services);

// Kinds beyond a part's table answer -1.
constexpr int32_t kINetUnknownKind = -1;

// Runs a record on one part (0 account, 1 persona, 2 contacts, 3 mail) through the object's worker
// and waits as the parts' own blocking calls do; -1 for another part. Main thread.
int32_t INet_RunRecord(INet* services, int part, INetOp* op);
