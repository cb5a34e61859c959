// The navigation frame's handlers and the little state they keep for the whole run: the blinks,
// the player-list switch, the notice tag and its dismissed kinds, and the contact watcher.
#include "frontend/lframe.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <unordered_map>

#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "db/dbserver.h"
#include "frontend/feformat.h"
#include "frontend/fei.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "frontend/fetutor.h"
#include "frontend/fehelp.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vanim.h"
#include "gui/gmanager.h"
#include "frontend/vwidgets.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gmenu.h"
#include "gui/gplatform.h"
#include "gui/gproperty.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "host/cq.h"
#include "online/directchat.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "netplay/persona.h"
#include "online/session.h"
#include "shell/gmesetup.h"

namespace {

// ---- state kept for the run ----

constexpr int32_t kWatchTicks = 15360;  // two minutes of the 128 Hz platform timer

// The blink has two measures: its whole length is clock time (end), while each hidden or shown
// phase is counted in idle passes (counter), so the phase length follows the idle rate.
struct tCashBlink {
  bool active = false;
  double end = 0.0;  // seconds
  bool toggle = false;
  int32_t counter = 15;
};

// Handlers are plain functions and get a new widget on each page, so what must outlast a page is
// kept here. Widgets are held by id and looked up at each use; an id of 0 means there is none.
struct tState {
  tCashBlink cash;
  int32_t carBlinkTicks = 0;
  bool carBlinkToggle = false;
  int32_t playerListOpen = 0;
  uint32_t playerListId = 0;
  int32_t notice = 0;  // 0 none, 1 new mail, 2 trade request, 3 club invitation
  uint32_t noticeTextId = 0;
  uint32_t noticeButtonId = 0;
  bool dismissed[4] = {};
  int32_t nextScan = 0;
  int32_t nextMailCheck = 0;
  int32_t nextBlink = 0;
  bool mailNoticePosted = false;
  bool chatNoticePosted = false;
};
// Shared by the handlers below without any locking. LFrame_Reset puts it back to these defaults in
// one assignment, so a new field needs a sensible default value.
tState gState;

tLFrameScreenHooks gScreenHooks{};
tLFrameOnline gOnline{};
bool gOnlineSet = false;

// Idle handlers name their texts on every pass; finding a key walks the whole key table, so each
// key's id is remembered (ids do not change with the language). Keys are the frame's literals.
int32_t TextId(const char* key) {
  // The map compares key addresses, not characters, so a key must be a string literal or live as
  // long as the program. The same text at two addresses merely takes two entries. An id of 0, a
  // key not found, is not remembered and is searched for again at the next call.
  static std::unordered_map<const char*, int32_t> ids;
  const auto it = ids.find(key);
  if (it != ids.end()) return it->second;
  const int32_t id = gFeTextProvider.FindTextId(key);
  if (id) ids.emplace(key, id);
  return id;
}
GString Text(const char* key) { return FeTextById(TextId(key)); }
// A std::string must not be built from a null pointer, so a GString without text becomes the empty
// string here.
std::string Plain(const GString& s) { return s.GetText() ? s.GetText() : ""; }

int32_t NowTicks() { return gplat::TIMER_getticks(); }
// A timer rate of zero or less falls back to 128 ticks a second, which also avoids a division by
// zero. For example, 384 ticks at 128 Hz give 3.0 seconds.
double NowSeconds() {
  const int32_t rate = gplat::TIMER_getrate();
  return static_cast<double>(NowTicks()) / (rate > 0 ? rate : 128);
}

// Reads byte by byte because record fields may stand at odd offsets, such as the contact's level
// at 141, where a direct 16-bit read could be misaligned. The bytes 0x34 0x12 give 0x1234 on any
// machine.
uint16_t Le16At(const void* record, size_t offset) {
  const auto* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32At(const void* record, size_t offset) {
  const auto* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// The counterpart of Le32At: the lowest byte goes first, so 0x0102 is stored as 02 01 00 00.
void Put32At(void* record, size_t offset, uint32_t v) {
  auto* p = static_cast<uint8_t*>(record) + offset;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A non-null result also proves that gFeCaches.persona is set; LFrame_ProfileCash relies on this
// when it goes on to use the cache directly.
PersonaRecord* Persona() { return gFeCaches.persona ? gFeCaches.persona->Get(0, true) : nullptr; }
// As with Persona, a record returned here means the car cache exists, so callers may then read its
// ratings without another test.
CarRecord* Car(int kind) { return gFeCaches.car ? gFeCaches.car->Get(kind, true) : nullptr; }
bool CarPending() { return gFeCaches.car && gFeCaches.car->IsPending(); }

// A car the workshop calls broken: parts missing or a part worn out.
bool IsBroken(const CarRecord* car) { return car && (car->state == 2 || car->state == 3); }
// The plain average of the three ratings, so 0.2, 0.4 and 0.6 give 0.4. It is 0 without a car
// cache.
float MeanRating() {
  if (!gFeCaches.car) return 0.0f;
  const float* r = gFeCaches.car->ratings;
  return (r[0] + r[1] + r[2]) / 3.0f;
}

// Without the hook the name is empty, and each caller decides what to show in that case.
std::string RaceTypeNameOfLobby(uint32_t lobbyId) {
  return gScreenHooks.lobbyRaceTypeName ? gScreenHooks.lobbyRaceTypeName(lobbyId) : std::string();
}

// Tells whether the interface description has the page, so that a button can say "not available"
// instead of going to a page that cannot be built. For "Workshop" the section looked for is
// "Workshop.FEInterface". The file is opened anew at each call, so this suits button presses
// rather than idle passes.
bool PageDescribed(const char* name) {
  GPropertyFile file("System\\GInterface.gui");
  const std::string section = std::string(name) + ".FEInterface";
  return file.HasSection(section.c_str()) != 0;
}

void NotAvailable() { FeMessageBoxById(1, TextId("kTextErrorNotAvail"), TextId("kTxtCaldrevo")); }

// Ask before leaving for the login: 1 when the player took the first choice.
bool ConfirmDisconnect() {
  return FeMessageBoxById(4, TextId("kTxtDisconnect"), TextId("kTxtCaldrevo")) == kFeBoxFirst;
}

// A checked cast: null for a null widget as well as for one of another class, so a single test in
// the handler covers a handler attached to the wrong kind of widget.
VButton* AsVButton(GUI* widget) { return widget && widget->IsA("VButton") ? static_cast<VButton*>(widget) : nullptr; }
GButton* AsButton(GUI* widget) { return widget && widget->IsA("GButton") ? static_cast<GButton*>(widget) : nullptr; }

void SetToolTip(GUI* widget, const GString& tip) { widget->mToolTip = tip; }

// Idle handlers call this on every pass, so Show is called only when the state really changes.
// EnableIf does the same for Enable.
void ShowIf(GUI* widget, bool show) {
  if ((widget->IsVisible() != 0) != show) widget->Show(show ? 1 : 0);
}
void EnableIf(GUI* widget, bool enable) {
  if ((widget->IsEnabled() != 0) != enable) widget->Enable(enable ? 1 : 0);
}

// ---- the profile panel ----

// The fields filled from the persona record: hidden until a pass has the record, hidden again
// when the persona changes so that the next pass fills them anew.
int ProfileField(GUI* widget, int32_t type, GEventHandler self, void (*fill)(GUI*, const PersonaRecord*)) {
  if (!widget || !widget->IsA("GText")) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, self);
      widget->AddHandler(kFeEventPersonaChanged, self);
      widget->Show(0);
      return 0;
    case kFeEventPersonaChanged: widget->Show(0); return 0;
    case GEVENT_IDLE: {
      // Visibility doubles as the mark that the field is filled, so the record is asked for only
      // while the field is hidden. Code that shows such a field by other means would stop it from
      // being filled.
      if (widget->IsVisible()) return 0;
      const PersonaRecord* record = Persona();
      if (!record) return 0;
      fill(widget, record);
      widget->Show(1);
      return 0;
    }
    default: return 0;
  }
}

// The condition indicators: frame 0 a car as new, the last frame a wreck.
int ConditionIndicator(GUI* widget, int rating) {
  if (!widget || !widget->IsA("GAnimImage")) return 0;
  const tCarRef active = GmeSetup_ActiveCar();
  if (active.IsEmpty() || CarPending() || !Car(0)) {
    ShowIf(widget, false);
    return 0;
  }
  const int32_t frames = static_cast<int32_t>(widget->DispatchEvent(AIEVENT_GETFRAMECOUNT, 0, 0));
  float value = gFeCaches.car->ratings[rating];
  // Any comparison with NaN is false, so the negated test catches NaN together with negative
  // values; a plain "value < 0" would let NaN through to lround.
  if (!(value >= 0.0f)) value = 0.0f;  // NaN as well
  if (value > 1.0f) value = 1.0f;
  // With no frames reported the frame stays 0; without the guard, frames - 1 would turn negative.
  const int32_t frame = frames > 0 ? static_cast<int32_t>(std::lround(static_cast<float>(frames - 1) * (1.0f - value))) : 0;
  widget->DispatchEvent(AIEVENT_SETFRAME, frame, 0);
  ShowIf(widget, true);
  return 0;
}

// ---- the frame menus ----

int MakeMenu(GUI* widget, int table) {
  if (!widget || !widget->IsA("GMenu")) return 0;
  if (gLFrameMenuHooks.build) gLFrameMenuHooks.build(static_cast<GMenu*>(widget), table);
  widget->Enable(0);
  widget->Show(0);
  return 0;
}

// ---- the notice tag ----

bool TradePending() { return gScreenHooks.tradeIsRequestPending && gScreenHooks.tradeIsRequestPending(); }

// The services are fetched through gOnline at each use and not kept, since a session may come or
// go between two idle passes. Null means the service is not there now, and callers skip their
// step.
INet_Mail* Mail() { return gOnline.mail ? gOnline.mail() : nullptr; }
INet_Contacts* Contacts() { return gOnline.contacts ? gOnline.contacts() : nullptr; }
cTQN_DirectChat* DirectChat() { return gOnline.directChat ? gOnline.directChat() : nullptr; }
bool NewMail() {
  INet_Mail* mail = Mail();
  return mail && mail->HasNewMail(0) != 0;
}

// ---- the contact watcher ----

// Contact record fields by byte offset.
constexpr size_t kCKey = 0, kCName = 4, kCOnline = 38, kCWatch = 40, kCClub = 128, kCFlags = 132, kCLevel = 141,
                 kCLastSeen = 152;
// The level field means something only when this bit of the flags byte is set, so both records
// need it before their levels are compared.
constexpr uint8_t kCLevelKnown = 0x08;

// Visits each contact of a list and compares it with the record the contact service finds under
// the same key, posting a chat notice for each difference of note. LFrame_WatchContacts must set
// contacts before the walk; without it the items pass untouched. Visit returns 1 in every case, so
// no contact's data changes the result of the walk.
class cContactWatcher : public cQVisitor {
 public:
  INet_Contacts* contacts = nullptr;
  int Visit(void* item, int, int, void*) override {
    if (!item || !contacts) return 1;
    auto* c = static_cast<uint8_t*>(item);
    // Only contacts with a non-zero watch word cause notices. The others still go to UpdateContact
    // below.
    if (Le16At(c, kCWatch) != 0) {
      ContactRecord f;
      const bool found = contacts->FindContactByKey(Le32At(c, kCKey), &f) != 0;
      const auto* fb = reinterpret_cast<const uint8_t*>(&f);
      // The record's name need not end inside its 32 bytes: a copy that does, made only for a notice.
      char name[33] = {};
      // Fills the copy at its first use, so a contact without news costs no copying. The array has
      // 33 bytes and starts zeroed, so after 32 copied bytes the last one still ends the text.
      auto Name = [&]() -> const char* {
        if (!name[0]) std::memcpy(name, c + kCName, 32);
        return name;
      };
      // A notice needs a rise between two known levels: from 9 to 10 it is posted, from 10 to 9 or
      // from an unknown level it is not. The fields are read as unsigned words and compared as
      // signed ones.
      if (found && (c[kCFlags] & kCLevelKnown) && (fb[kCFlags] & kCLevelKnown) &&
          static_cast<int16_t>(Le16At(c, kCLevel)) > static_cast<int16_t>(Le16At(fb, kCLevel)))
        Post(FeFormatTextById(TextId("kTxtSNHasAdvanced"), Name(), static_cast<int32_t>(static_cast<int16_t>(Le16At(c, kCLevel)))));
      // With the player in no club the whole check is skipped; otherwise a contact without a club,
      // whose club id is also 0, would match as a fellow member.
      const uint32_t club = gFeCaches.persona ? gFeCaches.persona->clubId : 0;
      if (club != 0) {
        const bool wasIn = found && Le32At(fb, kCClub) == club;
        const bool isIn = Le32At(c, kCClub) == club;
        if (wasIn && !isIn) Post(FeFormatTextById(TextId("kTxtSHasLeftYourClub"), Name()));
        // Joining also needs found: a contact with no earlier record has no earlier club to
        // compare with, so it is not announced as having joined. For leaving, wasIn already
        // includes that test.
        if (found && !wasIn && isIn) Post(FeFormatTextById(TextId("kTxtSHasJoinedYourClub"), Name()));
      }
      // The online word seen at the previous scan is kept in the contact's own record, so a notice
      // is posted only at a change. With 0 stored and 1 now, "is logged on" is posted and 1 is
      // stored; the next scan finds 1 and 1 and stays silent; when the word falls to 0, "has
      // logged off" follows.
      const uint32_t lastSeen = Le32At(c, kCLastSeen);
      const uint16_t online = Le16At(c, kCOnline);
      if (lastSeen != 0 && online == 0) Post(FeFormatTextById(TextId("kTxtSHasLoggedOff"), Name()));
      if (lastSeen == 0 && online != 0) Post(FeFormatTextById(TextId("kTxtSIsLoggedOn"), Name()));
      Put32At(c, kCLastSeen, online);
    }
    // This comes after the comparisons, which need the earlier record, and after the new mark is
    // written, so that the record handed over already holds it.
    contacts->UpdateContact(c);
    return 1;
  }

 private:
  static void Post(const GString& text) { FePostChatNotice(Plain(text).c_str(), 0); }
};
// One visitor serves every scan. It holds a bare pointer to the contact service, set again before
// each walk and dropped by LFrame_Reset.
cContactWatcher gWatcher;

// ---- the online services of the session ----

cTQN_DirectChat* SessionDirectChat() { return &Online_Lobby()->directChat; }
// Null until the session exists and has its services, so both pointers are tested at every call.
INet_Contacts* SessionContacts() {
  return gINetSession && gINetSession->services ? gINetSession->services->Contacts() : nullptr;
}
INet_Mail* SessionMail() { return gINetSession && gINetSession->services ? gINetSession->services->Mail() : nullptr; }

// Installs the functions rather than their present results, which is why this may run before any
// session exists.
void UseSessionOnline() {
  gOnline = {SessionDirectChat, SessionContacts, SessionMail};
  gOnlineSet = false;
}

// The constructor runs during static initialisation, so the session's services are in place
// without a call from the program's start. gOnline is defined above in the same file and is
// therefore initialised first.
struct tOnlineInit {
  tOnlineInit() { UseSessionOnline(); }
} gOnlineInit;

}  // namespace

// ---- installation ----

void LFrame_SetScreenHooks(const tLFrameScreenHooks* hooks) { gScreenHooks = hooks ? *hooks : tLFrameScreenHooks{}; }
const tLFrameScreenHooks& LFrame_ScreenHooks() { return gScreenHooks; }
// Null goes back to the session's own services; anything else replaces all three sources together,
// so an entry left null switches that service off for the frame.
void LFrame_SetOnline(const tLFrameOnline* online) {
  if (!online) {
    UseSessionOnline();
    return;
  }
  gOnline = *online;
  gOnlineSet = true;
}

// Also forgets the dismissed notices and the times of the next scans, so each kind may show its
// tag again and the scans fall due anew. Screen hooks and online sources stay as installed.
void LFrame_Reset() {
  gState = tState{};
  gWatcher.contacts = nullptr;
}
int LFrame_NoticeKind() { return gState.notice; }
int LFrame_PlayerListState() { return gState.playerListOpen; }

// A blink already under way is left alone, so several calls close together neither lengthen it nor
// restart its phase. LFrame_ProfileCash carries the blink out and ends it.
void LFrame_BlinkCash() {
  if (gState.cash.active) return;
  gState.cash.active = true;
  gState.cash.end = NowSeconds() + 3.0;
  gState.cash.toggle = false;
  gState.cash.counter = 15;
}

// Fills either or both texts; a null pointer skips that one. With the zone "GMT", a Monday
// afternoon gives a text like "Mon 03:05 PM GMT" and a tip like "Mon 03/07/05 GMT".
void LFrame_FormatClock(const std::tm& time, const char* zone, std::string* text, std::string* tip) {
  // The clock reads the same for every player: day and month names in the C locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string tail = zone ? zone : "";
  char buffer[256];
  // Both patterns share one buffer, which works because each result is copied out before the next
  // call. strftime_l returns 0 when the text does not fit, and the buffer's content is then
  // undefined, so the output becomes empty, without the zone either.
  auto format = [&](const char* pattern, std::string* out) {
    if (!out) return;
    const size_t n = cLocale ? strftime_l(buffer, sizeof buffer, pattern, &time, cLocale) : 0;
    *out = n ? std::string(buffer, n) + tail : std::string();
  };
  format("%a %I:%M %p ", text);
  format("%a %m/%d/%y ", tip);
}

// The walk is synchronous, so the visitor needs its contact service only until Iterate returns. A
// missing list or service leaves everything as it was.
void LFrame_WatchContacts(cQ* list, INet_Contacts* contacts) {
  if (!list || !contacts) return;
  gWatcher.contacts = contacts;
  list->Iterate(kQWalkForward, nullptr, &gWatcher);
}

// ---- the handlers ----

int LFrame_WebButtonCursor(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  widget->SetCursor(13);
  return 1;
}

// Returns 1 only when it has set the cursor. While nothing is being fetched it returns 0 and
// leaves the cursor alone.
int LFrame_FetchingDataCursor(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  const bool busy = (gFeCaches.persona && gFeCaches.persona->IsPending()) || CarPending();
  if (!busy) return 0;
  widget->SetCursor(3);
  return 1;
}

int LFrame_ProfileName(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  // The set-up block keeps ten characters of the name; the online persona has all of it.
  const tPlayerSlot me = GmeSetup_LocalPlayer();
  // strnlen bounds the read because a name that fills the whole array has no terminating zero.
  std::string name(me.name, strnlen(me.name, sizeof me.name));
  if (const TQNPersonaRecord* persona = Online_CurrentPersona()) {
    const std::string full(persona->personaName, strnlen(persona->personaName, sizeof persona->personaName));
    // The longer name is taken only if it begins with the set-up block's name: "SpeedRacer" gives
    // way to "SpeedRacer77", while the name of another persona is ignored. An empty set-up name is
    // a prefix of anything, so the online name is then used.
    if (!full.empty() && full.compare(0, name.size(), name) == 0) name = full;
  }
  widget->SetText(GString(name.c_str()));
  return 0;
}

int LFrame_ProfileToLevel(GUI* widget, int32_t type, GEventParam, GEventParam) {
  // The field stands at the odd offset 129 of the record, hence the byte-wise read.
  return ProfileField(widget, type, LFrame_ProfileToLevel, [](GUI* w, const PersonaRecord* r) {
    w->SetText(FeFormatNumber(Le16At(r, 129)));
  });
}

int LFrame_ProfileAvatar(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("VAvatar")) return 0;
  static_cast<VAvatar*>(widget)->SetFromCarRef(GmeSetup_ActiveCar());
  return 0;
}

