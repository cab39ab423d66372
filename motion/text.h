// Small text and time helpers the motion files' readers (and --at) share,
// and the program's one reader of a whole number field and its one maker of
// UTC texts.
#pragma once

#include <time.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace motion {

// `s` without the white space at either end.
inline std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// The whole of `text` as one finite number, as strtod reads it: blanks
// before it allowed, nothing after it. False for an empty text, anything
// left over, or a number out of range (the motion files' fields, --exposure).
inline bool readWholeNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Days in `month` (1-12) of `year` in the Gregorian calendar.
inline int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Seconds since 1970-01-01 of a UTC calendar time (month 1-12); the
// fields are taken as given, checked by the caller.
inline double utcFromCalendar(int year, int month, int day, int hour, int minute, double second) {
  tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  return static_cast<double>(timegm(&when)) + second;
}

// strftime's `format` of the UTC calendar time at whole second
// `wholeSeconds` of Unix time: the one place the program's UTC texts (the
// motion lines, the run's "next at 23:15 UTC", the log's and the FITS
// header's ISO times) are made. A second the calendar cannot hold gives the
// format filled from zeroes ("1900-01-00 00:00:00") and `known` false.
inline std::string utcCalendarText(std::int64_t wholeSeconds, const char* format, bool* known = nullptr) {
  const time_t t = static_cast<time_t>(wholeSeconds);
  tm utc{};
  const bool held = gmtime_r(&t, &utc) != nullptr;
  if (!held) utc = tm{};
  if (known) *known = held;
  char text[80];
  if (std::strftime(text, sizeof text, format, &utc) == 0) return "";
  return text;
}

}  // namespace motion
