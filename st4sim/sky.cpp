#include "st4sim/sky.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "guider/chip_axes.h"

namespace st4sim {

namespace {

using guider::kPi;
using guider::kRadiansPerDegree;

// The field around the guide star: offsets from its start position, in
// pixels, and how bright each star is. The guide star is clearly the
// brightest, so the camera's brightest pixel is its as long as it is on the
// chip.
struct FieldStar {
  double dx, dy, peak, sigma;
};
constexpr FieldStar kField[] = {
    {0, 0, 180, 1.2},     // the guide star
    {35, -28, 120, 1.1},  //
    {-50, 40, 90, 1.0},   //
    {60, 45, 70, 1.0},    //
    {-70, -50, 60, 1.0},  //
};
// The comet starts this far from the guide star, on the side toward the
// chip's middle so that it is in the picture: a faint, wide coma.
constexpr double kCometDx = 24, kCometDy = 18;
constexpr double kCometPeak = 70, kCometSigma = 2.5;
// A changing motion is followed a minute at a time (see cometDrift).
constexpr double kCometSegmentSeconds = 60.0;
// Read-out noise of a rendered picture (pixel values, one sigma).
constexpr double kImageNoise = 3.0;

// A small deterministic generator (splitmix64) with Gaussian draws, so that a
// seed gives the same sky on every library.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  double uniform() {  // in (0, 1)
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double gaussian() {
    if (spare_) {
      spare_ = false;
      return spareValue_;
    }
    double r = std::sqrt(-2.0 * std::log(uniform()));
    double t = 2.0 * kPi * uniform();
    spareValue_ = r * std::sin(t);
    spare_ = true;
    return r * std::cos(t);
  }

 private:
  std::uint64_t state_;
  bool spare_ = false;
  double spareValue_ = 0;
};

bool onChip(double x, double y) {
  long ix = std::lround(x), iy = std::lround(y);
  return ix >= 0 && ix < guider::kChipColumns && iy >= 0 && iy < guider::kChipLines;
}

}  // namespace

struct Sky::Impl {
  Impl(pc::Clock& c, const SimConfig& cfg, ErrorSink sink)
      : clock(c),
        config(cfg),
        errors(std::move(sink)),
        seeing(cfg.seed),
        imageNoise(0xC0FFEEull ^ (std::uint64_t{cfg.seed} << 20)),
        events(c) {}

  pc::Clock& clock;
  SimConfig config;
  ErrorSink errors;
  Noise seeing;
  Noise imageNoise;

  double start = 0;  // process time the sky was made
  double now = 0;    // the model holds the state at this time
  // Where the field has moved on the chip since the start (the pointing).
  ChipPoint offset;
  ChipPoint reference;
  bool referenceWritten = false;
  bool pausedByRelay = false;

  // The guide correction under way: a velocity until guideEnd.
  ChipPoint guideVelocity;
  double guideEnd = 0;
  std::int64_t nextCycle = 0;  // index of the next guide cycle (time = index x cycle)

  // The PC's relay move under way.
  ChipPoint relayVelocity;
  double relayEnd = -1;

  // The comet's drift against the stars, pixels per second on the chip.
  ChipPoint cometVelocity;
  // With config.cometMotion: the drift at the start of each minute since
  // the start, and each minute's velocity, filled as time goes on.
  mutable std::vector<ChipPoint> cometDriftAt{ChipPoint{}};
  mutable std::vector<ChipPoint> cometVelocities;
  // With config.cometPlace: the drift last worked out (kept when there is none).
  mutable ChipPoint placeDrift;
  // The orientation's (sx, sy): -1 where the axis runs as orientation 1's.
  double mirrorX = -1, mirrorY = -1;

  std::unique_ptr<SkyLog> log;
  std::int64_t nextLogSecond = 0;
  pc::EventOwner events;

  // Turns a vector given in the unrotated camera's axes into chip axes.
  ChipPoint rotate(double x, double y) const {
    double r = config.rotation * kRadiansPerDegree;
    return {x * std::cos(r) - y * std::sin(r), x * std::sin(r) + y * std::cos(r)};
  }

