/*
 * Holds the event handlers behind the lobby page, the race-room page and their settings boxes. The
 * table at the end ties handler names to a widget class and a starting event; a handler that needs
 * further events adds itself for them on that first call. The handlers share state through the
 * race set-up's words: the settings boxes store the host's choices there and follow them for a
 * guest, and the text handlers display them. On the lobby page a selected row fills the info
 * panel, whose Join button, like an accepted row, leads through Pit_Join to the SimPit page. Host,
 * ready and connection state comes through gState, which can be replaced.
 */
#include "screens/pitui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cars/parts.h"
#include "catalog/dbparts.h"
#include "db/dblists.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "frontend/quelmlists.h"
#include "frontend/vtrackspline.h"
#include "frontend/vwidgets.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gscript.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/lobby.h"
#include "screens/pitcreate.h"
#include "screens/pitdialogs.h"
#include "screens/pitlist.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
uint32_t S(int offset) { return GmeSetup_Get32(offset); }
// Reads a word stored low byte first at any offset, aligned or not: E8 03 00 00 gives 1000.
uint32_t Get32(const uint8_t* b, int at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
// A double holds whole numbers exactly up to 2^53, far above a 32-bit purse times the players of a
// room.
GString Money(uint64_t amount) { return FeFormatMoney(static_cast<double>(amount), 1); }

int DefaultIsHost() { return Pit_IsHost(); }
int DefaultReadyUsers() {
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  if (!rooms) return 0;
  cTQN_RoomRecord listed;
  const int32_t commId = rooms->room.CommId();
  // The room list's entry is preferred; the joined room's own record serves when the list has no
  // entry with this id.
  if (rooms->roomList.FindRoom(commId, &listed)) return listed.readyCount;
  return rooms->room.Record().readyCount;
}
// A negative count becomes 0, since PitUI_Purse turns the result into an unsigned factor.
int DefaultConnections() { return std::max(0, gConnQ.Count()); }
const PitUiRoomState kDefaultState{DefaultIsHost, DefaultReadyUsers, DefaultConnections};
// The three functions are called without a null test, so a replacement state must fill them all.
PitUiRoomState gState = kDefaultState;

// The rules depend on the lobby and on the club and pink-slip words, so they are fetched again for
// each event rather than kept.
bool RulesOf(LobbyRaceRules* rules) {
  return Lobby_GetRaceRules(S(kRsLobbyId), S(kRsClubRace) ? 1 : 0, S(kRsPinkSlips) ? 1 : 0, rules) != 0;
}

bool PinkSlips() { return S(kRsPinkSlips) != 0; }
bool Sponsored() { return S(kRsSponsoredCars) != 0; }

// The "%d" of a level, or kTxtNone for none.
GString LevelText(uint32_t level) { return level ? FeFormatString("%d", static_cast<int32_t>(level)) : Txt("kTxtNone"); }

GUI* Sibling(GUI* widget, const char* name) { return widget && widget->mParent ? widget->mParent->FindChild(name) : nullptr; }

// ---- The race-setting combo boxes ----

struct ComboSpec {
  // RunCombo refuses a widget of another class. A fill function that casts to VCombo relies on
  // this, so the class named here must agree with the cast.
  const char* requiredClass;
  // Adds the entries, and may also write the set-up where a drag race leaves no choice. It runs
  // before `value` is read, so the selection sees that write.
  void (*fill)(GComboBox* box, const LobbyRaceRules& rules);
  // Gives the data of the entry to select, so it must speak in the same terms as the data `fill`
  // attaches.
  uint32_t (*value)();
  void (*store)(uint32_t value, const LobbyRaceRules& rules);
  // Tells whether the lobby's rules allow a change at all; PitUI_HostMayEdit then adds the
  // conditions of the room.
  int (*editable)(const LobbyRaceRules& rules);
};

// A value without an entry leaves the selection alone. The current row is not set again, because a
// guest's box comes through here on every idle event.
void SelectValue(GComboBox* box, uint32_t value) {
  const int32_t row = box->FindItemData(static_cast<intptr_t>(value));
  if (row >= 0 && row != box->mCurSel) box->SetCurSel(row);
}

// Runs a settings box through its whole life: the begin event fills it and subscribes to the
// others, idle keeps it in step with the room, and a selection is stored. `self` must be the
// handler that made this call, since later events return through it and so reach the same spec.
int RunCombo(GUI* widget, int32_t type, const ComboSpec& spec, GEventHandler self) {
  if (!widget || !widget->IsA(spec.requiredClass)) return 0;
  LobbyRaceRules rules;
  if (!RulesOf(&rules)) return 0;
  auto* box = static_cast<GComboBox*>(widget);
  if (type == GEVENT_BEGIN) {
    box->ResetContent();
    spec.fill(box, rules);
    SelectValue(box, spec.value());
    box->Enable(PitUI_HostMayEdit(spec.editable(rules)));
    // Subscribing comes after the first fill and selection, so a change event raised by those
    // steps would not reach `store` through these handlers.
    box->AddHandler(GEVENT_IDLE, self);
    box->AddHandler(CBEVENT_SELCHANGED, self);
  } else if (type == GEVENT_IDLE) {
    const int enable = PitUI_HostMayEdit(spec.editable(rules));
    // Idle events keep coming, so the box is touched only when its state differs.
    if (box->IsEnabled() != enable) box->Enable(enable);
    // A guest's box follows the set-up. The host's box is where the value comes from, so it is
    // left alone.
    if (!gState.isHost()) SelectValue(box, spec.value());
  } else if (type == CBEVENT_SELCHANGED) {
    const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
    // With nothing selected there is no item, and the set-up keeps its value.
    if (item) spec.store(static_cast<uint32_t>(item->mData), rules);
  }
  return 0;
}

// std::clamp requires low not to exceed high, so low is capped first: 5 within 8 to 4 becomes
// clamp(5, 4, 4), which is 4. The comparison is signed, so a value above INT32_MAX counts as
// negative and gives the low end.
uint32_t Clamped(uint32_t value, int32_t low, int32_t high) {
  return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(value), std::min(low, high), high));
}

