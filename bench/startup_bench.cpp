// How close does start-up come to the shortest time its own exchanges allow?
// The whole program runs on the virtual clock against the simulated camera,
// once with the camera awake at 9600 baud and once as if a previous session
// had left it at 57600, from the start to the first command line.
//
// The sequence's minimum is what it cannot do without: every byte on the
// line, both ways, one frame each at the speed it went at; every receive
// time-out it has to sit out (a camera still at 9600 does not hear the
// packets sent at 57600, and the first exchanges wait for replies that never
// come); and the driver's own fixed pauses (0.1 s before the first retry of
// a write, 0.02 s before each poll of the greeting, and the quiet the line
// is given after the speed probe, kSettleQuietSeconds). All but the last are
// read off the bytes the run put on the line. What is left over is the camera's
// turnaround before each reply and whatever the program wastes.
//
// The figure is the time taken against the minimum of the exchanges
// start-up must make (tests/support/startup_minimum.h), counted this way
// once and kept fixed: an extra exchange raises the time, not the minimum.
// The table also shows the minimum of what this run put on the line.
//
// Each case also prints a line "FIGURE|name|value|target" for bench/run_all.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "guider/st4_guider.h"
#include "pc/text_console.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/startup_minimum.h"

namespace {

// A receive wait that finds nothing: 25,001 polls of 4 microseconds.
constexpr double kTimeoutSeconds = static_cast<double>(guider::kReceivePolls) * guider::kSecondsPerPoll;
constexpr double kRetryPauseSeconds = 0.1;   // before the first retry of a write
constexpr double kGreetPauseSeconds = 0.02;  // before each poll of the greeting bit
constexpr std::uint16_t kControlAddress = guider::kControlByte;

// One byte on COM1, as the machine saw it go by.
struct LineByte {
  char dir;        // '>' to the camera, '<' from it
  std::uint8_t byte;
  double t;        // when it was written to THR ('>') or delivered ('<')
  double frame;    // its frame time at the PC side's speed then
};

// Output kept, with the process time at which the first command line
// appeared and how many bytes had been on the line by then.
class TimedSink : public pc::OutputSink {
 public:
  TimedSink(pc::Clock& clock, const std::vector<LineByte>& line) : clock_(clock), line_(line) {}
  void out(const char* data, std::size_t n) override {
    text.append(data, n);
    if (commandLineAt < 0 && text.find("Commands:") != std::string::npos) {
      commandLineAt = clock_.now();
      lineBytesBefore = line_.size();
      wakeups = clock_.wakeups();
    }
  }
  void err(const char* data, std::size_t n) override { errText.append(data, n); }
  std::string text, errText;
  double commandLineAt = -1;
  std::size_t lineBytesBefore = 0;
  std::uint64_t wakeups = 0;  // waits of the clock that blocked, by then

