// What working the motion out costs: reading a whole CometEls.txt (about
// 1,100 comets, made up here in the MPC's columns, the comet asked for
// near the end) and picking the object, as start-up does once; and one
// motion from the orbit (two apparent places from PAL), as a tracking run
// does every few minutes.
//
// Prints "FIGURE|name|value|target" lines for bench/run_all: the slowest of
// 200 repetitions of each, in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "motion/mpc_elements.h"
#include "motion/orbit.h"
#include "host/process/place_worker.h"

namespace {

constexpr int kComets = 1100;
constexpr double kAt = 1728691200.0;  // 2024-10-12 00:00:00 UTC

const char kTsuchinshan[] =
    "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
    "C/2023 A3 (Tsuchinshan-ATLAS)";

// A file like the MPC's: numbered comets first, then provisional ones,
// each line in the columns of the real one, names of ordinary length.
std::string cometEls() {
  std::string text;
  char line[200];
  for (int i = 1; i < kComets; ++i) {
    const bool numbered = i < 500;
    char head[16];
    if (numbered)
      std::snprintf(head, sizeof head, "%04dP       ", i);
    else
      std::snprintf(head, sizeof head, "    CK%02d%c%03d", 10 + i % 15, 'A' + i % 24, i % 997);
    char name[64];
    if (numbered)
      std::snprintf(name, sizeof name, "%dP/Comet-Discoverer", i);
    else
      std::snprintf(name, sizeof name, "C/20%02d %c%d (PANSTARRS)", 10 + i % 15, 'A' + i % 24, i % 997);
    std::snprintf(line, sizeof line,
                  "%s  %4d %02d %7.4f %9.6f  %8.6f  %8.4f  %8.4f  %8.4f  %8d  %4.1f %4.1f  %s\n", head,
                  2020 + i % 8, 1 + i % 12, 1.0 + (i % 2700) / 100.0, 0.5 + (i % 500) / 100.0,
                  numbered ? 0.3 + (i % 60) / 100.0 : 1.0 + (i % 3) / 1000.0, (i * 37) % 360 + 0.1234,
                  (i * 53) % 360 + 0.5678, (i * 17) % 180 + 0.9012, 20240000 + 100 * (1 + i % 12) + 1 + i % 28,
                  5.0 + i % 12, 4.0, name);
    text += line;
    if (i == kComets - 20) text += std::string(kTsuchinshan) + "\n";
  }
  return text;
}

int readAndPick(const std::string& text) {
  std::vector<motion::CometElements> comets;
  std::string why;
  if (!motion::parseCometElements(text, comets, why)) {
    std::fprintf(stderr, "motion_bench: %s\n", why.c_str());
    return -1;
  }
  return motion::selectComet(comets, "C/2023 A3", why);
}

motion::OrbitSource orbit() {
  motion::CometElements c;
  std::string why;
  motion::parseCometLine(kTsuchinshan, c, why);
  return motion::OrbitSource(c, {50, 10, 0}, {}, &host::processWorker());
}

void BM_ReadCometElsAndPick(benchmark::State& state) {
  const std::string text = cometEls();
  for (auto _ : state) benchmark::DoNotOptimize(readAndPick(text));
}
BENCHMARK(BM_ReadCometElsAndPick)->Unit(benchmark::kMillisecond);

void BM_OneMotionFromTheOrbit(benchmark::State& state) {
  const motion::OrbitSource source = orbit();
  motion::Motion m;
  std::string why;
  double t = kAt;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.motionAt(t, m, why));
    t += 300;
  }
}
BENCHMARK(BM_OneMotionFromTheOrbit)->Unit(benchmark::kMicrosecond);

template <typename F>
double slowestMs(int times, F&& f) {
  double worst = 0;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    worst = std::max(worst, took.count());
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const std::string text = cometEls();
  const int picked = readAndPick(text);
  if (picked < 0) return 1;
  const double readMs = slowestMs(200, [&] { benchmark::DoNotOptimize(readAndPick(text)); });
  const motion::OrbitSource source = orbit();
  double t = kAt;
  const double motionMs = slowestMs(200, [&] {
    motion::Motion m;
    std::string why;
    benchmark::DoNotOptimize(source.motionAt(t, m, why));
    t += 300;
  });
  std::printf("FIGURE|reading a %d-comet CometEls.txt and picking the object, slowest of 200 (ms)|%.3f|<= 20\n",
              kComets, readMs);
  std::printf("FIGURE|one motion from the orbit (two apparent places), slowest of 200 (ms)|%.4f|<= 20\n", motionMs);
  return 0;
}