const ComboSpec kPlayers{
    "GComboBox",
    [](GComboBox* box, const LobbyRaceRules& rules) {
      // A drag race offers one or two places whatever the rules say, and each fill sets the set-up
      // back to two.
      if (GmeSetup_IsDragRace()) {
        box->AddString(FeTextById(2063), 1, 0);
        box->AddString(Txt("kTextTwo"), 2, 0);
        GmeSetup_Set32(kRsRoomPlayers, 2);
        return;
      }
      // The text ids run in step with the number, so 3 players use text 2065. The entries stop at
      // 6 even where the rules allow more.
      for (int n = rules.minPlayers; n <= std::min(rules.maxPlayers, 6); ++n) box->AddString(FeTextById(2062 + n), n, 0);
    },
    [] { return S(kRsRoomPlayers); },
    [](uint32_t v, const LobbyRaceRules& rules) {
      GmeSetup_Set32(kRsRoomPlayers, Clamped(v, rules.minPlayers, rules.maxPlayers));
    },
    [](const LobbyRaceRules& rules) { return rules.playersEditable; }};

const ComboSpec kTraffic{"GComboBox",
                         [](GComboBox* box, const LobbyRaceRules&) {
                           box->AddString(Txt("kTxtOff"), 0, 0);
                           box->AddString(Txt("kTxtOn"), 1, 0);
                         },
                         [] { return S(kRsTraffic); }, [](uint32_t v, const LobbyRaceRules&) { GmeSetup_Set32(kRsTraffic, v ? 1 : 0); },
                         [](const LobbyRaceRules& rules) { return rules.trafficEditable; }};

const ComboSpec kLaps{"VCombo",
                      [](GComboBox* box, const LobbyRaceRules& rules) {
                        static_cast<VCombo*>(box)->mTitle = Txt("kTxtLaps");
                        if (GmeSetup_IsDragRace()) {
                          box->AddString(FeTextById(2063), 1, 0);
                          GmeSetup_Set32(kRsLaps, 1);
                          return;
                        }
                        // Same run of number texts as for the players, here with at most 8 entries
                        // from a minimum of 1.
                        for (int n = rules.minLaps; n <= std::min(rules.maxLaps, 8); ++n)
                          box->AddString(FeTextById(2062 + n), n, 0);
                      },
                      [] { return S(kRsLaps); },
                      [](uint32_t v, const LobbyRaceRules& rules) {
                        GmeSetup_Set32(kRsLaps, Clamped(v, rules.minLaps, rules.maxLaps));
                      },
                      [](const LobbyRaceRules& rules) { return GmeSetup_IsDragRace() ? 0 : rules.lapsEditable; }};

const ComboSpec kRounds{"VCombo",
                        [](GComboBox* box, const LobbyRaceRules& rules) {
                          static_cast<VCombo*>(box)->mTitle = Txt("kTxtRounds");
                          // Only odd numbers are offered, so that a best-of series has a winner.
                          // `| 1` raises an even minimum to the next odd number: a range of 2 to 6
                          // offers 3 and 5.
                          for (int n = rules.minRounds | 1; n <= rules.maxRounds; n += 2)
                            box->AddString(FeFormatTextById(Id("kTxtBestOfN"), n), n, 0);
                        },
                        [] { return S(kRsRounds); },
                        [](uint32_t v, const LobbyRaceRules& rules) {
                          // The stored value is made odd as well, after the clamp: within 1 to 7,
                          // a 4 is stored as 5.
                          GmeSetup_Set32(kRsRounds, Clamped(v, rules.minRounds, rules.maxRounds) | 1);
                        },
                        [](const LobbyRaceRules& rules) { return rules.roundsEditable; }};

const ComboSpec kBackward{"VCombo",
                          [](GComboBox* box, const LobbyRaceRules&) {
                            box->AddString(Txt("kTxtNo"), 0, 0);
                            box->AddString(Txt("kTxtYes"), 1, 0);
                          },
                          [] { return S(kRsBackward); },
                          [](uint32_t v, const LobbyRaceRules&) { GmeSetup_Set32(kRsBackward, v ? 1 : 0); },
                          [](const LobbyRaceRules& rules) { return rules.backwardEditable; }};

