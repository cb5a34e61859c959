/*
 * Gathers facts about the machine and the chosen driver into file-local variables, which small
 * getters then hand to the other layers. The driver set-up reads the settings store, looks the
 * short name up in a fixed table and derives the driver's values from the entry found. Checks that
 * find a problem show a message box in the player's language and then either let the player decide
 * or end the process. The path table and the language must be read before the resource checks, and
 * the driver set-up must run before its getters mean anything. Adapter name, video memory and
 * display modes come from the loaded graphics driver, with fallbacks when it reports nothing.
 */
#include "shell/platform.h"

#include "graphics/peltro.h"
#include "graphics/set3d.h"
#include "graphics/gfxstart.h"
#include "graphics/winstate.h"
#include "host/display.h"
#include "host/dirs.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "host/registry.h"
#include "host/system.h"
#include "platform/init.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "shell/amf.h"
#include "shell/paths.h"

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>

AMF_MODULE();

namespace {

// Like the other six-entry text tables here, this one is indexed by language number, so the order
// has to stay that of gLanguage.
const char* const kCaption[6] = {"Warning", "Warnung", "Avertissement", "Advertencia", "Attenzione", "Varning"};

const char* const kLowMemory[6] = {
    "Your system resources (RAM) may be too low to run Caldrevo Online.\nThe minimum RAM requirement is 64 MB.\n"
    "If you encounter problems please refer to the ReadMe file for more information.",
    "Ihre Systemvoraussetzungen sind möglicherweise nicht ausreichend,\num Caldrevo laufen zu lassen.  Falls Sie "
    "auf Probleme stoßen, ziehen\nSie bitte die Referenzkarte oder die Readme-Datei zu Rate.",
    "La mémoire de votre système peut être insuffisante pour exécuter \nCaldrevo.  Si le problème est confirmé, "
    "veuillez vous reporter à la \ncarte de référence et/ou au fichier lisezmoi.",
    "Las características de tu sistema no son lo suficiente rápidas para \nCaldrevo.  Si tienes algún problema por "
    "favor consulta la tarjeta \nde referencia y/o el fichero Leeme",
    "Le risorse del PC possono non essere sufficienti per eseguire\nCaldrevo.  Se si verificano problemi leggi il "
    "manuale e/o il file readme.",
    "Dina systemresurser kan vara för låga för att kunna köra \nCaldrevo.  Om några problem uppstår, var vänlig "
    "konsultera \nreferenshäftet och/eller readme filen",
};

const char* const kLowDisk[6] = {
    "Your hard drive has less than 10MB of free space.\nIf you encounter problems, try freeing some additional hard "
    "drive space.\nPlease refer to the ReadMe file for more information.",
    "Auf Ihrer Festplatte sind weniger als 10 MB frei.\nFalls Sie auf Probleme stoßen, ziehen Sie bitte die\n"
    "Referenzkarte oder die Readme-Datei zu Rate.",
    "Votre disque dur dispose de moins d' 10 Mo d'espace libre.\n  Si le problème est confirmé, veuillez vous\n "
    "reporter à la carte de référence et/ou au fichier lisezmoi.",
    "Tu disco duro tiene menos de 10Mb de espacio libre disponible.\n  Si tienes algún problema por favor consulta\n "
    "la tarjeta de referencia y/o el fichero Leeme",
    "Il tuo hard disk dispone di meno di 10MB di spazio libero.\nSe si verificano problemi leggi il manuale e/o il "
    "file readme.",
    "Din hård disk har mindre än 10MB ledigt utrymme.  Om några \nproblem uppstår, var vänlig konsultera "
    "referenshäftet\n och/eller readme filen",
};

// The first blank after the '#' is overwritten with the message number, so each caption must keep
// the '#' and at least one character behind it.
const char* const kCriticalCaption[6] = {"Warning #   ", "Warnung #   ", "Avertissement #   ",
                                         "Advertencia #   ", "Attenzione #   ", "Varning #   "};

const char* const kCriticalText[6] = {
    "Caldrevo is unable to access some critical files. This could be because your installation has become "
    "corrupted, or because you do not have administrator privileges on this operating system. Please ensure you "
    "have administration privileges and try again. If you are still unable to enter Caldrevo, try reinstalling.",
    "Dateien von Caldrevo sind defekt. Bitte neu installieren.",
    "Les fichiers de Caldrevo sont altérés ; veuillez réinstaller le jeu.",
    "Caldrevo files are corrupted; please re-install.",
    "Caldrevo files are corrupted; please re-install.",
    "Caldrevo files are corrupted; please re-install.",
};

const char* const kDirectX[6] = {
    "The Microsoft DirectX drivers must be installed for Caldrevo to run!",
    "Sie müssen die Microsoft DirectX Treiber installieren, um Caldrevo zu starten.",
    "Vous devez installer les gestionnaires DirectX de Microsoft pour que Caldrevo fonctionne.",
    "Para que funcione Caldrevo los controladores DirectX de Microsoft han de estar instalados.",
    "I driver DirectX di Microsoft devono essere installati per poter eseguire Caldrevo!",
    "Microsoft DirectX drivrutinerna måste installeras för att Caldrevo ska fungera",
};

// These are format texts: the caller has to fill the %s with the library's name.
const char* const kDllMissing[6] = {
    "A required DLL was not found. (%s)",
    "Eine benötigte DLL-Datei wurde nicht gefunden. (%s)",
    "Un fichier DLL requis est introuvable. (%s)",
    "El fichero DLL requerido no ha sido encontrado. (%s)",
    "Una DLL necessaria non è stata trovata. (%s)",
    "En nödvändig DLL fil hittades ej. (%s)",
};

constexpr const char* kSettingsKey = "SOFTWARE\\Ostrelli\\Caldrevo";
constexpr const char* kVersionKey = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

const char* const kFullScreenQuestion =
    "For the best gameplay experience, we recommend that you run Caldrevo Online in full screen display. However, "
    "if you want to access other applications, you may run Caldrevo Online in a window. To do this, go to the "
    "Options Menu in the game and select Run QLM in a Window - ON. Do you want to run Caldrevo Online full screen?";
const char* const kModeQuery800 =
    "Problem occurred with the display mode query to video card.  As a possible remedy, please switch your desktop "
    "video mode to 800x600 16-bit mode and restart game.  To do this, right click on the desktop, select "
    "Properties, select Settings and adjust these settings.";
// Both %d take the same depth, so the formatting call passes it twice.
const char* const kModeQueryDepth =
    "Problem occurred with the display mode query to video card.  As a possible remedy, please switch to %d-bit "
    "and restart game.\n\nTo do this, right click on the desktop, select Properties, select Settings, and in "
    "Colors, select %d-bit mode, click OK, then restart Caldrevo Online.";

// The order matters in two ways. Entries 0 and 1 must be of kind 0 and 1, because
// Platform_DriverDll uses the kind as an entry number, and the entry of kind 2 must come last,
// because the search stops there.
const tPlatformDriver kDrivers[kPlatformDrivers] = {
    {8, 0, "Direct3D", "dx", "dx8z.dll"},
    {7, 1, "3Dfx Voodoo", "voodoo2", "voodoo2z.dll"},
    {7, 0, "Direct3D", "dx6", "dx7z.dll"},
    {7, 0, "Direct3D", "dx7", "dx7z.dll"},
    {7, 2, "", "", ""},
};

// Does for a language passed by the caller what Paths_LanguageIndex does for the selected one: a
// number outside 0..5 picks the English text.
int Lang(int language) { return (language >= 0 && language <= 5) ? language : 0; }

// The set-up's results.
int gDesktopWidth = -1, gDesktopHeight = 0, gDesktopBpp = 0;
// Until the driver set-up has run, these describe kind 0, so Platform_IsDirect3D answers 1 before
// any choice is read.
int gDriverId = 0, gDriverKind = 0, gDriverKindBit = 1, gDevice = 0;
const char* gDriverDll = "";
char gCardName[128], gCardDescription[128], gLBServer[128];
int gFlushDisabled = 0, gIncludeDuplicates = 1, gCardQuirk = 0;
// Starts at the lowest level Platform_DetailLevel can give; nothing here computes it, so it stays
// 2 until Platform_SetDetailLevel is called.
int gDetailLevel = 2;
// -1 means not asked yet. The wider signed type leaves room for that mark beside every 32-bit
// size.
int64_t gVideoMemory = -1;
char gDesktopFolder[260];

// Asks the host once and keeps the answer. A failed query stores zeros, and as a width of 0 is not
// -1 either, it isn't repeated.
void ReadDesktop() {
  if (gDesktopWidth != -1) return;
  host::DesktopDisplay d;
  if (host::QueryDesktop(d)) {
    gDesktopWidth = d.width;
    gDesktopHeight = d.height;
    gDesktopBpp = d.bits;
  } else {
    gDesktopWidth = gDesktopHeight = gDesktopBpp = 0;
  }
}

// A missing value leaves `out` untouched, so callers rely on what the buffer held before. A longer
// text is cut to size - 1 characters.
bool RegText(const char* key, const char* name, char* out, size_t size) {
  std::string v;
  if (!host::RegGetString(host::RegRoot::LocalMachine, key, name, v)) return false;
  std::snprintf(out, size, "%s", v.c_str());
  return true;
}

}  // namespace

