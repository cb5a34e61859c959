/*
 * Leads a player into the club screens: a pending notice first, then invitations, then either the
 * club dialog or the one for players without a club. Club_ProcessNotices drives this order, and
 * the dialogs answer through their modal result, where kFeBoxSecond means an invitation was
 * refused and kFeBoxThird that a club was joined or created. Requests go out through gServices
 * with a status word that Wait blocks on. The cached persona is shared state: joining or creating
 * a club invalidates it, and Persona must be called again before PersonaClub can show the new
 * club.
 */
#include "screens/clubentry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "db/dbclubs.h"
#include "db/dblists.h"
#include "db/dbserver.h"
#include "frontend/feformat.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/gedittext.h"
#include "gui/ghdocument.h"
#include "gui/gmanager.h"
#include "screens/clubs.h"
#include "shell/gmesetup.h"

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr uint32_t kClubIndexKey = 9;
constexpr uint32_t kMembersPageKey = 10;
// The persona record's accepts-club-invitations byte (non-zero: accepts).
constexpr size_t kAcceptsInvitesAt = 169;
// One less than the field, which leaves room for the terminating zero in the record.
constexpr uint32_t kNameMax = kDbClubNameSize - 1;
constexpr uint32_t kDescriptionMax = kDbClubDescriptionSize - 1;

// Filled by position, so the entries must stay in the order of the struct's fields.
const tClubEntryServices kRealServices = {
    DbTakeClubNotice,
    DbGetClubList,
    DbFreeClubList,
    DbAnswerClubInvite,
    DbSetClubInvitesBlocked,
    [](const uint8_t* record, DbStatusWord* w) { DbCreateClub(record, w); },
    DbFreeCreateClubResult,
    [] { GmeSetup_SavePlayerOptions(nullptr); },
};
const tClubEntryServices* gServices = &kRealServices;

int32_t TextId(const char* key) { return GFindTextId(key); }
std::string TextOf(const char* key) {
  const GString text = FeTextById(TextId(key));
  return text.GetText() ? text.GetText() : "";
}

void OkBox(const std::string& text, const char* titleKey) {
  FeMessageBox(kFeBoxOk, GString(text.c_str()), FeTextById(TextId(titleKey)));
}

std::string Money(int32_t amount) {
  const GString text = FeFormatMoney(amount, 1);
  return text.GetText() ? text.GetText() : "";
}

// A game text used as a format with one text argument; the bare text when its conversions do not
// suit (a translation's fault must not hide the message).
std::string WithText(const char* key, const std::string& argument) {
  const std::string format = TextOf(key);
  const std::optional<std::string> out = FeFormatChecked(format.c_str(), argument.c_str());
  return out ? *out : format;
}

// Fetches the persona behind a wait box if needed. Null means that there is no cache or the fetch
// gave nothing, so callers have to test it.
PersonaRecord* Persona() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitBox, false) : nullptr; }
// Reads the cached field without fetching, so after an invalidation it needs a successful Persona
// call first.
uint32_t PersonaClub() { return gFeCaches.persona ? gFeCaches.persona->clubId : 0; }
bool AcceptsInvitations(const PersonaRecord* record) {
  return reinterpret_cast<const uint8_t*>(record)[kAcceptsInvitesAt] != 0;
}

GUI* CurrentPageWidget() { return GGetWidget(VInterface::GetCurrentId()); }

// Without a parent the current page becomes the owner; with neither there is no dialog and the
// result is null.
GUI* CreateDialog(const char* instance, const char* className, GUI* parent) {
  GUI* owner = parent ? parent : CurrentPageWidget();
  if (!owner || !instance) return nullptr;
  return GCreateWidget(GString(kDialogFile), GString(instance), GString(className), owner);
}

// The search starts at the widget's parent, so a dialog passed in finds the one around it and not
// itself.
GUI* ParentDialog(GUI* widget) {
  for (GUI* w = widget ? widget->mParent : nullptr; w; w = w->mParent)
    if (w->IsA("GDialog")) return w;
  return nullptr;
}

