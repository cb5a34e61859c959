/*
 * Keeps the tunes as one linked list in which a flags word per tune records, for each station,
 * whether it may play there and whether the player has it switched on, plus one bit for the
 * current cycle. A scan fills the list from the folders, lets the description files rename,
 * classify and renumber the tunes, sorts by genre, and then lays the saved selection over the
 * defaults. That order matters, because availability follows from the genre and saved keys are
 * built from the final ids. Choosing a tune clears its cycle bit; when a station runs out,
 * counting its selection sets the bits again.
 */
#include "audio/tunes.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/speech.h"
#include "host/crand.h"
#include "host/path.h"
#include "host/profile.h"
#include "platform/hlsfile.h"
#include "platform/math.h"
#include "platform/mem.h"
#include "shell/gmesetup.h"
#include "shell/gmesetupaudio.h"
#include "shell/paths.h"
#include "shell/platform.h"
#include "shell/textsys.h"

namespace {

// One bit for the whole tune, not one per station: a tune played on its genre station also counts
// as played on the user station.
constexpr uint32_t kUnplayed = 0x80000000u;
// The station must be 0 to 4, hence the clamping in the public functions. Station 2 selects with
// 0x4 and is available with 0x40000.
constexpr uint32_t SelectBit(int s) { return 1u << s; }
constexpr uint32_t AvailBit(int s) { return 1u << (16 + s); }
constexpr int kUserStation = 4;
// Tunes_GetPath picks the root folder by comparing an id with this value.
constexpr int kFullInstallBase = 500;  // ids from here on live under the install root
constexpr int kDiscBase = 100;
constexpr int kDescriptionLine = 78;
constexpr int32_t kDefaultCdPolls = 1000;
constexpr const char* kMusicFolder = "Data\\Audio\\Music\\";
constexpr const char* kInvalid = "invalid tune index";

// Nodes come from MEM_alloc and are cleared with memset, so members must stay plain data without
// constructors.
struct TuneNode {
  TuneNode* next;
  uint32_t flags;  // bits 0..4 selected, 16..20 available, 31 not yet played in the cycle
  int32_t id;
  char fileName[32];  // upper case
  char displayName[32];
  char genre[12];
};

struct Station {
  const char* genre;  // null: every tune
  const char* labelKey;
  const char* nameKey;
  const char* genreKey;
};
// The position in this table is the flag bit number and also the "stationN" section name in the
// saved file, so reordering the rows would reassign existing selections.
constexpr Station kStations[kTunesStations] = {
    {"oldies", "kTxtStation1", "kTxtStationDDMX", "kTxtOldies"},
    {"classic", "kTxtStation2", "kTxtStationDDMZ", "kTxtClassicRock"},
    {"surf", "kTxtStation3", "kTxtStationDCRZ", "kTxtSurf"},
    {"funk", "kTxtStation4", "kTxtStationDBOS", "kTxtFunkHipHop"},
    {nullptr, "kTxtStation5", "kTxtUserStation", nullptr},
};

TuneNode* gTunes = nullptr;
// Also the running offset for new ids during a scan.
int gCount = 0;
int32_t gLastChosen = 0;
Tunes_tMusic gMusic{};
int32_t gOwnCdPolls = kDefaultCdPolls;  // until the audio system hands over its own
char gName[32];

int Clamp(int station) { return std::clamp(station, 0, kTunesStations - 1); }
// Returns a reference so that loading writes straight into the audio system's own variable once
// one is handed over.
int32_t& CdPolls() { return gMusic.cdReadyPolls ? *gMusic.cdReadyPolls : gOwnCdPolls; }
int32_t& CurrentStation() { return gGameOptions.audio.station; }

// Gives the first match in list order if two tunes carry the same id.
TuneNode* FindTune(int32_t id) {
  for (TuneNode* t = gTunes; t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

// Copies at most n characters of src, upper-cased when asked, into a field of n + 1 or more.
void CopyField(char* out, const char* src, size_t n, bool upper) {
  size_t i = 0;
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // which accented letters can produce.
  for (; i < n && src[i]; ++i) out[i] = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(src[i]))) : src[i];
  out[i] = 0;
}

bool IsFolder(const std::string& path) {
  // With an error code a missing or unreadable folder yields false instead of an exception.
  std::error_code ec;
  return std::filesystem::is_directory(host::ResolvePath(path), ec);
}

// Takes every "*.asf" of the folder whose name fits a node, ids from base + count.
void ScanFolder(const std::string& folder, int base) {
  FindRecord r{};
  for (int more = FILE_findfirst((folder + "*.asf").c_str(), &r); more; more = FILE_findnext(&r)) {
    // A name may have at most 31 characters, leaving room for the terminator; longer ones are
    // skipped, not cut, since a cut name would not open.
    if ((r.attributes & kFindFolder) || std::strlen(r.name) >= sizeof TuneNode::fileName) continue;
    auto* t = static_cast<TuneNode*>(MEM_alloc("tunenode", sizeof(TuneNode), 0));
    if (!t) continue;
    std::memset(t, 0, sizeof *t);
    CopyField(t->fileName, r.name, sizeof t->fileName - 1, true);
    std::memcpy(t->displayName, t->fileName, sizeof t->displayName);
    // A placeholder matching no station's genre: without a description the tune is available to
    // the user station alone.
    std::strcpy(t->genre, "x");
    // The count runs on across folders: three disc tunes get 100 to 102, and the first installed
    // one then gets 503.
    t->id = base + gCount++;
    t->next = gTunes;
    gTunes = t;
  }
  FILE_findclose(&r);
}

// One description file: "[key]" lines, then values for the tune the last "[filename]" chose.
void ReadDescription(const std::string& path) {
  std::string text;
  if (!profile::ReadWholeFile(path, text)) return;
  std::string key;
  TuneNode* tune = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // One character more than the limit is taken so that a carriage return after 78 characters of
    // text does not cost the last of them.
    std::string line = text.substr(at, std::min<size_t>(end - at, kDescriptionLine + 1));
    at = end + 1;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.size() > kDescriptionLine) line.resize(kDescriptionLine);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Blank and comment lines leave the current key in force.
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      key = line;
      continue;
    }
    if (key == "[filename]") {
      char upper[32];
      CopyField(upper, line.c_str(), 31, true);
      // Cleared first, so values after an unknown file name are dropped instead of landing on the
      // previous tune.
      tune = nullptr;
      for (TuneNode* t = gTunes; t && !tune; t = t->next)
        if (std::strcmp(t->fileName, upper) == 0) tune = t;
    } else if (!tune) {
      continue;
    } else if (key == "[english]") {
      CopyField(tune->displayName, line.c_str(), 31, false);
    } else if (key == "[genre]") {
      CopyField(tune->genre, line.c_str(), 9, false);
    } else if (key == "[id]") {
      // The first two characters as a decimal number: "123" is 12.
      tune->id = static_cast<int32_t>(std::atoi(line.substr(0, 2).c_str()));
    }
  }
}

