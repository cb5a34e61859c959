/*
 * Runs the club screens: the club dialog, which shows the player's own club and acts on it, and
 * the member profile opened from it. Club data comes from the shared club cache and is copied with
 * CopyClub before use; changes go out through gServices, which tests can replace, as requests
 * followed on a status word that Wait watches. After a successful change the caches are
 * invalidated and the dialog reloads or closes. The members page's link reaches the club dialog as
 * an event, and the profile tells it through its result whether to reload.
 */
#include "screens/clubs.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/dbjunkyd.h"
#include "db/dbclubs.h"
#include "db/dbplayerstate.h"
#include "frontend/fecommands.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fepersona.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vanim.h"
#include "frontend/vplateimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/ghdocument.h"
#include "gui/ginetio.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gscript.h"
#include "gui/gtext.h"
#include "online/chat.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/contactmail.h"
#include "screens/directchat.h"
#include "screens/lobby.h"
#include "screens/profile.h"
#include "shell/gmesetup.h"

// The widget id of the open club dialog, 0 when there is none. ResignExit is a plain function
// without the dialog at hand, so it takes the sender id for the cache invalidation from here.
uint32_t gClubDialogId = 0;

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";

// The tunables record's club fields, by their offsets (the record keeps its 2-byte id first).
constexpr size_t kTunOfficerLevel = 10, kTunWaitDays = 14, kTunMemberLimit = 18;
// The membership reply: its id, the club id, the persona id, the rank, the salary.
constexpr size_t kMemRank = kDbClubRankAt, kMemSalary = kDbClubRankAt + 4;

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, so a high byte of 0x80 or more doesn't
  // shift into a sign bit. The bytes 10 27 00 00 give 0x2710, that is 10000.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t TextId(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(TextId(key)); }
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// A text of the table used as a format with one argument.
template <typename T>
GString Fmt(const char* key, T arg) {
  // The argument's type must suit the conversion in the table's text: callers pass a C string for
  // names and an int32_t for hours or member counts.
  return FeFormatTextById(TextId(key), arg);
}

int Ok(const GString& text, const char* titleKey) { return FeMessageBox(kFeBoxOk, text, Txt(titleKey)); }
int OkKey(const char* textKey, const char* titleKey) { return Ok(Txt(textKey), titleKey); }
bool Ask(const GString& text, const char* titleKey) {
  return FeMessageBox(kFeBoxYesNo, text, Txt(titleKey)) == kFeBoxFirst;
}

// Waits showing errors under the title (kTxtPleaseWait as the text).
bool Wait(DbStatusWord* w, const char* titleKey, bool showErrors = true) {
  // True only for the result 1; a cancelled or failed wait is false alike. Callers that need to
  // tell failures apart read the status word afterwards.
  return FeWaitForRequest(w, TextId("kTxtPleaseWait"), TextId(titleKey), showErrors ? 1 : 0, nullptr) == 1;
}

std::string PersonaName(const uint8_t* persona) {
  // The name field is read for at most 13 bytes, so it need not end in a zero.
  const char* n = reinterpret_cast<const char*>(persona + kClubPrName);
  return std::string(n, strnlen(n, 13));
}

uint32_t OwnPersonaId() { return GmeSetup_LocalPlayer().personaId; }

// Cuts blanks and tabs from both ends.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  // A string of blanks alone ends here, so the second search below always finds a character. For "
  // ab " the first is at 1 and the last at 2, giving a length of 2.
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// ---- the services ----

INet* SessionInet() { return gINetSession ? gINetSession->services : nullptr; }
// Runs one mail operation on the session's service and returns its result, or -1 without a
// session. The profile's message button takes 0 as success, so a missing session counts as a
// failure there.
int32_t MailOp(int kind, uint32_t userId) {
  INet* inet = SessionInet();
  if (!inet) return -1;
  INetOp op;
  op.kind = kind;
  op.Args<uint32_t>() = userId;
  return INet_RunRecord(inet, 3, &op);
}

// The entries are matched to the struct's members by position, so a service added or moved in
// tClubServices must be added or moved here too.
const tClubServices kDefaults = {
    [](uint32_t club, const char* text, DbStatusWord* w) {
      uint8_t record[kDbClubDescRecordSize] = {};
      // The id is stored low byte first: 373 is 0x175, so the bytes are 0x75 and 0x01. The club id
      // follows at 2 and the text at 6.
      record[0] = 373 & 0xFF;
      record[1] = 373 >> 8;
      std::memcpy(record + 2, &club, 4);  // little-endian hosts only, as the layer's records
      // The copy is bounded by the description limit, and the zeroed record fills what a shorter
      // text leaves.
      std::memcpy(record + 6, text, strnlen(text, kClubDescriptionMax));
      DbSetClubDescription(record, w);
    },
    [](const char* name, DbStatusWord* w) { DbGetIdList(name, w); },
    [](intptr_t r) { DbFreeIdList(r); },
    DbClubInvite,
    DbSendClubMessage,
    DbLeaveClub,
    DbResignFromClub,
    DbFreeResignResult,
    DbClubHandOver,
    DbEjectClubMember,
    DbDemoteClubMember,
    DbPromoteClubMember,
    [](uint32_t persona, uint32_t widget) {
      // Without a sink the question is dropped, and the profile's location field keeps its waiting
      // text.
      if (gOnlineRequestSink) gOnlineRequestSink->RequestLocation(persona, widget);
    },
    Lobby_GetName,
    [] { return MailOp(9, 0); },
    [](uint32_t id) { return MailOp(8, id); },
    [](GUI* widget, const char* to) { return Contacts_ComposeMail(widget, to, "", ""); },
    [](GUI* widget, uint32_t id, const char* name) { Contacts_StartDirectChat(id, name, widget); },
    ViewProfile_SetPersona,
    [](const char* page) { FeGotoPage(page, 0, 1); },
};
// Every outside action of these screens goes through this table, so a replacement in
// Club_SetServices reaches both dialogs and the plain functions.
tClubServices gServices = kDefaults;

