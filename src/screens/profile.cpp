/*
 * Drives the player profile pages: the summary, the car list, the race history and the dialog that
 * edits clothes and plate. VProfPersona loads the shown persona into gRecord, unpacks its hide
 * flags into gHide, and fills the summary and history from them; VProfCarList follows the same
 * persona and keeps its choice in gSelectedCar. Both load asynchronously, matching replies by
 * request id in HandleEvent and changing persona from OnTick once nothing is pending. The event
 * handlers reach this shared state directly: hide flags are sent on leaving the page, while the
 * editor works on gEdit until its dialog is confirmed. Database calls go through the gDb table,
 * which can be replaced.
 */
#include "screens/profile.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "catalog/dbparts.h"
#include "db/dbclubs.h"
#include "db/dblists.h"
#include "db/dbparts.h"
#include "frontend/driverlook.h"
#include "frontend/feerrors.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "frontend/gameevents.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vanim.h"
#include "frontend/vcar.h"
#include "frontend/vgridview.h"
#include "frontend/vpartview.h"
#include "frontend/vplateimage.h"
#include "frontend/vwidgets.h"
#include "cars/drivermodels.h"
#include "cars/plates.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gtogglebutton.h"
#include <algorithm>
#include <chrono>
#include "screens/interim.h"
#include "screens/lobby.h"
#include "screens/pitdialogs.h"
#include "screens/workshop.h"

namespace {

// ---- the database entries ----

const tProfileDb kLayerDb = {
    DbGetRaceHistory, DbFreeRaceHistory, DbSetPersonaOptions, DbGetClubInfo, DbFreeClubInfo, DbGetPartList,
    DbFreePartList,   DbSetPersonaLook,  DbSetPersonaSettings};
const tProfileDb* gDb = &kLayerDb;

// ---- module state ----

uint32_t gShownPersona = 0;
// The persona asked for, which may run ahead of gShownPersona while a load is in progress;
// VProfPersona::OnTick brings the two together.
uint32_t gRequestedPersona = 0;
VProfPersona* gProfile = nullptr;
// A byte copy of the loaded record, meaningful only while gRecordLoaded is true. The Rec helpers
// read it by offset, so it must keep the record's exact layout.
PersonaRecord gRecord{};
bool gRecordLoaded = false;
ProfileHideSettings gHide{};
tCarRef gSelectedCar;
DbStatusWord gClubStatus{0};
tProfileEdit gEdit;

// The club pages (the community home and the club notices) are not there yet: the club cell shows
// the club but stays disabled, as the frame's club button does.
constexpr bool kClubPagesReady = false;

constexpr int32_t kRaceHistoryEntrySize = 32;
// The server refused the plate text (its status word holds 18).
constexpr intptr_t kDbFilthyPlateText = 18;
constexpr int kCheckColumn = 0, kLabelColumn = 1, kValueColumn = 2, kHyperTemplate = 3;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
int32_t Id(const char* key) { return GFindTextId(key); }
std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }

// A status word or reply holds either a status code or the address of a result block. This test
// must come before such a value is cast to a pointer or passed to a free function.
bool IsBlock(intptr_t r) { return r != 0 && !DbIsStatusCode(r); }

template <class T>
T* As(GUI* w, const char* cls) {
  return w && w->IsA(cls) ? static_cast<T*>(w) : nullptr;
}

// Copies the bytes instead of casting the address, because offsets such as 75, 83 and 117 are not
// multiples of four. The offset is not checked, so the caller must stay within the record.
int32_t Rec32(size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&gRecord) + offset, 4);
  return v;
}
uint16_t Rec16(size_t offset) {
  uint16_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&gRecord) + offset, 2);
  return v;
}
uint8_t Rec8(size_t offset) { return reinterpret_cast<const uint8_t*>(&gRecord)[offset]; }
std::string RecName() { return std::string(gRecord.name, strnlen(gRecord.name, sizeof gRecord.name)); }

GUI* Section(GUI* root, const char* name) { return root ? root->FindChild(name) : nullptr; }
GUI* InSection(GUI* root, const char* section, const char* name) {
  GUI* s = Section(root, section);
  return s ? s->FindChild(name) : nullptr;
}

void SetTextOf(GUI* w, const GString& text) {
  if (w) w->SetText(text);
}

// A check box bound to a hide byte: its user data points at the byte, its check goes into it.
int HideCheckChanged(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (type != BEVENT_CHECKED || !widget || !widget->mUserData) return 0;
  *reinterpret_cast<uint8_t*>(widget->mUserData) = a ? 1 : 0;
  return 0;
}
// For the player's own profile the box is tied to its byte in gHide, which has static storage, so
// the stored address stays valid when a new record overwrites the flags. For another player the
// user data is cleared, and HideCheckChanged then returns before writing even if it is still
// attached from an earlier binding.
void BindHideBox(GUI* box, int flagByte, bool own) {
  if (!box) return;
  if (own) {
    if (box->IsA("GButton")) static_cast<GButton*>(box)->SetCheck(gHide.flag[flagByte]);
    box->SetUserData(reinterpret_cast<intptr_t>(&gHide.flag[flagByte]));
    box->AddHandler(BEVENT_CHECKED, HideCheckChanged);
    box->Enable(1);
    box->Show(1);
  } else {
    box->SetUserData(0);
    box->Enable(0);
    box->Show(0);
  }
}

// ---- the summary rows ----

enum class Kind { kMoney, kNumber16, kGrouped, kPercent, kClub };
// Ties a label to the flag that hides its row. The row's position in kSummaryRows also matters,
// since SummaryValue picks the value by index; FillSummary looks at the kind just to tell the club
// row from the others.
struct tSummaryRow {
  const char* label;
  int flag;
  Kind kind;
};
const tSummaryRow kSummaryRows[] = {
    {"kTxtBankBalance", kHideBank, Kind::kMoney},
    {"kTxtCarsInGarage", kHideGarage, Kind::kNumber16},
    {"kTxtPoints2", kHidePoints, Kind::kGrouped},
    {"kTxtPtsToNext", kHidePtsToNext, Kind::kGrouped},
    {"kTxtTimeTrialsQualified", kHideTimeTrials, Kind::kGrouped},
    {"kTxtRacesCompleted", kHideRaces, Kind::kGrouped},
    {"kTxtWinning", kHideWinning, Kind::kPercent},
    {"kTxtTotalWinnings", kHideWinnings, Kind::kMoney},
    {"kTxtClubMembership", kHideClub, Kind::kClub},
};

