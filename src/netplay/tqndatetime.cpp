/*
 * Converts a point in time, held as a 32-bit count of seconds, to and from local calendar fields,
 * a 7-byte packed form and fixed-width text. Reading goes through Fields. Constructing, unpacking,
 * setting and adding end in Store, where mktime folds out-of-range fields into a real date;
 * SetToToday does its own conversion. The results depend on the time zone of the process.
 */
#include "netplay/tqndatetime.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Field texts into the caller's buffer of `size` bytes, cut to fit.
void Text(char* buffer, size_t size, const char* format, ...) {
  va_list a;
  va_start(a, format);
  std::vsnprintf(buffer, size, format, a);
  va_end(a);
}
}  // namespace

std::tm TQNDateTime::Fields() const {
  std::time_t t = seconds;
  std::tm f{};
  localtime_r(&t, &f);
  return f;
}

// Returns 1, or 0 with `seconds` unchanged when mktime reports failure.
int TQNDateTime::Store(std::tm& fields) {
  std::time_t t = std::mktime(&fields);
  if (t == std::time_t(-1)) return 0;
  seconds = int32_t(t);
  return 1;
}

// Reads the fields, applies one change and stores them again. Adding a month to 31 January gives
// 31 February, which mktime turns into 3 March, or 2 March in a leap year.
template <class Change>
int TQNDateTime::Modify(Change change) {
  std::tm f = Fields();
  change(f);
  return Store(f);
}

TQNDateTime::TQNDateTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm f{};
  f.tm_year = year - 1900;
  f.tm_mon = month - 1;
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies on that date.
  f.tm_isdst = -1;
  Store(f);
}

int TQNDateTime::SetFromPacked(const uint8_t p[7]) {
  std::tm f{};
  // Century and year of century are stored plus 100, and hour, minute and second plus 1. The bytes
  // 120, 124, 3, 15, 15, 31, 6 give 20 * 100 + 24 = 2024, so 15 March 2024, 14:30:05.
  f.tm_year = (p[0] - 100) * 100 + (p[1] - 100) - 1900;
  f.tm_mon = p[2] - 1;
  f.tm_mday = p[3];
  f.tm_hour = p[4] - 1;
  f.tm_min = p[5] - 1;
  f.tm_sec = p[6] - 1;
  f.tm_isdst = -1;
  return Store(f);
}

// Exact inverse of SetFromPacked's offsets; midnight is stored as 1, 1, 1.
void TQNDateTime::ToPacked(uint8_t p[7]) const {
  std::tm f = Fields();
  int year = f.tm_year + 1900;
  p[0] = uint8_t(year / 100 + 100);
  p[1] = uint8_t(year % 100 + 100);
  p[2] = uint8_t(f.tm_mon + 1);
  p[3] = uint8_t(f.tm_mday);
  p[4] = uint8_t(f.tm_hour + 1);
  p[5] = uint8_t(f.tm_min + 1);
  p[6] = uint8_t(f.tm_sec + 1);
}

std::time_t TQNDateTime::SetToToday() {
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  std::tm f{};
  f.tm_year = today.tm_year;
  f.tm_mon = today.tm_mon;
  f.tm_mday = today.tm_mday;
  f.tm_isdst = 0;  // standard time assumed, corrected below
  std::time_t t = std::mktime(&f);
  // In summer, midnight standard time comes back from mktime as 01:00 with tm_isdst set; taking
  // off 3600 seconds gives local midnight.
  if (f.tm_isdst > 0) t -= 3600;
  seconds = int32_t(t);
  return t;
}

// Here and below, the sizes count the closing NUL, and the caller's buffer must be that large. The
// remainder keeps the year within four digits.
void TQNDateTime::YearText(char* b) const { Text(b, 5, "%4.4d", Year() % 10000); }
void TQNDateTime::MonthText(char* b) const { Text(b, 3, "%2.2d", Month()); }
void TQNDateTime::DayText(char* b) const { Text(b, 3, "%2.2d", Day()); }
void TQNDateTime::HourText(char* b) const { Text(b, 3, "%2.2d", Hour()); }
void TQNDateTime::MinuteText(char* b) const { Text(b, 3, "%2.2d", Minute()); }
void TQNDateTime::SecondText(char* b) const { Text(b, 3, "%2.2d", Second()); }

void TQNDateTime::DateText(char* b) const {
  std::tm f = Fields();
  Text(b, 11, "%2.2d/%2.2d/%4.4d", f.tm_mon + 1, f.tm_mday, (f.tm_year + 1900) % 10000);
}

void TQNDateTime::TimeText(char* b) const {
  std::tm f = Fields();
  Text(b, 9, "%2.2d:%2.2d:%2.2d", f.tm_hour, f.tm_min, f.tm_sec);
}

void TQNDateTime::DateTimeText(char* b) const {
  char date[11], time[9];
  DateText(date);
  TimeText(time);
  // 10 characters of date, 3 of separator and 8 of time make 21, plus the NUL.
  Text(b, 22, "%s - %s", date, time);
}

// Setters take calendar values and shift them to tm's offsets. Values out of range carry over:
// SetMonth(13) gives January of the next year.
int TQNDateTime::SetYear(int v) { return Modify([v](std::tm& f) { f.tm_year = v - 1900; }); }
int TQNDateTime::SetMonth(int v) { return Modify([v](std::tm& f) { f.tm_mon = v - 1; }); }
int TQNDateTime::SetDay(int v) { return Modify([v](std::tm& f) { f.tm_mday = v; }); }
int TQNDateTime::SetHour(int v) { return Modify([v](std::tm& f) { f.tm_hour = v; }); }
int TQNDateTime::SetMinute(int v) { return Modify([v](std::tm& f) { f.tm_min = v; }); }
int TQNDateTime::SetSecond(int v) { return Modify([v](std::tm& f) { f.tm_sec = v; }); }
int TQNDateTime::AddYears(int n) { return Modify([n](std::tm& f) { f.tm_year += n; }); }
int TQNDateTime::AddMonths(int n) { return Modify([n](std::tm& f) { f.tm_mon += n; }); }
int TQNDateTime::AddDays(int n) { return Modify([n](std::tm& f) { f.tm_mday += n; }); }
int TQNDateTime::AddHours(int n) { return Modify([n](std::tm& f) { f.tm_hour += n; }); }
int TQNDateTime::AddMinutes(int n) { return Modify([n](std::tm& f) { f.tm_min += n; }); }
int TQNDateTime::AddSeconds(int n) { return Modify([n](std::tm& f) { f.tm_sec += n; }); }
