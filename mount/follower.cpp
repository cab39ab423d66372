/*
 * Keeps a mount on a moving comet by timed guide pulses laid over its sidereal tracking. The run
 * checks the mount, works out the comet's motion, measures by test pulses which direction and rate
 * serve each axis, then loops until a stop or a failure. Each cycle compares an ideal path, a line
 * from an anchor point at the current motion, with the last report plus the motion of pulses that
 * report cannot show yet, and pulses away what is missing. The steps share the anchor, the motion,
 * the learnt axes and the last sample; a step that fails emits its event, sets the outcome and
 * returns false.
 */
#include "mount/follower.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "motion/angles.h"

namespace mount {

Axis axisOf(Direction d) { return d == Direction::kNorth || d == Direction::kSouth ? Axis::kDec : Axis::kRa; }

Direction opposite(Direction d) {
  switch (d) {
    case Direction::kNorth: return Direction::kSouth;
    case Direction::kSouth: return Direction::kNorth;
    case Direction::kEast: return Direction::kWest;
    case Direction::kWest: return Direction::kEast;
  }
  return d;
}

const char* directionName(Direction d) {
  switch (d) {
    case Direction::kNorth: return "north";
    case Direction::kSouth: return "south";
    case Direction::kEast: return "east";
    case Direction::kWest: return "west";
  }
  return "?";
}

// RA comes in hours and Dec in degrees, while motion::Place holds radians, hence the 15 degrees to
// the hour on RA alone. The result is a true angle on the sky, unlike axisDelta, which gives the
// turn of one axis.
double separationArcsec(double ra1, double dec1, double ra2, double dec2) {
  using motion::kRadiansPerDegree;
  motion::Place a, b;
  a.ra = ra1 * 15 * kRadiansPerDegree;
  a.dec = dec1 * kRadiansPerDegree;
  b.ra = ra2 * 15 * kRadiansPerDegree;
  b.dec = dec2 * kRadiansPerDegree;
  return motion::separation(a, b) * motion::kArcsecondsPerRadian;
}

namespace {

// How far `to` is from `from` along the axis, arcseconds: of RA angle for
// the RA axis (the hours' wrap at 24 taken care of), of Dec for Dec.
double axisDelta(Axis axis, const Pointing& from, const Pointing& to) {
  if (axis == Axis::kDec) return (to.dec - from.dec) * 3600;
  // The remainder takes the short way round: from 23.9 h to 0.1 h the plain difference is -23.8 h,
  // which becomes +0.2 h, or 10800". It also lets callers pass an RA slightly outside 0 to 24.
  double dh = std::remainder(to.ra - from.ra, 24.0);
  return dh * 15 * 3600;
}

int index(Axis a) { return a == Axis::kRa ? 0 : 1; }
const char* axisName(Axis a) { return a == Axis::kRa ? "RA" : "Dec"; }

// Settled: no new report for this long after a pulse's end.
constexpr double kSettleSeconds = 0.6;
// The most a settle waits for a mount still reporting.
constexpr double kLongestSettle = 3.0;
// A pulse the mount has not said ended this long after its length is taken
// as refused: the mount does not answer its guide interface.
constexpr double kPulseEndGrace = 3.0;
// Shorter pulses are not worth sending; what they would correct is kept for
// the next second.
constexpr int kShortestPulseMs = 10;

}  // namespace

// A lost mount is looked for first, so when it is lost and a stop was asked too, the run ends as
// lost.
Follower::Halt Follower::halted() {
  std::string why;
  if (mount_.lost(why)) return Halt::kLost;
  if (mount_.stopAsked()) return Halt::kStopped;
  return Halt::kNone;
}

FollowOutcome Follower::halt(Halt h) {
  if (h == Halt::kLost) {
    std::string why;
    // halted() drops the reason it was given, so the mount is asked again here for the event's
    // text.
    mount_.lost(why);
    emit(FollowEventKind::kLost, why);
    return FollowOutcome::kLost;
  }
  emit(FollowEventKind::kStopped);
  return FollowOutcome::kStopped;
}

void Follower::emit(FollowEventKind kind, const std::string& text) {
  FollowEvent e;
  e.kind = kind;
  e.time = mount_.now();
  e.text = text;
  // Events carry the latest sample, so one emitted between cycles shows the figures of the cycle
  // before.
  e.sample = last_;
  if (listener_) listener_(e);
}

void Follower::emitAxis(FollowEventKind kind, Axis axis, Direction direction, double rate, const std::string& text) {
  FollowEvent e;
  e.kind = kind;
  e.time = mount_.now();
  e.axis = axis;
  e.direction = direction;
  e.rate = rate;
  e.text = text;
  e.sample = last_;
  if (listener_) listener_(e);
}

// Arcseconds per second of axis turn, signed, from a motion held in arcseconds per minute on the
// sky. With 6"/min in RA at Dec 60, that is 0.1"/s on the sky and 0.2"/s of the axis. The anchor
// must be set first, as its declination is used.
double Follower::axisRate(Axis axis) const {
  if (axis == Axis::kDec) return motion_.decRate / 60.0;
  // The RA axis turns 1/cos(Dec) arcseconds for one on the sky.
  const double dec = anchorDec_ * motion::kRadiansPerDegree;
  return motion_.raRate / 60.0 / std::cos(dec);
}

void Follower::anchor(double time, double ra, double dec) {
  anchorTime_ = time;
  anchorRa_ = ra;
  anchorDec_ = dec;
}

// The path depends only on the anchor, the motion and the time, never on where the mount got to,
// so an error left by one cycle is still there for the next to correct.
void Follower::idealAt(double time, double& ra, double& dec) const {
  const double dt = time - anchorTime_;
  dec = anchorDec_ + axisRate(Axis::kDec) * dt / 3600;
  // The RA axis's rate at the mean declination between the anchor and
  // now: a comet moving in Dec changes how far the axis turns per
  // arcsecond on the sky.
  const double meanDec = (anchorDec_ + dec) / 2 * motion::kRadiansPerDegree;
  ra = anchorRa_ + motion_.raRate / 60.0 / std::cos(meanDec) * dt / (15 * 3600);
  // Adding 24 before fmod brings a slightly negative RA back into range: -0.01 h becomes 23.99 h.
  ra = std::fmod(ra + 24.0, 24.0);
}

bool Follower::workOutMotion(double utc, FollowOutcome& outcome) {
  std::string why;
  motion::Motion m;
  // The motion goes into a local first, so a failure leaves motion_ and its time as they were.
  if (!source_.motionAt(utc, m, why)) {
    emit(FollowEventKind::kNoMotion, why);
    outcome = FollowOutcome::kNoMotion;
    return false;
  }
  motion_ = m;
  motionUtc_ = utc;
  last_.motion = m;
  return true;
}

// Run before the learning, this judges by the guide rate the mount states, which spares test
// pulses for a comet that is too fast; run after it, the measured rate takes precedence.
bool Follower::checkSpeed(FollowOutcome& outcome) {
  for (Axis axis : {Axis::kRa, Axis::kDec}) {
    const double need = std::fabs(axisRate(axis));
    if (need == 0) continue;
    const AxisState& a = axes_[index(axis)];
    double can = 0;
    const char* from = "learnt";
    if (a.learnt) {
      can = a.rate;
    } else if (std::optional<double> g = mount_.guideRate(axis); g && *g > 0) {
      // The stated rate is a fraction of sidereal: 0.5 means about 7.5"/s.
      can = *g * kSiderealArcsecPerSecond;
      from = "stated";
    } else {
      continue;  // not known yet: judged once learnt
    }
    // Below this cosine the pointing is within about 0.2" of the pole, where axisRate divides by
    // almost nothing. An axis with no motion to follow was skipped above, so a comet without RA
    // motion passes even there.
    if (axis == Axis::kRa && std::fabs(std::cos(anchorDec_ * motion::kRadiansPerDegree)) < 1e-6) {
      emit(FollowEventKind::kTooFast,
           "the mount points at the celestial pole, where no rate of the RA axis follows a motion in RA");
      outcome = FollowOutcome::kTooFast;
      return false;
    }
    // Only part of a cycle may be spent pulsing, so the rate that can be kept up is that share of
    // the guide rate, not all of it.
    if (need > kMostDuty * can) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the comet needs %.3f\"/s on the %s axis; pulses at the %s guide rate of %.3f\"/s "
                    "follow %.3f\"/s at most",
                    need, axisName(axis), from, can, kMostDuty * can);
      emit(FollowEventKind::kTooFast, text);
      outcome = FollowOutcome::kTooFast;
      return false;
    }
  }
  return true;
}

