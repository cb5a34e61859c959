// The animation player: samples key tracks (keytrack.h) at a time in race ticks, holds the seven
// global key tracks read from ".can" files at start-up, and 256 playback slots in which a caller
// starts one of those tracks and samples it each tick against the race tick counter until it ends
// (the race cameras' paths, the fall of a knocked track object). Main thread only, no locking;
// nothing here allocates but the start-up load.
#pragma once
#include <cstdint>

#include "shell/quatern.h"
#include "platform/math.h"
#include "track/keytrack.h"

constexpr int kAnimCanTracks = 7;   // tr00a.can, then tr01.can .. tr06.can
constexpr int kAnimSlots = 256;
constexpr int32_t kAnimPlayOnce = 2;  // a slot or sample mode; any other value loops
constexpr int32_t kAnimFrameChange = 1;  // flags bit 0: the rows of the sampled rotation turned (below)
constexpr int32_t kAnimFixedOnce = 2;    // flags bit 1 of the fixed-point sample: play once
// The ".can" positions are 1.3 times the world's scale; the load shrinks them (1/1.3 in single
// precision).
constexpr float kAnimCanScale = 0.7692308f;

// Loads "tr00a.can", then "tr01.can", "tr02.can" ... from the game-art folder (data path 3) into
// the table, up to seven, stopping at the first missing file, and rescales their positions in
// place. A file that is no key track (too short, fewer than two keys) is refused and logged; its
// table entry stays empty and the scan goes on. Returns how many were stored. Platform start-up.
int32_t Anim_LoadCanFiles();
// Frees the loaded tracks and every slot that plays one. Platform shutdown.
void Anim_FreeCanFiles();
// The loaded track of a table entry; null for an empty entry or an index outside 0..6.
const tAnimTrack* Anim_CanTrack(int32_t index);

// ---- Playback slots; the clock is the race tick counter ----

// Frees every slot (at each track load and race restart).
void Anim_ResetSlots();
// Every playing slot starts again from the current tick: what was started while a race loaded
// (the start camera's path) plays from the race clock's start, however long the loading took.
void Anim_RestartSlots();
// The first free slot, or -1.
int32_t Anim_FindFreeSlot();
// Starts table entry `index` in the first free slot, played once with the frame change and tag 0;
// -1 (nothing changed) with no free slot, an index outside 0..6 or an empty entry.
int32_t Anim_StartTrack(int32_t index);
void Anim_SetSlotMode(int32_t slot, int32_t mode, int32_t flags, int32_t tag);
// 1, or -1 when the slot was free.
int32_t Anim_StopSlot(int32_t slot);
// Samples the slot at (race tick - start tick) with its mode: 1 with the outputs written; 0 when a
// play-once track has ended (the slot is freed); -1 for a free slot (outputs untouched). With the
// frame change the rotation's rows become row 0, row 2, -row 1 (a quarter turn about x).
int32_t Anim_SampleSlot(int32_t slot, tVector3* position, tMatrix3* rotation);
bool Anim_IsSlotActive(int32_t slot);
int32_t Anim_SlotTag(int32_t slot);
// The key the slot plays now, counted round its loop, and the track's count of intervals (keys -
// 1). Both 0 for a free slot.
void Anim_SlotKey(int32_t slot, int32_t* key, int32_t* intervals);

// ---- Sampling a key track at `time` race ticks from its start ----
// A track of fewer than two keys answers every sample with 0 (or key -1, phase 0.0) and nothing
// read; a negative time counts as 0.

// Float sample: 1, or 0 (outputs untouched) when a play-once (mode 2) track has ended.
int32_t Anim_SampleTrack(const tAnimTrack* track, int32_t mode, int32_t time, tVector3* position, tMatrix3* rotation);
// Fixed-point position sample (16.16), with the time within the loop and the loop's length in
// ticks; 0 when flags bit 1 asks for one play and the track has ended.
int32_t Anim_SampleTrackFixed(const tAnimTrack* track, int32_t flags, int32_t time, int32_t position[3],
                              int32_t* timeInLoop, int32_t* loopLength);
// -1 when mode 2 and the track has ended.
int32_t Anim_KeyIndex(const tAnimTrack* track, int32_t mode, int32_t time);
void Anim_KeyAndRemainder(const tAnimTrack* track, int32_t time, int32_t* key, int32_t* ticksIntoKey);
// Key index / intervals, in [0, 1).
float Anim_Phase(const tAnimTrack* track, int32_t time);
// The last key's 16.16 position and its rotation as a 16.16 matrix; nothing for a track of no keys.
void Anim_LastKey(const tAnimTrack* track, int32_t position[3], tFixMatrix3* rotation);
// As Anim_LastKey on a loaded ".can" track, the frame change applied when flags bit 0 is set. 0
// for an empty table entry or an index outside 0..6.
int32_t Anim_LastKeyOfCan(int32_t index, int32_t flags, int32_t position[3], tFixMatrix3* rotation);

// ---- The race cameras' paths: the loaded tracks played by kind (the table entry) ----
// The slot playing track `kind`, or -1 when no slot is free or the kind is missing.
int32_t Anim_StartCameraPath(int32_t kind);
// The slot's pose now (untouched when it has ended).
void Anim_GetCameraPathPose(int32_t slot, tVector3* position, tMatrix3* orientation);
bool Anim_IsCameraPathPlaying(int32_t slot);
void Anim_StopCameraPath(int32_t slot);
