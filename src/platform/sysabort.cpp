/*
 * Three services share this code: a fatal report that ends the process, a table of shutdown
 * routines, and a router that sends printed text to devices. A report is claimed by one thread,
 * offered to the hook, shown in a box, optionally printed, and then ends the process without
 * running the shutdown table itself. Printed text passes if its channel is on, and goes to each
 * device that is on and has a routine. The log file ties the parts together: opening it switches
 * on device 3 and registers its close as a shutdown routine. The print tables fill themselves on
 * first use and have no lock.
 */
#include "platform/sysabort.h"

#include "host/msgbox.h"
#include "platform/graph.h"
#include "platform/settings.h"
#include "platform/thread.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// ---------------------------------------------------------------- fatal report

namespace {
ReportHook gHook = nullptr;
void (*gAfterPrint)() = nullptr;
// The thread that is showing a report (0 none). Reports from other threads wait behind it.
std::atomic<unsigned long> gReportOwner{0};
}  // namespace

ReportHook SYS_getreporthook() { return gHook; }
void SYS_setreporthook(ReportHook hook) { gHook = hook; }
void SYS_setafterprint(void (*routine)()) { gAfterPrint = routine; }
void SYS_setreportdefault() { gPlatform.report = &SYS_abort; }

int SYS_reportenter() {
  const unsigned long self = THREAD_currentid();
  unsigned long expected = 0;
  if (gReportOwner.compare_exchange_strong(expected, self)) return 0;
  // A failed exchange has stored the current owner in expected, so this tells a nested report on
  // the same thread from one on another thread.
  if (expected == self) return 1;
  // Another thread is reporting and will end the process: this caller must not go on.
  for (;;) pause();
}

void SYS_reportleave() { gReportOwner.store(0); }

void SYS_reportexit() {
  // _exit does not flush stdio, so buffered output has to go out before the branch below.
  std::fflush(nullptr);
  PRINTFILE_close();
  // With null, THREAD_iscurrent asks whether this is the main thread.
  if (THREAD_iscurrent(nullptr)) std::exit(kSysExitFailure);
  _exit(kSysExitFailure);
}

// Text beyond 511 characters is cut, and a null format reports an empty text. The claim is taken
// before the hook runs, so a hook that calls SYS_abort itself gets 1 back instead of recursing.
int SYS_abort(const char* format, ...) {
  if (SYS_reportenter()) return 1;
  char text[512] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  if (gHook && gHook(text) == 0) {
    // A cancelled report must give up its claim, or the next report on this thread would count as
    // nested and other threads would block for ever.
    SYS_reportleave();
    return 0;
  }
  char caption[128];
  if (gPlatform.showPosition && gReportFile)
    std::snprintf(caption, sizeof caption, "Abort from file \"%s\", line %d", gReportFile, gReportLine);
  else
    std::snprintf(caption, sizeof caption, "Abort Message");
  SYS_reportfinish(text, caption, host::kMbOkCancel | host::kMbIconError | host::kMbSystemModal, nullptr);
}

void SYS_reportfinish(const char* text, const char* caption, unsigned boxFlags, void (*step)(int)) {
  // The callback may hand back a lock, which stays held through the box and the printing and is
  // left just before the end.
  CRITSECT* held = gPlatform.prepareCallback ? gPlatform.prepareCallback() : nullptr;
  if (gPlatform.beforeBoxCallback) gPlatform.beforeBoxCallback();
  if (step) step(5);
  if (host::WindowThread* window = GRAPH_host()) window->ShowCursor(true);
  host::MessageBox(text, caption, boxFlags);
  if (step) step(6);
  if (gPlatform.printOnAbort && gAfterPrint) {
    PRINT_printf(2, "%s\n  %s", caption, text);
    gAfterPrint();
  }
  if (step) step(7);
  if (held) CRITSECT_leave(held);
  if (step) step(8);
  SYS_reportexit();
}

// ---------------------------------------------------------------- shutdown routines

namespace {
ExitRoutine gExit[kExitSlots];
}

