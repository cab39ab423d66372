// The comet's motion at start-up. Worked out (an orbit, a Horizons table):
// one line saying what was found and for when, where the comet stands,
// then the motion entered as L enters it, so that the Parms line follows
// and Z can be pressed at once. Typed on the command line: entered as L
// enters it, and nothing more.
#include <cmath>
#include <string>

#include "console/console.h"
#include "motion/angles.h"
#include "pc/text_console.h"

namespace console {

namespace {

using motion::kDegreesPerRadian;

// "13h55m37.8s" and "-03d16m35s" from radians.
std::string sexagesimal(double radians, bool hours) {
  double v = radians * kDegreesPerRadian / (hours ? 15.0 : 1.0);
  if (hours) v = std::fmod(v + 24.0, 24.0);
  const char sign = v < 0 ? '-' : '+';
  v = std::fabs(v);
  // Rounded once, at the last place shown, so 59.96 s never shows as 60.0.
  const double units = hours ? std::round(v * 36000.0) : std::round(v * 3600.0);
  const long whole = static_cast<long>(units);
  char text[32];
  if (hours) {
    long h = whole / 36000 % 24, m = whole / 600 % 60;
    double sec = static_cast<double>(whole % 600) / 10.0;
    std::snprintf(text, sizeof text, "%02ldh%02ldm%04.1fs", h, m, sec);
  } else {
    long d = whole / 3600, m = whole / 60 % 60, sec = whole % 60;
    std::snprintf(text, sizeof text, "%c%02ldd%02ldm%02lds", sign, d, m, sec);
  }
  return text;
}

}  // namespace

void enterStartupMotion(ConsoleState& state, const motion::Source& source, double utcSeconds) {
  // The whole second the line shows is the moment asked about.
  const double now = std::floor(utcSeconds);
  motion::Motion m;
  std::string why;
  if (!source.motionAt(now, m, why)) {
    pc::printWrapped("--> no motion for %s at %s UTC: %s; comet parms unchanged.\n", source.objectName().c_str(),
                 motion::utcText(now).c_str(), why.c_str());
    return;
  }
  // A table may hold any rates; one too fast for a speed to hold is no
  // motion to follow.
  if (!std::isfinite(static_cast<float>(m.speed))) {
    pc::printWrapped("--> motion of %s at %s UTC out of range, comet parms unchanged.\n", source.objectName().c_str(),
                 motion::utcText(now).c_str());
    return;
  }
  pc::printWrapped("%s\n", motion::motionLine(source.objectName(), now, m).c_str());
  motion::Place place;
  if (source.placeAt(now, place)) {
    pc::printOut("    at RA %s, Dec %s (apparent)", sexagesimal(place.ra, true).c_str(),
                 sexagesimal(place.dec, false).c_str());
    if (place.hasAltitude) pc::printOut(", altitude %+.1f deg at the site", place.altitude);
    pc::printOut("\n");
    if (place.hasAltitude && place.altitude < 0)
      pc::printOut("    Note: the comet is below the horizon at the site now.\n");
  }
  enterCometParameters(state, static_cast<float>(m.speed), m.positionAngle);
}

void enterTypedMotion(ConsoleState& state, const motion::Source& source, double utcSeconds) {
  motion::Motion m;
  std::string why;
  // A typed motion has an answer at every time.
  if (!source.motionAt(std::floor(utcSeconds), m, why)) return;
  enterCometParameters(state, static_cast<float>(m.speed), m.positionAngle);
}

}  // namespace console
