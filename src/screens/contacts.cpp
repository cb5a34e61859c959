/*
 * Keeps the player's contact list: finds, adds, removes, mails, chats with and shows contacts,
 * with the outside calls it swaps in tests going through one table, gServices. Data flows from the
 * contact queue to the rows: whoever changes the queue marks it changed, and the list's next
 * visible tick takes the mark and rebuilds. Button presses come back through OnChildNotify to one
 * method per button. Selecting a row flags its record in the queue, and that flag is what the chat
 * request reads later. Requests that take time run inside a waiting box whose callback turns the
 * online result code into the box's modal result.
 */
#include "screens/contacts.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dbclubs.h"
#include "db/dbstatus.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vanim.h"
#include "frontend/vplateimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "online/chat.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/interim.h"
#include "screens/profile.h"
#include "screens/listparts.h"
#include "screens/lobby.h"
#include "shell/gmesetup.h"

// ChatWithContact overwrites this just before it calls requestDirectChat, and leaves it alone when
// no record is flagged.
ContactRecord gChatContact{};

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr const char kGameName[] = "Caldrevo";
constexpr size_t kNameMax = 32;  // what the add box lets the player type

// The contact record's lobby user data: the player status record the contact last sent.
constexpr size_t kStatusLocation = 36;  // 32-bit: a lobby id, a chat channel index, or negative
// Byte offset of the presence bits below. The other two bits and the location count only when
// kPresenceKnown is set.
constexpr size_t kStatusFlags = 44;
constexpr uint8_t kPresenceInLobby = 1, kPresenceRacing = 4, kPresenceKnown = 8;

// The persona record's fields the profile shows (the 196-byte record of the database layer).
constexpr size_t kProfileSize = 196;
// Byte offsets into the raw record. Several numbers start at odd offsets, such as 57, 121 and 149,
// so they are read with Le16 and Le32, never through a cast pointer.
constexpr size_t kPrName = 6, kPrPlateWord = 57, kPrPlateText = 59, kPrInsurance = 91, kPrLevel = 121,
                 kPrRank = 125, kPrClub = 149, kPrFlags = 153, kPrDriverModel = 170;
// Tested in the 32-bit word at kPrFlags. When it is set, the club's name is not requested and both
// club parts are hidden.
constexpr uint32_t kPersonaHidesClub = 0x100;

// Builds the value byte by byte, lowest first, so p needs no alignment: bytes 01 02 00 00 give
// 0x201, which is 513.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t TextId(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(TextId(key)); }

// ---- the services ----

INet* SessionInet() { return gINetSession ? gINetSession->services : nullptr; }

// Gives -1 without running anything when there are no Internet services. The operation that clears
// the recipients has no user to name and passes 0.
int32_t MailOp(int kind, uint32_t userId) {
  INet* inet = SessionInet();
  if (!inet) return -1;
  INetOp op;
  op.kind = kind;
  op.Args<uint32_t>() = userId;
  return INet_RunRecord(inet, 3, &op);
}

// The entries are matched to the fields of tContactsServices by position, so their order has to
// follow the struct's.
const tContactsServices kDefaults = {
    SessionInet,
    [] { return MailOp(9, 0); },
    [](uint32_t id) { return MailOp(8, id); },
    Contacts_ComposeMail,
    Contacts_RequestDirectChat,
    Contacts_HandleChatRequests,
    Lobby_GetName,
    Lobby_GetType,
    Lobby_RaceTypeName,
    ViewProfile_SetPersona,
    [](const char* page) { FeGotoPage(page, 0, 1); },
};
// The working copy. It is read at the moment of each call, so a change by Contacts_SetServices
// takes effect from the next call on.
tContactsServices gServices = kDefaults;

// Asked for afresh on each use and null without Internet services, so every caller tests the
// result.
INet_Contacts* Contacts() {
  INet* inet = gServices.inet();
  return inet ? inet->Contacts() : nullptr;
}

// Prefers the persona held by the Internet services and falls back on Online_CurrentPersona when
// there are none, so it can still be null.
const TQNPersonaRecord* CurrentPersona() {
  INet* inet = gServices.inet();
  return inet ? inet->Persona()->GetCurrentPersona() : Online_CurrentPersona();
}
uint32_t OwnId() {
  const TQNPersonaRecord* p = CurrentPersona();
  return p ? p->gameUserId : 0;
}

