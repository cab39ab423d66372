// The sky onto the chip: camera angle, parity, orientation, projection.
#include "console/chip_frame.h"

#include <algorithm>
#include <cmath>

#include "console/orientation.h"
#include "motion/angles.h"

namespace console::chip_frame {

namespace {

using motion::kArcsecondsPerRadian;
using motion::kRadiansPerDegree;

double wrapped(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

}  // namespace

int parity(int code) {
  if (!orientation::isKnown(code)) return 0;
  return orientation::stepSignX(code) * orientation::stepSignY(code);
}

double planAngle(double positionAngle, double cameraAngle, int code) {
  return wrapped(positionAngle - parity(code) * cameraAngle);
}

void Frame::toChip(double xi, double eta, double& dx, double& dy) const {
  // The start place east of the pointing means the comet went west: the
  // reference steps as for a comet at PA 270 that far, (-sx, 0) a pixel.
  const double sx = orientation::stepSignX(orientation), sy = orientation::stepSignY(orientation);
  const double x = -sx * xi / scale, y = -sy * eta / scale;
  const double t = cameraAngle * kRadiansPerDegree;
  dx = x * std::cos(t) - y * std::sin(t);
  dy = x * std::sin(t) + y * std::cos(t);
}

bool Frame::planMotion(double dx, double dy, double seconds, double& speed, double& angle) const {
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !(seconds > 0) || !orientation::isKnown(orientation)) return false;
  // The step table's angle a moves the reference along (sx sin a, sy cos a).
  const double sx = orientation::stepSignX(orientation), sy = orientation::stepSignY(orientation);
  angle = wrapped(std::atan2(sx * dx, sy * dy) / kRadiansPerDegree);
  speed = length * scale / seconds * 60.0;
  return true;
}

SkyPath::SkyPath(const motion::Source& source, const Frame& frame, double startUtc)
    : source_(source), frame_(frame) {
  valid_ = orientation::isKnown(frame.orientation) && frame.scale > 0 && source.placeAt(startUtc, start_);
}

bool SkyPath::at(double utc, double& dx, double& dy) const {
  if (!valid_) return false;
  motion::Place now;
  if (!source_.placeAt(utc, now)) return false;
  double xi = 0, eta = 0;
  if (!motion::tangentPlane(start_, now, xi, eta)) return false;
  frame_.toChip(xi * kArcsecondsPerRadian, eta * kArcsecondsPerRadian, dx, dy);
  return true;
}

bool SkyPath::chordFrom(double utc, double x, double y, Chord& out) const {
  double seconds = kLongest;
  for (int tries = 0; tries < 4; ++tries) {
    double x0, y0, xm, ym, x1, y1;
    if (!at(utc, x0, y0) || !at(utc + seconds / 2, xm, ym) || !at(utc + seconds, x1, y1)) return false;
    // How far the path's middle lies from the straight line's middle, at
    // the same moment: for a path that bends or changes speed evenly, the
    // most the plan's ideal place is off between the two ends. It grows
    // with the square of the step's length.
    const double off = std::hypot(xm - (x0 + x1) / 2, ym - (y0 + y1) / 2);
    if (off <= kChordPixels || seconds <= kShortest) {
      if (!frame_.planMotion(x1 - x, y1 - y, seconds, out.speed, out.angle)) return false;
      out.seconds = seconds;
      return true;
    }
    seconds = std::max(kShortest, std::floor(seconds * std::sqrt(kChordPixels / off) * 0.95));
  }
  double x1, y1;
  if (!at(utc + seconds, x1, y1) || !frame_.planMotion(x1 - x, y1 - y, seconds, out.speed, out.angle))
    return false;
  out.seconds = seconds;
  return true;
}

}  // namespace console::chip_frame
