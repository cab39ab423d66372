// The comet's motion worked out from its orbit: the topocentric apparent
// place (light time, aberration, precession-nutation to date, the site's
// parallax) from PAL's palPlante, which takes the MPC's comet elements as
// they are (its "comet" form: T, q, e, i, node, argument of perihelion,
// J2000), at two moments 30 s either side of the time asked; the two
// places' difference is the rate over one minute.
//
// palPlante's place is for the site at sea level: at a height of a few
// kilometres the parallax changes by well under 0.1" even at 0.05 AU, so
// the height is only recorded.
//
// PAL's universal-variable solution can spin for ever on some element sets
// (a near-parabolic orbit propagated a century or more, a perihelion
// distance far below any sungrazer's); the reader refuses the worst, and
// every place is worked out in a child process given kPalSeconds (one
// child for all the places, started again after one that ran out of
// time), so that no element set can hang the program. A source whose orbit has once run
// out of time gives no place after.
#pragma once

#include <string>

#include "motion/motion.h"
#include "motion/mpc_elements.h"

namespace motion {

struct Site {
  double latitude = 0;   // degrees north (geodetic)
  double longitude = 0;  // degrees east, west negative
  double height = 0;     // metres above sea level
};

// UTC seconds since 1970 as a TT Modified Julian Date. False for a date the
// leap-second table cannot take (before 1960).
bool utcToTtMjd(double utcSeconds, double& ttMjd);

class OrbitSource : public Source {
 public:
  // PAL's time for one place, far beyond its usual tens of microseconds:
  // a motion (two places) stays well under a second.
  static constexpr double kPalSeconds = 0.25;

  OrbitSource(const CometElements& elements, const Site& site, std::string file = {});

  bool motionAt(double utcSeconds, Motion& out, std::string& why) const override;
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override;
  bool placeAt(double utcSeconds, Place& out) const override;

  // The topocentric apparent place of date (radians) and the distance (AU).
  bool apparentPlace(double utcSeconds, double& ra, double& dec, double& distance, std::string& why) const;

  // The same place brought back to the mean equator and equinox of J2000
  // (palAmp: aberration, light deflection and precession-nutation taken
  // off), which is what ephemerides list as the astrometric place.
  bool meanJ2000Place(double utcSeconds, double& ra, double& dec, std::string& why) const;

  const CometElements& elements() const { return elements_; }
  const Site& site() const { return site_; }

 private:
  CometElements elements_;
  Site site_;
  std::string file_;
  std::string name_;
  mutable bool outOfTime_ = false;
};

}  // namespace motion