// The 32-character bound covers a name that fills its field with no terminating zero.
std::string RecordName(const ContactRecord& r) { return std::string(r.buddy.name, strnlen(r.buddy.name, 32)); }

bool UsablePersona(uint32_t id) { return id >= kContactFirstPlayerId && (id & kContactStaffBits) == 0; }

void Notice(const char* key) { FeMessageBoxById(kFeBoxOk, TextId(key), TextId("kTxtCaldrevo")); }

// Stays true for the whole modal run in Contacts_OpenDialog, so a second request to open the
// dialog returns at once.
bool gDialogOpen = false;

// Counts the buddies of a contact list; the count starts again with every walk.
class BuddyCounter final : public cQVisitor {
 public:
  int Visit(void* item, int index, int, void*) override {
    if (index == 0) count = 0;
    if (item && static_cast<const ContactRecord*>(item)->buddy.isBuddy) ++count;
    return 1;
  }
  // An empty list makes no visit and therefore no reset, so this starting 0 is the answer then.
  // Contacts_BuddyListFull makes a new counter for each question.
  int count = 0;
};

// Online rows first, then by name without regard to case.
int32_t CompareRows(const GListItem* a, const GListItem* b, int32_t column) {
  // The flag sits on the name cell, where Visit puts it, so this order works only when sorting by
  // mPlayerCol. A missing cell counts as offline.
  const bool onA = a && (a->mFlags & kContactOnlineFlag);
  const bool onB = b && (b->mFlags & kContactOnlineFlag);
  // An online "Zoe" comes before an offline "Adam"; names are compared only between two rows of
  // the same state.
  if (onA != onB) return onA ? -1 : 1;
  return GListModel::CompareText(a, b, column);
}

}  // namespace

void Contacts_SetServices(const tContactsServices* services) {
  // Starts from the defaults on each call, so entries set by an earlier call do not linger when
  // the new table leaves them null.
  gServices = kDefaults;
  if (!services) return;
  const auto take = [](auto& to, auto from) {
    if (from) to = from;
  };
  take(gServices.inet, services->inet);
  take(gServices.mailClearRecipients, services->mailClearRecipients);
  take(gServices.mailAddRecipient, services->mailAddRecipient);
  take(gServices.composeMail, services->composeMail);
  take(gServices.requestDirectChat, services->requestDirectChat);
  take(gServices.handleChatRequests, services->handleChatRequests);
  take(gServices.lobbyName, services->lobbyName);
  take(gServices.lobbyType, services->lobbyType);
  take(gServices.raceTypeName, services->raceTypeName);
  take(gServices.setProfilePersona, services->setProfilePersona);
  take(gServices.gotoPage, services->gotoPage);
}

bool Contacts_BuddyListFull() {
  INet_Contacts* contacts = Contacts();
  if (!contacts) return false;
  BuddyCounter counter;
  contacts->GetContactList()->Iterate(kQWalkForward, nullptr, &counter);
  return counter.count >= kContactBuddyLimit;
}

// Callback of the waiting box. The name arrives as a bare pointer in mUserData and still belongs
// to the caller, which must keep it alive until the box has ended. Every path ends the box.
void Contacts_AddBuddyWait(GUI* box) {
  if (!box) return;
  const char* name = reinterpret_cast<const char*>(box->mUserData);
  INet_Contacts* contacts = Contacts();
  if (!name || !*name || !contacts) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  // Done before the request is made, so the sink already has this box as its receiver while the
  // request runs.
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  const int32_t r = contacts->AddContactByName(name, OwnId(), kGameName);
  int32_t result;
  // Translates the request's code into a box result that Contacts_AddContactFlow understands. For
  // example -3 becomes 15, for which the flow says that the persona is already in the list; -51
  // becomes the second button's result, which the flow passes over silently.
  switch (r) {
    case 0:
    case -18: result = kFeBoxFirst; break;
    case -3: result = 15; break;
    case -28: result = 9; break;
    case -51: result = kFeBoxSecond; break;
    default: result = kFeBoxFailed; break;
  }
  box->EndModal(result);
}

