// The mount a follower drives: the few things the follower asks of it and
// sends it, whatever stands behind (INDI's client in host/mount/, a fake
// mount in the tests). The follower never learns how the mount is reached.
//
// Units: the pointing as the mount reports it, of date (RA in hours, Dec in
// degrees); times in process seconds (now()) and UTC seconds since 1970
// (utc()); guide rates as a fraction of the sidereal rate.
//
// A mount that reports nothing is at rest, not lost: the mount is lost only
// when lost() says so (the server gone, the device removed).
#pragma once

#include <optional>
#include <string>

namespace mount {

enum class Axis { kRa, kDec };
// A timed pulse's direction, as the mount's guide interface names it;
// which way each one moves the pointing is learnt, never assumed.
enum class Direction { kNorth, kSouth, kEast, kWest };

Axis axisOf(Direction d);
Direction opposite(Direction d);
const char* directionName(Direction d);  // "north", ...

struct Pointing {
  double ra = 0;    // hours, of date
  double dec = 0;   // degrees, of date
  double time = 0;  // process seconds when the mount reported it
};

enum class PierSide { kUnknown, kEast, kWest };

// How the mount tracks, as far as it says.
enum class Tracking {
  kUnknown,    // the mount does not say
  kSidereal,
  kOff,
  kLunar,
  kSolar,
  kCustom,
};

class Mount {
 public:
  virtual ~Mount() = default;
  virtual double now() = 0;  // process seconds
  virtual double utc() = 0;  // UTC at now()
  virtual std::string name() const = 0;
  // The last pointing reported; empty while none has come.
  virtual std::optional<Pointing> pointing() = 0;
  virtual PierSide pierSide() = 0;
  virtual bool parked() = 0;
  virtual Tracking tracking() = 0;
  // The guide rate the mount states for the axis (a fraction of the
  // sidereal rate), empty when it states none.
  virtual std::optional<double> guideRate(Axis axis) = 0;
  // Starts a timed pulse of `ms` milliseconds (at most 1000). False, with
  // `why` in plain words, when the mount refused it.
  virtual bool pulse(Direction direction, int ms, std::string& why) = 0;
  // A pulse on the axis still under way.
  virtual bool pulseBusy(Axis axis) = 0;
  // Waits until `deadline` (process seconds) or until something happens:
  // a new pointing, a pulse's end, the mount lost, a stop asked.
  virtual void waitUntil(double deadline) = 0;
  // The mount gone (the server lost, the device removed): true with `why`.
  virtual bool lost(std::string& why) = 0;
  // The operator asked to stop (a key, a signal).
  virtual bool stopAsked() = 0;
};

}  // namespace mount
