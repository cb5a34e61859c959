// The home page's handlers. Each writes its own widget from the front end's caches; the ones that
// follow a value keep what they showed last in the widget's user value, so that a text is only
// written again when the value changes, and everything starts over when the page's widgets begin.
#include "screens/home.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audiocmn.h"
#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "commlib/bytes.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "db/dbplayerstate.h"
#include "db/dbserver.h"
#include "db/persona.h"
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/lframe.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gstatictext.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "netplay/persona.h"
#include "online/session.h"
#include "screens/catalog.h"
#include "screens/framemenus.h"
#include "screens/lobby.h"
#include "screens/pitdialogs.h"
#include "screens/pitready.h"
#include "screens/timetrial.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

namespace {

// Drives the home page: its greetings and paychecks, its texts and pictures, and its buttons into
// other pages. The table at the end binds the handlers by name; many add themselves to the idle
// event when their widget begins and then poll the caches, which give null until data has arrived.
// On the page's initial update the mayor's letter is shown first and the paychecks after it, each
// run as a modal dialog and then cashed on the server. Database, sound and cash-display calls go
// through gServices, which can replace them one by one.
constexpr int kPaycheckSound = 50;
constexpr float kCountPeriod = 5.0f;  // seconds between two counts of racers or of the city's population
// Differs from 0, so a first value of 0 still counts as a change and gets written.
constexpr intptr_t kNothingShown = INTPTR_MIN;

// The persona record's fields this page reads, by byte position.
constexpr size_t kAtRacesCompleted = 83, kAtTotalPoints = 117, kAtLevel = 121, kAtRank = 125;
// The record is packed and these positions are not aligned, so the fields are read byte by byte.
// The two point counts are 2 bytes wide and read with Persona16; the other fields are 4 bytes wide
// and read with Persona32.
constexpr size_t kAtPointsToLevel = 129, kAtPointsToRank = 131, kAtPartsLimit = 133, kAtPartsOwned = 137;
// A race-history entry: the race type, the wins and the winnings.
constexpr size_t kHistoryEntry = 32, kAtHistoryType = 0, kAtHistoryWins = 12, kAtHistoryWinnings = 28;

// Indexed by rank, and only through Home_ClampRank, which keeps the index inside the table. The
// top byte is the opacity, which Home_TintBanner clears to get the transparent end of a fade.
constexpr uint32_t kBanner[kHomeRankCount] = {0xFF277F56, 0xFF1788AB, 0xFF1359BB, 0xFF6618B5,
                                              0xFF943597, 0xFFA2294B, 0xFFBD3D19, 0xFFC69006};
constexpr uint32_t kGradient[kHomeRankCount] = {0xFF318863, 0xFF0A99BC, 0xFF0C4CB9, 0xFF651CAB,
                                                0xFF9C2A95, 0xFFA8184F, 0xFFCB4406, 0xFFD19C00};

// The row and description are text keys, not texts; page is the name handed to FeGotoPage.
struct AuctionChoice {
  const char* page;
  const char* row;
  const char* description;
};
// The order here is the order of the rows in the dialog, and an entry's index is stored as its
// row's item data.
constexpr AuctionChoice kAuctions[] = {
    {"GM", "kTxtOriginalGM", "kTxtVerboseGM"},
    {"Chrysler", "kTxtClassicChrysler", "kTxtVerboseChrysler"},
    {"Ford", "kTxtAllFactoryFord", "kTxtVerboseFord"},
    {"FatFender", "kTxtFatFenderFreddys", "kTxtVerboseFatFenderFreddys"},
    {"Shoebox", "kTxtShoeboxShowroom", "kTxtVerboseShoeboxShowroom"},
    {"Muscle", "kTxtMuscleMikes", "kTxtVerboseMuscleMikes"},
    {"PlayerAuctions", "kTxtPlayerHostedAuctions", "kTxtVerbosePlayerHostedAuctions"},
};

// Starts with every entry null, which means the real service. Each wrapper below tests only its
// own entry, so a replacement table may fill in just some of them.
tHomeServices gServices{};

int TakeMayorLetter(int clear) { return gServices.takeMayorLetter ? gServices.takeMayorLetter(clear) : DbTakeMayorLetterFlag(clear); }
int TakePaycheck(int clear) { return gServices.takePaycheck ? gServices.takePaycheck(clear) : DbTakePaycheckFlag(clear); }
int GetPaychecks(DbStatusWord* w) { return gServices.getPaychecks ? gServices.getPaychecks(w) : DbGetPaycheckList(w); }
void FreePaychecks(intptr_t r) { gServices.freePaychecks ? gServices.freePaychecks(r) : DbFreePaycheckList(r); }
int CashPaycheck(uint32_t id, DbStatusWord* w) { return gServices.cashPaycheck ? gServices.cashPaycheck(id, w) : DbAckPaycheck(id, w); }
int PlayFeSound(int sound, int volume) { return gServices.playFeSound ? gServices.playFeSound(sound, volume) : AudioCmn_PlayFeSound(sound, volume); }
void BlinkCash() { gServices.blinkCash ? gServices.blinkCash() : LFrame_BlinkCash(); }

int32_t TextId(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
std::string Plain(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// Writes the text only when it differs from what the widget shows, so idle handlers cost nothing.
void SetTextIfChanged(GUI* widget, const GString& text) {
  // Comparing through Plain makes a null text and an empty one equal, so neither causes a needless
  // write.
  if (Plain(widget->GetText()) != Plain(text)) widget->SetText(text);
}

const uint8_t* Bytes(const PersonaRecord* record) { return reinterpret_cast<const uint8_t*>(record); }
// Little-endian loads give the same value on any host and need no alignment; the cast restores the
// sign.
int32_t Persona32(const PersonaRecord* r, size_t at) { return static_cast<int32_t>(commlib::LoadLE32(Bytes(r) + at)); }
uint16_t Persona16(const PersonaRecord* r, size_t at) { return commlib::LoadLE16(Bytes(r) + at); }

// The persona record without a wait; null while it is being fetched.
PersonaRecord* PersonaNow() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, true) : nullptr; }
// Clamped, so the result can be used directly for the colour tables and the frame names.
int32_t CachedRank() { return Home_ClampRank(Quelm_PersonaRank()); }

// The local player's name: the set-up block keeps ten characters of it, the online persona all.
std::string LocalPlayerName() {
  // The longer online name is taken only when it begins with the name in the set-up block: with
  // "Roadrunner" there and "Roadrunner77" online, the result is "Roadrunner77". An online name
  // that does not match is ignored, and an empty set-up name accepts any online name that is not
  // empty.
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  std::string name(slot.name, strnlen(slot.name, sizeof slot.name));
  if (const TQNPersonaRecord* persona = Online_CurrentPersona()) {
    const std::string full(persona->personaName, strnlen(persona->personaName, sizeof persona->personaName));
    if (!full.empty() && full.compare(0, name.size(), name) == 0) name = full;
  }
  return name;
}

// Ticks kept in the widget's user value, for the handlers that act every few seconds.
bool CountTicks(GUI* widget, GEventParam elapsed) {
  // The elapsed ticks arrive in a pointer-sized parameter and are narrowed to 32 bits first, which
  // keeps their sign. The sum must exceed the period, and what is left over is dropped, so the
  // period is a minimum and not an exact beat. A widget that uses this cannot keep anything else
  // in its user value.
  const intptr_t sum = widget->mUserData + static_cast<intptr_t>(static_cast<int32_t>(elapsed));
  if (sum > GSecondsToTicks(kCountPeriod)) {
    widget->SetUserData(0);
    return true;
  }
  widget->SetUserData(sum);
  return false;
}

// ---- racer counts ----

int Population(GUI* widget, int32_t type, GEventParam a, int raceType, GEventHandler self) {
  // Shared by the racer counts, which differ only in race type. The caller passes its own function
  // as self, so that the idle event comes back with the right type.
  if (!widget || !widget->IsA("GText")) return 0;
  if (type == GEVENT_BEGIN) {
    widget->AddHandler(GEVENT_IDLE, self);
    // The first idle writes the count at once.
    widget->SetUserData(GSecondsToTicks(kCountPeriod) + static_cast<intptr_t>(static_cast<int32_t>(a)));
    return 0;
  }
  if (type != GEVENT_IDLE || !CountTicks(widget, a)) return 0;
  const GString racers = Txt("kTextRacers");
  SetTextIfChanged(widget, FeFormatString("%d %s", Lobby_CountUsersOfType(raceType), racers.GetText() ? racers.GetText() : ""));
  return 0;
}

// Selects the race type in the lobby and does not look at the event type, because its callers are
// bound to presses only.
int Jump(GUI* widget, int raceType) {
  if (!widget) return 0;
  Lobby_Select(raceType);
  return 1;
}

// ---- buttons into pages still to come ----

// A button's page or dialog: while it is not described, the button waits disabled, as the frame's
// menu items do; once described, a press opens it.
struct NavTarget {
  // When page is set it wins and the two dialog fields are not read; they matter only when page is
  // null.
  const char* page;    // or null
  const char* dialog;  // the dialog's instance and class, when it is one
  const char* dialogClass;
};

bool TargetDescribed(const NavTarget& t) {
  return t.page ? FrameMenu_PageDescribed(t.page) != 0 : FrameMenu_DialogDescribed(t.dialog) != 0;
}

int Navigate(GUI* widget, int32_t type, const NavTarget& t) {
  if (!widget) return 0;
  // The state is decided once, at begin, and is not followed afterwards.
  if (type == GEVENT_BEGIN) {
    widget->Enable(TargetDescribed(t) ? 1 : 0);
    return 0;
  }
  // The description is checked again at the press. A press on a target that is not described
  // returns 1 without doing anything, so it counts as handled; any other event returns 0.
  if (type != BEVENT_PRESSED || !TargetDescribed(t)) return type == BEVENT_PRESSED ? 1 : 0;
  if (t.page) {
    // Only the dialog branch owns a widget, which it destroys after the modal run.
    FeGotoPage(t.page, 0, 1);
  } else if (GUI* dialog = FeCreateNamedDialog(t.dialog, t.dialogClass, widget->GetRoot())) {
    FeRunModalBox(dialog, nullptr, 0);
    GDestroyWidget(dialog);
  }
  return 1;
}

// ---- the auction choice ----

void ShowAuctionDescription(GListBox* list) {
  // The item data is an index into kAuctions and is checked against its size. Without a selected
  // row, or with an index out of range, the former description stays.
  GUI* desc = list->FindSibling(GString("<DESC>"));
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
  if (!desc || !item || item->mData < 0 || item->mData >= static_cast<intptr_t>(std::size(kAuctions))) return;
  desc->SetText(Txt(kAuctions[item->mData].description));
}

int AuctionSelectionChanged(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (widget && widget->IsA("GListBox")) ShowAuctionDescription(static_cast<GListBox*>(widget));
  return 0;
}

// ---- the car's performance line ----

GString PerformanceLine() {
  // Does not wait: no data gives an empty text, and a car without an estimate gives the text for a
  // broken car.
  const CarRecord* car = gFeCaches.car ? gFeCaches.car->Get(kFeWaitNone, false) : nullptr;
  if (!car) return GString("");
  const DbPerfSummary& perf = car->summary;
  if (!perf.estimate) return Txt("kTxtThisCarBroken");
  const float kw = perf.figures.peakPower, kg = perf.figures.mass;
  GString power, mass;
  if (FeUseMetricUnits()) {
    power = FeFormatString("%0.0f kW", static_cast<double>(kw));
    mass = FeFormatString("%d kg", static_cast<int>(kg));
  } else {
    // For example, 200 kW is shown as 268 hp, rounded by the format, and 1500 kg as 3306 lbs, cut
    // off by the cast from 3306.9.
    power = FeFormatString("%0.0f hp", static_cast<double>(kw * 1.341f));
    mass = FeFormatString("%d lbs", static_cast<int>(kg * 2.2046f));
  }
  const GString handling = WorkShop_RatingText(&perf);
  auto s = [](const GString& g) { return Plain(g); };
  const std::string line = s(Txt("kTextMech4")) + ": " + s(power) + "  " + s(Txt("kTxtWagMass")) + ": " + s(mass) +
                           "  " + s(Txt("kTxtCmpHandling")) + ": " + s(handling);
  return GString(line.c_str());
}

// ---- the paychecks ----

struct KindInfo {
  // Describes how one kind of paycheck is shown. A null key means that the dialog's own text is
  // left as it is.
  const char* dialog;
  const char* part;  // the child holding the texts; null: the dialog itself
  const char* memo;
  const char* totalKey;
  const char* messageKey;
  const char* titleKey;
};

// Kinds count from 1 and the table from 0, so kind 3 takes the third entry, the "PaycheckFirst"
// dialog. Any other number gives null, and such a paycheck is neither shown nor cashed. The table
// is static, so the pointer stays valid.
const KindInfo* KindOf(uint16_t kind) {
  static const KindInfo kKinds[] = {
      {"PayEarnings", "<statement>", "Weekly Salary", "kTxtTotalSalary", nullptr, nullptr},
      {"PayRankAdv", nullptr, "Rank Bonus", nullptr, nullptr, nullptr},
      {"PaycheckFirst", "<check>", "Starter Cash", "kTxtTotal", nullptr, nullptr},
      {"PayEarnTopTurf", "<statement>", "Top Dog Winnings", "kTxtTotalEarnings", "kTxtTopDogWinnings", "kTxtTopDogStatement"},
      {"PayEarnTopTurf", "<statement>", "Turf Winnings", "kTxtTotalEarnings", "kTxtTurfWarWinnings", "kTxtTurfWarStatement"},
      {"PayEarnTopTurf", "<statement>", "Open Trial Champion Bonus", "kTxtTotalEarnings", "kTxtOpenTrialChamp",
       "kTxtOpenTrialStatement"},
  };
  return kind >= 1 && kind <= 6 ? &kKinds[kind - 1] : nullptr;
}

// A range test, so the winnings kinds must stay next to each other in the enumeration.
bool IsWinnings(uint16_t kind) { return kind >= kPayTopDog && kind <= kPayOpenTrial; }

// Gives a part only for a known kind, which is why FillCheque may use the result of KindOf without
// testing it again.
GUI* PartOf(GUI* dialog, uint16_t kind) {
  const KindInfo* info = KindOf(kind);
  if (!dialog || !info) return nullptr;
  GUI* part = info->part ? dialog->FindChild(info->part) : dialog;
  return part && part->IsA("GWidget") ? part : nullptr;
}

// A child the dialog lacks is skipped, which lets one filling routine serve dialogs with different
// texts.
void SetChildText(GUI* part, const char* name, const GString& text) {
  if (GUI* child = part->FindChild(name)) child->SetText(text);
}

void AddStatementRow(GListBox* list, const GString& label, uint32_t amount) {
  const int32_t row = list->AddRow();
  list->SetItem(GListItem(label), row, 0);
  list->SetItem(GListItem("$"), row, 1);
  list->SetItem(GListItem(FeFormatMoney(static_cast<double>(amount), 0)), row, 2);
}

GString LobbyLabel(uint16_t lobbyId) { return GString((Lobby_GetName(lobbyId) + ":").c_str()); }

GListBox* StatementList(GUI* part) {
  GUI* list = part->FindChild("<LIST>");
  return list && list->IsA("GListBox") ? static_cast<GListBox*>(list) : nullptr;
}

// The salary text is written only in dialogs that also show the amount in figures; the amount in
// words does not depend on that.
void WriteAmount(GUI* part, uint32_t amount) {
  if (GUI* figures = part->FindChild("<tx3_amtnumber>")) {
    figures->SetText(FeFormatMoney(static_cast<double>(amount), 0));
    SetChildText(part, "<tx8_SALARY>", FeFormatMoney(static_cast<double>(amount), 1));
  }
  SetChildText(part, "<tx4_amtwords>", GString(Home_AmountInWords(amount)));
}

// Fills any kind of paycheck dialog by trying every known child name. Anything the dialog does not
// contain is passed over, and a dialog without a list is finished before the statement rows.
void FillCheque(GUI* dialog, const HomePaycheck& pay) {
  GUI* part = PartOf(dialog, pay.kind);
  if (!part) return;
  const KindInfo& info = *KindOf(pay.kind);
  if (info.titleKey) {
    GUI* title = part->FindChild("<TITLE>");
    if (title && title->IsA("GText")) title->SetText(Txt(info.titleKey));
  }
  const GString name(LocalPlayerName().c_str());
  SetChildText(part, "<tx1_date>", Home_ChequeDate(pay.year, pay.month, pay.day));
  SetChildText(part, "<tx2_persname>", name);
  SetChildText(part, "<t_congrats>", name);
  SetChildText(part, "<t_banr_rank>", GString(Quelm_RankName(gFeCaches.persona ? gFeCaches.persona->rank : 0)));
  if (GUI* perks = part->FindChild("<t_body2_perks>")) {
    const PersonaRecord* record = gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitPoll, false) : nullptr;
    if (!record) {
      perks->SetText(GString("* Error: Persona get failed. InitPaycheck"));
    } else {
      // The limit and level come from the persona record, not from the paycheck. A limit of 50 at
      // level 5 gives two lines, 50 parts and access to all level 5 tracks; at level 6 only the
      // parts line appears.
      const int32_t limit = Persona32(record, kAtPartsLimit), level = Persona32(record, kAtLevel);
      perks->SetText(level == 5 || level == 10
                         ? FeFormatString("* Inventory increase to %d parts\n* Access to all level %d tracks", limit, level)
                         : FeFormatString("* Inventory increase to %d parts", limit));
    }
  }
  WriteAmount(part, pay.amount);
  // The total's label depends on the memo too: a dialog without the memo child gets neither.
  if (part->FindChild("<tx6_memo>")) {
    SetChildText(part, "<tx6_memo>", GString(info.memo));
    if (info.totalKey) SetChildText(part, "<tx7_total>", Txt(info.totalKey));
  }
  if (info.messageKey) SetChildText(part, "<TX_message>", Txt(info.messageKey));