namespace {

// A text's id by its key, looked up once: the lookup walks every key name, and the list asks for
// a text per row on every rebuild. Not kept while no texts are served (0).
int32_t KeptId(const char* key, int32_t& slot) {
  if (slot == 0) slot = TextId(key);
  return slot;
}

// The slot is not tied to the key, so each key needs a static slot of its own; sharing one would
// return the first key's text for both.
GString KeptText(const char* key, int32_t& slot) { return FeTextById(KeptId(key, slot)); }

// Channels run from 0 to 20. Any other index, negative ones included, gives 0, which
// Contacts_LocationText shows as plain "online".
int32_t ChannelTextId(int32_t index) {
  static int32_t ids[21] = {};
  if (index < 0 || index > 20) return 0;
  if (ids[index] == 0) ids[index] = Chat_ChannelTextId(index);
  return ids[index];
}

}  // namespace

// The tests go from strongest to weakest, and the first that holds decides. Flags 12 (known and
// racing) give "racing" whatever the location; flags 9 (known and in a lobby) with location 0 give
// "unknown"; flags 8 with location 3 give the text of channel 3, and with location -1 "online".
GString Contacts_LocationText(const ContactRecord& record) {
  static int32_t offline = 0, online = 0, racing = 0, unknown = 0;
  if (record.buddy.extraFlag == 0) return KeptText("kTxtOffline", offline);
  const uint8_t flags = record.userData[kStatusFlags];
  // Without this bit the rest of the status record is not consulted, so a contact who is online
  // but has no known status still gets a text.
  if (!(flags & kPresenceKnown)) return KeptText("kTxtOnline", online);
  if (flags & kPresenceRacing) return KeptText("kTxtRacing", racing);
  const int32_t location = static_cast<int32_t>(Le32(record.userData + kStatusLocation));
  if (flags & kPresenceInLobby) {
    // A hidden whereabouts reports lobby 0.
    if (location == 0) return KeptText("kTxtUnknown", unknown);
    const uint32_t lobby = static_cast<uint32_t>(location);
    const std::string name = gServices.lobbyName(lobby);
    const std::string type = gServices.raceTypeName(gServices.lobbyType(lobby));
    return FeFormatString("%s (%s)", name.c_str(), type.c_str());
  }
  const int32_t channel = ChannelTextId(location);
  return channel ? FeTextById(channel) : KeptText("kTxtOnline", online);
}

// ---- the profile dialog ----

