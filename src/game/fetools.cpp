/*
 * Helpers for menu screens: scaling between a 640x480 layout and the view, reading keys, disk and
 * file work, and formatting or comparing texts. Key reading runs from FeTools_ReadKey through
 * Complete, which gives each key one packed form, to repeat timing held in file-level state. File
 * searches share a single record, so one search runs at a time. Dates pass through Calendar before
 * they are printed, unless a language other than index 0 puts a marker in their place.
 */
#include "game/fetools.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "graphics/set3d.h"
#include "host/system.h"
#include "platform/file.h"
#include "platform/graph.h"
#include "platform/hlsfile.h"
#include "platform/key.h"
#include "render/screen.h"
#include "shell/clock.h"
#include "shell/mouse.h"
#include "shell/paths.h"
#include "game/platform.h"
#include "shell/textsys.h"

int32_t gFeNonEnglish = 0;

namespace {

int gWaitKey = 0;
bool gArrowKeysOff = false;
int32_t gScreenshotCounter = 0;

// The key reader's repeat state, in game-clock ticks.
uint32_t gLastKey = 0;
// The tick at which gLastKey was first taken; repeats leave it alone.
uint32_t gFirstTick = 0;
uint32_t gNextRepeat = 0;

// The one open search; its `search` member is non-null only while there is something to close.
FindRecord gFind{};

// Falls back to 640 for an empty view, which also keeps the division in FeTools_UnscaleX from
// dividing by zero.
int ViewWidth() {
  int x = 0, y = 0, w = 0, h = 0;
  Screen_GetViewRect(&x, &y, &w, &h);
  return w > 0 ? w : 640;
}
int ViewHeight() {
  int x = 0, y = 0, w = 0, h = 0;
  Screen_GetViewRect(&x, &y, &w, &h);
  return h > 0 ? h : 480;
}

// Character in the low 16 bits, scan code in the high 16, the same layout FeTools_ReadKey takes
// apart from GRAPH_getkey.
constexpr uint32_t Key(uint32_t character, uint32_t scan) { return character | scan << 16; }

// A key given with only one half gets the other.
uint32_t Complete(uint32_t character, uint32_t scan) {
  // Character and scan code of the same key. Both (0x4800, 0) and (0, 200) come out as (0x4800,
  // 200), so callers and the repeat test can compare whole values.
  static const uint32_t kPairs[][2] = {{13, 28}, {27, 1}, {0x4800, 200}, {0x4B00, 203}, {0x4D00, 205}, {0x5000, 208}};
  for (const auto& p : kPairs) {
    if (character == p[0] && scan == 0) scan = p[1];
    if (scan == p[1] && character == 0) character = p[0];
  }
  return Key(character, scan);
}

uint32_t ClockTicks() { return gClock128.load(); }

// The date and time the texts show: universal time moved to local time when asked.
std::tm Calendar(int year, int month, int day, int hour, int minute, uint32_t flags) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  // The parts are read as universal time here, and localtime_r rewrites them all, the daylight
  // flag included. kFeTimeNoZone overrides kFeTimeToLocal.
  if ((flags & kFeTimeToLocal) && !(flags & kFeTimeNoZone)) {
    const time_t instant = timegm(&t);
    localtime_r(&instant, &t);
  } else {
    // Normalised as given, with the zone's daylight flag for that local time.
    std::tm local = t;
    // mktime adjusts its argument, so it gets a copy: t keeps the figures as given and takes only
    // the daylight flag.
    mktime(&local);
    t.tm_isdst = local.tm_isdst;
  }
  return t;
}

// Only English texts are written; other languages get a marker that they still need their texts.
const char* LanguageMarker() {
  const int language = Paths_LanguageIndex();
  if (language > 6) return "LANGUAGE!!!";
  return language != 0 ? "LOCALIZE!!!" : nullptr;
}