// The persona record of a fetch (a copy the caller owns), freed through the cache's layer.
void FreePersona(intptr_t r) {
  // A fetch leaves either a record, null or a status code in its word. Only a record is released,
  // so callers may pass any of the three; the two functions below keep the same rule.
  if (r && !DbIsStatusCode(r) && Quelm_CacheDb().freePersona) Quelm_CacheDb().freePersona(r);
}
void FreeClub(intptr_t r) {
  if (r && !DbIsStatusCode(r) && Quelm_CacheDb().freeClubInfo) Quelm_CacheDb().freeClubInfo(r);
}
void FreeMembership(intptr_t r) {
  if (r && !DbIsStatusCode(r) && Quelm_CacheDb().freeClubMembership) Quelm_CacheDb().freeClubMembership(r);
}

// The dialog of the section under the current page; null without a page or the section.
GUI* MakeDialog(const char* instance, const char* className) {
  // The current page's widget becomes the parent. The caller owns the dialog and must end it with
  // GDestroyWidget after its modal run.
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page) return nullptr;
  return GCreateWidget(GString(kDialogFile), GString(instance), GString(className), page);
}

// A null dialog, the id 0 and an absent child all give null, so the setters built on this quietly
// skip parts that a dialog section doesn't have.
GUI* Child(GUI* dialog, uint32_t id) { return dialog && id ? dialog->FindChildById(id) : nullptr; }
void SetChildText(GUI* dialog, uint32_t id, const GString& text) {
  if (GUI* c = Child(dialog, id)) c->SetText(text);
}
void EnableChild(GUI* dialog, uint32_t id, bool on) {
  if (GUI* c = Child(dialog, id)) c->Enable(on ? 1 : 0);
}

// The copies of the club cache's records a dialog works on.
struct tClubCopy {
  // The two flags are independent: either record may be there without the other, and the fields of
  // a missing one keep their zero or empty defaults. Callers must test the flag before they rely
  // on the fields.
  bool haveClub = false, haveMember = false;
  uint32_t clubId = 0, members = 0;
  std::string name, description;
  int32_t rank = 0;
  uint32_t salary = 0;
};
// Takes what the dialogs need out of the cache by value, so that a caller can run a modal box or
// invalidate the cache and still use its copy. Without a club cache both flags stay false.
tClubCopy CopyClub(int kind) {
  tClubCopy c;
  if (!gFeCaches.club) return c;
  if (const DbClubInfo* info = gFeCaches.club->GetClub(kind, true)) {
    c.haveClub = true;
    c.clubId = info->clubId;
    // The lengths are bounded by the arrays, so a name or description that fills its field without
    // a closing zero is still read correctly.
    c.name.assign(info->name, strnlen(info->name, sizeof info->name));
    c.description.assign(info->description, strnlen(info->description, sizeof info->description));
    c.members = info->value;
  }
  if (const DbClubMembership* m = gFeCaches.club->GetMembership(kind, true)) {
    c.haveMember = true;
    c.rank = static_cast<int32_t>(Le32(m->reply + kMemRank));
    c.salary = Le32(m->reply + kMemSalary);
  }
  return c;
}

// Null without the cache or when the record can't be had; callers give up their action then.
const DbTunablesResult* Tunables(int kind) { return gFeCaches.tunables ? gFeCaches.tunables->Get(kind, true) : nullptr; }

// Used when the player's own membership has ended or changed hands, which touches the persona
// record as well as the club's. The sender is the club dialog's id, the value that
// VClubDlg::HandleEvent compares to pass over its own changes.
void InvalidatePersonaAndClub(uint32_t sender) {
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(sender);
  if (gFeCaches.club) gFeCaches.club->Invalidate(sender);
}

// ---- the captain's resignation ----

int ResignQuitPressed(GUI* widget, int32_t, GEventParam, GEventParam) {
  // The button sits in the resignation dialog: its result 4 asks about disbanding.
  for (GUI* w = widget; w; w = w->mParent)
    if (w->IsA("GDialog")) {
      // Ending with the third result doesn't close the dialog at once: ResignExit sees the result
      // first and can still keep the dialog open.
      w->EndModal(kFeBoxThird);
      break;
    }
  return 1;
}

// Runs before the resignation dialog's exit; non-zero keeps it open.
int ResignExit(GUI* dialog, int32_t, GEventParam result, GEventParam) {
  DbStatusWord w{0};
  if (result == kFeBoxFirst) {
    const tClubCopy club = CopyClub(kFeWaitBox);
    GUI* list = dialog->FindChild("<LIST>");
    if (!club.haveClub || !list || !list->IsA("GListBox")) return 1;
    auto* box = static_cast<GListBox*>(list);
    const int32_t row = box->GetCurSel();
    const GListItem* item = row >= 0 ? box->GetItem(row, 0) : nullptr;
    // The row's data is the persona id that VClubDlg::Resign stored with the name; 0 stands for no
    // selection.
    const uint32_t successor = item ? static_cast<uint32_t>(item->mData) : 0;
    if (successor == 0) {
      // The message is for an empty list, where nobody can take over. With rows but no selection
      // the dialog just stays open.
      if (box->GetRowCount() == 0) OkKey("kTxtCannotResign", "kTxtCaldrevo");
      return 1;
    }
    DbSetStatus(&w, DB_TASK_EXECUTING);
    gServices.handOver(club.clubId, successor, &w);
  } else if (result == kFeBoxThird) {
    if (!Ask(Txt("kTxtDisbandedWarn"), "kTxtQuitClub")) return 1;
    const tClubCopy club = CopyClub(kFeWaitBox);
    if (!club.haveClub) return 1;
    DbSetStatus(&w, DB_TASK_EXECUTING);
    // Disbanding uses the same request as an ordinary member's leaving; what makes it different is
    // that the captain sends it.
    gServices.leaveClub(club.clubId, &w);
  } else {
    return 0;
  }
  if (!Wait(&w, "kTxtCaldrevo")) return 1;
  // Both caches are dropped before the dialog closes, so that later reads don't show the old rank
  // or the old club.
  InvalidatePersonaAndClub(gClubDialogId);
  return 0;
}

// ---- the profile ----

int32_t ChannelText(int32_t index) { return index >= 0 && index <= 20 ? Chat_ChannelTextId(index) : 0; }

}  // namespace

