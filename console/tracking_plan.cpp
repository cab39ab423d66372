// The tracking plan: step table, octant, fold, step rule and pacing.
#include "console/tracking_plan.h"

#include <cmath>
#include <cstdint>

#include "motion/angles.h"

namespace console {

const StepRow kStepTable[8] = {
    {-1, -1, 1}, {-1, -1, 0}, {-1, +1, 0}, {-1, +1, 1},
    {+1, +1, 1}, {+1, +1, 0}, {+1, -1, 0}, {+1, -1, 1},
};

namespace {

using motion::kRadiansPerDegree;

constexpr std::int16_t kLargestX = guider::kChipColumns - 1;  // 191
constexpr std::int16_t kLargestY = guider::kChipLines - 1;    // 164

bool onChip(int x, int y) { return x >= 0 && x <= kLargestX && y >= 0 && y <= kLargestY; }

}  // namespace

std::int16_t planAngle(std::int16_t positionAngle) {
  if (positionAngle >= 0 && positionAngle <= 360) return positionAngle;
  int turned = positionAngle % 360;
  if (turned < 0) turned += 360;
  return static_cast<std::int16_t>(turned);
}

double planAngle(double positionAngle) {
  if (positionAngle >= 0 && positionAngle <= 360) return positionAngle;
  if (!std::isfinite(positionAngle)) return 0;
  double turned = std::fmod(positionAngle, 360.0);
  if (turned < 0) turned += 360.0;
  return turned;
}

std::int16_t octantFor(std::int16_t positionAngle, std::int16_t orientation) {
  return octantFor(static_cast<double>(positionAngle), orientation);
}

std::int16_t octantFor(double positionAngle, std::int16_t orientation) {
  // Each sector takes in its upper bound: 45 is sector 0, 360 sector 7.
  std::int16_t sector = 0;
  if (positionAngle > 315) {
    sector = 7;
  } else if (positionAngle > 270) {
    sector = 6;
  } else if (positionAngle > 225) {
    sector = 5;
  } else if (positionAngle > 180) {
    sector = 4;
  } else if (positionAngle > 135) {
    sector = 3;
  } else if (positionAngle > 90) {
    sector = 2;
  } else if (positionAngle > 45) {
    sector = 1;
  }
  // The orientation says how the camera sits on the telescope: 2 mirrors x,
  // 3 mirrors y, 4 turns it half round. An unknown code steps by row 0.
  switch (orientation) {
    case 1:
      return sector;
    case 2:
      return static_cast<std::int16_t>(7 - sector);
    case 3:
      return static_cast<std::int16_t>((3 - sector + 8) % 8);
    case 4:
      return static_cast<std::int16_t>((sector + 4) % 8);
    default:
      return 0;
  }
}

std::int16_t foldAngle(std::int16_t positionAngle) {
  return static_cast<std::int16_t>(foldAngle(static_cast<double>(positionAngle)));
}

double foldAngle(double positionAngle) {
  // The angle between the motion and the row's primary axis, 0 to 45 for
  // 0-360. The bounds are >= here where octantFor has >; at the multiples
  // of 45 where that matters both neighbouring formulas agree.
  double a = positionAngle;
  if (a >= 315) return 360 - a;
  if (a >= 270) return a - 270;
  if (a >= 225) return 270 - a;
  if (a >= 180) return a - 180;
  if (a >= 135) return 180 - a;
  if (a >= 90) return a - 90;
  if (a >= 45) return 90 - a;
  return a;
}

int secondaryDue(double fold, int stepNumber, double u0, double v0) {
  // Rounded, not cut down: the secondary axis sits on the comet's path to
  // within half a pixel, and a diagonal (tan 45 = 1) moves both axes on
  // every step.
  double due = v0 + (stepNumber - u0) * std::tan(fold * kRadiansPerDegree);
  if (!(due < 1e9 && due > -1e9)) return due > 0 ? 1000000000 : -1000000000;
  return static_cast<int>(std::lround(due));
}

namespace {

// One step of a plan: the primary axis one pixel, the secondary toward its
// due count by at most one pixel (a plan moved during a run may find it a
// little further; the next steps catch up rather than jump).
StepMove planStep(const StepRow& row, int due, int secondaryCount) {
  StepMove move;
  int delta = due > secondaryCount ? 1 : (due < secondaryCount ? -1 : 0);
  move.secondaryCount = secondaryCount + delta;
  if (row.swap == 1) {
    move.dy = row.dy;
    move.dx = row.dx * delta;
  } else {
    move.dx = row.dx;
    move.dy = row.dy * delta;
  }
  return move;
}

}  // namespace

double stepPeriod(float speed, std::int16_t focalLength, double fold) {
  // The fold is 0-45 for every plan angle, so the cosine is at least 0.707.
  double perPixel = guider::imageScale(focalLength) / static_cast<double>(speed) * 60.0;
  return perPixel / std::cos(fold * kRadiansPerDegree);
}

double lineStepsPerSecond(std::int32_t baud, double roundTripSeconds) {
  constexpr double kCharactersPerStep = 8 + 1 + 6 + 5;
  constexpr double kBitsPerCharacter = 11;
  constexpr double kShare = 0.8;  // a fifth kept for the screen and the log
  if (baud <= 0) return 0;
  double exchange = kCharactersPerStep * kBitsPerCharacter / baud;
  if (roundTripSeconds > 0) exchange += 2 * roundTripSeconds;
  return kShare / exchange;
}

double speedLimit(std::int16_t focalLength, double positionAngle, double stepsPerSecond) {
  double fold = foldAngle(planAngle(positionAngle));
  return stepsPerSecond * 60.0 * guider::imageScale(focalLength) / std::cos(fold * kRadiansPerDegree);
}

double lineSpeedLimit(const guider::St4Guider& guider, double positionAngle) {
  const double roundTrip = guider.linkRoundTrip > 0 ? guider.linkRoundTrip : 0.0;
  return speedLimit(guider.getFocalLength(), positionAngle, lineStepsPerSecond(guider.linkBaud, roundTrip));
}

// ---- the plan ------------------------------------------------------------------------

TrackingPlan::TrackingPlan(float speed, double positionAngle, std::int16_t orientation,
                           std::int16_t focalLength, double originTime, const guider::StarPoint& reference)
    : orientation_(orientation), focalLength_(focalLength) {
  originTime_ = originTime;
  cometX0_ = reference.x;
  cometY0_ = reference.y;
  plan(speed, positionAngle);
}

void TrackingPlan::plan(float speed, double positionAngle) {
  speed_ = speed;
  angle_ = positionAngle;
  double a = planAngle(positionAngle);
  octant_ = octantFor(a, orientation_);
  fold_ = foldAngle(a);
  row_ = kStepTable[octant_];
  period_ = stepPeriod(speed, focalLength_, fold_);
  double t = std::tan(fold_ * kRadiansPerDegree);
  perStepX_ = row_.swap == 1 ? row_.dx * t : row_.dx;
  perStepY_ = row_.swap == 1 ? row_.dy : row_.dy * t;
  made_ = 0;
  secondary_ = 0;
}

void TrackingPlan::moveOrigin(double time, const guider::StarPoint& reference, float speed,
                              double positionAngle) {
  double x = 0, y = 0;
  cometAt(time, x, y);
  originTime_ = time;
  cometX0_ = x;
  cometY0_ = y;
  plan(speed, positionAngle);
  // How far the comet is ahead of the reference along the new axes.
  double ahead[2] = {x - reference.x, y - reference.y};
  if (row_.swap == 1) {
    u0_ = ahead[1] * row_.dy;
    v0_ = ahead[0] * row_.dx;
  } else {
    u0_ = ahead[0] * row_.dx;
    v0_ = ahead[1] * row_.dy;
  }
}

double TrackingPlan::nextDue() const {
  // The next step falls due when the comet has come as close to the
  // position after it as to the one before: from then on the step's
  // position is the nearer, so the reference is always the whole-pixel
  // position of the plan nearest the comet. In the plan's axes (u along
  // the primary, v along the secondary, from the reference at the origin)
  // the comet is at (u0 + r, v0 + r tan(fold)) after r periods, the
  // reference at A = (n, s) and the next position B = (n + 1, s + d); the
  // two distances are equal where 2 C.(B - A) = |B|^2 - |A|^2. Along an
  // axis (d = 0) that is half-way, (n + 1/2) periods.
  const StepMove move = nextMove();
  const int d = move.secondaryCount - secondary_;
  const double n = made_, s = secondary_;
  const double t = std::tan(fold_ * kRadiansPerDegree);
  double rate = 1.0 + d * t;  // how fast C.(B - A) grows, per period
  double at = (2 * n + 1 + d * (2 * s + d)) / 2.0 - u0_ - d * v0_;
  if (rate < 0.05) {
    // A secondary move against the motion on a diagonal cannot come
    // nearer; take the primary's half-way mark.
    rate = 1.0;
    at = n + 0.5 - u0_;
  }
  return originTime_ + at / rate * period_;
}

StepMove TrackingPlan::nextMove() const {
  return planStep(row_, secondaryDue(fold_, made_ + 1, u0_, v0_), secondary_);
}

bool TrackingPlan::nextLeavesChip(const guider::StarPoint& reference) const {
  StepMove move = nextMove();
  return !onChip(reference.x + move.dx, reference.y + move.dy);
}

void TrackingPlan::stepMade(const StepMove& move) {
  ++made_;
  secondary_ = move.secondaryCount;
}

int TrackingPlan::stepsToEdge(const guider::StarPoint& reference, int limit, double* lastDue) const {
  // A path crosses the chip in at most 191 + 164 steps, so this walk is short.
  TrackingPlan ahead = *this;
  int x = reference.x, y = reference.y;
  int made = 0;
  double due = nextDue();
  while (made < limit) {
    StepMove move = ahead.nextMove();
    if (!onChip(x + move.dx, y + move.dy)) break;
    due = ahead.nextDue();
    x += move.dx;
    y += move.dy;
    ahead.stepMade(move);
    ++made;
  }
  if (lastDue) *lastDue = due;
  return made;
}

void TrackingPlan::cometAt(double time, double& x, double& y) const {
  double travelled = (time - originTime_) / period_;
  x = cometX0_ + perStepX_ * travelled;
  y = cometY0_ + perStepY_ * travelled;
}

}  // namespace console