// The cases follow the order of kSummaryRows, so moving a row there means moving its case here.
// The club row has no case, because FillSummary builds that cell itself.
GString SummaryValue(size_t row) {
  switch (row) {
    case 0: return FeFormatMoney(Rec32(32), 1);
    case 1: return FeFormatString("%ld", static_cast<long>(Rec16(36)));
    case 2: return FeFormatNumber(Rec32(117));
    case 3: return FeFormatNumber(Rec16(129));
    // Derived from two counters, the word at 83 minus the word at 75: 120 and 90 give 30. The
    // subtraction is unsigned, so extreme values wrap instead of overflowing a signed integer.
    case 4: return FeFormatNumber(static_cast<int32_t>(static_cast<uint32_t>(Rec32(83)) - static_cast<uint32_t>(Rec32(75))));
    case 5: return FeFormatNumber(Rec32(83));
    case 6: return FeFormatString("%d%%", static_cast<int>(Profile_WinningPercent(Rec32(75), Rec32(79))));
    case 7: return FeFormatMoney(Rec32(87), 1);
    default: return GString("");
  }
}

// The bracketed text serves as a marker too: ClubLinkPressed compares the cell with it to tell a
// persona without a club from one whose cell holds a club name. Both places must build it the same
// way.
GString NoneLink() { return FeFormatString("<%s>", Str(Txt("kTxtNone")).c_str()); }

// A cell with a club name opens that club by the id which FillSummary left in the user data. With
// the none text, the player's own profile leads to the club notices and another player's gives
// just a message.
int ClubLinkPressed(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !widget) return 0;
  if (Str(widget->GetText()) != Str(NoneLink())) {
    CommunityHome_Open(4, static_cast<int>(widget->mUserData));
  } else if (ViewProfile_IsOwnProfile()) {
    Club_ProcessNotices();
  } else {
    FeMessageBoxById(kFeBoxOk, Id("kTxtNotInAClub"), Id("kTxtCaldrevo"));
  }
  return 1;
}

// The word doubles as the owner of the club block, so it goes back to 0 after the free; a second
// call then finds nothing to release. A plain status code is dropped without a free.
void FreeClubInfo() {
  const intptr_t v = gClubStatus.load();
  if (IsBlock(v)) gDb->freeClubInfo(v);
  gClubStatus.store(0);
}

// ---- race history ----

struct tHistoryRow {
  const char* label;
  int field;  // the entry's 32-bit word: 2 races, 3 first places, 4 pink slips, 5 cars lost, 6 top dog, 7 cash
  bool money;
};
// The rows shown for one race type. The array has room for six, and count says how many are
// filled, so a group with fewer rows must state its own number or blank labels would be listed.
struct tHistoryGroup {
  int32_t raceType;
  tHistoryRow rows[6];
  int count;
};
// Different labels may read the same word: field 6 appears as top dog awards or championships
// held, and field 2 as races run or races qualified, depending on the group.
constexpr tHistoryRow kTopDog = {"Top Dog Awards:", 6, false}, kFirst = {"1st Place Finishes:", 3, false},
                      kRun = {"Races Run:", 2, false}, kCash = {"Cash Won:", 7, true},
                      kPink = {"Pink Slip Races Won:", 4, false}, kLost = {"Cars Lost:", 5, false},
                      kChamp = {"Championships Held:", 6, false}, kQual = {"Races Qualified:", 2, false};
const tHistoryGroup kHistoryGroups[] = {
    {16, {kTopDog, kFirst, kRun, kCash, kPink, kLost}, 6},
    {17, {kTopDog, kFirst, kRun, kCash}, 4},
    {18, {kTopDog, kFirst, kRun, kCash, kPink, kLost}, 6},
    {19, {kChamp, kQual, kCash}, 3},
    {25, {kChamp, kQual, kCash}, 3},
};

void AddCells(GListBox* list, const GString (&cells)[4]) {
  const int32_t row = list->AddRow();
  for (int c = 0; c < 4; ++c) list->SetItem(GListItem(cells[c]), row, c);
}

}  // namespace

// The table is kept by address, not copied, so it must outlive its use here. Blocks already held
// are freed through whichever table is current, so swap tables only while no reply is held or
// awaited.
void Profile_SetDb(const tProfileDb* db) { gDb = db ? db : &kLayerDb; }

void Profile_Install() {
  // The part view stands below the workshop: it reaches the rating and the broken parts this way.
  static const tPartViewHooks kWorkshop = {WorkShop_RatingText, WorkShop_AddBrokenParts};
  VPartView_SetHooks(&kWorkshop);
}

// The packed word sits at byte 113 of the record, hence the memcpy. Its decoded options land in
// the flags from index 4 on; the flags that the word does not carry start at 0, and kHideAlways is
// then forced to 1.
ProfileHideSettings Profile_UnpackHide(const PersonaRecord& record) {
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(&record) + 113, 4);
  DbPersonaOptions options{};
  DbDecodePersonaOptions(word, &options);
  ProfileHideSettings hide{};
  std::memcpy(&hide.flag[4], options.option, sizeof options.option);
  hide.flag[kHideAlways] = 1;
  return hide;
}

// The reverse of Profile_UnpackHide for the options from flag 4 on. Flags below index 4 are not
// sent, and option 12 is set to 1 whatever the flags hold.
DbPersonaOptions Profile_PackHide(const ProfileHideSettings& hide) {
  DbPersonaOptions options{};
  std::memcpy(options.option, &hide.flag[4], sizeof options.option);
  options.O(12) = 1;
  return options;
}

// The quotient is cut, not rounded: 2 wins in 3 races make 200 / 3, shown as 66. Races come first
// in the parameter list, the reverse of the division.
int32_t Profile_WinningPercent(int32_t races, int32_t wins) {
  // wins x 100 passes 32 bits from 21474837 wins on.
  if (races == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(wins) * 100 / races);
}

// Region goes into the high byte and design into the low one: region 3 with design 5 gives 0x0305,
// or 773. Values above 255 lose their upper bits. ViewProfile_EditExit builds the stored code in
// the same layout to compare them.
uint16_t Profile_PackPlate(int32_t region, int32_t design) {
  return static_cast<uint16_t>(((region & 0xFF) << 8) | (design & 0xFF));
}

// The first persona takes effect at once, so InitParts can load it. Later ones are just noted and
// wait for OnTick, so a load in progress is not cut off by a new one.
void ViewProfile_SetPersona(uint32_t personaId) {
  gRequestedPersona = personaId;
  if (!gShownPersona) gShownPersona = personaId;
}
uint32_t ViewProfile_GetPersona() { return gShownPersona; }
bool ViewProfile_IsOwnProfile() { return gShownPersona != 0 && gShownPersona == GmeSetup_LocalPersonaId(); }
const ProfileHideSettings& ViewProfile_HideSettings() { return gHide; }
tCarRef& ViewProfile_SelectedCar() { return gSelectedCar; }
tProfileEdit& ViewProfile_EditState() { return gEdit; }


// ---------------------------------------------------------------- VProfPersona

VProfPersona::VProfPersona(GUI* parent) : VDBPERSONA(parent) { gProfile = this; }

