// What does a far end that floods the line cost? A pseudo-terminal of this
// program's making as COM1 (the host serial port far end, real clock), the
// line opened at 9600 baud 8E1 as the driver opens it, and a thread writing
// to the other side as fast as the pseudo-terminal takes bytes, for 10 s.
// The program's thread sits in the clock's wait, as it does at the command
// line, and empties the receive queue whenever it wakes.
//
// Measured: the CPU time of the program's thread (the whole receive path:
// reading the descriptor, pacing, the UART model, the interrupt handler,
// the queue) over the wall time, and the bytes let in per second against
// what 9600 baud carries (872.7 characters of 11 bits). The writer thread's
// own time is not counted; it is blocked in write() nearly all the time.
//
// Prints lines "FIGURE|name|value|target" for bench/run_all.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/com1/serial_port.h"
#include "host/process/real_time.h"
#include "pc/machine.h"
#include "serial/serial_line.h"
#include "tests/support/console_doubles.h"

namespace {

constexpr double kSeconds = 10.0;
constexpr double kLineCharacters = 9600.0 / 11.0;

double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
  bool ok = false;
  std::string error;
  double cpu = 0, wall = 0;
  std::uint64_t received = 0, written = 0;
};
Figures gFigures;

Figures runFlood() {
  Figures fig;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    fig.error = "no pseudo-terminal";
    return fig;
  }
  std::string slave = ptsname(master);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  {
    pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
    machine.console().setOutput(std::make_unique<testing_support::CaptureSink>());
    serial::serialResetModule();
    std::string error;
    std::unique_ptr<pc::FarEnd> port = host::openSerialPort(slave, machine, error);
    if (!port) {
      close(master);
      fig.error = error;
      return fig;
    }
    machine.attachCom1(port.get());
    serial::serialOpen();  // 9600 8E1

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> written{0};
    std::thread writer([&] {
      std::vector<std::uint8_t> chunk(4096);
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
      // Non-blocking writes, each when select says there is room, with a
      // short time-out so the thread notices the end.
      while (!stop.load()) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval tv{0, 100000};
        if (select(master + 1, nullptr, &set, nullptr, &tv) <= 0) continue;
        ssize_t w = write(master, chunk.data(), chunk.size());
        if (w > 0) written += static_cast<std::uint64_t>(w);
      }
    });

    std::uint64_t got = 0;
    auto drain = [&] {
      while (serial::serialGetByte() != serial::kNoByte) ++got;
      return false;
    };
    pc::Clock& clock = machine.clock();
    clock.waitUntil(clock.now() + 1.0, drain);  // the flood under way
    got = 0;
    double c0 = threadCpu(), w0 = monotonic();
    clock.waitUntil(clock.now() + kSeconds, drain);
    fig.cpu = threadCpu() - c0;
    fig.wall = monotonic() - w0;
    fig.received = got;
    stop = true;
    writer.join();
    fig.written = written.load();
    serial::serialClose();
    machine.detachCom1();
  }
  close(master);
  fig.ok = true;
  return fig;
}

void BM_FloodAt9600(benchmark::State& state) {
  for (auto _ : state) gFigures = runFlood();
  if (!gFigures.ok) {
    state.SkipWithError(gFigures.error.c_str());
    return;
  }
  state.counters["cpu_pct"] = 100.0 * gFigures.cpu / gFigures.wall;
  state.counters["bytes_per_s"] = static_cast<double>(gFigures.received) / gFigures.wall;
}
BENCHMARK(BM_FloodAt9600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = gFigures;
  if (!f.ok) return f.error.empty() ? 0 : 1;
  double rate = static_cast<double>(f.received) / f.wall;
  std::printf("\nA pseudo-terminal flooding COM1 at 9600 baud 8E1, %.1f s\n", f.wall);
  std::printf("  program thread CPU       %8.3f ms  = %7.3f %%\n", f.cpu * 1e3, 100.0 * f.cpu / f.wall);
  std::printf("  bytes let in             %8.1f /s  (the line carries %.1f /s)\n", rate, kLineCharacters);
  std::printf("  bytes the writer got in  %8llu\n", static_cast<unsigned long long>(f.written));
  std::printf("FIGURE|CPU of the receive path, a far end flooding COM1 at 9600 baud (%%)|%.3f|<= 5\n",
              100.0 * f.cpu / f.wall);
  std::printf("FIGURE|bytes let in from a flooding far end, per second / what 9600 baud carries|%.4f|<= 1.01\n",
              rate / kLineCharacters);
  return 0;
}
