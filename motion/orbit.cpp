#include "motion/orbit.h"

#include <erfa.h>
#include <star/pal.h>
#include <star/palmac.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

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

// One child process works out the places for the whole program, asked over
// a socket pair: a place costs two small messages (some tens of
// microseconds), not a process of its own, and one that PAL has not
// finished within its time is given up by killing the child, which the
// next place starts again. The child is in a process group of its own, so
// the terminal's Ctrl-C and Ctrl-Z reach only the program, and dies with
// the program (a child spinning in PAL would otherwise outlive it). A
// socket rather than a pipe: a message to a child that has died is an
// error to see, not a SIGPIPE that ends the program.
class PalWorker {
 public:
  ~PalWorker() { stop(); }

  // False when the place did not come within `seconds`; the child is gone
  // then. Without a child to be had the place is worked out here.
  bool plante(const PlanteCall& call, double seconds, PlanteResult& out) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (socket_ < 0 && !start()) {
      motion::plante(call, out);
      return true;
    }
    if (!sendAll(&call, sizeof call)) {
      // The child died since the last place (killed from outside): once more.
      stop();
      if (!start() || !sendAll(&call, sizeof call)) {
        stop();
        motion::plante(call, out);
        return true;
      }
    }
    if (receiveAll(&out, sizeof out, monotonicSeconds() + seconds)) return true;
    stop();
    return false;
  }

 private:
  bool start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
      close(pair[0]);
      close(pair[1]);
      return false;
    }
    if (child == 0) serve(pair[1]);
    close(pair[1]);
    socket_ = pair[0];
    pid_ = child;
    return true;
  }

  [[noreturn]] static void serve(int fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    // Nothing of the program's stays open here: a serial port's lock, a
    // log, the terminal are the program's alone.
    for (int other = 0; other < 1024; ++other)
      if (other != fd) close(other);
    PlanteCall call;
    while (recv(fd, &call, sizeof call, MSG_WAITALL) == static_cast<ssize_t>(sizeof call)) {
      PlanteResult r;
      motion::plante(call, r);
      if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) break;
    }
    _exit(0);
  }

  void stop() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  bool sendAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = send(socket_, p, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool receiveAll(void* data, std::size_t size, double deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const double left = deadline - monotonicSeconds();
      if (left <= 0) return false;
      pollfd w{socket_, POLLIN, 0};
      const int ready = poll(&w, 1, static_cast<int>(std::ceil(left * 1000.0)));
      if (ready < 0 && errno == EINTR) continue;  // a signal: its flag is seen after
      if (ready <= 0) return false;
      const ssize_t n = recv(socket_, p, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::mutex mutex_;
  int socket_ = -1;
  pid_t pid_ = -1;
};

bool boundedPlante(const PlanteCall& call, double seconds, PlanteResult& out) {
  static PalWorker worker;
  return worker.plante(call, seconds, out);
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