// The entries carry "damage off"; the set-up's word says "damage on".
const ComboSpec kDamage{"VCombo",
                        [](GComboBox* box, const LobbyRaceRules&) {
                          // With damage on, the value is 0 and selects the "on" entry; picking
                          // "off" hands 1 to `store`, which writes 0. The entries, `value` and
                          // `store` must keep the same inversion.
                          box->AddString(Txt("kTxtOff"), 1, 0);
                          box->AddString(Txt("kTxtOn"), 0, 0);
                        },
                        [] { return S(kRsDamage) ? 0u : 1u; },
                        [](uint32_t v, const LobbyRaceRules&) { GmeSetup_Set32(kRsDamage, v ? 0u : 1u); },
                        [](const LobbyRaceRules&) { return Sponsored() ? 1 : 0; }};

const ComboSpec kConditions{
    "GComboBox",
    [](GComboBox* box, const LobbyRaceRules& rules) {
      // The index is rain plus twice night, so the order of the keys matters: 2 is a clear night,
      // 3 a rainy one.
      static const char* const kKeys[] = {"kTxtDayClear", "kTxtDayRainy", "kTxtNightClear", "kTxtNightRainy"};
      for (int value = 0; value < 4; ++value) {
        const int rain = value & 1, night = value >> 1;
        // A condition is usable when night and rain are each either editable or equal to the
        // lobby's default. With rain fixed at 0 and night editable, 0 and 2 are usable, while 1
        // and 3 are still added but flagged with a 1.
        const bool usable = (rules.nightEditable || rules.defNight == night) && (rules.rainEditable || rules.defRain == rain);
        box->AddString(Txt(kKeys[value]), value, usable ? 0 : 1);
      }
    },
    [] { return (S(kRsRain) ? 1u : 0u) + 2u * (S(kRsNight) ? 1u : 0u); },
    [](uint32_t v, const LobbyRaceRules&) {
      // Splits the index again: 2 clears rain and sets night, 3 sets both.
      GmeSetup_Set32(kRsRain, v & 1);
      GmeSetup_Set32(kRsNight, v >> 1 & 1);
    },
    [](const LobbyRaceRules& rules) { return rules.rainEditable || rules.nightEditable ? 1 : 0; }};

// ---- Lobby texts ----

int LobbyText(GUI* widget, std::string (*text)(uint32_t)) {
  if (!widget || !widget->IsA("GText")) return 0;
  widget->SetText(GString(text(S(kRsLobbyId)).c_str()));
  return 0;
}

// The cast is unchecked, so the caller must have made sure of a GAnimImage. A null frame hides the
// widget, and a later call with a frame does not show it again.
void SetFrameOrHide(GUI* widget, const char* frame) {
  if (!frame) {
    widget->Show(0);
    return;
  }
  static_cast<GAnimImage*>(widget)->GetAnim().SetFrameByName(frame);
}

// The panel's scripts by their UID: null starts nothing.
void StartScript(const char* uid) {
  if (GScript* script = GScript::FindByUID(GString(uid))) script->Start(0);
}

}  // namespace

// The state is copied, so the caller's struct may go away afterwards, though the functions it
// names must stay callable. Null brings the defaults back.
void PitUI_SetRoomState(const PitUiRoomState* state) { gState = state ? *state : kDefaultState; }

int PitUI_HostMayEdit(int editable) {
  if (!editable || !gState.isHost()) return 0;
  // A single ready user locks the settings, so they cannot change under a player who has already
  // agreed to race.
  return gState.readyUsers() == 0 ? 1 : 0;
}

// ---- VLobbyPitInfo ----

int VLobbyPitInfo::IsA(const char* name) const {
  return name && std::strcmp(name, "VLobbyPitInfo") == 0 ? 1 : GWidget::IsA(name);
}

int VLobbyPitInfo::InitParts() {
  const int r = GWidget::InitParts();
  Enable(0);
  // The base is named outright because this class has a Show of its own that takes a description;
  // a plain Show(0) could resolve to that one with a null pointer.
  GUI::Show(0);
  return r;
}

// A page that lacks the named part simply goes without that text.
void VLobbyPitInfo::Set(const char* part, const GString& text) {
  if (GUI* child = FindChild(part)) child->SetText(text);
}