  GListBox* list = StatementList(part);
  if (!list) return;
  // Each share of the salary gets its own row, and a share of 0 gets none, so the statement lists
  // only what was paid.
  if (pay.kind == kPayWeeklySalary) {
    list->RemoveAll();
    if (pay.baseSalary)
      AddStatementRow(list, FeFormatString("Base Salary (Level %u): ", pay.salaryLevel), pay.baseSalary);
    if (pay.captainBonus)
      AddStatementRow(list, FeFormatString("Club Captain Bonus (Members %u): ", pay.members), pay.captainBonus);
    if (pay.officerBonus)
      AddStatementRow(list, FeFormatString("Club Officer Bonus (Recruited %u): ", pay.recruited), pay.officerBonus);
  } else if (IsWinnings(pay.kind)) {
    // Starts the statement with this paycheck's row at most; AddToStatement appends a row for each
    // further paycheck of the same day.
    list->RemoveAll();
    // A tunables record whose first value is 666 keeps the first row off the statement.
    const DbTunablesResult* tunables = gFeCaches.tunables ? gFeCaches.tunables->Get(kFeWaitPoll, false) : nullptr;
    if (tunables && commlib::LoadLE16(tunables->record) != 666) AddStatementRow(list, LobbyLabel(pay.lobbyId), pay.amount);
  }
}