int LFrame_ProfileIns(GUI* widget, int32_t type, GEventParam, GEventParam) {
  return ProfileField(widget, type, LFrame_ProfileIns, [](GUI* w, const PersonaRecord* r) {
    // The word is taken as signed before the lookup. A null text shows as an empty field, as
    // GString is never given the null here.
    const char* text = Quelm_ProfileInsText(static_cast<int16_t>(Le16At(r, 91)));
    w->SetText(GString(text ? text : ""));
  });
}

// One function takes begin, press and idle. The idle part works down a fixed order of cases: no
// active car, unknown vehicle, record on the way, no record, broken car, sound car. The first that
// applies sets the text and returns or ends the chain, so a new case must go in at its proper
// place.
int LFrame_ProfileCar(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const bool mayChange = gScreenHooks.garageCanChangeCar && gScreenHooks.garageCanChangeCar();
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, LFrame_ProfileCar);
      if (mayChange) widget->AddHandler(BEVENT_PRESSED, LFrame_ProfileCar);
      else widget->Enable(0);
      gState.carBlinkTicks = 0;
      return 0;
    case BEVENT_PRESSED:
      if (gScreenHooks.garageChangeCarDialog) gScreenHooks.garageChangeCarDialog();
      else NotAvailable();
      return 1;
    case GEVENT_IDLE: break;
    default: return 0;
  }
  EnableIf(widget, mayChange);
  // The colour is set again on every pass before the cases below, so the red of a broken car or
  // the grey of a download goes away by itself once that case no longer applies.
  widget->mColor = mayChange ? 0xFF93A2FFu : 0xFF7F7F7Fu;
  // For an idle event a holds the ticks since the last pass. They add up until more than two
  // seconds are reached.
  gState.carBlinkTicks += static_cast<int32_t>(a);
  const int32_t period = GSecondsToTicks(2.0f);
  if (period > 0 && gState.carBlinkTicks > period) {
    // Taking off one period instead of setting zero keeps the remainder, so the rhythm does not
    // drift: with a period of 256 ticks, a total of 300 flips the toggle and carries 44 over.
    gState.carBlinkTicks -= period;
    gState.carBlinkToggle = !gState.carBlinkToggle;
  }
  const tCarRef active = GmeSetup_ActiveCar();
  if (active.IsEmpty()) {
    widget->SetText(Text("kTxtNoActiveCar"));
    SetToolTip(widget, Text("kTxtNotInCar"));
    return 0;
  }
  const PartRecord* vehicle = Parts_GetVehicleRecord(active);
  if (!vehicle) {
    widget->SetText(GString(""));
    return 0;
  }
  const std::string name(vehicle->mModelName, strnlen(vehicle->mModelName, sizeof vehicle->mModelName));
  // Two digits with a leading zero: the model year 1970 shows as '70 and 2005 as '05, followed by
  // the model name.
  const GString carText = FeFormatString("'%02d %s", static_cast<int>(vehicle->mModelYear % 100), name.c_str());
  // While the record is on the way, the car's name and "please wait" take turns with each flip of
  // the toggle. This is tested before Car(0), so a missing record is not shown as having no car
  // during a download.
  if (CarPending()) {
    widget->SetText(gState.carBlinkToggle ? carText : Text("kTxtPleaseWait"));
    widget->mColor = 0xFF7F7F7Fu;
    SetToolTip(widget, Text("kTxtDownloadingCarWait"));
    return 0;
  }
  const CarRecord* car = Car(0);
  if (!car) {
    widget->SetText(Text("kTxtNoActiveCar"));
    SetToolTip(widget, Text("kTxtNotInCar"));
  } else if (IsBroken(car)) {
    widget->SetText(carText);
    widget->mColor = 0xFFFF0000u;
    SetToolTip(widget, Text("kTxtCarBroke"));
  } else {
    widget->SetText(carText);
    SetToolTip(widget, Text("kTxtYourCurrentCar"));
  }
  return 0;
}