void Club_SetServices(const tClubServices* services) {
  // The defaults come back first, so a service replaced by an earlier call doesn't linger when
  // this call leaves it out. Null as the whole table therefore restores everything.
  gServices = kDefaults;
  if (!services) return;
  auto keep = [](auto& slot, auto given) {
    // A null member means "not replaced" and keeps the default, so a test fills in just the
    // services it watches.
    if (given) slot = given;
  };
  keep(gServices.setDescription, services->setDescription);
  keep(gServices.getIdList, services->getIdList);
  keep(gServices.freeIdList, services->freeIdList);
  keep(gServices.clubInvite, services->clubInvite);
  keep(gServices.sendClubMessage, services->sendClubMessage);
  keep(gServices.leaveClub, services->leaveClub);
  keep(gServices.resign, services->resign);
  keep(gServices.freeResign, services->freeResign);
  keep(gServices.handOver, services->handOver);
  keep(gServices.eject, services->eject);
  keep(gServices.demote, services->demote);
  keep(gServices.promote, services->promote);
  keep(gServices.requestLocation, services->requestLocation);
  keep(gServices.lobbyName, services->lobbyName);
  keep(gServices.mailClearRecipients, services->mailClearRecipients);
  keep(gServices.mailAddRecipient, services->mailAddRecipient);
  keep(gServices.composeMail, services->composeMail);
  keep(gServices.startDirectChat, services->startDirectChat);
  keep(gServices.setProfilePersona, services->setProfilePersona);
  keep(gServices.gotoPage, services->gotoPage);
}

// ==== the club dialog ====

VClubDlg::VClubDlg(GUI* parent) : GDialog(parent) { gClubDialogId = mID; }
VClubDlg::~VClubDlg() {
  // The id is cleared only while it is still this dialog's; if another club dialog has been made
  // since, its id stays.
  if (gClubDialogId == mID) gClubDialogId = 0;
}

int VClubDlg::IsA(const char* name) const { return std::strcmp(name, "VClubDlg") == 0 || GDialog::IsA(name); }

// Keeps the children's ids rather than pointers, and each use looks the child up again. The dialog
// starts blank with its edit, message and invite buttons off until Open has loaded the club.
int VClubDlg::InitParts() {
  const int r = GDialog::InitParts();
  mMembersId = FindChildId("<MEMBERS>");
  mEditId = FindChildId("<EDIT>");
  mDescId = FindChildId("<DESC>");
  mInviteId = FindChildId("<INVITE>");
  mQuitId = FindChildId("<QUIT>");
  mMessageAllId = FindChildId("<MESSAGEALL>");
  mClubSizeId = FindChildId("<CLUBSIZE>");
  mClubPosId = FindChildId("<CLUBPOS>");
  mSalaryId = FindChildId("<SALARY>");
  mClubNameId = FindChildId("<CLUBNAME>");
  Refresh(true);
  return r;
}

void VClubDlg::Open() {
  GDialog::Open();
  // A club dialog without its club, membership or tunables record has nothing to show, so it ends
  // itself with the failed result, which Club_OpenDialog returns.
  if (!Reload()) EndModal(kFeBoxFailed);
}

// Shows the cached club, or blanks the dialog when asked to or when either record is missing. The
// buttons follow the rank: editing is for the captain, inviting and messaging for captain and
// officers.
void VClubDlg::Refresh(bool clear) {
  tClubCopy c;
  if (!clear) {
    c = CopyClub(kFeWaitBox);
    if (!c.haveClub || !c.haveMember) clear = true;
  }
  GUI* members = Child(this, mMembersId);
  if (members && members->IsA("GHFrame") && !clear) {
    if (const std::optional<std::string> url = Quelm_FormatUrl(10, c.clubId)) {
      // The reload flag is set for this one navigation and the old schema is put back afterwards,
      // so later navigations in the frame load as before.
      auto* frame = static_cast<GHFrame*>(members);
      const uint32_t schema = frame->mSchema;
      frame->mSchema = PRF_RELOAD;  // the members page changes with every invitation and promotion
      frame->Navigate(GString(url->c_str()));
      frame->mSchema = schema;
    }
  }
  if (clear) {
    for (uint32_t id : {mDescId, mClubSizeId, mClubPosId, mSalaryId, mClubNameId}) SetChildText(this, id, GString(""));
  } else {
    SetChildText(this, mDescId, GString(c.description.c_str()));
    SetChildText(this, mClubSizeId, FeFormatString("%d", static_cast<int32_t>(c.members)));
    const char* rank = Quelm_ClubRoleName(c.rank);
    // A rank without a name shows as an empty field.
    SetChildText(this, mClubPosId, GString(rank ? rank : ""));
    SetChildText(this, mSalaryId, FeFormatMoney(static_cast<double>(c.salary), 1));
    SetChildText(this, mClubNameId, GString(c.name.c_str()));
  }
  const bool leader = !clear && (c.rank == kClubCaptain || c.rank == kClubOfficer);
  EnableChild(this, mEditId, !clear && c.rank == kClubCaptain);
  // The message button needs a second member; with a count of 1 there is nobody else to write to.
  EnableChild(this, mMessageAllId, leader && c.members >= 2);
  EnableChild(this, mInviteId, leader);
}

// Blanks the dialog, makes sure that the three records are there and then shows them; returns 0
// when one is missing. Callers answer 0 by closing the dialog. Whoever changed the club must
// invalidate the cache first, or this shows the old records again.
int VClubDlg::Reload() {
  Refresh(true);
  if (!gFeCaches.club || !gFeCaches.tunables) return 0;
  const bool club = gFeCaches.club->GetClub(kFeWaitBox, true) != nullptr;
  const bool member = gFeCaches.club->GetMembership(kFeWaitBox, true) != nullptr;
  const DbTunablesResult* t = Tunables(kFeWaitBox);
  if (!club || !member || !t) return 0;
  // Kept for the message that Invite gives when the club is full.
  mMemberLimit = Le32(t->record + kTunMemberLimit);
  Refresh(false);
  return 1;
}

int VClubDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // A change event that carries this dialog's own id is passed over, because the methods that
  // cause it reload or close by themselves. A change from elsewhere reloads here.
  if (type == kClubEventChanged && static_cast<uint32_t>(a) != mID) {
    if (!Reload()) EndModal(kFeBoxFailed);
  } else if (type == kClubEventViewMember && a != 0) {
    ViewMember(static_cast<uint32_t>(a));
  }
  return GDialog::HandleEvent(type, a, b);
}

