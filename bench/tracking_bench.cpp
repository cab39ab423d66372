// How well does a tracking run hold the comet? The whole program on the
// virtual clock against the simulated camera: guider.cfg for the case's
// focal length and orientation, L, Z, and a key once the comet has
// travelled 50 pixels. The positions are the camera's: every guide-star
// write on the line, taken as the camera has it once the write's last
// byte has arrived. They are compared with where the comet has gone since
// Z (speed x time at the image scale 3034 / focal length, along
// (sx sin PA, sy cos PA) for the orientation) at every second and at every
// step, just before and just after the camera takes the new position. It
// reports, per case, the largest and RMS offset (pixels) and the
// reference's rate against the comet's (the least-squares slope of the
// reference's travel along the comet's path, sampled every second, over
// the comet's speed on the chip).
//
// The grid: focal lengths 300-2032 mm, speeds from 0.8 "/min to just under
// what the line can carry (35 steps a second at 9600 baud), twelve angles
// with both diagonals, all four orientations; the path is centred on the
// chip.
//
// Run from anywhere: it works in a temporary folder holding guider.cfg.
// Prints the worst cases for the README and the figures for bench/run_all.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "console/chip_frame.h"
#include "console/console.h"
#include "console/orientation.h"
#include "console/tracking_plan.h"
#include "host/program/motion_source.h"
#include "motion/mpc_elements.h"
#include "motion/orbit.h"
#include "host/process/place_worker.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTravel = 50.0;  // pixels of the comet's path a run covers
// The last speed of the grid is this share of the line's limit for the
// case's focal length and angle (the round trip of the simulated camera
// is a few microseconds).
constexpr double kNearTheLimit = 0.95;
const double kSpeeds[] = {0.8, 6.5, 30.0, 150.0, 600.0, -1.0};  // -1: near the limit
const int kFocalLengths[] = {300, 500, 1000, 1600, 2032};

struct Outcome {
  double speed;
  int angle, orientation, focal;
  double minutes;
  double maxOffset, rmsOffset;
  double rate;  // the reference's speed over the comet's
  long steps;
};
std::vector<Outcome> gOutcomes;

void writeConfig(int focal, int orientation) {
  std::FILE* f = std::fopen("guider.cfg", "w");
  if (!f) return;
  std::fprintf(f, "tracking bench\n%d %d\n", focal, orientation);
  std::fclose(f);
}

// A guide-star position as the camera took it.
struct Taken {
  double t;
  int x, y;
};

// The camera's side of the line: every write of the guide-star reference,
// at the time its last byte reached the camera; and when Z's read of the
// start position came back (the run's clock starts there).
void readWire(const std::vector<testing_support::WireByte>& wire, double after,
              std::vector<Taken>& writes, double& runStart) {
  runStart = -1;
  std::vector<std::uint8_t> packet;
  std::size_t want = 0;
  int repliesLeft = -1;  // bytes of the start read's reply still to come
  for (const testing_support::WireByte& b : wire) {
    if (b.t < after) continue;
    if (b.dir == '<') {
      if (repliesLeft > 0 && --repliesLeft == 0 && runStart < 0) runStart = b.t;
      continue;
    }
    if (packet.empty()) {
      if (b.byte != guider::kWritePacket && b.byte != guider::kReadPacket) continue;
      packet.push_back(b.byte);
      want = 0;
      continue;
    }
    packet.push_back(b.byte);
    // A write's count byte includes the bank and the address.
    if (packet.size() == 2) want = packet[0] == guider::kWritePacket ? 3u + b.byte : 6u;
    if (want == 0 || packet.size() < want) continue;
    const bool guideStar = packet[2] == guider::kBank0 && packet[3] == (guider::kGuideStarBank0 & 0xFF) &&
                           packet[4] == (guider::kGuideStarBank0 >> 8);
    if (guideStar && packet[0] == guider::kWritePacket && packet[1] == 2 + guider::kWriteHeaderBytes) {
      writes.push_back({b.t, packet[6], packet[5]});
    } else if (guideStar && packet[0] == guider::kReadPacket && runStart < 0) {
      repliesLeft = 2 + packet[1] + 1;
    }
    packet.clear();
  }
}