// The global pointer is cleared only if it still names this object; a page created later may
// already have put itself there, and its pointer must survive this destructor.
VProfPersona::~VProfPersona() {
  if (IsBlock(mHistory)) gDb->freeRaceHistory(mHistory);
  if (gProfile == this) gProfile = nullptr;
}

int VProfPersona::IsA(const char* name) const {
  if (name && std::strcmp(name, "VProfPersona") == 0) return 1;
  return VDBPERSONA::IsA(name);
}

int VProfPersona::OnSetCursor(GSystem* system) {
  if (!IsLoading()) return VDBPERSONA::OnSetCursor(system);
  if (GSystem* device = GGetSystem()) device->SetCursor(3);
  return 1;
}

// Counting the history request as loading holds back a change of persona in OnTick and keeps the
// wait box of ViewProfile_InitialUpdate open until the history has come too.
bool VProfPersona::IsLoading() const { return VDBPERSONA::IsLoading() || mHistoryPending != 0; }

// Clearing mHistoryPending means that a late reply no longer matches in HandleEvent, so the
// history of a persona already left cannot fill the list. Record() gives null from here on.
void VProfPersona::Release() {
  VDBPERSONA::Release();
  if (IsBlock(mHistory)) gDb->freeRaceHistory(mHistory);
  mHistory = 0;
  mHistoryPending = 0;
  gRecordLoaded = false;
}

// With the shown persona back at 0, ViewProfile_SetPersona takes the next one directly. It also
// ends ViewProfile_IsOwnProfile, so ViewProfile_Exit has to run before this to send the hide
// flags.
void VProfPersona::ReleaseParts() {
  VDBPERSONA::ReleaseParts();
  gShownPersona = 0;
}

const PersonaRecord* VProfPersona::Record() const { return gRecordLoaded ? &gRecord : nullptr; }

// Writes the colours into both copies, the one in gRecord and the one the base class holds, so the
// avatar and the car view show the saved clothes without another load. Slots 3 and 4 are shirt and
// pants.
void VProfPersona::SetRecordColours(uint32_t shirt, uint32_t pants) {
  gRecord.driverModel[3] = static_cast<int32_t>(shirt);
  gRecord.driverModel[4] = static_cast<int32_t>(pants);
  if (DbPersonaResult* loaded = GetPersona()) {
    loaded->record.driverModel[3] = static_cast<int32_t>(shirt);
    loaded->record.driverModel[4] = static_cast<int32_t>(pants);
  }
}

void VProfPersona::LoadShown() {
  if (gShownPersona) LoadPersona(gShownPersona, 0);
  else Release();
}

// Starts with the tabs, the edit button and the hide labels switched off, because whose profile it
// is and what it hides are known only after the record arrives. OnHideSettings turns on what may
// be used.
int VProfPersona::InitParts() {
  for (const char* tab : {"<tab_CARS>", "<tab_RACE>"})
    if (GUI* t = As<GUI>(FindChild(tab), "GTabButton")) t->Enable(0);
  if (GUI* edit = InSection(this, "SUMMARY", "<EDIT>")) {
    edit->Enable(0);
    edit->Show(0);
  }
  if (auto* grid = As<VGridView>(InSection(this, "SUMMARY", "<GridView>"), "VGridView")) grid->RemoveAllRows();
  for (const char* s : {"SUMMARY", "CARS", "RACING"})
    if (GUI* label = InSection(this, s, "labl_hide")) label->Show(0);
  LoadShown();
  return GWidget::InitParts();
}

void VProfPersona::OnTick(int32_t elapsed) {
  // Waiting until nothing is loading means that quick changes of persona skip the ones in between:
  // just the latest request is loaded when the current one ends.
  if (!IsLoading() && gRequestedPersona != gShownPersona) {
    gShownPersona = gRequestedPersona;
    LoadShown();
  }
  VDBPERSONA::OnTick(elapsed);
}

// The old block is freed before the new request starts, as mHistory can hold just one. The id from
// FeTrackRequest is what HandleEvent later compares with the event's first argument. Returns 0
// when there is no persona to ask for.
int VProfPersona::LoadRaceHistory() {
  if (IsBlock(mHistory)) gDb->freeRaceHistory(mHistory);
  mHistory = 0;
  if (!gShownPersona) return 0;
  auto* request = new FeDbRequest(mID, gDb->freeRaceHistory);
  gDb->getRaceHistory(gShownPersona, request->Word());
  mHistoryPending = FeTrackRequest(request, 0.0f);
  return 1;
}

// Copies the record before anything is shown, since the Rec helpers read gRecord and not the
// argument. A null record marks the copy as not loaded, which makes OnHideSettings and Record()
// treat the page as empty.
void VProfPersona::OnPersonaLoaded(uint32_t, DbPersonaResult* record) {
  if (!record) {
    gRecordLoaded = false;
    return;
  }
  std::memcpy(static_cast<void*>(&gRecord), &record->record, sizeof gRecord);
  gRecordLoaded = true;
  const GString name(RecName().c_str());
  for (const char* s : {"CARS", "SUMMARY", "RACING"}) SetTextOf(InSection(this, s, "<playername>"), name);
  GUI* level = InSection(this, "SUMMARY", "<si_LevelData>");
  SetTextOf(level, FeFormatString("%d", static_cast<int>(Rec32(121))));
  if (auto* rank = As<GAnimImage>(level ? level->FindChild("<rank>") : InSection(this, "SUMMARY", "<rank>"), "GAnimImage")) {
    const int32_t last = rank->GetAnim().GetFrameCount() - 1;
    // Keeps the rank within the animation: with 10 frames a rank of 12 shows frame 9. The outer
    // max turns the -1 that comes from an image without frames into 0.
    rank->GetAnim().SetFrame(std::max(0, std::min<int32_t>(Rec8(125), last)));
  }
  const char* rankName = Quelm_RankName(Rec8(125));
  SetTextOf(InSection(this, "SUMMARY", "<si_RankData>"), GString(rankName ? rankName : ""));
  const char* insurance = Quelm_ProfileInsText(Rec16(91));
  SetTextOf(InSection(this, "SUMMARY", "<si_InsRiskData>"), FeFormatString("%s", insurance ? insurance : ""));
}

