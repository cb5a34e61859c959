// The data-path table: every data file of the client is found through one of 32 folders, built
// once at start-up from the install folder, each ending in a backslash so that a caller appends
// a file name directly. The path layer accepts the backslashes.
#pragma once
#include <climits>
#include <cstdint>
#include <string>

#include "host/install.h"

constexpr int kPathCount = 32;
// An entry's room with its terminating zero: the system's own limit for a path, so that an install
// folder as deep as the system allows is served whole.
constexpr int kPathLength = PATH_MAX;

// 0 when the table was built, 1 when the install folder isn't recorded, 2 when it is too long for
// the table's entries (nothing is built then; Paths_LastError says why).
int Paths_Init();
// The table built from a given install folder (a tool that reads an installation it is pointed
// at): 0, or 2 as above.
int Paths_InitFolder(const std::string& folder);
// Why the last Paths_Init refused the install folder; empty when it did not.
const char* Paths_LastError();
// Entry `index` (0..31); an index outside the table gives an empty text.
const char* Paths_GetPath(int index);
// Reads the language index (0 English .. 5 Swedish) from the settings; 0 when there is none.
void Paths_ReadLanguage();

// The selected language: 0 English, 1 German, 2 French, 3 Spanish, 4 Italian, 5 Swedish.
extern int32_t gLanguage;
// Language index clamped to the six languages, for picking one of six texts.
int Paths_LanguageIndex();

// Where the install folder is recorded, as the installer writes it.
using host::kAppPathsKey;
extern const char* const kProductKey;   // "SOFTWARE\Ostrelli\Caldrevo\1.0"
