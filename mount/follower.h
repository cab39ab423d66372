// The follower: makes a mount that tracks at the sidereal rate follow a
// comet with timed guide pulses on both axes, closed on the pointing the
// mount reports (as a guider closes its loop on the star, this closes it
// on the mount's encoders).
//
// First it learns each axis: a pulse in the direction the comet needs takes
// up the gears' backlash, a second one is measured from the reported
// pointing, giving the axis's sense and rate (the mount's stated guide
// rate is only the first estimate). A direction that moved the axis the
// wrong way is swapped for its opposite and measured again; a pulse that
// moved nothing ends the run. Then, every half second (kCycleSeconds), the
// pulse lengths bring the pointing to where the comet's path is a quarter
// of a second ahead, so the pointing's steps straddle the path: at a
// comet's 1.4"/s on each axis they are 0.7" high, well inside 1". The RA rate is divided by cos(Dec): a pulse
// turns the RA axis, and an arcsecond on the sky is 1/cos(Dec) of it.
//
// The motion is worked out again every 5 minutes (kReworkSeconds) and
// whenever the source's motion changes; a comet faster than the learnt
// pulses can follow with 80 % of the time (kMostDuty) is refused, at the
// start or when the motion grows so. A change of pier side learns both
// axes again. The run is a model that emits FollowEvents; the screen and
// the log are views of them.
#pragma once

#include <functional>
#include <string>

#include "motion/motion.h"
#include "mount/mount.h"

namespace mount {

constexpr double kReworkSeconds = 300;
constexpr double kMostDuty = 0.8;
constexpr double kCycleSeconds = 0.5;
constexpr int kLearnPulseMs = 1000;
constexpr int kTakeUpPulseMs = 500;
// A measured pulse that moved the axis less than this moved nothing: the
// mounts' reports carry some 0.01" of rounding, a guide pulse of a second
// moves several arcseconds.
constexpr double kLeastMoveArcsec = 0.3;
// The sidereal rate, "/s of RA: the rate GUIDE_RATE is a fraction of.
constexpr double kSiderealArcsecPerSecond = 15.041067;

enum class FollowEventKind {
  kLearning,        // the mount is ready: each axis's sense and rate is learnt now
  kLearnt,          // axis, direction, rate: one axis's sense and rate
  kWrongWay,        // axis, direction: the pulse moved the axis against the comet; the opposite is tried
  kNothingMoved,    // axis, direction
  kFollowing,       // the path starts from here
  kCycle,           // one second of following: sample
  kReworked,        // the motion worked out again
  kPierSideChanged, // the axes are learnt again
  kTooFast,         // text: the limit
  kPulseRefused,    // text: the mount's words
  kNoMotion,        // text: the source has none now
  kBelowHorizon,
  kNotReady,        // text: parked, not tracking, no pointing...
  kLost,            // text
  kStopped,
};

struct FollowSample {
  double time = 0;   // process seconds
  double utc = 0;
  double seconds = 0;  // since following started
  Pointing reported;
  double idealRa = 0, idealDec = 0;  // hours, degrees: the comet's path
  double offsetArcsec = 0;           // reported from the path, on the sky
  int pulseNsMs = 0, pulseWeMs = 0;  // this cycle's, signed: + north / + east as the mount names them
  motion::Motion motion;             // in force
  bool hasPlace = false;
  double cometOffsetArcsec = 0;      // the pointing from the comet's apparent place, when known
  double altitude = 0;
  bool hasAltitude = false;
};

struct FollowEvent {
  FollowEventKind kind = FollowEventKind::kCycle;
  double time = 0;
  Axis axis = Axis::kDec;
  Direction direction = Direction::kNorth;
  double rate = 0;  // "/s on the axis (RA: of RA angle)
  std::string text;
  FollowSample sample;  // kCycle, and the last one known for the others
};

enum class FollowOutcome { kStopped, kLost, kTooFast, kPulseRefused, kNothingMoved, kNoMotion, kNotReady };

class Follower {
 public:
  using Listener = std::function<void(const FollowEvent&)>;
  Follower(Mount& mount, const motion::Source& source, Listener listener)
      : mount_(mount), source_(source), listener_(std::move(listener)) {}

  // Learns the axes and follows until a stop, the mount lost, or a refusal.
  // Sends no pulse after it returns (the last one sent ends within 1 s).
  FollowOutcome run();

 private:
  struct AxisState {
    bool learnt = false;
    Direction direction = Direction::kNorth;  // the pulse that moves it the comet's way
    double rate = 0;                          // "/s on the axis
  };
  enum class Halt { kNone, kLost, kStopped };

  bool learn(Axis axis, double sign, FollowOutcome& outcome);
  bool learnAll(FollowOutcome& outcome);
  bool pulseAndSettle(Direction d, int ms, Pointing& after, FollowOutcome& outcome);
  bool sendPulse(Direction d, int ms, FollowOutcome& outcome);
  Halt halted();
  FollowOutcome halt(Halt h);
  bool workOutMotion(double utc, FollowOutcome& outcome);
  bool checkSpeed(FollowOutcome& outcome);
  void anchor(double time, double ra, double dec);
  void idealAt(double time, double& ra, double& dec) const;
  double axisRate(Axis axis) const;  // the comet's, "/s on the axis, signed
  void emit(FollowEventKind kind, const std::string& text = {});
  // An event of one axis: its pulses' direction and the rate they moved it.
  void emitAxis(FollowEventKind kind, Axis axis, Direction direction, double rate, const std::string& text);

  Mount& mount_;
  const motion::Source& source_;
  Listener listener_;
  AxisState axes_[2];
  motion::Motion motion_;
  double motionUtc_ = 0;
  // The path: the ideal pointing at anchorTime_, moving at the comet's rates.
  double anchorTime_ = 0, anchorRa_ = 0, anchorDec_ = 0;
  double followStart_ = 0;
  PierSide pierSide_ = PierSide::kUnknown;
  FollowSample last_;
};

// The angle between two places of date (RA hours, Dec degrees), arcseconds.
double separationArcsec(double ra1, double dec1, double ra2, double dec2);

}  // namespace mount