// Needs the record that OnPersonaLoaded copied. The player's own profile opens everything and
// offers the hide boxes; on another player's the flags decide which tabs work, which summary rows
// appear and whether the history is requested.
void VProfPersona::OnHideSettings(uint32_t, intptr_t settings) {
  if (settings || !gRecordLoaded) return;  // the hide word comes with the persona record
  gHide = Profile_UnpackHide(gRecord);
  const bool own = ViewProfile_IsOwnProfile();
  for (const char* s : {"SUMMARY", "CARS", "RACING"})
    if (GUI* label = InSection(this, s, "labl_hide")) label->Show(own ? 1 : 0);
  if (GUI* edit = InSection(this, "SUMMARY", "<EDIT>")) {
    edit->Enable(own ? 1 : 0);
    edit->Show(own ? 1 : 0);
  }
  if (GUI* t = As<GUI>(FindChild("<tab_CARS>"), "GTabButton")) t->Enable(own || !gHide.flag[kHideCars] ? 1 : 0);
  if (GUI* t = As<GUI>(FindChild("<tab_RACE>"), "GTabButton")) t->Enable(own || !gHide.flag[kHideRacing] ? 1 : 0);
  FillSummary();
  BindHideBox(InSection(this, "CARS", "<cb_Hide>"), kHideCars, own);
  BindHideBox(InSection(this, "RACING", "<cb_Hide>"), kHideRacing, own);
  if (own || !gHide.flag[kHideRacing])
    if (As<GListBox>(InSection(this, "RACING", "<ListBox>"), "GListBox")) LoadRaceHistory();
  if (GUI* replay = InSection(this, "RACING", "<LOADREPLAY>")) {
    replay->Show(own ? 1 : 0);
    replay->Enable(own ? 1 : 0);
  }
}

// Rebuilds the grid from scratch. The club request goes out before the rows are made, so it runs
// while they are filled, and is waited for at the club row, the last of the table. A club hidden
// by another player is not requested.
void VProfPersona::FillSummary() {
  auto* grid = As<VGridView>(InSection(this, "SUMMARY", "<GridView>"), "VGridView");
  if (!grid) return;
  grid->RemoveAllRows();
  const bool own = ViewProfile_IsOwnProfile();
  FreeClubInfo();
  const uint32_t club = static_cast<uint32_t>(Rec32(149));
  if (club && (own || !gHide.flag[kHideClub])) {
    gClubStatus.store(DB_TASK_EXECUTING);
    gDb->getClubInfo(club, &gClubStatus);
  }
  for (size_t r = 0; r < std::size(kSummaryRows); ++r) {
    const tSummaryRow& row = kSummaryRows[r];
    // Hidden rows take up no place in the grid, so the grid row at and the table row r drift
    // apart. Values must be looked up with r and cells with at.
    if (!own && gHide.flag[row.flag]) continue;
    const int32_t at = grid->AddFullRow();
    if (at < 0) break;
    if (GUI* box = grid->GetCellWidget(at, kCheckColumn)) BindHideBox(box, row.flag, own);
    SetTextOf(grid->GetCellWidget(at, kLabelColumn), Txt(row.label));
    if (row.kind != Kind::kClub) {
      SetTextOf(grid->GetCellWidget(at, kValueColumn), SummaryValue(r));
      continue;
    }
    // The club row replaces its plain value cell with one from the link template. It shows dots
    // until the club's reply is in, then the name, the not-available text or the none text.
    GUI* cell = grid->CreateCell(kHyperTemplate, at, kValueColumn);
    if (!cell) continue;
    cell->SetText(GString("..."));
    cell->Enable(0);
    if (club) {
      FeWaitForPending(&gClubStatus, 50, this);
      const intptr_t v = gClubStatus.load();
      if (IsBlock(v)) {
        const auto* info = reinterpret_cast<const DbClubInfo*>(v);
        // The name is copied out and the id stored in the cell, because the block is released at
        // the end of this method while the cell lives on.
        cell->SetText(GString(std::string(info->name, strnlen(info->name, sizeof info->name)).c_str()));
        cell->SetUserData(static_cast<intptr_t>(info->clubId));
        cell->Enable(kClubPagesReady ? 1 : 0);
        cell->AddHandler(BEVENT_PRESSED, ClubLinkPressed);
      } else {
        cell->SetText(Txt("kTextNA"));
      }
    } else {
      cell->SetText(NoneLink());
      cell->Enable(kClubPagesReady ? 1 : 0);
      cell->AddHandler(BEVENT_PRESSED, ClubLinkPressed);
    }
  }
  // The loop can skip the club cell or end early, leaving the request still running. Waiting here
  // gives it the chance to finish before FreeClubInfo releases the block and resets the word.
  FeWaitForPending(&gClubStatus, 50, this);
  FreeClubInfo();
}

// Writes one heading, then for each group a line with the race type's name and one line per value.
// Columns are fixed: race type in 0, label in 1, value in 2 and heading in 3. A race type without
// entries still gets its lines, with zeros.
void VProfPersona::FillRaceHistory() {
  auto* list = As<GListBox>(InSection(this, "RACING", "<ListBox>"), "GListBox");
  if (!list || !(ViewProfile_IsOwnProfile() || !gHide.flag[kHideRacing])) return;
  list->RemoveAll();
  const auto* history = reinterpret_cast<const DbListResult*>(mHistory);
  const char* lastHeading = nullptr;
  for (const tHistoryGroup& group : kHistoryGroups) {
    const char* heading = "kTxtSimRacing";
    // The heading is written only when it differs from the last one. The groups share a single
    // heading, so it appears once, above the first.
    if (!lastHeading || std::strcmp(lastHeading, heading) != 0)
      AddCells(list, {GString(""), GString(""), GString(""), Txt(heading)});
    lastHeading = heading;
    // The words of the race type's entry; a reply with one entry per race is added up.
    int64_t fields[kRaceHistoryEntrySize / 4] = {};
    if (history && history->entries)
      for (uint32_t i = 0; i < history->count; ++i) {
        const auto* e = static_cast<const uint8_t*>(history->entries) + static_cast<size_t>(i) * kRaceHistoryEntrySize;
        int32_t words[kRaceHistoryEntrySize / 4];
        std::memcpy(words, e, sizeof words);
        if (words[0] != group.raceType) continue;
        // Word 0 is the race type and is left out of the sums. The sums are 64 bits wide and
        // clamped afterwards: two entries of 2,000,000,000 add up to 4,000,000,000 and show as
        // 2,147,483,647 instead of wrapping to a negative.
        for (size_t w = 1; w < std::size(words); ++w) fields[w] += words[w];
      }
    AddCells(list, {GString(Lobby_RaceTypeName(group.raceType).c_str()), GString(""), GString(""), GString("")});
    for (int r = 0; r < group.count; ++r) {
      const tHistoryRow& row = group.rows[r];
      const auto value = static_cast<int32_t>(std::clamp<int64_t>(fields[row.field], INT32_MIN, INT32_MAX));
      AddCells(list, {GString(""), GString(row.label), row.money ? FeFormatMoney(value, 1) : FeFormatNumber(value),
                      GString("")});
    }
  }
}

// Takes just the reply whose id matches the pending history request. A finished one is consumed
// here, even if it brought a status code instead of a block; a failed one shows its message and
// goes on to the base class like other events.
int VProfPersona::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (mHistoryPending && static_cast<uint32_t>(a) == mHistoryPending) {
    if (type == kFeEventRequestDone) {
      mHistory = b;
      mHistoryPending = 0;
      if (IsBlock(b)) FillRaceHistory();
      return 1;
    }
    if (type == kFeEventRequestFailed) {
      const tFeErrorOverride table[] = {{DB_FAILURE, Id("kTxtRequestRaceHistoryFailure")}, {0, 0}};
      FeShowDbStatusError(b, Txt("kTxtViewProfile"), table);
      mHistoryPending = 0;
    }
  }
  return VDBPERSONA::HandleEvent(type, a, b);
}