int LFrame_ProfileRepairAll(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, LFrame_ProfileRepairAll);
      widget->AddHandler(BEVENT_PRESSED, LFrame_ProfileRepairAll);
      return 0;
    case GEVENT_IDLE: {
      const CarRecord* car = Car(0);
      // The button needs the repair hook, a car record and an active car with an instance id. Then
      // either a broken car or a non-zero mean rating is enough.
      const bool enable = gScreenHooks.inventoryRepairCar && car && GmeSetup_ActiveCar().instanceId != 0 &&
                          (IsBroken(car) || MeanRating() != 0.0f);
      EnableIf(widget, enable);
      return 0;
    }
    case BEVENT_PRESSED: {
      if (!gScreenHooks.inventoryRepairCar) {
        NotAvailable();
        return 1;
      }
      if (!Car(1)) return 1;
      // The ratings and the broken state are handled apart: the repair is started only for a
      // non-zero mean, and the list of broken parts is opened only for a broken car, so one press
      // may do both.
      if (MeanRating() != 0.0f) gScreenHooks.inventoryRepairCar(GmeSetup_ActiveCar().instanceId);
      // The record is asked for again because the repair call in between may have changed what the
      // cache gives; the pointer tested above is not reused.
      if (IsBroken(Car(1)) && gScreenHooks.workShopShowBrokenParts) gScreenHooks.workShopShowBrokenParts();
      return 1;
    }
    default: return 0;
  }
}

