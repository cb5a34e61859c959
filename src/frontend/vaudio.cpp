/*
 * Gives pages their sound through widgets: effects on events, background ambience, speech, volume
 * sliders heard while they are used, and a radio. Sounds are started and stopped through a table
 * of functions, S(), which can be swapped as a whole. Sliders and radio edit gGameOptions.audio in
 * place. The sliders share one preview, whose owner's id is in gPreviewingId, and a tick without
 * pointer activity ends it. The radio's input handlers change station, tuner and volume, and its
 * tick brings buttons and texts into line.
 */
#include "frontend/vaudio.h"

#include <cstring>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/speech.h"
#include "audio/tunes.h"
#include "frontend/fetext.h"
#include "frontend/vticker.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/gmanager.h"
#include "gui/gmenu.h"
#include "gui/gproperty.h"
#include "platform/math.h"
#include "shell/gmesetup.h"

namespace {

// ---- the game's audio services ----
int MusicPlaying() { return gAudioMusic.state != kMusicStopped ? 1 : 0; }
int AudioOn() { return gAudio.on ? 1 : 0; }
// Does nothing with audio off or for a handle of 0 or less, which the widgets here treat as no
// sound. The lock object covers the host call.
void SetSoundLevel(int handle, int level) {
  if (!gAudio.on || handle <= 0) return;
  AudioSndLocked locked;
  gAudioHost->setlevel(handle, level);
}
void FadeOutSound(int handle, int ticks) {
  if (!gAudio.on || handle <= 0) return;
  AudioSndLocked locked;
  gAudioHost->fade(handle, ticks, 0);
}
void StopSound(int handle) {
  if (!gAudio.on || handle <= 0) return;
  AudioSndLocked locked;
  gAudioHost->stop(handle);
}
void PlayIntro(int track, int kind, int gameType) { Speech_PlayTrackIntro(track, kind, gameType); }

// Entries match the table's fields by position alone, so a field moved there must be moved here
// too.
constexpr tVAudioServices kGame = {AudioCmn_PlayFeSound, Audio_SetMusicVolume, Audio_StartMusic, Audio_StopMusic,
                                   MusicPlaying,         AudioOn,              SetSoundLevel,    FadeOutSound,
                                   StopSound,            MATH_rand,            AudioAmb_SetZone, AudioAmb_UpdateZone,
                                   AudioAmb_StopZone,    Speech_SetDJ,         Speech_ResetDJ,   Speech_LoadDealer,
                                   PlayIntro,            Speech_Cancel};
tVAudioServices gServices = kGame;

const tVAudioServices& S() { return gServices; }

int32_t& Sfx() { return gGameOptions.audio.volumes[1]; }
int32_t& MenuVolume() { return gGameOptions.audio.menuVolume; }
bool CdMode() { return gGameOptions.audio.musicType == 1; }

void MakeInvisible(GUI* w) {
  w->mStyle |= GS_DISABLE | GS_HIDE;
  w->mStyle &= ~static_cast<uint32_t>(GS_TAB);
}

const GValueName kAudioTypes[] = {
    {"VAUDIO_BUTTON", 0, 0},   {"VAUDIO_LISTBOX", 0, 1},      {"VAUDIO_COMBO", 0, 2},    {"VAUDIO_MENU", 0, 3},
    {"VAUDIO_CAMERABUTTON", 0, 4}, {"VAUDIO_PAYCHECK", 0, 5}, {"VAUDIO_CHECKBOX", 0, 6}, {nullptr, 0, 0},
};
const GValueName kAmbientTypes[] = {
    {"VAMB_DEFAULT", 0, 0}, {"VAMB_GARAGE", 0, 1},    {"VAMB_PIT", 0, 2},        {"VAMB_LOBBY", 0, 3},
    {"VAMB_CARLOT", 0, 4},  {"VAMB_PAINTSHOP", 0, 5}, {"VAMB_PARTSSHOP", 0, 6}, {nullptr, 0, 0},
};
const GValueName kSpeechTypes[] = {
    {"VSPEECH_DEFAULT", 0, 0},     {"VSPEECH_DEALER", 0, 1},       {"VSPEECH_AUC_FORD", 0, 2},
    {"VSPEECH_AUC_GM", 0, 3},      {"VSPEECH_AUC_CHRYSLER", 0, 4}, {"VSPEECH_AUC_MIKES", 0, 5},
    {"VSPEECH_AUC_RIDES", 0, 6},   {"VSPEECH_AUC_FATFRED", 0, 7},  {"VSPEECH_AUC_COOLCAT", 0, 8},
    {"VSPEECH_AUC_PLAYER", 0, 9},  {"VSPEECH_AUC_PARTS", 0, 10},   {"VSPEECH_INTRO", 0, 11},
    {nullptr, 0, 0},
};
// Values 0 to 9 and 10 to 19 edit the same ten settings, since Setting takes the value modulo 10;
// their previews differ.
const GValueName kEffects[] = {
    {"VAUS_SPEECH", 0, 0},         {"VAUS_SPEECHRACE", 0, 1},     {"VAUS_SPEECHPOST", 0, 2},
    {"VAUS_SFX", 0, 3},            {"VAUS_COL", 0, 4},            {"VAUS_SKID", 0, 5},
    {"VAUS_ENG", 0, 6},            {"VAUS_OPPENG", 0, 7},         {"VAUS_MENUMUSIC", 0, 8},
    {"VAUS_RACEMUSIC", 0, 9},      {"VAUS_SIMSPEECH", 0, 10},     {"VAUS_SIMSPEECHRACE", 0, 11},
    {"VAUS_SIMSPEECHPOST", 0, 12}, {"VAUS_SIMSFX", 0, 13},        {"VAUS_SIMCOL", 0, 14},
    {"VAUS_SIMSKID", 0, 15},       {"VAUS_SIMENG", 0, 16},        {"VAUS_SIMOPPENG", 0, 17},
    {"VAUS_SIMMENUMUSIC", 0, 18},  {"VAUS_SIMRACEMUSIC", 0, 19},  {nullptr, 0, 0},
};
constexpr uint32_t kEffectCount = 20;

// The id of the slider now previewing, 0 for none, shared by all sliders. It is looked up again at
// each use, where a kept pointer could outlive its widget.
uint32_t gPreviewingId = 0;

}  // namespace