// ---------------------------------------------------------------- VProfCarList

int VProfCarList::IsA(const char* name) const {
  if (name && std::strcmp(name, "VProfCarList") == 0) return 1;
  return VDBCAR::IsA(name);
}

bool VProfCarList::IsLoading() const { return VDBCAR::IsLoading() || mListPending != 0; }

int VProfCarList::OnSetCursor(GSystem* system) {
  if (!IsLoading()) return VDBCAR::OnSetCursor(system);
  if (GSystem* device = GGetSystem()) device->SetCursor(3);
  return 1;
}

// Forgetting the listed persona makes the next OnTick see a difference and ask for the list again.
// With the pending id at 0, a reply still under way is ignored.
void VProfCarList::ReleaseParts() {
  mListPending = 0;
  mListedPersona = 0;
  VDBCAR::ReleaseParts();
}

void VProfCarList::EmptySpecs() {
  if (auto* list = As<GListBox>(FindChild("<lb_VehInfo>"), "GListBox")) list->RemoveAll();
  SetTextOf(FindChild("<LABEL_VEHSPECS>"), GString(""));
}

int VProfCarList::InitParts() {
  if (!gSelectedCar.instanceId) gSelectedCar.ClearIds();
  // The box's id is looked up once and kept; HandleEvent and OnChildNotify use it to find the box
  // and to recognise its messages.
  mVehListId = FindChildId("<vehlist>");
  // The car box tells this list of its choice.
  if (GUI* box = FindChildById(mVehListId)) box->mStyle |= GS_NOTIFY;
  Reload();
  return GWidget::InitParts();
}

// Does nothing while a list is pending, since a second request would replace the id that the first
// reply is matched by. Without a listed persona it just empties the box, the selection and the
// specifications; the first OnTick sets the persona and calls again.
void VProfCarList::Reload() {
  if (mListPending) return;
  if (mListedPersona) {
    auto* request = new FeDbRequest(mID, gDb->freePartList);
    gDb->getPartList(mListedPersona, request->Word());
    mListPending = FeTrackRequest(request, 0.0f);
  }
  if (auto* box = As<GComboBox>(FindChildById(mVehListId), "GComboBox")) box->ResetContent();
  gSelectedCar.ClearIds();
  ReleaseCar();
  EmptySpecs();
}

void VProfCarList::OnTick(int32_t elapsed) {
  if (!IsLoading() && ViewProfile_GetPersona() != mListedPersona) {
    mListedPersona = ViewProfile_GetPersona();
    Reload();
  }
  VDBCAR::OnTick(elapsed);
}

// Passes 0 as the second id because the skin is not known yet; OnCarLoaded fills it in when the
// record arrives. The specifications are emptied at once so the previous car's figures do not
// stand beside the new choice.
void VProfCarList::Choose(uint32_t carId) {
  gSelectedCar.SetIds(carId, 0);
  if (carId) LoadCar(0, carId);
  else ReleaseCar();
  EmptySpecs();
}

// Fills the box from the reply and starts loading the first car itself. With no cars, first stays
// 0: the selection is cleared and the held car released. The event goes on to VDBCAR in each case,
// which has requests of its own to match.
int VProfCarList::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (mListPending && static_cast<uint32_t>(a) == mListPending) {
    if (type == kFeEventRequestDone) {
      mListPending = 0;
      if (auto* box = As<GComboBox>(FindChildById(mVehListId), "GComboBox")) {
        box->ResetContent();
        gSelectedCar.ClearIds();
        uint32_t first = 0;
        if (IsBlock(b)) {
          const auto* list = reinterpret_cast<const DbPartListResult*>(b);
          for (uint32_t i = 0; list->records && i < list->count; ++i) {
            const PartRecord& car = list->records[i];
            const std::string name(car.mDisplayName, strnlen(car.mDisplayName, sizeof car.mDisplayName));
            box->AddString(GString(name.c_str()), static_cast<intptr_t>(car.mPartId), 0);
            if (i == 0) first = car.mPartId;
          }
        }
        gSelectedCar.SetIds(first, 0);
        box->SetCurSel(0);
        box->PostEvent(CBEVENT_SELCHANGED, 0, 0);
        if (first) {
          ReleaseCar();
          LoadCar(0, first);
        } else {
          ReleaseCar();
        }
        EmptySpecs();
      }
    } else if (type == kFeEventRequestFailed) {
      mListPending = 0;
      if (b != DB_NO_DATA) {  // no cars is no error
        const tFeErrorOverride table[] = {{DB_FAILURE, Id("kTxtDB_INTERNAL_ERROR")}, {0, 0}};
        FeShowDbStatusError(b, Txt("kTxtViewProfile"), table);
      }
    }
  }
  return VDBCAR::HandleEvent(type, a, b);
}

void VProfCarList::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (child && child->mID == mVehListId && type == CBEVENT_SELCHANGED && child->IsA("GComboBox")) {
    auto* box = static_cast<GComboBox*>(child);
    const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
    const auto chosen = static_cast<uint32_t>(item ? item->mData : 0);
    // The selection the list itself made when it filled: that car is already on its way.
    if (!(chosen && chosen == Key() && (VDBCAR::IsLoading() || GetCar()))) Choose(chosen);
  }
  VDBCAR::OnChildNotify(child, type, a, b);
}

void VProfCarList::OnCarLoaded(uint32_t, CarRecord* car) {
  if (!car) return;
  // Byte 504 is counted from 16 bytes before modelYear, not from the start of CarRecord, so the
  // step back has to stay in line with that struct's layout.
  const auto* base = reinterpret_cast<const uint8_t*>(&car->modelYear) - 16;
  gSelectedCar.skinId = car->skin.skinId;
  gSelectedCar.skinByte = base[504];
}