void SortByGenre() {
  std::vector<TuneNode*> nodes;
  for (TuneNode* t = gTunes; t; t = t->next) nodes.push_back(t);
  // Stable, so tunes of one genre keep their relative order.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const TuneNode* a, const TuneNode* b) { return std::strcmp(a->genre, b->genre) < 0; });
  gTunes = nullptr;
  // Each node is pushed on the front, so walking the sorted nodes backwards leaves the list in
  // ascending order.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->next = gTunes, gTunes = *it;
}

std::string ConfigPath() { return std::string(Paths_GetPath(1)) + "tunes.cfg"; }

// A whole decimal number, or nothing: junk in the file keeps the default.
bool ParseInt(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Trailing characters fail the whole text, as in "12x". The range test matters where long is
  // wider than 32 bits. On failure the value is untouched.
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool SelectedUnplayed(const TuneNode* t, int s) { return (t->flags & SelectBit(s)) && (t->flags & kUnplayed); }

// A null key passes through as null, which marks a station without a genre; a text that is not
// found becomes an empty string.
const char* StationText(const char* key) {
  if (!key) return nullptr;
  const char* text = TextSys_FindText(key, nullptr);
  return text ? text : "";
}

}  // namespace

// Call this before Tunes_LoadConfig if the saved timeout is to reach the audio system's variable;
// a value loaded earlier stays in the module's own.
void Tunes_SetMusic(const Tunes_tMusic& music) { gMusic = music; }

int Tunes_Scan() {
  Tunes_Free();
  gLastChosen = 0;
  // The folders are searched by their paths rather than by changing the process's current
  // directory, which other threads resolve their relative paths against.
  const std::string music = Paths_GetPath(5);
  if (IsFolder(music)) {
    const bool full = Platform_IsFullInstall() != 0;
    ScanFolder(music, full ? kFullInstallBase : kDiscBase);
    const std::string installed = std::string(Paths_GetPath(0)) + kMusicFolder;
    // The installed folder only when it is another folder: the same tunes twice would play twice.
    if (!full && host::ResolvePath(installed) != host::ResolvePath(music)) ScanFolder(installed, kFullInstallBase);
    // Descriptions are read from the music folder, but match by file name against tunes of both
    // folders.
    if (gCount) {
      FindRecord r{};
      std::vector<std::string> descriptions;
      for (int more = FILE_findfirst((music + "*.txt").c_str(), &r); more; more = FILE_findnext(&r))
        if (!(r.attributes & kFindFolder)) descriptions.push_back(music + r.name);
      FILE_findclose(&r);
      std::sort(descriptions.begin(), descriptions.end());  // the same result on every file system
      for (const std::string& d : descriptions) ReadDescription(d);
    }
    SortByGenre();
  }
  // Runs even without a music folder, so the saved CD timeout still takes effect.
  Tunes_LoadConfig();
  return gCount;
}

