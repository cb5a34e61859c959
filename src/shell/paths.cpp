/*
 * Builds a table of folder texts from the install folder, hands out its entries by number, and
 * keeps the language number read from the settings. Each build first clears the table and the
 * error text, so a failed one leaves empty entries, not those of an earlier folder. The table must
 * be built before entries are asked for; until then they are empty texts.
 */
#include "shell/paths.h"

#include "host/registry.h"
#include "shell/amf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

AMF_MODULE();

int32_t gLanguage = 0;

const char* const kProductKey = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

namespace {

// Entries 18 to 31 have no sub-folder and stay empty from the clearing.
char gPaths[kPathCount][kPathLength];
std::string gError;  // why the last Paths_Init refused the folder

// In table order; the list ends at the first missing name.
const char* const kSubFolders[] = {
    "",
    "SaveData\\",
    "Data\\Tracks\\",
    "Data\\GameArt\\",
    "Data\\Parts\\",
    "Data\\Audio\\Music\\",
    "Data\\Audio\\SFX\\",
    "Data\\Audio\\Speech\\",
    "Data\\Audio\\Speechdata\\",
    "Data\\Menus\\",
    "Data\\Text\\",
    "Data\\Fonts\\",
    "Data\\FeArt\\",
    "Data\\DB\\",
    "Data\\Movies\\",
    "Data\\Models\\",
    "Data\\Skins\\",
    "Data\\GUI\\",
};

}  // namespace

int Paths_Init() {
  std::memset(gPaths, 0, sizeof gPaths);
  gError.clear();
  std::string folder;
  if (!host::InstallFolder(folder)) return 1;
  return Paths_InitFolder(folder);
}

int Paths_InitFolder(const std::string& folder) {
  std::memset(gPaths, 0, sizeof gPaths);
  gError.clear();
  // A folder cut to fit would name another folder, where no data is: refused, saying why.
  size_t longest = 0;
  for (const char* sub : kSubFolders) longest = std::max(longest, std::strlen(sub));
  // The joining backslash and the terminating zero need room too: the longest sub-folder has 22
  // characters, so a folder of up to kPathLength - 24 fits.
  if (folder.size() + 1 + longest >= static_cast<size_t>(kPathLength)) {
    gError = "The install folder's path is too long: " + std::to_string(folder.size()) +
             " characters, and with its data folders in it the system's paths hold at most " +
             std::to_string(kPathLength - 2 - longest) + " (" + folder.substr(0, 80) + "...).";
    std::fprintf(stderr, "%s\n", gError.c_str());
    return 2;
  }
  int i = 0;
  for (const char* sub : kSubFolders) {
    std::snprintf(gPaths[i], kPathLength, "%s\\%s", folder.c_str(), sub);
    ++i;
  }
  return 0;
}

const char* Paths_LastError() { return gError.c_str(); }

const char* Paths_GetPath(int index) {
  if (index < 0 || index >= kPathCount) return "";
  return gPaths[index];
}

void Paths_ReadLanguage() {
  uint32_t value = 0;
  host::RegGetDword(host::RegRoot::LocalMachine, kProductKey, "Language", value);
  gLanguage = static_cast<int32_t>(value);
}

// An unknown number such as 7 gives 0, while gLanguage keeps it as read.
int Paths_LanguageIndex() { return (gLanguage >= 0 && gLanguage <= 5) ? gLanguage : 0; }