void VLobbyPitInfo::Show(const uint8_t* d) {
  // One byte more than is copied, so a name that fills its field still ends in a zero.
  char name[68] = {};
  std::memcpy(name, d + kPdRaceName, 67);
  // Kept because both the Join button and the list's accept event join by this name.
  mRoomName = name;
  const bool club = Get32(d, kPdClubRace) != 0, sponsored = Get32(d, kPdSponsored) != 0;
  const bool pink = (d[kPdConditions] & 0x80) != 0;
  const uint32_t lobby = S(kRsLobbyId);
  // The first kind that applies is named: club, then sponsored, then pink slips, with cash for the
  // rest.
  Set("<RACETYPE>", Txt(club ? "kTxtClubRace" : sponsored ? "kTxtSponsored" : pink ? "kTxtPinkSlips" : "kTxtCash"));
  Set("<NAME>", GString(name));
  char host[13] = {};
  std::memcpy(host, d + kPdHostName, 12);
  Set("<HOST>", GString(host));
  // Held in 64 bits so the product below cannot wrap. A drag lobby shows twice the word and any
  // other the word times the room's places: 500 shows as 1000 in a drag lobby, and as 3000 with 6
  // places elsewhere.
  const uint64_t purse = Get32(d, kPdPurse);
  if (club || sponsored)
    Set("<PURSE>", Txt("kTxtNone"));
  else if (pink)
    Set("<PURSE>", Txt("kTxtPinkSlips"));
  else
    Set("<PURSE>", Money(Lobby_GetType(lobby) == kRaceDrag ? purse * 2 : purse * (d[kPdPlayers] & 15)));
  Set("<FEE>", club || sponsored || pink ? Txt("kTxtNone") : Money(Get32(d, kPdFee)));
  const uint32_t power = Get32(d, kPdPowerLimit);
  // The power limit comes before the handicap here, so a room with both shows the power.
  Set("<RESTRICTIONS>", power ? FeFormatTextById(Id("kTxtNHP"), static_cast<int32_t>(power))
                              : Txt((d[kPdHandicap] & 1) ? "kTxtHandicap" : "kTxtNone"));
  Set("<MINLVL>", LevelText(Get32(d, kPdMinLevel)));
  Set("<MAXLVL>", LevelText(Get32(d, kPdMaxLevel)));
  Set("<PW>", Txt(d[kPdPassword] ? "kTxtYes" : "kTxtNo"));
  Set("<RULES>", Txt(sponsored ? "kTxtSponsorRaceRules"
                     : club    ? "kTxtTurfWarRules"
                               : Lobby_AllowsWager(lobby) ? "kTxtWagerRules" : "kTxtCashRaceRules"));
  // Selecting another room while the panel is open only changes its texts; the opening script runs
  // when the panel was hidden.
  if (!IsVisible()) {
    Enable(1);
    GUI::Show(1);
    StartScript("OPENINFO");
    KrvPc_LogLine(("The race-room panel shows " + mRoomName).c_str());
  }
}

void VLobbyPitInfo::Close() {
  // Closing a hidden panel skips the script but still clears the name and the selection below.
  if (IsVisible()) {
    StartScript("CLOSEINFO");
    Enable(0);
    GUI::Show(0);
  }
  // An empty name is what stops the Join button and the accept event from joining a room.
  mRoomName.clear();
  // The list's selection goes together with the panel, so no row stays marked for a room that is
  // no longer shown.
  if (GUI* pits = mParent ? mParent->FindChild("<PITS>") : nullptr; pits && pits->IsA("VPitList"))
    static_cast<VPitList*>(pits)->ClearSelection();
}

void VLobbyPitInfo::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  GWidget::OnChildNotify(child, type, a, b);
  if (type != BEVENT_PRESSED || !child || !child->mName.GetText()) return;
  if (!std::strcmp(child->mName.GetText(), "<JOIN>") && !mRoomName.empty()) {
    // A copy keeps the name whole should the join lead to Close, which clears mRoomName.
    const std::string room = mRoomName;
    if (Pit_Join(S(kRsLobbyId), room.c_str())) FeGotoPage("SimPit", 0, 1);
  } else if (!std::strcmp(child->mName.GetText(), "<CLOSE>")) {
    Close();
  }
}

GREGISTER_CLASS(VLobbyPitInfo, "VLobbyPitInfo", "GWidget");

// ---- The lobby page ----

int SimLobby_PitSelect(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("VPitList")) return 0;
  GUI* found = Sibling(widget, "<INFO>");
  // A begin event that fails these tests adds no handlers, so the list then never drives the panel
  // through this handler.
  if (!found || !found->IsA("VLobbyPitInfo") || !FeIsLobbyPage()) return 0;
  auto* info = static_cast<VLobbyPitInfo*>(found);
  auto* list = static_cast<VPitList*>(widget);
  switch (type) {
    case GEVENT_BEGIN:
      list->AddHandler(WEVENT_ACCEPT, SimLobby_PitSelect);
      list->AddHandler(LEVENT_SELCHANGED, SimLobby_PitSelect);
      list->AddHandler(GEVENT_IDLE, SimLobby_PitSelect);
      break;
    case GEVENT_IDLE:
      // Catches a selection lost by other means than the player's choice, such as a refresh that
      // removed the row or greyed its room.
      if (list->GetCurSel() < 0 && info->IsVisible()) info->Close();
      break;
    case WEVENT_ACCEPT:
      // The name comes from the panel rather than the row, so the room joined is the one whose
      // details were shown.
      if (!info->RoomName().empty()) {
        const std::string room = info->RoomName();
        if (Pit_Join(S(kRsLobbyId), room.c_str())) FeGotoPage("SimPit", 0, 1);
      }
      break;
    case LEVENT_SELCHANGED: {
      uint8_t d[kPitDescriptionSize];
      // This also fails for a room that has left the room list or has another version since the
      // row was made; the panel then closes instead of keeping the previous room's details.
      if (list->GetSelectedDescription(d))
        info->Show(d);
      else
        info->Close();
      break;
    }
    default: break;
  }
  return 0;
}