// Callers count on this not returning: Platform_ReadDriverSetup goes on to index the table with an
// entry it has just found to be negative.
void Platform_WarnAndExit(const char* text, const char* caption, unsigned flags) {
  host::MessageBox(text, caption, flags);
  SYS_exitstatus(kSysExitFailure);
}

const char* Platform_LowMemoryText() { return kLowMemory[Paths_LanguageIndex()]; }
const char* Platform_LowDiskText() { return kLowDisk[Paths_LanguageIndex()]; }
const char* Platform_ResourceCaption() { return kCaption[Paths_LanguageIndex()]; }
const char* Platform_CriticalFilesText(int language) { return kCriticalText[Lang(language)]; }
const char* Platform_CriticalFilesCaption(int language) { return kCriticalCaption[Lang(language)]; }
const char* Platform_DirectXText(int language) { return kDirectX[Lang(language)]; }
const char* Platform_DllMissingText(int language) { return kDllMissing[Lang(language)]; }
const char* Platform_FullScreenQuestion() { return kFullScreenQuestion; }

// The memory warning comes first, and Cancel there returns before the disk is considered; OK goes
// on to the next check. A figure exactly at its limit raises no warning.
int Platform_CheckResourcesWith(uint64_t availableMemory, int diskKnown, uint64_t freeDisk) {
  if (availableMemory < kMinFreeMemory &&
      host::MessageBox(Platform_LowMemoryText(), Platform_ResourceCaption(),
                       host::kMbOkCancel | host::kMbIconWarning) == host::kIdCancel)
    return 0;
  // A failing query counts as enough space.
  if (diskKnown && freeDisk < kMinFreeDisk &&
      host::MessageBox(Platform_LowDiskText(), Platform_ResourceCaption(),
                       host::kMbOkCancel | host::kMbIconWarning) == host::kIdCancel)
    return 0;
  return 1;
}