namespace {

// When loaded is false the other fields mean nothing. A loaded profile can still have an empty
// clubName, if the club is hidden or its request failed.
struct tProfile {
  uint8_t record[kProfileSize] = {};
  std::string clubName;
  bool hidesClub = false;
  bool loaded = false;
};

void EndAtOnce(GUI* box) {
  if (box) box->EndModal(kFeBoxFirst);
}

// Makes up to two database requests in turn, the persona and then its club, and waits for each.
// Only a failure of the first leaves loaded false.
tProfile LoadProfile(GUI* widget, uint32_t personaId) {
  tProfile p;
  // EndAtOnce ends this box as soon as its callback runs, so the box does not hold up the requests
  // that follow.
  FeMessageBoxById(kFeBoxWait, TextId("kTxtPleaseWait"), TextId("kTxtCaldrevo"), EndAtOnce);
  const tFeCacheDb& db = Quelm_CacheDb();
  if (!db.getPersona) return p;
  DbStatusWord word{0};
  db.getPersona(personaId, &word);  // a post that could not be made leaves its code in the word
  FeWaitForPending(&word, 40, widget);
  // The word holds 0, a status code or the address of a record, and only an address may be
  // followed. The exchange takes it out and leaves 0 behind.
  const intptr_t r = word.exchange(0);
  if (r == 0 || DbIsStatusCode(r)) return p;
  // The record is 196 bytes: copying more would read past the database layer's block.
  std::memcpy(p.record, reinterpret_cast<const void*>(r), kProfileSize);
  // The block belongs to the database layer and is handed back once copied. From here on only
  // p.record is read.
  if (db.freePersona) db.freePersona(r);
  p.loaded = true;
  const uint32_t club = Le32(p.record + kPrClub);
  p.hidesClub = (Le32(p.record + kPrFlags) & kPersonaHidesClub) != 0;
  // Having no club gets its own text and needs no request.
  if (club == 0) {
    const GString none = Txt("kTxtNone");
    p.clubName = none.GetText() ? none.GetText() : "";
  } else if (!p.hidesClub && db.getClubInfo) {
    // A failure here leaves the name empty but keeps the profile, so the dialog still opens.
    DbStatusWord clubWord{0};
    db.getClubInfo(club, &clubWord);
    FeWaitForPending(&clubWord, 50, widget);
    const intptr_t c = clubWord.exchange(0);
    if (c != 0 && !DbIsStatusCode(c)) {
      const auto* info = reinterpret_cast<const DbClubInfo*>(c);
      // Bounded by the field's size, since the name may lack a terminating zero; the copy is then
      // cut to 255 characters at most.
      p.clubName.assign(info->name, strnlen(info->name, sizeof info->name));
      if (p.clubName.size() > 255) p.clubName.resize(255);
      if (db.freeClubInfo) db.freeClubInfo(c);
    }
  }
  return p;
}

// The class is checked by name before the cast, so a part that is absent or of another class gives
// null and the caller skips it.
template <class T>
T* PartAs(GUI* dialog, const char* name, const char* cls) {
  GUI* part = dialog ? dialog->FindChild(name) : nullptr;
  return part && part->IsA(cls) ? static_cast<T*>(part) : nullptr;
}

void FillProfile(GUI* dialog, const tProfile& p) {
  const uint8_t* r = p.record;
  // Each part is optional: a dialog layout without it simply shows less. The name is read up to 13
  // characters, or to its terminating zero if that comes first.
  if (GUI* name = PartAs<GUI>(dialog, "<NAME>", "GText"))
    name->SetText(GString(std::string(reinterpret_cast<const char*>(r + kPrName), strnlen(reinterpret_cast<const char*>(r + kPrName), 13)).c_str()));
  if (GUI* level = PartAs<GUI>(dialog, "<LEVEL>", "GText"))
    level->SetText(FeFormatString("%d", static_cast<int32_t>(Le32(r + kPrLevel))));
  if (GUI* rank = PartAs<GUI>(dialog, "<RANKTXT>", "GText")) {
    const char* text = Quelm_RankName(static_cast<int32_t>(Le32(r + kPrRank)));
    rank->SetText(GString(text ? text : ""));
  }
  if (GUI* ins = PartAs<GUI>(dialog, "<IRSIK>", "GText")) {
    // The word is read as signed, so 0xFFFF reaches the lookup as -1, not 65535.
    const char* text = Quelm_ProfileInsText(static_cast<int16_t>(Le16(r + kPrInsurance)));
    ins->SetText(FeFormatString("%s", text ? text : ""));
  }
  GUI* club = dialog->FindChild("<CLUB>");
  GUI* club2 = dialog->FindChild("<CLUB2>");
  if (club) {
    club->Show(p.hidesClub ? 0 : 1);
    if (!p.hidesClub) club->SetText(GString(p.clubName.c_str()));
  }
  if (club2) club2->Show(p.hidesClub ? 0 : 1);
  // The avatar is looked for inside the camera part, not directly in the dialog. It gets a pointer
  // into the record with 26 bytes left after it (196 - 170).
  if (GUI* camera = dialog->FindChild("<CAMERA>"))
    if (VAvatar* avatar = PartAs<VAvatar>(camera, "<AVATAR>", "VAvatar")) avatar->SetFromPersonaRecord(r + kPrDriverModel);
  if (VPlateImage* plate = PartAs<VPlateImage>(dialog, "<PLATE>", "VPlateImage")) {
    // One word carries two numbers, the high byte passed first: 0x0312 gives 3 and 18.
    const uint16_t word = Le16(r + kPrPlateWord);
    const std::string text(reinterpret_cast<const char*>(r + kPrPlateText), strnlen(reinterpret_cast<const char*>(r + kPrPlateText), 7));
    plate->SetPlate(GString(text.c_str()), word >> 8, word & 0xFF);
    plate->Show(1);
  }
}

// Shared by both public entry points; askToAdd changes only the two button captions. The result is
// the dialog's own, or kFeBoxFailed when the id is not usable, the record did not load, or there
// is no owner or dialog.
int RunProfile(GUI* widget, uint32_t personaId, bool askToAdd) {
  if (personaId == 0 || !UsablePersona(personaId)) return kFeBoxFailed;
  GUI* owner = widget ? widget : GGetWidget(VInterface::GetCurrentId());
  // Loaded before the dialog is created, so a failed load never shows an empty profile.
  const tProfile profile = LoadProfile(owner, personaId);
  if (!profile.loaded || !owner) return kFeBoxFailed;
  GUI* dialog = GCreateWidget(kDialogFile, "ViewProfile", "GDialog", owner->GetRoot());
  if (!dialog) return kFeBoxFailed;
  FillProfile(dialog, profile);
  if (askToAdd) {
    if (GUI* ok = dialog->FindChild("<OK>")) ok->SetText(Txt("kTxtAdd"));
    if (GUI* cancel = dialog->FindChild("<CANCEL>")) cancel->SetText(Txt("kTxtCancel"));
  }
  const int result = FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
  return result;
}

}  // namespace

