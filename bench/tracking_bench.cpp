// How well does a tracking run hold the comet? The whole program on the
// virtual clock against the simulated sky: L, Z, two hours, a key. For each
// speed, position angle and orientation it reports the comet's drift on the
// chip from where it was when the run began (largest and RMS, pixels,
// sampled every 10 s) and the steps made against the ideal count (speed x
// time / scale), and the wall time one two-hour run costs.
//
// The guide star starts where the run's path across the chip is centred on
// it (kept 12 pixels inside the edges), so that a two-hour run at 6.5"/min
// (about 130 pixels) stays on the chip; at 60"/min (about 1200 pixels) no
// start can: the console stops the reference at the chip's edge, and the
// table says when the guide star got there.
//
// Run from anywhere: it works in a temporary folder holding guider.cfg
// (500 mm, orientation as the case says). A summary table follows
// the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "st4sim/sky.h"
#include "tests/support/rig.h"

namespace {

constexpr double kRunMinutes = 120.0;
constexpr double kScale = 3034.0 / 500.0;  // the simulated optics: arcsec per pixel
const double kSpeeds[] = {0.5, 6.5, 60.0};

struct Outcome {
  double speed;
  int angle, orientation;
  double maxDrift, rmsDrift;
  long steps;
  double ideal;
  double edgeAfterMinutes;  // when the guide star reached the chip's edge, or -1
  double maxBeforeEdge;     // the largest drift until then
};
std::vector<Outcome> gOutcomes;

void writeConfig(int orientation) {
  std::FILE* f = std::fopen("guider.cfg", "w");
  if (!f) return;
  std::fprintf(f, "tracking bench\n500 %d\n", orientation);
  std::fclose(f);
}

Outcome runOnce(double speed, int angle, int orientation) {
  writeConfig(orientation);
  st4sim::SimConfig sim;
  sim.cometSpeed = speed;
  sim.cometAngle = angle;
  sim.orientation = orientation;
  // Where the steps carry the stars: +(sx sin a, sy cos a) for the orientation,
  // about ideal x 1/cos(fold) pixels in the run.
  static constexpr int kSx[] = {-1, +1, -1, +1}, kSy[] = {-1, -1, +1, +1};
  double a = angle * 3.14159265358979323846 / 180.0;
  double fold = std::fmod(std::fabs(angle), 90.0);
  fold = std::min(fold, 90.0 - fold) * 3.14159265358979323846 / 180.0;
  double path = speed * kRunMinutes / kScale / std::cos(fold);
  double ux = kSx[orientation - 1] * std::sin(a), uy = kSy[orientation - 1] * std::cos(a);
  sim.starX = std::clamp(96.0 - ux * path / 2, 12.0, 179.0);
  sim.starY = std::clamp(82.0 - uy * path / 2, 12.0, 152.0);
  testing_support::Rig rig(sim);
  char entry[64];
  std::snprintf(entry, sizeof entry, "l%g %d\nz", speed, angle);
  const double start = 10.0, end = start + kRunMinutes * 60.0;
  rig.keys().typeAt(5.0, entry);
  rig.keys().typeAt(end, "q");
  st4sim::Sky& sky = rig.sim().camera().sky();
  st4sim::ChipPoint origin;
  double maxDrift = 0, sumSquares = 0, edge = -1, beforeEdge = 0;
  int samples = 0;
  for (double t = start; t <= end; t += 10.0) {
    rig.clock().at(t, [&, t] {
      st4sim::ChipPoint c = sky.comet();
      if (t == start) origin = c;
      double d = std::hypot(c.x - origin.x, c.y - origin.y);
      maxDrift = std::max(maxDrift, d);
      sumSquares += d * d;
      ++samples;
      st4sim::ChipPoint g = sky.guideStar();
      bool atEdge = g.x < 0.5 || g.x > 190.5 || g.y < 0.5 || g.y > 163.5;
      if (atEdge && edge < 0) edge = (t - start) / 60.0;
      if (edge < 0) beforeEdge = std::max(beforeEdge, d);
    });
  }
  runZorvath();
  long steps = 0;
  const std::string& out = rig.out();
  for (std::size_t at = out.find("Current GuideStar at:"); at != std::string::npos;
       at = out.find("Current GuideStar at:", at + 1))
    ++steps;
  return {speed, angle, orientation, maxDrift, samples ? std::sqrt(sumSquares / samples) : 0.0, steps,
          speed * kRunMinutes / kScale, edge, beforeEdge};
}

void BM_TwoHourRun(benchmark::State& state) {
  double speed = kSpeeds[state.range(0)];
  int angle = static_cast<int>(state.range(1));
  int orientation = static_cast<int>(state.range(2));
  Outcome o{};
  for (auto _ : state) o = runOnce(speed, angle, orientation);
  state.counters["drift_max_px"] = o.maxDrift;
  state.counters["drift_rms_px"] = o.rmsDrift;
  state.counters["steps"] = static_cast<double>(o.steps);
  state.counters["ideal_steps"] = o.ideal;
  state.counters["edge_after_min"] = o.edgeAfterMinutes;
  gOutcomes.push_back(o);
}

BENCHMARK(BM_TwoHourRun)
    ->ArgsProduct({{0, 1, 2}, {270, 180, 235, 315}, {1, 4}})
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

  std::printf("\nComet drift on the chip over a %.0f-minute run (scale %.3f arcsec/px, resolution 6 in the console)\n",
              kRunMinutes, kScale);
  std::printf("%8s %5s %4s %10s %10s %7s %7s %9s %12s\n", "arcsec/m", "PA", "ori", "max px", "rms px", "steps",
              "ideal", "edge min", "max px then");
  for (const Outcome& o : gOutcomes) {
    char edge[16] = "-";
    if (o.edgeAfterMinutes >= 0) std::snprintf(edge, sizeof edge, "%.1f", o.edgeAfterMinutes);
    char then[16] = "-";
    if (o.edgeAfterMinutes >= 0) std::snprintf(then, sizeof then, "%.2f", o.maxBeforeEdge);
    std::printf("%8.1f %5d %4d %10.2f %10.2f %7ld %7.1f %9s %12s\n", o.speed, o.angle, o.orientation, o.maxDrift,
                o.rmsDrift, o.steps, o.ideal, edge, then);
  }
  std::remove("guider.cfg");
  if (chdir("/") == 0) rmdir(tmpl);
  return 0;
}