  // The orientation's signs; a code that is not 1-4 is taken as 1.
  guider::OrientationSigns signs() const {
    return guider::orientationSigns(guider::isKnownOrientation(config.orientation) ? config.orientation
                                                                                  : guider::kFirstOrientation);
  }

  ChipPoint star(int i) const { return {config.starX + kField[i].dx + offset.x, config.starY + kField[i].dy + offset.y}; }
  // The comet's drift against the stars since the start, on the chip.
  ChipPoint cometDrift() const {
    double t = now - start;
    if (config.cometPlace) {
      double east = 0, north = 0;
      if (config.cometPlace(now, east, north) && config.scale > 0) {
        placeDrift = rotate(mirrorX * east / config.scale, mirrorY * north / config.scale);
      }
      return placeDrift;
    }
    if (!config.cometMotion) return {cometVelocity.x * t, cometVelocity.y * t};
    // A motion that changes: the drift summed over whole minutes, each at
    // the motion of its middle, then the part of the present minute. The
    // sum depends only on the time, never on how often it is asked.
    const auto minute = static_cast<std::size_t>(std::max(0.0, std::floor(t / kCometSegmentSeconds)));
    while (cometDriftAt.size() <= minute) {
      const std::size_t k = cometDriftAt.size() - 1;
      const ChipPoint v = cometVelocityIn(k);
      cometDriftAt.push_back({cometDriftAt[k].x + v.x * kCometSegmentSeconds,
                              cometDriftAt[k].y + v.y * kCometSegmentSeconds});
    }
    const ChipPoint v = cometVelocityIn(minute);
    const double part = t - static_cast<double>(minute) * kCometSegmentSeconds;
    return {cometDriftAt[minute].x + v.x * part, cometDriftAt[minute].y + v.y * part};
  }
  ChipPoint cometAt() const {
    double dx = config.starX >= guider::kChipColumns / 2 ? -kCometDx : kCometDx;
    double dy = config.starY <= guider::kChipLines / 2 ? kCometDy : -kCometDy;
    const ChipPoint drift = cometDrift();
    return {config.starX + dx + offset.x + drift.x, config.starY + dy + offset.y + drift.y};
  }
  // Pixels per second on the chip for a comet at `speed` "/min toward `angle`.
  ChipPoint cometVelocityFor(double speed, double angle) const {
    // The orientation flips the chip's axes against the sky: (sx, sy).
    const guider::OrientationSigns k = signs();
    double a = angle * kRadiansPerDegree;
    double pixelsPerSecond = config.scale > 0 ? speed / config.scale / 60.0 : 0.0;
    return rotate(-k.sx * std::sin(a) * pixelsPerSecond, -k.sy * std::cos(a) * pixelsPerSecond);
  }
  // The velocity through minute `k` of a changing motion (cached).
  ChipPoint cometVelocityIn(std::size_t k) const {
    while (cometVelocities.size() <= k) {
      double speed = 0, angle = 0;
      const double middle = start + (static_cast<double>(cometVelocities.size()) + 0.5) * kCometSegmentSeconds;
      if (config.cometMotion(middle, speed, angle))
        cometVelocities.push_back(cometVelocityFor(speed, angle));
      else
        cometVelocities.push_back(cometVelocities.empty() ? cometVelocity : cometVelocities.back());
    }
    return cometVelocities[k];
  }

  bool relayRunning() const { return now < relayEnd; }
  bool guidingNow() const { return referenceWritten && !pausedByRelay && !relayRunning(); }
  double cycleTime(std::int64_t index) const { return static_cast<double>(index) * kGuideCycleSeconds; }
  // The first guide cycle strictly after the present.
  void resyncCycle() {
    if (cycleTime(nextCycle) <= now) nextCycle = static_cast<std::int64_t>(std::floor(now / kGuideCycleSeconds)) + 1;
  }

  void guideCycle() {
    ChipPoint g = star(0);
    guideVelocity = {0, 0};
    guideEnd = now;
    if (!onChip(g.x, g.y)) return;  // the star is lost: nothing to measure
    double mx = g.x + kSeeingSigma * seeing.gaussian();
    double my = g.y + kSeeingSigma * seeing.gaussian();
    guideVelocity = {kGuideGain * (reference.x - mx) / kGuideCycleSeconds,
                     kGuideGain * (reference.y - my) / kGuideCycleSeconds};
    guideEnd = now + kGuideCycleSeconds;
  }