Outcome runOnce(double speed, int angle, int orientation, int focal) {
  writeConfig(focal, orientation);
  const double scale = 3034.0 / focal;
  const double a = angle * kPi / 180.0;
  const double ux = console::orientation::stepSignX(orientation) * std::sin(a);
  const double uy = console::orientation::stepSignY(orientation) * std::cos(a);
  const double pixelsPerSecond = speed / scale / 60.0;
  const double runSeconds = kTravel / pixelsPerSecond;

  st4sim::SimConfig sim;
  sim.cometSpeed = speed;
  sim.cometAngle = angle;
  sim.orientation = orientation;
  sim.scale = scale;
  sim.starX = std::round((guider::kChipColumns - 1) / 2.0 - ux * kTravel / 2);
  sim.starY = std::round((guider::kChipLines - 1) / 2.0 - uy * kTravel / 2);
  testing_support::Rig rig(sim);
  char entry[64];
  std::snprintf(entry, sizeof entry, "l%.3f %d\n", speed, angle);
  const double z = 10.0, end = z + runSeconds + 0.5;
  rig.keys().typeAt(5.0, entry);
  rig.keys().typeAt(z, "z");
  rig.keys().typeAt(end, "q");
  testing_support::runProgram();

  std::vector<Taken> writes;
  double start = -1;
  readWire(rig.wire(), z, writes, start);
  if (start < 0) start = z;
  if (getenv("TRACKING_BENCH_DEBUG"))
    std::fprintf(stderr, "wire %zu bytes, %zu writes, start %.3f\n", rig.wire().size(), writes.size(), start);
  const double x0 = sim.starX, y0 = sim.starY;
  double maxOffset = 0, sumSquares = 0;
  long samples = 0;
  // The largest offset from every sample; the RMS from the evenly spaced
  // ones only (the samples at the steps are the extremes).
  auto sample = [&](double t, double x, double y, bool even) {
    const double dt = t - start;
    const double d = std::hypot(x - (x0 + ux * pixelsPerSecond * dt), y - (y0 + uy * pixelsPerSecond * dt));
    maxOffset = std::max(maxOffset, d);
    if (!even) return;
    sumSquares += d * d;
    ++samples;
  };
  // At each step: the old position until the camera takes the new one.
  double px = x0, py = y0;
  for (const Taken& w : writes) {
    if (w.t > start + runSeconds) break;
    sample(w.t, px, py, false);
    sample(w.t, w.x, w.y, false);
    px = w.x;
    py = w.y;
  }
  // Every second (or 400 times a run for a fast comet), and the rate from
  // these evenly spaced samples.
  const double every = std::min(1.0, runSeconds / 400.0);
  double st = 0, sp = 0, stt = 0, stp = 0;
  long n = 0;
  std::size_t next = 0;
  px = x0;
  py = y0;
  for (double t = start + every; t <= start + runSeconds; t += every) {
    while (next < writes.size() && writes[next].t <= t) {
      px = writes[next].x;
      py = writes[next].y;
      ++next;
    }
    sample(t, px, py, true);
    const double dt = t - start, travel = (px - x0) * ux + (py - y0) * uy;
    st += dt;
    sp += travel;
    stt += dt * dt;
    stp += dt * travel;
    ++n;
  }
  const double nn = static_cast<double>(n);
  const double slope = n > 1 ? (nn * stp - st * sp) / (nn * stt - st * st) : 0.0;
  return {speed,
          angle,
          orientation,
          focal,
          runSeconds / 60.0,
          maxOffset,
          samples ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0,
          slope / pixelsPerSecond,
          static_cast<long>(writes.size())};
}

void BM_FiftyPixels(benchmark::State& state) {
  const int focal = static_cast<int>(state.range(3));
  const int angle = static_cast<int>(state.range(1));
  double speed = kSpeeds[state.range(0)];
  if (speed < 0)
    speed = std::floor(kNearTheLimit * console::speedLimit(static_cast<std::int16_t>(focal), angle,
                                                           console::lineStepsPerSecond(9600, 0)));
  const int orientation = static_cast<int>(state.range(2));
  Outcome o{};
  for (auto _ : state) o = runOnce(speed, angle, orientation, focal);
  state.counters["offset_max_px"] = o.maxOffset;
  state.counters["offset_rms_px"] = o.rmsOffset;
  state.counters["rate"] = o.rate;
  gOutcomes.push_back(o);
}

