// Where the comet's motion comes from, behind one question: "how does it
// move at time t?". The start-up asks a Source for the comet's motion,
// and the tracking run asks again as the night goes on; it never learns
// whether the answer was worked out from an orbit or read from a table. A
// motion typed on the command line, as speed and angle or as an
// ephemeris's rates, is a Source too, one that says it is typed() and is
// taken once, as L takes one.
//
// Units: speed and rates in arcseconds per minute, the RA rate already
// multiplied by cos(Dec) (so it is a rate on the sky); the position angle in
// degrees 0-360 from north through east; times in UTC seconds since
// 1970-01-01 (fraction kept), as pc::utcSeconds() gives them.
//
// Nothing here knows the camera or the screen. The orbit's astronomy
// (PAL, on ERFA) is reached only from inside motion/.
#pragma once

#include <string>

namespace motion {

struct Motion {
  double speed = 0;          // "/min on the sky, hypot(raRate, decRate)
  double positionAngle = 0;  // degrees 0-360, north through east
  double raRate = 0;         // RA * cos(Dec) rate, "/min (east positive)
  double decRate = 0;        // Dec rate, "/min (north positive)
};

// Speed and position angle from the two rates: PA = atan2(RA, Dec), 0-360.
Motion fromRates(double raRate, double decRate);
// Rates from speed and angle.
Motion fromSpeedAngle(double speed, double positionAngle);

// Where the comet is at a moment, when a source knows it: apparent RA and
// Dec of date (radians) and, with a site, its altitude (degrees, no
// refraction).
struct Place {
  double ra = 0, dec = 0;
  bool hasAltitude = false;
  double altitude = 0;
};

// The gnomonic (tangent-plane) projection of `place` about `about`, the
// projection a telescope's focal plane makes: xi toward the local east of
// `about`, eta toward its local north, radians. False when `place` is too
// far from `about` to be projected (90 degrees or more).
bool tangentPlane(const Place& place, const Place& about, double& xi, double& eta);

// The angle between two places (radians), PAL's palDsep.
double separation(const Place& a, const Place& b);

class Source {
 public:
  virtual ~Source() = default;
  // The motion at `utcSeconds`. False, with `why` in plain words, when
  // there is none (a time outside a table's span, an orbit the library
  // could not work out); `out` is then left alone.
  virtual bool motionAt(double utcSeconds, Motion& out, std::string& why) const = 0;
  // The object's name as the file gives it ("C/2023 A3 (Tsuchinshan-ATLAS)");
  // empty for a typed motion.
  virtual const std::string& objectName() const = 0;
  // "from the orbit", "from the table" or "typed".
  virtual const char* origin() const = 0;
  // One line for a log's header: the elements line or the table file, the site.
  virtual std::string describe() const = 0;
  // True for a motion the operator typed (zorvath --comet, --comet-rates):
  // the same at every time, entered at start-up as L enters it, and not
  // asked again by a tracking run.
  virtual bool typed() const { return false; }
  // For a table, the row whose span holds `utcSeconds` (the motion between
  // two rows is one row's): a change of it is a new motion. -1 for a source
  // without rows.
  virtual long rowAt(double utcSeconds) const {
    (void)utcSeconds;
    return -1;
  }
  // Where the comet is; false when the source does not know.
  virtual bool placeAt(double utcSeconds, Place& out) const {
    (void)utcSeconds;
    (void)out;
    return false;
  }
  // For a source whose answers take time to work out (an orbit): how long
  // an asking may wait for one, seconds; negative, the source's own bound.
  // An answer that has not come within it is left to come: the asking says
  // false, pending() is true until the next asking, and asking the same
  // again later takes the answer if it has come.
  virtual void setWait(double seconds) const { (void)seconds; }
  virtual bool pending() const { return false; }
  // True once the source has given up working out its answers (an orbit
  // that kept running out of time): it gives none after.
  virtual bool givenUp() const { return false; }
};

// A motion typed by the operator (zorvath --comet SPEED,PA), the same at
// every time.
class TypedSource : public Source {
 public:
  TypedSource(double speed, double positionAngle);
  bool motionAt(double utcSeconds, Motion& out, std::string& why) const override;
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "typed"; }
  std::string describe() const override;
  bool typed() const override { return true; }

 protected:
  explicit TypedSource(const Motion& m) : motion_(m) {}
  Motion motion_;
  std::string name_;
};

// The rates of an ephemeris, typed by the operator (--comet-rates RA,DEC/UNIT).
class RatesSource : public TypedSource {
 public:
  RatesSource(double raRate, double decRate);
  std::string describe() const override;
};

// "2024-10-12 00:00:00": the whole second of a UTC time (truncated), for
// what the operator reads.
std::string utcText(double utcSeconds);

// The start-up line: "Motion of NAME at 2024-10-12 00:00:00 UTC: 14.146"/min
// toward PA 83.74 (RA*cos(Dec) +14.062"/min, Dec +1.541"/min)".
std::string motionLine(const std::string& name, double utcSeconds, const Motion& m);

}  // namespace motion
