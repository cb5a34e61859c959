#include "track/interim.h"

int Track_ScanFolders() { return 0; }
void Track_FreeList() {}
int Track_LoadRace() { return 1; }
void TrackWorld_Setup() {}
void TrackWorld_Reset() {}
void TrackWorld_Free() {}
void RoadSurface_Setup() {}
void RoadSurface_Reset() {}
void Collide_Reset() {}
void SceneAnim_Setup() {}
void SceneAnim_Reset() {}
void SceneAnim_Free() {}
void KnockOver_Reset() {}
int Track_FirstTrackId() { return 0; }

void Anim_LoadTrack() {}
void Anim_Free() {}
