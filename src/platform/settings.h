// The platform settings record: one process-wide record that the program fills before REAL_init
// and that the platform's parts read and update (display mode, processor results, timer
// frequency, the report routine and its callbacks, the lock hook).
#pragma once
#include <cstdint>

struct CRITSECT;

// The fatal report routine: a format and its arguments (SYS_abort by default).
using ReportRoutine = int (*)(const char* format, ...);
// Called with 1 to take and 0 to release the platform's global lock.
using LockHook = void (*)(int take);
// Returns the lock the report must leave after its box (or null).
using PrepareCallback = CRITSECT* (*)();
using PlainCallback = void (*)();
using InputCallback = int (*)(int);

struct PlatformSettings {
  uintptr_t windowHandle = 0;  // non-zero once graphics are up
  uint32_t mouseState = 0;
  uint32_t keyboardState = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  uint32_t modeFlags = 9;
  uint32_t buffers = 2;
  uint32_t secondBuffer = 1;

  // Processor results (filled by CPU_detect).
  char vendor[16] = {};
  uint32_t isIntel = 0, isAMD = 0, isCyrix = 0, isCentaur = 0;
  uint32_t family = 0, model = 0, stepping = 0;
  uint32_t isPentium = 0, isP6 = 0;
  uint32_t hasMMX = 0, has3DNow = 0, hasSSE = 0, hasSSE2 = 0, hasMovNT = 0, hasCMOV = 0, hasTSC = 0;
  uint32_t processorCount = 1;
  uint32_t serial[3] = {};
  uint32_t clock = 0;
  uint32_t cpuDone = 0;

  uint32_t timerFrequency = 0;  // requested before TIMER_init, running after; 0 while stopped
  uint32_t printOnAbort = 0;
  uint32_t showPosition = 0;
  PrepareCallback prepareCallback = nullptr;
  PlainCallback beforeBoxCallback = nullptr;
  InputCallback mouseCallback = nullptr;
  InputCallback keyboardCallback = nullptr;
  ReportRoutine report = nullptr;  // SYS_abort when null
  uint32_t exitOnDuplicate = 1;
  LockHook lockHook = nullptr;  // a do-nothing hook when null
};

extern PlatformSettings gPlatform;

// The report position: stored just before a report so the report routine can name the source.
extern const char* gReportFile;
extern int gReportLine;

// Stores the report position and calls the installed report routine.
#define PLATFORM_REPORT(file, line, ...) \
  (gReportFile = (file), gReportLine = (line), PLATFORM_report()(__VA_ARGS__))
ReportRoutine PLATFORM_report();
