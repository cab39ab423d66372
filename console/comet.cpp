// Comet parameters and the tracking plan.
//
// L asks for the comet's apparent speed (arcseconds per minute) and position
// angle (degrees); setCometParameters turns the speed into the step interval,
// the seconds the comet needs to cross one pixel at the resolution worked out
// from guider.cfg. The tracking run then asks octantFor and foldAngle which
// way to step, and applyStep moves its target one step at a time.
#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "pc/console.h"

namespace {

// The factor from degrees to radians the step rule has always used. It is a
// little short of pi/180, and that shows: fold 40 at step 87 gives 72, where
// pi/180 would give 73. Keep it, or long runs step differently.
constexpr double kRadiansPerDegree = 0.017453;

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

void commandLoadComet(ConsoleState& state) {
  pc::printOut("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n");
  float speed = 0.0f;
  long angle = 0;
  bool read = pc::scanFloat(speed) && pc::scanInt(angle);
  if (!read) {
    if (pc::inputEnded()) return;  // nothing more will come: leave everything as it was
    pc::printOut("--> not a number, comet parms unchanged.\n");
    pc::discardLine();
    return;
  }
  // A position angle beyond 16 bits would wrap into some other direction,
  // and an infinite speed has no interval worth showing.
  if (angle < INT16_MIN || angle > INT16_MAX || std::isinf(speed)) {
    pc::printOut("--> number out of range, comet parms unchanged.\n");
    pc::discardLine();
    return;
  }
  enterCometParameters(state, speed, static_cast<std::int16_t>(angle));
}

void enterCometParameters(ConsoleState& state, float speed, std::int16_t positionAngle) {
  std::int16_t interval = state.guider->setCometParameters(speed, positionAngle);
  if (interval == kIntervalRefused) return;
  state.cometPositionAngle = positionAngle;
  state.stepInterval = interval;
  state.cometParametersSet = true;
}

std::int16_t St4Guider::setCometParameters(float cometSpeed, std::int16_t cometPositionAngle) {
  // Checked before anything is stored, so a refused entry leaves the
  // previous comet in place.
  if (!(cometSpeed > 0.0f)) {
    pc::printOut("--> speed must be above 0, comet parms unchanged.\n");
    return kIntervalRefused;
  }
  // arcsec/pixel over arcsec/minute is minutes per pixel. Worked in double
  // from the speed as stored in single precision: 0.1 is held as
  // 0.100000001490116, so resolution 6 gives 3599.99995 and so 3599.
  double seconds = static_cast<double>(resolution) / static_cast<double>(cometSpeed) * 60.0;
  if (!(seconds < 32768.0 && seconds > -32769.0)) {
    pc::printOut(
        "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n");
    return kIntervalRefused;
  }
  speed = cometSpeed;
  positionAngle = cometPositionAngle;
  interval = static_cast<std::int16_t>(seconds);  // truncated toward zero
  pc::printOut("Parms: Speed:%6.3f, PosAngle:%3d, Interval:%d secs.\n", static_cast<double>(speed),
               positionAngle, interval);
  return interval;
}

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

void applyStep(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
               std::int16_t& secondaryCount, StarPoint& target) {
  if (row.swap == 1) {
    moveAxis(target.y, row.dy, kLargestY);
  } else {
    moveAxis(target.x, row.dx, kLargestX);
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
      moveAxis(target.x, row.dx, kLargestX);
    } else {
      moveAxis(target.y, row.dy, kLargestY);
    }
    secondaryCount = p;
  }
}