// The amount fields are overwritten with the running total, while the new row shows only this
// paycheck's share. Memo, title and date stay, because gathered paychecks share kind and day.
void AddToStatement(GUI* dialog, const HomePaycheck& pay, uint32_t total) {
  GUI* part = PartOf(dialog, pay.kind);
  if (!part) return;
  WriteAmount(part, total);
  if (GListBox* list = StatementList(part)) AddStatementRow(list, LobbyLabel(pay.lobbyId), pay.amount);
}

void SetRankLogo(GUI* dialog, uint16_t kind) {
  GUI* part = PartOf(dialog, kind);
  GUI* logo = part ? part->FindChild("<anim_logo>") : nullptr;
  if (logo && logo->IsA("GAnimImage")) FeSetRankLogo(&static_cast<GAnimImage*>(logo)->GetAnim());
}

// Cashes one paycheck on the server; true when the server took it.
bool Cash(uint32_t id) {
  // The request is given the address of this local word, so the function must not return before
  // the wait has ended.
  DbStatusWord status{0};
  CashPaycheck(id, &status);
  return FeWaitForRequest(&status, TextId("kTxtPleaseWait"), TextId("kTxtCaldrevo"), 0, nullptr) != 0;
}

void ShowMayorsLetter(GUI* root) {
  GUI* letter = FeCreateNamedDialog("MayorLetter", "GDialog", root);
  if (!letter) return;
  if (GUI* name = letter->FindChild("<txt_playername>")) name->SetText(GString((LocalPlayerName() + "!").c_str()));
  KrvPc_LogLine("Home: the mayor's letter MayorLetter opens");
  FeRunModalBox(letter, nullptr, 0);
  GDestroyWidget(letter);
}

