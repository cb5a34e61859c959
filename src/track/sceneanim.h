// The track's animated figures: pedestrians, spectators and flag girls, each one placed instance
// of a scene animation definition (bamdef.h) with its animated mesh (bamanim.h). A fixed pool of
// figures is filled when a race loads (from the track's environment file, by the race markers for
// the flag girls), stepped by the race's task every 1/64 s (sequences, sounds, and a small
// behaviour machine that makes pedestrians walk a path, walk away, run and dive from cars) and
// drawn each frame into the scene's render lists, with a flattened shadow in the main view.
// Angles are in turns, times in seconds. Main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "render/renderlist.h"

struct tBamDef;
struct tRenderView;
struct Cars_tCar;

// A path point: position and heading (turns).
struct SceneAnim_tPathPoint {
  float x, y, z, heading;
};
static_assert(sizeof(SceneAnim_tPathPoint) == 16);

// Figure flags.
enum : int32_t {
  kFigureIdleAfterStop = 0x1,  // idle after a wall or a dive: only the dive test runs
  kFigureWalkingOn = 0x2,      // walking away after a run
  kFigureFacedTrigger = 0x4,   // faced the trigger car in this unload
};

class AnimObject {
 public:
  AnimObject() = default;
  virtual ~AnimObject();
  virtual void SetPosition(const tVector3* at);
  // Distance and direction test: false behind the camera or 120 units away (zoom-divided); fade
  // from 80, shadow fade 20 to 40.
  virtual bool IsVisible(const tRenderView* view, float* fade, float* shadowFade);
  virtual void Draw(const tRenderView* view, float fade, float shadowFade);
  virtual void Update();
  virtual void AdvanceTime(float seconds);

  float time = 0.0f;
  tVector3 position{};
};

class AnimFigure : public AnimObject {
 public:
  AnimFigure() = default;
  ~AnimFigure() override;
  void SetPosition(const tVector3* at) override;
  bool IsVisible(const tRenderView* view, float* fade, float* shadowFade) override;
  void Draw(const tRenderView* view, float fade, float shadowFade) override;
  void Update() override;
  void AdvanceTime(float seconds) override;

  void Place(tBamDef* def, const tVector3* at, float heading, int32_t isProtected, uint32_t lightColour,
             uint32_t addedColour, const tVector3* lightDirection, float ambientLevel, int32_t startHidden);
  void Remove();
  void Restart(int32_t withIdle);
  void SetLightColour(uint32_t rgb);
  void* GetTexture() const;
  void SetTexture(void* texture);

  // The helpers the behaviour is built from.
  bool HasSequence(int32_t tag) const;
  bool HasBothDives() const { return HasSequence(2) && HasSequence(3); }
  int32_t PathCount() const { return path ? pathLength : 0; }
  bool FollowsPath() const;
  bool HasUsablePath() const { return PathCount() >= 2; }
  // Sequence switch with a blend of `length` seconds; `resetMove` sets the move start.
  void SwitchTo(int32_t tag, float length, bool resetMove = true);
  // The position a move along the path or of the current move gives now (before drawing).
  void Move();

  float heading = 0.0f;
  int32_t offRoad = 0;
  int32_t soundId = 0;
  int32_t emitter = -1;
  float placedHeading = 0.0f;
  int32_t tag = 0;
  int32_t lastTag = 0;
  int32_t step = 0;
  int32_t roadSlice = 0;
  int32_t counter = 0;
  int32_t hidden = 0;
  const SceneAnim_tPathPoint* path = nullptr;
  tVector3 moveStart{};
  tVector3 moveTarget{};
  tBamDef* definition = nullptr;
  int32_t pathLength = 0;
  int32_t flags = 0;
  float lastTime = 0.0f;
  int32_t lightGiven = 0;
  tVector3 lightDirection{0.0f, 1.0f, 0.0f};
  tVector3 home{};
  float ambient = 0.25f;
  uint32_t lightColour = 0xFFFFFFFFu;
  uint32_t addedColour = 0xFF000000u;
  int32_t previousTag = 0;
  float previousTime = 0.0f;
  float blendElapsed = 0.0f;
  float blendLength = 0.0f;
  uint8_t placed = 0;
};

constexpr int32_t kSceneAnimPoolSize = 1024;
constexpr float kSceneAnimTick = 1.0f / 64.0f;
constexpr float kSceneAnimWalkSpeed = 1.5f;

// ---- The pool (6.143) ----

// Null for no definition, a figure of that definition already standing at exactly that position
// and heading, or a full pool (logged once per race); else a slot placed with those values.
AnimFigure* SceneAnim_CreateFigure(tBamDef* def, const tVector3* at, float heading, int32_t isProtected,
                                   uint32_t lightColour, uint32_t addedColour, const tVector3* lightDirection,
                                   float ambient, int32_t startHidden);
int32_t SceneAnim_FigureCount();          // slots in use so far (placed or freed)
AnimFigure* SceneAnim_Figure(int32_t index);  // null outside the count
AnimFigure* SceneAnim_TuningFigure();
// Race task: the animation clock, then every slot's Update.
void SceneAnim_UpdateAll();
float SceneAnim_Clock();
// Start of the race run: every figure back to its first sequence.
void SceneAnim_RaceStart();

// The driven-car list the figures react to (the cars module's, installed at start-up; a test's
// own). Null empties it.
void SceneAnim_SetDrivenCars(Cars_tCar* const* cars, const int32_t* count);
// The two random sources: the platform's (dives, appearance) and the game's C-runtime sequence
// (sound choices). Null restores the game's own.
void SceneAnim_SetRandom(uint32_t (*platform)(), int (*general)());
// The sound id from a base and a range (the general generator's draws).
int32_t SceneAnim_ChooseSound(int32_t base, int32_t range);

// ---- Drawing (6.144) ----

void SceneAnim_DrawAll(const tRenderView* view);
void SceneAnim_SetMirror(int32_t flag);
int32_t SceneAnim_CullWinding();
// The figure's list ended at its tail; the list stays as it is until reset.
tRenderList SceneAnim_TakeRenderList();
void SceneAnim_ResetRenderList();
// What a draw hands over, replaceable by a test's recorder (null restores Mrc_FlushList).
void SceneAnim_SetFlushHook(void (*flush)(const tRenderView* view, tRenderList* list));

// ---- Placing a track's figures (6.145) ----

void SceneAnim_RaceLoad();
void SceneAnim_LoadTrack();
void SceneAnim_RaceUnload();
void SceneAnim_ClearAll();
bool SceneAnim_HasStartingLine();
AnimFigure* SceneAnim_PlaceFlagFigure(int32_t slice);
bool SceneAnim_LastLapReached(int32_t figureIndex);
bool SceneAnim_Loaded();
bool SceneAnim_Loading();
// The path points read for the race.
int32_t SceneAnim_PathPointCount();
const SceneAnim_tPathPoint* SceneAnim_PathPoints();
// The environment file the track load reads (the track folder's, by night and wet); a test may
// name its own (empty restores the track's).
void SceneAnim_SetSettingsFile(const char* path);

// The module's own profile reader: 1 found (the value copied, cut to size - 1) / 0, output left
// as it was. Sections and keys match without regard to case; nothing is trimmed, no comments.
int32_t IniCache_GetString(const char* section, const char* key, const char* unusedDefault, char* out, int32_t size,
                           const char* fileName);
void IniCache_Load(const char* fileName);
void IniCache_Clear();
