// A comet's motion from the command line, in the two forms it comes in.
//
// --comet SPEED,PA is what L takes: arcseconds per minute and a position
// angle in degrees, its fraction kept. --comet-rates RA,DEC/UNIT is how
// ephemeris services list the motion: the rate in right ascension (already
// multiplied by cos dec) and in declination, in arcseconds per minute (/min,
// /m) or per hour (/hr, /h, /hour), the unit in any case and never left
// out (a rate per hour read as per minute is 60 times too fast). The rates
// become speed and position angle as an ephemeris's do (motion::fromRates),
// the angle's fraction kept: the plan follows it, the screen shows whole
// degrees. host/program/motion_source.h makes the typed motion a
// motion::TypedSource or RatesSource for the start-up.
#pragma once

#include <optional>
#include <string>

#include "motion/motion.h"

namespace host {

// "RA,DEC/UNIT": the motion of the two rates in arcseconds per minute
// (motion::fromRates). False with `error` set for anything but two finite
// numbers and a known unit, or rates that are both 0 (no motion).
bool parseCometRates(const char* text, motion::Motion& out, std::string& error);

// "SPEED,PA": a speed above 0 and an angle whose whole degrees fit 16 bits (an
// angle outside 0-360 is taken as L takes it). The speed is kept as the
// float L holds it in. False with `error` set otherwise.
bool parseCometSpeedAngle(const char* text, motion::Motion& out, std::string& error);

// Takes one of them with its value into `comet`, and into `fromRates`
// whether it came as rates. False with `error` set (the option named) for
// a missing or bad value, or when a comet has been given already.
bool parseCometOption(const char* option, const char* value, std::optional<motion::Motion>& comet,
                      bool& fromRates, std::string& error);

}  // namespace host