void HandOutPaychecks(GUI* root) {
  DbStatusWord status{0};
  GetPaychecks(&status);
  // The same word serves as status and as result: after a successful wait it holds either a plain
  // status code or the address of the list.
  if (!FeWaitForRequest(&status, TextId("kTxtPleaseWait"), TextId("kTxtCaldrevo"), 1, nullptr)) {
    FreePaychecks(status.load());
    return;
  }
  const intptr_t block = status.load();
  // A status code means there is no block to read or to free.
  if (DbIsStatusCode(block)) return;
  const auto* list = reinterpret_cast<const DbListResult*>(block);
  std::vector<HomePaycheck> pays;
  pays.reserve(list->count);
  // Each record is copied into a HomePaycheck, so the loop below works on its own data. The
  // entries are packed records of a fixed size, hence the byte arithmetic.
  for (uint32_t i = 0; i < list->count; ++i)
    pays.push_back(Home_ReadPaycheck(static_cast<const uint8_t*>(list->entries) + i * kHomePaycheckSize));

  // One state per record: 0 waiting, 1 gathered onto an earlier statement, 2 cashed.
  std::vector<uint8_t> state(pays.size() + 1, 0);
  for (size_t i = 0; i < pays.size(); ++i) {
    const HomePaycheck& pay = pays[i];
    // Skips paychecks already dealt with on an earlier statement, and unknown kinds, which are
    // left uncashed.
    if (state[i] != 0 || !KindOf(pay.kind)) continue;
    GUI* dialog = FeCreateNamedDialog(KindOf(pay.kind)->dialog, "GDialog", root);
    // Leaves the loop instead of the function, so that the block is still freed at the end.
    if (!dialog) break;  // the rest stays on the server for the next time
    FillCheque(dialog, pay);
    SetRankLogo(dialog, pay.kind);
    // The sum shown on the statement. It is kept apart from the sum the server accepts, which is
    // counted only after the dialog has closed.
    uint32_t total = pay.amount;
    if (IsWinnings(pay.kind)) {
      // Winnings of one kind on one day go on one statement.
      for (size_t j = i + 1; j < pays.size(); ++j) {
        const HomePaycheck& other = pays[j];
        // Lobbies may differ, since each gets its own row. State needs no test here: the first
        // paycheck of a kind and day gathers all later ones, so none of them can have been taken
        // before.
        if (other.kind != pay.kind || other.year != pay.year || other.month != pay.month || other.day != pay.day) continue;
        // With winnings of 300, 200 and 50 on one day, the dialog starts at 300, goes to 500 and
        // ends at 550 with one statement for all three.
        total += other.amount;
        AddToStatement(dialog, other, total);
        state[j] = 1;
      }
    }
    KrvPc_LogLine((std::string("Home: the paycheck ") + KindOf(pay.kind)->dialog + " opens").c_str());
    // Cashing starts only after the player has closed the dialog, so a paycheck is never taken
    // from the server before it was shown.
    FeRunModalBox(dialog, nullptr, 0);
    GDestroyWidget(dialog);

    // Only what the server took is added to the cash shown; when a cheque did not go through, the
    // persona is read again, so that the page shows the server's figure.
    uint32_t added = 0;
    bool failed = false;
    if (Cash(pay.id)) added += pay.amount;
    else failed = true;
    // Marked as done even if the server refused, so each paycheck is tried once per visit.
    state[i] = 2;
    // Searching from the start is fine: earlier rounds turned their gathered paychecks from 1 to
    // 2, so every 1 belongs to this statement.
    for (size_t j = 0; j < pays.size(); ++j) {
      if (state[j] != 1) continue;
      if (Cash(pays[j].id)) added += pays[j].amount;
      else failed = true;
      state[j] = 2;
    }
    PlayFeSound(kPaycheckSound, gGameOptions.audio.volumes[1]);
    if (gFeCaches.persona) {
      // If 300 was accepted and 200 was not, 300 is added first and the record is then marked
      // stale, so the server's figure has the last word.
      if (added) gFeCaches.persona->AddCash(static_cast<int32_t>(added));
      if (failed) gFeCaches.persona->Invalidate(root ? root->mID : 0);
    }
    // The cash display blinks only when the amount shown has gone up.
    if (added) BlinkCash();
  }
  FreePaychecks(block);
}

}  // namespace

// ---- services of the page ----

void Home_SetServices(const tHomeServices* services) { gServices = services ? *services : tHomeServices{}; }

// For example, -1 gives 0, and a rank equal to kHomeRankCount gives the last valid one.
int32_t Home_ClampRank(int32_t rank) { return rank < 0 ? 0 : rank >= kHomeRankCount ? kHomeRankCount - 1 : rank; }
uint32_t Home_BannerColour(int32_t rank) { return kBanner[Home_ClampRank(rank)]; }
uint32_t Home_GradientColour(int32_t rank) { return kGradient[Home_ClampRank(rank)]; }

// Decodes one packed little-endian record. Fields such as the one at byte 10 are not aligned, so
// they are loaded bytewise and not through a struct. The positions are the record's layout and
// must not be reordered with the fields.
HomePaycheck Home_ReadPaycheck(const uint8_t r[kHomePaycheckSize]) {
  using commlib::LoadLE16;
  using commlib::LoadLE32;
  HomePaycheck p;
  p.id = LoadLE32(r + 0);
  p.amount = LoadLE32(r + 4);
  p.kind = LoadLE16(r + 8);
  p.captainBonus = LoadLE32(r + 10);
  p.officerBonus = LoadLE32(r + 14);
  p.recruited = LoadLE32(r + 18);
  p.members = LoadLE32(r + 22);
  p.salaryLevel = LoadLE32(r + 26);
  p.baseSalary = LoadLE32(r + 30);
  p.year = static_cast<int16_t>(LoadLE16(r + 34));
  p.month = LoadLE16(r + 36);
  p.day = LoadLE16(r + 38);
  // Bytes 40 to 49 are not read; the lobby id follows after them.
  p.lobbyId = LoadLE16(r + 50);
  return p;
}

