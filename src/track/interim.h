// Track world services the game shell calls before the track loader is written. No track can be
// loaded yet: Track_LoadRace fails, and the track list is empty.
#pragma once
#include <cstdint>

int Track_ScanFolders();
void Track_FreeList();
int Track_LoadRace();
void TrackWorld_Setup();
void TrackWorld_Reset();
void TrackWorld_Free();
void RoadSurface_Setup();
void RoadSurface_Reset();
void Collide_Reset();
void SceneAnim_Setup();
void SceneAnim_Reset();
void SceneAnim_Free();
void KnockOver_Reset();

// The id of the first track of the track list; the list is empty, so 0.
int Track_FirstTrackId();

// Track animations of the platform set-up and shutdown; no animation files are read yet.
void Anim_LoadTrack();
void Anim_Free();
