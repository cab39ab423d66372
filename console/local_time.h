// A seam: the local wall time of a calendar clock reading, which only the
// real machine knows (its time zone). host/ fills it (host/process/
// time_zone.h); console/ asks it for the times the operator reads on the
// tracking run's screen ("Camera not answering since 23:14:05").
#pragma once

#include <optional>

namespace console {

struct WallClock {
  int hour = 0, minute = 0, second = 0;
};

class LocalTime {
 public:
  virtual ~LocalTime() = default;
  // The local time of day at `calendarSeconds` (seconds since 1970, UTC);
  // nothing when the machine cannot tell it.
  virtual std::optional<WallClock> at(long calendarSeconds) const = 0;
};

}  // namespace console
