#include "host/program/motion_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "motion/horizons.h"
#include "motion/mpc_elements.h"
#include "motion/orbit.h"

namespace host {

namespace {

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  const int why = errno;
  std::fclose(f);
  if (failed) {
    error = "cannot read " + path + ": " + std::strerror(why);
    return false;
  }
  return true;
}

}  // namespace

int loadMotionSource(const HostOptions& o, std::unique_ptr<motion::Source>& source, std::string& error) {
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
    const int chosen = motion::selectComet(comets, o.object, why);
    if (chosen < 0) {
      error = o.elementsPath + ": " + why;
      return 2;
    }
    source = std::make_unique<motion::OrbitSource>(comets[static_cast<std::size_t>(chosen)], *o.site,
                                                   o.elementsPath);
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

std::function<bool(double, double&, double&)> simCometPlace(const motion::Source& source, double utcAtZero,
                                                           double startUtc) {
  motion::Place start;
  if (!source.placeAt(startUtc, start)) return {};
  const motion::Source* src = &source;
  return [src, utcAtZero, start](double seconds, double& east, double& north) {
    motion::Place now;
    double xi = 0, eta = 0;
    if (!src->placeAt(utcAtZero + seconds, now) || !motion::tangentPlane(start, now, xi, eta)) return false;
    constexpr double kArcsecondsPerRadian = 206264.80624709636;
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
