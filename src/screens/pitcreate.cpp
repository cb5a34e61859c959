/*
 * Takes a player from a lobby to hosting a new race room. The dialog keeps its controls in step
 * with the chosen kind of race, and on accept Validate turns them into a tPitCreateResult that
 * Pit_RunCreateDialog copies out. Pit_Create then puts the lobby's rules and the answer into the
 * set-up block, tests the player against a description built from it, and has Pit_CreateDbRace
 * register the race. Pit_CreateRoomStep opens the room last, inside a message box, and its end
 * code tells Pit_Create whether to stay or go back to the lobby. The set-up block carries values
 * between the steps, so their order matters.
 */
#include "screens/pitcreate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "db/dbrace.h"
#include "db/dbstatus.h"
#include "db/dbplayerstate.h"
#include "db/persona.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/gstatictext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
void Notice(const GString& text) { FePostChatNotice(text.GetText() ? text.GetText() : "", 0); }
void Say(const GString& text) { FeMessageBox(kFeBoxOk, text, GString()); }

// Validate stores the name here before its later checks, so a name from a refused or cancelled
// dialog is still offered next time.
char gLastRaceName[64] = {};

// Null without the cache or its record, so callers must test it: Open then ends the dialog and
// Validate refuses a club race.
const PersonaRecord* PersonaAtHand() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, false) : nullptr; }

// Reads low byte first from any address, aligned or not. The bytes are widened to unsigned before
// shifting so the top one cannot shift into a sign bit; FF FF FF FF gives -1.
int32_t ReadS32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// The wager limit of the tunables record (byte 82, signed); false without the record.
bool WagerLimit(int64_t* limit) {
  const DbTunablesResult* t = gFeCaches.tunables ? gFeCaches.tunables->Get(kFeWaitNone, false) : nullptr;
  // The limit is left unset here, so the caller must not use it; Validate refuses a typed wager
  // when no limit can be read.
  if (!t) return false;
  *limit = ReadS32(reinterpret_cast<const uint8_t*>(t->record) + 82);
  return true;
}

// A missing widget and a null text both read as empty, so callers need only test empty().
std::string TextOf(const GUI* widget) {
  if (!widget) return {};
  const char* t = const_cast<GUI*>(widget)->GetText().GetText();
  return t ? t : "";
}

// Strips spaces only. A text of nothing but spaces becomes empty, which Validate treats as no name
// at all.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A missing part or one of another class counts as unchecked. The class test must come before the
// cast.
bool Checked(const GUI* widget) {
  return widget && widget->IsA("GButton") && static_cast<const GButton*>(widget)->mChecked != 0;
}

// The selected entry's value of a combo box; 0 without one.
uint32_t ComboValue(GUI* widget) {
  if (!widget || !widget->IsA("GComboBox")) return 0;
  auto* box = static_cast<GComboBox*>(widget);
  // A negative mCurSel means nothing is selected. The resulting 0 is also the value of the "none"
  // and cash entries, so a missing box reads as no limit or a cash purse.
  const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
  return item ? static_cast<uint32_t>(item->mData) : 0;
}

// The race name's characters: letters and digits, and single spaces after the first character.
int NameFilter(GUI* widget, int32_t, GEventParam a, GEventParam b) {
  // Returning 0 lets the character in, 1 refuses it. The mask keeps the value in the range isalnum
  // accepts.
  const int c = static_cast<int>(a) & 0xFF;
  if (c != ' ') return std::isalnum(c) ? 0 : 1;
  const int32_t at = static_cast<int32_t>(b);
  const char* text = widget->GetText().GetText();
  if (at <= 0 || !text || static_cast<size_t>(at) > std::strlen(text)) return 1;
  // The space would land between text[at - 1] and text[at], so neither may be a space. In "AB CD"
  // it is refused at 2 and 3 but accepted at 1. At the end of the text, text[at] is the
  // terminator.
  return text[at - 1] == ' ' || text[at] == ' ' ? 1 : 0;
}

// The wager takes digits only: no sign can make a negative fee.
int WagerFilter(GUI*, int32_t, GEventParam a, GEventParam) {
  const int c = static_cast<int>(a) & 0xFF;
  return c >= '0' && c <= '9' ? 0 : 1;
}