// Waits for a request with the wait box; the word's block, or 0 after a failure (shown when asked).
bool Wait(DbStatusWord* w, const char* titleKey, bool showErrors) {
  // Tells just success or failure; callers that need the block read it from the word with load.
  return FeWaitForRequest(w, TextId("kTxtPleaseWait"), TextId(titleKey), showErrors ? 1 : 0, nullptr) != 0;
}

// Strips the space character alone, not tabs or line breaks. In "  Red Car " the first and last
// kept positions are 2 and 8, so 7 characters remain, the inner space among them.
std::string TrimSpaces(const char* text) {
  std::string s = text ? text : "";
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

std::string FieldText(GUI* field) {
  const char* t = field ? field->GetText().GetText() : nullptr;
  return t ? t : "";
}

// ---- invitations ----

int Club_AnswerInvitation(GUI* button, bool accept) {
  GUI* dialog = ParentDialog(button);
  if (!dialog) return 0;
  const auto clubId = static_cast<uint32_t>(button->mUserData);
  DbStatusWord w{0};
  gServices->answerClubInvite(clubId, accept ? 1 : 0, &w);
  // A failed answer keeps the dialog for another try.
  if (!Wait(&w, "kTxtClubs", true)) return 0;
  if (accept) {
    // Joining changes both the persona's club and the club data, so both caches are dropped before
    // the dialog closes and its callers read them again.
    if (gFeCaches.persona) gFeCaches.persona->Invalidate(dialog->mID);
    if (gFeCaches.club) gFeCaches.club->Invalidate(dialog->mID);
    dialog->EndModal(kFeBoxThird);
  } else {
    dialog->EndModal(kFeBoxSecond);
  }
  return 0;
}

int Club_AcceptInvitation(GUI* button, int32_t, GEventParam, GEventParam) { return Club_AnswerInvitation(button, true); }
int Club_RefuseInvitation(GUI* button, int32_t, GEventParam, GEventParam) { return Club_AnswerInvitation(button, false); }

// Offers the invitations of the list in order; stops at the first not refused.
void OfferInvitations(const DbListResult* list) {
  const auto* entries = static_cast<const uint8_t*>(list->entries);
  for (uint32_t i = 0; i < list->count && entries; ++i) {
    if (FeIsPageEnding()) return;
    const uint8_t* e = entries + static_cast<size_t>(i) * kDbClubListEntrySize;
    uint32_t clubId = 0;
    // Builds the little-endian id from its highest byte down: 2C 01 00 00 gives 0x0000012C, which
    // is 300. The name follows at byte 4 and is cut at the field's size, so it need not be
    // terminated.
    for (int b = 3; b >= 0; --b) clubId = (clubId << 8) | e[b];
    const char* name = reinterpret_cast<const char*>(e + 4);
    const std::string clubName(name, strnlen(name, kDbClubNameSize - 1));
    // False covers an accepted invitation, a dialog closed without an answer and one that could
    // not be made; in these cases the remaining clubs are not offered.
    if (!Club_ShowInvitation(clubId, clubName.c_str())) return;
  }
}

void AskAboutInvitations() {
  if (FeMessageBoxById(kFeBoxYesNo, TextId("kTxtYouveBeenInvited"), TextId("kTxtClubs")) != kFeBoxFirst) return;
  DbStatusWord w{0};
  gServices->getClubList(&w);
  if (Wait(&w, "kTxtClubs", true)) {
    const intptr_t v = w.load();
    // A finished request can leave a status code in the word, which must not be used as a pointer.
    if (!DbIsStatusCode(v)) {
      const auto* list = reinterpret_cast<const DbListResult*>(v);
      if (list->count == 0) {
        gServices->takeClubNotice(1);
        FeMessageBoxById(kFeBoxOk, TextId("kTxtNoInviteDisbanded"), TextId("kTxtClubs"));
      } else {
        OfferInvitations(list);
      }
    }
  }
  // Comes after the offers, because OfferInvitations reads its entries straight from this block.
  gServices->freeClubList(w.load());
}

// ---- creation ----

int Club_CreateDialogEvent(GUI* dialog, int32_t type, GEventParam a, GEventParam) {
  GUI* name = dialog->FindChild("<NAME>");
  if (!name) return 0;
  if (type == GEVENT_IDLE) {
    if (GUI* ok = dialog->FindChild("<OK>")) {
      // Tests the untrimmed text, so a name of spaces enables OK and is caught at exit.
      const bool on = !FieldText(name).empty();
      if (ok->IsEnabled() != on) ok->Enable(on ? 1 : 0);
    }
    return 0;
  }
  GUI* desc = dialog->FindChild("<DESC>");
  if (type != GEVENT_EXIT || static_cast<int32_t>(a) != kFeBoxFirst || !desc) return 0;
  std::string clubName = TrimSpaces(FieldText(name).c_str());
  std::string description = TrimSpaces(FieldText(desc).c_str());
  clubName.resize(std::min<size_t>(clubName.size(), kNameMax));
  description.resize(std::min<size_t>(description.size(), kDescriptionMax));
  name->SetText(GString(clubName.c_str()));
  desc->SetText(GString(description.c_str()));
  // A name of spaces only: the dialog stays, the player sees the emptied field.
  if (clubName.empty()) return 1;
  // Starts zeroed: two bytes that stay 0, the name field, then the description. As both texts were
  // cut to one less than their fields, each keeps a terminating zero.
  std::array<uint8_t, kDbClubRecordSize> record{};
  std::memcpy(record.data() + 2, clubName.data(), clubName.size());
  std::memcpy(record.data() + 2 + kDbClubNameSize, description.data(), description.size());
  DbStatusWord w{0};
  gServices->createClub(record.data(), &w);
  // After a failed request the dialog stays with its text, so the player can try again.
  if (!Wait(&w, "kTxtCaldrevo", true)) return 1;
  gServices->freeCreateClubResult(w.load());
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(dialog->mID);
  return 0;
}

// Runs the creation dialog on top of the no-club dialog. On success it ends the outer one with
// kFeBoxThird, from which Club_ShowNoClub reports a new club.
int Club_CreatePressed(GUI* button, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !button) return 0;
  if (!Club_CreateClub()) return 0;
  if (gFeCaches.persona) gFeCaches.persona->Invalidate(button->mID);
  if (gFeCaches.club) gFeCaches.club->Invalidate(button->mID);
  if (GUI* dialog = ParentDialog(button)) dialog->EndModal(kFeBoxThird);
  return 0;
}

