// Units of angle for the comet's motion and the chip frame: one value of pi
// (the standard library's) and the conversions worked out from it. console/
// takes them from here as well; the simulated camera, which may not use
// motion/, takes std::numbers::pi itself.
#pragma once

#include <numbers>

namespace motion {

constexpr double kPi = std::numbers::pi;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr double kArcsecondsPerRadian = 180.0 * 3600.0 / kPi;

}  // namespace motion