// Entries stay on the Pit_NextLevelStep grid whatever the bounds, as the walk starts at 1 and
// skips what lies below low. From 7 to 57 that gives 7, 8, 9, 10, 15 and so on to 55. A zero or
// negative low, usual for a low-level player, starts the list at 1.
void FillLevels(GUI* widget, int low, int high) {
  if (!widget || !widget->IsA("GComboBox")) return;
  auto* box = static_cast<GComboBox*>(widget);
  box->ResetContent();
  box->AddString(Txt("kTxtNone"), 0, 0);
  for (int level = 1; level <= high; level = Pit_NextLevelStep(level))
    if (level >= std::max(low, 1)) box->AddString(FeFormatString("%d", level), level, 0);
  box->SetCurSel(0);
}

}  // namespace

// 9 goes to 10 and 10 to 15. The step is always positive, which FillLevels needs for its loop to
// end.
int Pit_NextLevelStep(int level) { return level < 10 ? level + 1 : level + 5; }

// Writes the amount only on success. An empty text is false here, so Validate handles an empty
// wager field before calling.
bool Pit_ParseWager(const char* text, uint32_t* amount) {
  if (!text || !*text) return false;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so the value is within 32 bits before the next multiplication and
    // the 64-bit sum cannot wrap. "4294967295" passes; "4294967296" fails on its last digit.
    if (value > UINT32_MAX) return false;
  }
  *amount = static_cast<uint32_t>(value);
  return true;
}

std::string Pit_CleanRaceName(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127.
    const auto c = static_cast<unsigned char>(*p);
    if (c == ' ') {
      // Compares with what was kept, not with the source, so dropped characters leave no double
      // space: "A - B" becomes "A B".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (std::isalnum(c)) {
      out += static_cast<char>(c);
    }
  }
  out = Trimmed(out);
  // The cut can fall just after a space, so the shortened name is trimmed again.
  if (out.size() > 20) out = Trimmed(out.substr(0, 20));
  return out;
}

std::string Pit_DefaultRaceName() {
  if (gLastRaceName[0]) return Pit_CleanRaceName(gLastRaceName);
  const tPlayerSlot player = GmeSetup_LocalPlayer();
  // strnlen bounds the read to the field, so a name that fills it without a terminator is still
  // read correctly.
  return Pit_CleanRaceName(std::string(player.name, strnlen(player.name, sizeof player.name)).c_str());
}

void Pit_SetLastRaceName(const char* name) {
  // The buffer is cleared first and at most 63 characters are copied, so the last byte stays zero
  // as terminator.
  std::memset(gLastRaceName, 0, sizeof gLastRaceName);
  std::strncpy(gLastRaceName, name ? name : "", 63);
}

// ---- VPitCreateDlg ----

int VPitCreateDlg::IsA(const char* name) const {
  return name && std::strcmp(name, "VPitCreateDlg") == 0 ? 1 : GDialog::IsA(name);
}

int VPitCreateDlg::InitParts() {
  const int r = GDialog::InitParts();
  for (const char* name : {"<SMINLVL>", "<SMAXLVL>", "<CMINLVL>", "<CMAXLVL>", "<WAGER>", "<PURSE>", "<MAXHP>"})
    if (GUI* part = Part(name)) part->SetText(GString(""));
  if (GUI* wager = Part("<WAGER>"); wager && wager->IsA("GEditText")) {
    wager->AddHandler(EEVENT_FILTERCHAR, WagerFilter);
    // Ten digits hold the largest 32-bit amount, but also larger ones such as 9999999999, which
    // Pit_ParseWager turns down.
    static_cast<GEditText*>(wager)->SetMaxChars(10);
  }
  // Pit_RunCreateDialog calls SetLobby only after the dialog is created, so the set-up block's
  // lobby stands in while mLobbyId is 0. Drag lobbies get no club races.
  if (Lobby_GetType(mLobbyId ? mLobbyId : GmeSetup_Get32(kRsLobbyId)) == kRaceDrag)
    if (GUI* club = Part("<CLUB>")) club->Enable(0);
  return r;
}

