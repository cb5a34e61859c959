/*
 * Lets the player pick a race mode, browse that mode's lobbies and open one. A mode button only
 * stores gMode; the lobby list's idle handler sees that it differs from gShownMode and refills the
 * list through ShowMode. Filling selects the first row, and SelectionChanged then passes that
 * row's lobby to the title and to FillTrackInfo. The handlers share file-level state and find
 * their partner widgets by name, checking the class before a cast and skipping a partner that is
 * missing.
 */
#include "screens/simrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetutor.h"
#include "frontend/vtrackspline.h"
#include "gui/ganimimage.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gtext.h"
#include "gui/gview.h"
#include "screens/lobby.h"

// The index is the mode number that the digits in widget names such as "<SIM0>" and "<POP0>" refer
// to, so reordering the rows also means renaming those widgets.
const SimRaceMode kSimRaceModeTable[kSimRaceModes] = {
    {kRaceStreet, "kTxtArcadeStreetDesc", "RACES_SIM_STREET"},
    {kRacePro, "kTxtArcadeProDesc", "RACES_SIM_PRO"},
    {kRaceDrag, "kTxtArcadeDragDesc", "RACES_SIM_DRAG"},
    {kRaceTimeTrial, "kTxtArcadeTimeDesc", "RACES_SIM_TIMETRIAL"},
    {kRaceSponsoredTrial, "kTxtArcadeTimeDesc", "RACES_ARC_TIMETRIAL"},
};

namespace {

int gMode = 0;
// The mode the list was last filled for; -1 equals no mode, so the next idle fills the list.
int gShownMode = -1;
// 0 means no lobby chosen yet, and SimRace_TrackInfo then does nothing with the panel.
uint32_t gSelectedLobby = 0;
SimRaceTutorSink gTutorSink = nullptr;

constexpr float kPopulationPeriod = 2.0f;  // seconds between two counts of a mode's racers
constexpr double kMetresPerSlice = 6.0;

GString Txt(const char* key) { return FeTextById(GFindTextId(key)); }
// Points into the widget's own name, so use it at once; an unset name gives "".
const char* NameOf(const GUI* widget) { return widget->mName.GetText() ? widget->mName.GetText() : ""; }
std::string Plain(const GString& s) { return s.GetText() ? s.GetText() : ""; }

void SendTutorEvent(const char* event, const char* argument) {
  // An installed sink replaces VTutor; the event never goes to both.
  if (gTutorSink) {
    gTutorSink(event, argument);
  } else {
    VTutor::SendEvent(event, argument);
  }
}

// A sibling of the widget by name and class; null when missing or of another class.
GUI* Sibling(GUI* widget, const char* name, const char* cls) {
  GUI* found = widget->FindSibling(GString(name));
  return found && found->IsA(cls) ? found : nullptr;
}

struct Row {
  uint32_t id;
  int level;
  std::string name;
};

int Collect(uint32_t lobbyId, int, void* user) {
  // Copies level and name into the row, so the sort can compare them without asking the lobby
  // layer again. The user pointer must be a std::vector<Row>.
  static_cast<std::vector<Row>*>(user)->push_back({lobbyId, Lobby_GetMinLevel(lobbyId), Lobby_GetName(lobbyId)});
  return 1;
}

void FillTrackInfo(GListBox* info, uint32_t lobbyId);

// The selected row's lobby, its name over the track and the track's information.
void SelectionChanged(GListBox* list) {
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
  // With no current row the former selection, title and track information stay.
  if (!item) return;
  gSelectedLobby = static_cast<uint32_t>(item->mData);
  if (GUI* title = Sibling(list, "<TRACK_TITLE>", "GText")) title->SetText(item->mText);
  if (GUI* info = Sibling(list, "<TRACK_INFO>", "GListBox")) FillTrackInfo(static_cast<GListBox*>(info), gSelectedLobby);
}

void ShowMode(GListBox* list, int mode, bool checkTab) {
  if (mode < 0 || mode >= kSimRaceModes) return;
  const SimRaceMode& m = kSimRaceModeTable[mode];
  // Must match gMode after a fill, or every idle would refill the list and put the selection back
  // on the first row.
  gShownMode = mode;
  SendTutorEvent("racemodesel", m.tutorial);

  std::vector<Row> rows;
  Lobby_ForEachOfType(m.raceType, Collect, &rows);
  // Lowest minimum level first, then by name: (3, B), (1, Z), (3, A) becomes Z, A, B. Equal rows
  // keep the order in which they were collected.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.level != b.level) return a.level < b.level;
    return GListModel::CompareTexts(GString(a.name.c_str()), GString(b.name.c_str())) < 0;
  });
  list->RemoveAll();
  for (const Row& r : rows) {
    const int32_t at = list->AddRow();
    // Column 0 carries the lobby id as item data; SelectionChanged and OpenSelectedLobby read it
    // from there, so it has to stay in that column.
    list->SetItem(GListItem(r.name.c_str(), static_cast<intptr_t>(r.id)), at, 0);
    list->SetItem(GListItem(FeFormatString("%d", r.level), r.level), at, 1);
  }
  if (!rows.empty()) {
    list->SelectItem(0, 1);
    // Called directly, so the title and track information are brought up to date whether or not
    // SelectItem raises a selection event.
    SelectionChanged(list);
  }

  GUI* tabs = Sibling(list, "<TABS>", "GScrollView");
  // The list is already complete here; without the tab view only the mode's title and description
  // are left out.
  if (!tabs) return;
  char name[16];
  std::snprintf(name, sizeof name, "<SIM%d>", mode);
  GUI* tab = tabs->FindChild(name);
  if (tab && tab->IsA("GButton")) {
    // Only SimRace_LobbyListInit asks for this, to make the tab agree with a mode chosen before
    // the page opened.
    if (checkTab) static_cast<GButton*>(tab)->SetCheck(1);
    if (GUI* title = tabs->FindChild("<MODE_TITLE>")) title->SetText(tab->GetText());
  }
  if (GUI* description = tabs->FindChild("<MODE_DESCRIPTION>")) description->SetText(Txt(m.description));
}

