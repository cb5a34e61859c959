// What the game's platform set-up finds out and the layers read: the machine checks with their
// messages in the six languages, the driver choice from the settings store, the desktop, the card
// and the detail level. The set-up itself (the platform and graphics start, and the shutdown
// around the game main) is game/platform.h.
#pragma once
#include <cstdint>

struct tVideoModeEntry;

// The start-up cannot go on: the box (which the client log also gets) and a failed end.
[[noreturn]] void Platform_WarnAndExit(const char* text, const char* caption, unsigned flags);

// The driver's video mode for the size and depth; ends the process when there is none.
int Platform_CheckDisplayMode(int width, int height, int depth);
// The narrowest 4:3 mode of `depth` at least `width` x `height` among the driver's modes (mode n
// at modes[n - 1]), 0 when none; *otherDepth gets the depth (16, 24 or 32) of a large enough 4:3
// mode of any depth, 0 when none.
int Platform_ChooseMode(const tVideoModeEntry* modes, int count, int width, int height, int depth,
                        int* otherDepth);

// 1 go on, 0 the user chose Cancel on a low-memory or low-disk warning.
int Platform_CheckResources();
// The same checks on given figures (diskKnown 0: the disk could not be asked).
int Platform_CheckResourcesWith(uint64_t availableMemory, int diskKnown, uint64_t freeDisk);
// Shows the critical-files message `number` and ends the process.
[[noreturn]] void Platform_CriticalFilesMessage(int language, int number);
// The caption of that message, "Warning #   3" and its translations.
const char* Platform_CriticalFilesText(int language);
const char* Platform_CriticalFilesCaption(int language);

// Texts of the resource warnings in the selected language.
const char* Platform_LowMemoryText();
const char* Platform_LowDiskText();
const char* Platform_ResourceCaption();
// Texts of the DirectX and driver-library messages in a language.
const char* Platform_DirectXText(int language);
const char* Platform_DllMissingText(int language);
// The question at start-up whether to run full screen, asked in English whatever the language.
const char* Platform_FullScreenQuestion();

// Limits of the resource checks.
constexpr unsigned long long kMinFreeMemory = 44040192ull;  // 42 MB
constexpr unsigned long long kMinFreeDisk = 15728640ull;    // 15 MB
// The platform memory manager's share, and the least of it the game runs with.
constexpr uint32_t kPlatformMemory = 44040192u;
constexpr uint32_t kPlatformMemoryNeeded = 43835392u;

// The driver table: the installer's short names, the DirectX version each needs, the driver kind
// and the driver library. The last entry (kind 2) ends it.
struct tPlatformDriver {
  int32_t dxVersion;
  int32_t kind;
  const char* description;
  const char* shortName;
  const char* dll;
};
constexpr int kPlatformDrivers = 5;
const tPlatformDriver* Platform_DriverTable();
// The entry of a short name (exact, case-sensitive), -1 when the end marker is reached.
int Platform_FindDriver(const char* shortName);
// The library that is checked for a driver kind: the one of entry number `kind`.
const char* Platform_DriverDll(int kind);

// Registry reads under SOFTWARE\Ostrelli\Caldrevo.
int Platform_ReadDriverChoice(char* shortNameOut);  // at least 64 bytes
int Platform_ReadCardInfo(char* descriptionOut);    // at least 128 bytes
// The load-balancer server, the card's values and the driver's entry in the table (its DirectX
// version, kind and library); the critical-files message ends the process when one is missing.
void Platform_ReadDriverSetup(int language);

// Stand-ins of the machine's checks: DirectX is the host's video layer, the hardware device is
// the software driver on display 0, the video memory is the driver's.
int Platform_GetDirectXLevel();
int Platform_CheckHardware(int device);
// 1 for adapter descriptions of the cards that need the renderer's quirk handling.
int Platform_AdapterHasQuirk(const char* description);
uint32_t Platform_GetVideoMemory();
// Asks the driver again at the next call (another driver was loaded; tests).
void Platform_ForgetVideoMemory();
void Platform_GetAdapterName(int device, char* name, int length);
void Platform_SetGlideEnvironment();
// The Internet is reachable unless CALDREVO_INTERNET is "0" (the demo runs on loopback).
int Platform_InternetReachable();

// 2, 4, 8 or 16 from the driver's capability bits and the video memory in bytes.
int Platform_DetailLevel(uint32_t caps, uint32_t videoMemory);
int Platform_GetDetailLevel();
void Platform_SetDetailLevel(int level);

// Getters of the set-up's results.
int Platform_GetDriverId();
int Platform_GetDriverKind();
int Platform_GetDriverKindBit();
int Platform_GetDevice();
int Platform_GetIncludeDuplicates();
int Platform_GetDesktopBpp();
int Platform_GetDesktopWidth();
int Platform_GetDesktopHeight();
int Platform_IsDirect3D();
// 1 when the whole game is installed on disk (install level 2 in the settings).
int Platform_IsFullInstall();
// Records that the display runs in a window (0: full screen).
void Platform_SetWindowedState(int windowed);
int Platform_HasCardQuirk();
void Platform_SetCardQuirk(int quirk);
// The library checked for the chosen driver kind ("" before the driver setup is read).
const char* Platform_GetDriverDll();
int Platform_IsFlushDisabled();
// The desktop folder, where screenshots go: the setting Desktop of the user's shell folders
// (HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders), else the
// user's XDG desktop folder; "" when there is none.
const char* Platform_GetDesktopFolder();
const char* Platform_GetCardName();
const char* Platform_GetLBServer();

// Desktop metrics as read (or set by a test); a width of -1 means not read yet.
void Platform_SetDesktop(int width, int height, int bpp);

void Platform_TouchPages();
// The WM_POWERBROADCAST handler: refuses suspend and stand-by.
int Platform_DenySuspend(struct tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam, intptr_t* result);