// The table is copied, so the caller's own need not stay alive; null brings the game's functions
// back.
void VAudio_SetServices(const tVAudioServices* services) { gServices = services ? *services : kGame; }
const tVAudioServices& VAudio_Services() { return gServices; }

// ---- VAudioFX ----

int VAudioFX::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAudioFX") == 0) return 1;
  return GAudioEffect::IsA(name);
}

int VAudioFX::Load(GPropertyFile& file) {
  file.ReadEnum("VAudioFX.mAudioType", mAudioType, kAudioTypes, 0);
  return GAudioEffect::Load(file);
}

int VAudioFX::Save(GPropertyFile& file) {
  file.WriteEnum("VAudioFX.mAudioType", mAudioType, kAudioTypes, 0);
  return GAudioEffect::Save(file);
}

int VAudioFX::InitParts() {
  const int r = GAudioEffect::InitParts();
  MakeInvisible(this);
  return r;
}

// Turns the event into a sound number by the widget's type; -1 stands for none because 0 is a real
// sound. It plays at the volume that VAUS_SFX sliders edit.
void VAudioFX::PlayEffect(GUI* source, int32_t type, GEventParam, GEventParam) {
  int sound = -1;
  switch (mAudioType) {
    case 0:  // a button that is not checked
      if (type == BEVENT_PRESSED && source && source->DispatchEvent(42, 0, 0) == 0) sound = 0;
      break;
    case 1:
      if (type == WEVENT_ACCEPT) sound = 0;
      break;
    case 2:
      if (type == 66) sound = 1;
      break;
    case 3:
      if ((type == WEVENT_ACCEPT || type == WEVENT_CANCEL) && source && source->IsA("GMenu") &&
          !(static_cast<GMenu*>(source)->mMenuState & 1u))
        sound = 2;
      break;
    case 4:
      if (type == BEVENT_PRESSED) sound = 48 + static_cast<int>(S().random() & 1u);
      break;
    case 5:
      if (type == 74) sound = 50;
      break;
    case 6:
      if (type == BEVENT_PRESSED) sound = 0;
      break;
    default: break;
  }
  if (sound >= 0) S().playFeSound(sound, Sfx());
}

// ---- VAmbientAudio ----

int VAmbientAudio::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAmbientAudio") == 0) return 1;
  return GWidget::IsA(name);
}

int VAmbientAudio::Load(GPropertyFile& file) {
  file.ReadEnum("VAmbientAudio.mAmbientType", mAmbientType, kAmbientTypes, 0);
  return GWidget::Load(file);
}