void SetRow(GListBox* info, int32_t row, const char* key, const GString& value) {
  info->SetItem(GListItem(Txt(key)), row, 0);
  info->SetItem(GListItem(value), row, 1);
}

void FillTrackInfo(GListBox* info, uint32_t lobbyId) {
  double metres = 0.0;
  GUI* camera = info->FindChild("<CAMERA>");
  // The camera may be a child of the panel or stand beside it.
  if (!camera) camera = info->FindSibling(GString("<CAMERA>"));
  GUI* track = camera ? camera->FindChild("<TRACK>") : nullptr;
  if (track && track->IsA("VTrackSpline")) {
    auto* spline = static_cast<VTrackSpline*>(track);
    spline->Release();
    spline->SetLobby(lobbyId);
    // Read after SetLobby so that it describes the new track. 500 slices give 3000 metres, shown
    // as "3.0 Km" or "1.9 Mi"; without a track widget the length stays 0.
    metres = spline->mCoveredSlices * kMetresPerSlice;
  }
  info->RemoveAll();
  // Population must stay in row 0: the idle branch of SimRace_TrackInfo overwrites this "0" with
  // the real count.
  SetRow(info, 0, "kTxtPopulation", GString("0"));
  SetRow(info, 1, "kTxtDifficulty", GString(Lobby_GetDifficultyText(lobbyId).c_str()));
  SetRow(info, 2, "kTxtLength", GString(SimRace_LengthText(metres, FeUseMetricUnits()).c_str()));
  const std::string topDog = Lobby_GetTopDog(lobbyId);
  SetRow(info, 3, "kTxtTopDog", topDog.empty() ? Txt("kTxtNone") : GString(topDog.c_str()));

  GUI* image = info->FindSibling(GString("<TRACK_IMAGE>"));
  if (image && image->IsA("GAnimImage")) {
    std::string frame = Lobby_GetTrackImageName(lobbyId);
    const int type = Lobby_GetType(lobbyId);
    // These two race types use their own picture frames, named by a suffix on the lobby's image
    // name; the other types use the plain name.
    if (type == kRaceTimeTrial) frame += "c";
    if (type == kRaceSponsoredTrial) frame += "s";
    static_cast<GAnimImage*>(image)->GetAnim().SetFrameByName(frame.c_str());
  }
}