int Contacts_ViewProfile(GUI* widget, uint32_t personaId) { return RunProfile(widget, personaId, false); }
int Contacts_ConfirmAddProfile(GUI* widget, uint32_t personaId) { return RunProfile(widget, personaId, true); }

// ---- the add-contact flow ----

namespace {

// Callback of the look-up's waiting box, with the same borrowed name pointer as
// Contacts_AddBuddyWait. It reports only how the look-up ended; the id found is fetched afterwards
// with GetLocateResult.
void LocateWait(GUI* box) {
  const char* name = reinterpret_cast<const char*>(box->mUserData);
  INet_Contacts* contacts = Contacts();
  if (!contacts || !name) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  const int32_t r = contacts->LocateUser(name, 1);
  box->EndModal(r == 0 ? kFeBoxFirst : r == -51 ? kFeBoxSecond : kFeBoxFailed);
}

}  // namespace

// Runs the whole addition in order: room in the list, typed name, not the player's own, look-up,
// profile to confirm, request. Any step that does not succeed ends the flow, with a notice unless
// the player backed out.
void Contacts_AddContactFlow(GUI* widget) {
  INet_Contacts* contacts = Contacts();
  if (!contacts) return;
  // Asked first, so the player does not type a name that could not be added anyway.
  if (Contacts_BuddyListFull()) {
    Notice("kTxtAlreadyHaveMaxContacts");
    return;
  }
  GString typed;
  if (FeInputBoxById(kFeBoxInput, TextId("kTxtEnterTheNameToAdd"), TextId("kTxtAddContact"), typed, "", kNameMax, 0) !=
      kFeBoxFirst)
    return;
  std::string name = typed.GetText() ? typed.GetText() : "";
  if (name.size() > kNameMax) name.resize(kNameMax);
  const TQNPersonaRecord* own = CurrentPersona();
  // Compared without regard to case, so typing the own name in other capitals is caught too,
  // before any request is made.
  if (own && strncasecmp(name.c_str(), own->personaName, sizeof own->personaName) == 0) {
    Notice("kTxtCannotAddToOwnList");
    return;
  }
  // Points into the local name, which both waiting boxes read. The string must not be changed from
  // here until the second box has returned.
  const intptr_t user = reinterpret_cast<intptr_t>(name.c_str());
  const int located = FeMessageBoxById(kFeBoxCancel, TextId("kTxtPleaseWait"), TextId("kTxtCaldrevo"), LocateWait, 0.0f, user);
  // A cancelled look-up ends here: the last locate's id could name somebody else.
  if (located == kFeBoxSecond) return;
  // The result is read only after a successful look-up; otherwise the id is 0, and the next test
  // ends the flow.
  const uint32_t id = located == kFeBoxFirst ? static_cast<uint32_t>(contacts->GetLocateResult()) : 0;
  if (located != kFeBoxFirst || !UsablePersona(id)) {
    Notice("kTxtPersonaNotFound");
    return;
  }
  const int confirmed = Contacts_ConfirmAddProfile(widget, id);
  // Failed means that the profile could not be shown and is reported as not found. Any other
  // answer but OK is the player declining, which needs no notice.
  if (confirmed == kFeBoxFailed) {
    Notice("kTxtPersonaNotFound");
    return;
  }
  if (confirmed != kFeBoxFirst) return;
  const int added =
      FeMessageBoxById(kFeBoxCancel, TextId("kTxtPleaseWait"), TextId("kTxtCaldrevo"), Contacts_AddBuddyWait, 0.0f, user);
  switch (added) {
    // The mark makes the list rebuild on its next visible tick; no row is added here.
    case kFeBoxFirst: contacts->GetContactList()->SetChanged(); break;
    case kFeBoxFailed: Notice("kTxtPersonaNotFound"); break;
    case 15: Notice("kTxtPersonaAlreadyInList"); break;
    case 9: Notice("kTxtFailureNoRespTryAgain"); break;
    default: break;
  }
}

// ---- the dialog ----

bool Contacts_DialogOpen() { return gDialogOpen; }