int Platform_CheckResources() {
  // The install folder's file system stands for drive C:.
  uint64_t free = 0;
  // An empty entry 0 means the path table has not been built; the current folder's disk is
  // measured instead.
  std::string where = Paths_GetPath(0)[0] ? host::ResolvePath(Paths_GetPath(0)) : std::string(".");
  int known = host::DiskFreeBytes(where, free) ? 1 : 0;
  return Platform_CheckResourcesWith(host::AvailableMemory(), known, free);
}

void Platform_CriticalFilesMessage(int language, int number) {
  // The number goes in the place kept for it just after the '#'.
  std::string caption = Platform_CriticalFilesCaption(language);
  auto hash = caption.find('#');
  // One blank is replaced by the whole number: 3 turns "Warning #   " into "Warning #3  ", and 12
  // makes the caption one character longer.
  caption.replace(hash + 1, 1, std::to_string(number));
  Platform_WarnAndExit(Platform_CriticalFilesText(language), caption.c_str(), host::kMbIconWarning | host::kMbOkCancel);
}

// ---------------------------------------------------------------- driver table and registry

const tPlatformDriver* Platform_DriverTable() { return kDrivers; }

// The end marker itself is not compared, so its empty short name can't be found: "dx7" gives 3,
// while "" and null give -1.
int Platform_FindDriver(const char* shortName) {
  if (!shortName) return -1;
  for (int i = 0; kDrivers[i].kind != 2; ++i)
    if (std::strcmp(kDrivers[i].shortName, shortName) == 0) return i;
  return -1;
}

const char* Platform_DriverDll(int kind) {
  // Only the kinds 0 and 1 have a library; the entry of the kind is the one checked.
  return kind == 0 || kind == 1 ? kDrivers[kind].dll : "";
}

// Both values must exist for a 1. The name is copied before the device is read, so after a 0 the
// buffer may already be filled; gDevice changes only on success.
int Platform_ReadDriverChoice(char* shortNameOut) {
  uint32_t device = 0;
  if (!RegText(kSettingsKey, "Peltro Driver", shortNameOut, 64)) return 0;
  if (!host::RegGetDword(host::RegRoot::LocalMachine, kSettingsKey, "D3D Device", device)) return 0;
  gDevice = static_cast<int>(device);
  return 1;
}

