// The jukebox page (the tunes list, the station tabs, the user-CD tab, the CD button and the
// arrow beside the chosen source), the display-mode combo with its test screen, and the
// full-screen button. The tabs and the CD button only say what the page wants; the tunes list's
// idle pass compares that with what plays and switches the music.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "frontend/feinterface.h"
#include "frontend/femsgbox.h"
#include "frontend/gameevents.h"
#include "graphics/winstate.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "render/screen.h"
#include "screens/options.h"
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"

int32_t Options_RequestedSource = -1;
int32_t Options_ShownTrackCount = 0;
int32_t Options_TunesBusy = 0;

namespace {

constexpr const char kDialogFile[] = "system\\GDialogs.gui";
constexpr int32_t kAskForAudioCd = 1;
constexpr int32_t kSourceCd = 1;

bool CdSource() { return gAudioMusic.source == kSourceCd; }
int32_t MenuVolume() { return gGameOptions.audio.menuVolume; }

// The sibling of that name when it is a tab button.
GButton* Tab(GUI* w, const char* name) {
  GUI* tab = w ? w->FindSibling(GString(name)) : nullptr;
  return tab && tab->IsA("GTabButton") ? static_cast<GButton*>(tab) : nullptr;
}

void CheckTab(GUI* w, const char* name) {
  GButton* tab = Tab(w, name);
  if (tab && !tab->mChecked) tab->SetCheck(1);
}

// The arrow beside the button: its top one pixel above the button's, the rest as it was.
void MoveArrow(GUI* button) {
  GUI* arrow = button->FindSibling(GString("<ARROW>"));
  if (!arrow) return;
  arrow->mBounds.top = button->mBounds.top - 1;
}

}  // namespace

// ---- Tunes list ----

void Options_FillTunesList(GListBox* list) {
  if (!list) return;
  if (CdSource()) {
    list->RemoveAll();
    for (int32_t track = 1; track <= gAudio.cdTrackCount && track <= 99; ++track) {
      GString text;
      text.Format("track %d", track);
      list->SetItem(GListItem(text, track), list->GetRowCount(), 0);
    }
    for (int32_t row = 0; row < list->GetRowCount(); ++row) {
      GListItem* item = list->GetItem(row, 0);
      if (!item) continue;
      if (gAudio.cdPlayList[item->mData - 1])
        item->mFlags |= LIF_CHECKED;
      else
        item->mFlags &= ~LIF_CHECKED;
    }
    CheckTab(list, "<USERCD>");
    return;
  }
  const int32_t station = gGameOptions.audio.station;
  const int available = Tunes_CountAvailable(station);
  list->RemoveAll();
  for (int i = 0; i < available; ++i) {
    const int32_t tune = Tunes_GetStationTune(i, station);
    if (tune == 0) continue;
    const char* name = Tunes_GetName(tune);
    if (!name || !*name) continue;
    list->SetItem(GListItem(name, tune), list->GetRowCount(), 0);
  }
  for (int32_t row = 0; row < list->GetRowCount(); ++row) {
    GListItem* item = list->GetItem(row, 0);
    if (!item) continue;
    if (Tunes_IsSelected(static_cast<int32_t>(item->mData), station) > 0)
      item->mFlags |= LIF_CHECKED;
    else
      item->mFlags &= ~LIF_CHECKED;
  }
  char name[24];
  std::snprintf(name, sizeof name, "<STATION%d>", Options_ShownStation);
  CheckTab(list, name);
}

namespace {
GListBox* AsList(GUI* w) { return w && w->IsA("GListBox") ? static_cast<GListBox*>(w) : nullptr; }
}  // namespace

int Options_TunesListUpdateUI(GUI* w, int32_t, GEventParam, GEventParam) {
  GListBox* list = AsList(w);
  if (!list) return 0;
  Options_ShownStation = gGameOptions.audio.station;
  Options_RequestedSource = gAudioMusic.source;
  Options_ShownTrackCount = gAudio.cdTrackCount;
  Options_FillTunesList(list);
  return 0;
}