// ---- the club index frame ----

int Club_OpenIndex(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GHFrame")) return 0;
  const char* address = Quelm_GetUrl(kClubIndexKey);
  const std::string page = address ? std::string(address, strnlen(address, kDbUrlEntrySize - 4)) : std::string();
  static_cast<GHFrame*>(widget)->mDefaultPage = GString(page.c_str());
  return 0;
}

GEventHook gHooks[] = {
    {"GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "Club_OpenIndex", Club_OpenIndex},
};

}  // namespace

// Stores the pointer itself, so the table passed in must stay alive while it is in use; null
// restores the real services.
void ClubEntry_SetServices(const tClubEntryServices* services) { gServices = services ? services : &kRealServices; }

// Maps 1 to 4 onto the table, so 3 gives "kTxtNotifyEjected". Other values, 0 among them, give
// null.
const char* Club_NoticeTextKey(int32_t notice) {
  static const char* const kKeys[4] = {"kTxtNotifyPromotion", "kTxtNotifyDemotion", "kTxtNotifyEjected",
                                       "kTxtNotifyDisbanded"};
  return notice >= 1 && notice <= 4 ? kKeys[notice - 1] : nullptr;
}

GUI* Club_CreateGDialog(const char* instance, GUI* parent) { return CreateDialog(instance, "GDialog", parent); }
GUI* Club_CreateProfileDlg(const char* instance, GUI* parent) {
  return CreateDialog(instance, "VClubProfileDlg", parent);
}