void VPitCreateDlg::BackdropOf(const char* kind) {
  GUI* desc = Part("<BACK_DESC>");
  GUI* from = Part(kind);
  if (desc && from) desc->mColor = from->mColor;
}

// The callers pass badge 0 for sponsored, 1 for cash and 2 for club; it is handed to the part as
// number text.
void VPitCreateDlg::Kind(const char* rulesKey, int badge, const char* typeKey) {
  if (GUI* rules = Part("<RULES>")) rules->SetText(Txt(rulesKey));
  if (GUI* badges = Part("<BADGES>")) badges->SetText(FeFormatString("%d", badge));
  if (GUI* type = Part("<RACETYPE>")) type->SetText(Txt(typeKey));
}

void VPitCreateDlg::CashControls(bool on) {
  for (const char* name : {"<WAGER>", "<PURSE>", "<CMINLVL>", "<CMAXLVL>", "<MAXHP>"})
    if (GUI* part = Part(name)) part->Enable(on ? 1 : 0);
  // The loop above has just enabled the wager. If the purse is still on pink slips from an earlier
  // choice, the wager must be switched off again.
  if (on && ComboValue(Part("<PURSE>")) != 0)
    if (GUI* wager = Part("<WAGER>")) wager->Enable(0);
  if (GUI* back = Part("<BACK_CASH>")) back->Show(on ? 1 : 0);
  if (GUI* tag = Part("<FEETAG>")) tag->mColor = on ? 0xff000000u : 0xff7f7f7fu;
}

// Shared by Open and the sponsor button, so the opening state and a later return to sponsored set
// the same controls.
void VPitCreateDlg::SponsoredMode() {
  if (GUI* club = Part("<BACK_CLUB>")) club->Show(0);
  CashControls(false);
  BackdropOf("<BACK_SPON>");
  Kind("kTxtSponsorRaceRules", 0, "kTxtSponsored");
  if (GUI* spon = Part("<BACK_SPON>")) spon->Show(1);
  for (const char* name : {"<SMINLVL>", "<SMAXLVL>"})
    if (GUI* part = Part(name)) part->Enable(1);
}

void VPitCreateDlg::Open() {
  GDialog::Open();
  const uint32_t lobby = mLobbyId ? mLobbyId : GmeSetup_Get32(kRsLobbyId);
  if (GUI* name = Part("<NAME>"); name && name->IsA("GEditText")) {
    auto* edit = static_cast<GEditText*>(name);
    edit->SetMaxChars(20);
    edit->AddHandler(EEVENT_FILTERCHAR, NameFilter);
    edit->SetText(GString(Pit_DefaultRaceName().c_str()));
  }
  if (GUI* pw = Part("<PW>"); pw && pw->IsA("GEditText")) {
    auto* edit = static_cast<GEditText*>(pw);
    edit->mTextStyle |= TS_PASSWORD;
    edit->SetMaxChars(16);
    edit->SetText(GString(""));
    // Follows the box's present state; later changes arrive through OnChildNotify.
    edit->Enable(Checked(Part("<CLOSED>")) ? 1 : 0);
  }
  const PersonaRecord* persona = PersonaAtHand();
  if (!persona) {
    // The level lists cannot be built without the persona, so the dialog ends as failed and
    // Pit_RunCreateDialog answers 0.
    EndModal(kFeBoxFailed);
    return;
  }
  const int level = Quelm_ReadPersonaFields(persona).level;
  int hp = 0;
  PitCarData car;
  // Kilowatts to horsepower, rounded: 150 kW gives 201. Without the hook or a car, hp stays 0 and
  // no power limit is filtered out.
  if (Pit_ReadyHooks().carData && Pit_ReadyHooks().carData(&car)) hp = static_cast<int>(std::lround(car.kiloWatts * 1.341f));
  // Minimum lists stop at the player's level and maximum lists start there, so the creator fits
  // any limits offered. At level 12 the minimums are 1 to 10 and the maximums 15 to 60, each after
  // "none".
  FillLevels(Part("<SMINLVL>"), level - 50, level);
  FillLevels(Part("<CMINLVL>"), level - 50, level);
  FillLevels(Part("<SMAXLVL>"), level, level + 50);
  FillLevels(Part("<CMAXLVL>"), level, level + 50);
  if (GUI* purse = Part("<PURSE>"); purse && purse->IsA("GComboBox")) {
    auto* box = static_cast<GComboBox*>(purse);
    box->ResetContent();
    box->AddString(Txt("kTxtCash"), 0, 0);
    if (Lobby_AllowsWager(lobby))
      box->AddString(Txt("kTxtPinkSlips"), 1, 0);
    else
      box->Enable(0);
    box->SetCurSel(0);
  }
  if (GUI* maxHp = Part("<MAXHP>"); maxHp && maxHp->IsA("GComboBox")) {
    auto* box = static_cast<GComboBox*>(maxHp);
    box->ResetContent();
    box->AddString(Txt("kTxtNone"), 0, 0);
    // Only limits the player's own car meets are listed: 201 hp leaves 300 to 1000. Above 1000 hp
    // only "none" remains.
    for (int power = 100; power <= 1000; power += 100)
      if (power >= hp) box->AddString(FeFormatString("%d", power), power, 0);
    box->SetCurSel(0);
  }
  if (GUI* sponsor = Part("<SPONSOR>"); sponsor && sponsor->IsA("GButton")) static_cast<GButton*>(sponsor)->SetCheck(1);
  // Called directly, so the controls match the button without relying on a check notification.
  SponsoredMode();
}