int VAmbientAudio::Save(GPropertyFile& file) {
  file.WriteEnum("VAmbientAudio.mAmbientType", mAmbientType, kAmbientTypes, 0);
  return GWidget::Save(file);
}

int VAmbientAudio::InitParts() {
  MakeInvisible(this);
  switch (mAmbientType) {
    case 1: S().setZone(0); break;
    case 2: S().setZone(14); break;
    case 3: S().setZone(8); break;
    // Picks zone 1, 2 or 3: a random 7 leaves remainder 1 and gives zone 2.
    case 4: S().setZone(static_cast<int>(S().random() % 3u) + 1); break;
    case 5: S().setZone(13); break;
    case 6: S().setZone(16); break;
    default: break;
  }
  return GWidget::InitParts();
}

void VAmbientAudio::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  S().updateZone();
}

void VAmbientAudio::ReleaseParts() {
  S().stopZone();
  GWidget::ReleaseParts();
}

// ---- VSpeechAudio ----

int VSpeechAudio::IsA(const char* name) const {
  if (name && std::strcmp(name, "VSpeechAudio") == 0) return 1;
  return GWidget::IsA(name);
}

int VSpeechAudio::Load(GPropertyFile& file) {
  file.ReadEnum("VSpeechAudio.mSpeechType", mSpeechType, kSpeechTypes, 0);
  return GWidget::Load(file);
}

int VSpeechAudio::Save(GPropertyFile& file) {
  file.WriteEnum("VSpeechAudio.mSpeechType", mSpeechType, kSpeechTypes, 0);
  return GWidget::Save(file);
}

int VSpeechAudio::InitParts() {
  MakeInvisible(this);
  S().speechSetDJ();
  // The speech sets by type: the dealer, then the auctioneers in the sets' own order.
  static const int kSets[12] = {-1, 0, 1, 2, 3, 6, 7, 5, 4, 8, 9, -1};
  // Types 0 and 11 map to -1 and load nothing; type 5 loads set 6 and type 8 loads set 4. The
  // range test keeps the index inside the twelve entries.
  if (mSpeechType < 12 && kSets[mSpeechType] >= 0) S().speechLoadDealer(kSets[mSpeechType]);
  if (mSpeechType == 11) S().speechPlayIntro(999, 51, GmeSetup_Get32(kRsRaceType));
  return GWidget::InitParts();
}

void VSpeechAudio::ReleaseParts() {
  S().speechResetDJ();
  if (mSpeechType == 11) S().speechCancel();
  GWidget::ReleaseParts();
}

// ---- VAudioSlider ----

int32_t* VAudioSlider::Setting(uint32_t effect) {
  if (effect >= kEffectCount) return nullptr;
  auto& a = gGameOptions.audio;
  // volumes[]: sim, sfx, collision, opponent, player skid, engine, speech FE / race / post race.
  int32_t* const kSettings[10] = {&a.volumes[6], &a.volumes[7], &a.volumes[8], &a.volumes[1], &a.volumes[2],
                                  &a.volumes[4], &a.volumes[5], &a.volumes[3], &a.menuVolume, &a.volumes[0]};
  // Effects 3 and 13 both give index 3, volumes[1]. The pointer leads into the live options, so a
  // write through it changes the option itself.
  return kSettings[effect % 10];
}

// Zero means no sample: OnTick previews effects 8 and 9 by changing the music volume instead.
int32_t VAudioSlider::PreviewSound(uint32_t effect) {
  static const int32_t kSounds[10] = {39, 39, 39, 37, 36, 38, 32, 32, 0, 0};
  return effect < 10 ? kSounds[effect] : 0;
}

uint32_t VAudioSlider::GetPreviewingId() { return gPreviewingId; }

int VAudioSlider::IsA(const char* name) const {
  if (name && std::strcmp(name, "VAudioSlider") == 0) return 1;
  return GSliderBar::IsA(name);
}

int VAudioSlider::Load(GPropertyFile& file) {
  file.ReadEnum("VAudioSlider.mEffect", mEffect, kEffects, 0);
  return GSliderBar::Load(file);
}

int VAudioSlider::Save(GPropertyFile& file) {
  file.WriteEnum("VAudioSlider.mEffect", mEffect, kEffects, 0);
  return GSliderBar::Save(file);
}

