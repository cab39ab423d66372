/*
 * Reads the values of the two comet options and turns them into a motion::Motion. parseCometOption
 * chooses the parser by the option's name, and both parsers split their text at the comma with
 * readPair, then check the numbers before converting them. The caller's motion is written as the
 * last step, so a refused value leaves it as it was and puts the reason in `error`.
 */
#include "host/program/comet_options.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// One number from `p`, blanks around it allowed; `p` moves past it.
bool readNumber(const char*& p, double& value) {
  // strtod only sets errno, so it is cleared first; otherwise an old ERANGE would refuse a good
  // number. "inf" and "nan" pass here, which is why both parsers test isfinite themselves.
  char* end = nullptr;
  errno = 0;
  value = std::strtod(p, &end);
  if (end == p || errno == ERANGE) return false;
  p = end;
  while (*p == ' ' || *p == '\t') ++p;
  return true;
}

// "A,B" from `text` up to `stop`, where only the rates' unit may follow.
bool readPair(const char* text, double& a, double& b, const char* stop) {
  const char* p = text;
  if (!readNumber(p, a) || *p != ',') return false;
  ++p;
  if (!readNumber(p, b)) return false;
  // Ending exactly at `stop` refuses trailing text: in "1,2x/min" the second number ends at the x,
  // before the slash.
  return p == stop;
}

// Minutes per unit: 1 for a minute, 60 for an hour; 0 for an unknown one.
double minutesPer(const char* unit) {
  for (const char* name : {"min", "m"})
    if (strcasecmp(unit, name) == 0) return 1.0;
  for (const char* name : {"hr", "h", "hour"})
    if (strcasecmp(unit, name) == 0) return 60.0;
  return 0.0;
}

}  // namespace

bool parseCometRates(const char* text, motion::Motion& out, std::string& error) {
  if (!text) text = "";
  const char* slash = std::strchr(text, '/');
  const char* stop = slash ? slash : text + std::strlen(text);
  double ra = 0, dec = 0;
  if (!readPair(text, ra, dec, stop)) {
    error = "needs two numbers RA,DEC in arcseconds (RA already times cos dec)";
    return false;
  }
  // Ephemerides list the rates per minute and per hour alike: a rate
  // without its unit is too easily 60 times off, so the unit is required.
  if (!slash) {
    error = "needs the rates' unit: RA,DEC/min or RA,DEC/hr (arcseconds per minute or per hour)";
    return false;
  }
  double minutes = minutesPer(slash + 1);
  if (minutes == 0) {
    error = std::string("unknown unit ") + slash + ": use /min (or /m) or /hr (or /h, /hour)";
    return false;
  }
  if (!std::isfinite(ra) || !std::isfinite(dec)) {
    error = "the rates must be finite numbers";
    return false;
  }
  // The unit's minutes divide both rates: "60,-120/hr" has minutes 60 and becomes 1 and -2
  // arcseconds per minute.
  const motion::Motion m = motion::fromRates(ra / minutes, dec / minutes);
  // Tested as the float it will be held in: a speed such as 1e-60 is above 0 as a double but 0 as
  // a float, and would be no motion.
  const float stored = static_cast<float>(m.speed);
  if (!(stored > 0.0f) || std::isinf(stored)) {
    error = stored > 0.0f ? "the rates are too large" : "the rates are both 0: no motion to follow";
    return false;
  }
  out = m;
  return true;
}

bool parseCometSpeedAngle(const char* text, motion::Motion& out, std::string& error) {
  if (!text) text = "";
  double speed = 0, angle = 0;
  if (!readPair(text, speed, angle, text + std::strlen(text))) {
    error = "needs two numbers SPEED,PA (arcseconds per minute, degrees)";
    return false;
  }
  const float stored = static_cast<float>(speed);
  if (!std::isfinite(speed) || std::isinf(stored) || !(stored > 0.0f)) {
    error = "the speed must be a finite number above 0";
    return false;
  }
  // The limits are one degree wider and exclusive because the fraction is dropped for whole
  // degrees: -32768.9 still gives -32768, while -32769 does not fit.
  if (!std::isfinite(angle) || angle <= INT16_MIN - 1.0 || angle >= INT16_MAX + 1.0) {
    error = "the position angle must be degrees from -32768 to 32767";
    return false;
  }
  out = motion::fromSpeedAngle(stored, angle);
  return true;
}

bool parseCometOption(const char* option, const char* value, std::optional<motion::Motion>& comet,
                      bool& fromRates, std::string& error) {
  const bool rates = std::strcmp(option, "--comet-rates") == 0;
  // Tested before the value, so a second comet is refused whichever of the two options brings it,
  // even if its value is bad.
  if (comet) {
    error = "give the comet once, with --comet or --comet-rates";
    return false;
  }
  if (!value || !*value) {
    error = std::string(option) + (rates ? " needs RA,DEC/min or RA,DEC/hr" : " needs SPEED,PA");
    return false;
  }
  motion::Motion motion;
  std::string why;
  if (!(rates ? parseCometRates(value, motion, why) : parseCometSpeedAngle(value, motion, why))) {
    error = std::string(option) + " " + value + ": " + why;
    return false;
  }
  comet = motion;
  fromRates = rates;
  return true;
}

}  // namespace host