// The first differing element decides, so the most significant part must come first.
int CompareTriples(const int a[3], const int b[3]) {
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- screen and input

int FeTools_ScaleX(int value) { return value * ViewWidth() / 640; }
int FeTools_ScaleY(int value) { return value * ViewHeight() / 480; }
// Both directions multiply before dividing and drop the fraction, so a round trip can lose a unit:
// at a view height of 600, 101 scales to 126 and comes back as 100.
int FeTools_UnscaleX(int value) { return value * 640 / ViewWidth(); }
int FeTools_UnscaleY(int value) { return value * 480 / ViewHeight(); }

void FeTools_ReadMouse(int32_t* x, int32_t* y, int32_t* buttons, int32_t* wheel) {
  Input_ReadMouse(buttons, x, y, wheel);
}

void FeTools_SetWaitKey(int key) {
  gWaitKey = key;
  KEY_flush();
}
int FeTools_WaitKey() { return gWaitKey; }

void FeTools_ArrowKeysOff() { gArrowKeysOff = true; }
void FeTools_ArrowKeysOn() { gArrowKeysOff = false; }

// Takes the language at the moment of the call; a later change of language needs another call.
void FeTools_SetNonEnglish() { gFeNonEnglish = Paths_LanguageIndex() != 0; }

// Takes at most one key per call and returns 0 for none. A mouse click reported as 13 returns at
// once as Enter, without touching the key queue or the repeat state.
uint32_t FeTools_ReadKey(int repeat) {
  FeTools_Screenshot();
  if (Mouse_ClickAsKey() == 13) return Key(13, 28);
  const uint32_t entry = GRAPH_getkey();
  if (!entry) return 0;
  const uint32_t character = entry & 0xFFFF, scan = entry >> 16;
  // Character 27 belongs to scan 1 in the pair table; from scan 26 it would pass for Escape with a
  // caller that looks only at the character.
  if ((scan == 26 && character == 27) || (scan == 14 && character == 127)) return 0;
  if (gArrowKeysOff && (scan == 200 || scan == 203 || scan == 205 || scan == 208)) return 0;
  const uint32_t key = Complete(character, scan);
  if (!repeat) return key;

  const uint32_t now = ClockTicks();
  const uint32_t lastCharacter = gLastKey & 0xFFFF;
  // Enter and Escape do not repeat: after one of them, the same character again, or another key
  // while it is still down, is dropped along with the queue.
  if ((lastCharacter == 13 || lastCharacter == 27) &&
      ((key & 0xFFFF) == lastCharacter || KEY_isdown(static_cast<int>(gLastKey >> 16)))) {
    KEY_flush();
    return 0;
  }
  if (key == gLastKey) {
    // A key taken at tick 1000 first repeats at 1061, which sets the next limit to 1076, so the
    // following repeat comes at 1077 or later. The signed difference keeps this right when the
    // tick counter wraps.
    if (now - gFirstTick < 45 || static_cast<int32_t>(now - gNextRepeat) <= 0) return 0;
    gNextRepeat = now + 15;
    return key;
  }
  gLastKey = key;
  gFirstTick = now;
  gNextRepeat = now + 60;
  return key;
}

// ---------------------------------------------------------------- disk and files

int FeTools_DiskFree(int drive, tFeDiskFree* record) {
  if (!record) return -1;
  *record = {};
  char root[8] = ".";
  // Drive 1 is A, so 3 gives "C:\"; a number outside 1..26 leaves ".", the current directory.
  if (drive >= 1 && drive <= 26) std::snprintf(root, sizeof root, "%c:\\", 'A' + drive - 1);
  uint64_t bytes = 0;
  if (!host::DiskFreeBytes(FILE_hostpath(root), bytes)) return -1;
  // Clusters of one 512-byte sector.
  record->freeClusters = bytes / 512;
  // The division rounds down: 1300 free bytes give 2 clusters, a product of 1024, so the record
  // never promises more than there is.
  record->bytesPerSector = 512;
  record->sectorsPerCluster = 1;
  return 0;
}

// Asks about the current directory's disk; a failed query counts as no space.
int FeTools_HasFreeSpace(uint64_t bytes) {
  tFeDiskFree d{};
  if (FeTools_DiskFree(0, &d) != 0) return 0;
  // 64 bits: a 32-bit product wraps on any disk of 4 GB or more free.
  const uint64_t free = d.freeClusters * d.bytesPerSector * d.sectorsPerCluster;
  return free >= bytes ? 1 : 0;
}

void FeTools_Screenshot() {
  if (KEY_isdown(56) && KEY_isdown(25)) FeTools_ScreenshotNow();
}

int FeTools_ScreenshotNow() {
  char name[1024];
  if (!FeTools_ScreenshotPath(&gScreenshotCounter, name, sizeof name)) return 0;
  const int written = Screen_SaveScreenshot(name, nullptr);
  // The window hook is optional and runs whether or not the save worked; the result is already
  // held in `written`.
  if (PELTRO_window) PELTRO_window(1);
  return written ? 1 : 0;
}

// `size` is the whole buffer. Without room for the backslash and the terminator the path stays as
// it is: "abc" in 4 bytes is unchanged. An empty path becomes a lone backslash.
void FeTools_AddBackslash(char* path, size_t size) {
  const size_t n = strnlen(path, size);
  if (n > 0 && path[n - 1] == '\\') return;
  if (n + 1 < size) {
    path[n] = '\\';
    path[n + 1] = 0;
  }
}

// Returns 0 when copied, -1 when either file cannot be opened and 1 when a write fails, which
// leaves a partial destination behind. The source is opened first, so a missing one does not
// truncate an existing destination.
int FeTools_CopyFile(const char* destination, const char* source) {
  std::FILE* in = std::fopen(FILE_hostpath(source).c_str(), "rb");
  if (!in) return -1;
  std::FILE* out = std::fopen(FILE_hostpath(destination).c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return -1;
  }
  char block[512];
  int result = 0;
  for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) {
    if (std::fwrite(block, 1, n, out) != n) {
      result = 1;
      break;
    }
  }
  std::fclose(in);
  // A write that fails only when the file is closed is a short write too.
  if (std::fclose(out) != 0) result = 1;
  return result;
}