int VAudioSlider::InitParts() {
  const int r = GSliderBar::InitParts();
  gPreviewingId = 0;
  SetRange(0, 127);
  if (int32_t* s = Setting(mEffect)) SetPos(*s);
  return r;
}

void VAudioSlider::OnSliderChanged() {
  if (int32_t* s = Setting(mEffect)) *s = GetPos();
}

// Event 116 shows the stored setting again, so a value changed elsewhere becomes visible. Event
// 126 forgets the preview without fading its sound. Both still reach the base class.
int VAudioSlider::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == 116) {
    if (int32_t* s = Setting(mEffect)) SetPos(*s);
  } else if (type == 126) {
    mPreviewHandle = 0;
    gPreviewingId = 0;
  }
  return GSliderBar::HandleEvent(type, a, b);
}

// Called for each hover and move, so it starts a sound only when this slider is not already
// previewing. Another slider's preview is stopped first. mTouched is set even with audio off and
// tells OnTick that the pointer was here.
void VAudioSlider::StartPreview() {
  if (gPreviewingId != mID && S().audioOn()) {
    GUI* other = gPreviewingId ? GGetWidget(gPreviewingId) : nullptr;
    if (other && other->IsA("VAudioSlider")) static_cast<VAudioSlider*>(other)->StopPreview();
    gPreviewingId = mID;
    if (const int32_t sound = PreviewSound(mEffect)) mPreviewHandle = S().playFeSound(sound, GetPos());
  }
  mTouched = true;
}

// The id is cleared only if it is this slider's, so another's preview is left alone. Previews of
// effects below 10 change the music volume, so it goes back to the menu level.
void VAudioSlider::StopPreview() {
  if (mPreviewHandle > 0) S().fadeOutSound(mPreviewHandle, 5);
  if (gPreviewingId == mID) gPreviewingId = 0;
  mTouched = false;
  mPreviewHandle = 0;
  if (mEffect < 10) S().setMusicVolume(10, MenuVolume());
}

int VAudioSlider::OnMouseHover(int32_t ticks, int32_t flags) {
  StartPreview();
  return GSliderBar::OnMouseHover(ticks, flags);
}

int VAudioSlider::OnMouseMove(const GPoint& movement, int32_t flags) {
  StartPreview();
  return GSliderBar::OnMouseMove(movement, flags);
}

void VAudioSlider::OnTick(int32_t elapsed) {
  GSliderBar::OnTick(elapsed);
  // Works on whichever slider is previewing, not necessarily this one.
  GUI* w = gPreviewingId ? GGetWidget(gPreviewingId) : nullptr;
  if (w && w->IsA("VAudioSlider") && S().audioOn()) {
    auto* p = static_cast<VAudioSlider*>(w);
    if (p->mEffect < 10) {
      // With a sample playing, its level follows the slider and the music goes to volumes[0];
      // without one, the music itself follows the slider.
      if (p->mPreviewHandle > 0) {
        S().setSoundLevel(p->mPreviewHandle, p->GetPos());
        S().setMusicVolume(10, gGameOptions.audio.volumes[0]);
      } else {
        S().setMusicVolume(10, p->GetPos());
      }
    } else if (p->mEffect == 19 && !gAudio.raceSoundsPaused) {
      S().setMusicVolume(10, p->GetPos());
    }
  }
  // Hover or move raises the flag and each tick lowers it, so a slider that had neither since its
  // last tick ends its preview.
  if (gPreviewingId == mID && !mTouched && S().audioOn()) StopPreview();
  mTouched = false;
}

void VAudioSlider::ReleaseParts() {
  if (gPreviewingId == mID && S().audioOn()) StopPreview();
  GSliderBar::ReleaseParts();
}

// ---- VRadio ----

int VRadio::IsA(const char* name) const {
  if (name && std::strcmp(name, "VRadio") == 0) return 1;
  return GWidget::IsA(name);
}

// Gives the first station at or above the tuner, which needs kStationPos in rising order; a tuner
// past the fifth position stays on station 4.
int32_t VRadio::StationAt(int32_t tuner) {
  for (int32_t i = 0; i < 5; ++i)
    if (kStationPos[i] >= tuner) return i;
  return 4;
}

// An id of 0 is treated as no such child throughout the class. Station buttons get GS_NOTIFY so
// that their presses reach OnChildNotify.
int VRadio::InitParts() {
  for (int i = 0; i < 5; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "<STATION%d>", i);
    mStationIds[i] = FindChildId(tag);
    if (GUI* b = mStationIds[i] ? FindChildById(mStationIds[i]) : nullptr) b->mStyle |= GS_NOTIFY;
  }
  mVolId = FindChildId("<VOL>");
  mTunerId = FindChildId("<TUNER>");
  mTitleId = FindChildId("<TITLE>");
  mVolDispId = FindChildId("<VOLDISP>");
  return GWidget::InitParts();
}