// Returns a static buffer that the next call overwrites, so the caller must copy the text before
// it asks again. 1234567 gives "One Million Two hundred Thirty Four Thousand Five hundred Sixty
// Seven " with the trailing space, and 0 gives an empty text.
const char* Home_AmountInWords(uint32_t amount) {
  static char words[kHomeWordsSize];
  static const char* const kDigits[10] = {"", "One ", "Two ", "Three ", "Four ", "Five ", "Six ", "Seven ", "Eight ", "Nine "};
  static const char* const kTeens[10] = {"Ten ",     "Eleven ",  "Twelve ",    "Thirteen ", "Fourteen ",
                                         "Fifteen ", "Sixteen ", "Seventeen ", "Eighteen ", "Nineteen "};
  static const char* const kTens[10] = {"", "", "Twenty ", "Thirty ", "Forty ", "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};
  size_t used = 0;
  auto put = [&](const char* w) {
    const size_t n = std::strlen(w);
    // The strict comparison keeps one byte free for the terminator. A word that does not fit is
    // left out whole, never cut.
    if (used + n < sizeof words) {
      std::memcpy(words + used, w, n);
      used += n;
    }
  };
  // Expects a number from 0 to 999, so that the hundreds digit stays a valid index.
  auto group = [&](uint32_t g) {
    if (const uint32_t h = g / 100) {
      put(kDigits[h]);
      put("hundred ");
    }
    const uint32_t t = (g % 100) / 10, u = g % 10;
    // Ten to nineteen are single words and end the group here: 215 gives "Two hundred Fifteen ".
    // Without the return the 5 would be written a second time.
    if (t == 1) {
      put(kTeens[u]);
      return;
    }
    if (t >= 2) put(kTens[t]);
    if (u) put(kDigits[u]);
  };
  // Splits off three digits at a time: 1234567 gives 0 billions, 1 million and 234 thousands, and
  // leaves 567 for the units. The largest 32-bit amount has only 4 billions, so every group stays
  // below 1000.
  const uint32_t groups[3] = {amount / 1000000000u, (amount % 1000000000u) / 1000000u, (amount % 1000000u) / 1000u};
  static const char* const kNames[3] = {"Billion ", "Million ", "Thousand "};
  for (int i = 0; i < 3; ++i)
    if (groups[i]) {
      // A group of 0 writes neither number nor name, so 1000005 reads "One Million Five " without
      // a mention of thousands.
      group(groups[i]);
      put(kNames[i]);
    }
  if (const uint32_t units = amount % 1000u) group(units);
  words[used] = '\0';
  return words;
}

GString Home_ChequeDate(int16_t year, uint16_t month, uint16_t day) {
  // The C locale's month names, whatever the player's: the cheque's format is fixed.
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 shows as question marks instead of reading past the table. The fifth
  // of March 2003 gives "05-Mar-2003".
  const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
  char text[1024];
  std::snprintf(text, sizeof text, "%02u-%s-%d", static_cast<unsigned>(day), name, static_cast<int>(year));
  return GString(text);
}

// ---- the handlers ----

int Home_OnMayorsLetter(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != GEVENT_INITIALUPDATE) return 0;
  GUI* root = widget->GetRoot();
  // Both flags are asked for with clear set, so that a letter or a round of paychecks is handed
  // out once per notice. The calls are modal, so the paychecks wait until the letter is closed.
  if (TakeMayorLetter(1)) ShowMayorsLetter(root);
  if (TakePaycheck(1)) HandOutPaychecks(root);
  // Scripts and tests that drive the client wait for this line before they use the page.
  KrvPc_LogLine("Home: the letter and the paychecks are done");
  return 0;
}

int Home_FactAndFigures(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(widget);
  if (type == GEVENT_BEGIN) {
    // The figures start at zero and the call's result is not tested, so values it does not fill in
    // are shown as 0.
    double product = 0.0;
    uint32_t values[4] = {};
    DbGetHomeFigures(&product, values);
    // The population must stay in the first row, because the idle branch below rewrites row 0,
    // column 1 by number.
    const GString cells[6][2] = {
        {Txt("kTxtPopulation"), FeFormatNumber(Lobby_CountAllUsers())},
        {Txt("kTxtQLGNP"), FeFormatMoney(product, 1)},
        {Txt("kTxtQLCarsSoldToDate"), FeFormatNumber(static_cast<int32_t>(values[0]))},
        {Txt("kTxtQLAvgSalary"), FeFormatMoney(static_cast<double>(values[1]), 1)},
        {Txt("kTxtQLAvgCarsOwned"), FeFormatNumber(static_cast<int32_t>(values[2]))},
        {Txt("kTxtQLAvgPlayerLvl"), FeFormatNumber(static_cast<int32_t>(values[3]))},
    };
    list->RemoveAll();
    for (const auto& row : cells) {
      const int32_t at = list->AddRow();
      list->SetItem(GListItem(row[0]), at, 0);
      list->SetItem(GListItem(row[1]), at, 1);
    }
    // The user value is the tick counter here. The other five rows keep their figures until the
    // widget begins again.
    widget->SetUserData(0);
    widget->AddHandler(GEVENT_IDLE, Home_FactAndFigures);
    return 0;
  }
  if (type == GEVENT_IDLE && CountTicks(widget, a) && list->GetRowCount() > 0)
    list->SetItem(GListItem(FeFormatNumber(Lobby_CountAllUsers())), 0, 1);
  return 0;
}

int Home_Name(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (widget && type == GEVENT_BEGIN) widget->SetText(GString(LocalPlayerName().c_str()));
  return 0;
}

int Home_Rank(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  if (type == GEVENT_BEGIN) {
    widget->SetText(GString(""));
    widget->SetUserData(kNothingShown);
    widget->AddHandler(GEVENT_IDLE, Home_Rank);
    return 0;
  }
  if (type != GEVENT_IDLE) return 0;
  // Without a record nothing is remembered, so the next idle tries again.
  const PersonaRecord* record = PersonaNow();
  if (!record) return 0;
  // Compared and stored as received, without clamping; Quelm_RankName gets the same number.
  const int32_t rank = Persona32(record, kAtRank);
  if (widget->mUserData == rank) return 0;
  widget->SetUserData(rank);
  widget->SetText(GString(Quelm_RankName(rank)));
  return 0;
}