void OpenSelectedLobby(GListBox* list) {
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
  if (!item) return;
  const uint32_t lobbyId = static_cast<uint32_t>(item->mData);
  const char* page = Lobby_GetPageName(lobbyId);
  // A lobby with an empty page name opens nothing.
  if (*page) FeGotoPage(page, lobbyId, 1);
}

// The population widgets keep their count-down (seconds, as float bits) in their user value.
float Countdown(const GUI* widget) {
  float seconds;
  const uint32_t bits = static_cast<uint32_t>(widget->mUserData);
  // Copies the bits, as a numeric conversion to an integer would lose the fraction: 1.75 would
  // come back as 1.
  std::memcpy(&seconds, &bits, sizeof seconds);
  return seconds;
}
void SetCountdown(GUI* widget, float seconds) {
  uint32_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  widget->SetUserData(static_cast<intptr_t>(bits));
}

}  // namespace

// Returns 0 and keeps the current mode when no table row has this race type. A visible list
// follows at its next idle.
int SimRace_SetModeOfType(int raceType) {
  for (int mode = 0; mode < kSimRaceModes; ++mode)
    if (kSimRaceModeTable[mode].raceType == raceType) {
      gMode = mode;
      return 1;
    }
  return 0;
}
int SimRace_GetMode() { return gMode; }
int SimRace_GetShownMode() { return gShownMode; }
uint32_t SimRace_GetSelectedLobby() { return gSelectedLobby; }
void SimRace_Reset() {
  gMode = 0;
  gShownMode = -1;
  gSelectedLobby = 0;
}
void SimRace_SetTutorSink(SimRaceTutorSink sink) { gTutorSink = sink; }

// With the prefix "<SIM", "<SIM3>" gives 3, while "<SIMX>" and "<SIM12>" give -1. Text after the
// digits is ignored. Testing the limit inside the loop also keeps a long run of digits from
// overflowing.
int SimRace_ModeFromName(const char* name, const char* prefix) {
  if (!name || !prefix) return -1;
  const size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return -1;
  const char* digits = name + n;
  if (*digits < '0' || *digits > '9') return -1;
  int mode = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    mode = mode * 10 + (*digits - '0');
    if (mode >= kSimRaceModes) return -1;  // a name's number indexes the mode table: only 0 to 4 do
  }
  return mode;
}

std::string SimRace_LengthText(double metres, int metric) {
  // The format depends on the converted value: 800 metres give "0.80 Km" or "0.50 Mi", 3000 metres
  // "3.0 Km". Just under one unit, rounding can still show "1.00", as 999 metres do.
  const double value = metric ? metres * 0.001 : metres * 0.0006213728;
  const char* unit = metric ? "Km" : "Mi";
  char text[48];
  std::snprintf(text, sizeof text, value >= 1.0 ? "%0.1f %s" : "%0.2f %s", value, unit);
  return text;
}

int SimRace_RaceModeButtonPressed(GUI* widget, int32_t, GEventParam a, GEventParam) {
  // An event with a zero first parameter leaves the mode alone, so only a nonzero one can change
  // it.
  if (!widget || !widget->IsA("GButton") || a == 0) return 0;
  const int mode = SimRace_ModeFromName(NameOf(widget), "<SIM");
  if (mode >= 0) gMode = mode;
  return 0;
}

int SimRace_LobbyListInit(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  // Fills without comparing modes: a newly created list is empty even if gShownMode still equals
  // gMode from an earlier visit.
  ShowMode(static_cast<GListBox*>(widget), gMode, true);
  return 0;
}

int SimRace_LobbyListIdle(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  if (gMode != gShownMode) ShowMode(static_cast<GListBox*>(widget), gMode, false);
  return 0;
}

int SimRace_LobbyListSelectionChanged(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  SelectionChanged(static_cast<GListBox*>(widget));
  return 0;
}