void VClubDlg::ViewMember(uint32_t personaId) {
  // The player's rank goes along to the profile, which chooses its promote and eject buttons by
  // it.
  const tClubCopy own = CopyClub(kFeWaitBox);
  if (!own.haveMember) return;
  // A result of 0 means that nothing was changed in the profile, so looking at a member costs no
  // reload.
  if (Club_ShowProfile(personaId, own.rank) == 0) return;
  if (gFeCaches.club) gFeCaches.club->Invalidate(mID);
  if (!Reload()) EndModal(kFeBoxFailed);
}

void VClubDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child) {
    // The pressed child is told by its id; the base class gets the notification in any case, after
    // the action has run.
    const uint32_t id = child->mID;
    if (id == mEditId) EditDescription();
    else if (id == mInviteId) Invite();
    else if (id == mQuitId) Quit();
    else if (id == mMessageAllId) MessageAll();
  }
  GDialog::OnChildNotify(child, type, a, b);
}

void VClubDlg::EditDescription() {
  tClubCopy c = CopyClub(kFeWaitBox);
  // The rank is tested again although the button is off for others, because the cached record may
  // have changed since the buttons were set.
  if (!c.haveClub || !c.haveMember || c.rank != kClubCaptain) return;
  GUI* dialog = MakeDialog("EditClubDesc", "GDialog");
  if (!dialog) return;
  if (GUI* edit = dialog->FindChild("<EDIT>"); edit && edit->IsA("GEditText")) {
    auto* field = static_cast<GEditText*>(edit);
    field->mMaxChars = kClubDescriptionMax;
    field->SetText(GString(c.description.c_str()));
    field->mFilter = FILTER_HTMLTOKENS;  // the description goes into the club's web pages
  }
  const int result = FeRunModalBox(dialog, nullptr, 0);
  std::string edited;
  if (result == kFeBoxFirst)
    if (GUI* edit = dialog->FindChild("<EDIT>")) edited = Str(edit->GetText());
  GDestroyWidget(dialog);
  if (result != kFeBoxFirst) return;
  if (edited.size() > kClubDescriptionMax) edited.resize(kClubDescriptionMax);
  // The modal box may have been open for long, so the club is read again: the comparison and the
  // club id below then use the present record. An unchanged text sends nothing.
  c = CopyClub(kFeWaitBox);
  if (!c.haveClub) return;
  if (edited == c.description) return;
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.setDescription(c.clubId, edited.c_str(), &w);
  if (Wait(&w, "kTxtCaldrevo")) {
    if (gFeCaches.club) gFeCaches.club->Invalidate(mID);
    if (!Reload()) EndModal(kFeBoxFailed);
  } else if (w.load() == DB_FAILURE) {
    EndModal(kFeBoxFailed);
  }
}

// Inviting goes in steps: the typed name is looked up for an id, the id fetches the persona, local
// checks refuse hopeless cases, the player confirms on the profile, and then the invitation is
// sent. Each failed step ends the whole action.
void VClubDlg::Invite() {
  const tClubCopy c = CopyClub(kFeWaitBox);
  if (!c.haveClub || !c.haveMember || (c.rank != kClubCaptain && c.rank != kClubOfficer)) return;
  GString typed;
  if (FeInputBoxById(kFeBoxInput, TextId("kTxtInviteToClub"), TextId("kTxtClubs"), typed, "", kClubInviteNameMax, 0) !=
      kFeBoxFirst)
    return;
  const std::string name = Trim(Str(typed));
  if (name.empty()) return;

  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.getIdList(name.c_str(), &w);
  if (!Wait(&w, "kTxtCaldrevo")) return;
  // The exchange takes the result out of the status word, so this method owns the list and the
  // word can serve the next request.
  const intptr_t list = w.exchange(0);
  uint32_t id = 0;
  if (list && !DbIsStatusCode(list)) {
    const auto* ids = reinterpret_cast<const DbIdList*>(list);
    // When the lookup gives several ids the first is used; an empty list leaves id at 0, which
    // means not found.
    if (ids->count > 0) id = ids->ids[0];
  }
  gServices.freeIdList(list);
  if (id == 0) {
    OkKey("kTxtCouldNotFindPlayer", "kTxtCaldrevo");
    return;
  }
  // Checked before the persona is fetched, as the id alone decides it.
  if (id == OwnPersonaId()) {
    OkKey("kTxtCannotInviteSelf", "kTxtCaldrevo");
    return;
  }

  DbSetStatus(&w, DB_TASK_EXECUTING);
  // Nobody would ever finish the status word without a fetch function, so the wait below must not
  // be reached.
  if (!Quelm_CacheDb().getPersona) return;
  Quelm_CacheDb().getPersona(id, &w);
  if (!Wait(&w, "kTxtCaldrevo")) return;
  // From here on the persona record belongs to this method. The branches below all run on to the
  // FreePersona at the end, so a return added among them would have to free it.
  const intptr_t persona = w.exchange(0);
  if (!persona || DbIsStatusCode(persona)) return;
  const auto* record = reinterpret_cast<const uint8_t*>(persona);
  const std::string shown = PersonaName(record);
  // A club id other than 0 means that the persona is a member somewhere. These two checks spare a
  // request, but the server's answer still decides, which is why the same texts come again below.
  if (Le32(record + kClubPrClub) != 0) {
    Ok(Fmt("kTxtPlayerAlreadyInClub", shown.c_str()), "kTxtCaldrevo");
  } else if (record[kClubPrAcceptsInvites] == 0) {
    Ok(Fmt("kTxtPlayerNotAcceptingInvitations", shown.c_str()), "kTxtCaldrevo");
  } else if (GUI* dialog = MakeDialog("ClubInvite", "GDialog")) {
    Club_FillPersonaProfile(dialog, record, nullptr);
    const int result = FeRunModalBox(dialog, nullptr, 0);
    GDestroyWidget(dialog);
    if (result == kFeBoxFirst) {
      DbStatusWord invite{0};
      DbSetStatus(&invite, DB_TASK_EXECUTING);
      gServices.clubInvite(c.clubId, name.c_str(), &invite);
      // The wait's own error display is off, so that the known refusals get a text with the
      // player's name; other codes go to the general error box.
      if (Wait(&invite, "kTxtCaldrevo", false)) {
        if (gFeCaches.club) gFeCaches.club->Invalidate(mID);
        if (!Reload()) EndModal(kFeBoxFailed);
      } else {
        const intptr_t status = invite.load();
        switch (status) {
          case 56: Ok(Fmt("kTxtPlayerAlreadyInClub", shown.c_str()), "kTxtCouldNotInvitePlayer"); break;
          case 57: Ok(Fmt("kTxtNotWaitedLongEnough", shown.c_str()), "kTxtCouldNotInvitePlayer"); break;
          case 59: OkKey("kTxtPlayerNoMultiInvite", "kTxtCouldNotInvitePlayer"); break;
          case 60:
          case 62: OkKey("kTxtAlreadyInvited", "kTxtCouldNotInvitePlayer"); break;
          case 61: Ok(Fmt("kTxtPlayerNotAcceptingInvitations", shown.c_str()), "kTxtCouldNotInvitePlayer"); break;
          case 69:
            // The limit shown is the one stored by the last Reload.
            Ok(Fmt("kTxtClubMembersExceeded", static_cast<int32_t>(mMemberLimit)), "kTxtCouldNotInvitePlayer");
            break;
          default: FeShowDbStatusError(status, Txt("kTxtCaldrevo"), nullptr); break;
        }
      }
    }
  }
  FreePersona(persona);
}