// Each of these wrappers fixes the race type and hands over its own address. A plain function
// pointer carries no data, so a shared handler could not tell which text it serves.
int Home_Pop_RACES_SIM_STREET(GUI* w, int32_t t, GEventParam a, GEventParam) {
  return Population(w, t, a, kRaceStreet, Home_Pop_RACES_SIM_STREET);
}
int Home_Pop_RACES_SIM_PRO(GUI* w, int32_t t, GEventParam a, GEventParam) {
  return Population(w, t, a, kRacePro, Home_Pop_RACES_SIM_PRO);
}
int Home_Pop_RACES_SIM_DRAG(GUI* w, int32_t t, GEventParam a, GEventParam) {
  return Population(w, t, a, kRaceDrag, Home_Pop_RACES_SIM_DRAG);
}
int Home_Pop_RACES_SIM_TIMETRIAL(GUI* w, int32_t t, GEventParam a, GEventParam) {
  return Population(w, t, a, kRaceTimeTrial, Home_Pop_RACES_SIM_TIMETRIAL);
}
int Home_Pop_RACES_ARC_TIMETRIAL(GUI* w, int32_t t, GEventParam a, GEventParam) {
  return Population(w, t, a, kRaceSponsoredTrial, Home_Pop_RACES_ARC_TIMETRIAL);
}

int Home_Jump_RACES_SIM_STREET(GUI* w, int32_t, GEventParam, GEventParam) { return Jump(w, kRaceStreet); }
int Home_Jump_RACES_SIM_PRO(GUI* w, int32_t, GEventParam, GEventParam) { return Jump(w, kRacePro); }
int Home_Jump_RACES_SIM_DRAG(GUI* w, int32_t, GEventParam, GEventParam) { return Jump(w, kRaceDrag); }
int Home_Jump_RACES_SIM_TIMETRIAL(GUI* w, int32_t, GEventParam, GEventParam) { return Jump(w, kRaceTimeTrial); }
int Home_Jump_RACES_ARC_TIMETRIAL(GUI* w, int32_t, GEventParam, GEventParam) { return Jump(w, kRaceSponsoredTrial); }

int Home_ShardName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != GEVENT_BEGIN) return 0;
  // Without an online request sink the text is formatted with an empty name.
  const char* shard = gOnlineRequestSink ? gOnlineRequestSink->shardName : "";
  widget->SetText(FeFormatTextById(TextId("kTxtShardXStats"), shard));
  return 0;
}

namespace {

// The points to the next level or rank, written when they change; an empty text for a rank's 0
// when asked.
int Points(GUI* widget, int32_t type, size_t at, bool zeroEmpty, GEventHandler self) {
  if (!widget) return 0;
  if (type == GEVENT_BEGIN) {
    widget->SetText(GString(""));
    widget->SetUserData(kNothingShown);
    widget->AddHandler(GEVENT_IDLE, self);
    return 0;
  }
  if (type != GEVENT_IDLE) return 0;
  const PersonaRecord* record = PersonaNow();
  if (!record) return 0;
  // The stored value is the number, not the text, so a 0 shown as an empty text is remembered as
  // well and not written again on each idle.
  const uint16_t points = Persona16(record, at);
  if (widget->mUserData == points) return 0;
  widget->SetUserData(points);
  // A 0 is blank only where zeroEmpty asks for it: the points to the next rank vanish, while the
  // points to the next level show 0.
  widget->SetText(points == 0 && zeroEmpty ? GString("") : FeFormatNumber(points));
  return 0;
}

}  // namespace

int Home_PointsToLevel(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Points(w, t, kAtPointsToLevel, false, Home_PointsToLevel);
}
int Home_PointsToRank(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Points(w, t, kAtPointsToRank, true, Home_PointsToRank);
}

int Home_NumCars(GUI* widget, int32_t type, GEventParam, GEventParam) {
  // Bound straight to the idle event, with no begin step that could prepare the user value. That
  // is why it compares texts instead of a remembered number.
  if (!widget || type != GEVENT_IDLE || !gFeCaches.garage) return 0;
  const DbPartListResult* cars = gFeCaches.garage->Get(kFeWaitNone, true);
  if (cars) SetTextIfChanged(widget, FeFormatTextById(TextId("kTxtNCarsOwned"), static_cast<int32_t>(cars->count)));
  return 0;
}

int Home_NumParts(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != GEVENT_IDLE) return 0;
  if (const PersonaRecord* record = PersonaNow())
    SetTextIfChanged(widget, FeFormatTextById(TextId("kTxtNPartsOwned"), Persona32(record, kAtPartsOwned)));
  return 0;
}

int Home_CarAuctions(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != BEVENT_PRESSED) return 0;
  // The current page is the preferred parent for the dialog; the widget's root stands in when
  // there is none.
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  GUI* dialog = FeCreateNamedDialog("AuctionSelect", "GDialog", page ? page : widget->GetRoot());
  // The press counts as handled even when the dialog could not be made.
  if (!dialog) return 1;
  const char* chosen = nullptr;
  GUI* found = dialog->FindChild("<LIST>");
  if (found && found->IsA("GListBox")) {
    auto* list = static_cast<GListBox*>(found);
    list->RemoveAll();
    for (size_t i = 0; i < std::size(kAuctions); ++i) {
      const int32_t row = list->AddRow();
      list->SetItem(GListItem(Txt(kAuctions[i].row), static_cast<intptr_t>(i)), row, 0);
    }
    // The handler is added before the first row is selected. The description is then written
    // directly, so it is there whether or not that selection raises an event.
    list->AddHandler(LEVENT_SELCHANGED, AuctionSelectionChanged);
    list->SelectItem(0, 1);
    ShowAuctionDescription(list);
    KrvPc_LogLine("Home: the auction choice AuctionSelect opens");
    // Only the first button confirms a choice; any other way out leaves chosen null. The selection
    // has to be read before the dialog is destroyed.
    if (FeRunModalBox(dialog, nullptr, 0) == kFeBoxFirst) {
      const int32_t row = list->GetCurSel();
      const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
      if (item && item->mData >= 0 && item->mData < static_cast<intptr_t>(std::size(kAuctions)))
        chosen = kAuctions[item->mData].page;
    }
  }
  // The chosen page name points into the constant table, not into the dialog, so it can still be
  // used after this.
  GDestroyWidget(dialog);
  if (chosen) {
    // The auction houses come with their own pages; until then the choice says so.
    if (FrameMenu_PageDescribed(chosen)) FeGotoPage(chosen, 0, 1);
    else FeMessageBoxById(kFeBoxOk, TextId("kTextErrorNotAvail"), TextId("kTxtCaldrevo"));
  }
  return 1;
}

