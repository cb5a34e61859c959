// The data-path table: every data file of the client is found through one of 32 folders, built
// once at start-up from the install folder, each ending in a backslash so that a caller appends
// a file name directly. The path layer accepts the backslashes.
#pragma once
#include <cstdint>

#include "host/install.h"

constexpr int kPathCount = 32;
constexpr int kPathLength = 260;

// 0 when the table was built, 1 when the install folder isn't recorded.
int Paths_Init();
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
