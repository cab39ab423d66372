/*
 * Converts a motion between rates and speed with angle, projects places onto a tangent plane, and
 * words times and motions for the operator. Both typed sources settle their Motion once, at
 * construction, through one of the two conversions; motionAt then only copies it out, and each
 * describe() prints the form that was typed.
 */
#include "motion/motion.h"

#include <star/pal.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "motion/angles.h"
#include "motion/text.h"

namespace motion {

Motion fromRates(double raRate, double decRate) {
  Motion m;
  m.raRate = raRate;
  m.decRate = decRate;
  m.speed = std::hypot(raRate, decRate);
  // atan2 of (east, north): 0 north, 90 east, 180 south, 270 west.
  double degrees = std::atan2(raRate, decRate) * 180.0 / kPi;
  if (degrees < 0) degrees += 360.0;
  // Needed even after the line above: a tiny negative angle such as -1e-20 plus 360 rounds to
  // exactly 360.0, which becomes 0 here.
  if (degrees >= 360.0) degrees -= 360.0;
  m.positionAngle = degrees;
  return m;
}

// The angle is kept as given, not folded into 0-360: 450 stays 450, though its rates equal those
// of 90.
Motion fromSpeedAngle(double speed, double positionAngle) {
  Motion m;
  m.speed = speed;
  m.positionAngle = positionAngle;
  const double a = positionAngle * kPi / 180.0;
  m.raRate = speed * std::sin(a);
  m.decRate = speed * std::cos(a);
  return m;
}

double separation(const Place& a, const Place& b) { return palDsep(a.ra, a.dec, b.ra, b.dec); }

bool tangentPlane(const Place& place, const Place& about, double& xi, double& eta) {
  int status = 0;
  double x = 0, y = 0;
  palDs2tp(place.ra, place.dec, about.ra, about.dec, &x, &y, &status);
  // 1-3: too far from the tangent point, or behind it; no place on the chip.
  if (status != 0 || !std::isfinite(x) || !std::isfinite(y)) return false;
  // Written only on success, so a refused place leaves the caller's xi and eta untouched.
  xi = x;
  eta = y;
  return true;
}

TypedSource::TypedSource(double speed, double positionAngle) : motion_(fromSpeedAngle(speed, positionAngle)) {}

bool TypedSource::motionAt(double, Motion& out, std::string&) const {
  out = motion_;
  return true;
}

std::string TypedSource::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "motion typed: %.3f\"/min at position angle %.2f", motion_.speed,
                motion_.positionAngle);
  return text;
}

RatesSource::RatesSource(double raRate, double decRate) : TypedSource(fromRates(raRate, decRate)) {}

std::string RatesSource::describe() const {
  char text[128];
  std::snprintf(text, sizeof text, "rates typed: RA*cos(Dec) %+.3f\"/min, Dec %+.3f\"/min", motion_.raRate,
                motion_.decRate);
  return text;
}

std::string utcText(double utcSeconds) {
  // floor, not a bare cast, keeps times before 1970 right: -0.5 becomes -1 (23:59:59), where a
  // cast would give 0.
  return utcCalendarText(static_cast<std::int64_t>(std::floor(utcSeconds)), "%Y-%m-%d %H:%M:%S");
}

std::string motionLine(const std::string& name, double utcSeconds, const Motion& m) {
  // An angle that rounds up to 360.00 is shown as the 0.00 it is.
  double angle = m.positionAngle;
  // 359.996 rounds to 36000 and shows 0.00; 359.994 stays 359.99.
  if (std::round(angle * 100.0) >= 36000.0) angle = 0.0;
  char figures[160];
  std::snprintf(figures, sizeof figures, "%.3f\"/min toward PA %.2f (RA*cos(Dec) %+.3f\"/min, Dec %+.3f\"/min)",
                m.speed, angle, m.raRate, m.decRate);
  return "Motion of " + name + " at " + utcText(utcSeconds) + " UTC: " + figures;
}

}  // namespace motion
