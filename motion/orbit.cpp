#include "motion/orbit.h"

#include <erfa.h>
#include <star/pal.h>
#include <star/palmac.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace motion {

namespace {
constexpr double kUnixEpochJd = 2440587.5;  // 1970-01-01 0h as a Julian Date
constexpr double kMjdZero = 2400000.5;
constexpr double kHalfSpan = 30.0;  // seconds either side: the difference is one minute's motion
// Every source of the program asks the one worker: an answer is known for
// its place across them all.
std::atomic<std::uint64_t> lastPlaceId{0};

}  // namespace

void workOutPlace(const PlaceCall& c, PlaceAnswer& out) {
  out.id = c.id;
  palPlante(c.date, c.elong, c.phi, 3, c.epoch, c.orbinc, c.anode, c.perih, c.q, c.e, 0.0, 0.0, &out.ra, &out.dec,
            &out.r, &out.status);
}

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

OrbitSource::OrbitSource(const CometElements& elements, const Site& site, std::string file, PlaceWorker* worker,
                         double bound)
    : elements_(elements),
      site_(site),
      file_(std::move(file)),
      name_(elements.displayName()),
      worker_(worker),
      bound_(bound) {}

// The place of `call` at `utcSeconds`: kept from before, or the worker's.
bool OrbitSource::place(PlaceCall call, double utcSeconds, PlaceAnswer& out, std::string& why) const {
  pending_ = false;
  if (const auto kept = answers_.find(call.date); kept != answers_.end()) {
    out = kept->second;
    return true;
  }
  if (!worker_) {
    workOutPlace(call, out);
    return true;
  }
  int ended = 0;
  for (;;) {
    if (asked_.id == 0) {
      call.id = ++lastPlaceId;
      if (!worker_->ask(call)) {
        // No process to be had (out of processes, say): worked out here,
        // unbounded, rather than no place at all.
        workOutPlace(call, out);
        return true;
      }
      asked_ = call;
      askedUtc_ = utcSeconds;
      askedAt_ = worker_->seconds();
    }
    const double left = std::max(0.0, bound_ - (worker_->seconds() - askedAt_));
    PlaceAnswer answer;
    const PlaceWorker::Answer got = worker_->wait(wait_ < 0 ? left : std::min(left, wait_), answer);
    if (got == PlaceWorker::Answer::kAnswered) {
      late_ = 0;
      // A run's re-plan asks a few dozen places; the night's thousands
      // are not kept.
      if (answers_.size() >= 512) answers_.clear();
      answers_[asked_.date] = answer;
      const bool mine = asked_.date == call.date;
      asked_ = PlaceCall{};
      if (!mine) continue;  // an earlier asking's place, still waited for: now this one
      out = answer;
      return true;
    }
    if (got == PlaceWorker::Answer::kGone) {
      // Killed from outside: asked again of a new worker, once.
      asked_ = PlaceCall{};
      if (++ended < 2) continue;
      why = "the process working out the orbit of " + name_ + " ended without the place at " +
            utcText(utcSeconds) + " UTC";
      return false;
    }
    if (worker_->seconds() - askedAt_ < bound_) {
      pending_ = true;
      why = "the place at " + utcText(askedUtc_) + " UTC is still being worked out";
      return false;
    }
    // A hang, not a slow moment: the worker goes, and the next asking
    // starts another.
    worker_->stop();
    asked_ = PlaceCall{};
    if (++late_ >= kGiveUpAfter) givenUp_ = true;
    // The words that matter first: a row that has room for a few shows them.
    char text[200];
    std::snprintf(text, sizeof text, "PAL ran out of time (%.2f s) on the orbit of %s at %s UTC", bound_,
                  name_.c_str(), utcText(askedUtc_).c_str());
    why = text;
    if (givenUp_) why = "given up, " + std::to_string(kGiveUpAfter) + " times running: " + why;
    return false;
  }
}

bool OrbitSource::apparentPlace(double utcSeconds, double& ra, double& dec, double& distance,
                                std::string& why) const {
  double tt = 0;
  pending_ = false;
  if (!utcToTtMjd(utcSeconds, tt)) {
    why = "the time " + utcText(utcSeconds) + " UTC is outside what the time scales cover";
    return false;
  }
  if (givenUp_) {
    why = "given up: PAL ran out of time on this orbit " + std::to_string(kGiveUpAfter) + " times running";
    return false;
  }
  const PlaceCall call{0,
                        tt,
                        site_.longitude * PAL__DD2R,
                        site_.latitude * PAL__DD2R,
                        elements_.perihelionMjd(),
                        elements_.inclination * PAL__DD2R,
                        elements_.node * PAL__DD2R,
                        elements_.argPerihelion * PAL__DD2R,
                        elements_.q,
                        elements_.e};
  PlaceAnswer result;
  if (!place(call, utcSeconds, result, why)) return false;
  ra = result.ra;
  dec = result.dec;
  distance = result.r;
  const int status = result.status;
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