// The whole table is searched before a slot is taken, so a routine already present is not added
// twice even when a lower slot is free. With all 64 slots taken the routine is not kept.
void SYS_atexit(ExitRoutine routine) {
  int freeSlot = -1;
  for (int i = 0; i < kExitSlots; ++i) {
    if (gExit[i] == routine) return;
    if (!gExit[i] && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot >= 0) gExit[freeSlot] = routine;
}

int SYS_removeexit(ExitRoutine routine) {
  for (int i = 0; i < kExitSlots; ++i)
    if (gExit[i] == routine) {
      gExit[i] = nullptr;
      return i;
    }
  return kExitSlots;
}

// Runs from the highest slot down: routines in slots 0, 1 and 2 run as 2, 1, 0. A slot freed by
// SYS_removeexit is filled again first, so this is not strictly the reverse of registration.
void SYS_runexit() {
  for (int i = kExitSlots - 1; i >= 0; --i) {
    ExitRoutine r = gExit[i];
    // Cleared before the call, so a routine that itself leads back here is not run a second time.
    gExit[i] = nullptr;
    if (r) r();
  }
}

void SYS_exit() { SYS_exitstatus(0); }

void SYS_exitstatus(int status) {
  SYS_runexit();
  std::fflush(nullptr);
  std::exit(status);
}

// ---------------------------------------------------------------- print routes

namespace {
struct Channel {
  char name[32];
  unsigned flags;  // bit 0 on, bit 1 a channel of the library
};
struct Device {
  char name[32];
  PrintDevice routine;
  unsigned flags;
};
Channel gChannel[kPrintChannels];
Device gDevice[kPrintDevices];
bool gPrintReady = false;
int gPrintFile = -1;

// The debugger device passes whole lines on; a line longer than the buffer goes out in pieces.
char gDebugLine[1024];
// Characters held in gDebugLine; an unfinished line stays there between calls until its newline
// comes.
size_t gDebugUsed = 0;

int ConsoleDevice(int, const char* text) {
  std::printf("%s", text);
  return 0;
}

int DebuggerDevice(int, const char* text) {
  for (const char* p = text; *p; ++p) {
    gDebugLine[gDebugUsed++] = *p;
    // Stops at 1023 characters to leave room for the terminating zero.
    if (*p == '\n' || gDebugUsed == sizeof gDebugLine - 1) {
      gDebugLine[gDebugUsed] = 0;
      host::DebugOutput(gDebugLine);
      gDebugUsed = 0;
    }
  }
  return 0;
}

// The position is the channel number. Channels from 16 up start without a name, so no environment
// word matches them until PRINT_namechannel.
const char* const kLibraryChannels[16] = {"all",  "real",  "alert", "general", "memory", "connection",
                                          "graphics", "file", "input", "system", "3d", "font",
                                          "codec", "math",  "ozgl",  "capture"};

void SetName(char (&dst)[32], const char* name) { std::snprintf(dst, sizeof dst, "%s", name ? name : ""); }

size_t SharedPrefix(const char* a, const char* b) {
  size_t n = 0;
  while (a[n] && b[n] && std::tolower(static_cast<unsigned char>(a[n])) == std::tolower(static_cast<unsigned char>(b[n])))
    ++n;
  return n;
}

// Applies an environment list: words switch the best-matching entry on, or off with a leading
// '-' (or '!' where allowed).
template <typename Entry, size_t N, typename Switch>
void ApplyList(const char* variable, Entry (&table)[N], const char* separators, const char* offMarks, Switch set) {
  const char* value = std::getenv(variable);
  if (!value) return;
  char list[256];
  size_t len = 0;
  // A lower-case copy, cut at 255 characters, because strtok writes into the string it splits.
  for (; value[len] && len < sizeof list - 1; ++len) list[len] = static_cast<char>(std::tolower(static_cast<unsigned char>(value[len])));
  list[len] = 0;
  for (char* word = std::strtok(list, separators); word; word = std::strtok(nullptr, separators)) {
    unsigned on = 1;
    if (std::strchr(offMarks, word[0])) {
      on = 0;
      ++word;
    }
    size_t best = 0;
    int which = -1;
    for (size_t i = 0; i < N; ++i) {
      size_t n = SharedPrefix(word, table[i].name);
      // Only a longer match replaces the best, so a tie goes to the lower index: "al" shares two
      // letters with both "all" and "alert" and picks "all". A word that shares no first letter
      // switches nothing.
      if (n > best) best = n, which = static_cast<int>(i);
    }
    if (which >= 0) set(which, on);
  }
}

// Channel 0 switches all channels, channel 1 those of the library, any other only itself.
void SwitchChannel(int channel, unsigned on) {
  for (int i = 0; i < kPrintChannels; ++i)
    if (channel == 0 || i == channel || (channel == 1 && (gChannel[i].flags & 2)))
      gChannel[i].flags = (gChannel[i].flags & ~1u) | on;
}

// The list is split at spaces, so the device "file log" is reached by the word "file".
void ApplyDevices() {
  ApplyList("PRINT_DEVICE", gDevice, " ,", "-",
            [](int i, unsigned on) { gDevice[i].flags = (gDevice[i].flags & ~1u) | on; });
}
void ApplyChannels() { ApplyList("PRINT_CHANNEL", gChannel, " ,;", "-!", SwitchChannel); }
}  // namespace

void PRINT_reset() {
  gPrintReady = false;
  std::memset(gChannel, 0, sizeof gChannel);
  std::memset(gDevice, 0, sizeof gDevice);
  PRINT_init();
}

// Fills the tables once, leaving channel 2 and the console on. The environment lists are not read
// here but by the calls that change a device or channel.
void PRINT_init() {
  if (gPrintReady) return;
  gPrintReady = true;
  for (auto& d : gDevice) d.flags = 0;
  for (int i = 4; i < kPrintDevices; ++i) gDevice[i] = Device{};
  SetName(gDevice[1].name, "console");
  gDevice[1].routine = ConsoleDevice;
  SetName(gDevice[2].name, "debugger");
  gDevice[2].routine = DebuggerDevice;
  SetName(gDevice[3].name, "file log");
  gDevice[3].routine = PRINTFILE_print;
  for (int i = 0; i < kPrintChannels; ++i) {
    if (i < 16) {
      SetName(gChannel[i].name, kLibraryChannels[i]);
      gChannel[i].flags = 2;
    } else {
      gChannel[i] = Channel{};
    }
  }
  gChannel[2].flags |= 1;
  gDevice[1].flags |= 1;
}

void PRINT_printf(int channel, const char* format, ...) {
  PRINT_init();
  if (channel < 0 || channel >= kPrintChannels || !(gChannel[channel].flags & 1)) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A device may be on without a routine, hence both tests.
  for (auto& d : gDevice)
    if ((d.flags & 1) && d.routine) d.routine(channel, text);
}

void PRINT_setdevice(int device, int on) {
  PRINT_init();
  if (device < 0 || device >= kPrintDevices || !gDevice[device].routine) return;
  gDevice[device].flags = (gDevice[device].flags & ~1u) | (on ? 1u : 0u);
  // Applied after the program's choice, so the environment wins: with PRINT_DEVICE set to
  // "-console", switching device 1 on leaves it off.
  ApplyDevices();
}

void PRINT_installdevice(int device, const char* name, PrintDevice routine) {
  PRINT_init();
  if (device < 0 || device >= kPrintDevices) return;
  SetName(gDevice[device].name, name);
  gDevice[device].routine = routine;
  ApplyDevices();
}

void PRINT_setchannel(int channel, int on) {
  PRINT_init();
  if (channel < 0 || channel >= kPrintChannels) return;
  SwitchChannel(channel, on ? 1u : 0u);
  ApplyChannels();
}

void PRINT_namechannel(int channel, const char* name) {
  PRINT_init();
  if (channel < 0 || channel >= kPrintChannels) return;
  SetName(gChannel[channel].name, name);
  // The new name may now match a word of the list that earlier fitted another entry or none.
  ApplyChannels();
}

int PRINT_isdeviceon(int device) {
  PRINT_init();
  return device >= 0 && device < kPrintDevices ? gDevice[device].flags & 1 : 0;
}

int PRINT_ischannelon(int channel) {
  PRINT_init();
  return channel >= 0 && channel < kPrintChannels ? gChannel[channel].flags & 1 : 0;
}

// Calls the routine directly, whether or not the device is on.
int PRINT_calldevice(int device, int a, const char* b) {
  PRINT_init();
  if (device < 0 || device >= kPrintDevices || !gDevice[device].routine) return 0;
  return gDevice[device].routine(a, b);
}

int PRINTFILE_open(const char* name) {
  // Needed before device 3 is switched on below, since a later first initialisation would clear
  // the flag again.
  PRINT_init();
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    host::DebugOutput(std::string("Failed to open ") + name + " for writing.\n");
    return 0;
  }
  // The old log is closed only once the new one is open, so a failed open leaves the old one in
  // use.
  if (gPrintFile >= 0) ::close(gPrintFile);
  gPrintFile = fd;
  SYS_atexit(PRINTFILE_close);
  gDevice[3].flags |= 1;
  return 1;
}

// Harmless when no log is open, so both the report's end and the shutdown table may call it.
void PRINTFILE_close() {
  if (gPrintFile >= 0) ::close(gPrintFile);
  gPrintFile = -1;
  gDevice[3].flags &= ~1u;
}

int PRINTFILE_print(int, const char* text) {
  if (gPrintFile < 0) return 0;
  size_t len = std::strlen(text);
  ssize_t n = ::write(gPrintFile, text, len);
  // A short write counts as failed and is not retried. The message goes straight to the debugger,
  // as printing it could lead back into this device.
  if (n < 0 || static_cast<size_t>(n) != len) host::DebugOutput("PRINTFILE_print: write failed.\n");
  return 0;
}