 private:
  pc::Clock& clock_;
  const std::vector<LineByte>& line_;
};


// One packet the driver sent, and what came back before the next one.
struct Exchange {
  bool write = false;
  std::uint8_t bank = 0;
  std::uint16_t address = 0;
  int n = 0;            // data bytes written or asked for
  double start = 0;
  int replyBytes = 0;
  bool acknowledged = false;
  double requestWire = 0, replyWire = 0;  // frame times of its bytes
};

struct StartUp {
  double took = 0;       // process seconds to the first command line
  double wire = 0;       // frame time of the bytes on the line (see below)
  int timeouts = 0;
  double pauses = 0;
  int packets = 0;
  std::size_t bytes = 0;
  std::uint64_t wakeups = 0;
  double minimum() const { return wire + timeouts * kTimeoutSeconds + pauses; }
  bool greeted = false;  // the firmware line shows the simulated camera's version
};

// Splits the bytes on the line into the driver's packets, each with the
// reply bytes that came before the next packet went out.
std::vector<Exchange> splitExchanges(const std::vector<LineByte>& line) {
  std::vector<Exchange> out;
  std::vector<std::uint8_t> packet;  // bytes of the packet being sent
  std::size_t length = 0;            // its full length, once known
  for (const LineByte& b : line) {
    if (b.dir == '<') {
      if (out.empty()) continue;
      Exchange& e = out.back();
      if (e.replyBytes == 0) e.acknowledged = b.byte == guider::kAcknowledge;
      ++e.replyBytes;
      e.replyWire += b.frame;
      continue;
    }
    if (packet.empty()) {
      out.push_back(Exchange{});
      out.back().start = b.t;
      length = 0;
    }
    packet.push_back(b.byte);
    out.back().requestWire += b.frame;
    if (packet.size() == 2) {
      if (packet[0] == guider::kWritePacket) length = static_cast<std::size_t>(packet[1]) + 3;
      else if (packet[0] == guider::kReadPacket) length = 6;
      else length = 2;  // not a packet of the link: counted as bytes only
    }
    if (length == 0 || packet.size() < length) continue;
    Exchange& e = out.back();
    e.write = packet[0] == guider::kWritePacket;
    e.n = e.write ? packet[1] - 3 : packet[1];
    if (length >= 6) {
      e.bank = packet[2];
      e.address = static_cast<std::uint16_t>(packet[3] | (packet[4] << 8));
    }
    packet.clear();
  }
  return out;
}

StartUp startOnce(std::int32_t baud) {
  st4sim::SimConfig config;
  config.baud = baud;
  testing_support::Rig rig(config);
  std::vector<LineByte> line;
  auto sink = std::make_unique<TimedSink>(rig.clock(), line);
  TimedSink& screen = *sink;
  rig.machine().console().setOutput(std::move(sink));
  rig.machine().setWireObserver([&](char dir, std::uint8_t b) {
    line.push_back({dir, b, rig.clock().now(), rig.machine().uart().settings().frameSeconds()});
  });
  rig.keys().type("q");
  testing_support::runProgram();

  StartUp s;
  s.took = screen.commandLineAt;
  s.wakeups = screen.wakeups;
  s.greeted = screen.text.find("ST4 Firmware Version:36\n") != std::string::npos &&
              screen.text.find("Hello did not work") == std::string::npos;
  line.resize(screen.lineBytesBefore);  // what follows is the shut-down's
  s.bytes = line.size();
  std::vector<Exchange> ex = splitExchanges(line);
  s.packets = static_cast<int>(ex.size());
  for (std::size_t k = 0; k < ex.size(); ++k) {
    const Exchange& e = ex[k];
    // The emulated UART takes a whole packet at once, so the receive wait
    // starts as the packet goes out: a packet nobody answers is on the
    // line while its time-out runs, and only the time-out counts.
    s.wire += e.replyWire + (e.replyBytes > 0 ? e.requestWire : 0.0);
    // Each reply byte the driver waits for and does not get costs one time-out.
    if (e.write) {
      if (e.replyBytes == 0) ++s.timeouts;
    } else if (e.replyBytes == 0) {
      ++s.timeouts;  // no 0x02: the read gives up at once
    } else if (e.replyBytes < e.n + 3) {
      s.timeouts += e.n + 3 - e.replyBytes;
    }
    if (k == 0) continue;
    const Exchange& before = ex[k - 1];
    // The first retry of a write: the failed write, then a 2-byte read of the
    // same address after the pause (later retries have no pause).
    bool retryRead = !e.write && e.n == 2 && before.write && !before.acknowledged &&
                     before.address == e.address;
    bool firstRetry = retryRead && !(k >= 2 && !ex[k - 2].write && ex[k - 2].n == 2 &&
                                     ex[k - 2].address == e.address);
    if (firstRetry) s.pauses += kRetryPauseSeconds;
    // A poll of the greeting: a read of the control byte right after the
    // control byte was written or polled.
    if (!e.write && e.bank == guider::kBank1 && e.address == kControlAddress && e.n == 1 &&
        before.bank == guider::kBank1 && before.address == kControlAddress)
      s.pauses += kGreetPauseSeconds;
  }
  // After creation's exchanges the driver waits for a quiet line before
  // the first real read: a camera may have answered the probe's noise.
  s.pauses += guider::kSettleQuietSeconds;
  return s;
}

std::map<std::int32_t, StartUp> gRows;

void BM_StartUp(benchmark::State& state) {
  const std::int32_t baud = static_cast<std::int32_t>(state.range(0));
  StartUp s;
  for (auto _ : state) s = startOnce(baud);
  state.counters["took_s"] = s.took;
  const double required = testing_support::startUpMinimum(baud).seconds();
  state.counters["minimum_s"] = required;
  state.counters["ratio"] = s.took / required;
  state.counters["timeouts"] = s.timeouts;
  state.counters["packets"] = s.packets;
  state.counters["wakeups"] = static_cast<double>(s.wakeups);
  if (!s.greeted || s.took < 0) state.SkipWithError("start-up did not reach the camera");
  gRows[baud] = s;
}
BENCHMARK(BM_StartUp)->Arg(9600)->Arg(57600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zorvath-startup-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
    std::perror("startup_bench: temporary folder");
    return 1;
  }
  if (std::FILE* f = std::fopen("guider.cfg", "w")) {
    std::fputs("startup bench\n500 1\n", f);
    std::fclose(f);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove("guider.cfg");
  if (chdir("/") == 0) rmdir(tmpl);
  if (gRows.empty()) return 0;

  std::printf("\nStart-up to the first command line (process time on the virtual clock)\n");
  std::printf("%-10s %7s %6s %9s %9s %9s %10s %10s %9s %8s %8s\n", "camera at", "packets", "bytes", "wire s",
              "time-outs", "pauses s", "this run s", "minimum s", "took s", "ratio", "wakeups");
  for (const auto& [baud, s] : gRows) {
    const testing_support::StartUpMinimum required = testing_support::startUpMinimum(baud);
    std::printf("%-10d %7d %6zu %9.4f %9d %9.3f %10.4f %10.4f %9.4f %8.4f %8llu\n", static_cast<int>(baud),
                s.packets, s.bytes, s.wire, s.timeouts, s.pauses, s.minimum(), required.seconds(), s.took,
                s.took / required.seconds(), static_cast<unsigned long long>(s.wakeups));
    if (s.packets != required.packets || s.timeouts != required.timeouts)
      std::printf("  camera at %d: %d packets and %d time-outs, where start-up must make %d and sit out %d\n",
                  static_cast<int>(baud), s.packets, s.timeouts, required.packets, required.timeouts);
  }
  for (const auto& [baud, s] : gRows)
    std::printf("FIGURE|start-up to the command line, camera at %d (time / minimum)|%.4f|<= %.2f\n",
                static_cast<int>(baud), s.took / testing_support::startUpMinimum(baud).seconds(),
                testing_support::kStartUpRatioTarget);
  return 0;
}