void VClubDlg::MessageAll() {
  const tClubCopy c = CopyClub(kFeWaitBox);
  if (!c.haveClub || !c.haveMember || (c.rank != kClubCaptain && c.rank != kClubOfficer)) return;
  GUI* dialog = MakeDialog("ComposeMess", "GDialog");
  if (!dialog) return;
  if (GUI* title = dialog->FindChild("<TITLE>"); title && title->IsA("GText")) title->SetText(GString(c.name.c_str()));
  GUI* subject = dialog->FindChild("<SUBJECT>");
  GUI* body = dialog->FindChild("<BODY>");
  // Both fields must be there and be edit fields before the casts below; otherwise the dialog is
  // destroyed unused.
  if (!subject || !body || !subject->IsA("GEditText") || !body->IsA("GEditText")) {
    GDestroyWidget(dialog);
    return;
  }
  static_cast<GEditText*>(subject)->mMaxChars = kClubSubjectMax;
  static_cast<GEditText*>(body)->mMaxChars = kClubBodyMax;
  subject->SetText(GString(""));
  body->SetText(GString(""));
  if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
    // Blanks are trimmed before the length is cut, so they don't use up the limit, and a text of
    // blanks alone counts as empty.
    std::string s = Trim(Str(subject->GetText())), b = Trim(Str(body->GetText()));
    if (s.size() > kClubSubjectMax) s.resize(kClubSubjectMax);
    if (b.size() > kClubBodyMax) b.resize(kClubBodyMax);
    if (!s.empty() && !b.empty()) {
      DbStatusWord w{0};
      DbSetStatus(&w, DB_TASK_EXECUTING);
      gServices.sendClubMessage(c.clubId, s.c_str(), b.c_str(), &w);
      // The result isn't needed: the wait shows an error itself, and a message changes nothing in
      // the club dialog.
      Wait(&w, "kTxtCaldrevo");
    } else {
      Ok(GString("You must enter text in both subject and message fields.\nMessage not sent."), "kTxtClubs");
    }
  }
  GDestroyWidget(dialog);
}

// Warns about the waiting time, then splits by rank: a captain goes on to Resign, where a
// successor or disbanding is chosen, while others leave directly. Once the membership has ended
// the dialog closes.
void VClubDlg::Quit() {
  const tClubCopy c = CopyClub(kFeWaitBox);
  const DbTunablesResult* t = Tunables(kFeWaitCancelBox);
  if (!c.haveClub || !t) return;
  // The tunable counts days and the text wants hours, so a value of 3 shows as 72.
  const int32_t hours = static_cast<int32_t>(Le32(t->record + kTunWaitDays) * 24);
  if (!Ask(Fmt("kTxtQuitTheClub", hours), "kTxtQuitClub")) return;
  if (!c.haveMember) return;
  if (c.rank == kClubCaptain) {
    Resign();
    return;
  }
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.leaveClub(c.clubId, &w);
  if (!Wait(&w, "kTxtCaldrevo")) return;
  InvalidatePersonaAndClub(mID);
  EndModal(kFeBoxFirst);
}

// Asks the server for the members who may take over and runs the resignation dialog on that list.
// The handover or disbanding itself happens in ResignExit, before that dialog closes.
void VClubDlg::Resign() {
  const tClubCopy c = CopyClub(kFeWaitBox);
  if (!c.haveClub || !c.haveMember || c.rank != kClubCaptain) return;
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.resign(c.clubId, &w);
  if (!Wait(&w, "kTxtCaldrevo")) return;
  // The list is owned from here and is released at the end, also when the dialog couldn't be made.
  const intptr_t list = w.exchange(0);
  if (GUI* dialog = MakeDialog("ClubResign", "GDialog")) {
    if (GUI* quit = dialog->FindChild("<QUIT>")) quit->AddHandler(BEVENT_PRESSED, ResignQuitPressed);
    // This handler sends the request and can refuse the exit, so it must be in place before the
    // modal run.
    dialog->AddHandler(GEVENT_EXIT, ResignExit);
    if (GUI* l = dialog->FindChild("<LIST>"); l && l->IsA("GListBox")) {
      auto* box = static_cast<GListBox*>(l);
      box->RemoveAll();
      if (list && !DbIsStatusCode(list)) {
        const auto* members = reinterpret_cast<const DbClubMemberList*>(list);
        // The count comes with the reply and is capped at the array's size, so a larger count
        // doesn't read past the members.
        for (uint32_t i = 0; i < members->count && i < kDbClubMemberMax; ++i) {
          const DbClubMember& m = members->members[i];
          const std::string name(m.name, strnlen(m.name, sizeof m.name));
          box->AddItem(GListItem(name.c_str(), static_cast<intptr_t>(m.personaId)));
        }
      }
      // The first row is selected beforehand, so confirming at once names that member as
      // successor.
      box->SelectItem(0, 1);
    }
    const int result = FeRunModalBox(dialog, nullptr, 0);
    GDestroyWidget(dialog);
    // ResignExit lets these two results through only after its request succeeded, so the player is
    // no longer captain here and the club dialog closes as well.
    if (result == kFeBoxFirst || result == kFeBoxThird) EndModal(kFeBoxFirst);
  }
  gServices.freeResign(list);
}