int Options_TunesListIdle(GUI* w, int32_t, GEventParam, GEventParam) {
  GListBox* list = AsList(w);
  if (!list || Options_TunesBusy) return 0;
  auto& audio = gGameOptions.audio;
  if (gAudioMusic.source != Options_RequestedSource) {
    // The CD request box runs frames of its own, in which this handler must not run again.
    Options_TunesBusy = 1;
    Audio_StopMusic();
    if (Platform_IsFullInstall() && Options_RequestedSource != kSourceCd && Options_RequestedSource != -1) {
      audio.musicType = 0;
      gAudioMusic.source = 0;
      Options_ShownStation = audio.station;
      Audio_StartMusic(MenuVolume());
    } else {
      Audio_AskForMusicDisc(kAskForAudioCd);
    }
    // The box may have taken the page with it.
    const uint32_t id = list->mID;
    if (GGetWidget(id) == w) Options_FillTunesList(list);
    Options_RequestedSource = gAudioMusic.source;
    Options_ShownStation = audio.station;
    Options_TunesBusy = 0;
    if (GGetWidget(id) != w) return 0;
  }
  if (gAudio.cdTrackCount != Options_ShownTrackCount && CdSource()) {
    Options_FillTunesList(list);
    Options_ShownTrackCount = gAudio.cdTrackCount;
  }
  if (audio.station != Options_ShownStation) {
    Options_ShownStation = audio.station;
    Options_FillTunesList(list);
    Tunes_CountSelected(audio.station);
    Audio_StopMusic();
    Audio_StartMusic(MenuVolume());
  }
  return 0;
}

int Options_SelectedTuneChanged(GUI* w, int32_t, GEventParam, GEventParam) {
  GListBox* list = AsList(w);
  if (!list) return 0;
  const int32_t row = list->GetCurSel();
  const GListItem* item = row >= 0 ? list->GetItem(row, 0) : nullptr;
  if (!item || item->mData == 0 || gAudioMusic.state == kMusicStopped) return 0;
  Audio_StopMusic();
  Audio_PlayTune(MenuVolume(), static_cast<int32_t>(item->mData));
  return 0;
}

int Options_TuneCheckChanged(GUI* w, int32_t, GEventParam a, GEventParam) {
  GListBox* list = AsList(w);
  if (!list) return 0;
  const auto value = static_cast<uint32_t>(a);
  const GListItem* item = list->GetItem(static_cast<int32_t>(value & 0xFFFF), static_cast<int32_t>(value >> 16));
  if (!item) return 0;
  AudioCmn_PlayFeSound(0, gGameOptions.audio.volumes[1]);
  if (CdSource()) {
    Audio_ToggleCDTrack(static_cast<int>(item->mData));
  } else {
    const int32_t station = gGameOptions.audio.station;
    Tunes_ToggleSelected(static_cast<int32_t>(item->mData), station);
    gAudioMusic.unplayed = Tunes_CountUnplayed(station);
  }
  return 0;
}

int Options_StationButtonPressed(GUI* w, int32_t, GEventParam a, GEventParam) {
  if (!w || a == 0) return 0;
  const char* name = w->mName.GetText();
  if (name && std::strcmp(name, "<USERCD>") == 0) {
    Options_RequestedSource = kSourceCd;
    MoveArrow(w);
    Tunes_CountSelected(gGameOptions.audio.station);
    return 0;
  }
  int station = -1;
  if (name && std::sscanf(name, "<STATION%d", &station) == 1 && station >= 0 && station <= 4) {
    gGameOptions.audio.station = station;
    Options_RequestedSource = 0;
  }
  MoveArrow(w);
  return 0;
}

int Options_CDaudioButtonPressed(GUI* w, int32_t, GEventParam, GEventParam) {
  if (!w || !w->mName.EqualsText("<CDBUTTON>")) return 0;
  // -1 is never a music source: the next idle pass always stops the music and asks for a disc.
  Options_RequestedSource = -1;
  MoveArrow(w);
  Tunes_CountSelected(gGameOptions.audio.station);
  return 0;
}