int SimLobby_CreatePit(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  // Closing the panel first also clears the list's selection, so nothing points at another room
  // while the dialog runs.
  if (GUI* info = Sibling(widget, "<INFO>"); info && info->IsA("VLobbyPitInfo")) static_cast<VLobbyPitInfo*>(info)->Close();
  const uint32_t lobby = S(kRsLobbyId);
  tPitCreateResult answer{};
  // The order matters: a room is created only from an answered dialog, and the page changes only
  // once the room has been created.
  if (Pit_RunCreateDialog(lobby, &answer) && Pit_Create(lobby, answer)) FeGotoPage("SimPit", 0, 1);
  return 1;
}

int SimLobby_LobbyInfo_Init(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  widget->SetText(GString(Lobby_GetName(S(kRsLobbyId)).c_str()));
  if (GUI* mode = Sibling(widget, "<RACE_MODE>"); mode && mode->IsA("GText"))
    mode->SetText(GString(Lobby_RaceTypeName(static_cast<int>(S(kRsRaceType))).c_str()));
  return 0;
}

// ---- The race-room page ----

int SimPit_RaceButtUpdate(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
  const int users = rooms ? rooms->room.userList.Count() : 0;
  // A guest's button stays enabled; the conditions below hold back only the host's.
  int enable = 1;
  GString label = Txt("kTextReadyToRace");
  if (gState.isHost()) {
    const int connections = gState.connections();
    const int places = static_cast<int>(S(kRsRoomPlayers)), minimum = static_cast<int>(S(kRsMinHumans));
    // The host may start when the connections lie between the minimum and the places, match the
    // users in the room, and all users but one are ready. The one is the host, whose ready state
    // is sent only by Pit_ReadyToRace after the press: with 4 users, 4 connections and 3 ready are
    // enough.
    enable = connections >= minimum && connections <= places && connections == users &&
                     gState.readyUsers() + 1 >= users
                 ? 1
                 : 0;
    label = Txt("kTxtRace");
  }
  if (widget->IsEnabled() != enable) widget->Enable(enable);
  const char* shown = widget->GetText().GetText();
  // This runs on idle, so the text is set only when it differs or when one of the two has no text
  // to compare.
  if (!shown || !label.GetText() || std::strcmp(shown, label.GetText()) != 0) widget->SetText(label);
  return 0;
}

int SimPit_Race(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  // Pit_ReadyToRace runs its checks and then waits in a box for the other players, so this call
  // can last a long time. The page ends only on its 1; after a refusal or a cancelled wait the
  // player stays in the room.
  if (Pit_InRaceRoom() && Pit_ReadyToRace(1)) FeEndPage(kFeExitRoomRace);
  return 1;
}

int SimPit_CarName_Begin(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  // In a sponsored race the active car comes from PitUI_SponsoredCarSel's box, so this text is
  // hidden.
  if (Sponsored()) {
    widget->Show(0);
    return 0;
  }
  const tCarRef car = GmeSetup_ActiveCar();
  // Without a car or a name the text stays as it was, but the widget is still shown.
  if (!car.IsEmpty())
    if (const char* name = Parts_GetCarName(car); name && *name) widget->SetText(GString(name));
  widget->Show(1);
  return 0;
}

int PitUI_HideIfSponsor(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GWidget")) return 0;
  if (Sponsored()) {
    widget->Enable(0);
    widget->Show(0);
  }
  return 0;
}

int PitUI_ShowIfWager(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  widget->Show(Lobby_AllowsWager(S(kRsLobbyId)));
  return 0;
}

int PitUI_Car_Desc(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  auto* list = static_cast<GListBox*>(widget);
  if (type == GEVENT_BEGIN) {
    list->AddHandler(GEVENT_IDLE, PitUI_Car_Desc);
    // mUserData holds the address of the car record the list shows; 0 makes the first record count
    // as new.
    list->mUserData = 0;
    return 0;
  }
  if (type != GEVENT_IDLE || GmeSetup_ActiveCar().IsEmpty() || !gFeCaches.car) return 0;
  // The cache is asked without waiting. Until it has a record the handler returns, and the next
  // idle event asks again.
  const CarRecord* car = gFeCaches.car->Get(kFeWaitNone, false);
  if (!car) return 0;
  // Comparing addresses spares a refill on every idle event; the list is rebuilt when the cache
  // hands out another record.
  if (list->mUserData != reinterpret_cast<intptr_t>(car)) {
    list->RemoveAll();
    list->mUserData = reinterpret_cast<intptr_t>(car);
    Pit_FillPerformanceList(list, &car->summary);
  }
  return 0;
}

// The macro passes the handler's own name as `self`, so the events RunCombo adds come back with
// the same spec.
#define COMBO_HANDLER(name, spec) \
  int name(GUI* widget, int32_t type, GEventParam, GEventParam) { return RunCombo(widget, type, spec, name); }
COMBO_HANDLER(PitUI_Players, kPlayers)
COMBO_HANDLER(PitUI_Traffic, kTraffic)
COMBO_HANDLER(PitUI_Backward, kBackward)
COMBO_HANDLER(PitUI_Conditions, kConditions)
#undef COMBO_HANDLER