int LFrame_ProfileRank(GUI* widget, int32_t type, GEventParam, GEventParam) {
  return ProfileField(widget, type, LFrame_ProfileRank, [](GUI* w, const PersonaRecord* r) {
    // The fields are decoded once and serve both the text, such as "12 (rank name)", and the tool
    // tip with the total points. An unknown rank leaves the brackets empty.
    const tFePersonaFields f = Quelm_ReadPersonaFields(r);
    const char* rank = Quelm_RankName(f.rank);
    w->SetText(FeFormatString("%d (%s)", f.level, rank ? rank : ""));
    SetToolTip(w, GString((Plain(Text("kTxtTotalPoints")) + " " + Plain(FeFormatNumber(f.points))).c_str()));
  });
}

// Runs on every idle pass: the amount is written while there is a persona record, and the blink
// then overrides the visibility. ShowIf at the end is the only place that shows or hides the
// widget.
int LFrame_ProfileCash(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  bool visible = false;
  if (Persona()) {
    widget->SetText(FeFormatMoney(gFeCaches.persona->GetCash(0, true), 1));
    visible = true;
  }
  tCashBlink& blink = gState.cash;
  if (blink.active) {
    // Time ends the blink, whatever phase it is in. Setting visible here makes sure that the
    // amount does not stay hidden after the last phase.
    if (NowSeconds() > blink.end) {
      blink.active = false;
      visible = true;
    } else {
      // Shown while the toggle is set, so the blink starts with 15 hidden passes.
      visible = blink.toggle;
      // The test uses the value before the decrement. Passes 1 to 14 see 15 down to 2; the 15th
      // sees 1, flips the toggle and refills the counter. As visible was taken before the flip,
      // passes 1 to 15 are hidden and 16 to 30 shown.
      if (blink.counter-- == 1) {
        blink.toggle = !blink.toggle;
        blink.counter = 15;
      }
    }
  }
  ShowIf(widget, visible);
  return 0;
}