// ---- Display mode ----

namespace {
int (*gModeSwitch)(int mode, int force) = nullptr;
int SwitchMode(int mode, int force) { return (gModeSwitch ? gModeSwitch : Screen_SetVideoMode)(mode, force); }

// Selects the stored choice's row; a choice the combo refuses falls back to row 0.
void ShowStoredMode(GComboBox* combo) {
  int32_t& index = gGameOptions.graphics.graphicsModeIndex;
  if (!combo->SetCurSel(index)) {
    index = 0;
    combo->SetCurSel(0);
  }
}

bool AskYesNo(const char* textKey) {
  GString text, title;
  text.SetTextKey(textKey);
  title.SetTextKey("kTxtScreenSize");
  return FeMessageBox(kFeBoxYesNo, text, title) == kFeBoxFirst;
}

// Shows the "ScreenRez" test screen over the current page; nothing when it cannot be made.
void RunTestScreen() {
  GUI* page = GGetWidget(VInterface::GetCurrentId());
  if (!page) return;
  GUI* box = GCreateWidget(kDialogFile, "ScreenRez", "GMsgBox", page);
  if (!box) return;
  FeRunModalBox(box, nullptr, 0);
  GDestroyWidget(box);
}
}  // namespace

void Options_SetModeSwitch(int (*modeSwitch)(int mode, int force)) { gModeSwitch = modeSwitch; }

int Options_Graphics_ScreenMode(GUI* w, int32_t type, GEventParam, GEventParam) {
  if (!w || !w->IsA("GComboBox")) return 0;
  auto* combo = static_cast<GComboBox*>(w);
  if (type == GEVENT_BEGIN) {
    combo->AddHandler(CBEVENT_SELCHANGED, Options_Graphics_ScreenMode);
    combo->SetText(GString(""));
    GfxMode_Refresh();
    combo->ResetContent();
    for (int i = 0; i < GfxMode_Count(); ++i) combo->AddString(GString(GfxMode_Text(i)), i, 0);
    ShowStoredMode(combo);
    return 0;
  }
  if (type == QLEVENT_RESETUI) {
    ShowStoredMode(combo);
    return 0;
  }
  if (type != CBEVENT_SELCHANGED || combo->mCurSel == gGameOptions.graphics.graphicsModeIndex) return 0;
  const GListItem* row = combo->mCurSel >= 0 ? combo->GetItem(combo->mCurSel) : nullptr;
  if (!row) return 0;
  const int i = static_cast<int>(row->mData);
  GfxMode_Refresh();
  const int wanted = GfxMode_IdAt(i);
  const int inUse = gScreenModeWords.current;
  if (wanted == inUse) {
    GfxMode_SetCurrent(i);
    return 0;
  }
  const uint32_t id = combo->mID;
  if (AskYesNo("kTxtAboutToTextGFX")) {
    // No automatic way back: the player's answer after the test decides.
    SwitchMode(wanted, 1);
    RunTestScreen();
    SwitchMode(inUse, 0);
    if (AskYesNo("kTxtGFXModeConfirm")) {
      GfxMode_SetCurrent(i);
      return 0;
    }
  }
  if (GGetWidget(id) == w) combo->SetCurSel(gGameOptions.graphics.graphicsModeIndex);
  return 0;
}

// ---- Full screen ----

int Options_FullScreen(GUI* w, int32_t type, GEventParam, GEventParam) {
  if (!w || !w->IsA("GButton")) return 0;
  auto* button = static_cast<GButton*>(w);
  if (type == GEVENT_BEGIN) {
    button->AddHandler(GEVENT_IDLE, Options_FullScreen);
    button->AddHandler(BEVENT_PRESSED, Options_FullScreen);
  } else if (type == BEVENT_PRESSED) {
    // A mode that allows no window keeps the display as it is.
    if (!Window_ToggleFullScreen()) return 0;
  } else if (type != GEVENT_IDLE) {
    return 0;
  }
  button->SetCheck(gGameOptions.graphics.windowed == 0 ? 1 : 0);
  return 0;
}