// Reads the block by byte offset. A nonzero first word means a complete car, whose figures are
// listed; otherwise the list names the broken or missing parts. The list is emptied first, so a
// second reply does not add to the first.
void VProfCarList::OnCarSpecs(uint32_t, const uint8_t* specs) {
  auto* list = As<GListBox>(FindChild("<lb_VehInfo>"), "GListBox");
  GUI* heading = FindChild("<LABEL_VEHSPECS>");
  if (!list || !heading || !specs) return;
  list->RemoveAll();
  uint32_t complete = 0;
  std::memcpy(&complete, specs, 4);
  auto f = [specs](size_t at) {
    float v = 0.0f;
    std::memcpy(&v, specs + at, 4);
    return v;
  };
  auto add = [list](const GString& label, const GString& value) {
    const int32_t row = list->AddRow();
    list->SetItem(GListItem(label), row, 0);
    list->SetItem(GListItem(value), row, 1);
  };
  if (complete) {
    heading->SetText(GString("VEHICLE SPECIFICATIONS:"));
    const bool metric = FeUseMetricUnits() != 0;
    const double power = f(916), time = f(868), speed = f(876), torque = f(940), weight = f(972);
    // Rounds to the nearest whole number after conversion: a speed of 50 becomes 180 in km/h or
    // 112 in mph, and a power of 100 becomes 134 HP. The weight lines below cut the fraction
    // instead, so 1000 kg shows as 2204 lbs.
    auto unit = [](const double value, const char* key) {
      return FeFormatString("%d %s", static_cast<int>(std::lround(value)), Str(Txt(key)).c_str());
    };
    add(Txt("kTxtMaxHP"), metric ? unit(power, "kTxtKW") : unit(power * 1.341, "kTxtHP"));
    add(Txt(metric ? "kTxtEst0to100kph" : "kTxtEst0to60mph"), FeFormatString("%4.1f s", time));
    add(Txt("kTxtEstTopSpeed"), metric ? unit(speed * 3.6, "kTxtHudKPH") : unit(speed * 2.23699, "kTxtHudMPH"));
    add(Txt("kTxtMaximumTorque"), metric ? unit(torque, "kTxtNM") : unit(torque * 0.7376, "kTxtLBFT"));
    add(Txt("kTxtWeight"), metric ? FeFormatString("%d kg", static_cast<int>(weight))
                                  : FeFormatString("%d lbs", static_cast<int>(weight * 2.2046)));
    if (const CarRecord* car = GetCar()) {
      const PartRecord* engine = DbCarFindPartByType(car, VPartView::kAptEngine);
      add(Txt("kTxtEngine4"),
          engine ? GString(std::string(engine->mDisplayName, strnlen(engine->mDisplayName, sizeof engine->mDisplayName)).c_str())
                 : Txt("kTxtNone"));
    }
  } else {
    heading->SetText(GString("MISSING PARTS:"));
    // The hook comes from Profile_Install. Without it, or without a loaded car, just the heading
    // is shown.
    if (const auto add = VPartView_Hooks().addBrokenParts)
      if (const CarRecord* car = GetCar()) add(list, car, 2);
  }
}

// ---------------------------------------------------------------- VEditPersonaDlg

int VEditPersonaDlg::IsA(const char* name) const {
  if (name && std::strcmp(name, "VEditPersonaDlg") == 0) return 1;
  return GDialog::IsA(name);
}

GREGISTER_CLASS(VProfPersona, "VProfPersona", "GWidget");
GREGISTER_CLASS(VProfCarList, "VProfCarList", "GWidget");
GREGISTER_CLASS(VEditPersonaDlg, "VEditPersonaDlg", "GDialog");

// ---------------------------------------------------------------- handlers

namespace {

// The search begins at the parent, so the widget itself is never the answer. Null means that no
// enclosing widget has the class, and callers test for it.
template <class T>
T* Enclosing(GUI* widget, const char* cls) {
  for (GUI* up = widget ? widget->mParent : nullptr; up; up = up->mParent)
    if (up->IsA(cls)) return static_cast<T*>(up);
  return nullptr;
}

// Runs inside the wait box and keeps the interface going with GUpdate until the page has loaded.
// gProfile is read again on each turn, because the page may be destroyed during an update; the
// loop then ends and the box closes.
void WaitWhileLoading(GUI* box) {
  // A persona that never answers ends with the request's own time-out; the box gives up later.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FeRequestWaitLimit() + 1000);
  while (gProfile && gProfile->IsLoading() && std::chrono::steady_clock::now() < until) GUpdate(box);
  if (box) box->EndModal(kFeBoxFirst);
}

}  // namespace

int ViewProfile_InitialUpdate(GUI*, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_INITIALUPDATE) return 0;
  FeMessageBoxById(kFeBoxWait, Id("kTxtPleaseWait"), Id("kTxtCaldrevo2"), WaitWhileLoading);
  return 0;
}

// Hands the record to the avatar on every idle event, so colours changed by SetRecordColours show
// up without a separate message. The data starts at modelMsgId, not at the beginning of the
// record.
int ViewProfile_Idle(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget || !widget->IsA("VProfPersona")) return 0;
  auto* profile = static_cast<VProfPersona*>(widget);
  const PersonaRecord* record = profile->Record();
  if (!record) return 0;
  GUI* camera = InSection(widget, "SUMMARY", "<avatarcam>");
  if (auto* avatar = As<VAvatar>(camera ? camera->FindChild("<AVATAR>") : nullptr, "VAvatar"))
    avatar->SetFromPersonaRecord(reinterpret_cast<const uint8_t*>(&record->modelMsgId));
  return 0;
}

// Sends the flags that the check boxes wrote into gHide, once on leaving and not at each click.
// Another player's profile sends nothing. The handler returns 0 whether or not the save worked.
int ViewProfile_Exit(GUI*, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_EXIT || !ViewProfile_IsOwnProfile()) return 0;
  static DbStatusWord word{0};  // the database layer may still write it after a given-up wait
  const DbPersonaOptions options = Profile_PackHide(gHide);
  word.store(DB_TASK_EXECUTING);
  gDb->setHideSettings(&word, gShownPersona, &options);
  FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 1, nullptr);
  return 0;
}

// Blanks the text at the start, so no placeholder from the layout shows while the persona loads.
int ViewProfile_SetRank(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type == GEVENT_BEGIN && widget) widget->SetText(GString(""));
  return 0;
}
int ViewProfile_SetLevel(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type == GEVENT_BEGIN && widget) widget->SetText(GString(""));
  return 0;
}

// Polls on idle and sets the text only when the name differs, which avoids needless updates. While
// the list is loading or no car is chosen the name is empty, so the previous car's name
// disappears.
int ViewProfile_CarName(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget) return 0;
  std::string name;
  if (auto* list = Enclosing<VProfCarList>(widget, "VProfCarList"); list && !list->IsLoading() && gSelectedCar.instanceId)
    if (const CarRecord* car = list->GetCar()) name.assign(car->name, strnlen(car->name, sizeof car->name));
  if (Str(widget->GetText()) != name) widget->SetText(GString(name.c_str()));
  return 0;
}