// Only the description decides the result. The card name and the flags are optional, and their
// variables keep their earlier values when the settings have none.
int Platform_ReadCardInfo(char* descriptionOut) {
  int result = RegText(kSettingsKey, "3D Device Description", descriptionOut, 128) ? 1 : 0;
  // Room for one character and the zero: only the first character of the setting is looked at.
  char flag[2];
  if (RegText(kSettingsKey, "disableflush", flag, sizeof flag) && flag[0] == '1') gFlushDisabled = 1;
  if (RegText(kSettingsKey, "includeduplicates", flag, sizeof flag) && flag[0] == '1') gIncludeDuplicates = 0;
  RegText(kSettingsKey, "3D Card", gCardName, sizeof gCardName);
  return result;
}

// Message 4 stands for a missing driver name or device, and message 2 for a name the table doesn't
// know. A missing "LBServer" is no error and leaves its text as it was.
void Platform_ReadDriverSetup(int language) {
  RegText(kVersionKey, "LBServer", gLBServer, sizeof gLBServer);
  if (!Platform_ReadCardInfo(gCardDescription)) Platform_CriticalFilesMessage(0, 3);
  char shortName[64] = "";
  if (!Platform_ReadDriverChoice(shortName)) Platform_CriticalFilesMessage(language, 4);
  int entry = Platform_FindDriver(shortName);
  if (entry < 0) Platform_CriticalFilesMessage(language, 2);
  // For "voodoo2", entry 1, this gives id 7, kind 1, kind bit 2 and "voodoo2z.dll". For "dx7",
  // entry 3, the kind is 0, so the library is that of entry 0, "dx8z.dll".
  gDriverId = kDrivers[entry].dxVersion;
  gDriverKind = kDrivers[entry].kind;
  gDriverKindBit = 1 << gDriverKind;
  gDriverDll = Platform_DriverDll(gDriverKind);
}

// ---------------------------------------------------------------- the machine's checks

int Platform_InternetReachable() { return host::Env("CALDREVO_INTERNET") == "0" ? 0 : 1; }

// Gives only two answers: 5 when the host can describe its desktop, 0 when it can't.
int Platform_GetDirectXLevel() {
  host::DesktopDisplay d;
  return host::QueryDesktop(d) ? 5 : 0;
}

// The names are searched anywhere in the description, with case counting; a null description has
// no quirk.
int Platform_AdapterHasQuirk(const char* description) {
  if (!description) return 0;
  for (const char* name : {"Prophet 4500", "Prophet 4000", "Kyro"})
    if (std::strstr(description, name)) return 1;
  return 0;
}

// Returns 0 for a usable device and 1 for a failure, the reverse of the resource checks. The quirk
// mark is only ever set here, so a value given earlier through Platform_SetCardQuirk survives a
// card without the quirk.
int Platform_CheckHardware(int device) {
  // One display, drawn by the software driver.
  host::DesktopDisplay d;
  if (device != 0 || !host::QueryDesktop(d)) return 1;
  char adapter[128];
  Platform_GetAdapterName(device, adapter, sizeof adapter);
  if (Platform_AdapterHasQuirk(adapter)) gCardQuirk = 1;
  // Taken from the bytes each pixel occupies, so a 15-bit desktop stored in two bytes counts as
  // 16.
  gDesktopBpp = d.bytesPerPixel == 3 ? 24 : d.bytesPerPixel == 4 ? 32 : 16;
  int n = 0;
  for (const host::DisplayMode& m : d.modes) {
    char line[128];
    std::snprintf(line, sizeof line, "mode:%d, width:%d, height:%d, hz:%d, bpp:%d, fmt:%d\n", n++, m.width,
                  m.height, m.refresh, m.bits, m.bytesPerPixel);
    host::DebugOutput(line);
  }
  return 0;
}

// The first answer is kept until Platform_ForgetVideoMemory. With no driver loaded, or one
// reporting 0, 16 MB is assumed and kept just the same, so forget it after loading another driver.
uint32_t Platform_GetVideoMemory() {
  if (gVideoMemory >= 0) return static_cast<uint32_t>(gVideoMemory);
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  uint32_t bytes = info ? info->videoMemory : 0;
  gVideoMemory = bytes ? bytes : 16u * 1024u * 1024u;
  return static_cast<uint32_t>(gVideoMemory);
}

