// The tracking plan: which way and how fast a run moves the reference.
//
// The comet crosses the chip along the position angle, turned by how the
// camera sits on the telescope. A run moves the guide-star reference one
// whole pixel at a time: every step one pixel along the primary axis of a
// row of kStepTable, and now and then one along the secondary axis, spread
// by the tangent of the fold (the angle between the motion and the primary
// axis). The pacing says when each step is due so that the reference keeps
// up with the comet along the path it actually travels.
//
// Everything a change of the tracking rule touches lives here; the run
// itself (tracking.cpp) only asks.
#pragma once

#include <cstdint>

#include "guider/st4_guider.h"

namespace console {

// One row of the tracking plan: which way x and y move, and whether y
// (swap = 1) or x (swap = 0) is the primary axis.
struct StepRow {
  std::int16_t dx;
  std::int16_t dy;
  std::int16_t swap;
};

// Indexed by octant. The console works from its own copy (ConsoleState).
extern const StepRow kStepTable[8];

std::int16_t octantFor(std::int16_t positionAngle, std::int16_t orientation);
std::int16_t foldAngle(std::int16_t positionAngle);
// The same for an angle with a fraction (235.6 is sector 5, fold 35.6).
std::int16_t octantFor(double positionAngle, std::int16_t orientation);
double foldAngle(double positionAngle);

// The angle the plan is made from: whole turns taken off an angle outside
// 0-360 (370 gives 10, -90 gives 270); 0-360 as they are.
std::int16_t planAngle(std::int16_t positionAngle);
double planAngle(double positionAngle);
// Plain int angles (literals) are whole degrees.
inline std::int16_t octantFor(int a, std::int16_t o) { return octantFor(static_cast<std::int16_t>(a), o); }
inline std::int16_t foldAngle(int a) { return foldAngle(static_cast<std::int16_t>(a)); }
inline std::int16_t planAngle(int a) { return planAngle(static_cast<std::int16_t>(a)); }

// The step rule. After the n-th primary step from a plan's origin the
// secondary axis stands at the whole pixel nearest the comet's path:
// round(v0 + (n - u0) x tan(fold)), where u0 and v0 are how far the comet
// was ahead of the reference along the primary and secondary axes at the
// origin (0, 0 at a run's start, where the comet is on the reference).
int secondaryDue(double fold, int stepNumber, double u0 = 0, double v0 = 0);

// The pixels a plan's next step moves the reference by, before any edge:
// one on the primary axis, and one on the secondary when its due count
// differs from the count so far; `secondaryCount` is what that becomes.
struct StepMove {
  int dx = 0;
  int dy = 0;
  int secondaryCount = 0;
};

// ---- pacing ------------------------------------------------------------------------

// Seconds between a run's steps for a comet at `speed` arcseconds per minute
// and the plan's `fold` (degrees). Each step moves the reference one pixel
// along the primary axis and on average tan(fold) along the secondary, so
// the reference travels 1/cos(fold) pixels a step, and the comet needs
// scale / speed x 60 / cos(fold) seconds for that.
double stepPeriod(float speed, std::int16_t focalLength, double fold);

// ---- the limit of the line -----------------------------------------------------------

// Steps a second the camera's line can carry while tracking. A step is a
// write of 8 bytes and its 1-byte acknowledgement, then a read of 6 bytes
// and its 5-byte reply: 20 characters of 11 bits (start, 8 data, parity,
// stop), 22.9 ms at 9600 baud, plus the line's round trip twice (a network
// serial server's; 0 on a cable). A fifth is kept back for the screen and
// the log.
double lineStepsPerSecond(std::int32_t baud, double roundTripSeconds);

// The fastest comet, arcseconds per minute, that a run can follow at
// `stepsPerSecond`: the primary axis steps at speed x cos(fold) / scale
// pixels a minute.
double speedLimit(std::int16_t focalLength, double positionAngle, double stepsPerSecond);

// The same for `guider`'s camera as its line is now: the line's speed, the
// round trip measured so far (none yet counts as a cable's 0) and the
// focal length. `positionAngle` is the one the plan is made from. L, the
// start of a run and every new motion during it all ask this one.
double lineSpeedLimit(const guider::St4Guider& guider, double positionAngle);

// ---- the plan a run follows ----------------------------------------------------------

// Where the comet ideally is and when each step falls due, counted from an
// origin: the run's start, where the comet stands on the reference, or the
// moment its motion changed during the run, where the plan goes on from the
// comet's ideal position then (with a new octant and fold if the angle
// crossed one), so the reference never jumps and no step is lost.
class TrackingPlan {
 public:
  TrackingPlan(float speed, double positionAngle, std::int16_t orientation,
               std::int16_t focalLength, double originTime, const guider::StarPoint& reference);

  // Goes on from the comet's ideal position at `time`, the reference then
  // at `reference`, with a new motion.
  void moveOrigin(double time, const guider::StarPoint& reference, float speed, double positionAngle);

  std::int16_t octant() const { return octant_; }
  double fold() const { return fold_; }
  const StepRow& row() const { return row_; }
  double period() const { return period_; }
  float speed() const { return speed_; }
  double positionAngle() const { return angle_; }

  // Process time at which the next step falls due: when the comet is as
  // near the position after it as the one before. Along an axis that is
  // (n - 1/2) periods from the origin for the n-th step.
  double nextDue() const;
  // The next step's move from where the reference is now.
  StepMove nextMove() const;
  // True when the next step from `reference` would leave the chip.
  bool nextLeavesChip(const guider::StarPoint& reference) const;
  // The next step made; `move` is what nextMove() gave.
  void stepMade(const StepMove& move);
  // How many more steps from `reference` stay on the chip, at most `limit`,
  // and the process time at which the last of them falls due.
  int stepsToEdge(const guider::StarPoint& reference, int limit, double* lastDue = nullptr) const;

  // The comet's ideal place on the chip at process time `time`.
  void cometAt(double time, double& x, double& y) const;

 private:
  void plan(float speed, double positionAngle);

  std::int16_t orientation_;
  std::int16_t focalLength_;
  float speed_ = 0;
  double angle_ = 0;
  std::int16_t octant_ = 0;
  double fold_ = 0;
  StepRow row_{};
  double period_ = 0;
  double originTime_ = 0;
  double cometX0_ = 0, cometY0_ = 0;  // the comet at the origin
  double u0_ = 0, v0_ = 0;            // how far it was ahead of the reference then
  double perStepX_ = 0, perStepY_ = 0;  // the comet's move per period, pixels
  int made_ = 0;       // steps since the origin
  int secondary_ = 0;  // secondary pixels since the origin
};

}  // namespace console