// Gets the club data first, behind a wait box, so the dialog does not open without it.
void Club_OpenClubDialog() {
  if (!gFeCaches.club || !gFeCaches.club->GetClub(kFeWaitBox, false)) return;
  Club_OpenDialog();
}

// Returns true when the caller may go on to the next invitation: after a refusal, or at once for
// club id 0, which shows nothing.
bool Club_ShowInvitation(uint32_t clubId, const char* clubName) {
  if (clubId == 0) return true;
  GUI* dialog = Club_CreateGDialog("ClubInvitation", nullptr);
  if (!dialog) return false;
  if (GUI* name = dialog->FindChild("<NAME>")) name->SetText(GString(clubName ? clubName : ""));
  GUI* html = dialog->FindChild("<HTML>");
  if (html && html->IsA("GHFrame")) {
    const std::optional<std::string> address = Quelm_FormatUrl(kMembersPageKey, clubId);
    if (address && !address->empty()) static_cast<GHFrame*>(html)->Navigate(GString(address->c_str()));
  }
  const struct {
    const char* name;
    GEventHandler handler;
  } kButtons[] = {{"<ACCEPT>", Club_AcceptInvitation}, {"<REFUSE>", Club_RefuseInvitation}};
  for (const auto& b : kButtons)
    if (GUI* button = dialog->FindChild(b.name)) {
      button->AddHandler(BEVENT_PRESSED, b.handler);
      // Hands the club id to the button handlers, which get no other word of which invitation is
      // shown.
      button->mUserData = static_cast<intptr_t>(clubId);
    }
  const int32_t result = FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
  return result == kFeBoxSecond;
}

// Checks level, then cash, then that the persona has no club, and asks for confirmation before the
// dialog opens. The first two explain themselves in a box; an existing club ends it silently.
bool Club_CreateClub() {
  const PersonaRecord* record = Persona();
  if (!record) return false;
  int32_t fee = 0, level = 0;
  Quelm_GetClubTunables(&fee, &level, nullptr);
  if (gFeCaches.persona->level < level) {
    const std::optional<std::string> text = FeFormatChecked("You must be level %d to create a club.", level);
    OkBox(text ? *text : std::string(), "kTxtCreateClub");
    return false;
  }
  if (gFeCaches.persona->GetCash(kFeWaitBox, false) < fee) {
    const std::optional<std::string> text =
        FeFormatChecked("You do not have sufficient funds to pay the %s club creation fee.", Money(fee).c_str());
    OkBox(text ? *text : std::string(), "kTxtCreateClub");
    return false;
  }
  if (PersonaClub() != 0) return false;
  if (FeMessageBox(kFeBoxYesNo, GString(WithText("kTxtVerifyClubCreate", Money(fee)).c_str()),
                   FeTextById(TextId("kTxtCreateClub"))) != kFeBoxFirst)
    return false;
  GUI* dialog = Club_CreateGDialog("CreateClub", nullptr);
  if (!dialog) return false;
  if (GUI* name = dialog->FindChild("<NAME>"); name && name->IsA("GEditText")) {
    static_cast<GEditText*>(name)->mFilter = FILTER_LEADINGWHITESPACE | FILTER_HTMLTOKENS;
    static_cast<GEditText*>(name)->mMaxChars = kNameMax;
  }
  if (GUI* desc = dialog->FindChild("<DESC>"); desc && desc->IsA("GEditText")) {
    static_cast<GEditText*>(desc)->mFilter = FILTER_HTMLTOKENS;
    static_cast<GEditText*>(desc)->mMaxChars = kDescriptionMax;
  }
  // Both events share one handler. It has to be attached before the modal run, since the request
  // is sent from the exit event and not after the dialog has closed.
  dialog->AddHandler(GEVENT_IDLE, Club_CreateDialogEvent);
  dialog->AddHandler(GEVENT_EXIT, Club_CreateDialogEvent);
  const int32_t result = FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
  return result == kFeBoxFirst;
}