void Platform_ForgetVideoMemory() { gVideoMemory = -1; }

// The name is emptied first, so a device other than 0 or a missing driver gives "". The precision
// keeps the copy inside the description field even if that has no terminating zero.
void Platform_GetAdapterName(int device, char* name, int length) {
  if (!name || length <= 0) return;
  name[0] = 0;
  const tDriverInfo* info = device == 0 && PELTRO_about ? PELTRO_about() : nullptr;
  if (info) std::snprintf(name, static_cast<size_t>(length), "%.*s", static_cast<int>(sizeof info->description),
                          info->description);
}

// Glide takes these settings from the environment, so they have to be in place before its library
// starts.
void Platform_SetGlideEnvironment() {
  SYS_setenv("SST_VIDEO_24BPP", "");
  SYS_setenv("FX_GLIDE_SHAMELESS_PLUG", "");
  SYS_setenv("FX_GLIDE_NO_SPLASH", "1");
  SYS_setenv("SST_DUALHEAD", "1");
  SYS_setenv("SSTV2_DUALHEAD", "1");
  SYS_setenv("SST_SLIDETECT", "0");
  for (const char* colour : {"R", "G", "B", ""}) {
    std::string sst = std::string("SST_") + colour + "GAMMA", v2 = std::string("SSTV2_") + colour + "GAMMA";
    if (!host::Env("SST_RGAMMA").empty())
      SYS_setenv(sst.c_str(), "");
    else if (!host::Env("SSTV2_RGAMMA").empty())
      SYS_setenv(v2.c_str(), "");
  }
  SYS_setenv("SST_SWAP_EN_WAIT_ON_VSYNC", "0");
  SYS_setenv("SSTV2_SWAP_EN_WAIT_ON_VSYNC", "0");
}

int Platform_DetailLevel(uint32_t caps, uint32_t videoMemory) {
  constexpr uint32_t kMB = 1024u * 1024u;
  // The limits lie 1 MB below the usual card sizes and must be exceeded, so a card reporting
  // slightly less than its full memory still gets its level: 16 MB gives 16, 8 MB gives 8. A 4 MB
  // card gets 4 when the low four capability bits equal 1, otherwise 2.
  if ((caps & 0x8000) || videoMemory > 15 * kMB) return 16;
  if (videoMemory > 7 * kMB) return 8;
  if (((caps & 0xF) == 1 && videoMemory > 3 * kMB) || videoMemory > 6 * kMB) return 4;
  return 2;
}

// ---------------------------------------------------------------- display modes

int Platform_ChooseMode(const tVideoModeEntry* modes, int count, int width, int height, int depth,
                        int* otherDepth) {
  // Mode numbers count from 1, which leaves 0 free to mean none.
  int chosen = 0;
  if (otherDepth) *otherDepth = 0;
  if (!modes) return 0;
  for (int n = 1; n <= count; ++n) {
    const tVideoModeEntry& m = modes[n - 1];
    // Cross-multiplying tests for 4:3 without rounding: 800x600 gives 2400 on both sides and
    // passes, while 1280x1024 gives 3840 against 4096 and is skipped.
    if (m.width < width || m.height < height || m.width * 3 != m.height * 4) continue;
    // Only a strictly narrower mode replaces the choice, so of equally wide ones the first in the
    // list wins.
    if (m.bits == depth && (!chosen || m.width < modes[chosen - 1].width)) chosen = n;
    // Each fitting mode overwrites this, so the last one counts, and it may be of the asked depth
    // too. For 640x480 at 16 bits, the modes 1024x768x16, 800x600x16 and 800x600x32 give mode 2
    // and other depth 32.
    if (otherDepth && (m.bits == 16 || m.bits == 24 || m.bits == 32)) *otherDepth = m.bits;
  }
  return chosen;
}

