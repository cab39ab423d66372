#include "motion/orbit.h"

#include <erfa.h>
#include <star/pal.h>
#include <star/palmac.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace motion {

namespace {
constexpr double kUnixEpochJd = 2440587.5;  // 1970-01-01 0h as a Julian Date
constexpr double kMjdZero = 2400000.5;
constexpr double kHalfSpan = 30.0;  // seconds either side: the difference is one minute's motion
struct PlanteCall {
  double date, elong, phi, epoch, orbinc, anode, perih, q, e;
};
struct PlanteResult {
  double ra = 0, dec = 0, r = 0;
  int status = 0;
};

void plante(const PlanteCall& c, PlanteResult& out) {
  palPlante(c.date, c.elong, c.phi, 3, c.epoch, c.orbinc, c.anode, c.perih, c.q, c.e, 0.0, 0.0, &out.ra, &out.dec,
            &out.r, &out.status);
}

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// palPlante in a child process that is killed when it has not answered
// within `seconds`: false then. Without a child (no process or pipe to be
// had) the call is made here; the reader's bounds keep the known spins out.
bool boundedPlante(const PlanteCall& call, double seconds, PlanteResult& out) {
  int fds[2];
  if (pipe(fds) != 0) {
    plante(call, out);
    return true;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    plante(call, out);
    return true;
  }
  if (child == 0) {
    close(fds[0]);
    PlanteResult r;
    plante(call, r);
    ssize_t ignored = write(fds[1], &r, sizeof r);  // a pipe takes this much whole
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  const double deadline = monotonicSeconds() + seconds;
  bool answered = false;
  for (;;) {
    const double left = deadline - monotonicSeconds();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
    if (n < 0 && errno == EINTR) continue;  // a signal: its flag is seen after
    if (n > 0) {
      ssize_t got;
      do got = read(fds[0], &out, sizeof out);
      while (got < 0 && errno == EINTR);
      answered = got == static_cast<ssize_t>(sizeof out);
    }
    break;
  }
  close(fds[0]);
  if (!answered) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return answered;
}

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
  if (outOfTime_) {
    why = "PAL did not finish working out this orbit before";
    return false;
  }
  const PlanteCall call{tt,
                        site_.longitude * PAL__DD2R,
                        site_.latitude * PAL__DD2R,
                        elements_.perihelionMjd(),
                        elements_.inclination * PAL__DD2R,
                        elements_.node * PAL__DD2R,
                        elements_.argPerihelion * PAL__DD2R,
                        elements_.q,
                        elements_.e};
  PlanteResult result;
  if (!boundedPlante(call, kPalSeconds, result)) {
    outOfTime_ = true;
    char text[128];
    std::snprintf(text, sizeof text, "PAL did not finish working out the orbit at %s UTC (given up after %.2f s)",
                  utcText(utcSeconds).c_str(), kPalSeconds);
    why = text;
    return false;
  }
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
