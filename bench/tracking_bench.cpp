// How well does a tracking run hold the comet? The whole program on the
// virtual clock against the simulated camera: guider.cfg for the case's
// focal length and orientation, L, Z, and a key once the path has crossed
// the chip. Every second it compares the reference the run has put on the
// camera (bank 0, as the camera holds it) with where the comet has gone
// since Z: speed x time at the image scale 3034 / focal length, along
// (sx sin PA, sy cos PA) for the orientation. It reports, per case, the
// largest and RMS offset (pixels) and the reference's rate against the
// comet's (the least-squares slope of the reference's travel along the
// comet's path, over the comet's speed on the chip).
//
// The guide star starts where the case's path across the chip is centred
// on it, kept 12 pixels inside the edges, and the run lasts as long as the
// comet takes to cross that path.
//
// Run from anywhere: it works in a temporary folder holding guider.cfg.
// Prints a table per case, the worst figures for bench/run_all, and a
// summary by speed and angle (worst over orientations) for the README.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/rig.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kSpeeds[] = {0.5, 6.5, 20.0, 60.0};
const int kAngles[] = {0, 30, 45, 135, 200, 235, 315};
const int kFocalLengths[] = {500, 800, 2032};

// How far inside the chip's edges the path is kept, pixels.
constexpr double kInset = 12.0;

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

Outcome runOnce(double speed, int angle, int orientation, int focal) {
  writeConfig(focal, orientation);
  const double scale = 3034.0 / focal;
  static constexpr int kSx[] = {-1, +1, -1, +1}, kSy[] = {-1, -1, +1, +1};
  const double a = angle * kPi / 180.0;
  const double ux = kSx[orientation - 1] * std::sin(a), uy = kSy[orientation - 1] * std::cos(a);
  // The longest path through the chip's centre that stays inset.
  const double halfX = (kChipColumns - 1) / 2.0 - kInset, halfY = (kChipLines - 1) / 2.0 - kInset;
  double half = 1e9;
  if (std::fabs(ux) > 1e-9) half = std::min(half, halfX / std::fabs(ux));
  if (std::fabs(uy) > 1e-9) half = std::min(half, halfY / std::fabs(uy));
  const double pixelsPerSecond = speed / scale / 60.0;
  const double runSeconds = 2.0 * half / pixelsPerSecond;

  st4sim::SimConfig sim;
  sim.cometSpeed = speed;
  sim.cometAngle = angle;
  sim.orientation = orientation;
  sim.scale = scale;
  sim.starX = std::round((kChipColumns - 1) / 2.0 - ux * half);
  sim.starY = std::round((kChipLines - 1) / 2.0 - uy * half);
  testing_support::Rig rig(sim);
  char entry[64];
  std::snprintf(entry, sizeof entry, "l%g %d\n", speed, angle);
  const double start = 10.0, end = start + runSeconds;
  rig.keys().typeAt(5.0, entry);
  rig.keys().typeAt(start, "z");
  rig.keys().typeAt(end, "q");

  st4sim::Camera& camera = rig.sim().camera();
  auto reference = [&camera] {
    return std::make_pair(double(camera.peek(0, kGuideStarBank0 + 1)), double(camera.peek(0, kGuideStarBank0)));
  };
  std::pair<double, double> origin;
  double maxOffset = 0, sumSquares = 0;
  double st = 0, sp = 0, stt = 0, stp = 0;  // for the slope of travel against time
  long samples = 0;
  for (double t = start; t <= end; t += 1.0) {
    rig.clock().at(t + 0.5, [&, t] {
      std::pair<double, double> r = reference();
      if (t == start) origin = r;
      double dt = t + 0.5 - start;
      double cx = origin.first + ux * pixelsPerSecond * dt, cy = origin.second + uy * pixelsPerSecond * dt;
      double d = std::hypot(r.first - cx, r.second - cy);
      maxOffset = std::max(maxOffset, d);
      sumSquares += d * d;
      double travel = (r.first - origin.first) * ux + (r.second - origin.second) * uy;
      st += dt;
      sp += travel;
      stt += dt * dt;
      stp += dt * travel;
      ++samples;
    });
  }
  runZorvath();
  long steps = 0;
  const std::string& out = rig.out();
  for (std::size_t at = out.find("Current GuideStar at:"); at != std::string::npos;
       at = out.find("Current GuideStar at:", at + 1))
    ++steps;
  double n = static_cast<double>(samples);
  double slope = (n * stp - st * sp) / (n * stt - st * st);
  return {speed, angle, orientation, focal, runSeconds / 60.0, maxOffset,
          samples ? std::sqrt(sumSquares / n) : 0.0, slope / pixelsPerSecond, steps};
}

void BM_AcrossTheChip(benchmark::State& state) {
  double speed = kSpeeds[state.range(0)];
  int angle = static_cast<int>(state.range(1));
  int orientation = static_cast<int>(state.range(2));
  int focal = static_cast<int>(state.range(3));
  Outcome o{};
  for (auto _ : state) o = runOnce(speed, angle, orientation, focal);
  state.counters["offset_max_px"] = o.maxOffset;
  state.counters["offset_rms_px"] = o.rmsOffset;
  state.counters["rate"] = o.rate;
  gOutcomes.push_back(o);
}

BENCHMARK(BM_AcrossTheChip)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 30, 45, 135, 200, 235, 315}, {1, 2, 3, 4}, {500, 800, 2032}})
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

  // Worst over the four orientations, per speed, angle and focal length.
  struct Worst {
    double maxOffset = 0, rmsOffset = 0, rateError = 0;
  };
  std::map<std::pair<double, int>, std::map<int, Worst>> table;
  Worst overall;
  for (const Outcome& o : gOutcomes) {
    Worst& w = table[{o.speed, o.angle}][o.focal];
    double rateError = std::fabs(o.rate - 1.0) * 100.0;
    for (Worst* x : {&w, &overall}) {
      x->maxOffset = std::max(x->maxOffset, o.maxOffset);
      x->rmsOffset = std::max(x->rmsOffset, o.rmsOffset);
      x->rateError = std::max(x->rateError, rateError);
    }
  }
  std::printf("\nOffset of the comet from the reference across the chip, worst of the four orientations\n");
  std::printf("(max px / rms px / rate error %%) at each focal length\n");
  std::printf("| \"/min | PA |");
  for (int f : kFocalLengths) std::printf(" %d mm |", f);
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < std::size(kFocalLengths); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [key, byFocal] : table) {
    std::printf("| %g | %d |", key.first, key.second);
    for (int f : kFocalLengths) {
      auto it = byFocal.find(f);
      if (it == byFocal.end()) {
        std::printf(" - |");
        continue;
      }
      std::printf(" %.2f / %.2f / %.2f |", it->second.maxOffset, it->second.rmsOffset, it->second.rateError);
    }
    std::printf("\n");
  }
  std::printf("FIGURE|tracking: largest offset of the comet from the reference, every case (px)|%.2f|<= 2.0\n",
              overall.maxOffset);
  std::printf("FIGURE|tracking: RMS offset, worst case (px)|%.2f|<= 1.2\n", overall.rmsOffset);
  std::printf("FIGURE|tracking: reference's rate against the comet's, worst case (%% off)|%.2f|<= 1.5\n",
              overall.rateError);
  return 0;
}