// Tries the graphics layer's own search first, then the 4:3 search over the driver's list; the
// messages are reached only when both give 0.
int Platform_CheckDisplayMode(int width, int height, int depth) {
  if (int mode = VIDEOMODE_find(width, height, depth, 2, 1)) return mode;
  const tDriverInfo* info = PELTRO_about ? PELTRO_about() : nullptr;
  const tVideoModeEntry* modes = info ? info->modes : nullptr;
  // Without a mode list the count must be 0, as the loop that writes the help file would otherwise
  // read through a null pointer.
  int count = modes ? info->modeCount : 0;
  int otherDepth = 0;
  if (int mode = Platform_ChooseMode(modes, count, width, height, depth, &otherDepth)) return mode;
  char text[512];
  if (gDesktopWidth == 800 || gDesktopHeight == 600) {
    REAL_stopdriver(0);
    std::snprintf(text, sizeof text, "%s", kModeQuery800);
  } else {
    // Lists the driver's modes under the numbers Platform_ChooseMode uses. It is written while the
    // driver still runs, because the list belongs to the driver; if the file can't be opened, the
    // message is shown all the same.
    if (FILE* f = std::fopen("avmhelp.txt", "wb")) {
      for (int n = 1; n <= count; ++n)
        std::fprintf(f, "%d:%dx%dx%d\r\n", n, modes[n - 1].width, modes[n - 1].height, modes[n - 1].bits);
      std::fclose(f);
    }
    REAL_stopdriver(0);
    if (otherDepth)
      std::snprintf(text, sizeof text, kModeQueryDepth, otherDepth, otherDepth);
    else
      std::snprintf(text, sizeof text, "%s", kModeQuery800);
  }
  // No return follows because this call doesn't come back.
  Platform_WarnAndExit(text, "Video Display Mode", host::kMbSystemModal | host::kMbIconError);
}

// ---------------------------------------------------------------- getters

int Platform_GetDriverId() { return gDriverId; }
int Platform_GetDriverKind() { return gDriverKind; }
int Platform_GetDriverKindBit() { return gDriverKindBit; }
int Platform_GetDevice() { return gDevice; }
int Platform_GetIncludeDuplicates() { return gIncludeDuplicates; }
// The three desktop getters read the desktop on first use, so none of them needs a set-up call
// before it.
int Platform_GetDesktopBpp() {
  ReadDesktop();
  return gDesktopBpp;
}
int Platform_GetDesktopWidth() {
  ReadDesktop();
  return gDesktopWidth;
}
int Platform_GetDesktopHeight() {
  ReadDesktop();
  return gDesktopHeight;
}
// A width other than -1 also keeps ReadDesktop from asking the host and overwriting these values;
// passing -1 makes the next getter ask again.
void Platform_SetDesktop(int width, int height, int bpp) {
  gDesktopWidth = width;
  gDesktopHeight = height;
  gDesktopBpp = bpp;
}
// Clears the bit and sets it again only for full screen, so the other graphics flags are kept.
void Platform_SetWindowedState(int windowed) {
  // Bit 0 of the graphics flags: full screen.
  GFX_globals().flags = (GFX_globals().flags & ~1) | (windowed ? 0 : 1);
}
// A missing "InstallLevel" counts as not fully installed, as does any level but 2.
int Platform_IsFullInstall() {
  uint32_t level = 0;
  return host::RegGetDword(host::RegRoot::LocalMachine, kVersionKey, "InstallLevel", level) && level == 2 ? 1 : 0;
}
int Platform_IsDirect3D() { return gDriverKind == 0 ? 1 : 0; }
int Platform_HasCardQuirk() { return gCardQuirk; }
int Platform_IsFlushDisabled() { return gFlushDisabled; }
int Platform_GetDetailLevel() { return gDetailLevel; }
void Platform_SetDetailLevel(int level) { gDetailLevel = level; }
void Platform_SetCardQuirk(int quirk) { gCardQuirk = quirk; }
const char* Platform_GetDriverDll() { return gDriverDll; }
const char* Platform_GetCardName() { return gCardName; }
const char* Platform_GetLBServer() { return gLBServer; }

// An empty setting is treated like a missing one. The text lies in one shared buffer, cut to 259
// characters and rewritten by each call, so copy it if it must last.
const char* Platform_GetDesktopFolder() {
  std::string v;
  if (!host::RegGetString(host::RegRoot::CurrentUser,
                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop", v) ||
      v.empty())
    v = host::DesktopDir();
  std::snprintf(gDesktopFolder, sizeof gDesktopFolder, "%s", v.c_str());
  return gDesktopFolder;
}

void Platform_TouchPages() { MEM_touchpages(4096, 0); }

// Only wParam 0 and 1, the suspend and stand-by queries, get the refusal in *result. Other power
// messages leave it unchanged, though the return value is 1 for them too.
int Platform_DenySuspend(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t, intptr_t* result) {
  if (wParam == 0 || wParam == 1) *result = 0x424D5144;
  return 1;
}