// The rating indices do not follow the order of these three handlers: the engine is 2, the body 0
// and the chassis 1.
int LFrame_SetEng(GUI* widget, int32_t, GEventParam, GEventParam) { return ConditionIndicator(widget, 2); }
int LFrame_SetBody(GUI* widget, int32_t, GEventParam, GEventParam) { return ConditionIndicator(widget, 0); }
int LFrame_SetChassis(GUI* widget, int32_t, GEventParam, GEventParam) { return ConditionIndicator(widget, 1); }

int LFrame_ExitToSystem(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  FeConfirmExit();
  return 1;
}

// Registered for GEVENT_BEGIN alone; there it attaches itself to the two events that do the work.
// A press returns 1 even if the player declines to disconnect, as the press has been dealt with.
int LFrame_Back(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_INITIALUPDATE, LFrame_Back);
      widget->AddHandler(BEVENT_PRESSED, LFrame_Back);
      return 0;
    case GEVENT_INITIALUPDATE:
      // The conditional operator binds more loosely than ||, so 1 results on a pit page or with
      // any history, and 0 otherwise. A pit page needs no history because Back goes up from there.
      widget->Enable(FeIsPitPage() || !FeGetHistoryHead().IsEmpty() ? 1 : 0);
      return 0;
    case BEVENT_PRESSED:
      if (FeIsPitPage()) {
        FeGoUp();
      } else if (Plain(FeGetHistoryHead()) == "Login") {
        if (ConfirmDisconnect()) FeGoBack();
      } else {
        FeGoBack();
      }
      return 1;
    default: return 0;
  }
}

int LFrame_Home(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_INITIALUPDATE, LFrame_Home);
      widget->AddHandler(BEVENT_PRESSED, LFrame_Home);
      return 0;
    // On the home page itself the button is disabled, as it would lead nowhere new.
    case GEVENT_INITIALUPDATE: widget->Enable(Plain(FeGetPageName()) == "Home" ? 0 : 1); return 0;
    case BEVENT_PRESSED: FeGotoPage("Home", 0, 1); return 1;
    default: return 0;
  }
}

int LFrame_MakeRaceMenu(GUI* widget, int32_t, GEventParam, GEventParam) { return MakeMenu(widget, kLFrameMenuRace); }
int LFrame_MakeCarsMenu(GUI* widget, int32_t, GEventParam, GEventParam) { return MakeMenu(widget, kLFrameMenuCars); }
int LFrame_MakeCommunityMenu(GUI* widget, int32_t, GEventParam, GEventParam) {
  return MakeMenu(widget, kLFrameMenuCommunity);
}
int LFrame_MakeHelpMenu(GUI* widget, int32_t, GEventParam, GEventParam) { return MakeMenu(widget, kLFrameMenuHelp); }

// Opens the button's menu when the button becomes checked. With a zero it returns at once, so the
// SetCheck(0) at the end, which releases the button, cannot open the menu a second time.
int LFrame_DoMenuJump(GUI* widget, int32_t, GEventParam a, GEventParam) {
  GButton* button = AsButton(widget);
  if (!button || !a) return 0;
  GUI* child = widget->FindChild("<MENU>");
  if (child && child->IsA("GMenu")) {
    auto* menu = static_cast<GMenu*>(child);
    // TrackPopup gives the chosen item, or 0 when the player chose nothing; only a real choice is
    // carried out. The button is released and gets the focus either way.
    const int32_t item = menu->TrackPopup();
    if (item && gLFrameMenuHooks.carryOut) gLFrameMenuHooks.carryOut(menu, item);
  }
  button->SetCheck(0);
  button->SetFocus();
  return 1;
}

int LFrame_Options(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  if (type == GEVENT_BEGIN) {
    widget->AddHandler(BEVENT_PRESSED, LFrame_Options);
    return 0;
  }
  if (type != BEVENT_PRESSED) return 0;
  FeScreens().optionsOpenDialog();
  return 1;
}

int LFrame_ShowPlayerList(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  GButton* button = AsButton(widget);
  if (!button) return 0;
  // The list is looked up by id at every event, so a list destroyed in the meantime is not reached
  // through an old pointer.
  GUI* list = gState.playerListId ? GGetWidget(gState.playerListId) : nullptr;
  switch (type) {
    case GEVENT_BEGIN: {
      // A page that keeps a player list of its own beside its chat box (the lobby's) has the
      // button show that one; the frame's own stays closed there.
      GUI* root = widget->mParent ? widget->mParent->mParent : nullptr;
      GUI* own = root ? root->FindChild("<PLAYERS>") : nullptr;
      list = own ? own : widget->FindSibling(GString("<PLAYERS>"));
      gState.playerListId = list ? list->mID : 0;
      const GString page = FeGetPageName();
      // Ordinary pages and the two named lobby pages open the list as the player last left it.
      // Other lobby and pit pages always begin with it open, and this does not alter the
      // remembered choice: a list closed on the home page opens in such a lobby and is closed
      // again back home.
      const bool remembered = (!FeIsLobbyPage() && !FeIsPitPage()) || Plain(page) == "SponsoredTTLobby" ||
                              Plain(page) == "SimTTLobby";
      const int open = remembered ? gState.playerListOpen : 1;
      if (list) {
        list->Enable(open);
        list->Show(open);
      }
      // The check mark is set before the handlers are added, so this first setting does not reach
      // the BEVENT_CHECKED case, which would overwrite the remembered choice and report an event
      // to the tutorial.
      button->SetCheck(open);
      widget->AddHandler(BEVENT_CHECKED, LFrame_ShowPlayerList);
      widget->AddHandler(GEVENT_IDLE, LFrame_ShowPlayerList);
      widget->AddHandler(GEVENT_DESTROY, LFrame_ShowPlayerList);
      return 0;
    }
    case GEVENT_DESTROY: gState.playerListId = 0; return 0;
    // The list can also be hidden by something other than this button. The button is then released
    // and the closed state remembered, so the two do not disagree.
    case GEVENT_IDLE:
      if (list && !list->IsVisible() && button->mChecked) {
        gState.playerListOpen = 0;
        button->SetCheck(0);
      }
      return 0;
    case BEVENT_CHECKED: {
      const int open = a ? 1 : 0;
      // The tutorial is told even when the page has no list, since the player has done the step
      // all the same.
      VTutor::SendEvent("viewplayersinchat", open ? "open" : "close");
      if (list) {
        list->Enable(open);
        list->Show(open);
      }
      gState.playerListOpen = open;
      return 0;
    }
    default: return 0;
  }
}

