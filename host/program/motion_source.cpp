#include "host/program/motion_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "motion/angles.h"
#include "motion/horizons.h"
#include "motion/mpc_elements.h"
#include "motion/orbit.h"
#include "host/process/place_worker.h"

namespace host {

namespace {

// The real CometEls.txt is some 150 KB, and a Horizons table at one row a
// minute for a month some 5 MB: 16 MiB holds every file of either kind
// with room to spare, and no more than that is ever read into memory.
constexpr off_t kMostBytes = 16 << 20;
// A line is 160 characters in an elements file and a few hundred in a
// table with many quantities; none is anywhere near this.
constexpr std::size_t kLongestLine = 64 << 10;
// A table a minute apart for a year is 525,600 rows; each line read is kept
// as a line of its own, so their number is bounded too (a file of newlines
// would be millions of them).
constexpr long kMostLines = 1000000;

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  // Not blocking on a FIFO's open; only a regular file is read at all (a
  // device such as /dev/zero or a pipe would never end).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + path + ": " +
            (S_ISDIR(st.st_mode) ? std::string(std::strerror(EISDIR))
                                 : std::string("not a regular file (a device, a pipe or a socket)"));
    ::close(fd);
    return false;
  }
  if (st.st_size > kMostBytes) {
    error = path + " is " + std::to_string(static_cast<long long>(st.st_size)) +
            " bytes, more than the 16 MiB a comet file may be (the MPC's CometEls.txt is some 150 KB)";
    ::close(fd);
    return false;
  }
  text.clear();
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  std::size_t lineStart = 0;
  long lines = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // A file that grows while it is read stops at the bound all the same.
    if (text.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMostBytes)) {
      error = path + " grew past the 16 MiB a comet file may be while it was read";
      ::close(fd);
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') continue;
      const std::size_t end = text.size() + static_cast<std::size_t>(i);
      if (end - lineStart > kLongestLine) break;
      lineStart = end + 1;
      ++lines;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() - lineStart > kLongestLine) {
      error = path + " line " + std::to_string(lines + 1) + " is longer than " + std::to_string(kLongestLine) +
              " bytes: not a comet file";
      ::close(fd);
      return false;
    }
    if (lines > kMostLines) {
      error = path + " has more than " + std::to_string(kMostLines) + " lines: not a comet file";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

int loadMotionSource(const host::HostOptions& o, std::unique_ptr<motion::Source>& source, std::string& error) {
  source.reset();
  if (!o.elementsPath.empty()) {
    std::string text;
    if (!readWholeFile(o.elementsPath, text, error)) return 1;
    std::vector<motion::CometElements> comets;
    std::string why;
    if (!motion::parseCometElements(text, comets, why)) {
      error = o.elementsPath + ": " + why;
      return 2;
    }
    std::string note;
    const int chosen = motion::selectComet(comets, o.object, why, note);
    if (chosen < 0) {
      error = o.elementsPath + ": " + why;
      return 2;
    }
    if (!note.empty()) std::fprintf(stderr, "zorvath: %s: %s\n", o.elementsPath.c_str(), note.c_str());
    source = std::make_unique<motion::OrbitSource>(comets[static_cast<std::size_t>(chosen)], *o.site,
                                                   o.elementsPath, &processWorker());
    return 0;
  }
  if (!o.horizonsPath.empty()) {
    std::string text;
    if (!readWholeFile(o.horizonsPath, text, error)) return 1;
    motion::HorizonsTable table;
    std::string why;
    if (!motion::parseHorizonsTable(text, table, why)) {
      error = o.horizonsPath + ": " + why;
      return 2;
    }
    source = std::make_unique<motion::TableSource>(std::move(table), o.horizonsPath);
  }
  return 0;
}

std::unique_ptr<motion::Source> typedMotionSource(const host::HostOptions& o) {
  if (!o.comet) return nullptr;
  if (o.cometFromRates) return std::make_unique<motion::RatesSource>(o.comet->raRate, o.comet->decRate);
  return std::make_unique<motion::TypedSource>(o.comet->speed, o.comet->positionAngle);
}

std::function<bool(double, double&, double&)> simCometPlace(const motion::Source& source, double utcAtZero,
                                                           double startUtc) {
  motion::Place start;
  if (!source.placeAt(startUtc, start)) return {};
  const motion::Source* src = &source;
  return [src, utcAtZero, start](double seconds, double& east, double& north) {
    motion::Place now;
    double xi = 0, eta = 0;
    if (!src->placeAt(utcAtZero + seconds, now) || !motion::tangentPlane(start, now, xi, eta)) return false;
    using motion::kArcsecondsPerRadian;
    east = xi * kArcsecondsPerRadian;
    north = eta * kArcsecondsPerRadian;
    return true;
  };
}

int checkMotionAt(const motion::Source& source, double utcSeconds, std::string& error) {
  motion::Motion m;
  std::string why;
  if (source.motionAt(utcSeconds, m, why)) return 0;
  error = "no motion for " + source.objectName() + ": " + why;
  return 2;
}

}  // namespace host