void VPitCreateDlg::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  GDialog::OnChildNotify(child, type, a, b);
  if (!child) return;
  const char* name = child->mName.GetText();
  if (!name) return;
  if (type == BEVENT_CHECKED) {
    // The race kinds act only on being switched on; the button that goes off is ignored, since the
    // new kind's branch sets the other panels itself. The password box reacts both ways.
    const bool on = a != 0;
    if (!std::strcmp(name, "<CLOSED>")) {
      if (GUI* pw = Part("<PW>")) {
        pw->Enable(on ? 1 : 0);
        if (on) pw->SetFocus();
      }
    } else if (on && !std::strcmp(name, "<CASH>")) {
      if (GUI* spon = Part("<BACK_SPON>")) spon->Show(0);
      for (const char* n : {"<SMINLVL>", "<SMAXLVL>"})
        if (GUI* part = Part(n)) part->Enable(0);
      if (GUI* club = Part("<BACK_CLUB>")) club->Show(0);
      BackdropOf("<BACK_CASH>");
      const uint32_t lobby = mLobbyId ? mLobbyId : GmeSetup_Get32(kRsLobbyId);
      Kind(Lobby_AllowsWager(lobby) ? "kTxtWagerRules" : "kTxtCashRaceRules", 1, "kTxtOpen");
      CashControls(true);
    } else if (on && !std::strcmp(name, "<SPONSOR>")) {
      SponsoredMode();
    } else if (on && !std::strcmp(name, "<CLUB>")) {
      if (GUI* spon = Part("<BACK_SPON>")) spon->Show(0);
      for (const char* n : {"<SMINLVL>", "<SMAXLVL>"})
        if (GUI* part = Part(n)) part->Enable(0);
      CashControls(false);
      BackdropOf("<BACK_CLUB>");
      Kind("kTxtTurfWarRules", 2, "kTxtClubRace");
      if (GUI* club = Part("<BACK_CLUB>")) club->Show(1);
    }
  } else if (type == CBEVENT_SELCHANGED && !std::strcmp(name, "<PURSE>")) {
    // A cash purse (0) opens the wager field; pink slips (1) close it.
    if (GUI* wager = Part("<WAGER>")) wager->Enable(ComboValue(child) == 0 ? 1 : 0);
  }
}