  void writeRow() {
    ChipPoint g = star(0), c = cometAt();
    char row[160];
    std::snprintf(row, sizeof row, "%lld,%.0f,%.0f,%.3f,%.3f,%.3f,%.3f\n", static_cast<long long>(nextLogSecond),
                  reference.x, reference.y, g.x, g.y, c.x, c.y);
    log->write(row);
  }

  // Moves the model from `now` to `t` through every guide cycle, move end
  // and log second on the way.
  void advanceTo(double t) {
    if (guidingNow() && cycleTime(nextCycle) <= now) resyncCycle();
    while (now < t) {
      double next = t;
      bool guidingBefore = guidingNow();
      if (guidingBefore) next = std::min(next, cycleTime(nextCycle));
      if (guideEnd > now) next = std::min(next, guideEnd);
      if (relayEnd > now) next = std::min(next, relayEnd);
      if (log) next = std::min(next, static_cast<double>(nextLogSecond));
      double dt = next - now;
      if (guideEnd > now) {
        offset.x += guideVelocity.x * dt;
        offset.y += guideVelocity.y * dt;
      }
      if (relayEnd > now) {
        offset.x += relayVelocity.x * dt;
        offset.y += relayVelocity.y * dt;
      }
      now = next;
      if (guidingNow()) {
        if (!guidingBefore) resyncCycle();  // a relay move has just ended
        if (cycleTime(nextCycle) <= now) {
          guideCycle();
          ++nextCycle;
        }
      }
      if (log && static_cast<double>(nextLogSecond) <= now) {
        writeRow();
        ++nextLogSecond;
      }
    }
  }

  void catchUp() { advanceTo(clock.now()); }

  // Once a second while logging, so that rows appear even while the camera
  // is not asked anything.
  void scheduleLogTick() {
    events.at(static_cast<double>(nextLogSecond), [this] {
      if (!log) return;
      catchUp();
      log->flush();
      scheduleLogTick();
    });
  }
};

Sky::Sky(pc::Clock& clock, const SimConfig& config, ErrorSink errors)
    : impl_(std::make_unique<Impl>(clock, config, std::move(errors))) {
  Impl& s = *impl_;
  s.start = s.now = clock.now();
  s.reference = {config.starX, config.starY};
  s.nextCycle = static_cast<std::int64_t>(std::floor(s.now / kGuideCycleSeconds)) + 1;
  s.cometVelocity = s.cometVelocityFor(config.cometSpeed, config.cometAngle);
  s.mirrorX = s.signs().sx;
  s.mirrorY = s.signs().sy;

  if (!config.logPath.empty()) {
    std::string why = "no file can be opened here";
    if (config.openLog) s.log = config.openLog(config.logPath, why);
    if (!s.log) {
      if (s.errors) s.errors("st4sim: cannot write the log " + config.logPath + " (" + why + "); going on without it\n");
    } else {
      s.log->write("time,ref_x,ref_y,star_x,star_y,comet_x,comet_y\n");
      s.nextLogSecond = static_cast<std::int64_t>(std::ceil(s.now));
      if (static_cast<double>(s.nextLogSecond) <= s.now) {
        s.writeRow();
        ++s.nextLogSecond;
      }
      s.scheduleLogTick();
    }
  }
}

// The clock may already be gone here (the machine owning it can go first):
// the log ends with the last second the model reached, and a pending log
// tick is dropped without touching the clock.
Sky::~Sky() = default;

ChipPoint Sky::guideStar() {
  impl_->catchUp();
  return impl_->star(0);
}

ChipPoint Sky::comet() {
  impl_->catchUp();
  return impl_->cometAt();
}

std::vector<Spot> Sky::spots() {
  impl_->catchUp();
  std::vector<Spot> out;
  for (int i = 0; i < static_cast<int>(std::size(kField)); ++i) {
    ChipPoint p = impl_->star(i);
    out.push_back({p.x, p.y, kField[i].peak, kField[i].sigma});
  }
  ChipPoint c = impl_->cometAt();
  out.push_back({c.x, c.y, kCometPeak, kCometSigma});
  return out;
}

