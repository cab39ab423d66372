// A UTC calendar time as seconds since 1970-01-01, for tests that name
// moments the way an ephemeris does.
#pragma once

#include <time.h>

namespace testing_support {

inline double utc(int y, int mo, int d, int h = 0, int mi = 0, double s = 0) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return static_cast<double>(timegm(&t)) + s;
}

}  // namespace testing_support