int PitUI_LapsRounds(GUI* widget, int32_t type, GEventParam, GEventParam) {
  // A drag race counts rounds; every other race laps.
  if (widget && widget->IsA("VCombo") && GmeSetup_IsDragRace()) {
    LobbyRaceRules rules;
    // In a drag race this box edits the rounds, so the laps are fixed at one when it begins.
    if (type == GEVENT_BEGIN && RulesOf(&rules)) GmeSetup_Set32(kRsLaps, 1);
    // `self` is this function, so the drag test is made again at every event before a spec is
    // chosen.
    return RunCombo(widget, type, kRounds, PitUI_LapsRounds);
  }
  return RunCombo(widget, type, kLaps, PitUI_LapsRounds);
}

int PitUI_Damage(GUI* widget, int32_t type, GEventParam a, GEventParam b) {
  // Tested here as well as in RunCombo, because the Enable(0) below runs whatever RunCombo did.
  if (!widget || !widget->IsA("VCombo")) return 0;
  const int r = RunCombo(widget, type, kDamage, PitUI_Damage);
  // Outside a sponsored race the box stays disabled for good.
  if (!Sponsored()) widget->Enable(0);
  (void)a;
  (void)b;
  return r;
}

int PitUI_Fee(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  // In a pink-slip race the stake is the car itself, so no amount is shown.
  widget->SetText(PinkSlips() ? Txt("kTxtCar") : Money(S(kRsEntryFee)));
  return 0;
}

int PitUI_Purse(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  if (type == GEVENT_BEGIN) {
    // The bare word is shown at first; the first idle event replaces it with the text worked out
    // below.
    widget->SetText(Money(S(kRsPurse)));
    widget->AddHandler(GEVENT_IDLE, PitUI_Purse);
    return 0;
  }
  // Held in 64 bits so the product cannot wrap. Outside a drag race the amount grows with the
  // connected players, where the lobby's panel counts places: 500 with 4 connections shows 2000,
  // and a drag race shows 1000 at any count.
  const uint64_t purse = S(kRsPurse);
  GString text = PinkSlips()                  ? Txt("kTxtPinkSlips")
                 : GmeSetup_IsDragRace()      ? Money(purse * 2)
                                              : Money(purse * static_cast<uint64_t>(gState.connections()));
  const char* shown = widget->GetText().GetText();
  if (!shown || !text.GetText() || std::strcmp(shown, text.GetText()) != 0) widget->SetText(text);
  return 0;
}

int PitUI_InfoInit(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget) return 0;
  char text[68] = {};
  if (GUI* turf = widget->FindChild("<TURF_NAME>")) turf->SetText(GString(Lobby_GetName(S(kRsLobbyId)).c_str()));
  GmeSetup_GetText(kRsRaceName, 67, text);
  // Ends the text by hand, so at most 66 characters are shown whatever the read left in the last
  // byte.
  text[66] = 0;
  if (GUI* race = widget->FindChild("<RACE_NAME>")) race->SetText(GString(text));
  // Shown as peers of this version send it: the password travels in the room's description.
  std::memset(text, 0, sizeof text);
  // The buffer held the race name before, which is why it is cleared first; otherwise the end of a
  // long name could follow a shorter text.
  GmeSetup_GetText(kRsPassword, 17, text);
  text[16] = 0;
  if (GUI* pw = widget->FindChild("<RACE_PASSWORD>")) pw->SetText(GString(text));
  return 0;
}

int PitUI_RaceName(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  char text[68] = {};
  GmeSetup_GetText(kRsRaceName, 67, text);
  text[66] = 0;
  widget->SetText(GString(text));
  return 0;
}

int PitUI_MaxHP(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  // 0 means no limit. A sponsored race shows its own text even when a limit is set.
  const uint32_t power = S(kRsMaxHorsepower);
  widget->SetText(Sponsored() ? Txt("kTxtSponsored")
                  : power     ? FeFormatTextById(Id("kTxtNhp"), static_cast<int32_t>(power))
                              : Txt("kTxtNone"));
  return 0;
}

int PitUI_MinLevel(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  widget->SetText(LevelText(S(kRsMinLevel)));
  return 0;
}

int PitUI_MaxLevel(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  widget->SetText(LevelText(S(kRsMaxLevel)));
  return 0;
}

void PitUI_ShowSponsoredCars(GComboBox* box, GEventHandler handler) {
  // The handler is added before the first entry is selected, so that a selection event raised by
  // that step can reach it and make the car active.
  box->AddHandler(CBEVENT_SELCHANGED, handler);
  if (box->GetCount() > 0) {
    box->SetCurSel(0);
  } else {
    tCarRef car = GmeSetup_ActiveCar();
    // With no car to offer, the ids are cleared so that the player's own car is not taken into a
    // sponsored race. Pit_ReadyToRace refuses a car that has neither an instance nor a vehicle id.
    car.ClearIds();
    GmeSetup_SetActiveCar(car);
  }
  box->Enable(1);
  box->Show(1);
}