// Returns once the player has closed the dialog, because the modal run happens inside. The open
// flag is set only after an owner was found, and cleared even when the dialog could not be
// created.
void Contacts_OpenDialog(GUI* widget) {
  if (gDialogOpen) return;
  GUI* owner = widget ? widget : GGetWidget(VInterface::GetCurrentId());
  if (!owner) return;
  gDialogOpen = true;
  if (GUI* dialog = GCreateWidget(kDialogFile, "Contacts", "GDialog", owner->GetRoot())) {
    FeRunModalBox(dialog, nullptr, 0);
    GDestroyWidget(dialog);
  }
  gDialogOpen = false;
}

// ---- the hide-location switch ----

namespace {

int Contacts_InitHideLocation(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (widget && widget->IsA("GButton")) static_cast<GButton*>(widget)->SetCheck(gPlayerOptions.hideMyLocation ? 1 : 0);
  return 0;
}

// Flips only the stored option and leaves the button's check mark alone; Contacts_InitHideLocation
// copies the option to the button when the button begins.
int Contacts_ToggleHideLocation(GUI*, int32_t, GEventParam, GEventParam) {
  gPlayerOptions.hideMyLocation = gPlayerOptions.hideMyLocation ? 0 : 1;
  return 0;
}

GEventHook gContactHooks[] = {
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "Contacts_InitHideLocation", Contacts_InitHideLocation},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "Contacts_ToggleHideLocation", Contacts_ToggleHideLocation},
};

}  // namespace

// ---- the list ----

VContactPlayerList::VContactPlayerList(GUI* parent) : VTqnUserList(parent) {}

int VContactPlayerList::IsA(const char* name) const {
  return name && std::strcmp(name, "VContactPlayerList") == 0 ? 1 : VTqnUserList::IsA(name);
}

// A column missing from the file becomes -1, which the methods below treat as not shown. Both this
// and Save go on with GListBox's version, skipping VTqnUserList's, so the two must stay in step.
int VContactPlayerList::Load(GPropertyFile& file) {
  file.ReadInt("VContactPlayerList.mPlayerCol", mPlayerCol, -1);
  file.ReadInt("VContactPlayerList.mLocationCol", mLocationCol, -1);
  return GListBox::Load(file);
}

int VContactPlayerList::Save(GPropertyFile& file) {
  file.WriteInt("VContactPlayerList.mPlayerCol", mPlayerCol, -1);
  file.WriteInt("VContactPlayerList.mLocationCol", mLocationCol, -1);
  return GListBox::Save(file);
}

// Empties the list, selects the contacts of the current persona and marks them changed, which
// leaves filling the rows to the first visible tick. Only the add button works without a
// selection, so the others start disabled.
int VContactPlayerList::InitParts() {
  RemoveAll();
  if (INet_Contacts* contacts = Contacts()) {
    contacts->SelectContact(OwnId());
    contacts->GetContactList()->SetChanged();
  }
  mAddId = ListParts_Find(this, "<ADD>");
  mRemoveId = ListParts_Find(this, "<REMOVE>");
  mChatId = ListParts_Find(this, "<CHAT>");
  mMessageId = ListParts_Find(this, "<MESSAGE>");
  mViewId = ListParts_Find(this, "<VIEW>");
  ListParts_Enable(mAddId, true);
  for (uint32_t id : {mRemoveId, mChatId, mMessageId, mViewId}) ListParts_Enable(id, false);
  return GListBox::InitParts();
}

// Gives -1 for an unknown user or when there is no player column. During a rebuild the answer
// comes from the map, at other times from a walk of the rows.
int32_t VContactPlayerList::FindRow(uint32_t userId) const {
  if (mPlayerCol < 0) return -1;
  if (mRowsMapped) {
    const auto it = mRowOf.find(userId);
    return it == mRowOf.end() ? -1 : it->second;
  }
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    const GListItem* item = GetItem(row, mPlayerCol);
    if (item && static_cast<uint32_t>(item->mData) == userId) return row;
  }
  return -1;
}

// The map holds row numbers, so it is right only while no row moves: whoever removes a row must
// call this again, and a sort makes it useless.
void VContactPlayerList::MapRows() {
  mRowOf.clear();
  mRowsMapped = mPlayerCol >= 0;
  if (!mRowsMapped) return;
  for (int32_t row = 0; row < GetRowCount(); ++row)
    if (const GListItem* item = GetItem(row, mPlayerCol)) mRowOf[static_cast<uint32_t>(item->mData)] = row;
}

