// A comet's motion from the command line, in the two forms it comes in.
//
// --comet SPEED,PA is what L takes: arcseconds per minute and a position
// angle in degrees, its fraction kept. --comet-rates RA,DEC/UNIT is how
// ephemeris services list the motion: the rate in right ascension (already
// multiplied by cos dec) and in declination, in arcseconds per minute (/min,
// /m) or per hour (/hr, /h, /hour), the unit in any case and never left
// out (a rate per hour read as per minute is 60 times too fast). The rates become
//   speed = hypot(RA, DEC)      arcseconds per minute
//   PA    = atan2(RA, DEC)      degrees from north through east, 0-360,
// the fraction kept: the plan follows it, the screen shows whole degrees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A comet given before the program starts (zorvath --comet, --comet-rates):
// start-up enters it as L would.
struct CometMotion {
  float speed = 0;           // arcseconds per minute, above 0
  double positionAngle = 0;  // degrees, fraction kept
};

// "RA,DEC/UNIT". False with `error` set for anything but two finite
// numbers and a known unit, or rates that are both 0 (no motion).
bool parseCometRates(const char* text, CometMotion& out, std::string& error);

// "SPEED,PA": a speed above 0 and an angle whose whole degrees fit 16 bits (an
// angle outside 0-360 is taken as L takes it). False with `error` set
// otherwise.
bool parseCometSpeedAngle(const char* text, CometMotion& out, std::string& error);

// True for "--comet" and "--comet-rates".
bool isCometOption(const char* option);

// Takes one of them with its value into `comet`. False with `error` set
// (the option named) for a missing or bad value, or when a comet has been
// given already.
bool parseCometOption(const char* option, const char* value, std::optional<CometMotion>& comet,
                      std::string& error);