bool VPitCreateDlg::Validate() {
  // Each attempt starts from zero, so nothing from an earlier refused accept, such as a password
  // or club, carries over.
  mResult = tPitCreateResult{};
  const uint32_t lobby = mLobbyId ? mLobbyId : GmeSetup_Get32(kRsLobbyId);
  const std::string name = Trimmed(TextOf(Part("<NAME>")));
  if (name.empty()) {
    Say(Txt("kTxtMustSpecName"));
    return false;
  }
  // The field has 65 bytes and was just zeroed, so copying at most 64 leaves it terminated. The
  // password below works the same way with 16 of 17.
  std::strncpy(mResult.name, name.c_str(), 64);
  Pit_SetLastRaceName(name.c_str());
  if (Checked(Part("<CLOSED>"))) {
    const std::string pw = TextOf(Part("<PW>"));
    if (pw.empty()) {
      Say(Txt("kTxtNeedPW"));
      return false;
    }
    std::strncpy(mResult.password, pw.c_str(), 16);
  }
  if (Checked(Part("<CASH>"))) {
    if (!GmeSetup_ActiveCar().instanceId) {
      Say(Txt("kTxtCannotCreateOpenRaceNoCar"));
      return false;
    }
    if (ComboValue(Part("<PURSE>")) == 0) {
      const std::string wager = TextOf(Part("<WAGER>"));
      // An empty wager is allowed and leaves cash at 0, a race without a fee.
      if (!wager.empty()) {
        // Held in 64 bits so the signed limit and the unsigned amount compare by value. 4000000000
        // would turn negative as a signed 32-bit number and slip under a limit of 50000.
        int64_t limit = 0;
        if (!WagerLimit(&limit)) return false;
        uint32_t amount = 0;
        // Digits only, and within 32 bits: anything else is no amount at all.
        if (!Pit_ParseWager(wager.c_str(), &amount) || static_cast<int64_t>(amount) > limit) {
          Say(FeFormatTextById(Id("kTxtMaxWagerLimN"), FeFormatMoney(static_cast<double>(limit), 1).GetText()));
          return false;
        }
        mResult.cash = amount;
      }
    } else {
      if (!Lobby_AllowsWager(lobby)) return false;
      // Anything but the first button counts as a refusal. Cash stays 0, so pink slips and a fee
      // never go together.
      if (FeMessageBox(kFeBoxYesNo, Txt("kTxtPinkSlipWarn"), GString()) != kFeBoxFirst) return false;
      mResult.pinkSlips = 1;
    }
    mResult.minLevel = ComboValue(Part("<CMINLVL>"));
    mResult.maxLevel = ComboValue(Part("<CMAXLVL>"));
    mResult.maxHp = ComboValue(Part("<MAXHP>"));
  } else if (Checked(Part("<CLUB>"))) {
    if (!GmeSetup_ActiveCar().instanceId) {
      Say(Txt("kTxtCannotCreateClubRaceNoCar"));
      return false;
    }
    const PersonaRecord* persona = PersonaAtHand();
    if (!persona) return false;
    const uint32_t club = Quelm_ReadPersonaFields(persona).clubId;
    if (!club) {
      Say(Txt("kTxtCannotCreateClubRaceNoClub"));
      return false;
    }
    mResult.clubId = club;
  } else {
    // Reached when neither cash nor club is checked, so sponsored is also the fallback if no kind
    // is set.
    mResult.sponsored = 1;
    mResult.minLevel = ComboValue(Part("<SMINLVL>"));
    mResult.maxLevel = ComboValue(Part("<SMAXLVL>"));
  }
  PitPersonaData persona;
  // Applies to every kind: club, sponsored and pink-slip races need no cash, yet the persona data
  // must still be available.
  if (!Pit_ReadyHooks().persona || !Pit_ReadyHooks().persona(&persona) || persona.cash < mResult.cash) {
    Say(Txt("kTxtNoCashToStart"));
    return false;
  }
  // Asked after all the refusals, so the player is not questioned in vain. Declining only leaves
  // handicap at 0; the answer is still accepted.
  if (Lobby_GetType(lobby) == kRaceDrag &&
      FeMessageBox(kFeBoxYesNo, Txt("kTxtEnableHandicapping"), Txt("kTxtHandicapDrag")) == kFeBoxFirst)
    mResult.handicap = 1;
  return true;
}

// Other exits go through unchecked and leave mResult as the last Validate filled it, which is why
// Pit_RunCreateDialog copies it only after kFeBoxFirst.
int VPitCreateDlg::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // An accept that fails the checks is swallowed: the dialog stays open.
  if (type == GEVENT_EXIT && a == kFeBoxFirst && !Validate()) return 1;
  return GDialog::HandleEvent(type, a, b);
}