// This and the page buttons below are bound to both begin and press in the table, and Navigate
// tells the two apart.
int Home_MyAuctions(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"MyAuctions", nullptr, nullptr});
}
int Home_CarSales(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"Dealer", nullptr, nullptr});
}
int Home_Garage(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"Garage", nullptr, nullptr});
}
int Home_Workshop(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"Workshop", nullptr, nullptr});
}
int Home_DetailShop(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"DetailShop", nullptr, nullptr});
}
int Home_ShowRoom(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"GarageShow", nullptr, nullptr});
}
int Home_Catalog(GUI* w, int32_t t, GEventParam, GEventParam) {
  if (!w) return 0;
  if (t == GEVENT_BEGIN) {
    // Does not go through Navigate, because the catalogue is opened by its own function; only the
    // test that enables the button is the same.
    w->Enable(FrameMenu_DialogDescribed("Catalog") ? 1 : 0);
    return 0;
  }
  if (t != BEVENT_PRESSED) return 0;
  // Without a part type: the catalogue asks for one through its filter menu.
  Catalog_OpenAny();
  return 1;
}
int Home_PartsAuction(GUI* w, int32_t t, GEventParam, GEventParam) {
  return Navigate(w, t, {"PartAuctions", nullptr, nullptr});
}

int Home_CarName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  if (type == GEVENT_BEGIN) {
    widget->SetUserData(kNothingShown);
    // The begin event goes on to write the name at once instead of waiting for the first idle.
    widget->AddHandler(GEVENT_IDLE, Home_CarName);
  } else if (type != GEVENT_IDLE) {
    return 0;
  }
  const tCarRef car = GmeSetup_ActiveCar();
  // Keyed on the instance id alone. Id 0, meaning no owned car, is a value like any other and
  // writes an empty text once.
  if (widget->mUserData == static_cast<intptr_t>(car.instanceId)) return 0;
  widget->SetUserData(car.instanceId);
  const char* name = car.instanceId ? Parts_GetCarName(car) : nullptr;
  widget->SetText(GString(name ? name : ""));
  return 0;
}

int Home_CarPerformance(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->SetUserData(kNothingShown);
      widget->AddHandler(GEVENT_IDLE, Home_CarPerformance);
      widget->AddHandler(kFeEventCarChanged, Home_CarPerformance);
      return 0;
    // Forgetting the id forces a rebuild even when the same car stays active but its data has
    // changed.
    case kFeEventCarChanged: widget->SetUserData(kNothingShown); return 0;
    case GEVENT_IDLE: break;
    default: return 0;
  }
  const uint32_t car = GmeSetup_ActiveCar().instanceId;
  if (widget->mUserData == static_cast<intptr_t>(car)) return 0;
  // Has to come before the pending test below, since it is the call that asks the cache for the
  // car.
  widget->SetText(PerformanceLine());
  // While the car's data is on its way the line is built again on the next idle.
  if (!(gFeCaches.car && gFeCaches.car->IsPending())) widget->SetUserData(car);
  return 0;
}

int Home_RaceHistory(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  constexpr intptr_t kPersonaDirty = 1, kHistoryDirty = 2;
  switch (type) {
    case GEVENT_BEGIN:
      // Each bit stands for one source still to be shown. Starting from 3, an arriving persona
      // record leaves 2, and the history clears the rest whenever it comes, in either order.
      widget->SetUserData(kPersonaDirty | kHistoryDirty);
      widget->AddHandler(GEVENT_IDLE, Home_RaceHistory);
      widget->AddHandler(kFeEventPersonaChanged, Home_RaceHistory);
      widget->AddHandler(kFeEventRaceHistoryChanged, Home_RaceHistory);
      return 0;
    case kFeEventPersonaChanged: widget->SetUserData(widget->mUserData | kPersonaDirty); return 0;
    case kFeEventRaceHistoryChanged: widget->SetUserData(widget->mUserData | kHistoryDirty); return 0;
    case GEVENT_IDLE: break;
    default: return 0;
  }
  // The bit is cleared only after the texts are written; without a record it stays set and the
  // next idle tries again.
  if (widget->mUserData & kPersonaDirty) {
    if (const PersonaRecord* record = PersonaNow()) {
      SetChildText(widget, "<RACESCOMPLETED>", FeFormatNumber(Persona32(record, kAtRacesCompleted)));
      SetChildText(widget, "<TOTALPOINTS>", FeFormatNumber(Persona32(record, kAtTotalPoints)));
      widget->SetUserData(widget->mUserData & ~kPersonaDirty);
    }
  }
  if (widget->mUserData & kHistoryDirty) {
    const DbListResult* history = gFeCaches.raceHistory ? gFeCaches.raceHistory->Get(kFeWaitNone, true) : nullptr;
    if (history) {
      const auto* entries = static_cast<const uint8_t*>(history->entries);
      double winnings = 0.0;
      const uint8_t* first[3] = {};  // the first entry of each race type 16, 17 and 18
      for (uint32_t i = 0; i < history->count; ++i) {
        const uint8_t* e = entries + i * kHistoryEntry;
        // Every entry counts towards the winnings, whatever its race type. The amounts are signed,
        // and the sum is a double so that many entries cannot overflow it.
        winnings += static_cast<double>(static_cast<int32_t>(commlib::LoadLE32(e + kAtHistoryWinnings)));
        const uint32_t raceType = commlib::LoadLE32(e + kAtHistoryType);
        // The type minus kRaceStreet is the index, so type 17 goes to slot 1, the circuit wins.
        // Later entries of the same type do not replace the first; a type without an entry leaves
        // its text as it was.
        if (raceType >= kRaceStreet && raceType <= kRaceDrag && !first[raceType - kRaceStreet]) first[raceType - kRaceStreet] = e;
      }
      SetChildText(widget, "<TOTALWINNINGS>", FeFormatMoney(winnings, 1));
      const char* names[3] = {"<STREETWINS>", "<CIRCUITWINS>", "<DRAGWINS>"};
      for (int k = 0; k < 3; ++k)
        if (first[k]) SetChildText(widget, names[k], FeFormatNumber(static_cast<int32_t>(commlib::LoadLE32(first[k] + kAtHistoryWins))));
      widget->SetUserData(widget->mUserData & ~kHistoryDirty);
    }
  }
  return 0;
}