// True means only that the mount took the pulse; it may still be running. The learning waits for
// the end in pulseAndSettle, while the cycles of run() do not wait.
bool Follower::sendPulse(Direction d, int ms, FollowOutcome& outcome) {
  std::string why;
  if (mount_.pulse(d, ms, why)) return true;
  emit(FollowEventKind::kPulseRefused, std::string("the mount refused a ") + directionName(d) + " pulse: " + why);
  outcome = FollowOutcome::kPulseRefused;
  return false;
}

bool Follower::pulseAndSettle(Direction d, int ms, Pointing& after, FollowOutcome& outcome) {
  const Axis axis = axisOf(d);
  if (!sendPulse(d, ms, outcome)) return false;
  const double sent = mount_.now();
  const double endBound = sent + ms / 1000.0 + kPulseEndGrace;
  while (mount_.pulseBusy(axis)) {
    if (Halt h = halted(); h != Halt::kNone) {
      outcome = halt(h);
      return false;
    }
    if (mount_.now() >= endBound) {
      emit(FollowEventKind::kPulseRefused,
           std::string("the mount did not say its ") + directionName(d) + " pulse ended");
      outcome = FollowOutcome::kPulseRefused;
      return false;
    }
    mount_.waitUntil(endBound);
  }
  const double ended = mount_.now();
  // Reports from before the pulse's end do not count as news. If it ended at 20.0 s and the last
  // report came at 20.5, the wait ends at 21.1; a mount that keeps reporting is cut off at 23.0.
  for (;;) {
    if (Halt h = halted(); h != Halt::kNone) {
      outcome = halt(h);
      return false;
    }
    const double now = mount_.now();
    std::optional<Pointing> p = mount_.pointing();
    const double lastReport = p ? std::max(p->time, ended) : ended;
    if (now >= lastReport + kSettleSeconds || now >= ended + kLongestSettle) break;
    mount_.waitUntil(std::min(lastReport + kSettleSeconds, ended + kLongestSettle));
  }
  std::optional<Pointing> p = mount_.pointing();
  if (!p) {
    emit(FollowEventKind::kNotReady, "the mount reports no pointing");
    outcome = FollowOutcome::kNotReady;
    return false;
  }
  after = *p;
  return true;
}

