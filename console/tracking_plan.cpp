// The tracking plan: step table, octant, fold, step rule and pacing.
#include "console/tracking_plan.h"

#include <cmath>
#include <cstdint>

const StepRow kStepTable[8] = {
    {-1, -1, 1}, {-1, -1, 0}, {-1, +1, 0}, {-1, +1, 1},
    {+1, +1, 1}, {+1, +1, 0}, {+1, -1, 0}, {+1, -1, 1},
};

namespace {

// The factor from degrees to radians the step rule has always used. It is a
// little short of pi/180, and that shows: fold 40 at step 87 gives 72, where
// pi/180 would give 73. Keep it, or long runs step differently. (The pacing
// is a rate, not a path, and uses the exact factor.)
constexpr double kRadiansPerDegree = 0.017453;
constexpr double kExactRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Arcseconds per pixel times millimetres of focal length for the ST-4's chip.
constexpr double kScaleTimesFocalLength = 3034.0;
constexpr double kStartingScale = 6.0;

constexpr std::int16_t kLargestX = kChipColumns - 1;  // 191
constexpr std::int16_t kLargestY = kChipLines - 1;    // 164

// One pixel along one axis. The target never leaves the chip: the camera
// would take 255 for -1, and a reference position off the chip only makes
// it lose the star, so at the edge the coordinate stays where it is.
void moveAxis(std::uint8_t& coordinate, std::int16_t delta, std::int16_t largest) {
  int moved = coordinate + delta;
  if (moved < 0) moved = 0;
  if (moved > largest) moved = largest;
  coordinate = static_cast<std::uint8_t>(moved);
}

}  // namespace

std::int16_t planAngle(std::int16_t positionAngle) {
  if (positionAngle >= 0 && positionAngle <= 360) return positionAngle;
  int turned = positionAngle % 360;
  if (turned < 0) turned += 360;
  return static_cast<std::int16_t>(turned);
}

std::int16_t octantFor(std::int16_t positionAngle, std::int16_t orientation) {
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
  // The angle between the motion and the row's primary axis, 0 to 45 for
  // 0-360. The bounds are >= here where octantFor has >; at the multiples
  // of 45 where that matters both neighbouring formulas agree.
  std::int16_t a = positionAngle;
  if (a >= 315) return static_cast<std::int16_t>(360 - a);
  if (a >= 270) return static_cast<std::int16_t>(a - 270);
  if (a >= 225) return static_cast<std::int16_t>(270 - a);
  if (a >= 180) return static_cast<std::int16_t>(a - 180);
  if (a >= 135) return static_cast<std::int16_t>(180 - a);
  if (a >= 90) return static_cast<std::int16_t>(a - 90);
  if (a >= 45) return static_cast<std::int16_t>(90 - a);
  return a;
}

StepMove stepMove(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
                  std::int16_t secondaryCount) {
  StepMove move;
  move.secondaryCount = secondaryCount;
  if (row.swap == 1) {
    move.dy = row.dy;
  } else {
    move.dx = row.dx;
  }
  // How many secondary pixels the first stepNumber steps should have made.
  // For folds 0-45 it grows by at most one a step, so comparing it with
  // the count already made is enough to spread them evenly.
  double due = std::tan(fold * kRadiansPerDegree) * stepNumber;
  std::int16_t p;
  if (due >= 32767.0) {
    p = INT16_MAX;
  } else if (due <= -32768.0) {
    p = INT16_MIN;
  } else {
    p = static_cast<std::int16_t>(due);
  }
  if (p > secondaryCount) {
    if (row.swap == 1) {
      move.dx = row.dx;
    } else {
      move.dy = row.dy;
    }
    move.secondaryCount = p;
  }
  return move;
}

void applyStep(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
               std::int16_t& secondaryCount, StarPoint& target) {
  StepMove move = stepMove(row, fold, stepNumber, secondaryCount);
  if (move.dx != 0) moveAxis(target.x, static_cast<std::int16_t>(move.dx), kLargestX);
  if (move.dy != 0) moveAxis(target.y, static_cast<std::int16_t>(move.dy), kLargestY);
  secondaryCount = move.secondaryCount;
}

bool stepLeavesChip(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
                    std::int16_t secondaryCount, const StarPoint& target) {
  StepMove move = stepMove(row, fold, stepNumber, secondaryCount);
  int x = target.x + move.dx, y = target.y + move.dy;
  return x < 0 || x > kLargestX || y < 0 || y > kLargestY;
}

int stepsToEdge(const StepRow& row, std::int16_t fold, std::int16_t nextStep,
                std::int16_t secondaryCount, const StarPoint& target, int limit) {
  // A path crosses the chip in at most 191 + 164 steps, so this walk is short.
  int x = target.x, y = target.y;
  int made = 0;
  for (int n = nextStep; made < limit && n <= INT16_MAX; ++n, ++made) {
    StepMove move = stepMove(row, fold, static_cast<std::int16_t>(n), secondaryCount);
    x += move.dx;
    y += move.dy;
    if (x < 0 || x > kLargestX || y < 0 || y > kLargestY) break;
    secondaryCount = move.secondaryCount;
  }
  return made;
}

double imageScale(std::int16_t focalLength) {
  if (focalLength <= 0) return kStartingScale;
  return kScaleTimesFocalLength / focalLength;
}

double stepPeriod(float speed, std::int16_t focalLength, std::int16_t fold) {
  // The fold is 0-45 for every plan angle, so the cosine is at least 0.707.
  double perPixel = imageScale(focalLength) / static_cast<double>(speed) * 60.0;
  return perPixel / std::cos(fold * kExactRadiansPerDegree);
}

double stepDueAfter(std::int16_t stepNumber, double period) {
  return (stepNumber - 0.5) * period;
}