BrightestPixel Sky::brightest() {
  std::vector<Spot> all = spots();
  all.pop_back();  // the comet is no star
  BrightestPixel best{static_cast<std::uint8_t>(kSkyBackground), 0, 0};
  double bestValue = -1;
  for (const Spot& s : all) {
    if (!onChip(s.x, s.y)) continue;
    long ix = std::lround(s.x), iy = std::lround(s.y);
    double rx = static_cast<double>(ix) - s.x, ry = static_cast<double>(iy) - s.y;
    double v = kSkyBackground + s.peak * std::exp(-(rx * rx + ry * ry) / (2 * s.sigma * s.sigma));
    if (v > bestValue) {
      bestValue = v;
      best = {static_cast<std::uint8_t>(std::lround(std::min(v, 255.0))), static_cast<std::uint8_t>(ix),
              static_cast<std::uint8_t>(iy)};
    }
  }
  return best;
}

void Sky::setReference(std::uint8_t x, std::uint8_t y) {
  Impl& s = *impl_;
  s.catchUp();
  s.reference = {static_cast<double>(x), static_cast<double>(y)};
  s.referenceWritten = true;
  s.pausedByRelay = false;
  if (s.guidingNow()) s.resyncCycle();
}

ChipPoint Sky::reference() const { return impl_->reference; }

bool Sky::guiding() {
  impl_->catchUp();
  return impl_->guidingNow();
}

void Sky::startRelay(int direction, double seconds) {
  Impl& s = *impl_;
  s.catchUp();
  // The camera's own correction stops: the PC has the telescope now.
  s.pausedByRelay = true;
  s.guideVelocity = {0, 0};
  s.guideEnd = s.now;
  double rate = s.config.guideRate;
  // The relays move the telescope the same way on the sky whatever the
  // mounting (3 north, 2 south, 0 west, 1 east); the stars drift the
  // other way, and the mounting puts north and east on the chip.
  const double sx = s.mirrorX, sy = s.mirrorY;
  ChipPoint along;
  switch (direction & 3) {
    case guider::kRelayWest: along = s.rotate(-sx * rate, 0); break;
    case guider::kRelayEast: along = s.rotate(sx * rate, 0); break;
    case guider::kRelaySouth: along = s.rotate(0, -sy * rate); break;
    default: along = s.rotate(0, sy * rate); break;  // north: "up" with orientation 1
  }
  s.relayVelocity = along;
  s.relayEnd = s.now + (seconds > 0 ? seconds : 0);
}

bool Sky::relayActive() {
  impl_->catchUp();
  return impl_->relayRunning();
}

void Sky::render(std::vector<std::uint8_t>& frame, double exposureSeconds) {
  // The light collected, against the levels of the reference exposure; at
  // that exposure the factor is exactly 1 and the picture is those levels.
  const double light = exposureSeconds > 0 ? exposureSeconds / kReferenceExposureSeconds : 0.0;
  std::vector<Spot> all = spots();
  std::vector<double> image(static_cast<std::size_t>(guider::kChipColumns) * guider::kChipLines,
                            kSkyBackground);
  for (const Spot& s : all) {
    // Beyond 4 sigma a spot adds less than a thousandth of its peak.
    int reach = static_cast<int>(std::ceil(4 * s.sigma));
    int x0 = std::max(0, static_cast<int>(std::floor(s.x)) - reach);
    int x1 = std::min(guider::kChipColumns - 1, static_cast<int>(std::ceil(s.x)) + reach);
    int y0 = std::max(0, static_cast<int>(std::floor(s.y)) - reach);
    int y1 = std::min(guider::kChipLines - 1, static_cast<int>(std::ceil(s.y)) + reach);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        double rx = x - s.x, ry = y - s.y;
        image[static_cast<std::size_t>(y) * guider::kChipColumns + x] +=
            s.peak * std::exp(-(rx * rx + ry * ry) / (2 * s.sigma * s.sigma));
      }
  }
  frame.resize(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    double v = image[i] * light + kImageNoise * impl_->imageNoise.gaussian();
    frame[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  }
}

bool Sky::logging() const { return impl_->log != nullptr; }

}  // namespace st4sim