// A refusal still returns 1. After a yes, the history is emptied too, which leaves Back no page of
// the former persona to return to.
int LFrame_SelectPersona(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  if (!ConfirmDisconnect()) return 1;
  FeGotoPage("Login", 0, 1);
  FeClearHistory();
  return 1;
}

int LFrame_ViewPersona(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  // Both the profile screen's hook and the page's description are needed, and both are tested
  // before anything is changed.
  if (!gScreenHooks.viewProfileSetPersona || !PageDescribed("PersonaProfile")) {
    NotAvailable();
    return 1;
  }
  // The persona is set before the page is entered, so that the page finds whom to show when it
  // begins.
  gScreenHooks.viewProfileSetPersona(GmeSetup_LocalPersonaId());
  FeGotoPage("PersonaProfile", 0, 1);
  return 1;
}

int LFrame_Garage(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  if (!PageDescribed("Workshop")) {
    NotAvailable();
    return 1;
  }
  FeGotoPage("Workshop", 0, 1);
  return 1;
}

int LFrame_Inventory(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!AsButton(widget)) return 0;
  if (gScreenHooks.inventoryOpen) gScreenHooks.inventoryOpen();
  else NotAvailable();
  return 1;
}

int LFrame_Contacts(GUI* widget, int32_t, GEventParam, GEventParam) {
  VButton* button = AsVButton(widget);
  if (!button) return 0;
  // Pressing the button acknowledges the notice, so the flashing is stopped before the dialog
  // opens.
  button->Flash(0, 1.0f, 0.5f);
  if (gScreenHooks.contactsOpenDialog) gScreenHooks.contactsOpenDialog();
  else NotAvailable();
  return 1;
}

// Each pass goes through fixed steps: a staff request, the contact scan, the mail check, the state
// of mail and of chat requests, and last the blinking. A staff request or a refused chat request
// ends the pass early, and the remaining steps wait for the next one.
int LFrame_ContactsIdle(GUI* widget, int32_t, GEventParam, GEventParam) {
  VButton* button = AsVButton(widget);
  if (!button) return 0;
  const int32_t now = NowTicks();
  bool forced = false;
  cTQN_DirectChat* chat = DirectChat();
  DirectChatRequest request{};
  // A request of number 2 from one of the service's staff opens the contacts. The sender id is
  // the one the lobby library delivered the frame with (the frame's payload never names it).
  if (chat && chat->PeekIncoming(&request, 2) && (request.senderId & kDirectStaffBits)) {
    if (gScreenHooks.contactsOpenDialog) gScreenHooks.contactsOpenDialog();
    return 0;
  }
  // The next time starts at 0, so the first pass scans at once. A scan at tick 1000 sets the next
  // one to 16360.
  if (now - gState.nextScan >= 0) {
    gState.nextScan = now + kWatchTicks;
    if (INet_Contacts* contacts = Contacts()) LFrame_WatchContacts(contacts->GetContactList(), contacts);
  }
  if (now - gState.nextMailCheck >= 0) {
    gState.nextMailCheck = now + kWatchTicks;
    if (INet_Mail* mail = Mail()) mail->QueueOp5();
  }
  if (NewMail()) {
    // The flag holds back repeats: one notice is posted when new mail appears, and the next only
    // after NewMail has been false in between.
    if (!gState.mailNoticePosted) {
      FePostChatNotice(Plain(Text("kTxtYouHaveNewMess")).c_str(), 0);
      gState.mailNoticePosted = true;
      forced = true;
    }
  } else {
    gState.mailNoticePosted = false;
    // With neither mail nor chat waiting, forced lets the blink step below run on this pass, so
    // the button stops flashing at once and not only at the next two-minute mark.
    if (!gState.chatNoticePosted) forced = true;
  }
  // Cleared again because the earlier look for request number 2 used the same structure.
  request = DirectChatRequest{};
  if (chat && chat->PeekIncoming(&request, 0) && request.senderId) {
    INet_Contacts* contacts = Contacts();
    // A request is refused without asking the player when the sender is found by
    // GetSelectedContact or the player is in a race room. It must be taken from the queue as well
    // as answered, or the next pass would find it and answer once more.
    const bool muted = contacts && contacts->GetSelectedContact(request.senderName);
    if (muted || FeScreens().pitInRaceRoom()) {
      DirectChatRequest taken{};
      chat->TakeIncoming(0, &taken);
      chat->Send(request.senderId, kDirectBusy, 0, nullptr, nullptr, 0);
      return 0;
    }
    // As with mail, one notice for each spell of waiting requests. The request itself stays in the
    // queue, as PeekIncoming only looks.
    if (!gState.chatNoticePosted) {
      FePostChatNotice(Plain(FeFormatTextById(TextId("kTxtPlayerIsRequestingChat"), request.senderName)).c_str(), 0);
      gState.chatNoticePosted = true;
      forced = true;
    }
  } else {
    gState.chatNoticePosted = false;
    if (!gState.mailNoticePosted) forced = true;
  }
  // The short flash is started again every two minutes while something waits, and at once when the
  // state has just changed.
  if (now - gState.nextBlink >= 0 || forced) {
    gState.nextBlink = now + kWatchTicks;
    if (gState.mailNoticePosted || gState.chatNoticePosted) {
      button->Flash(15, 0.25f, 0.125f);
      // Raised only from none, so a flag that has already moved on to another state is not set
      // back.
      if (gVLFrameContactsFlag == kVAttentionNone) gVLFrameContactsFlag = kVAttentionPending;
    } else {
      button->Flash(0, 1.0f, 0.5f);
      gVLFrameContactsFlag = kVAttentionNone;
    }
  }
  return 0;
}