int PitUI_SponsoredCarSel(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GComboBox")) return 0;
  auto* box = static_cast<GComboBox*>(widget);
  if (type == GEVENT_BEGIN) {
    // Outside a sponsored race the box is hidden and gets no selection handler, so the active car
    // stays untouched.
    if (!Sponsored()) {
      box->Enable(0);
      box->Show(0);
      return 0;
    }
    box->SetText(GString(""));
    box->ResetContent();
    DbSponsorListResult* list = gFeCaches.sponsorCars ? gFeCaches.sponsorCars->Get(kFeWaitNone, false) : nullptr;
    const uint32_t lobby = S(kRsLobbyId);
    if (list && list->entries) {
      const auto* e = static_cast<const uint8_t*>(list->entries);
      // Each entry takes 8 bytes, the vehicle id at 0 and the lobby id at 4, and only this lobby's
      // cars are added.
      for (uint32_t i = 0; i < list->count; ++i, e += 8) {
        if (Get32(e, 4) != lobby) continue;
        tCarRef ref{};
        ref.vehicleId = Get32(e, 0);
        const char* name = Parts_GetCarName(ref);
        box->AddString(GString(name ? name : ""), static_cast<intptr_t>(ref.vehicleId), 0);
      }
    }
    PitUI_ShowSponsoredCars(box, PitUI_SponsoredCarSel);
  }
  // Both the begin event and a selection change arrive here. The choice becomes the active car
  // only in a race room; elsewhere the box merely shows it.
  if (Sponsored() && Pit_InRaceRoom()) {
    const GListItem* item = box->mCurSel >= 0 ? box->GetItem(box->mCurSel) : nullptr;
    if (item) {
      tCarRef car = GmeSetup_ActiveCar();
      car.SetVehicle(static_cast<uint32_t>(item->mData));
      // A skin goes with its vehicle, so the previous car's skin is replaced by the new one's
      // default.
      car.skinId = Quelm_GetDefaultSkin(car.vehicleId);
      GmeSetup_SetActiveCar(car);
    }
  }
  return 0;
}

int PitUI_RaceTypeArt(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GAnimImage")) return 0;
  const int type = Lobby_GetType(S(kRsLobbyId));
  // A lobby type without art of its own gives null, which hides the image.
  SetFrameOrHide(widget, type == kRaceStreet ? "str2" : type == kRacePro ? "pro2" : type == kRaceDrag ? "dra2" : nullptr);
  return 0;
}

// ---- Lobby pages ----

int LobbyUI_TrackSpline(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("VTrackSpline")) return 0;
  const uint32_t lobby = S(kRsLobbyId);
  VTrackSpline::SetIdleLobby(lobby);
  static_cast<VTrackSpline*>(widget)->SetLobby(lobby);
  return 0;
}

int LobbyUI_TTRewards(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const LobbyRecord* record = Lobby_Find(S(kRsLobbyId));
  if (!record) return 0;
  const char* name = widget->mName.GetText() ? widget->mName.GetText() : "";
  // The place comes from the widget's name. Any name but the first two counts as third, so the
  // index stays within the tables.
  const int place = !std::strcmp(name, "<1ST>") ? 0 : !std::strcmp(name, "<2ND>") ? 1 : 2;
  static const char* const kPlaces[] = {"kTextFirst1", "kTextSecond1", "kTextThird1"};
  const GString placeText = Txt(kPlaces[place]);
  const char* p = placeText.GetText() ? placeText.GetText() : "";
  // A time trial pays cash and points, so both are shown; other lobbies show points only.
  if (record->type == kRaceTimeTrial) {
    const GString cash = Money(record->rewardCash[place]);
    widget->SetText(FeFormatString("%s: %s + %d Pts", p, cash.GetText() ? cash.GetText() : "",
                                   static_cast<int32_t>(record->rewardPoints[place])));
  } else {
    const GString points = Txt("kTxtPoints");
    widget->SetText(FeFormatString("%s - %d %s", p, static_cast<int32_t>(record->rewardPoints[place]),
                                   points.GetText() ? points.GetText() : ""));
  }
  return 0;
}

int LobbyUI_TurfName(GUI* widget, int32_t, GEventParam, GEventParam) { return LobbyText(widget, Lobby_GetName); }
int LobbyUI_TurfOwner(GUI* widget, int32_t, GEventParam, GEventParam) { return LobbyText(widget, Lobby_GetTurfOwner); }
int LobbyUI_TopDog(GUI* widget, int32_t, GEventParam, GEventParam) { return LobbyText(widget, Lobby_GetTopDog); }

int LobbyUI_TTChamp(GUI* widget, int32_t, GEventParam, GEventParam) {
  // Unlike LobbyUI_TopDog, this leaves the text as it is when the lobby has no record.
  if (!widget || !widget->IsA("GText") || !Lobby_Find(S(kRsLobbyId))) return 0;
  return LobbyText(widget, Lobby_GetTopDog);
}

int LobbyUI_TTBestTime(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const LobbyRecord* record = Lobby_Find(S(kRsLobbyId));
  // A best time of 0 means none has been set, so it shows the same text as an unknown lobby.
  widget->SetText(record && record->ttBestTime ? FeFormatRaceTime(static_cast<int32_t>(record->ttBestTime), 1)
                                               : Txt("kTxtNone"));
  return 0;
}

