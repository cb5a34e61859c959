// The track list and the race's track loading. Tracks are not listed anywhere in the program:
// each is a folder below the track root (data path 2) with an info.ini that gives its id and the
// text key of its name. The game main lists them once at start-up; the lobby and race-room pages
// check ids against the list, the race set-up takes its default track from it, and every module
// that opens a file of the current track finds the folder through it.
#pragma once
#include <cstdint>

constexpr int kTrackFolderChars = 15;

struct tTrackInfo {
  int32_t id = 0;           // 0: no track (such folders are not listed)
  int32_t nameTextId = -1;  // the game text of its name; -1 when none
  char folder[kTrackFolderChars + 1] = {};
};

// Lists the folders of the track root that hold an info.ini with an id, in id order, and returns
// how many are listed. A folder name longer than 15 characters is listed under its first 15. A
// second folder with an id already listed is an internal error (a fatal report); it is not listed.
int Track_BuildList();
void Track_FreeList();
// The information of one folder of the track root: its id and name from its info.ini, the folder
// name cut to 15 characters. Id 0 when there is no info.ini or no id in it.
tTrackInfo Track_ReadInfo(const char* folder);

int Track_Count();
int Track_IdAt(int index);           // 0 for an index past the list
int Track_IndexOf(int id);           // -1 when not listed
int Track_CurrentIndex();            // the race set-up's track; -1 when not listed
const char* Track_GetFolder(int id);  // null when not listed
int Track_Exists(int id);
// The track's name text, else its folder; "Invalid Track ID: <id>" for an id not listed. The
// text of an unknown id lives in a buffer shared with Track_InvalidIndexText.
const char* Track_GetName(int id);
const char* Track_InvalidIndexText(int index);
// The first 8 characters of the track's folder (12 when the suffix holds a '.') followed by the
// suffix; a suffix that does not fit after them overwrites the end of the folder part. In a shared
// buffer, valid until the next call.
const char* Track_ShortFileName(int id, const char* suffix);
// Clears the race set-up's course words (start and finish slice, span, point-to-point flag),
// sets the grid spacing to 3 and the two limit slices to -1; returns -1.
int Track_ResetRaceSpan();

// The race's track loading step: loads the track's world between loading-screen progress marks
// and abort checks, then sets the race's air values. 0 when loaded, 1 when the loading was aborted.
int TrkLoad_LoadTrack();