int LFrame_TradeWindow(GUI* widget, int32_t type, GEventParam, GEventParam) {
  VButton* button = AsVButton(widget);
  if (!button) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(BEVENT_PRESSED, LFrame_TradeWindow);
      widget->AddHandler(GEVENT_IDLE, LFrame_TradeWindow);
      return 0;
    // The button's flashing serves as the mark that the request was announced: the notice is
    // posted only when the flashing starts, and the button must stop flashing before another can
    // be posted.
    case GEVENT_IDLE:
      // The button can be used only where the trade screen has installed its hook.
      EnableIf(widget, gScreenHooks.tradeIsRequestPending != nullptr);
      if (!TradePending()) {
        gVLFrameTradeFlag = kVAttentionNone;
        if (button->IsFlashing()) button->Flash(0, 1.0f, 0.5f);
      } else if (!button->IsFlashing()) {
        if (gVLFrameTradeFlag == kVAttentionNone) gVLFrameTradeFlag = kVAttentionPending;
        button->Flash(-1, 1.0f, 0.5f);
        FePostChatNotice(Plain(Text("kTxtTradeRequested")).c_str(), 0);
      }
      return 0;
    case BEVENT_PRESSED:
      // The request may have gone since the button began to flash, so it is tested again at the
      // press.
      if (TradePending() && gScreenHooks.tradeOpenPending) gScreenHooks.tradeOpenPending();
      else FeMessageBox(1, Text("kTxtNoTradeRequest"), GString());
      return 1;
    default: return 0;
  }
}

int LFrame_Clubs(GUI* widget, int32_t type, GEventParam, GEventParam) {
  VButton* button = AsVButton(widget);
  if (!button) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(BEVENT_PRESSED, LFrame_Clubs);
      widget->AddHandler(GEVENT_IDLE, LFrame_Clubs);
      return 0;
    case GEVENT_IDLE: {
      EnableIf(widget, gScreenHooks.clubProcessNotices != nullptr);
      const PersonaRecord* record = Persona();
      // An invitation counts only if the record's byte 169 is set, a club notice is there, and the
      // club cache knows of no club. IsPending is asked after GetClub, so a fetch still under way
      // is not taken for having no club.
      const bool invited = record && reinterpret_cast<const uint8_t*>(record)[169] != 0 && DbTakeClubNotice(0) &&
                           gFeCaches.club && !gFeCaches.club->GetClub(0, true) && !gFeCaches.club->IsPending();
      if (invited) {
        // As for the trade button, the notice goes out only when the flashing starts, not on every
        // idle pass.
        if (!button->IsFlashing()) {
          if (gVLFrameClubsFlag == kVAttentionNone) gVLFrameClubsFlag = kVAttentionPending;
          button->Flash(-1, 0.25f, 0.125f);
          FePostChatNotice(Plain(Text("kTxtBeenInvited")).c_str(), 0);
        }
      } else {
        gVLFrameClubsFlag = kVAttentionNone;
        if (button->IsFlashing()) button->Flash(0, 1.0f, 0.5f);
      }
      return 0;
    }
    case BEVENT_PRESSED:
      if (gScreenHooks.clubProcessNotices) gScreenHooks.clubProcessNotices();
      else NotAvailable();
      return 1;
    default: return 0;
  }
}

int LFrame_SetTitle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const std::string page = Plain(FeGetPageName());
  // The home page shows its logo in place of a title, so the text is hidden and the sibling
  // "<QLMLOGO>" shown. On lobby and pit pages the race type comes before the word, as in "Drag
  // Lobby" for a type named "Drag".
  if (page == "Home") {
    widget->Show(0);
    if (GUI* logo = widget->FindSibling(GString("<QLMLOGO>"))) logo->Show(1);
    return 0;
  }
  if (FeIsLobbyPage()) {
    widget->SetText(GString((RaceTypeNameOfLobby(GmeSetup_Get32(kRsLobbyId)) + " " + Plain(Text("kTextLobby"))).c_str()));
  } else if (FeIsPitPage()) {
    widget->SetText(GString((RaceTypeNameOfLobby(GmeSetup_Get32(kRsLobbyId)) + " " + Plain(Text("kTxtRoom"))).c_str()));
  } else {
    widget->SetText(FeGetPageTitle());
  }
  return 0;
}

int LFrame_SetLobbyTitle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const std::string title = Plain(FeGetPageTitle());
  const std::string name = RaceTypeNameOfLobby(GmeSetup_Get32(kRsLobbyId));
  // Without a title or a race type name the widget keeps the text it has.
  if (title.empty() || name.empty()) return 0;
  // The title comes from the page's description: a conversion other than the one text shows
  // it as it stands.
  const auto text = FeFormatChecked(title.c_str(), name);
  widget->SetText(GString(text ? text->c_str() : title.c_str()));
  return 0;
}

// Three cases: an empty path hides the line, a path without a lobby is shown as it stands, and a
// path with a lobby is a format that takes the lobby's name. For "Home/%s", the type "Drag" and
// the lobby "Lane 1", it reads "Home/Drag/Lane 1".
int LFrame_SetNavPath(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const std::string path = Plain(FeGetNavPath());
  const uint32_t lobby = FeGetPageLobbyId();
  if (path.empty()) {
    widget->SetText(GString(""));
    widget->Show(0);
    return 0;
  }
  // This path is not run through the formatter, so a percent sign in it stays as it is.
  if (lobby == 0) {
    widget->SetText(GString(path.c_str()));
    widget->Show(1);
    return 0;
  }
  const char* lobbyName = FeScreens().lobbyGetName(lobby);
  std::string argument;
  if (lobbyName && *lobbyName) {
    const std::string type = RaceTypeNameOfLobby(lobby);
    // The slash is added only with a type, so a lobby without one shows just its name. With no
    // lobby name the argument stays empty.
    if (!type.empty()) argument = type + "/";
    argument += lobbyName;
  }
  const auto text = FeFormatChecked(path.c_str(), argument.c_str());
  // If the path does not fit the one text argument, it is shown unformatted.
  std::string shown = text ? *text : path;
  if (shown.size() > 255) shown.resize(255);  // the path's 256-character room
  widget->SetText(GString(shown.c_str()));
  widget->Show(1);
  return 0;
}

int LFrame_ServerClockIdle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  std::tm now{};
  Quelm_GetServerTime(&now);
  // The texts change once a minute (or with the language): formatted only then. The clock keeps
  // what it shows in its own user value, so a new page's clock starts empty and is filled at once.
  const int64_t minute = (static_cast<int64_t>(now.tm_year) * 400 + now.tm_yday) * 1440 + now.tm_hour * 60 + now.tm_min;
  // The low three bits of the language are packed below the minute, and the final * 2 + 1 makes
  // the value odd, so it is never 0, the value of an untouched widget. Minute 100 with language 2
  // gives (800 + 2) * 2 + 1 = 1605.
  const intptr_t shown = static_cast<intptr_t>((minute * 8 + (gFeTextProvider.GetLanguage() & 7)) * 2 + 1);
  if (widget->mUserData == shown) return 0;
  widget->mUserData = shown;
  std::string text, tip;
  LFrame_FormatClock(now, Plain(Text("kTxtGlobalTimeZone")).c_str(), &text, &tip);
  widget->SetText(GString(text.c_str()));
  SetToolTip(widget, GString(tip.c_str()));
  return 0;
}

