// Fatal reports, shutdown routines and print routes.
#pragma once
#include <cstdint>
// The system call numbers name one of them SYS_exit; the platform's SYS_exit takes the name, so
// the header is read here first and the number's macro dropped.
#include <sys/syscall.h>
#undef SYS_exit

// ---- Fatal report ----
// Formats the report, lets the hook chain cancel it, shows the box and ends the process.
// Returns 0 when a hook cancelled the report and 1 when called again on the thread that is
// already reporting; a second report from another thread never returns.
int SYS_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SYS_setreportdefault();

// Returns 0 to cancel a report. Installers keep the previous hook and call it from theirs.
using ReportHook = int (*)(const char* text);
ReportHook SYS_getreporthook();
void SYS_setreporthook(ReportHook hook);
// Called after the abort text was printed (print-on-abort switch on).
void SYS_setafterprint(void (*routine)());

// For report routines of their own (the game's): claims the report. 0 when this thread may go
// on with it, 1 when it is already reporting (a report from inside a report); a caller on any
// other thread blocks here until the process ends.
int SYS_reportenter();
// Releases the claim after a cancelled report.
void SYS_reportleave();
// Ends the process after a report, with the failure status: flushes the logs, runs the shutdown
// routines and exit handlers on the main thread; any other thread ends the process without them.
[[noreturn]] void SYS_reportexit();
// The steps of a report after its hooks: the prepare and before-box callbacks, the box (with the
// cursor shown), print-on-abort, leaving the prepared lock and the end. `step`, when given, is
// told 5, 6, 7 and 8 as each is done.
[[noreturn]] void SYS_reportfinish(const char* text, const char* caption, unsigned boxFlags, void (*step)(int));

// ---- Shutdown routines ----
using ExitRoutine = void (*)();
constexpr int kExitSlots = 64;
void SYS_atexit(ExitRoutine routine);
int SYS_removeexit(ExitRoutine routine);  // slot, or 64 when absent
void SYS_runexit();
// Runs the shutdown routines and ends the process with exit status 0.
[[noreturn]] void SYS_exit();
// The same with another exit status: the process ends because something failed (a fatal report,
// a start-up that could not go on), which the launcher and scripts must be able to tell.
[[noreturn]] void SYS_exitstatus(int status);
constexpr int kSysExitFailure = 1;

// ---- Print routes ----
using PrintDevice = int (*)(int channel, const char* text);
constexpr int kPrintChannels = 64;
constexpr int kPrintDevices = 8;
void PRINT_init();
void PRINT_printf(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_setdevice(int device, int on);
void PRINT_installdevice(int device, const char* name, PrintDevice routine);
void PRINT_setchannel(int channel, int on);
void PRINT_namechannel(int channel, const char* name);
int PRINT_isdeviceon(int device);
int PRINT_ischannelon(int channel);
int PRINT_calldevice(int device, int a, const char* b);

int PRINTFILE_open(const char* name);  // 1 when opened
void PRINTFILE_close();
int PRINTFILE_print(int channel, const char* text);

// Restores the print tables to their first-use state (tests).
void PRINT_reset();
