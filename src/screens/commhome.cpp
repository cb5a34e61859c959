/*
 * Keeps one HTML frame on the address of the chosen section and ties the page's buttons and title
 * to that frame. A section press or CommunityHome_Open stores the section and club id in file
 * variables, then ShowSection either re-addresses the live frame or goes to the page, whose frame
 * reads the same variables when it begins. The variables therefore have to be set before
 * ShowSection runs. The frame is remembered by widget id and looked up again for each use; the
 * history buttons and the title poll it on idle events.
 */
#include "screens/commhome.h"

#include <cstring>
#include <optional>
#include <string>

#include "db/dblists.h"
#include "frontend/fepages.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/gclass.h"
#include "gui/ghdocument.h"
#include "gui/gmanager.h"
#include "gui/gui.h"
#include "shell/gmesetup.h"

namespace {

constexpr const char* kPageName = "CommHome";
constexpr uint32_t kClubIndexKey = 9;
constexpr uint32_t kStandingsKey = 20;
// The cursor over an enabled history button: the pointing hand.
constexpr int32_t kHistoryCursor = 13;

// The server's address table: section by section.
constexpr uint32_t kSectionKeys[kCommHomeSections] = {23, 27, 26, 24, kClubIndexKey, 1, kStandingsKey, 25};

uint32_t gCommHomeFrame = 0;
int gCommHomeSection = kCommHomeHeadlines;
// Club id waiting for the next showing of the club index; 0 means the plain index.
int gCommHomeClubId = 0;

// A plain address of the table (no format): bounded by its entry, empty without it.
std::string PlainUrl(uint32_t key) {
  // The text is cut at the entry size less 4, so an entry without a terminator is not read past
  // that point.
  const char* address = Quelm_GetUrl(key);
  return address ? std::string(address, strnlen(address, kDbUrlEntrySize - 4)) : std::string();
}

// Null when no frame is recorded, when the widget is gone or when it is of another class, so
// callers test the result instead of holding a pointer.
GHFrame* Frame() {
  GUI* w = gCommHomeFrame ? GGetWidget(gCommHomeFrame) : nullptr;
  return w && w->IsA("GHFrame") ? static_cast<GHFrame*>(w) : nullptr;
}

std::string PlayerName() {
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  return std::string(slot.name, strnlen(slot.name, sizeof slot.name));
}

// Sets the frame's address for the current section; the same address again loads nothing.
void SetFrameAddress() {
  GHFrame* frame = Frame();
  if (!frame) return;
  const uint32_t club = gFeCaches.persona ? gFeCaches.persona->clubId : 0;
  // Built before the pending club id is cleared below, since the club index address needs it.
  const std::string address = CommunityHome_Address(gCommHomeSection, gCommHomeClubId, PlayerName().c_str(), club);
  // The club id was for this showing only.
  if (gCommHomeSection == kCommHomeClubIndex) gCommHomeClubId = 0;
  frame->mDefaultPage.Empty();
  // A section without an address leaves the page already loaded in the frame; just the default
  // page has been emptied.
  if (address.empty()) return;
  const char* current = frame->mURL.GetText();
  // Compares the text, not the pointers. After the index was shown for club 42, pressing its
  // button gives an address without the club suffix, which differs and loads.
  if (current && address == current) return;
  frame->Navigate(GString(address.c_str()));
}

// On the page the frame exists and can be re-addressed directly; elsewhere the page change leads
// to CommunityHome_URL, which does it once the new frame begins.
void ShowSection() {
  if (FeIsOnPage(kPageName, 0))
    SetFrameAddress();
  else
    FeGotoPage(kPageName, 0, 1);
}

// ---- the page's handlers ----

int FrameDestroyed(GUI* frame, int32_t, GEventParam, GEventParam) {
  // A frame that is no longer the recorded one leaves the state alone, so its late end cannot wipe
  // the id of a newer frame.
  if (frame->mID == gCommHomeFrame) {
    gCommHomeFrame = 0;
    gCommHomeClubId = 0;
  }
  return 0;
}

int CommunityHome_URL(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GHFrame")) return 0;
  // Recorded before SetFrameAddress, which finds the frame through this id.
  gCommHomeFrame = widget->mID;
  widget->AddHandler(GEVENT_DESTROY, FrameDestroyed);
  SetFrameAddress();
  return 0;
}

// The history buttons: Prev goes to the next older page of the frame, Next to the next newer one
// (the frame's history counts its newest page first).
template <bool kOlder>
int HistoryStep(GUI* button, int32_t type, GEventParam, GEventParam) {
  GHFrame* frame = Frame();
  // Worked out anew for each event, so a press is checked against the history as it stands and not
  // against the button's last idle state.
  const bool can = frame && (kOlder ? frame->CanGoBack() : frame->CanGoForward());
  switch (type) {
    case GEVENT_IDLE: button->Enable(can ? 1 : 0); return 0;
    case BEVENT_PRESSED:
      if (can) kOlder ? frame->Back() : frame->Forward();
      return 0;
    case GEVENT_SETCURSOR:
      if (button->IsEnabled()) {
        button->SetCursor(kHistoryCursor);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// The hook table reaches the button at its begin event; the three events that matter afterwards
// are attached here to one shared handler.
template <bool kOlder>
int HistoryBegin(GUI* button, int32_t, GEventParam, GEventParam) {
  if (!button) return 0;
  button->AddHandler(BEVENT_PRESSED, HistoryStep<kOlder>);
  button->AddHandler(GEVENT_IDLE, HistoryStep<kOlder>);
  button->AddHandler(GEVENT_SETCURSOR, HistoryStep<kOlder>);
  return 0;
}

int CommunityHome_Title(GUI* widget, int32_t, GEventParam, GEventParam) {
  GHFrame* frame = Frame();
  if (!widget || !frame) return 0;
  const char* now = widget->GetText().GetText();
  const char* title = frame->mPageTitle.GetText();
  // Runs on each idle event, so the text is set just when it differs; a null text counts as empty
  // on both sides.
  if (std::strcmp(now ? now : "", title ? title : "") != 0) widget->SetText(frame->mPageTitle);
  return 0;
}

// One instance per button, because the handler receives no section of its own. Clearing the club
// id makes the club index button show the index without a club.
template <int kSection>
int SectionPressed(GUI*, int32_t, GEventParam, GEventParam) {
  gCommHomeSection = kSection;
  gCommHomeClubId = 0;
  ShowSection();
  return 0;
}

int Gazette_URL(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GHFrame")) return 0;
  // Sets the default page only; unlike the community frame, nothing here navigates or records the
  // widget.
  static_cast<GHFrame*>(widget)->mDefaultPage = GString(PlainUrl(kGazetteUrlKey).c_str());
  return 0;
}

// Each row pairs a widget class and event with a named handler, and the template argument picks
// the direction or section. A new section needs a row here as well as a key in kSectionKeys.
GEventHook gHooks[] = {
    {"GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "CommunityHome_URL", CommunityHome_URL},
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "CommunityHome_Prev", HistoryBegin<true>},
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "CommunityHome_Next", HistoryBegin<false>},
    {"GWidget", "GEVENT_IDLE", GEVENT_IDLE, "CommunityHome_Title", CommunityHome_Title},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_Headlines", SectionPressed<kCommHomeHeadlines>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_ClubNews", SectionPressed<kCommHomeClubNews>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_Commerce", SectionPressed<kCommHomeCommerce>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_Competitions", SectionPressed<kCommHomeCompetitions>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_ClubIndex", SectionPressed<kCommHomeClubIndex>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_PlayerStats", SectionPressed<kCommHomePlayerStats>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_Standings", SectionPressed<kCommHomeStandings>},
    {"GWidget", "BEVENT_PRESSED", BEVENT_PRESSED, "CommunityHome_TechNews", SectionPressed<kCommHomeTechNews>},
    {"GHFrame", "GEVENT_BEGIN", GEVENT_BEGIN, "Gazette_URL", Gazette_URL},
};

}  // namespace

uint32_t CommunityHome_SectionKey(int section) {
  // 0 stands for no key, which CommunityHome_Address turns into an empty address.
  return section >= 0 && section < kCommHomeSections ? kSectionKeys[section] : 0;
}

std::string CommunityHome_Address(int section, int clubId, const char* personaName, uint32_t personaClubId) {
  const uint32_t key = CommunityHome_SectionKey(section);
  if (key == 0) return {};
  // The standings entry is a format taking name and club id, so it goes through the formatter; the
  // other entries are used as they stand.
  if (section == kCommHomeStandings) {
    // The name goes in plain: the formatter percent-encodes it, once.
    const std::optional<std::string> address =
        Quelm_FormatUrl(key, personaName ? personaName : "", static_cast<int32_t>(personaClubId));
    return address ? *address : std::string();
  }
  std::string address = PlainUrl(key);
  // For club 42 the address ends in "&clubID=42". The suffix starts with "&", so the table's
  // address has to carry a query already. An empty address stays empty, which SetFrameAddress
  // relies on.
  if (section == kCommHomeClubIndex && clubId != 0 && !address.empty()) address += "&clubID=" + std::to_string(clubId);
  return address;
}

int CommunityHome_Open(int section, int clubId) {
  // Returns before anything is stored, so a bad section leaves the current section and pending
  // club id as they were.
  if (section < 0 || section >= kCommHomeSections) return 0;
  gCommHomeSection = section;
  gCommHomeClubId = clubId;
  ShowSection();
  return 0;
}

uint32_t CommunityHome_FrameId() { return gCommHomeFrame; }
int CommunityHome_Section() { return gCommHomeSection; }
int CommunityHome_PendingClubId() { return gCommHomeClubId; }
void CommunityHome_Reset() {
  gCommHomeFrame = 0;
  gCommHomeSection = kCommHomeHeadlines;
  gCommHomeClubId = 0;
}