// `sign` is the way the axis must go, +1 for rising RA or Dec. The direction kept is the one seen
// to move the coordinate that way, since the reported coordinates may answer a pulse the opposite
// way to its name.
bool Follower::learn(Axis axis, double sign, FollowOutcome& outcome) {
  AxisState& a = axes_[index(axis)];
  a.learnt = false;
  // The first guess; the mount tells which way it really goes.
  Direction d = axis == Axis::kDec ? (sign > 0 ? Direction::kNorth : Direction::kSouth)
                                   : (sign > 0 ? Direction::kEast : Direction::kWest);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Pointing before, after;
    // This pulse takes up the backlash, and its end point is where the measurement starts. Without
    // it part of the measured pulse would turn gears and not the axis, and the rate would come out
    // too low.
    if (!pulseAndSettle(d, kTakeUpPulseMs, before, outcome)) return false;
    if (!pulseAndSettle(d, kLearnPulseMs, after, outcome)) return false;
    const double moved = axisDelta(axis, before, after);
    if (std::fabs(moved) < kLeastMoveArcsec) {
      char text[160];
      std::snprintf(text, sizeof text, "a %d ms %s pulse moved the %s axis %.2f\": nothing", kLearnPulseMs,
                    directionName(d), axisName(axis), moved);
      emitAxis(FollowEventKind::kNothingMoved, axis, d, 0, text);
      outcome = FollowOutcome::kNothingMoved;
      return false;
    }
    // The rate is an average over the pulse's whole length: 15" in 2000 ms would give 7.5"/s.
    const double rate = std::fabs(moved) / (kLearnPulseMs / 1000.0);
    if ((moved > 0) == (sign > 0)) {
      a.learnt = true;
      a.direction = d;
      a.rate = rate;
      char text[160];
      std::snprintf(text, sizeof text, "%s pulses move %s %s at %.3f\"/s", directionName(d), axisName(axis),
                    moved > 0 ? "+" : "-", rate);
      emitAxis(FollowEventKind::kLearnt, axis, d, rate, text);
      return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s pulses move %s %s: %s pulses are tried", directionName(d), axisName(axis),
                  moved > 0 ? "+" : "-", directionName(opposite(d)));
    emitAxis(FollowEventKind::kWrongWay, axis, d, rate, text);
    // The second attempt repeats both pulses, because reversing opens the backlash again.
    d = opposite(d);
  }
  emit(FollowEventKind::kNothingMoved,
       std::string("neither pulse moved the ") + axisName(axis) + " axis the comet's way");
  outcome = FollowOutcome::kNothingMoved;
  return false;
}