bool Club_ShowNoClub() {
  const PersonaRecord* record = Persona();
  if (!record) return false;
  // The switch reads "refuse invitations": checked while the persona does not accept them, and its
  // state goes to the server as the blocked flag.
  const int refusing = AcceptsInvitations(record) ? 0 : 1;
  int32_t fee = 0;
  Quelm_GetClubTunables(&fee, nullptr, nullptr);
  GUI* dialog = Club_CreateGDialog("NoClub", nullptr);
  if (!dialog) return false;
  if (GUI* needs = dialog->FindChild("<REQUIRES>")) needs->SetText(GString(WithText("kTxtClubRequirements", Money(fee)).c_str()));
  if (GUI* create = dialog->FindChild("<CREATE>"); create && create->IsA("GButton"))
    create->AddHandler(BEVENT_PRESSED, Club_CreatePressed);
  GUI* disallow = dialog->FindChild("<DISALLOW>");
  if (disallow && disallow->IsA("GButton")) static_cast<GButton*>(disallow)->SetCheck(refusing);
  const int32_t result = FeRunModalBox(dialog, nullptr, 0);
  // Read after the modal run but before the dialog is destroyed, as the switch goes with it.
  disallow = dialog->FindChild("<DISALLOW>");
  if (disallow && disallow->IsA("GButton")) {
    const int checked = static_cast<GButton*>(disallow)->mChecked ? 1 : 0;
    // Sends the setting just when it differs from the state at opening. If the persona refused at
    // first (1) and the box is now clear (0), a 0 goes out.
    if (checked != refusing) {
      DbStatusWord w{0};
      gServices->setClubInvitesBlocked(checked, &w);
      if (Wait(&w, "kTxtCaldrevo", true) && gFeCaches.persona) gFeCaches.persona->Invalidate(dialog->mID);
    }
  }
  GDestroyWidget(dialog);
  return result == kFeBoxThird;
}

// Runs in a fixed order, and since its boxes can take a while, it tests for an ending page before
// opening the larger dialogs.
void Club_ProcessNotices() {
  const auto notice = static_cast<int32_t>(gPlayerOptions.clubNotify);
  if (const char* key = Club_NoticeTextKey(notice))
    FeMessageBoxById(kFeBoxOk, TextId(key), TextId("kTxtCaldrevo"));
  // Cleared and saved after the box, so the notice is not shown again on the next visit. An
  // unknown non-zero value shows no box but is cleared as well.
  if (notice != 0) {
    gPlayerOptions.clubNotify = eClubNotify{0};
    gServices->savePlayerOptions();
  }
  if (gFeCaches.club) gFeCaches.club->Invalidate(VInterface::GetCurrentId());
  if (const PersonaRecord* record = Persona()) {
    // The order of the tests matters: takeClubNotice is not called for a persona that refuses
    // invitations.
    if (AcceptsInvitations(record) && gServices->takeClubNotice(0) && PersonaClub() == 0) AskAboutInvitations();
  }
  if (FeIsPageEnding()) return;
  // Accepting an invitation dropped the cached persona, so it is fetched again before its club is
  // read.
  if (!Persona()) return;
  if (PersonaClub() != 0) {
    Club_OpenClubDialog();
    return;
  }
  // Persona has to stand between the two: it reloads what the creation invalidated, and
  // PersonaClub then reads the new club id.
  if (Club_ShowNoClub() && Persona() && PersonaClub() != 0) Club_OpenClubDialog();
}