// Folders are skipped. The name belongs to the shared gFind, so copy it before the next find call.
const char* FeTools_FindFirst(const char* pattern) {
  FeTools_EndFind();
  if (!pattern || !FILE_findfirst(pattern, &gFind)) return nullptr;
  if (!(gFind.attributes & kFindFolder)) return gFind.name;
  return FeTools_FindNext();
}

const char* FeTools_FindNext() {
  if (!gFind.search) return nullptr;
  while (FILE_findnext(&gFind))
    if (!(gFind.attributes & kFindFolder)) return gFind.name;
  FeTools_EndFind();
  return nullptr;
}

// Clearing the record makes a second call do nothing. A caller that stops before FeTools_FindNext
// returns null can close its search here.
void FeTools_EndFind() {
  if (gFind.search) FILE_findclose(&gFind);
  gFind = {};
}

time_t FeTools_FileTime(const char* path) {
  struct stat s{};
  if (!path || ::stat(FILE_hostpath(path).c_str(), &s) != 0) return 0;
  return s.st_mtime;
}

// A file that cannot be read has time 0 and so counts as older than one with a later time; equal
// times, or two missing files, give 0.
int FeTools_IsOlder(const char* a, const char* b) { return FeTools_FileTime(a) < FeTools_FileTime(b) ? 1 : 0; }

// ---------------------------------------------------------------- texts

