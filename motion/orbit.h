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
// every place is worked out by a PlaceWorker (the program's: one child
// process for all the places, which host/ starts), given kPalSeconds, so that no element set
// can hang the program. A place that runs out of time ends the worker (the
// next place starts another) and is asked again at the next asking; only
// an element set that runs out of time kGiveUpAfter times running is given
// up, and gives no place after.
//
// A caller that must not wait (a tracking run, whose steps fall due
// meanwhile) sets a short wait: a place not answered within it is left
// with the worker, the asking says false with pending() true, and the same
// place asked again later takes the answer if it has come.
#pragma once

#include <cstdint>
#include <map>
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

// One place for PAL to work out: palPlante's arguments (TT MJD, radians,
// AU), and the answer (radians, AU, PAL's status). `id` pairs an answer
// with its place: an answer to a place given up comes late, and is not
// taken for the next one.
struct PlaceCall {
  std::uint64_t id = 0;
  double date = 0, elong = 0, phi = 0, epoch = 0, orbinc = 0, anode = 0, perih = 0, q = 0, e = 0;
};
struct PlaceAnswer {
  std::uint64_t id = 0;
  double ra = 0, dec = 0, r = 0;
  int status = 0;
};

// The place worked out here, in the calling process, however long PAL takes.
void workOutPlace(const PlaceCall& call, PlaceAnswer& out);

// Who works the places out, apart from the program: one place at a time.
class PlaceWorker {
 public:
  enum class Answer { kAnswered, kWaiting, kGone };
  virtual ~PlaceWorker() = default;
  // Hands over a place (a worker that has ended is started again first);
  // false when no worker can be had.
  virtual bool ask(const PlaceCall& call) = 0;
  // The answer to the place last asked, waiting at most `seconds` for it:
  // kWaiting when it has not come yet, kGone when the worker ended without
  // it (killed from outside).
  virtual Answer wait(double seconds, PlaceAnswer& out) = 0;
  // Ends the worker, with whatever it was working on; the next ask starts
  // another.
  virtual void stop() = 0;
  // The clock a worker's time is counted on, seconds.
  virtual double seconds() = 0;
};

class OrbitSource : public Source {
 public:
  // PAL's time for one place, far beyond its usual tens of microseconds
  // and beyond what load or swapping make of them: a place later than this
  // is a hang.
  static constexpr double kPalSeconds = 5.0;
  // Places running out of time, one after the other, before the element
  // set is given up.
  static constexpr int kGiveUpAfter = 3;

  // `bound` is the time a place is given on `worker`'s clock. `worker`
  // null: each place is worked out here, in the calling process, however
  // long PAL takes (no bound: for element sets known to be sound).
  OrbitSource(const CometElements& elements, const Site& site, std::string file = {},
              PlaceWorker* worker = nullptr, double bound = kPalSeconds);

  bool motionAt(double utcSeconds, Motion& out, std::string& why) const override;
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override;
  bool placeAt(double utcSeconds, Place& out) const override;
  void setWait(double seconds) const override { wait_ = seconds; }
  bool pending() const override { return pending_; }
  bool givenUp() const override { return givenUp_; }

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
  PlaceWorker* worker_;
  double bound_;
  // The place handed to the worker and not answered yet (id 0: none), and
  // when, on the worker's clock.
  mutable PlaceCall asked_;
  mutable double askedUtc_ = 0;
  mutable double askedAt_ = 0;
  // Answers kept for asking again: a run's re-plan that waited asks its
  // places once more, from the first.
  mutable std::map<double, PlaceAnswer> answers_;
  mutable double wait_ = -1;
  mutable bool pending_ = false;
  mutable int late_ = 0;
  mutable bool givenUp_ = false;

  bool place(PlaceCall call, double utcSeconds, PlaceAnswer& out, std::string& why) const;
};

}  // namespace motion
