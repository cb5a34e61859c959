// The contact list: the "Contacts" dialog with the player's buddies, where they are and whether
// they are online, the add-contact flow, the small profile dialog of a persona, the buttons that
// start a direct chat or a mail with selected contacts, and the switch by which the player hides
// their own whereabouts. The contact records belong to the Internet-services object's contacts
// interface; the rows follow them on the ticks the list is visible.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "frontend/vwidgets.h"
#include "gui/glistbox.h"
#include "host/cq.h"
#include "online/inetparts.h"

class GUI;
class INet;

// Runs "Contacts" under the widget's root (the current page when null) until the player closes
// it; a call while it is open does nothing.
void Contacts_OpenDialog(GUI* widget);
// True when 20 or more of the contact records are buddies.
bool Contacts_BuddyListFull();
// A wait box's start callback: adds the name in the box's user value (a const char*) as a
// contact and ends the box with 2 (added), 15 (already listed), 9 (server busy), 3 (cancelled)
// or 7 (any other failure).
void Contacts_AddBuddyWait(GUI* box);
// The "ViewProfile" dialog of a persona: its modal result, 7 when it cannot be shown (a system or
// staff id, or a persona that could not be loaded).
int Contacts_ViewProfile(GUI* widget, uint32_t personaId);
// The same dialog asking whether to add the persona: "<OK>" reads Add, "<CANCEL>" Cancel.
int Contacts_ConfirmAddProfile(GUI* widget, uint32_t personaId);
// The add-contact flow of the list's "<ADD>": name, locate, profile, add, with its notices.
void Contacts_AddContactFlow(GUI* widget);
// True while the "Contacts" dialog is open.
bool Contacts_DialogOpen();

// The partner of the current or requested direct chat: a copy of the chosen contact's record.
extern ContactRecord gChatContact;

// Persona ids below this are the system's senders; ids with these bits are the service's staff.
constexpr uint32_t kContactFirstPlayerId = 1000;
constexpr uint32_t kContactStaffBits = 0x18000000u;
constexpr int kContactBuddyLimit = 20;
constexpr int kContactMailLimit = 5;

// What the contact screens use of the services around them: the session's by default, filled
// differently by tests (a null entry keeps the default).
struct tContactsServices {
  INet* (*inet)();
  // The mail interface's recipient list (mail operations 9 and 8): results as the interface's.
  int32_t (*mailClearRecipients)();
  int32_t (*mailAddRecipient)(uint32_t userId);
  // The compose dialog with a recipients text, subject and body; its modal result.
  int (*composeMail)(GUI* widget, const char* recipients, const char* subject, const char* body);
  // A direct chat with gChatContact (the partner chosen by "<CHAT>").
  void (*requestDirectChat)(GUI* widget);
  // The incoming direct-chat requests, looked at on every tick of the list.
  void (*handleChatRequests)(GUI* widget);
  // The lobby directory: a lobby's name and race type, and the race type's name.
  std::string (*lobbyName)(uint32_t lobbyId);
  int (*lobbyType)(uint32_t lobbyId);
  std::string (*raceTypeName)(int raceType);
  // The persona the "PersonaProfile" page shows.
  void (*setProfilePersona)(uint32_t personaId);
  void (*gotoPage)(const char* page);
};
void Contacts_SetServices(const tContactsServices* services);  // null restores the defaults

// The whereabouts text of a contact record: offline, online, racing, "lobby (race type)", a chat
// channel's name.
GString Contacts_LocationText(const ContactRecord& record);

// The list of contacts: a row per buddy with its name (item flag 8 when online) and whereabouts,
// online rows first, then by name.
// Its buttons "<ADD>", "<REMOVE>", "<CHAT>", "<MESSAGE>" and "<VIEW>" are looked up among its
// children, then beside it.
class VContactPlayerList : public VTqnUserList, public cQVisitor, public cQMatcher {
 public:
  explicit VContactPlayerList(GUI* parent);
  const char* GetClassName() const override { return "VContactPlayerList"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnSelChange() override;
  // The user id of the selected row's name item, 0 when none is selected.
  uint32_t GetSelectedUserId() const;

  // The row builder: adds or updates the row of one contact record (buddies only).
  int Visit(void* item, int index, int flag, void* value) override;
  // Whether a contact record (item) has the user id that key points to.
  int Match(const void* key, void* item) override;

  // The tick's work once the contact list says it changed: rows of contacts gone are removed,
  // the others added or updated, then sorted. Tests and the benchmark call it straight.
  void Rebuild(cQ* contacts);
  // Enables or disables the buttons for the current selection (the tick's second step).
  void UpdateButtons();
  // The row whose name item carries the user id, -1 when none.
  int32_t FindRow(uint32_t userId) const;

  int32_t mPlayerCol = -1;
  int32_t mLocationCol = -1;
  int32_t mMaxRows = 100;
  uint32_t mAddId = 0, mRemoveId = 0, mChatId = 0, mMessageId = 0, mViewId = 0;

 private:
  // The rows by user id while a rebuild walks the contacts.
  void MapRows();
  std::unordered_map<uint32_t, int32_t> mRowOf;
  bool mRowsMapped = false;
  void RemoveContact();
  void ChatWithContact();
  void MailContacts();
  void ViewContact();
};

// The item flag of an online contact's name.
constexpr uint32_t kContactOnlineFlag = 8;
