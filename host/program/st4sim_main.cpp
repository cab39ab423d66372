// st4sim: the simulated ST-4 on a pseudo-terminal, so that zorvath (or any
// serial program) can be run against it through a real tty:
//
//   $ st4sim --sim-baud 9600 &
//   /dev/pts/7
//   $ zorvath --com1 /dev/pts/7
//
// The first line on standard output is the port to use. It never reads its
// standard input, so it can run in the background of a terminal (a read
// there would stop it with SIGTTIN, and a non-interactive shell gives a
// background job /dev/null, which would read as the end at once). It runs
// until SIGINT, SIGTERM or SIGHUP, then closes its pseudo-terminal and exits
// with status 0: being asked to stop is its normal end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/program/host_options.h"
#include "host/com1/pty_server.h"
#include "host/process/real_time.h"
#include "host/records/sim_log.h"
#include "host/process/standard_descriptors.h"
#include "host/version.h"
#include "pc/clock.h"
#include "st4sim/sim_config.h"
#include "st4sim/simulator.h"

namespace {

int gWakePipe[2] = {-1, -1};
volatile sig_atomic_t gStop = 0;

void onStopSignal(int) {
  gStop = 1;
  // The pipe wakes the clock's poll even when the signal came just before it.
  int saved = errno;
  char b = 1;
  ssize_t ignored = write(gWakePipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

const char* kUsage =
    "usage: st4sim [--time-scale N] [--sim-...] [--help] [--version]\n"
    "\n"
    "Serves the simulated ST-4 camera on a pseudo-terminal. The first line\n"
    "printed is the port to give zorvath: zorvath --com1 /dev/pts/N\n"
    "Runs until interrupted (Ctrl-C, SIGTERM or SIGHUP), then exits with 0;\n"
    "it never reads its standard input, so 'st4sim &' serves in the background.\n"
    "\n"
    "  --time-scale N      run the camera's time N times faster (0.01 to 100)\n"
    "  --help, --version\n";

}  // namespace

int main(int argc, char** argv) {
  if (!host::holdStandardDescriptors()) return 1;
  st4sim::SimConfig config;
  double timeScale = 0;
  constexpr int kTimeScale = 256, kVersion = 257, kFirstSimOption = 512;
  host::OptionScanner scan(argc, argv,
                           {{"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, kVersion},
                            {"time-scale", required_argument, nullptr, kTimeScale}},
                           "h");
  scan.addSimOptions(kFirstSimOption);
  std::string error;
  const char* value = nullptr;
  for (int code; (code = scan.next(value, error)) != -1;) {
    if (code == 0) return host::usageError("st4sim", error);
    if (code == 'h') {
      std::fputs(kUsage, stdout);
      std::fputs(st4sim::simOptionsHelp(), stdout);
      return 0;
    }
    if (code == kVersion) {
      std::puts(host::kSimulatorVersion);
      return 0;
    }
    if (code == kTimeScale) {
      if (!st4sim::parseTimeScale(value, timeScale))
        return host::usageError("st4sim", "--time-scale needs a factor from 0.01 to 100");
      continue;
    }
    if (!st4sim::applySimOption(scan.nameOf(code).c_str(), value, config, error))
      return host::usageError("st4sim", error);
  }

  if (pipe(gWakePipe) != 0) {
    std::perror("st4sim: pipe");
    return 1;
  }
  for (int fd : gWakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onStopSignal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pc::Clock clock(timeScale > 0 ? pc::Clock::Kind::kScaled : pc::Clock::Kind::kReal,
                  timeScale > 0 ? timeScale : 1.0, &host::realTime());
  config.openLog = host::openSimLog;
  std::unique_ptr<st4sim::Simulator> sim = st4sim::makeSimulator(clock, config, host::simErrorToStderr);
  host::PtyServer server(clock, *sim);
  if (!server.open(error)) {
    std::fprintf(stderr, "st4sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.slavePath().c_str());
  std::fflush(stdout);

  int wakeWatch = clock.watch(gWakePipe[0], [] {
    char buf[16];
    while (read(gWakePipe[0], buf, sizeof buf) > 0) {
    }
  });
  clock.waitUntil(INFINITY, [&] { return gStop != 0; });
  clock.unwatch(wakeWatch);
  if (std::uint64_t dropped = sim->receiveOverruns())
    std::fprintf(stderr, "st4sim: %llu characters dropped: they came faster than the line carries them\n",
                 static_cast<unsigned long long>(dropped));
  return 0;
}
