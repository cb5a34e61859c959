// Scene animation definitions: the small line language (".def" files) that says how an animated
// figure (a pedestrian, a flag girl, a spectator) plays its animated mesh: named frame ranges
// played in steps, grouped into nine sequences by tag, with sounds, fades and unloading. A file is
// compiled into a `tBamDef`; loaded definitions are shared through a cache of 255 slots by name,
// and the run time and the drawing ask a definition where a sequence stands at a time.
//
// Files are looked up loose in the game art's "BAMSource" folder first, then in its "bam.viv"
// archive (bamanim.h). A file that does not compile is not shown to the player: the diagnostic
// goes to the debug output (and BamDef_LastDiagnostic). Main thread only, no locking.
#pragma once
#include <cstdint>

struct tBamAnim;
struct tBamTexture;

// Sequence tags, in their order: the tag is the index of a definition's sequence.
enum : int32_t {
  kBamMain = 0,
  kBamRun,
  kBamDiveLeft,
  kBamDiveRight,
  kBamHugWall,
  kBamIdle,
  kBamUnload,
  kBamWalkAway,
  kBamFreakOutBeforeDive,
  kBamTagCount,
};
// The tags as written after SEQUENCE, by tag.
extern const char* const kBamTagNames[kBamTagCount];

// The failure code of a compile.
constexpr int32_t kBamFailure = static_cast<int32_t>(0x80004005u);

// A compile's limits; going past one fails the compile with a diagnostic naming it.
constexpr int kBamLineMax = 1023;   // characters in a line
constexpr int kBamTokenMax = 1024;  // tokens in a line
constexpr int kBamSoundMax = 100;
constexpr int kBamSegmentMax = 716;
constexpr int kBamStepMax = 1024;
constexpr int kBamNameMax = 31;      // segment and sound names, ANIMATION and SHAPE file names
constexpr int kBamFileNameMax = 32;  // the definition's own file name
constexpr int kBamCacheSlots = 255;

// Step flags.
enum : uint32_t {
  kBamStepFadeOut = 0x1,  // fades out at its end
  kBamStepFadeIn = 0x2,   // fades in at its start
  kBamStepUnloads = 0x4,  // the figure goes once this step has played
};

enum : int32_t { kBamSoundNone = 0, kBamSoundOnce = 1, kBamSoundLoop = 2 };

// One played segment: frames start..end, `count` times (-1: for ever), with an attached sound.
struct tBamStep {
  uint32_t flags;
  int32_t soundRange;  // variations of the sound
  int32_t soundKind;   // kBamSound*
  int32_t soundId;
  int32_t count;
  int32_t startFrame;
  int32_t endFrame;
};

struct tBamSequence {
  uint16_t totalFrames;  // sum over the steps of |length x count| (length end - start, 1 when equal)
  uint16_t stepCount;
  float duration;  // seconds: totalFrames / the mesh's frame rate; 0 without a rate
};

struct tBamDef {
  tBamSequence sequences[kBamTagCount];
  int32_t sequenceCount;  // kBamTagCount once compiled, 0 while empty
  char animationFile[32];
  char shapeFile[32];
  int32_t alwaysFacePlayerCar;
  int32_t noFaceUnload;
  int32_t faceTriggerCarDuringUnload;
  int32_t followPath;  // 0 none, 1 FOLLOWPATH, 2 FOLLOWPATHLOOP
  int32_t playUnloadSequenceAt;
  float unloadDistance;
  float unloadSpeed;
  int32_t ignoreLod;
  int32_t female;
  float appearanceProbability;
  int32_t restartAtDistance;
  float restartDistance;
  float uniformScale;
  float shadowAlpha;
  int32_t useCount;
  uint8_t loaded;
  uint8_t highGraphicsLevelOnly;
  uint8_t permanent;
  char name[kBamFileNameMax + 1];
  tBamAnim* animation;  // shared (or, for an owned definition, its own); null when none
  tBamTexture* texture;
  // First step of each sequence; steps[0] owns the one array of all steps. Null for a tag that
  // has no sequence.
  tBamStep* steps[kBamTagCount];
};

// Clears every field to its default and sets the permanent flag.
void BamDef_Reset(tBamDef* def, int permanent);
// Compiles the named file into the definition: 0, with the use count raised and loaded set, or
// kBamFailure with loaded 0 (the commands before the error stay executed). The definition is
// reset first: a caller reusing one releases it before.
int32_t BamDef_Compile(tBamDef* def, const char* fileName);
// The cached load: the loaded slot of that name (without regard to case) with its use count
// raised; null when the file exists in neither place or every slot is taken; else the file
// compiled into a free slot with its mesh and texture attached. A slot whose compile failed is
// returned too (loaded 0).
tBamDef* BamDef_Load(const char* fileName);
// Loads into a definition the caller owns (*def allocated when null), with a mesh and a texture of
// its own, outside the shared lists (made when missing, reloaded in place otherwise). 1, or 0 when
// the file is nowhere or does not compile (the record is then freed and *def nulled).
int BamDef_LoadOwned(tBamDef** def, const char* fileName);
// Frees an owned definition with its own mesh and texture; *def nulled.
void BamDef_FreeOwned(tBamDef** def);
// One holder less; at none the definition is emptied: its shared media released, its steps freed.
// Does nothing for the permanent definition.
void BamDef_Release(tBamDef* def);

// The built-in empty definition, for figures without one; permanent.
tBamDef* BamDef_Empty();
// Cache slots taken so far (loaded or not).
int BamDef_CacheCount();
// Empties the cache at the end of a race: every loaded slot is released whole and the count
// returns to 0.
void BamDef_EmptyCache();

// ---- Sequence queries; a tag outside 0..sequenceCount-1 reads as an empty sequence ----
const tBamSequence& BamDef_GetSequence(const tBamDef* def, int32_t tag);
int32_t BamDef_GetStepCount(const tBamDef* def, int32_t tag);
float BamDef_GetDuration(const tBamDef* def, int32_t tag);
int32_t BamDef_GetTotalFrames(const tBamDef* def, int32_t tag);
// 1 / duration, 0 without a duration.
float BamDef_GetRate(const tBamDef* def, int32_t tag);
// The last step's unload bit; true for an empty sequence.
bool BamDef_LastStepUnloads(const tBamDef* def, int32_t tag);
// The last step's count; -1 for an empty sequence.
int32_t BamDef_LastStepCount(const tBamDef* def, int32_t tag);

// ---- Timing; times in seconds since the sequence started ----
// False only once a sequence that ends by unloading (a last step played a finite number of times)
// has run past its duration.
bool BamDef_IsRunning(const tBamDef* def, int32_t tag, float time);
// Where the sequence stands, as a fraction of its duration. A sequence whose last step plays for
// ever plays once, then repeats that step alone; any other loops whole. 0 without steps or
// duration.
float BamDef_GetPhase(const tBamDef* def, int32_t tag, float time);
// The step playing at a fraction of the sequence (0 past the last).
int32_t BamDef_StepAtPhase(const tBamDef* def, int32_t tag, float fraction);
// Recomputes the step at `time` into *step. False only when `tag` is `currentTag`, the loop
// (time / duration, whole) is that of `lastTime` and the step is unchanged; *sameLoop is set when
// the tags and the loops are equal.
bool BamDef_StepChanged(const tBamDef* def, int32_t currentTag, float lastTime, int32_t* step, int32_t tag, float time,
                        int32_t* sameLoop);

// The last compile's diagnostic line (empty after a clean compile).
const char* BamDef_LastDiagnostic();