// The key must point to a 32-bit id, as it does in both uses: Find in Rebuild and FindAndFlag in
// OnSelChange.
int VContactPlayerList::Match(const void* key, void* item) {
  return key && item && static_cast<const ContactRecord*>(item)->buddy.buddyId == *static_cast<const uint32_t*>(key)
             ? 1
             : 0;
}

// Called once per record by the walk in Rebuild. It adds a row for a buddy that has none and
// refreshes the location and online flag of one that has; other records get no row.
int VContactPlayerList::Visit(void* item, int, int, void*) {
  const auto* record = static_cast<const ContactRecord*>(item);
  if (!record || !record->buddy.isBuddy) return 1;
  const uint32_t id = record->buddy.buddyId;
  int32_t row = FindRow(id);
  if (row < 0) {
    // The list never grows past one more than its limit: the oldest row makes room.
    if (GetRowCount() > mMaxRows) {
      // Removing row 0 moves every other row up by one, so the map is made anew. With mMaxRows at
      // 50 the list reaches 51 rows; the next new contact first brings it down to 50 and then back
      // to 51.
      RemoveRow(0);
      if (mRowsMapped) MapRows();
    }
    if (mPlayerCol >= 0) {
      row = GetRowCount();
      // The id in mData is the row's identity: finding, selecting, mailing and removing gone
      // contacts all go by it, not by the name.
      SetItem(GListItem(GString(RecordName(*record).c_str()), static_cast<intptr_t>(id)), row, mPlayerCol);
      if (mRowsMapped) mRowOf[id] = row;
    }
  }
  if (mLocationCol >= 0 && row >= 0) {
    if (GListItem* name = GetItem(row, mPlayerCol)) {
      // Rows outlive a rebuild, so the flag has to be cleared as well as set, or a contact who
      // left would still sort among the online ones.
      if (record->buddy.extraFlag) name->mFlags |= kContactOnlineFlag;
      else name->mFlags &= ~kContactOnlineFlag;
    }
    SetItem(GListItem(Contacts_LocationText(*record), static_cast<intptr_t>(id)), row, mLocationCol);
  }
  return 1;
}

// Keeps the rows that still apply instead of starting over. The order matters: gone rows are
// removed first, then the map is made, then the records are walked, and sorting comes last.
void VContactPlayerList::Rebuild(cQ* contacts) {
  if (!contacts) return;
  if (mPlayerCol >= 0) {
    // Goes from the last row up, so a removal shifts only rows already checked: with rows 0 to 4,
    // removing 3 moves 4 into its place, and row 2 comes next.
    for (int32_t row = GetRowCount() - 1; row >= 0; --row) {
      const GListItem* item = GetItem(row, mPlayerCol);
      const uint32_t id = item ? static_cast<uint32_t>(item->mData) : 0;
      if (!contacts->Find(&id, nullptr, this)) RemoveRow(row);
    }
  }
  // Each record finds its row through a map made once, not a walk of the rows.
  MapRows();
  contacts->Iterate(kQWalkForward, nullptr, this);
  // Dropped before the sort moves the rows; from here on FindRow walks them again.
  mRowsMapped = false;
  if (mPlayerCol >= 0) Sort(mPlayerCol, CompareRows);
}

// Only ever disables; enabling is left to OnSelChange. With three rows selected, remove, chat and
// view go off while message stays as it was, since one mail can go to several contacts.
void VContactPlayerList::UpdateButtons() {
  const int32_t selected = GetSelectedCount();
  if (selected != 1)
    for (uint32_t id : {mRemoveId, mChatId, mViewId}) ListParts_Enable(id, false);
  if (selected == 0) ListParts_Enable(mMessageId, false);
}

void VContactPlayerList::OnTick(int32_t elapsed) {
  GListBox::OnTick(elapsed);
  INet_Contacts* contacts = Contacts();
  // TakeChanged comes last in the test, so a hidden list does not use up the mark and still
  // rebuilds when it is shown again.
  if (contacts && IsVisible() && contacts->GetContactList()->TakeChanged()) Rebuild(contacts->GetContactList());
  // Comes after the rebuild, which may have removed selected rows.
  UpdateButtons();
  if (gServices.handleChatRequests) gServices.handleChatRequests(this);
}

uint32_t VContactPlayerList::GetSelectedUserId() const {
  const int32_t row = GetCurSel();
  const GListItem* item = row >= 0 && mPlayerCol >= 0 ? GetItem(row, mPlayerCol) : nullptr;
  return item ? static_cast<uint32_t>(item->mData) : 0;
}