int LobbyUI_QualifyingTime(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  const LobbyRecord* record = Lobby_Find(S(kRsLobbyId));
  // An unknown lobby clears the text, so no other lobby's time remains in it.
  widget->SetText(record ? FeFormatRaceTime(static_cast<int32_t>(record->qualifyingTime), 1) : GString(""));
  return 0;
}

int LobbyUI_RaceType(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  widget->SetText(GString(Lobby_RaceTypeName(static_cast<int>(S(kRsRaceType))).c_str()));
  return 0;
}

int LobbyUI_TTSettings(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  const LobbyRecord* record = Lobby_Find(S(kRsLobbyId));
  if (!record) return 0;
  auto* list = static_cast<GListBox*>(widget);
  // The old rows go first, so running the handler again does not double them. An unknown lobby
  // returns earlier and leaves the list as it was.
  list->RemoveAll();
  const char* condition = record->defNight && record->defRain ? "kTxtNightRainy"
                          : record->defRain                   ? "kTxtDayRainy"
                          : record->defNight                  ? "kTxtNightClear"
                                                              : "kTxtDayClear";
  // Column 0 takes the label and column 1 the value; the rows are appended in this order.
  const GString rows[3][2] = {{Txt("kTxtLaps4"), FeFormatString("%d", static_cast<int32_t>(record->defLaps))},
                              {Txt("kTxtCondition"), Txt(condition)},
                              {Txt("kTxtBackward4"), Txt(record->defBackward ? "kTxtYes" : "kTxtNo")}};
  for (int r = 0; r < 3; ++r) {
    const int32_t row = list->AddRow();
    list->SetItem(GListItem(rows[r][0]), row, 0);
    list->SetItem(GListItem(rows[r][1]), row, 1);
  }
  return 0;
}

int LobbyUI_SplineBackground(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GAnimImage")) return 0;
  char frame[16];
  // The frames are named by the lobby's number in decimal, so lobby 12 uses frame "12". A 32-bit
  // number has at most 10 digits, which fits the buffer.
  std::snprintf(frame, sizeof frame, "%u", S(kRsLobbyId));
  static_cast<GAnimImage*>(widget)->GetAnim().SetFrameByName(frame);
  return 0;
}

int LobbyUI_RaceTypeArt(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GAnimImage")) return 0;
  const int type = Lobby_GetType(S(kRsLobbyId));
  // Chooses as PitUI_RaceTypeArt does, but from another set of frames.
  SetFrameOrHide(widget, type == kRaceStreet ? "str1" : type == kRacePro ? "pro1" : type == kRaceDrag ? "dra1" : nullptr);
  return 0;
}

// Each row gives a widget class, the event that starts the handler, and the handler with its name.
// Handlers that also need idle or selection events are listed for the begin event alone and add
// the rest themselves, while SimPit_RaceButtUpdate is listed for idle directly. A new settings box
// needs a row here besides its ComboSpec.
static GEventHook gPitUiHooks[] = {
    {"VPitList", "GEVENT_BEGIN", GEVENT_BEGIN, "SimLobby_PitSelect", SimLobby_PitSelect},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "SimLobby_CreatePit", SimLobby_CreatePit},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "SimLobby_LobbyInfo_Init", SimLobby_LobbyInfo_Init},
    {"GButton", "GEVENT_IDLE", GEVENT_IDLE, "SimPit_RaceButtUpdate", SimPit_RaceButtUpdate},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "SimPit_Race", SimPit_Race},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "SimPit_CarName_Begin", SimPit_CarName_Begin},
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_HideIfSponsor", PitUI_HideIfSponsor},
    {"GUI", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_ShowIfWager", PitUI_ShowIfWager},
    {"GListBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Car_Desc", PitUI_Car_Desc},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Players", PitUI_Players},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Traffic", PitUI_Traffic},
    {"VCombo", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_LapsRounds", PitUI_LapsRounds},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Backward", PitUI_Backward},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Damage", PitUI_Damage},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Conditions", PitUI_Conditions},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Fee", PitUI_Fee},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_Purse", PitUI_Purse},
    {"GWidget", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_InfoInit", PitUI_InfoInit},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_RaceName", PitUI_RaceName},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_MaxHP", PitUI_MaxHP},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_MinLevel", PitUI_MinLevel},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_MaxLevel", PitUI_MaxLevel},
    {"GComboBox", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_SponsoredCarSel", PitUI_SponsoredCarSel},
    {"GAnimImage", "GEVENT_BEGIN", GEVENT_BEGIN, "PitUI_RaceTypeArt", PitUI_RaceTypeArt},
    {"VTrackSpline", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TrackSpline", LobbyUI_TrackSpline},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TTRewards", LobbyUI_TTRewards},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TurfName", LobbyUI_TurfName},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TTChamp", LobbyUI_TTChamp},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TTBestTime", LobbyUI_TTBestTime},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TurfOwner", LobbyUI_TurfOwner},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TopDog", LobbyUI_TopDog},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_QualifyingTime", LobbyUI_QualifyingTime},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_RaceType", LobbyUI_RaceType},
    {"GListBox", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TTSettings", LobbyUI_TTSettings},
    {"GAnimImage", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_SplineBackground", LobbyUI_SplineBackground},
    {"GAnimImage", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_RaceTypeArt", LobbyUI_RaceTypeArt},
};
