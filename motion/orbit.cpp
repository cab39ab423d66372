#include "motion/orbit.h"

#include <erfa.h>
#include <star/pal.h>
#include <star/palmac.h>

#include <cmath>
#include <cstdio>

namespace motion {

namespace {
constexpr double kUnixEpochJd = 2440587.5;  // 1970-01-01 0h as a Julian Date
constexpr double kMjdZero = 2400000.5;
constexpr double kHalfSpan = 30.0;  // seconds either side: the difference is one minute's motion
}  // namespace

bool utcToTtMjd(double utcSeconds, double& ttMjd) {
  // ERFA's UTC is a two-part "quasi" Julian Date: the day, and the fraction
  // of it; POSIX seconds count 86400 to every day, so the two agree.
  const double day = std::floor(utcSeconds / 86400.0);
  const double fraction = (utcSeconds - day * 86400.0) / 86400.0;
  double tai1 = 0, tai2 = 0, tt1 = 0, tt2 = 0;
  // 1: a year past the leap seconds ERFA knows of; still the best figure.
  if (eraUtctai(kUnixEpochJd + day, fraction, &tai1, &tai2) < 0) return false;
  if (eraTaitt(tai1, tai2, &tt1, &tt2) != 0) return false;
  ttMjd = (tt1 - kMjdZero) + tt2;
  return true;
}

OrbitSource::OrbitSource(const CometElements& elements, const Site& site, std::string file)
    : elements_(elements), site_(site), file_(std::move(file)), name_(elements.displayName()) {}

bool OrbitSource::apparentPlace(double utcSeconds, double& ra, double& dec, double& distance,
                                std::string& why) const {
  double tt = 0;
  if (!utcToTtMjd(utcSeconds, tt)) {
    why = "the time " + utcText(utcSeconds) + " UTC is outside what the time scales cover";
    return false;
  }
  int status = 0;
  palPlante(tt, site_.longitude * PAL__DD2R, site_.latitude * PAL__DD2R, 3, elements_.perihelionMjd(),
            elements_.inclination * PAL__DD2R, elements_.node * PAL__DD2R, elements_.argPerihelion * PAL__DD2R,
            elements_.q, elements_.e, 0.0, 0.0, &ra, &dec, &distance, &status);
  if (status != 0 || !std::isfinite(ra) || !std::isfinite(dec)) {
    char text[96];
    std::snprintf(text, sizeof text, "the orbit gives no position at %s UTC (PAL status %d)",
                  utcText(utcSeconds).c_str(), status);
    why = text;
    return false;
  }
  return true;
}

bool OrbitSource::meanJ2000Place(double utcSeconds, double& ra, double& dec, std::string& why) const {
  double apparentRa, apparentDec, r, tt;
  if (!apparentPlace(utcSeconds, apparentRa, apparentDec, r, why) || !utcToTtMjd(utcSeconds, tt)) return false;
  palAmp(apparentRa, apparentDec, tt, 2000.0, &ra, &dec);
  return true;
}

bool OrbitSource::motionAt(double utcSeconds, Motion& out, std::string& why) const {
  double ra1, dec1, r1, ra2, dec2, r2;
  if (!apparentPlace(utcSeconds - kHalfSpan, ra1, dec1, r1, why)) return false;
  if (!apparentPlace(utcSeconds + kHalfSpan, ra2, dec2, r2, why)) return false;
  // Over one minute, so the differences in arcseconds are "/min; across 0h
  // the RA difference is folded into +-pi.
  const double raRate = palDrange(ra2 - ra1) * std::cos(0.5 * (dec1 + dec2)) * PAL__DR2AS;
  const double decRate = (dec2 - dec1) * PAL__DR2AS;
  out = fromRates(raRate, decRate);
  return true;
}

bool OrbitSource::placeAt(double utcSeconds, Place& out) const {
  double ra, dec, r, tt;
  std::string why;
  if (!apparentPlace(utcSeconds, ra, dec, r, why) || !utcToTtMjd(utcSeconds, tt)) return false;
  // Local apparent sidereal time, UT1 taken as UTC (under a second apart:
  // a few arcseconds of hour angle, nothing for an altitude).
  const double utcMjd = utcSeconds / 86400.0 + (kUnixEpochJd - kMjdZero);
  const double last = palGmst(utcMjd) + palEqeqx(tt) + site_.longitude * PAL__DD2R;
  double azimuth = 0, elevation = 0;
  palDe2h(palDrange(last - ra), dec, site_.latitude * PAL__DD2R, &azimuth, &elevation);
  out.ra = ra;
  out.dec = dec;
  out.hasAltitude = true;
  out.altitude = elevation * PAL__DR2D;
  return true;
}

std::string OrbitSource::describe() const {
  char site[128];
  std::snprintf(site, sizeof site, "site %.5f N, %.5f E, %.0f m", site_.latitude, site_.longitude, site_.height);
  std::string from = file_.empty() ? std::string() : " (" + file_ + " line " + std::to_string(elements_.lineNumber) + ")";
  return "orbit" + from + ": " + elements_.line + "; " + site;
}

}  // namespace motion
