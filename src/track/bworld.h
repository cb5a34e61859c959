// The track world's sections: the paths by which every module finds a file of the current track,
// and the track's load and free. Only the file's load lies between the abort checks so far; the
// textures, the view distances and the section drawing come with the world drawing.
#pragma once
#include <string>

// "<track root><folder>\<name>" of the race set-up's track.
std::string BWorld_TrackFilePath(const char* name);
// "<track root><folder>\Tr<suffix>" of the race set-up's track.
std::string BWorld_TrackPrefixedPath(const char* suffix);
// Loads the track between the loading-abort checks; a recorded abort ends it early.
void BWorld_LoadTrack();
// At a race restart: the track objects standing again, every light state 0, every animation slot
// free.
void BWorld_ResetTrackState();
// Frees the track file and the cover heights built for it.
void BWorld_FreeTrack();