// Answers the car view's question through its arguments: a receives the car reference and b, which
// may be null, the record itself. The record pointer is cleared first, so an answer of 0 leaves no
// old car behind. It needs both the persona and the car to be loaded.
int ViewProfile_3DCarGetCar(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  if (type != QLEVENT_GETCARDEF || !a) return 0;
  auto* ask = reinterpret_cast<tVCarAsk*>(b);
  if (ask) ask->car = nullptr;
  auto* profile = Enclosing<VProfPersona>(widget, "VProfPersona");
  auto* list = Enclosing<VProfCarList>(widget, "VProfCarList");
  const PersonaRecord* record = profile ? profile->Record() : nullptr;
  const CarRecord* car = list && !list->IsLoading() ? list->GetCar() : nullptr;
  if (!record || !car) return 0;
  // The order differs from the record's: elements 1 and 2 of driverModel change places, the others
  // stay where they are.
  const uint32_t five[5] = {static_cast<uint32_t>(record->driverModel[0]), static_cast<uint32_t>(record->driverModel[2]),
                            static_cast<uint32_t>(record->driverModel[1]), static_cast<uint32_t>(record->driverModel[3]),
                            static_cast<uint32_t>(record->driverModel[4])};
  tCarRef ref = gSelectedCar;
  ref.SetValues(five);
  *reinterpret_cast<tCarRef*>(a) = ref;
  if (ask) ask->car = car;
  return 1;
}

// ---- the persona editor ----

int ViewProfile_EditExit(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (type != GEVENT_EXIT || a != kFeBoxFirst) return 0;
  const uint32_t own = GmeSetup_LocalPersonaId();
  bool saved = false, refresh = false;
  cPersonaCache* cache = gFeCaches.persona;
  const PersonaRecord* rec = cache ? cache->Get(kFeWaitCancelBox, true) : nullptr;
  if (rec && gProfile) {
    const uint16_t packed = Profile_PackPlate(gEdit.region, gEdit.design);
    const uint16_t stored = static_cast<uint16_t>(rec->plateCode[0] | (rec->plateCode[1] << 8));
    const tPlayerSlot slot = GmeSetup_LocalPlayer();
    if (packed == stored && std::strncmp(gEdit.plate, slot.plate, 7) == 0) {
      saved = true;
    } else {
      static DbStatusWord word{0};
      word.store(DB_TASK_EXECUTING);
      // The request replaces the whole look, so car numbers and look value are passed back as they
      // stand in the record; just the plate code and text are new.
      gDb->setPersonaLook(own, 0, packed, &rec->carNumbers[0][0], rec->lookValue, gEdit.plate, &word);
      FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 0, nullptr);
      const intptr_t status = word.load();
      if (status == DB_SUCCESS) {
        saved = refresh = true;
      } else if (status == kDbFilthyPlateText) {
        FeMessageBoxById(kFeBoxOk, Id("kTxtDB_FILTHY_PLATE_TEXT"), Id("kTxtCaldrevo"));
        refresh = true;
      } else {
        FeShowDbStatusError(status, Txt("kTxtCaldrevo"), nullptr);
      }
    }
  }
  // The record is fetched again because the waits and message boxes above let other code run, and
  // the pointer from the first Get should not be carried across them. gProfile is tested anew for
  // the same reason.
  rec = cache ? cache->Get(kFeWaitCancelBox, true) : nullptr;
  int answer = 1;
  if (rec && gProfile) {
    answer = saved ? 0 : 1;
    if (gEdit.shirt != static_cast<uint32_t>(rec->driverModel[3]) || gEdit.pants != static_cast<uint32_t>(rec->driverModel[4])) {
      // The three body values are taken over from the record and the last two replaced, since the
      // request carries all five together.
      const int32_t model[5] = {rec->driverModel[0], rec->driverModel[1], rec->driverModel[2],
                                static_cast<int32_t>(gEdit.shirt), static_cast<int32_t>(gEdit.pants)};
      static DbStatusWord word{0};
      word.store(DB_TASK_EXECUTING);
      gDb->setPersonaSettings(own, model, &word);
      if (!FeWaitForRequest(&word, Id("kTxtPleaseWait"), Id("kTxtCaldrevo"), 1, nullptr)) return 1;
      gProfile->SetRecordColours(gEdit.shirt, gEdit.pants);
      cache->Invalidate(widget ? widget->mID : 0);
      return answer;
    }
  }
  if (refresh && cache) cache->Invalidate(widget ? widget->mID : 0);
  return answer;
}

// Each opening starts from a fresh gEdit filled with the current clothes and plate, so edits from
// a cancelled dialog do not return. It must be filled before the dialog is created, because the
// dialog's start handlers, such as Options_Player_PlateInit, read it.
int ViewProfile_OnEditPersona(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != BEVENT_PRESSED || !widget) return 0;
  const tCarRef car = GmeSetup_ActiveCar();
  const tPlayerSlot slot = GmeSetup_LocalPlayer();
  gEdit = tProfileEdit{};
  gEdit.shirt = car.driverColours[2];
  gEdit.pants = car.driverColours[3];
  std::memcpy(gEdit.plate, slot.plate, 7);
  gEdit.region = static_cast<int32_t>(slot.plateRegion);
  gEdit.design = static_cast<int32_t>(slot.plateDesign);
  GUI* dialog = FeCreateNamedDialog("EditPersona", "VEditPersonaDlg", widget->GetRoot());
  if (!dialog) return 1;
  dialog->AddHandler(GEVENT_EXIT, ViewProfile_EditExit);
  FeRunModalBox(dialog, nullptr, 0);
  GDestroyWidget(dialog);
  return 1;
}

int ViewProfile_OnEditAvatarIdle(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget || !widget->IsA("VAvatar")) return 0;
  const tCarRef car = GmeSetup_ActiveCar();
  static_cast<VAvatar*>(widget)->SetAvatar(static_cast<int32_t>(car.driverIndex), car.driverColours[0],
                                           car.driverColours[1], gEdit.shirt, gEdit.pants);
  return 0;
}

namespace {

// No selection gives -1 and not 0, because 0 is valid row data here: the first region and the
// first design both carry it.
intptr_t ChosenData(GUI* widget) {
  auto* box = As<GComboBox>(widget, "GComboBox");
  const GListItem* item = box && box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
  return item ? item->mData : -1;
}

int ShirtChosen(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type == CBEVENT_SELCHANGED && ChosenData(widget) >= 0) gEdit.shirt = static_cast<uint32_t>(ChosenData(widget));
  return 0;
}
int PantsChosen(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type == CBEVENT_SELCHANGED && ChosenData(widget) >= 0) gEdit.pants = static_cast<uint32_t>(ChosenData(widget));
  return 0;
}

// Selects the current colour before attaching the handler, so setting up the box is kept apart
// from a choice by the player. If the colour is not in the list no row is selected here, and gEdit
// keeps the colour it had.
int FillColourBox(GUI* widget, int32_t type, uint32_t current, GEventHandler chosen) {
  auto* box = As<GComboBox>(widget, "GComboBox");
  if (type != GEVENT_BEGIN || !box) return 0;
  box->ResetContent();
  for (int32_t i = 0; i < Quelm_ClothesColorCount(); ++i)
    box->AddString(Quelm_ClothesColorName(i), static_cast<intptr_t>(Quelm_ClothesColor(i)), 0);
  const int32_t row = box->FindItemData(static_cast<intptr_t>(current));
  if (row >= 0) box->SetCurSel(row);
  box->AddHandler(CBEVENT_SELCHANGED, chosen);
  return 0;
}