// Begin hides the tag and finds its parts, accept marks the shown kind as dismissed, and each idle
// pass chooses what to show. A dismissal lasts across pages until LFrame_Reset; the next idle pass
// then moves on to another waiting kind or hides the tag.
int LFrame_NotifyTag(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN: {
      widget->Enable(0);
      widget->Show(0);
      widget->AddHandler(GEVENT_DESTROY, LFrame_NotifyTag);
      widget->AddHandler(WEVENT_ACCEPT, LFrame_NotifyTag);
      widget->AddHandler(GEVENT_IDLE, LFrame_NotifyTag);
      GUI* text = widget->FindChild("<TEXT>");
      GUI* button = widget->FindChild("<BUTTON>");
      gState.noticeTextId = text ? text->mID : 0;
      gState.noticeButtonId = button ? button->mID : 0;
      // A new page starts without a tag shown: the next idle pass places it again.
      gState.notice = 0;
      return 0;
    }
    case GEVENT_DESTROY:
      gState.noticeTextId = 0;
      gState.noticeButtonId = 0;
      return 0;
    case WEVENT_ACCEPT:
      // The range test keeps the index inside dismissed[4] and leaves slot 0, which stands for no
      // notice, unused.
      if (gState.notice > 0 && gState.notice < 4) gState.dismissed[gState.notice] = true;
      return 0;
    case GEVENT_IDLE: break;
    default: return 0;
  }
  int kind = 0;
  const char* textKey = nullptr;
  const char* target = nullptr;
  // The first match wins, in the order mail, club, trade. The kind numbers do not follow that
  // order, as the club is 3 and the trade 2; they index dismissed and are what LFrame_NoticeKind
  // returns.
  if (!gState.dismissed[1] && NewMail()) {
    kind = 1, textKey = "kTxtYouHaveNewMess", target = "<MAIL>";
  } else if (!gState.dismissed[3] && DbTakeClubNotice(0)) {
    kind = 3, textKey = "kTxtBeenInvited", target = "<CLUB>";
  } else if (!gState.dismissed[2] && TradePending()) {
    kind = 2, textKey = "kTxtTradeRequested", target = "<TRADE>";
  }
  // Nothing is left to show. The work is done only while the tag is visible, so later idle passes
  // cost little.
  if (kind == 0) {
    if (widget->IsVisible()) {
      gState.notice = 0;
      widget->Enable(0);
      widget->Show(0);
      if (GUI* button = widget->FindChildById(gState.noticeButtonId)) button->DispatchEvent(BEVENT_SETCHECK, 0, 0);
    }
    return 0;
  }
  // A tag already showing this kind is left alone: it is placed once, when the kind changes, and
  // not on every pass.
  if (kind == gState.notice) return 0;
  gState.notice = kind;
  widget->Enable(1);
  widget->Show(1);
  if (GUI* button = widget->FindChildById(gState.noticeButtonId)) button->DispatchEvent(BEVENT_SETCHECK, 0, 0);
  if (GUI* text = widget->FindChildById(gState.noticeTextId))
    text->DispatchEvent(GEVENT_SETTEXT, 0, static_cast<GEventParam>(TextId(textKey)));
  // The tag goes to the left of the button it speaks of, centred on its height. A target with left
  // 200 and its centre at y 50 puts a tag of 80 by 20 at left 120, top 40. If the page has no such
  // sibling, the tag stays where it was.
  if (GUI* sibling = widget->FindSibling(GString(target))) {
    const GRect& to = sibling->mBounds;
    GRect& at = widget->mBounds;
    const GPoint centre = to.GetCenter();
    at.left = to.left - at.width;
    at.top = centre.y - at.height / 2;
  }
  return 0;
}

// ---- registration, in the frame's order ----

static GEventHook gLFrameHooks[] = {
    {"GButton", "GEVENT_SETCURSOR", GEVENT_SETCURSOR, "LFrame_WebButtonCursor", LFrame_WebButtonCursor},
    {"GWidget", "GEVENT_SETCURSOR", GEVENT_SETCURSOR, "LFrame_FetchingDataCursor", LFrame_FetchingDataCursor},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileName", LFrame_ProfileName},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileToLevel", LFrame_ProfileToLevel},
    {"VAvatar", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_ProfileAvatar", LFrame_ProfileAvatar},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileIns", LFrame_ProfileIns},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileCar", LFrame_ProfileCar},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileRepairAll", LFrame_ProfileRepairAll},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ProfileRank", LFrame_ProfileRank},
    {"GText", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_ProfileCash", LFrame_ProfileCash},
    {"GAnimImage", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_SetEng", LFrame_SetEng},
    {"GAnimImage", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_SetBody", LFrame_SetBody},
    {"GAnimImage", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_SetChassis", LFrame_SetChassis},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_ExitToSystem", LFrame_ExitToSystem},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_Back", LFrame_Back},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_Home", LFrame_Home},
    {"GMenu", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_MakeRaceMenu", LFrame_MakeRaceMenu},
    {"GMenu", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_MakeCarsMenu", LFrame_MakeCarsMenu},
    {"GMenu", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_MakeCommunityMenu", LFrame_MakeCommunityMenu},
    {"GMenu", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_MakeHelpMenu", LFrame_MakeHelpMenu},
    {"GButton", "BEVENT_CHECKED", BEVENT_CHECKED, "LFrame_DoMenuJump", LFrame_DoMenuJump},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_Options", LFrame_Options},
    {"GButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_ShowPlayerList", LFrame_ShowPlayerList},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_SelectPersona", LFrame_SelectPersona},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_ViewPersona", LFrame_ViewPersona},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_Garage", LFrame_Garage},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_Inventory", LFrame_Inventory},
    {"VButton", "BEVENT_PRESSED", BEVENT_PRESSED, "LFrame_Contacts", LFrame_Contacts},
    {"VButton", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_ContactsIdle", LFrame_ContactsIdle},
    {"VButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_TradeWindow", LFrame_TradeWindow},
    {"VButton", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_Clubs", LFrame_Clubs},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_SetTitle", LFrame_SetTitle},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_SetLobbyTitle", LFrame_SetLobbyTitle},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_SetNavPath", LFrame_SetNavPath},
    {"GText", "GEVENT_IDLE", GEVENT_IDLE, "LFrame_ServerClockIdle", LFrame_ServerClockIdle},
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "LFrame_NotifyTag", LFrame_NotifyTag},
};
// A row added or lost by accident stops the build here, so the count must change together with the
// table. Many rows name only GEVENT_BEGIN, as those handlers add their other events themselves;
// such an event is changed in the handler and not in the table.
static_assert(sizeof gLFrameHooks / sizeof gLFrameHooks[0] == 36, "the frame registers 36 handlers");