void Tunes_Free() {
  while (TuneNode* t = gTunes) {
    gTunes = t->next;
    MEM_free(t);
  }
  gCount = 0;
}

void Tunes_LoadConfig() {
  for (TuneNode* t = gTunes; t; t = t->next) {
    // Starts from scratch, dropping earlier selections and cycle progress. A "surf" tune ends up
    // with 0x80140014: unplayed, and both available to and selected for stations 2 and 4.
    t->flags = kUnplayed;
    for (int s = 0; s < kTunesStations; ++s)
      if (!kStations[s].genre || std::strcmp(kStations[s].genre, t->genre) == 0) t->flags |= SelectBit(s) | AvailBit(s);
  }
  const auto doc = profile::Load(ConfigPath());
  if (!doc) return;
  for (int s = 0; s < kTunesStations; ++s) {
    const std::string section = "station" + std::to_string(s);
    for (TuneNode* t = gTunes; t; t = t->next) {
      std::string text;
      int32_t value = 1;
      // Just an explicit 0 switches a tune off; a missing key, junk or another number leaves it
      // selected.
      if ((t->flags & AvailBit(s)) && doc->Get(section, "tune" + std::to_string(t->id), text) && ParseInt(text, value) &&
          value == 0)
        t->flags &= ~SelectBit(s);
    }
  }
  std::string text;
  int32_t polls = 0;
  // Zero and negative timeouts are ignored.
  if (doc->Get("audiocd", "timeout", text) && ParseInt(text, polls) && polls > 0) CdPolls() = polls;
}

void Tunes_SaveConfig() {
  const std::string path = ConfigPath();
  // Keys of the file that are not ours stay, as the profile writer keeps them.
  profile::Document doc;
  if (const auto old = profile::Load(path)) doc = *old;
  for (int s = 0; s < kTunesStations; ++s)
    for (TuneNode* t = gTunes; t; t = t->next)
      if (t->flags & AvailBit(s))
        doc.Set("station" + std::to_string(s), "tune" + std::to_string(t->id), (t->flags & SelectBit(s)) ? "1" : "0");
  doc.Set("audiocd", "timeout", std::to_string(CdPolls()));
  if (!profile::WriteWholeFile(path, doc.Text())) std::fprintf(stderr, "tunes: cannot write %s\n", path.c_str());
}

namespace {
void ResetAudioOptions() {
  Tunes_SetDefaultStations();
  Speech_ResetDealerHistory();
}
// At namespace scope so that the address passed on installation stays valid for the whole run.
const tGmeSetupOptionsHooks kOptionsHooks = {Tunes_SaveConfig};
}  // namespace

void Tunes_Install() {
  GmeSetup_SetOptionsHooks(&kOptionsHooks);
  GmeSetup_SetAudioDefaults(ResetAudioOptions);
}

// Sets bits without clearing others, and leaves the cycle bits alone.
void Tunes_SetDefaultStations() {
  for (TuneNode* t = gTunes; t; t = t->next)
    for (int s = 0; s < kTunesStations; ++s)
      if (!kStations[s].genre || std::strcmp(kStations[s].genre, t->genre) == 0) t->flags |= SelectBit(s);
}

int32_t Tunes_ChooseNext(int station) {
  int s = Clamp(station);
  int n = Tunes_CountUnplayed(s);
  // The cycle is over, or nothing is selected. Either the same station starts again or, with
  // stationPlay on, another takes over.
  if (n == 0) {
    int c = s;
    if (gGameOptions.audio.stationPlay) {
      // The mask gives 0 to 3, so the user station is not drawn; redrawing rules out the station
      // just finished.
      do c = static_cast<int>(MATH_rand() & 3); while (c == s);
      CurrentStation() = c;
      // Called for its side effect: the finished station's tunes are ready for when it comes round
      // again.
      Tunes_CountSelected(s);
    }
    n = Tunes_CountSelected(c);
    s = c;
    if (n == 0) {
      // The first station with a selected tune; with none the current station stays as it is.
      for (s = 0; s < kTunesStations && Tunes_CountSelected(s) == 0; ++s) {
      }
      if (s == kTunesStations) return 0;
      CurrentStation() = s;
      n = Tunes_CountSelected(s);
    }
  }
  // n is above zero here, and k counts down over the same tunes that n counted: with n = 3 and k =
  // 1 the second selected, unplayed tune wins.
  int k = host::CrtRand() % n;
  TuneNode* tune = nullptr;
  for (TuneNode* t = gTunes; t && !tune; t = t->next)
    if (SelectedUnplayed(t, s) && k-- == 0) tune = t;
  if (!tune) return 0;
  // Within a cycle the last tune is already marked played, but a new cycle could open with it. The
  // first other candidate in list order then replaces it.
  if (tune->id == gLastChosen && n > 1)
    for (TuneNode* t = gTunes; t; t = t->next)
      if (SelectedUnplayed(t, s) && t->id != gLastChosen) {
        tune = t;
        break;
      }
  tune->flags &= ~kUnplayed;
  gLastChosen = tune->id;
  return tune->id;
}