GREGISTER_CLASS(VPitCreateDlg, "VPitCreateDlg", "GDialog");

// ---- Creating ----

int Pit_RunCreateDialog(uint32_t lobbyId, tPitCreateResult* out) {
  if (!out) return 0;
  *out = tPitCreateResult{};
  const int type = Lobby_GetType(lobbyId);
  if (type == 0 || type == kRaceTestDrive || type == kRaceTimeTrial || type == kRaceSponsoredTrial ||
      type == kRaceNoRooms)
    return 0;
  GUI* made = FeCreateNamedDialog("PitCreate", "VPitCreateDlg", nullptr);
  if (!made) return 0;
  // The cast below is valid only for this class; any other widget is destroyed and the call gives
  // up.
  if (!made->IsA("VPitCreateDlg")) {
    GDestroyWidget(made);
    return 0;
  }
  auto* dialog = static_cast<VPitCreateDlg*>(made);
  dialog->SetLobby(lobbyId);
  const int32_t r = FeRunModalBox(dialog, nullptr, 0);
  // The answer lives inside the dialog, so it must be copied out before the widget is destroyed.
  if (r == kFeBoxFirst) *out = dialog->mResult;
  GDestroyWidget(dialog);
  if (r != kFeBoxFirst) return 0;
  if (!Lobby_AllowsWager(lobbyId)) out->pinkSlips = 0;
  return 1;
}

int Pit_CreateDbRace() {
  const bool sponsored = GmeSetup_Get32(kRsSponsoredCars) != 0;
  // A sponsored race is joined with car 0 in place of the player's own car.
  const uint32_t car = sponsored ? 0 : GmeSetup_ActiveCar().instanceId;
  const intptr_t request = FeRunRaceRequestDialog(GmeSetup_Get32(kRsLobbyId), GmeSetup_Get32(kRsClubRace) ? 1 : 0,
                                                  GmeSetup_Get32(kRsPinkSlips) ? 1 : 0, GmeSetup_Get32(kRsEntryFee),
                                                  GmeSetup_Get32(kRsSponsoredCars));
  if (request == 0) return 0;
  // The request value is 0, a status code or a result pointer, so both other cases must be ruled
  // out before the cast below.
  if (DbIsStatusCode(request)) {
    const tFeErrorOverride table[] = {{3, Id("kTxtUnableToCreateStandardRace")}, {0, 0}};
    FeShowDbStatusError(request, Txt("kTxtCreateDBPit"), table);
    return 0;
  }
  const auto* answer = reinterpret_cast<const DbRaceRequestResult*>(request);
  // Copied out now because the answer is freed before the function ends.
  const uint32_t raceId = answer->values[0], second = answer->values[5];
  const intptr_t joined = FeRunRaceJoinDialog(raceId, car, 0, 0);
  // A 0 fails without a message, while a status code is shown. Either way only the request is
  // freed, as there is no join result to free.
  if (joined == 0 || DbIsStatusCode(joined)) {
    if (joined) {
      const tFeErrorOverride table[] = {{3, Id("kTxtDBValidationCheckJoinRaceFailed")}, {0, 0}};
      FeShowDbStatusError(joined, Txt("kTxtCreateDBPit"), table);
    }
    if (FeWaitDb().freeRaceRequest) FeWaitDb().freeRaceRequest(request);
    return 0;
  }
  // Written only once both the request and the join have succeeded, so a failure leaves the
  // set-up's earlier values. Pit_CreateRoomStep reads the second value back.
  GmeSetup_Set32(kRsRaceId, raceId);
  GmeSetup_Set32(kRsRoomSetting240, second);
  if (FeWaitDb().freeRaceRequest) FeWaitDb().freeRaceRequest(request);
  if (FeWaitDb().freeRaceJoin) FeWaitDb().freeRaceJoin(joined);
  return 1;
}