BENCHMARK(BM_FiftyPixels)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5},
                   {0, 20, 44, 45, 70, 90, 135, 160, 200, 225, 235, 310},
                   {1, 2, 3, 4},
                   {300, 500, 1000, 1600, 2032}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the comet as the sky puts it on the chip ------------------------------------------
//
// A camera turned on the telescope, with the angle in guider.cfg, and
// nights whose comet's places are known, judged from the simulated
// camera's --sim-log: each second, the reference it guides to against the
// comet's drift on the chip since Z (the comet less the guide star, as the
// camera saw both). For the nights that drift is PAL's places projected
// onto the chip of a mount following the comet (st4sim/sky.h).

struct SkyOutcome {
  std::string name;
  double maxOffset = 0, rmsOffset = 0, rate = 0, travel = 0;
};
std::vector<SkyOutcome> gSkyOutcomes;
// Runs of BM_CalibratedCamera whose K saved nothing: a failure of its own.
int gUncalibrated = 0;

// `from` is Z's second: the first row is where the reference and the
// comet stood when the run began. (A row a second later would take the
// comet's first second of drift, a third of a pixel at 2032 mm and
// 30"/min, for an offset of the whole run.)
SkyOutcome judgeSimLog(const std::string& path, double from, double to) {
  SkyOutcome o;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  bool first = true;
  double r0x = 0, r0y = 0, c0x = 0, c0y = 0, squares = 0;
  long n = 0;
  double lastRefX = 0, lastRefY = 0, lastDriftX = 0, lastDriftY = 0;
  while (std::getline(in, line)) {
    double t, rx, ry, sx, sy, cx, cy;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &t, &rx, &ry, &sx, &sy, &cx, &cy) != 7) continue;
    if (t < from || t > to) continue;
    if (first) {
      r0x = rx, r0y = ry, c0x = cx - sx, c0y = cy - sy;
      first = false;
    }
    // Where the reference should be: opposite the comet's drift.
    const double wantX = -((cx - sx) - c0x), wantY = -((cy - sy) - c0y);
    const double e = std::hypot(rx - r0x - wantX, ry - r0y - wantY);
    o.maxOffset = std::max(o.maxOffset, e);
    squares += e * e;
    ++n;
    lastRefX = rx - r0x, lastRefY = ry - r0y, lastDriftX = wantX, lastDriftY = wantY;
  }
  if (n) o.rmsOffset = std::sqrt(squares / static_cast<double>(n));
  o.travel = std::hypot(lastRefX, lastRefY);
  const double want = std::hypot(lastDriftX, lastDriftY);
  o.rate = want > 0 ? (lastRefX * lastDriftX + lastRefY * lastDriftY) / (want * want) : 0;
  return o;
}

// The direction a path takes on the chip, in the simulated camera's terms.
void chipDirection(double angle, int orientation, double rotation, double& ux, double& uy) {
  const double a = angle * kPi / 180, t = rotation * kPi / 180;
  const double sx = console::orientation::stepSignX(orientation),
               sy = console::orientation::stepSignY(orientation);
  ux = sx * std::sin(a) * std::cos(t) - sy * std::cos(a) * std::sin(t);
  uy = sx * std::sin(a) * std::sin(t) + sy * std::cos(a) * std::cos(t);
}

void writeLine(const char* text) {
  std::FILE* f = std::fopen("guider.cfg", "w");
  if (!f) return;
  std::fprintf(f, "tracking bench\n%s\n", text);
  std::fclose(f);
}

// One session tracking `path` px at `speed` "/min and PA `angle` across
// the chip with guider.cfg as it stands, the simulated camera turned by
// `rotation` with code `orientation`; judged from the camera's own log.
SkyOutcome trackAcrossTurnedChip(double speed, int angle, int orientation, double rotation, double scale,
                                 double path) {
  double ux = 0, uy = 0;
  chipDirection(angle, orientation, rotation, ux, uy);
  st4sim::SimConfig sim;
  sim.cometSpeed = speed;
  sim.cometAngle = angle;
  sim.orientation = orientation;
  sim.rotation = rotation;
  sim.scale = scale;
  sim.starX = std::round(95.5 - ux * path / 2);
  sim.starY = std::round(82.0 - uy * path / 2);
  sim.logPath = "sim.csv";
  const double seconds = path * scale / speed * 60;
  {
    testing_support::Rig rig(sim);
    char entry[64];
    std::snprintf(entry, sizeof entry, "l%.0f %d\n", speed, angle);
    rig.keys().typeAt(5.0, entry);
    rig.keys().typeAt(10.0, "z");
    rig.keys().typeAt(10.0 + seconds + 1, "q");
    testing_support::runProgram();
  }
  return judgeSimLog("sim.csv", 10.0, 10.0 + seconds);
}

