/*
 * Keeps the list of tracks found on disk and answers questions about it by id or by index.
 * Track_BuildList scans the track root, reads each folder's info.ini through Track_ReadInfo and
 * inserts the result in id order; the look-ups then search that list one by one. Id 0 stands for
 * no track throughout. Pointers to folder names lead into the list itself, so they hold only until
 * it is built again or freed, and the composed texts share static buffers that the next such call
 * overwrites.
 */
#include "track/track.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/path.h"
#include "host/profile.h"
#include "platform/settings.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/textsys.h"

AMF_MODULE();

namespace {

// In id order; ids are unique.
std::vector<tTrackInfo> gTracks;
char gNameText[64];
char gShortName[32];

// The result points into the vector, so any insertion or clearing makes it stale.
const tTrackInfo* Find(int id) {
  for (const tTrackInfo& t : gTracks)
    if (t.id == id) return &t;
  return nullptr;
}

// A folder name cut to the list's 15 characters.
void CutFolder(const char* name, char (&out)[kTrackFolderChars + 1]) {
  const size_t n = strnlen(name, kTrackFolderChars);
  std::memcpy(out, name, n);
  out[n] = 0;
}

// Some file systems do not report an entry's type, and a link reports only itself; stat settles
// both, following the link. The root must end in a slash.
bool IsFolder(const std::string& root, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st;
  return ::stat((root + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

tTrackInfo Track_ReadInfo(const char* folder) {
  tTrackInfo info;
  if (!folder) return info;
  // Only ever one path component: the folder's own name, bounded.
  CutFolder(folder, info.folder);
  // The path uses the full name, since the cut one need not exist on disk.
  const std::string path = std::string(Paths_GetPath(2)) + folder + "\\info.ini";
  char text[256];
  profile::GetString(path, "basetrackdata", "id", "", text, sizeof text);
  std::sscanf(text, "%d", &info.id);
  profile::GetString(path, "basetrackdata", "name", "", text, sizeof text);
  TextSys_FindText(text, &info.nameTextId);
  return info;
}

// Adds to what is already listed; a root that cannot be opened leaves the list as it is.
int Track_BuildList() {
  const std::string root = host::ResolvePath(Paths_GetPath(2));
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return Track_Count();
  const std::string prefix = root.empty() || root.back() == '/' ? root : root + "/";
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || !IsFolder(prefix, e)) continue;
    char folder[kTrackFolderChars + 1];
    CutFolder(e->d_name, folder);
    // Compared by cut name: of two folders with the same first 15 characters only the first one
    // met is listed. A repeated call passes over listed folders here, before the duplicate id
    // report.
    if (std::any_of(gTracks.begin(), gTracks.end(), [&](const tTrackInfo& t) { return !std::strcmp(t.folder, folder); }))
      continue;
    // The info is read from the folder as it is named; the list keeps the name cut.
    tTrackInfo info = Track_ReadInfo(e->d_name);
    if (info.id == 0) continue;
    if (Find(info.id)) {
      PLATFORM_REPORT("Track", 340, "Internal Error#%d %s(%d) duplicate track id: id(%d) %s", gAmfModEntry_.id,
                      "Track", 340, info.id, info.folder);
      continue;
    }
    // Inserting before the first larger id keeps the order: 7 goes between 5 and 9.
    auto at = std::find_if(gTracks.begin(), gTracks.end(), [&](const tTrackInfo& t) { return t.id > info.id; });
    gTracks.insert(at, info);
  }
  ::closedir(dir);
  return Track_Count();
}

void Track_FreeList() { gTracks.clear(); }

int Track_Count() { return static_cast<int>(gTracks.size()); }

int Track_IdAt(int index) { return index >= 0 && index < Track_Count() ? gTracks[index].id : 0; }

int Track_IndexOf(int id) {
  for (int i = 0; i < Track_Count(); ++i)
    if (gTracks[i].id == id) return i;
  return -1;
}

int Track_CurrentIndex() { return gTracks.empty() ? -1 : Track_IndexOf(GmeSetup_TrackId()); }

const char* Track_GetFolder(int id) {
  const tTrackInfo* t = Find(id);
  return t ? t->folder : nullptr;
}

int Track_Exists(int id) { return Find(id) ? 1 : 0; }

const char* Track_GetName(int id) {
  const tTrackInfo* t = Find(id);
  if (!t) {
    std::snprintf(gNameText, sizeof gNameText, "Invalid Track ID: %d", id);
    return gNameText;
  }
  const char* text = t->nameTextId >= 0 ? TextSys_GetText(t->nameTextId) : nullptr;
  return text ? text : t->folder;
}

const char* Track_InvalidIndexText(int index) {
  std::snprintf(gNameText, sizeof gNameText, "Invalid Track Index: %d", index);
  return gNameText;
}

const char* Track_ShortFileName(int id, const char* suffix) {
  const char* folder = Track_GetFolder(id);
  if (!folder) folder = "";
  if (!suffix) suffix = "";
  // The limit covers folder and suffix together: "Mountain01" with ".ini" keeps 12 - 4 = 8
  // characters and gives "Mountain.ini"; with "_a" it keeps 6 and gives "Mounta_a".
  const size_t limit = std::strchr(suffix, '.') ? 12 : 8;
  // The suffix ends at the limit when the folder leaves it no room.
  const size_t suffixLength = std::min(std::strlen(suffix), sizeof gShortName - 1);
  // The lengths are unsigned, so a suffix at or over the limit must be caught before the
  // subtraction, which would wrap.
  const size_t keep = std::min(std::strlen(folder), suffixLength < limit ? limit - suffixLength : 0);
  std::memcpy(gShortName, folder, keep);
  std::memcpy(gShortName + keep, suffix, suffixLength);
  gShortName[keep + suffixLength] = 0;
  return gShortName;
}

int Track_ResetRaceSpan() {
  // Five consecutive words, 4 bytes apart, starting at the start slice.
  for (int i = 0; i < 5; ++i) GmeSetup_Set32(kRsStartSlice + 4 * i, 0);
  GmeSetup_Set32(kRsGridSpacing, 3);
  GmeSetup_Set32(kRsLimitSlices, 0xFFFFFFFFu);
  GmeSetup_Set32(kRsLimitSlices + 4, 0xFFFFFFFFu);
  return -1;
}
