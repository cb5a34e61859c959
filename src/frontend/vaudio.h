// The front end's sound widgets: VAudioFX plays the clicks of the widgets around it, VAmbientAudio
// starts a location's ambience, VSpeechAudio a dealer's or auctioneer's speech set, VAudioSlider
// is a volume slider on one of the player's audio settings that previews its sound while handled,
// and VRadio is the music radio with five station buttons, volume and tuner knobs, a title ticker
// and a volume display. Main thread.
#pragma once
#include <cstdint>

#include "gui/gaudio.h"
#include "gui/gscrollbar.h"
#include "gui/gwidget.h"

// The audio services the widgets call; tests put their own (null restores the game's).
struct tVAudioServices {
  int (*playFeSound)(int sound, int volume);  // a handle, -1 or 0 when nothing plays
  void (*setMusicVolume)(int ramp, int volume);
  int (*startMusic)(int volume);
  void (*stopMusic)();
  int (*musicPlaying)();
  int (*audioOn)();
  void (*setSoundLevel)(int handle, int level);
  void (*fadeOutSound)(int handle, int ticks);
  void (*stopSound)(int handle);
  uint32_t (*random)();
  void (*setZone)(int zone);
  void (*updateZone)();
  void (*stopZone)();
  void (*speechSetDJ)();
  void (*speechResetDJ)();
  void (*speechLoadDealer)(int set);
  void (*speechPlayIntro)(int track, int kind, int gameType);
  void (*speechCancel)();
};
void VAudio_SetServices(const tVAudioServices* services);
const tVAudioServices& VAudio_Services();

class VAudioFX : public GAudioEffect {
 public:
  explicit VAudioFX(GUI* parent) : GAudioEffect(parent) {}
  const char* GetClassName() const override { return "VAudioFX"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void PlayEffect(GUI* source, int32_t type, GEventParam a, GEventParam b) override;
  uint32_t mAudioType = 0;
};

class VAmbientAudio : public GWidget {
 public:
  explicit VAmbientAudio(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VAmbientAudio"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  uint32_t mAmbientType = 0;
};

class VSpeechAudio : public GWidget {
 public:
  explicit VSpeechAudio(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VSpeechAudio"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnTick(int32_t) override {}
  void ReleaseParts() override;
  uint32_t mSpeechType = 0;
};

class VAudioSlider : public GSliderBar {
 public:
  explicit VAudioSlider(GUI* parent) : GSliderBar(parent) {}
  const char* GetClassName() const override { return "VAudioSlider"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void ReleaseParts() override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  void OnSliderChanged() override;

  // The player's setting the effect edits (null for an effect outside the table); its preview
  // sound (0 none).
  static int32_t* Setting(uint32_t effect);
  static int32_t PreviewSound(uint32_t effect);
  static uint32_t GetPreviewingId();

  void StartPreview();
  void StopPreview();

  uint32_t mEffect = 0;
  bool mTouched = false;
  int32_t mPreviewHandle = 0;
};

class VRadio : public GWidget {
 public:
  explicit VRadio(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VRadio"; }
  int IsA(const char* name) const override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void Paint(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnCaptureLost(GUI* holder) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  static constexpr int32_t kStationPos[5] = {29, 92, 154, 217, 256};
  // The station the tuner position is on: the first whose position is at or above it.
  static int32_t StationAt(int32_t tuner);

  // 1 when the station was selected.
  int SelectStation(int32_t station, int moveTuner);
  void Tune(int32_t step);
  void ChangeVolume(int32_t step);
  void UpdateDisplay();

  uint32_t mStationIds[5] = {};
  uint32_t mVolId = 0, mTunerId = 0, mTitleId = 0, mVolDispId = 0;
  int32_t mNoiseHandle = 0;
  int32_t mShownStation = -1;
  int32_t mLastMode = -1, mLastStation = -1, mLastTune = -1;
  int32_t mStationMessage = 0, mTuneMessage = 0;
  int32_t mDragMode = 0;
};