// MakeDialog asks for the class by this name, so the two must agree; the same holds for the
// profile dialog below.
GREGISTER_CLASS(VClubDlg, "VClubDlg", "GDialog");

int Club_OpenDialog() {
  GUI* dialog = MakeDialog("Clubs", "VClubDlg");
  if (!dialog) return kFeBoxFailed;
  const int result = FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
  return result;
}

// ==== the member profile ====

std::string Club_LocationText(int32_t code) {
  std::string text;
  if (code == -3) {
    text = Str(Txt("kTxtRacing"));
  } else if (code == -1) {
    text = Str(Txt("kTxtOffline"));
  } else if (code == 0 || code == -2) {
    text = Str(Txt("kTxtOnline"));
  } else {
    text = gServices.lobbyName(static_cast<uint32_t>(code));
    if (text.empty())
      if (const int32_t channel = ChannelText(code)) text = Str(FeTextById(channel));
  }
  if (text.empty()) text = Str(Txt("kTxtOnline"));
  return text;
}

int Club_OnPersonaLocation(GUI* child, int32_t type, GEventParam value, GEventParam code) {
  // The widget's user data holds the persona id it asked for. An answer for another persona, or
  // one that comes when nothing is awaited, is ignored.
  if (!child || type != kClubEventLocation || child->mUserData == 0 || value != child->mUserData) return 0;
  child->SetText(GString(Club_LocationText(static_cast<int32_t>(code)).c_str()));
  child->SetUserData(0);  // a later answer to the same question changes nothing
  return 0;
}

// Fills the persona fields shared by the invitation dialog and the member profile. A null persona
// blanks the texts and hides avatar and plate, a null club blanks the club name, and children that
// the section lacks are skipped.
void Club_FillPersonaProfile(GUI* dialog, const uint8_t* p, const DbClubInfo* club) {
  if (!dialog) return;
  if (GUI* camera = dialog->FindChild("<CAMERA>"))
    if (GUI* avatar = camera->FindChild("<AVATAR>"); avatar && avatar->IsA("VAvatar")) {
      if (p) static_cast<VAvatar*>(avatar)->SetFromPersonaRecord(p + kClubPrLook);
      avatar->Show(p ? 1 : 0);
    }
  auto set = [&](const char* name, const GString& text) {
    if (GUI* c = dialog->FindChild(name)) c->SetText(text);
  };
  set("<NAME>", GString(p ? PersonaName(p).c_str() : ""));
  set("<LEVEL>", p ? FeFormatString("%d", static_cast<int32_t>(Le32(p + kClubPrLevel))) : GString(""));
  const char* rank = p ? Quelm_RankName(static_cast<int32_t>(Le32(p + kClubPrRank))) : nullptr;
  set("<RANKTXT>", GString(rank ? rank : ""));
  // The field is read as a signed 16-bit value: the bytes FF FF give -1, not 65535.
  const char* risk = p ? Quelm_ProfileInsText(static_cast<int16_t>(Le16(p + kClubPrInsurance))) : nullptr;
  set("<IRISK>", p ? FeFormatString("%s", risk ? risk : "") : GString(""));
  set("<CLUB>", club ? GString(std::string(club->name, strnlen(club->name, sizeof club->name)).c_str()) : GString(""));
  if (GUI* location = dialog->FindChild("<LOCATION>")) {
    const uint32_t id = p ? Le32(p + kClubPrId) : 0;
    if (id != 0) {
      // The id and the handler are set before the question goes out, so that the answer finds
      // something to match.
      location->SetUserData(static_cast<intptr_t>(id));
      location->AddHandler(kClubEventLocation, Club_OnPersonaLocation);
      gServices.requestLocation(id, location->mID);
    }
    location->SetText(Txt("kTxtPleaseWait"));
  }
  if (GUI* plate = dialog->FindChild("<PLATE>"); plate && plate->IsA("VPlateImage")) {
    if (p) {
      const uint16_t word = Le16(p + kClubPrPlateWord);
      const char* t = reinterpret_cast<const char*>(p + kClubPrPlateText);
      // The plate word carries two numbers: 0x0312 gives 3 from the high byte and 18 from the low
      // one. The plate text is read for at most 7 characters.
      static_cast<VPlateImage*>(plate)->SetPlate(GString(std::string(t, strnlen(t, 7)).c_str()), word >> 8, word & 0xFF);
    }
    plate->Show(p ? 1 : 0);
  }
}

VClubProfileDlg::~VClubProfileDlg() { FreeRecords(); }

int VClubProfileDlg::IsA(const char* name) const {
  return std::strcmp(name, "VClubProfileDlg") == 0 || GDialog::IsA(name);
}

// Setting the three to 0 makes a second call harmless, which matters because both Fetch and the
// destructor call this.
void VClubProfileDlg::FreeRecords() {
  FreeMembership(mMembership);
  FreePersona(mPersona);
  FreeClub(mClub);
  mMembership = mPersona = mClub = 0;
}

// The condition for eject, demote and promote: all three records are there and the persona isn't
// the player's own.
bool VClubProfileDlg::Loaded() const {
  return mPersonaId != 0 && mMembership && mClub && mPersona &&
         Le32(reinterpret_cast<const uint8_t*>(mPersona) + kClubPrId) != OwnPersonaId();
}

int32_t VClubProfileDlg::MemberRank() const {
  // Without a membership record the rank is 0, so UpdateView must not judge by rank before it has
  // checked the record.
  return mMembership ? static_cast<int32_t>(Le32(reinterpret_cast<const DbClubMembership*>(mMembership)->reply + kMemRank))
                     : 0;
}

int VClubProfileDlg::InitParts() {
  const int r = GDialog::InitParts();
  mMessageId = FindChildId("<MESSAGE>");
  mViewId = FindChildId("<VIEW>");
  mPromoteId = FindChildId("<PROMOTE>");
  mEjectId = FindChildId("<EJECT>");
  mChatId = FindChildId("<CHAT>");
  return r;
}

void VClubProfileDlg::Open() {
  GDialog::Open();
  // Run sets the persona id before the modal loop starts; without an id there is nothing to fetch.
  if (mPersonaId) Fetch();
}

int VClubProfileDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // Only a change to the shown member's club, sent by someone else, fetches again. While Fetch
  // runs mClubId is 0, so a change event arriving during its waits doesn't start a second fetch.
  if (type == kClubEventChanged && static_cast<uint32_t>(a) != mID && mClubId != 0 &&
      static_cast<uint32_t>(b) == mClubId)
    Fetch();
  return GDialog::HandleEvent(type, a, b);
}

void VClubProfileDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child) {
    const uint32_t id = child->mID;
    // False while no persona is loaded and for the player's own profile, so the message button
    // then does nothing.
    const bool other =
        mPersona && Le32(reinterpret_cast<const uint8_t*>(mPersona) + kClubPrId) != OwnPersonaId();
    if (id == mViewId) {
      if (FeMessageBox(kFeBoxYesNo, Txt("kTxtWarnLeavingToViewProfile"), Txt("kTxtCaldrevo")) == kFeBoxFirst) {
        // The profile is ended before the page changes, since it was opened under the page that is
        // about to be left.
        EndModal(kFeBoxFirst);
        gServices.setProfilePersona(mPersonaId);
        gServices.gotoPage("PersonaProfile");
      }
    } else if (id == mMessageId) {
      if (other) {
        // The work done by the waiting box once it runs. The lambda captures nothing, so the
        // persona id travels in the box's user data.
        const auto start = [](GUI* box) {
          const uint32_t persona = static_cast<uint32_t>(box->mUserData);
          if (persona == 0) {
            box->EndModal(kFeBoxFailed);
            return;
          }
          // The box is made the receiver for the mail calls alone; the previous receiver is put
          // back straight after them.
          const uint32_t previous = gOnlineRequestSink ? gOnlineRequestSink->SetReceiver(box->mID) : 0;
          gServices.mailClearRecipients();
          const int32_t added = gServices.mailAddRecipient(persona);
          if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(previous);
          box->EndModal(added == 0 ? kFeBoxFirst : kFeBoxFailed);
        };
        // The mail is composed only when the recipient was added. Cancelling the box or a failed
        // step gives another result and ends quietly.
        if (FeMessageBox(kFeBoxCancel, Txt("kTxtPleaseWait"), Txt("kTxtCaldrevo"), start, 0.0f,
                         static_cast<intptr_t>(mPersonaId)) == kFeBoxFirst)
          gServices.composeMail(this, PersonaName(reinterpret_cast<const uint8_t*>(mPersona)).c_str());
      }
    } else if (id == mEjectId) {
      Eject();
    } else if (id == mChatId) {
      Chat();
    } else if (id == mPromoteId) {
      Promote();
    }
  }
  GDialog::OnChildNotify(child, type, a, b);
}

void VClubProfileDlg::Chat() {
  if (mPersonaId == 0 || !mPersona) return;
  const auto* p = reinterpret_cast<const uint8_t*>(mPersona);
  if (Le32(p + kClubPrId) == OwnPersonaId()) return;
  gServices.startDirectChat(this, mPersonaId, PersonaName(p).c_str());
}

int VClubProfileDlg::Run(uint32_t personaId, int32_t viewerRank) {
  if (personaId == 0) return 0;
  // The rank and the id must be set before the modal run, because Open and UpdateView read them.
  // The result tells the caller whether a rank or membership was changed here.
  mViewerRank = viewerRank;
  mPersonaId = personaId;
  FeRunModalBox(this, nullptr, 0);
  return mChanged;
}

// Loads the persona, then the membership, then the club, replacing what was held. The order
// matters, as the persona record says whether there is a club and which one. A failure closes the
// dialog; what was already loaded stays in the members and is freed by the destructor.
void VClubProfileDlg::Fetch() {
  FreeRecords();
  mClubId = 0;
  UpdateView(true);
  const intptr_t persona = FeGetPersonaWithWait(mPersonaId);
  if (!persona) {
    EndModal(kFeBoxFailed);
    return;
  }
  mPersona = persona;
  const uint32_t club = Le32(reinterpret_cast<const uint8_t*>(persona) + kClubPrClub);
  // A persona without a club is still shown. With no membership record the rank buttons stay off
  // and Loaded is false.
  if (club == 0) {
    UpdateView(false);
    return;
  }
  const tFeCacheDb& db = Quelm_CacheDb();
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  if (db.getClubMembership) db.getClubMembership(mPersonaId, &w);
  const bool member = Wait(&w, "kTxtCaldrevo");
  // The result is moved out of the word, both to own it and because the word is used again for the
  // club request.
  const intptr_t membership = w.exchange(0);
  if (!member || !membership || DbIsStatusCode(membership)) {
    EndModal(kFeBoxFailed);
    return;
  }
  mMembership = membership;
  DbSetStatus(&w, DB_TASK_EXECUTING);
  if (db.getClubInfo) db.getClubInfo(club, &w);
  const bool info = Wait(&w, "kTxtCaldrevo");
  const intptr_t record = w.exchange(0);
  if (!info || !record || DbIsStatusCode(record)) {
    EndModal(kFeBoxFailed);
    return;
  }
  mClub = record;
  mClubId = reinterpret_cast<const DbClubInfo*>(record)->clubId;
  UpdateView(false);
}

void VClubProfileDlg::UpdateView(bool clear) {
  if (!clear && !mPersona) return;
  const auto* p = clear ? nullptr : reinterpret_cast<const uint8_t*>(mPersona);
  Club_FillPersonaProfile(this, p, clear ? nullptr : reinterpret_cast<const DbClubInfo*>(mClub));
  const bool other = p && Le32(p + kClubPrId) != OwnPersonaId();
  EnableChild(this, mMessageId, !clear && other);
  EnableChild(this, mChatId, !clear && other);
  EnableChild(this, mViewId, !clear);
  // The promote and eject buttons need a loaded membership and somebody other than the player.
  const bool rankButtons = !clear && mMembership && other;
  const int32_t rank = MemberRank();
  if (rankButtons && mViewerRank == kClubCaptain) {
    EnableChild(this, mPromoteId, true);
    // One button serves both ways: its label says demote for an officer, and Promote passes the
    // press on to Demote by the same test.
    SetChildText(this, mPromoteId, Txt(rank == kClubOfficer ? "kTxtDemote" : "kTxtPromote"));
  } else {
    EnableChild(this, mPromoteId, false);
  }
  // A smaller number is the higher rank: a viewer of 2 may eject a 3 but not another 2. A viewer
  // rank of 0 means that the profile was opened outside the club dialog, and it ejects nobody.
  EnableChild(this, mEjectId, rankButtons && mViewerRank != 0 && mViewerRank < rank);
}