void FeTools_FormatDateParts(char* date, char* time, int year, int month, int day, int hour, int minute,
                             uint32_t flags) {
  // Either output may be null; one that is given needs 32 bytes.
  if (const char* marker = LanguageMarker()) {
    if (date) std::snprintf(date, 32, "%s", marker);
    if (time) std::snprintf(time, 32, "%s", marker);
    return;
  }
  const std::tm t = Calendar(year, month, day, hour, minute, flags);
  if (date) {
    if (flags & kFeDateMonthName) {
      static const char* const kMonths[12] = {"kTxtJanuary", "kTxtFebruary", "kTxtMarch",     "kTxtApril",
                                              "kTxtMay",     "kTxtJune",     "kTxtJuly",      "kTxtAugust",
                                              "kTxtSeptember", "kTxtOctober", "kTxtNovember", "kTxtDecember"};
      const char* name = TextSys_FindText(kMonths[t.tm_mon], nullptr);
      if (!name) name = "";
      // The short form cuts the name to three letters: "January" gives "Jan 5, 2024".
      std::snprintf(date, 32, (flags & kFeDateLong) ? "%s %d, %4d" : "%-3.3s %d, %4d", name, t.tm_mday,
                    t.tm_year + 1900);
    } else if (flags & kFeDateLong) {
      std::snprintf(date, 32, "%d/%d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    } else {
      char yy[4];
      std::snprintf(yy, sizeof yy, "%02d", (t.tm_year + 1900) % 100);
      std::snprintf(date, 32, "%d/%d/%s", t.tm_mon + 1, t.tm_mday, yy);
    }
  }
  if (time) {
    char clock[16];
    if (flags & kFeTime24) {
      std::snprintf(clock, sizeof clock, "%02d:%02d", t.tm_hour, t.tm_min);
    } else {
      // Hour 0 shows as 12am, 12 as 12pm and 13 as 1pm.
      const int h12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
      std::snprintf(clock, sizeof clock, "%d:%02d%s", h12, t.tm_min, t.tm_hour < 12 ? "am" : "pm");
    }
    if (flags & kFeTimeNoZone) {
      std::snprintf(time, 32, "%s", clock);
    } else {
      // The zone's name in effect at that time (daylight or standard).
      tzset();
      std::snprintf(time, 32, "%s %s", clock, tzname[t.tm_isdst > 0 ? 1 : 0]);
    }
  }
}

void FeTools_FormatDateTime(char* text, int year, int month, int day, int hour, int minute, uint32_t flags) {
  // Two texts of up to 31 characters, a space and the terminator exactly fill the 64 bytes `text`
  // must have.
  char date[32], time[32];
  FeTools_FormatDateParts(date, time, year, month, day, hour, minute, flags);
  if (flags & kFeTimeFirst)
    std::snprintf(text, 64, "%s %s", time, date);
  else
    std::snprintf(text, 64, "%s %s", date, time);
}

// Leading zero units are left out: 45 gives "45sec", 125 gives "2min, 5sec" and 3600 gives "1hrs,
// 0min, 0sec". `text` needs 64 bytes.
void FeTools_FormatDuration(char* text, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  if (d == 0 && h == 0 && m == 0) {
    std::snprintf(text, 64, "%dsec", static_cast<int>(s));
    return;
  }
  int n = 0;
  if (d > 0) n += std::snprintf(text + n, 64 - n, "%ddays, ", static_cast<int>(d));
  if (d > 0 || h > 0 || m == 0) n += std::snprintf(text + n, 64 - n, "%dhrs, ", static_cast<int>(h));
  n += std::snprintf(text + n, 64 - n, "%dmin, ", static_cast<int>(m));
  std::snprintf(text + n, 64 - n, "%dsec", static_cast<int>(s));
}

const char* FeTools_FormatAmount(int64_t value, int currency) {
  // Each call overwrites this buffer, so use or copy one result before asking for the next.
  static char text[40];
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[40];
  int n = 0;
  int group = 0;
  do {
    // Digits are gathered lowest first and reversed below. The comma waits until a fourth digit is
    // certain, so 123 gets none and 1234 becomes "1,234".
    if (group == 3) {
      digits[n++] = ',';
      group = 0;
    }
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++group;
  } while (magnitude);
  int k = 0;
  if (value < 0) text[k++] = '-';
  if (currency) text[k++] = '$';
  while (n > 0) text[k++] = digits[--n];
  text[k] = 0;
  return text;
}

int FeTools_CompareDates(const char* a, const char* b) {
  int x[3] = {}, y[3] = {};  // month, day, year
  std::sscanf(a ? a : "", "%d/%d/%d", &x[0], &x[1], &x[2]);
  std::sscanf(b ? b : "", "%d/%d/%d", &y[0], &y[1], &y[2]);
  // Reordered to year, month, day, so 12/31/1999 sorts before 1/1/2000. Parts that cannot be read
  // stay 0.
  const int p[3] = {x[2], x[0], x[1]}, q[3] = {y[2], y[0], y[1]};
  return CompareTriples(p, q);
}

int FeTools_CompareTimes(const char* a, const char* b) {
  int x[3] = {}, y[3] = {};
  std::sscanf(a ? a : "", "%d:%d:%d", &x[0], &x[1], &x[2]);
  std::sscanf(b ? b : "", "%d:%d:%d", &y[0], &y[1], &y[2]);
  return CompareTriples(x, y);
}

// Null or unreadable text counts as 0. Values are compared as floats, so whole numbers above
// 16777216 can differ and still compare equal.
int FeTools_CompareNumbers(const char* a, const char* b) {
  float x = 0, y = 0;
  if (!a || std::sscanf(a, "%f", &x) != 1) x = 0;
  if (!b || std::sscanf(b, "%f", &y) != 1) y = 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}