// Row data is the design's index from 0, while the fallback label counts from 1: design 4 without
// a text id appears as "5".
void FillDesigns(GComboBox* box, int32_t region) {
  if (!box) return;
  box->ResetContent();
  for (int32_t d = 0; d < Plates_CountDesigns(region); ++d) {
    const int32_t id = Plates_RegionTextId(region, d);
    box->AddString(id ? FeTextById(id) : FeFormatString("%d", static_cast<int>(d + 1)), d, 0);
  }
}

// The buffer is cleared first so a shorter text leaves no tail: going from "ABC123" to "AB" must
// not keep "C123". At most seven bytes are copied, and readers bound the text to seven as well.
int PlateTextChanged(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != EEVENT_CHANGE || !widget) return 0;
  std::memset(gEdit.plate, 0, sizeof gEdit.plate);
  const std::string text = Str(widget->GetText());
  std::memcpy(gEdit.plate, text.data(), std::min<size_t>(text.size(), 7));
  return 0;
}

int LocaleChosen(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type == CBEVENT_SELCHANGED && ChosenData(widget) >= 0) gEdit.design = static_cast<int32_t>(ChosenData(widget));
  return 0;
}

// Choosing the same region again returns early and so keeps the chosen design. A real change
// resets the design to 0, because an index from the old region may not exist in the new one, then
// refills the design box and posts its change event.
int RegionChosen(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != CBEVENT_SELCHANGED || !widget) return 0;
  const intptr_t chosen = ChosenData(widget);
  if (chosen < 0 || chosen == gEdit.region) return 0;
  gEdit.region = static_cast<int32_t>(chosen);
  gEdit.design = 0;
  if (auto* locale = As<GComboBox>(widget->FindSibling(GString("<LOCALE>")), "GComboBox")) {
    FillDesigns(locale, gEdit.region);
    locale->SetCurSel(0);
    locale->PostEvent(CBEVENT_SELCHANGED, 0, 0);
  }
  return 0;
}

}  // namespace

int Options_Player_ShirtColorBegin(GUI* widget, int32_t type, GEventParam, GEventParam) {
  return FillColourBox(widget, type, GmeSetup_ActiveCar().driverColours[2], ShirtChosen);
}
int Options_Player_PantsColorBegin(GUI* widget, int32_t type, GEventParam, GEventParam) {
  return FillColourBox(widget, type, GmeSetup_ActiveCar().driverColours[3], PantsChosen);
}

// Runs on the plate image but sets up its three siblings: text, region and design. Each gets its
// starting value before its change handler. The design list depends on gEdit.region, which the
// opening handler has already set from the same player slot as the region row.
int Options_Player_PlateInit(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_BEGIN || !widget) return 0;
  if (auto* text = As<GEditText>(widget->FindSibling(GString("<PLATETEXT>")), "GEditText")) {
    text->mMaxChars = 7;
    text->SetText(GString(std::string(gEdit.plate, strnlen(gEdit.plate, 7)).c_str()));
    text->AddHandler(EEVENT_CHANGE, PlateTextChanged);
  }
  if (auto* region = As<GComboBox>(widget->FindSibling(GString("<REGION>")), "GComboBox")) {
    region->ResetContent();
    for (int32_t g = 0; g < Plates_CountRegions(); ++g) {
      const int32_t id = Plates_GroupTextId(g);
      region->AddString(id ? FeTextById(id) : FeFormatString("%d", static_cast<int>(g + 1)), g, 0);
    }
    const int32_t row = region->FindItemData(static_cast<intptr_t>(GmeSetup_LocalPlayer().plateRegion));
    if (row >= 0) region->SetCurSel(row);
    region->AddHandler(CBEVENT_SELCHANGED, RegionChosen);
  }
  if (auto* locale = As<GComboBox>(widget->FindSibling(GString("<LOCALE>")), "GComboBox")) {
    FillDesigns(locale, gEdit.region);
    const int32_t row = locale->FindItemData(static_cast<intptr_t>(gEdit.design));
    if (row >= 0) locale->SetCurSel(row);
    locale->AddHandler(CBEVENT_SELCHANGED, LocaleChosen);
  }
  return 0;
}

// Passes the edited plate to the image on each idle event, so the preview follows typing and both
// boxes without any of their handlers knowing about it.
int Options_Player_Plate(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (type != GEVENT_IDLE || !widget || !widget->IsA("VPlateImage")) return 0;
  static_cast<VPlateImage*>(widget)->SetPlate(GString(std::string(gEdit.plate, strnlen(gEdit.plate, 7)).c_str()),
                                              gEdit.region, gEdit.design);
  return 0;
}

// Answers 0 for a character that may be typed and 1 for one to be refused. Just unaccented
// letters, digits, the blank and the hyphen get through.
int Options_Player_PlateFilter(GUI*, int32_t type, GEventParam a, GEventParam) {
  if (type != EEVENT_FILTERCHAR) return 0;
  const auto c = static_cast<int32_t>(a);
  const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
  return ok ? 0 : 1;
}

// Stores the event and the handler both as text and as value. The text is made from the
// identifiers, so renaming a handler also changes the name held in the table.
#define PROFILE_HOOK(cls, event, name) {cls, #event, event, #name, name}
static GEventHook gProfileHooks[] = {
    PROFILE_HOOK("VProfPersona", GEVENT_INITIALUPDATE, ViewProfile_InitialUpdate),
    PROFILE_HOOK("VProfPersona", GEVENT_IDLE, ViewProfile_Idle),
    PROFILE_HOOK("VProfPersona", GEVENT_EXIT, ViewProfile_Exit),
    PROFILE_HOOK("GText", GEVENT_BEGIN, ViewProfile_SetRank),
    PROFILE_HOOK("GText", GEVENT_BEGIN, ViewProfile_SetLevel),
    PROFILE_HOOK("GText", GEVENT_IDLE, ViewProfile_CarName),
    PROFILE_HOOK("VCar", QLEVENT_GETCARDEF, ViewProfile_3DCarGetCar),
    PROFILE_HOOK("GButton", BEVENT_PRESSED, ViewProfile_OnEditPersona),
    PROFILE_HOOK("VAvatar", GEVENT_IDLE, ViewProfile_OnEditAvatarIdle),
    PROFILE_HOOK("GComboBox", GEVENT_BEGIN, Options_Player_ShirtColorBegin),
    PROFILE_HOOK("GComboBox", GEVENT_BEGIN, Options_Player_PantsColorBegin),
    PROFILE_HOOK("VPlateImage", GEVENT_BEGIN, Options_Player_PlateInit),
    PROFILE_HOOK("VPlateImage", GEVENT_IDLE, Options_Player_Plate),
    PROFILE_HOOK("GEditText", EEVENT_FILTERCHAR, Options_Player_PlateFilter),
};