bool Follower::learnAll(FollowOutcome& outcome) {
  emit(FollowEventKind::kLearning, "");
  for (Axis axis : {Axis::kDec, Axis::kRa}) {
    const double r = axisRate(axis);
    // Cleared even for an axis that is then skipped, so the cycles send it no pulses on an old
    // measurement.
    axes_[index(axis)].learnt = false;
    if (r == 0) continue;  // the comet does not move on this axis: no pulse needed
    if (!learn(axis, r > 0 ? 1 : -1, outcome)) return false;
  }
  return true;
}

FollowOutcome Follower::run() {
  FollowOutcome outcome = FollowOutcome::kStopped;
  if (mount_.parked()) {
    emit(FollowEventKind::kNotReady, "the mount is parked: unpark it first (zorvath does not unpark or slew)");
    return FollowOutcome::kNotReady;
  }
  switch (mount_.tracking()) {
    case Tracking::kOff:
      emit(FollowEventKind::kNotReady, "the mount is not tracking: start its sidereal tracking first");
      return FollowOutcome::kNotReady;
    case Tracking::kLunar:
    case Tracking::kSolar:
    case Tracking::kCustom: {
      const Tracking t = mount_.tracking();
      emit(FollowEventKind::kNotReady,
           std::string("the mount tracks at the ") +
               (t == Tracking::kLunar ? "lunar" : t == Tracking::kSolar ? "solar" : "custom") +
               " rate: set it to sidereal first");
      return FollowOutcome::kNotReady;
    }
    // Tracking values not named above, not just sidereal, are let through.
    default:
      break;
  }
  std::optional<Pointing> p = mount_.pointing();
  if (!p) {
    emit(FollowEventKind::kNotReady, "the mount reports no pointing");
    return FollowOutcome::kNotReady;
  }
  last_.reported = *p;
  // A provisional anchor: the speed check and the learning need its declination for the RA rate.
  // startPath replaces it once the learning is done.
  anchor(mount_.now(), p->ra, p->dec);
  if (!workOutMotion(mount_.utc(), outcome)) return outcome;
  long row = source_.rowAt(mount_.utc());
  if (!checkSpeed(outcome)) return outcome;
  // Noted before the learning, so that a change of side during it is seen by the first cycle and
  // the axes are learnt anew.
  pierSide_ = mount_.pierSide();
  if (!learnAll(outcome)) return outcome;
  if (!checkSpeed(outcome)) return outcome;

  // The test pulses have moved the mount, so the path starts from where it points now; otherwise
  // the first cycles would try to undo those moves.
  auto startPath = [&] {
    std::optional<Pointing> q = mount_.pointing();
    anchor(mount_.now(), q->ra, q->dec);
  };
  startPath();
  followStart_ = mount_.now();
  emit(FollowEventKind::kFollowing);
  bool belowHorizon = false;
  // Pulses sent and when, for the part of their motion the last report
  // cannot show yet (it is seen in the next reports).
  struct Sent {
    Axis axis;
    double start, end, move;  // move: "/s along the axis, signed
  };
  std::vector<Sent> sent;

  // Cycle starts step along a fixed grid, so the time spent inside one cycle does not add up to a
  // drift over many.
  for (double cycle = mount_.now();; cycle += kCycleSeconds) {
    // Wait for the cycle's start, watching for a stop or a lost mount.
    for (;;) {
      if (Halt h = halted(); h != Halt::kNone) return halt(h);
      if (mount_.now() >= cycle) break;
      mount_.waitUntil(cycle);
    }
    // A late wake-up (a loaded machine) starts the cycle where it is.
    if (mount_.now() > cycle + kCycleSeconds) cycle = mount_.now();
    const double now = mount_.now();
    const double utc = mount_.utc();

    if (PierSide side = mount_.pierSide(); side != pierSide_) {
      pierSide_ = side;
      emit(FollowEventKind::kPierSideChanged, "the pier side changed: the axes are learnt again");
      if (!learnAll(outcome)) return outcome;
      startPath();
      // The learning waited for its own pulses to settle and the path is new, so motion still
      // expected from earlier pulses would be counted wrongly.
      sent.clear();
      cycle = mount_.now();
      continue;
    }
    const long nowRow = source_.rowAt(utc);
    if (utc - motionUtc_ >= kReworkSeconds || nowRow != row) {
      double ra = 0, dec = 0;
      // The ideal point must be taken with the old motion before the new one replaces it.
      // Anchoring there, not at the reported pointing, keeps the path unbroken and leaves any
      // remaining offset to be corrected.
      idealAt(now, ra, dec);
      if (!workOutMotion(utc, outcome)) return outcome;
      anchor(now, ra, dec);
      row = nowRow;
      emit(FollowEventKind::kReworked, motion::motionLine(source_.objectName(), utc, motion_));
      if (!checkSpeed(outcome)) return outcome;
    }

    std::optional<Pointing> reported = mount_.pointing();
    if (!reported) {
      emit(FollowEventKind::kNotReady, "the mount reports no pointing");
      return FollowOutcome::kNotReady;
    }
    // Where the mount will be once the motion already sent shows.
    Pointing expected = *reported;
    for (const Sent& s : sent) {
      // Only the part of a pulse after the report is added. For a pulse from 10.0 to 10.8 s and a
      // report at 10.5, 0.3 s is unseen, 2.25" at 7.5"/s; a report from before 10.0 leaves the
      // whole 0.8 s.
      const double unseen = std::max(0.0, s.end - std::max(s.start, reported->time));
      if (s.axis == Axis::kDec)
        expected.dec += s.move * unseen / 3600;
      else
        expected.ra += s.move * unseen / (15 * 3600);
    }
    sent.erase(std::remove_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.end < reported->time; }),
               sent.end());

    Pointing target;
    // Aiming at the middle of the cycle spreads the error to both sides of the path, instead of
    // leaving the mount behind for the whole cycle.
    idealAt(now + kCycleSeconds / 2, target.ra, target.dec);
    // A reference, so a refusal emitted later in this cycle already carries these figures.
    FollowSample& sample = last_;
    sample.time = now;
    sample.utc = utc;
    sample.seconds = now - followStart_;
    sample.reported = *reported;
    // Compared at the time of the report, not now, so the age of a report does not show up as an
    // offset.
    idealAt(reported->time, sample.idealRa, sample.idealDec);
    sample.offsetArcsec = separationArcsec(reported->ra, reported->dec, sample.idealRa, sample.idealDec);
    sample.motion = motion_;
    sample.pulseNsMs = sample.pulseWeMs = 0;
    motion::Place place;
    // When no place is had, the comet offset and altitude keep their earlier values; hasPlace and
    // hasAltitude tell whether they belong to this cycle.
    sample.hasPlace = source_.placeAt(utc, place);
    sample.hasAltitude = sample.hasPlace && place.hasAltitude;
    if (sample.hasPlace)
      sample.cometOffsetArcsec = separationArcsec(place.ra * motion::kDegreesPerRadian / 15,
                                                  place.dec * motion::kDegreesPerRadian, reported->ra,
                                                  reported->dec);
    if (sample.hasAltitude) {
      sample.altitude = place.altitude;
      // Told once for each passage below the horizon, and the following goes on.
      if (place.altitude < 0 && !belowHorizon) emit(FollowEventKind::kBelowHorizon, "the comet is below the horizon");
      belowHorizon = place.altitude < 0;
    }

    for (Axis axis : {Axis::kDec, Axis::kRa}) {
      const AxisState& a = axes_[index(axis)];
      if (!a.learnt) continue;
      const double r = axisRate(axis);
      // Positive when the mount is behind, whichever way the comet goes: moving south with the
      // target 2" further south, the delta of -2" times -1 gives +2".
      const double along = axisDelta(axis, expected, target) * (r > 0 ? 1 : -1);
      // A mount ahead of the path waits for it: a pulse back would cross
      // the backlash the learning took up.
      int ms = along > 0 ? static_cast<int>(std::lround(along / a.rate * 1000)) : 0;
      // At 7.5"/s a lag of 3" asks for 400 ms. What the cap cuts off is not lost, since the next
      // cycle measures the lag afresh against the path.
      ms = std::min(ms, static_cast<int>(kMostDuty * kCycleSeconds * 1000));
      if (ms < kShortestPulseMs) continue;
      if (!sendPulse(a.direction, ms, outcome)) return outcome;
      const double start = mount_.now();
      sent.push_back({axis, start, start + ms / 1000.0, a.rate * (r > 0 ? 1 : -1)});
      // The sample shows north and west pulses as positive, south and east as negative.
      const int shown = a.direction == Direction::kNorth || a.direction == Direction::kWest ? ms : -ms;
      (axis == Axis::kDec ? sample.pulseNsMs : sample.pulseWeMs) = shown;
    }
    // Sent last so that the sample includes this cycle's pulses, but stamped with the cycle's
    // start.
    FollowEvent e;
  e.kind = FollowEventKind::kCycle;
    e.time = now;
    e.sample = sample;
    if (listener_) listener_(e);
  }
}

}  // namespace mount