// 150 px at 30"/min (500 mm) across the chip, the camera turned.
void BM_TurnedCamera(benchmark::State& state) {
  const double rotation = static_cast<double>(state.range(0));
  const int orientation = static_cast<int>(state.range(1));
  const int angle = static_cast<int>(state.range(2));
  constexpr double kSpeed = 30, kScale = 3034.0 / 500, kPath = 150;
  char config[64];
  std::snprintf(config, sizeof config, "500 %d 7.5 %g", orientation, rotation);
  writeLine(config);
  SkyOutcome o;
  for (auto _ : state) o = trackAcrossTurnedChip(kSpeed, angle, orientation, rotation, kScale, kPath);
  char name[96];
  std::snprintf(name, sizeof name, "turned %+.0f deg, code %d, PA %d", rotation, orientation, angle);
  o.name = name;
  state.counters["offset_max_px"] = o.maxOffset;
  state.counters["offset_rms_px"] = o.rmsOffset;
  gSkyOutcomes.push_back(o);
}

BENCHMARK(BM_TurnedCamera)
    ->ArgsProduct({{-30, -20, -5, 5, 20, 30}, {1, 2, 3, 4}, {80, 235}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The camera turned and its angle left to K: a first session calibrates
// with the star in the chip's middle and saves what K found (guider.cfg
// starts with the focal length alone, orientation 1), a second tracks
// 150 px at 30"/min across the chip with those values, as an observer
// would: calibrate, then follow the comet.
void BM_CalibratedCamera(benchmark::State& state) {
  const int focal = static_cast<int>(state.range(0));
  const double rotation = static_cast<double>(state.range(1));
  const int orientation = static_cast<int>(state.range(2));
  const int angle = static_cast<int>(state.range(3));
  constexpr double kSpeed = 30, kPath = 150;
  const double scale = 3034.0 / focal;
  SkyOutcome o;
  double found = 0;
  int code = 0;
  for (auto _ : state) {
    char config[64];
    std::snprintf(config, sizeof config, "%d 1", focal);
    writeLine(config);
    {
      st4sim::SimConfig sim;
      sim.orientation = orientation;
      sim.rotation = rotation;
      sim.scale = scale;
      testing_support::Rig rig(sim);
      rig.keys().typeAt(5.0, "k");
      rig.keys().typeAt(3000.0, "y");
      rig.keys().typeAt(3001.0, "q");
      testing_support::runProgram();
    }
    std::ifstream in("guider.cfg");
    std::string title, numbers;
    std::getline(in, title);
    std::getline(in, numbers);
    int f = 0;
    double rate = 0;
    if (std::sscanf(numbers.c_str(), "%d %d %lf %lf", &f, &code, &rate, &found) != 4) code = 0;
    o = trackAcrossTurnedChip(kSpeed, angle, orientation, rotation, scale, kPath);
  }
  char name[128];
  if (code)
    std::snprintf(name, sizeof name, "%d mm, turned %+.0f deg, code %d, PA %d: K found %+.1f deg, code %d", focal,
                  rotation, orientation, angle, found, code);
  else
    std::snprintf(name, sizeof name, "%d mm, turned %+.0f deg, code %d, PA %d: K saved nothing", focal, rotation,
                  orientation, angle);
  o.name = name;
  if (!code) ++gUncalibrated;
  state.counters["offset_max_px"] = o.maxOffset;
  state.counters["offset_rms_px"] = o.rmsOffset;
  gSkyOutcomes.push_back(o);
}

BENCHMARK(BM_CalibratedCamera)
    ->ArgsProduct({{1000}, {15, -30, 40}, {2}, {80, 235}})
    ->ArgsProduct({{1000}, {-30}, {3}, {80, 235}})
    ->ArgsProduct({{2032}, {-25}, {1}, {80, 235}})
    ->ArgsProduct({{2032}, {10, -40}, {3, 4}, {80, 235}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A comet moving along right ascension at a high declination: the places
// of a great circle's small-circle cousin, the kind a comet near the pole
// runs along, for the projection to bend.
class AlongRa : public motion::Source {
 public:
  AlongRa(double decDegrees, double speed) : dec_(decDegrees * kPi / 180), speed_(speed) {}
  bool motionAt(double, motion::Motion& out, std::string&) const override {
    out = motion::fromSpeedAngle(speed_, 90);
    return true;
  }
  bool placeAt(double utc, motion::Place& out) const override {
    out.ra = 1.0 + (utc - kT0) / 60 * speed_ / 206264.806 / std::cos(dec_);
    out.dec = dec_;
    return true;
  }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override { return "along RA"; }
  static constexpr double kT0 = 1595268000.0;  // 2020-07-20 18:00 UTC

 private:
  double dec_, speed_;
  std::string name_ = "a comet along RA";
};

void runNight(benchmark::State& state, const motion::Source& source, const char* name, int focal, int orientation,
              double rotation, double hours) {
  char config[64];
  std::snprintf(config, sizeof config, "%d %d 7.5 %g", focal, orientation, rotation);
  writeLine(config);
  const double origin = AlongRa::kT0;
  // The path's chord on the chip, for a start that lets it cross.
  motion::Place a, b;
  double xi = 0, eta = 0, dx = 0, dy = 0;
  const console::chip_frame::Frame frame{orientation, rotation, 3034.0 / focal};
  if (source.placeAt(origin + 10, a) && source.placeAt(origin + 10 + hours * 3600, b) &&
      motion::tangentPlane(a, b, xi, eta))
    frame.toChip(xi * 206264.806, eta * 206264.806, dx, dy);
  st4sim::SimConfig sim;
  sim.orientation = orientation;
  sim.rotation = rotation;
  sim.scale = frame.scale;
  sim.starX = std::round(95.5 - dx / 2);
  sim.starY = std::round(82.0 - dy / 2);
  sim.logPath = "sim.csv";
  sim.cometPlace = host::simCometPlace(source, origin, origin);
  SkyOutcome o;
  for (auto _ : state) {
    {
      testing_support::Rig rig(sim);
      rig.machine().setUtcOrigin(origin);
      rig.keys().typeAt(10.0, "Z");
      rig.keys().typeAt(10.0 + hours * 3600, "xQ");
      testing_support::runProgram(&source);
    }
    o = judgeSimLog("sim.csv", 10.0, 10.0 + hours * 3600);
  }
  o.name = name;
  state.counters["offset_max_px"] = o.maxOffset;
  state.counters["offset_rms_px"] = o.rmsOffset;
  gSkyOutcomes.push_back(o);
}

void BM_NeowiseNight(benchmark::State& state) {
  motion::CometElements elements;
  std::string why;
  motion::parseCometLine("    CK20F030  2020 07  3.6796  0.294695  0.999182   37.2795   61.0103  128.9375  20200720"
                         "   7.0  3.2  C/2020 F3 (NEOWISE)",
                         elements, why);
  const motion::OrbitSource orbit(elements, {50.0, 10.0, 0}, {}, &host::processWorker());
  const int orientation = static_cast<int>(state.range(0));
  const double rotation = static_cast<double>(state.range(1));
  char name[96];
  std::snprintf(name, sizeof name, "C/2020 F3, 2020-07-20 from 50 N, 300 mm, code %d, turned %+.0f deg", orientation,
                rotation);
  runNight(state, orbit, name, 300, orientation, rotation, 3.3);
}
BENCHMARK(BM_NeowiseNight)->Args({1, 0})->Args({3, 12})->Args({2, -20})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HighDeclination(benchmark::State& state) {
  const double dec = static_cast<double>(state.range(0)), speed = static_cast<double>(state.range(1));
  const AlongRa source(dec, speed);
  char name[96];
  std::snprintf(name, sizeof name, "along RA at %+.0f deg, %.0f\"/min, 300 mm", dec, speed);
  // 180 px at 10.1"/px.
  runNight(state, source, name, 300, 1, 0, 180 * 3034.0 / 300 / speed / 60);
}
BENCHMARK(BM_HighDeclination)
    ->ArgsProduct({{70, 80}, {10, 60, 150}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zorvath-bench-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
    std::perror("tracking_bench: temporary folder");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove("guider.cfg");
  if (chdir("/") == 0) rmdir(tmpl);
  if (!gSkyOutcomes.empty()) {
    double worstMax = 0, worstRms = 0, worstRate = 0;
    std::printf("\nThe comet as the sky puts it on the chip, from the simulated camera's log (max px / rms px / "
                "rate error %%)\n| case | offset |\n|---|---|\n");
    for (const SkyOutcome& o : gSkyOutcomes) {
      const double rateError = std::fabs(o.rate - 1.0) * 100.0;
      std::printf("| %s | %.2f / %.2f / %.2f |\n", o.name.c_str(), o.maxOffset, o.rmsOffset, rateError);
      worstMax = std::max(worstMax, o.maxOffset);
      worstRms = std::max(worstRms, o.rmsOffset);
      worstRate = std::max(worstRate, rateError);
    }
    std::printf("FIGURE|tracking, camera turned and curved paths: largest offset (px)|%.2f|<= 1.0\n", worstMax);
    std::printf("FIGURE|tracking, camera turned and curved paths: RMS offset, worst case (px)|%.2f|<= 0.5\n", worstRms);
    std::printf("FIGURE|tracking, camera turned and curved paths: rate, worst case (%% off)|%.2f|<= 1.0\n", worstRate);
    std::printf("FIGURE|tracking after K: calibrations that saved nothing|%d|<= 0\n", gUncalibrated);
  }
  std::remove("sim.csv");
  if (gOutcomes.empty()) return 0;

  // Worst over orientations and angles, per speed class and focal length.
  struct Worst {
    double maxOffset = 0, rmsOffset = 0, rateError = 0;
    const Outcome* maxAt = nullptr;
  };
  std::map<std::pair<int, int>, Worst> table;  // (speed index, focal)
  Worst overall;
  auto speedIndex = [](const Outcome& o) {
    for (int i = 0; i < 5; ++i)
      if (o.speed == kSpeeds[i]) return i;
    return 5;
  };
  for (const Outcome& o : gOutcomes) {
    Worst& w = table[{speedIndex(o), o.focal}];
    const double rateError = std::fabs(o.rate - 1.0) * 100.0;
    for (Worst* x : {&w, &overall}) {
      if (o.maxOffset > x->maxOffset) x->maxAt = &o;
      x->maxOffset = std::max(x->maxOffset, o.maxOffset);
      x->rmsOffset = std::max(x->rmsOffset, o.rmsOffset);
      x->rateError = std::max(x->rateError, rateError);
    }
  }
  std::printf("\nOffset of the comet from the camera's reference over 50 px of travel, worst of twelve\n");
  std::printf("angles and four orientations (max px / rms px / rate error %%) at each focal length\n");
  std::printf("| \"/min |");
  for (int f : kFocalLengths) std::printf(" %d mm |", f);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < std::size(kFocalLengths); ++i) std::printf("---|");
  std::printf("\n");
  for (int s = 0; s < 6; ++s) {
    if (s < 5)
      std::printf("| %g |", kSpeeds[s]);
    else
      std::printf("| %.0f%% of the line's limit |", kNearTheLimit * 100);
    for (int f : kFocalLengths) {
      auto it = table.find({s, f});
      if (it == table.end()) {
        std::printf(" - |");
        continue;
      }
      std::printf(" %.2f / %.2f / %.2f |", it->second.maxOffset, it->second.rmsOffset, it->second.rateError);
    }
    std::printf("\n");
  }
  if (overall.maxAt)
    std::printf("largest offset at %.1f\"/min, PA %d, orientation %d, %d mm\n", overall.maxAt->speed,
                overall.maxAt->angle, overall.maxAt->orientation, overall.maxAt->focal);
  std::printf("FIGURE|tracking: largest offset of the comet from the reference, every case (px)|%.2f|<= 1.0\n",
              overall.maxOffset);
  std::printf("FIGURE|tracking: RMS offset, worst case (px)|%.2f|<= 0.5\n", overall.rmsOffset);
  std::printf("FIGURE|tracking: reference's rate against the comet's, worst case (%% off)|%.2f|<= 1.0\n",
              overall.rateError);
  return 0;
}