void VClubProfileDlg::Eject() {
  if (!Loaded()) return;
  // The player's rank is read afresh rather than taken from mViewerRank, which dates from the
  // opening of the profile. The cached record is not used again once the question box opens.
  const DbClubMembership* own = gFeCaches.club ? gFeCaches.club->GetMembership(kFeWaitBox, true) : nullptr;
  if (!own) return;
  const std::string name = PersonaName(reinterpret_cast<const uint8_t*>(mPersona));
  if (!(static_cast<int32_t>(Le32(own->reply + kMemRank)) < MemberRank())) {
    OkKey("kTxtNotHighToEject", "kTxtCaldrevo");
    return;
  }
  if (!Ask(Fmt("kTxtEjectConfirm", name.c_str()), "kTxtEjectingPlayer")) return;
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.eject(mClubId, mPersonaId, &w);
  if (!Wait(&w, "kTxtEjectingPlayer")) return;
  Ok(Fmt("kTxtPersonaEjected", name.c_str()), "kTxtEjectingPlayer");
  // The flag comes back through Run and makes VClubDlg::ViewMember reload. The ejected member's
  // profile closes, whereas demoting and promoting fetch it again.
  mChanged = 1;
  EndModal(kFeBoxFirst);
}

// Reached from Promote when the member is an officer. The captain's rank is checked here again.
void VClubProfileDlg::Demote() {
  if (!Loaded()) return;
  const DbClubMembership* own = gFeCaches.club ? gFeCaches.club->GetMembership(kFeWaitBox, true) : nullptr;
  if (!own || Le32(own->reply + kMemRank) != kClubCaptain) return;
  const std::string name = PersonaName(reinterpret_cast<const uint8_t*>(mPersona));
  if (!Ask(Fmt("kTxtDemoteConfirm", name.c_str()), "kTxtDemoting")) return;
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.demote(mClubId, mPersonaId, &w);
  if (!Wait(&w, "kTxtDemoting")) return;
  Ok(Fmt("kTxtPersonaDemoted", name.c_str()), "kTxtDemoting");
  mChanged = 1;
  Fetch();
}

void VClubProfileDlg::Promote() {
  if (!Loaded()) return;
  const DbClubMembership* own = gFeCaches.club ? gFeCaches.club->GetMembership(kFeWaitBox, true) : nullptr;
  if (!own || Le32(own->reply + kMemRank) != kClubCaptain) return;
  if (MemberRank() == kClubOfficer) {
    Demote();
    return;
  }
  const DbTunablesResult* t = Tunables(kFeWaitBox);
  if (!t) return;
  const auto* p = reinterpret_cast<const uint8_t*>(mPersona);
  const std::string name = PersonaName(p);
  // Compared here before any request is made: with an officer level of 5 a level 4 member is
  // refused, while level 5 passes.
  if (Le32(p + kClubPrLevel) < Le32(t->record + kTunOfficerLevel)) {
    Ok(Fmt("kTxtCannotPromote", name.c_str()), "kTxtPromoting");
    return;
  }
  DbStatusWord w{0};
  DbSetStatus(&w, DB_TASK_EXECUTING);
  gServices.promote(mClubId, mPersonaId, &w);
  // Errors are not shown by the wait, so that status 66 can have its own text below; other codes
  // go to the general error box.
  if (Wait(&w, "kTxtPromoting", false)) {
    Ok(Fmt("kTxtPersonaPromoted", name.c_str()), "kTxtPromoting");
    mChanged = 1;
    Fetch();
    return;
  }
  const intptr_t status = w.load();
  if (status == 66)
    OkKey("kTxtDB_TOO_MANY_OFFICERS_TO_PROMOTE", "kTxtPromoting");
  else
    FeShowDbStatusError(status, Txt("kTxtPromoting"), nullptr);
}

GREGISTER_CLASS(VClubProfileDlg, "VClubProfileDlg", "GDialog");

int Club_ShowProfile(uint32_t personaId, int32_t viewerRank) {
  if (personaId == 0) return 0;
  GUI* made = MakeDialog("ClubProfile", "VClubProfileDlg");
  if (!made) return 0;
  // The cast below is valid only for this class, so a section that yields another one is destroyed
  // and counts as unchanged.
  if (!made->IsA("VClubProfileDlg")) {
    GDestroyWidget(made);
    return 0;
  }
  const int changed = static_cast<VClubProfileDlg*>(made)->Run(personaId, viewerRank);
  GDestroyWidget(made);
  return changed;
}

// ---- the members page's command ----

namespace {

// Club_MemberInfo <persona id>: the members page's link to a member. Only a plain decimal id is
// taken; the enclosing club dialog shows the profile with the player's rank, or, outside one, the
// profile opens with no rank.
int MemberInfo(GScript* script, GScriptStatement* statement, int32_t) {
  // The script is stopped first, so that it doesn't run on, whichever way the command ends.
  script->Stop();
  if (!FeCommandTrusted(script)) return 1;
  const std::string arg = Str(statement->GetArg(0, script));
  uint32_t id = 0;
  if (!arg.empty()) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(arg.c_str(), &end, 10);
    // strtoll itself would accept leading blanks and a sign, hence the test of the first
    // character: " 12", "+12" and "12x" are refused and "12" is taken. The upper bound keeps the
    // cast to 32 bits from losing digits.
    if (errno != 0 || *end != '\0' || v < 0 || v > 0xFFFFFFFFLL || !std::isdigit(static_cast<unsigned char>(arg[0])))
      return 1;
    id = static_cast<uint32_t>(v);
  }
  if (id == 0) return 1;
  for (GUI* w = script; w; w = w->mParent)
    if (w->IsA("VClubDlg")) {
      // The id goes to the dialog as an event and arrives in its HandleEvent, which calls
      // ViewMember; so the dialog opens the profile itself and reloads after a change.
      w->PostEvent(kClubEventViewMember, static_cast<GEventParam>(id), 0);
      return 1;
    }
  // Rank 0 leaves promote and eject off in the profile.
  Club_ShowProfile(id, 0);
  return 1;
}

GScriptCommand gMemberInfo("Club_MemberInfo", MemberInfo);

}  // namespace