// Returns 0 and changes nothing for a station out of range or already shown, and in CD mode, so
// OnTick can call it each time.
int VRadio::SelectStation(int32_t station, int moveTuner) {
  if (station < 0 || station > 4 || CdMode() || station == mShownStation) return 0;
  mShownStation = station;
  gGameOptions.audio.station = station;
  GUI* title = mTitleId ? FindChildById(mTitleId) : nullptr;
  if (title && title->IsA("VTicker")) static_cast<VTicker*>(title)->Clear();
  mStationMessage = mTuneMessage = 0;
  GUI* button = mStationIds[station] ? FindChildById(mStationIds[station]) : nullptr;
  if (button && button->IsA("GButton")) static_cast<GButton*>(button)->SetCheck(1);
  // Tune passes 0 because the tuner chose the station; snapping it to the station's position would
  // undo the small step just made.
  if (moveTuner) gGameOptions.audio.radioTuner = kStationPos[station];
  return 1;
}

namespace {
// The duck value divides the menu volume: 100 with 4 gives 25. Zero must skip the division.
int MusicLevel() {
  const int32_t v = MenuVolume();
  return gAudioMusic.duck ? v / gAudioMusic.duck : v;
}
}  // namespace

// Keeps the tuner within 0..256 and picks the station for it. Playing music gives way to sound 96;
// later steps find the music stopped and leave that noise running until OnCaptureLost ends it.
void VRadio::Tune(int32_t step) {
  if (CdMode() || !S().audioOn()) return;
  int32_t& tuner = gGameOptions.audio.radioTuner;
  tuner += step;
  if (tuner < 0) tuner = 0;
  if (tuner > 256) tuner = 256;
  SelectStation(StationAt(tuner), 0);
  if (S().musicPlaying()) {
    if (mNoiseHandle > 0) S().stopSound(mNoiseHandle);
    mNoiseHandle = S().playFeSound(96, MusicLevel());
    S().stopMusic();
  }
  // Remainders 96 to 99 pass, about 4 steps in 100, and add one of the sounds 97 to 103.
  if (S().random() % 100u >= 96u) S().playFeSound(97 + static_cast<int>(S().random() % 7u), MusicLevel());
}

void VRadio::ChangeVolume(int32_t step) {
  int32_t& v = MenuVolume();
  v += step;
  if (v < 0) v = 0;
  if (v > 127) v = 127;
  S().setMusicVolume(10, v);
}

void VRadio::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED && child) {
    for (int32_t i = 0; i < 5; ++i) {
      if (!mStationIds[i] || child->mID != mStationIds[i]) continue;
      // Pressing the station already shown, or any in CD mode, leaves the music alone but still
      // plays the click. For a new one the station is stored before the music restarts.
      if (i != mShownStation && !CdMode()) {
        gGameOptions.audio.station = i;
        SelectStation(i, 1);
        S().stopMusic();
        S().startMusic(MenuVolume());
      }
      S().playFeSound(0, Sfx());
      return;
    }
  }
  GWidget::OnChildNotify(child, type, a, b);
}

int VRadio::OnMouseDown(int32_t button, int32_t flags) {
  // Capture is taken before the knobs are tested, so the release comes here even if the pointer
  // has left them.
  SetCapture();
  const int32_t step = button == 0 ? -3 : 3;
  auto over = [this](uint32_t id) {
    GUI* knob = id ? FindChildById(id) : nullptr;
    return knob && IsEnabled() && knob->IsCursorOver();
  };
  if (over(mVolId)) {
    ChangeVolume(step);
    mDragMode = 2;
    return 1;
  }
  if (over(mTunerId)) {
    Tune(step);
    mDragMode = 1;
    return 1;
  }
  return GWidget::OnMouseDown(button, flags);
}

int VRadio::OnMouseUp(int32_t button, int32_t flags) {
  ReleaseCapture();
  mDragMode = 0;
  return GWidget::OnMouseUp(button, flags);
}