void Tunes_GetPath(char* buffer, size_t size, int32_t id) {
  if (!buffer || !size) return;
  // Emptied before the lookup, so an unknown id leaves an empty string.
  buffer[0] = 0;
  const TuneNode* t = FindTune(id);
  if (!t) return;
  if (id < kFullInstallBase)
    std::snprintf(buffer, size, "%s%s", Paths_GetPath(5), t->fileName);
  else
    std::snprintf(buffer, size, "%s%s%s", Paths_GetPath(0), kMusicFolder, t->fileName);
}

const char* Tunes_GetName(int32_t id) {
  const TuneNode* t = FindTune(id);
  CopyField(gName, t ? t->displayName : kInvalid, sizeof gName - 1, false);
  return gName;
}

int32_t Tunes_GetStationTune(int n, int station) {
  const int s = Clamp(station);
  // n drops only on available tunes, so it indexes the station's own list from 0.
  for (TuneNode* t = gTunes; t; t = t->next)
    if ((t->flags & AvailBit(s)) && n-- == 0) return t->id;
  return 0;
}

int32_t Tunes_GetTuneId(int n) {
  for (TuneNode* t = gTunes; t; t = t->next)
    if (n-- == 0) return t->id;
  return 0;
}

int Tunes_GetCount() { return gCount; }
int Tunes_GetStationCount() { return kTunesStations; }
const char* Tunes_GetStationName(int station) { return StationText(kStations[Clamp(station)].nameKey); }
const char* Tunes_GetStationLabel(int station) { return StationText(kStations[Clamp(station)].labelKey); }
const char* Tunes_GetStationGenre(int station) { return StationText(kStations[Clamp(station)].genreKey); }

int Tunes_CountAvailable(int station) {
  const int s = Clamp(station);
  int n = 0;
  for (TuneNode* t = gTunes; t; t = t->next) n += (t->flags & AvailBit(s)) ? 1 : 0;
  return n;
}

int Tunes_CountStationTunes(int station) {
  const int s = Clamp(station);
  int n = 0;
  for (TuneNode* t = gTunes; t; t = t->next) n += (t->flags & SelectBit(s)) ? 1 : 0;
  return n;
}

// Unlike Tunes_CountStationTunes this changes state, so use that one where a cycle must not
// restart.
int Tunes_CountSelected(int station) {
  const int s = Clamp(station);
  int n = 0;
  for (TuneNode* t = gTunes; t; t = t->next)
    if (t->flags & SelectBit(s)) t->flags |= kUnplayed, ++n;
  return n;
}

int Tunes_CountUnplayed(int station) {
  const int s = Clamp(station);
  int n = 0;
  for (TuneNode* t = gTunes; t; t = t->next) n += SelectedUnplayed(t, s) ? 1 : 0;
  return n;
}

int Tunes_MarkAllUnplayed() {
  for (TuneNode* t = gTunes; t; t = t->next) t->flags |= kUnplayed;
  return gCount;
}

// The -1 is nonzero, so a plain truth test would take an unknown id for a selected tune.
int Tunes_IsSelected(int32_t id, int station) {
  const TuneNode* t = FindTune(id);
  return t ? ((t->flags & SelectBit(Clamp(station))) ? 1 : 0) : -1;
}

int Tunes_ToggleSelected(int32_t id, int station) {
  TuneNode* t = FindTune(id);
  if (!t) return 0;
  t->flags ^= SelectBit(Clamp(station));
  // Counts the current station, which need not be the one switched, and uses the count that leaves
  // the cycle alone.
  const int selected = Tunes_CountStationTunes(CurrentStation());
  // Without a state callback the music counts as stopped. CD audio, state 3, matches neither
  // branch and plays on.
  const int state = gMusic.state ? gMusic.state() : 0;
  if (state == 2 && selected == 0) {
    if (gMusic.stop) gMusic.stop();
  } else if (state == 0 && selected != 0) {
    if (gMusic.play) gMusic.play(gGameOptions.audio.menuVolume, id);
  }
  return 1;
}
