/*
 * Turns seconds since 1970 into the local time of day through localtime_r, or nullopt where that
 * fails, with one stateless object built at first use.
 */
#include "host/process/time_zone.h"

#include <time.h>

namespace host {

namespace {

class ZoneTime : public console::LocalTime {
 public:
  std::optional<console::WallClock> at(long calendarSeconds) const override {
    const time_t t = static_cast<time_t>(calendarSeconds);
    tm local{};
    if (!localtime_r(&t, &local)) return std::nullopt;
    return console::WallClock{local.tm_hour, local.tm_min, local.tm_sec};
  }
};

}  // namespace

const console::LocalTime& localTime() {
  static const ZoneTime zone;
  return zone;
}

}  // namespace host
