// What does one received byte cost the host? From the far end's hand-over to
// the UART model, through the interrupt line, the 8259 model and the serial
// interrupt handler into the ReceiveQueue, and out again through
// serialGetByte: nanoseconds per byte.
//
// Two shapes: byte by byte (each byte taken before the next arrives, as a
// reply is polled), and bursts of 1024 bytes taken after they have all
// arrived (a line of the image download waiting in the queue). The machine is
// a bare one with the line opened by serialOpen, as the driver leaves it; no
// trace or test observer listens on the line.
//
// Prints a line "FIGURE|name|value|target" for bench/run_all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "serial/serial_line.h"

namespace {

// A far end that only takes what the program sends.
class QuietEnd : public pc::FarEnd {
 public:
  void fromPc(std::uint8_t, const pc::LineSettings&) override {}
};

// A machine with COM1 open and receiving, for the length of one benchmark.
class OpenLine {
 public:
  OpenLine() {
    serial::serialResetModule();
    machine_.attachCom1(&end_);
    serial::serialOpen();
  }
  ~OpenLine() {
    serial::serialClose();
    machine_.detachCom1();
  }
  pc::Uart8250& uart() { return machine_.uart(); }
  std::uint64_t interruptsServed() const { return machine_.interruptsServed(); }

 private:
  pc::Machine machine_{pc::Clock::Kind::kVirtual};
  QuietEnd end_;
};

void BM_ReceiveByteByByte(benchmark::State& state) {
  OpenLine line;
  std::uint8_t b = 0;
  std::int64_t bytes = 0, lost = 0;
  for (auto _ : state) {
    line.uart().deliver(b++);
    std::int16_t got = serial::serialGetByte();
    if (got == serial::kNoByte) ++lost;
    benchmark::DoNotOptimize(got);
    ++bytes;
  }
  state.SetItemsProcessed(bytes);
  state.counters["interrupts_per_byte"] =
      static_cast<double>(line.interruptsServed()) / static_cast<double>(bytes);
  if (lost) state.SkipWithError("a delivered byte did not reach the queue");
}
BENCHMARK(BM_ReceiveByteByByte);

void BM_ReceiveBurst(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  OpenLine line;
  std::int64_t bytes = 0, lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) line.uart().deliver(static_cast<std::uint8_t>(i));
    for (int i = 0; i < burst; ++i) {
      std::int16_t got = serial::serialGetByte();
      if (got == serial::kNoByte) ++lost;
      benchmark::DoNotOptimize(got);
    }
    bytes += burst;
  }
  state.SetItemsProcessed(bytes);
  if (lost) state.SkipWithError("a delivered byte did not reach the queue");
}
BENCHMARK(BM_ReceiveBurst)->Arg(1024);

// Keeps the console table and notes ns per byte for the summary.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  FigureReporter() : ConsoleReporter(isatty(1) ? OO_Color : OO_None) {}
  std::map<std::string, double> nsPerByte;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto rate = r.counters.find("items_per_second");
      if (r.error_occurred || rate == r.counters.end() || rate->second.value <= 0) continue;
      nsPerByte[r.benchmark_name()] = 1e9 / rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.nsPerByte.empty()) return 0;
  std::printf("\nReceive path, UART model to serialGetByte (host time)\n");
  std::printf("%-32s %10s\n", "shape", "ns/byte");
  double worst = 0;
  for (const auto& [name, ns] : reporter.nsPerByte) {
    std::printf("%-32s %10.1f\n", name.c_str(), ns);
    if (ns > worst) worst = ns;
  }
  std::printf("FIGURE|receive path per byte, UART to serialGetByte (ns, slower shape)|%.1f|<= 200\n", worst);
  return 0;
}