// The noise stops and the music returns here, not in OnMouseUp, so a drag broken off without a
// button release ends the same way.
void VRadio::OnCaptureLost(GUI* holder) {
  if (mNoiseHandle > 0) {
    S().stopSound(mNoiseHandle);
    mNoiseHandle = 0;
    if (!S().musicPlaying()) S().startMusic(MenuVolume());
  }
  mDragMode = 0;
  GWidget::OnCaptureLost(holder);
}

void VRadio::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  // Picks up a station changed elsewhere and moves the tuner to it. After Tune the station is
  // already the shown one, so the call returns early and the tuner stays where it was left.
  SelectStation(gGameOptions.audio.station, 1);
  UpdateDisplay();
}

void VRadio::Paint(GSystem* system) {
  GWidget::Paint(system);
  GUI* vol = mVolId ? FindChildById(mVolId) : nullptr;
  // The factor is 360/127, so volume 127 makes one full turn.
  if (vol && vol->IsA("GStaticImage"))
    static_cast<GStaticImage*>(vol)->mAngle = static_cast<float>(MenuVolume()) * 2.8346457f;
  GUI* tuner = mTunerId ? FindChildById(mTunerId) : nullptr;
  // The factor is 360/256: tuner 128 gives 180, half a turn.
  if (tuner && tuner->IsA("GStaticImage"))
    static_cast<GStaticImage*>(tuner)->mAngle = static_cast<float>(gGameOptions.audio.radioTuner) * 1.40625f;
}

// Does nothing if the level bar or the ticker is missing or of another class. The bar replaces the
// ticker while the volume knob is held, which is drag mode 2.
void VRadio::UpdateDisplay() {
  GUI* disp = mVolDispId ? FindChildById(mVolDispId) : nullptr;
  GUI* title = mTitleId ? FindChildById(mTitleId) : nullptr;
  if (!disp || !disp->IsA("VProgressBar") || !title || !title->IsA("VTicker")) return;
  auto* ticker = static_cast<VTicker*>(title);
  if (mDragMode == 2) {
    ticker->Show(0);
    disp->Show(1);
    static_cast<VProgressBar*>(disp)->mFraction = static_cast<float>(MenuVolume()) * 0.007874016f;
  } else {
    ticker->Show(1);
    disp->Show(0);
  }
  auto replace = [ticker](int32_t& id, const GString& text, uint32_t flags, intptr_t value) {
    if (id) ExpireTickerMessage(id);
    id = ticker->AddMessage(text, flags, GColor(0xFFFFFFFFu), value, 0.0f, 0);
  };
  const int32_t mode = CdMode() ? 1 : 0;
  // After a switch between CD and radio, -1 in the remembered track or station forces its text to
  // be written again below.
  if (mode != mLastMode) {
    mLastMode = mode;
    if (mode) {
      replace(mStationMessage, FeTextById(gFeTextProvider.FindTextId("kTxtAudioCD")), 1, -256);
      mLastTune = -1;
    } else {
      mLastStation = -1;
    }
  }
  if (mode) {
    if (gAudio.cdTrack != mLastTune) {
      mLastTune = gAudio.cdTrack;
      const GString text = FeTextById(gFeTextProvider.FindTextId("kTxtTrack2"));
      char line[160];
      std::snprintf(line, sizeof line, "%s%d", text.GetText() ? text.GetText() : "", gAudio.cdTrack);
      replace(mTuneMessage, GString(line), 1, -256);
    }
    return;
  }
  // A new station also resets the remembered tune, so the tune's message is added again after the
  // station's name.
  if (gGameOptions.audio.station != mLastStation) {
    mLastStation = gGameOptions.audio.station;
    const char* name = Tunes_GetStationName(mLastStation);
    replace(mStationMessage, GString(name ? name : ""), 153, -1);
    mLastTune = -1;
  }
  if (gAudioMusic.tune != mLastTune) {
    mLastTune = gAudioMusic.tune;
    const char* name = S().musicPlaying() ? Tunes_GetName(gAudioMusic.tune) : "Off Air";
    replace(mTuneMessage, GString(name ? name : ""), 153, -1);
  }
}

GREGISTER_CLASS(VAudioSlider, "VAudioSlider", "GSliderBar");
GREGISTER_CLASS(VSpeechAudio, "VSpeechAudio", "GWidget");
GREGISTER_CLASS(VAmbientAudio, "VAmbientAudio", "GWidget");
GREGISTER_CLASS(VRadio, "VRadio", "GWidget");
GREGISTER_CLASS(VAudioFX, "VAudioFX", nullptr);
