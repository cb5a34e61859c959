// The jukebox: the streamed tunes found in the music folders at start-up, their descriptions, the
// five radio stations they sort into, the player's per-station selection kept in "tunes.cfg", and
// the choice of a station's next tune in cycles, so that a tune does not come round again before
// the station's other selected tunes have played. The music service asks it for the next tune and
// its path; the radio widget and the options pages show and switch tunes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kTunesStations = 5;  // 0..3 the genre stations, 4 the user station (every tune)

// The music service the jukebox drives when a station's selection changes. The audio system fills
// it once at start-up; tests fill it with a fake. Unset members are skipped.
struct Tunes_tMusic {
  int (*state)();                         // music state: 0 stopped, 2 streaming a tune, 3 CD audio
  void (*stop)();                         // stops the music
  int (*play)(int volume, int32_t tune);  // plays one tune at the volume
  int32_t* cdReadyPolls;                  // the most polls of the CD ready test ("timeout" of "audiocd")
};
void Tunes_SetMusic(const Tunes_tMusic& music);

// Builds the tune list from the music folders and their descriptions, then loads the selection;
// the tune count. Run once at platform start-up; Tunes_Free at exit.
int Tunes_Scan();
void Tunes_Free();
// Default selection and availability, then "tunes.cfg" over it; junk there keeps the defaults.
void Tunes_LoadConfig();
void Tunes_SaveConfig();
// Has the options file's writer (shell/gmesetup.h) save the selection with it; the game main
// installs it at start-up.
void Tunes_Install();
// Adds to every tune the selection of each station whose genre is none or the tune's genre.
void Tunes_SetDefaultStations();

// The station's next tune (station clamped to 0..4); 0 when no station has a selected tune.
int32_t Tunes_ChooseNext(int station);
// The tune's file path into buffer (size bytes, truncated to fit); "" for an id no tune has.
void Tunes_GetPath(char* buffer, size_t size, int32_t tune);
// The display name, in a static buffer of the module that the next call overwrites; "invalid tune
// index" for an id no tune has.
const char* Tunes_GetName(int32_t tune);
int32_t Tunes_GetStationTune(int n, int station);  // n-th tune available to the station, 0 none
int32_t Tunes_GetTuneId(int n);                      // n-th tune of the list, 0 past the end
int Tunes_GetCount();
int Tunes_GetStationCount();  // 5

// The station texts from the game's text table (station clamped to 0..4); the genre text is null
// for station 4, which has no genre.
const char* Tunes_GetStationName(int station);
const char* Tunes_GetStationLabel(int station);
const char* Tunes_GetStationGenre(int station);

int Tunes_CountAvailable(int station);     // tunes available to the station
int Tunes_CountStationTunes(int station);  // tunes selected for the station
int Tunes_CountSelected(int station);      // as Tunes_CountStationTunes, and starts a new cycle
int Tunes_CountUnplayed(int station);      // selected tunes not yet played in the cycle
int Tunes_MarkAllUnplayed();               // marks every tune unplayed; the tune count
// 1/0 whether the tune is selected for the station; -1 when no tune has the id.
int Tunes_IsSelected(int32_t tune, int station);
// Switches the tune in or out of the station; stops streamed music when the current station has
// no selected tune left, starts a tune when music is stopped and one is. 1, or 0 for an unknown id.
int Tunes_ToggleSelected(int32_t tune, int station);