namespace {

// Code -1 is shown with the caller's own text. The request sink reports when there is one,
// otherwise the error goes straight to FeReportError.
void ReportOnline(int32_t code, const char* textKey) {
  const tFeErrorOverride table[] = {{-1, Id(textKey)}, {0, 0}};
  const GString title = Txt("kTxtCreateTQNPit");
  if (gOnlineRequestSink)
    gOnlineRequestSink->ReportError(code, title.GetText(), table);
  else
    FeReportError(code, title, table);
}

// Stores the low byte first: 0x01020304 becomes 04 03 02 01. Nothing checks the bounds, so at + 4
// must lie within the buffer.
void Put32(uint8_t* b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Each path ends the box exactly once: kFeBoxThird for success, kFeBoxSecond for the result -51,
// which gets no report here, and kFeBoxFailed otherwise. Pit_Create stays in the room only on
// kFeBoxThird.
void Pit_CreateRoomStep(GUI* box) {
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  char name[68] = {};
  GmeSetup_GetText(kRsRaceName, 67, name);
  name[66] = 0;
  // 1: a name the room server already lists fails before the lobby room is left.
  if (name[0] && rooms) {
    struct Find : cQVisitor {
      const char* name;
      bool found = false;
      int Visit(void* item, int, int, void*) override {
        const auto* room = static_cast<const cTQN_RoomRecord*>(item);
        // Case is ignored, so "Night Run" clashes with "NIGHT RUN". The size bounds the comparison
        // to the record's name field.
        if (strncasecmp(room->name, name, sizeof room->name) == 0) found = true;
        return found ? 0 : 1;
      }
    } find;
    find.name = name;
    rooms->roomList.Iterate(kQWalkForward, nullptr, &find);
    if (find.found) {
      FeMessageBox(kFeBoxOk, Txt("kTxtTQN_DUP_GAME"), Txt("kTxtCaldrevo"));
      box->EndModal(kFeBoxFailed);
      return;
    }
  }
  if (!rooms) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  // Cleared before the description is built, since that reads the in-progress flag from the
  // set-up.
  GmeSetup_Set32(kRsRaceInProgress, 0);
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  d[kPdState] = 0;
  const tCarRef car = GmeSetup_ActiveCar();
  // The host takes the first of the six places, with persona, car and vehicle at the same index of
  // their arrays.
  Put32(d, kPdPersonas, GmeSetup_LocalPlayer().personaId);
  Put32(d, kPdCars, car.instanceId);
  Put32(d, kPdVehicles, car.vehicleId);
  // From here on a failure can leave the player outside the lobby room, so checks that need no
  // server come before it and Pit_Create handles the way back.
  const int32_t left = rooms->room.Disconnect(1);
  if (left < 0) {
    ReportOnline(left, "kTxtUnableToDisconnectFromCurrentRoom");
    box->EndModal(kFeBoxFailed);
    return;
  }
  const uint32_t second = GmeSetup_Get32(kRsRoomSetting240);
  const uint32_t mode = GmeSetup_Get32(kRsRaceType);
  // For these types the second race value in decimal becomes the room name, for example 1234 gives
  // "1234". It replaces the name in both the set-up and the description so they agree, and the
  // field is cleared first so no tail of a longer name remains.
  if ((mode == kRaceTimeTrial || mode == kRaceSponsoredTrial) && second) {
    std::snprintf(name, sizeof name, "%u", second);
    GmeSetup_SetText(kRsRaceName, 67, name);
    std::memset(d + kPdRaceName, 0, 67);
    std::memcpy(d + kPdRaceName, name, std::strlen(name));
  }
  char password[17] = {};
  GmeSetup_GetText(kRsPassword, 17, password);
  password[16] = 0;
  gConnQ.Reset();
  const int32_t opened = rooms->OpenRoom(name, password, d, static_cast<int>(kPitDescriptionSize),
                                         static_cast<int>(GmeSetup_Get32(kRsMaxCars)), static_cast<int32_t>(second));
  if (opened == -51) {
    box->EndModal(kFeBoxSecond);
    return;
  }
  if (opened < 0) {
    ReportOnline(opened, "kTxtUnableToCreateRoom");
    box->EndModal(kFeBoxFailed);
    return;
  }
  const int32_t started = rooms->sendStartServer();
  if (started == -51) {
    box->EndModal(kFeBoxSecond);
    return;
  }
  // Any nonzero result is a failure here, whereas OpenRoom fails only on negative ones.
  if (started != 0) {
    ReportOnline(started, "kTxtUnableToStartServer");
    box->EndModal(kFeBoxFailed);
    return;
  }
  box->EndModal(Pit_ConnectGameServer() ? kFeBoxThird : kFeBoxFailed);
}

void Pit_ApplyCreateAnswer(const tPitCreateResult& answer) {
  // One byte longer than what is copied and zeroed beforehand, so the text is terminated even if
  // the answer's field is full.
  char name[65] = {};
  std::memcpy(name, answer.name, 64);
  char password[17] = {};
  std::memcpy(password, answer.password, 16);
  // Lives until the function returns, so it spans all the writes below.
  GmeSetupGuard guard;
  GmeSetup_SetText(kRsRaceName, 67, name);
  GmeSetup_SetText(kRsPassword, 17, password);
  GmeSetup_Set32(kRsSponsoredCars, answer.sponsored);
  GmeSetup_Set32(kRsPinkSlips, answer.pinkSlips);
  // Holds the club's id, not a flag; Pit_CreateDbRace reduces it to 0 or 1 for its request.
  GmeSetup_Set32(kRsClubRace, answer.clubId);
  GmeSetup_Set32(kRsMinLevel, answer.minLevel);
  GmeSetup_Set32(kRsMaxLevel, answer.maxLevel);
  GmeSetup_Set32(kRsMaxHorsepower, answer.maxHp);
  GmeSetup_Set32(kRsHandicapRace, answer.handicap);
  // A pink-slip, club or sponsored race takes no fee and pays no purse, whatever was typed.
  const bool free = answer.pinkSlips || answer.clubId || answer.sponsored;
  // Fee and purse both start from the wager: 500 typed for a cash race sets both to 500, while a
  // club race sets both to 0.
  GmeSetup_Set32(kRsEntryFee, free ? 0 : answer.cash);
  GmeSetup_Set32(kRsPurse, free ? 0 : answer.cash);
}

int Pit_Create(uint32_t lobbyId, const tPitCreateResult& answer) {
  const int kinds = (answer.clubId ? 1 : 0) + (answer.pinkSlips ? 1 : 0) + (answer.sponsored ? 1 : 0);
  // Club, pink slips and sponsored exclude one another; a plain cash race has none of them set and
  // counts 0.
  if (kinds > 1 || !Lobby_IsInChatRoomOf(lobbyId) || !answer.name[0]) return 0;
  // The lobby's rules go in first, because Pit_ApplyCreateAnswer then writes the player's choices
  // over them.
  if (!Lobby_InitRaceRules(lobbyId, answer.clubId ? 1 : 0, answer.pinkSlips ? 1 : 0)) return 0;
  Pit_ApplyCreateAnswer(answer);
  char name[65] = {};
  std::memcpy(name, answer.name, 64);
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  // The creator passes the same checks as a guest, against a description made only for this test.
  // The order matters: the database race is created only when both checks have passed.
  if (!Pit_CheckPlayerMayJoin(d) || !Pit_CheckCarMayJoin(d) || !Pit_CreateDbRace()) return 0;
  Notice(FeFormatTextById(Id("kTxtChatConnectingTo"), name));
  // Pit_CreateRoomStep runs as the box's start callback, and the code it ends the box with is the
  // result here.
  const int r = FeMessageBox(kFeBoxCancel, FeFormatTextById(Id("kTextCreatingPit"), name), GString(), Pit_CreateRoomStep);
  if (r == kFeBoxThird) {
    Pit_UpdateRoom();
    Notice(FeFormatTextById(Id("kTxtChatConnectedTo"), name));
    return 1;
  }
  Pit_LeaveRoom(1);
  // A failure such as a duplicate name comes before the lobby room is left, so the player may
  // still be there and nothing more is needed.
  if (Lobby_InLobbyRoom()) return 0;
  Pit_LeaveRoom(1);
  // Otherwise the lobby is entered again. If that fails too, the player leaves it and goes back a
  // page, or to Home when there is no page to go back to.
  if (!Lobby_Enter(lobbyId, 1)) {
    Lobby_Leave(1);
    if (!FeGoBack()) FeGotoPage("Home", 0, 0);
  }
  return 0;
}