void VContactPlayerList::OnSelChange() {
  const uint32_t id = GetSelectedUserId();
  if (GetCurSel() >= 0) {
    const bool single = GetSelectedCount() == 1;
    // The player's own row allows viewing only; removing, chatting and mailing are not enabled for
    // it.
    if (id != OwnId()) {
      if (single) {
        ListParts_Enable(mRemoveId, true);
        ListParts_Enable(mChatId, true);
      }
      ListParts_Enable(mMessageId, true);
    }
    if (single) ListParts_Enable(mViewId, true);
    // The flag on the record, not the row number, is what ChatWithContact later uses to find the
    // contact.
    if (INet_Contacts* contacts = Contacts()) contacts->GetContactList()->FindAndFlag(&id, kQFlagSet, this);
  }
  GListBox::OnSelChange();
}

// Asks by the name in the row, then leaves the removal to the contacts interface. The row itself
// goes when a rebuild no longer finds its id.
void VContactPlayerList::RemoveContact() {
  const int32_t row = GetCurSel();
  const GListItem* item = row >= 0 && mPlayerCol >= 0 ? GetItem(row, mPlayerCol) : nullptr;
  INet_Contacts* contacts = Contacts();
  if (!item || !contacts) return;
  const std::string name = item->mText.GetText() ? item->mText.GetText() : "";
  const GString text = FeFormatTextById(TextId("kTxtAreYouSureYouWishToRemove"), name.c_str());
  if (FeMessageBox(kFeBoxYesNo, text, Txt("kTxtCaldrevo")) == kFeBoxFirst) contacts->RemoveSelectedContact();
}

void VContactPlayerList::ChatWithContact() {
  INet_Contacts* contacts = Contacts();
  if (GetCurSel() < 0 || !contacts) return;
  // Read into a local first, so gChatContact keeps its old value when nothing is flagged.
  ContactRecord flagged{};
  if (!contacts->GetContactList()->GetFirstFlagged(&flagged)) return;
  gChatContact = flagged;
  if (gServices.requestDirectChat) gServices.requestDirectChat(this);
}

void VContactPlayerList::MailContacts() {
  if (GetCurSel() < 0) return;
  // Checked before the recipients are cleared, so a refused attempt leaves those of an earlier
  // mail as they were.
  if (GetSelectedCount() > kContactMailLimit) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(TextId("kTxtMaxNAtOnce"), kContactMailLimit, kContactMailLimit),
                 Txt("kTxtCaldrevo"));
    return;
  }
  // Empties what an earlier mail left behind. The ids added below decide who gets the mail; the
  // joined names, such as "Ann;Bob", are only shown.
  gServices.mailClearRecipients();
  std::string recipients;
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    if (!IsSelected(row) || mPlayerCol < 0) continue;
    const GListItem* item = GetItem(row, mPlayerCol);
    if (!item) continue;
    gServices.mailAddRecipient(static_cast<uint32_t>(item->mData));
    if (!recipients.empty()) recipients += ";";
    recipients += item->mText.GetText() ? item->mText.GetText() : "";
  }
  if (gServices.composeMail) gServices.composeMail(this, recipients.c_str(), "", "");
}

// OK in the profile goes on to the full page; any other result stays in the list. The persona is
// set before the page is opened, and the contacts dialog is told to end in between.
void VContactPlayerList::ViewContact() {
  const uint32_t id = GetSelectedUserId();
  if (!id) return;
  if (Contacts_ViewProfile(this, id) != kFeBoxFirst) return;
  gServices.setProfilePersona(id);
  if (mParent) mParent->EndModal(kFeBoxThird);
  gServices.gotoPage("PersonaProfile");
}

void VContactPlayerList::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A child with id 0 is passed over, so it cannot match a button field that holds 0. The base
  // class is still told of every event, handled here or not.
  if (child && type == BEVENT_PRESSED && child->mID != 0) {
    const uint32_t id = child->mID;
    if (id == mAddId) Contacts_AddContactFlow(this);
    else if (id == mRemoveId) RemoveContact();
    else if (id == mChatId) ChatWithContact();
    else if (id == mMessageId) MailContacts();
    else if (id == mViewId) ViewContact();
  }
  GListBox::OnChildNotify(child, type, a, b);
}

GREGISTER_CLASS(VContactPlayerList, "VContactPlayerList", "VTqnUserList");
