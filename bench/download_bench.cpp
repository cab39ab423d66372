// How close does a full-frame download come to the wire's own limit? The
// driver downloads all 165 lines at full width from the simulated camera at
// 57600 baud on the virtual clock, with frames that go out raw (noise), coded
// (a smooth field) and as the simulated sky renders them. For each it
// reports the process time the download took, the wire-time limit (every
// byte on the line, both ways, at 11 bits a character) and their ratio, and
// the host time one download costs. The line codec's encoder and decoder
// are measured on their own as well. A summary table follows the
// benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "st4sim/camera.h"
#include "st4sim/line_codec.h"
#include "st4sim/simulator.h"
#include "tests/support/frame_camera.h"
#include "tests/support/rig.h"

namespace {

constexpr double kBaud = 57600.0;
constexpr double kBitsPerCharacter = 11.0;  // start, 8 data, even parity, stop

using Bytes = std::vector<std::uint8_t>;
using testing_support::FrameCamera;
using testing_support::makeFrame;

struct Download {
  double seconds = 0;     // process time of readImageLines
  double limit = 0;       // bytes on the wire x 11 / baud
  std::size_t bytes = 0;  // both directions
  std::size_t codedLines = 0;
  bool exact = false;  // the buffer equals the camera's frame
};

// One download; an empty frame means the simulated sky's own rendering.
Download downloadOnce(const Bytes& frame) {
  testing_support::Rig rig(nullptr);
  st4sim::SimConfig config;
  st4sim::Simulator sim(rig.clock(), config,
                        std::make_unique<FrameCamera>(rig.clock(), config, frame));
  rig.machine().attachCom1(&sim);
  guider::St4Guider* g = guider::St4Guider::create();
  g->setLinkFast();
  rig.clearWire();
  const double start = rig.clock().now();
  g->readImageLines(0, 0, guider::kChipLines, guider::kChipColumns - 1, 1);
  Download d;
  d.seconds = rig.clock().now() - start;
  d.bytes = rig.wire().size();
  d.limit = static_cast<double>(d.bytes) * kBitsPerCharacter / kBaud;
  // Count the coded lines from the camera's side of the exchange.
  const Bytes& f = sim.camera().frame();
  for (int line = 0; line < guider::kChipLines; ++line) {
    Bytes reply = st4sim::lineExchange(static_cast<std::uint8_t>(line),
                                       f.data() + line * guider::kChipColumns, guider::kChipColumns);
    if (reply[1] < guider::kChipColumns) ++d.codedLines;
  }
  d.exact = Bytes(g->imageBuffer(), g->imageBuffer() + guider::kImageBytes) == f;
  guider::St4Guider::destroy(g);
  rig.machine().detachCom1();
  return d;
}

// The last run of each case, for the summary (a case is run more than once).
std::map<std::string, Download> gRows;

void BM_FullFrameDownload(benchmark::State& state, const char* name, int spread) {
  const Bytes frame = spread > 0 ? makeFrame(spread, 1) : Bytes{};
  Download d;
  for (auto _ : state) d = downloadOnce(frame);
  state.counters["process_s"] = d.seconds;
  state.counters["wire_limit_s"] = d.limit;
  state.counters["ratio"] = d.seconds / d.limit;
  state.counters["wire_bytes"] = static_cast<double>(d.bytes);
  state.counters["coded_lines"] = static_cast<double>(d.codedLines);
  if (!d.exact) state.SkipWithError("downloaded frame differs from the camera's");
  gRows[name] = d;
}
BENCHMARK_CAPTURE(BM_FullFrameDownload, raw, "raw (noise)", 128)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullFrameDownload, coded, "coded (smooth field)", 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullFrameDownload, sky, "simulated sky", 0)->Unit(benchmark::kMillisecond);

// The codec alone over a smooth frame's lines: pixels per second.
void BM_DecodeLine(benchmark::State& state) {
  const Bytes frame = makeFrame(3, 2);
  std::vector<Bytes> coded;
  for (int line = 0; line < guider::kChipLines; ++line)
    coded.push_back(st4sim::encodeLine(frame.data() + line * guider::kChipColumns, guider::kChipColumns));
  std::size_t pixels = 0;
  for (auto _ : state) {
    for (const Bytes& c : coded) {
      Bytes p = st4sim::decodeLine(c.data(), c.size());
      pixels += p.size();
      benchmark::DoNotOptimize(p.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
  state.SetBytesProcessed(static_cast<std::int64_t>(pixels));
}
BENCHMARK(BM_DecodeLine);

void BM_EncodeLine(benchmark::State& state) {
  const Bytes frame = makeFrame(3, 3);
  std::size_t pixels = 0;
  for (auto _ : state) {
    for (int line = 0; line < guider::kChipLines; ++line) {
      Bytes c = st4sim::encodeLine(frame.data() + line * guider::kChipColumns, guider::kChipColumns);
      benchmark::DoNotOptimize(c.data());
    }
    pixels += guider::kImageBytes;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
  state.SetBytesProcessed(static_cast<std::int64_t>(pixels));
}
BENCHMARK(BM_EncodeLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gRows.empty()) return 0;
  std::printf("\nFull frame, 192 x 165, at 57600 baud (process time on the virtual clock)\n");
  std::printf("%-34s %11s %10s %10s %8s %7s\n", "frame", "wire bytes", "limit s", "took s", "ratio",
              "coded");
  for (const auto& [name, d] : gRows)
    std::printf("%-34s %11zu %10.3f %10.3f %8.4f %7zu\n", name.c_str(), d.bytes, d.limit, d.seconds,
                d.seconds / d.limit, d.codedLines);
  return 0;
}
