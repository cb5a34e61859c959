// TQNDateTime: a point in time as seconds since 1970, read and changed in local time.
#pragma once
#include <cstdint>
#include <ctime>

// The whole state is one signed 32-bit count, which reaches to 19 January 2038 UTC. No calendar
// field is kept: each reader converts the count again, so a change to it shows at once in all of
// them.
class TQNDateTime {
 public:
  TQNDateTime() = default;
  explicit TQNDateTime(std::time_t t) : seconds(int32_t(t)) {}
  // Local calendar fields (month 1-12); daylight saving as the system decides.
  TQNDateTime(int year, int month, int day, int hour, int minute, int second);
  // The 7-byte packed form.
  explicit TQNDateTime(const uint8_t packed[7]) { SetFromPacked(packed); }

  int SetFromPacked(const uint8_t packed[7]);
  void ToPacked(uint8_t packed[7]) const;
  std::time_t SetToToday();

  // std::tm counts years from 1900 and months from 0: April 2002 is held as 102 and 3, and comes
  // back as 2002 and 4.
  int Year() const { return Fields().tm_year + 1900; }
  int Month() const { return Fields().tm_mon + 1; }
  int Day() const { return Fields().tm_mday; }
  int Hour() const { return Fields().tm_hour; }
  int Minute() const { return Fields().tm_min; }
  int Second() const { return Fields().tm_sec; }
  int DayOfYear() const { return Fields().tm_yday + 1; }

  // Buffers of at least 5 (year), 3 (fields), 11 (date), 9 (time) and 22 (date and time) bytes.
  void YearText(char* buffer) const;
  void MonthText(char* buffer) const;
  void DayText(char* buffer) const;
  void HourText(char* buffer) const;
  void MinuteText(char* buffer) const;
  void SecondText(char* buffer) const;
  void DateText(char* buffer) const;      // "03/04/2002"
  void TimeText(char* buffer) const;      // "05:06:07"
  void DateTimeText(char* buffer) const;  // "03/04/2002 - 05:06:07"

  int SetYear(int v);
  int SetMonth(int v);
  int SetDay(int v);
  int SetHour(int v);
  int SetMinute(int v);
  int SetSecond(int v);
  int AddYears(int n);
  int AddMonths(int n);
  int AddDays(int n);
  int AddHours(int n);
  int AddMinutes(int n);
  int AddSeconds(int n);

  // Two times compare by their counts, so neither the time zone nor daylight saving affects the
  // order.
  bool operator==(const TQNDateTime& o) const { return seconds == o.seconds; }
  bool operator!=(const TQNDateTime& o) const { return seconds != o.seconds; }
  bool operator<(const TQNDateTime& o) const { return seconds < o.seconds; }
  bool operator>(const TQNDateTime& o) const { return seconds > o.seconds; }
  bool operator<=(const TQNDateTime& o) const { return seconds <= o.seconds; }
  bool operator>=(const TQNDateTime& o) const { return seconds >= o.seconds; }
  // Here the count is widened to std::time_t, while the constructor narrows its argument to 32
  // bits. The constructor is explicit, so a plain std::time_t comes to these overloads.
  bool operator==(std::time_t t) const { return seconds == t; }
  bool operator!=(std::time_t t) const { return seconds != t; }
  bool operator<(std::time_t t) const { return seconds < t; }
  bool operator>(std::time_t t) const { return seconds > t; }
  bool operator<=(std::time_t t) const { return seconds <= t; }
  bool operator>=(std::time_t t) const { return seconds >= t; }

  int32_t seconds = 0;

 private:
  std::tm Fields() const;
  int Store(std::tm& fields);
  // Being private, this template needs its body only in the source that defines the members
  // calling it.
  template <class Change>
  int Modify(Change change);
};