int SimRace_TrackInfo(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  auto* info = static_cast<GListBox*>(widget);
  if (type == GEVENT_BEGIN) {
    // The function adds itself for idle events, so one handler both fills the panel and keeps its
    // population current.
    widget->AddHandler(GEVENT_IDLE, SimRace_TrackInfo);
    if (gSelectedLobby) FillTrackInfo(info, gSelectedLobby);
  } else if (type == GEVENT_IDLE && gSelectedLobby && info->GetRowCount() > 0) {
    const GString count = FeFormatString("%d", Lobby_CountUsers(gSelectedLobby));
    const GListItem* shown = info->GetItem(0, 1);
    // The cell is written only when the count's text has changed, not on every idle.
    if (!shown || Plain(shown->mText) != Plain(count)) info->SetItem(GListItem(count), 0, 1);
  }
  return 0;
}

int SimRace_GoToLobbyFromList(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GListBox")) return 0;
  OpenSelectedLobby(static_cast<GListBox*>(widget));
  // Returns 1 even if no row was selected or the lobby has no page; 0 is only for a wrong widget.
  return 1;
}

int SimRace_GoToLobbyFromButton(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  if (GUI* list = Sibling(widget, "<LOBBY_LIST>", "GListBox")) OpenSelectedLobby(static_cast<GListBox*>(list));
  return 1;
}

int SimRace_ModePopulation(GUI* widget, int32_t type, GEventParam a, GEventParam) {
  if (!widget || !widget->IsA("GText")) return 0;
  if (type == GEVENT_BEGIN) {
    widget->AddHandler(GEVENT_IDLE, SimRace_ModePopulation);
    SetCountdown(widget, -1.0f);  // the first idle counts at once, then every 2 seconds
    return 0;
  }
  if (type != GEVENT_IDLE) return 0;
  // The idle event's first parameter is the elapsed time in ticks. With 0.5-second idles a fresh
  // 2.0 runs 1.5, 1.0, 0.5, 0.0, -0.5 and counts on the fifth, since exactly 0 does not yet
  // trigger.
  float left = Countdown(widget) - GTicksToSeconds(static_cast<int32_t>(a));
  if (left < 0.0f) {
    left = kPopulationPeriod;
    const int mode = SimRace_ModeFromName(NameOf(widget), "<POP");
    // A name without a valid mode number keeps its text, though its countdown goes on.
    if (mode >= 0) {
      const GString label = Txt("kTxtPopulation");
      widget->SetText(FeFormatString("%s %d", label.GetText() ? label.GetText() : "",
                                     Lobby_CountUsersOfType(kSimRaceModeTable[mode].raceType)));
    }
  }
  SetCountdown(widget, left);
  return 0;
}

// Several entries share both class and event, so the handler's name is what tells them apart. The
// idle handling of SimRace_TrackInfo and SimRace_ModePopulation has no entry, because both add it
// themselves at GEVENT_BEGIN.
static GEventHook gSimRaceHooks[] = {
    {"GButton", "BEVENT_CHECKED", BEVENT_CHECKED, "SimRace_RaceModeButtonPressed", SimRace_RaceModeButtonPressed},
    {"GListBox", "GEVENT_BEGIN", GEVENT_BEGIN, "SimRace_LobbyListInit", SimRace_LobbyListInit},
    {"GListBox", "GEVENT_IDLE", GEVENT_IDLE, "SimRace_LobbyListIdle", SimRace_LobbyListIdle},
    {"GListBox", "LEVENT_SELCHANGED", LEVENT_SELCHANGED, "SimRace_LobbyListSelectionChanged",
     SimRace_LobbyListSelectionChanged},
    {"GListBox", "GEVENT_BEGIN", GEVENT_BEGIN, "SimRace_TrackInfo", SimRace_TrackInfo},
    {"GListBox", "WEVENT_ACCEPT", WEVENT_ACCEPT, "SimRace_GoToLobbyFromList", SimRace_GoToLobbyFromList},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "SimRace_GoToLobbyFromButton", SimRace_GoToLobbyFromButton},
    {"GText", "GEVENT_BEGIN", GEVENT_BEGIN, "SimRace_ModePopulation", SimRace_ModePopulation},
};