int Home_TintBanner(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != GEVENT_BEGIN) return 0;
  // The second colour is the same one with its opacity cleared: 0xFF277F56 becomes 0x00277F56.
  // Fading to it changes only the transparency and not the hue.
  const uint32_t c = Home_BannerColour(CachedRank()), t = c & 0x00FFFFFFu;
  auto tint = [&](const char* name, uint32_t ul, uint32_t ur, uint32_t bl, uint32_t br) {
    GUI* box = widget->FindChild(name);
    if (!box || !box->IsA("GImageBox")) return;
    auto* image = static_cast<GImageBox*>(box);
    image->mColorUL = ul, image->mColorUR = ur, image->mColorBL = bl, image->mColorBR = br;
  };
  // The head fades in from left to right and the tail fades out, so both meet the solid middle at
  // full colour. The corners are given as upper left, upper right, lower left and lower right.
  tint("<HEAD>", t, c, t, c);
  tint("<TAIL>", c, t, c, t);
  if (GUI* middle = widget->FindChild("<MIDDLE>")) middle->mColor = c;
  return 0;
}

int Home_TintGradient(GUI* widget, int32_t type, GEventParam, GEventParam) {
  // Set once at begin, so a new rank shows when the page's widgets begin again.
  if (widget && type == GEVENT_BEGIN) widget->mColor = Home_GradientColour(CachedRank());
  return 0;
}

namespace {

int RankFrame(GUI* widget, int32_t type, const char* format) {
  if (!widget || type != GEVENT_BEGIN || !widget->IsA("GAnimImage")) return 0;
  char name[16];
  // A rank of 3 with the format "ra%02d" gives the frame "ra03". The clamped rank keeps the name
  // well within the buffer.
  std::snprintf(name, sizeof name, format, static_cast<int>(CachedRank()));
  static_cast<GAnimImage*>(widget)->GetAnim().SetFrameByName(name);
  return 0;
}

}  // namespace

int Home_RankBar(GUI* w, int32_t t, GEventParam, GEventParam) { return RankFrame(w, t, "ra%02d"); }
int Home_RankAdvBanner(GUI* w, int32_t t, GEventParam, GEventParam) { return RankFrame(w, t, "ri%02d"); }

int Home_Logo(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != GEVENT_BEGIN || !widget->IsA("GAnimImage")) return 0;
  // The logo has a frame of its own on the home page, frame 1; everywhere else it shows frame 0.
  static_cast<GAnimImage*>(widget)->GetAnim().SetFrame(FeIsOnPage("Home", 0) ? 1 : 0);
  return 0;
}

int Home_JoinSim(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || type != BEVENT_PRESSED) return 0;
  FeGotoPage("SimRace", 0, 1);
  return 1;
}

int Home_Population(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  // Begin falls through to the first write. There is no tick counter here: the count is formatted
  // on every idle and written only when the text differs.
  if (type == GEVENT_BEGIN) widget->AddHandler(GEVENT_IDLE, Home_Population);
  else if (type != GEVENT_IDLE) return 0;
  const GString label = Txt("kTxtPopulation");
  SetTextIfChanged(widget, FeFormatString("%s %d", label.GetText() ? label.GetText() : "", Lobby_CountAllUsers()));
  return 0;
}

// Enabled while the player has an active car; pressed, the test-drive track is chosen and the
// race start's checks run, then the page ends with the race from a remembered page.
int Home_TestDrive(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_IDLE, Home_TestDrive);
      widget->AddHandler(BEVENT_PRESSED, Home_TestDrive);
      // Begin also sets the button's state at once, so it does not show the wrong state until the
      // first idle.
      [[fallthrough]];
    case GEVENT_IDLE: {
      const int enable = GmeSetup_ActiveCar().IsEmpty() ? 0 : 1;
      if (widget->IsEnabled() != enable) widget->Enable(enable);
      return 0;
    }
    case BEVENT_PRESSED: {
      // Checked again because the car may have gone since the last idle set the button. Such a
      // press is handled but does nothing.
      const tCarRef car = GmeSetup_ActiveCar();
      if (car.IsEmpty()) return 1;
      // The readiness check runs only after a track was chosen, and the page ends only when both
      // succeed.
      if (TestDrive_SelectTrack(car) && Pit_ReadyToRace(0)) FeEndPage(kFeExitPageRace);
      return 1;
    }
    default: return 0;
  }
}

// Stores the spelling of the event and the handler next to their values, so that a page can name a
// handler as text.
#define HOME_HOOK(cls, event, name) {cls, #event, event, #name, name}
// A handler bound to both begin and press needs two entries, since one entry covers one event.
// Handlers that add their later events themselves, such as Home_TestDrive, are listed once.
static GEventHook gHomeHooks[] = {
    HOME_HOOK("GWidget", GEVENT_INITIALUPDATE, Home_OnMayorsLetter),
    HOME_HOOK("GListBox", GEVENT_BEGIN, Home_FactAndFigures),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Name),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Rank),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Pop_RACES_SIM_STREET),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Pop_RACES_SIM_PRO),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Pop_RACES_SIM_DRAG),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Pop_RACES_SIM_TIMETRIAL),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Pop_RACES_ARC_TIMETRIAL),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Jump_RACES_SIM_STREET),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Jump_RACES_SIM_PRO),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Jump_RACES_SIM_DRAG),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Jump_RACES_SIM_TIMETRIAL),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Jump_RACES_ARC_TIMETRIAL),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_ShardName),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_PointsToLevel),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_PointsToRank),
    HOME_HOOK("GText", GEVENT_IDLE, Home_NumCars),
    HOME_HOOK("GText", GEVENT_IDLE, Home_NumParts),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_CarAuctions),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_MyAuctions),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_CarSales),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Garage),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Workshop),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_DetailShop),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_ShowRoom),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_Catalog),
    HOME_HOOK("GWidget", BEVENT_PRESSED, Home_PartsAuction),
    // The buttons into pages still to come also begin with the page, which disables them.
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_MyAuctions),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_CarSales),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_Garage),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_Workshop),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_DetailShop),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_ShowRoom),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_Catalog),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_PartsAuction),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_CarName),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_CarPerformance),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_RaceHistory),
    HOME_HOOK("GImageBar", GEVENT_BEGIN, Home_TintBanner),
    HOME_HOOK("GUI", GEVENT_BEGIN, Home_TintGradient),
    HOME_HOOK("GAnimImage", GEVENT_BEGIN, Home_RankBar),
    HOME_HOOK("GAnimImage", GEVENT_BEGIN, Home_RankAdvBanner),
    HOME_HOOK("GAnimImage", GEVENT_BEGIN, Home_Logo),
    HOME_HOOK("GButton", BEVENT_PRESSED, Home_JoinSim),
    HOME_HOOK("GText", GEVENT_BEGIN, Home_Population),
    HOME_HOOK("GWidget", GEVENT_BEGIN, Home_TestDrive),
};
#undef HOME_HOOK
