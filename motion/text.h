// Small text and time helpers the motion files' readers (and --at) share.
#pragma once

#include <time.h>

#include <cctype>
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

}  // namespace motion
