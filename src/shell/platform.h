// The game's side of the platform start-up: the machine checks with their messages in the six
// languages, and the platform start and shutdown around the game main.
#pragma once

// Display, driver, memory and platform library start. Until the platform library and the
// graphics are written this starts nothing.
void PlatformInit();
void PlatformShutdown();

// 1 go on, 0 the user chose Cancel on a low-memory or low-disk warning.
int Platform_CheckResources();
// Shows the critical-files message `number` and ends the process.
[[noreturn]] void Platform_CriticalFilesMessage(int language, int number);
// The caption of that message, "Warning #   3" and its translations.
const char* Platform_CriticalFilesText(int language);
const char* Platform_CriticalFilesCaption(int language);

// Texts of the resource warnings in the selected language.
const char* Platform_LowMemoryText();
const char* Platform_LowDiskText();
const char* Platform_ResourceCaption();

// Limits of the resource checks.
constexpr unsigned long long kMinFreeMemory = 44040192ull;  // 42 MB
constexpr unsigned long long kMinFreeDisk = 15728640ull;    // 15 MB
