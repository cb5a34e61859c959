// Small services of the front end: coordinates scaled between the 640 x 480 page layout and the
// view, disk-space queries, numbered screenshots in the desktop folder, a key reader with its own
// repeat timing, date, time, duration and amount texts with their comparisons for sorting, file
// copy, search and age, and opening a web address in the user's browser. Main thread only; the
// texts come back in static buffers valid until the next call of the same kind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "shell/fetools.h"

// ---- Screen and input ----
int FeTools_ScaleX(int value);
int FeTools_ScaleY(int value);
int FeTools_UnscaleX(int value);
int FeTools_UnscaleY(int value);
// The front-end mouse read; any pointer may be null.
void FeTools_ReadMouse(int32_t* x, int32_t* y, int32_t* buttons, int32_t* wheel);
// Remembers the key and empties the window's key queue.
void FeTools_SetWaitKey(int key);
int FeTools_WaitKey();
void FeTools_ArrowKeysOff();
void FeTools_ArrowKeysOn();
// One key as character | scan code << 16, 0 for none. A pending left click is Enter. With
// repeat, a held key comes again 60 game-clock ticks after it first came, then every 15.
uint32_t FeTools_ReadKey(int repeat);
// The front end's "not English" flag follows the language index.
void FeTools_SetNonEnglish();
extern int32_t gFeNonEnglish;

// ---- Disk and files ----
// Free space of a drive (0: the current folder's; every drive letter names the one file tree
// here) as the free clusters, bytes per sector and sectors per cluster; answers 0, or -1 when
// the file system cannot be asked (the record is then zero).
struct tFeDiskFree {
  uint64_t freeClusters;
  uint32_t bytesPerSector;
  uint32_t sectorsPerCluster;
};
int FeTools_DiskFree(int drive, tFeDiskFree* record);
// 1 when the current folder's file system has at least that many bytes free (counted in 64 bits).
int FeTools_HasFreeSpace(uint64_t bytes);
// With Alt and P held, a screenshot.
void FeTools_Screenshot();
// The whole screen to the next free "Quelm<nn>.bmp" of the desktop folder; 0 when there is no
// desktop folder or the picture could not be written.
int FeTools_ScreenshotNow();
// Appends "\" unless the path ends with one; the buffer holds `size` bytes.
void FeTools_AddBackslash(char* path, size_t size);
// 0 copied, -1 a file did not open, 1 a short write.
int FeTools_CopyFile(const char* destination, const char* source);
// Names of the files (not folders) matching the pattern; null at the end.
const char* FeTools_FindFirst(const char* pattern);
const char* FeTools_FindNext();
void FeTools_EndFind();
// Last-write time, 0 when the file does not open.
time_t FeTools_FileTime(const char* path);
int FeTools_IsOlder(const char* a, const char* b);

// ---- Texts ----
enum : uint32_t {
  kFeDateMonthName = 0x100,   // the month's name, three letters unless with kFeDateLong
  kFeDateLong = 0x200,        // whole month name, or four-digit year
  kFeTime24 = 0x100000,
  kFeTimeNoZone = 0x200000,   // no zone name; with it the time is never moved to local time
  kFeTimeToLocal = 0x400000,  // the given time is universal time
  kFeTimeFirst = 1,           // FeTools_FormatDateTime: the time before the date
};
// `text` holds at least 64 bytes.
void FeTools_FormatDateTime(char* text, int year, int month, int day, int hour, int minute, uint32_t flags);
// Either buffer may be null; each holds at least 32 bytes.
void FeTools_FormatDateParts(char* date, char* time, int year, int month, int day, int hour, int minute,
                             uint32_t flags);
// A span of seconds as days, hours, minutes and seconds; `text` holds at least 64 bytes.
void FeTools_FormatDuration(char* text, int64_t seconds);
const char* FeTools_FormatAmount(int64_t value, int currency);
int FeTools_CompareDates(const char* a, const char* b);
int FeTools_CompareTimes(const char* a, const char* b);
int FeTools_CompareNumbers(const char* a, const char* b);
