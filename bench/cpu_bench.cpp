// What does the program cost the host while it waits, and how quickly does
// a tracking run answer a key? One real-time session of the zorvath program
// itself against its simulated camera, on a pseudo-terminal of this
// program's making, as an operator would have it:
//
//   1. start-up, then 10 s at the command line doing nothing: CPU time over
//      wall time of that window;
//   2. L with a comet fast enough (1000"/min, interval 0) that every cycle
//      of the run steps, the heaviest run there is, then Z and 30 s of
//      tracking: CPU time over wall time of that window;
//   3. key presses that end the run, each sent just after a cycle's last
//      output, when the run has just looked for a key and found none: the
//      worst moment, as the key then waits out the whole next cycle with
//      its one-second wait and its device exchange. The time is from the
//      key's write to "Comet Tracking Stopped" on the screen; Z is the key,
//      so each press also starts the next run, and the last press is Q;
//   4. the peak resident memory of the whole session (getrusage of the child).
//
// CPU time is the child's on-CPU time from /proc (user and system together,
// in nanoseconds), so a 10 s window resolves far below 0.5 %. The program is
// taken from $ZORVATH_BIN (a build folder) or from the build folder this
// benchmark sits in. Runs about a minute; prints lines
// "FIGURE|name|value|target" for bench/run_all.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kIdleSeconds = 10.0;
constexpr double kTrackingSeconds = 30.0;
constexpr int kKeyPresses = 5;
// A reply the program owes within this long means it has stopped answering.
constexpr double kPatienceSeconds = 20.0;

double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string programPath() {
  if (const char* dir = std::getenv("ZORVATH_BIN")) return std::string(dir) + "/zorvath";
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zorvath";
  self[n] = '\0';
  std::string path(self);
  path = path.substr(0, path.rfind('/'));  // .../build-X/bench
  path = path.substr(0, path.rfind('/'));  // .../build-X
  return path + "/zorvath";
}

// On-CPU nanoseconds of every thread of `pid` so far.
double cpuSeconds(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  double total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
    if (!f) continue;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) * 1e-9;
    std::fclose(f);
  }
  closedir(d);
  return total;
}

// The program on the slave side of a pseudo-terminal; everything it writes
// is collected from the master side.
class Session {
 public:
  bool start(const std::string& program, const std::string& folder, std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      error = "no pseudo-terminal";
      return false;
    }
    std::string slave = ptsname(master_);
    startedAt_ = monotonic();
    pid_ = fork();
    if (pid_ < 0) {
      error = "fork failed";
      return false;
    }
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0 || chdir(folder.c_str()) != 0) _exit(127);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      close(master_);
      execl(program.c_str(), program.c_str(), "--com1", "sim", static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  ~Session() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  pid_t pid() const { return pid_; }
  const std::string& screen() const { return screen_; }

  void type(const char* keys) {
    std::size_t n = std::strlen(keys);
    while (n > 0) {
      ssize_t w = write(master_, keys, n);
      if (w <= 0) return;
      keys += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  // Collects output until `deadline` (monotonic seconds). False once the
  // program has closed the terminal.
  bool drainUntil(double deadline) {
    for (;;) {
      double left = deadline - monotonic();
      if (left <= 0) return true;
      pollfd p{master_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // EIO: the slave side is closed
      screen_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Collects output until `text` appears after offset `from`; returns the
  // offset just past it, or npos when it did not come in time.
  std::size_t waitFor(const std::string& text, std::size_t from = 0) {
    double deadline = monotonic() + kPatienceSeconds;
    for (;;) {
      std::size_t at = screen_.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (monotonic() >= deadline) return std::string::npos;
      pollfd p{master_, POLLIN, 0};
      int r = poll(&p, 1, 100);
      if (r <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return std::string::npos;
      screen_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Waits for the program's end; its resource use and the session's wall time.
  bool reap(rusage& usage, double& wall) {
    drainUntil(monotonic() + 0.2);
    int status = 0;
    pid_t r = wait4(pid_, &status, 0, &usage);
    wall = monotonic() - startedAt_;
    reaped_ = r == pid_;
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  double startedAt_ = 0;
  std::string screen_;
};

struct Figures {
  bool ok = false;
  std::string error;
  double startUp = 0;                  // real seconds to the first command line
  double idleCpu = 0, idleWall = 0;    // the window at the command line
  double trackCpu = 0, trackWall = 0;  // the window of the tracking run
  std::vector<double> keyLatency;      // seconds from the key to "Stopped"
  double sessionCpu = 0, sessionWall = 0;
  long peakKiB = 0;
};
Figures gFigures;

Figures runSession() {
  Figures fig;
  char tmpl[] = "/tmp/zorvath-cpu-XXXXXX";
  if (!mkdtemp(tmpl)) {
    fig.error = "no temporary folder";
    return fig;
  }
  std::string folder = tmpl;
  std::string config = folder + "/guider.cfg";
  if (std::FILE* f = std::fopen(config.c_str(), "w")) {
    std::fputs("cpu bench\n500 1\n", f);
    std::fclose(f);
  }
  auto cleanUp = [&] {
    std::remove(config.c_str());
    rmdir(folder.c_str());
  };

  Session s;
  std::string program = programPath();
  if (access(program.c_str(), X_OK) != 0) {
    fig.error = "no program at " + program + " (set ZORVATH_BIN to the build folder)";
    cleanUp();
    return fig;
  }
  if (!s.start(program, folder, fig.error)) {
    cleanUp();
    return fig;
  }
  auto fail = [&](const char* what) {
    fig.error = what;
    cleanUp();
    return fig;
  };

  double t0 = monotonic();
  std::size_t at = s.waitFor("Commands:");
  if (at == std::string::npos) return fail("no command line after start-up");
  fig.startUp = monotonic() - t0;

  // 1. Idle at the command line.
  double c0 = cpuSeconds(s.pid()), w0 = monotonic();
  s.drainUntil(w0 + kIdleSeconds);
  fig.idleCpu = cpuSeconds(s.pid()) - c0;
  fig.idleWall = monotonic() - w0;

  // 2. L, then Z, then 30 s of a run that steps once a second (364"/min
  // along an axis at 500 mm), half-way between the screen's refreshes.
  s.type("l");
  at = s.waitFor("pos.angle", at);
  if (at == std::string::npos) return fail("no comet prompt");
  s.type("364.1 270\n");
  at = s.waitFor("Interval:1.0 secs.", at);
  if (at == std::string::npos) return fail("comet parameters not taken");
  at = s.waitFor("Commands:", at);
  if (at == std::string::npos) return fail("no command line after L");
  s.type("z");
  at = s.waitFor("Hit any key to stop the tracking", at);
  if (at == std::string::npos) return fail("no tracking run");
  c0 = cpuSeconds(s.pid());
  w0 = monotonic();
  s.drainUntil(w0 + kTrackingSeconds);
  fig.trackCpu = cpuSeconds(s.pid()) - c0;
  fig.trackWall = monotonic() - w0;
  at = s.screen().size();

  // 3. Keys at the worst moment: right after a step's position line, when
  // the run has just looked for a key and goes to wait for the next
  // refresh or step.
  for (int press = 0; press < kKeyPresses; ++press) {
    std::size_t line = s.waitFor("Current GuideStar at:", at);
    if (line == std::string::npos) return fail("no step in the run");
    // The line break ends the line; the whole line comes in one write.
    at = s.waitFor("\n", line);
    if (at == std::string::npos) return fail("position line unfinished");
    bool last = press == kKeyPresses - 1;
    double pressed = monotonic();
    s.type(last ? "q" : "z");
    at = s.waitFor("Comet Tracking Stopped", at);
    if (at == std::string::npos) return fail("the run did not stop");
    fig.keyLatency.push_back(monotonic() - pressed);
    if (!last && (at = s.waitFor("Hit any key to stop the tracking", at)) == std::string::npos)
      return fail("no new run after Z");
  }

  // 4. Q was the last key: the program ends.
  if (s.waitFor("fini....", at) == std::string::npos) return fail("no shut-down after Q");
  rusage usage{};
  if (!s.reap(usage, fig.sessionWall)) return fail("the program did not end cleanly");
  fig.sessionCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  fig.peakKiB = usage.ru_maxrss;
  fig.ok = true;
  cleanUp();
  return fig;
}

void BM_RealTimeSession(benchmark::State& state) {
  for (auto _ : state) gFigures = runSession();
  if (!gFigures.ok) {
    state.SkipWithError(gFigures.error.c_str());
    return;
  }
  state.counters["idle_cpu_pct"] = 100.0 * gFigures.idleCpu / gFigures.idleWall;
  state.counters["tracking_cpu_pct"] = 100.0 * gFigures.trackCpu / gFigures.trackWall;
  state.counters["key_to_stop_max_s"] =
      *std::max_element(gFigures.keyLatency.begin(), gFigures.keyLatency.end());
  state.counters["peak_rss_MiB"] = static_cast<double>(gFigures.peakKiB) / 1024.0;
}
BENCHMARK(BM_RealTimeSession)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = gFigures;
  if (!f.ok) return f.error.empty() ? 0 : 1;

  double keyMax = *std::max_element(f.keyLatency.begin(), f.keyLatency.end());
  double keyMin = *std::min_element(f.keyLatency.begin(), f.keyLatency.end());
  std::printf("\nOne real-time session of zorvath on a pseudo-terminal, simulated camera at 9600 baud\n");
  std::printf("  start-up to the command line      %8.3f s\n", f.startUp);
  std::printf("  idle at the command line          %8.3f ms CPU in %6.2f s  = %7.4f %%\n", f.idleCpu * 1e3,
              f.idleWall, 100.0 * f.idleCpu / f.idleWall);
  std::printf("  tracking, a step a second         %8.3f ms CPU in %6.2f s  = %7.4f %%\n", f.trackCpu * 1e3,
              f.trackWall, 100.0 * f.trackCpu / f.trackWall);
  std::printf("  key to \"Tracking Stopped\", %d keys  %8.3f s to %.3f s\n", static_cast<int>(f.keyLatency.size()),
              keyMin, keyMax);
  std::printf("  whole session                     %8.3f ms CPU in %6.2f s, peak resident %ld KiB\n",
              f.sessionCpu * 1e3, f.sessionWall, f.peakKiB);
  std::printf("FIGURE|CPU during a tracking run, (user + sys) / wall (%%)|%.4f|<= 1\n",
              100.0 * f.trackCpu / f.trackWall);
  std::printf("FIGURE|CPU while waiting at the command line, (user + sys) / wall (%%)|%.4f|<= 0.5\n",
              100.0 * f.idleCpu / f.idleWall);
  // A key ends the run's wait at once; only a step's exchange under way
  // (23 ms at 9600 baud) may stand between it and the stop.
  std::printf("FIGURE|key press to the end of a tracking run, worst of %d (s)|%.3f|<= 0.1\n",
              static_cast<int>(f.keyLatency.size()), keyMax);
  std::printf("FIGURE|peak resident memory of a run (MiB)|%.2f|<= 8\n", static_cast<double>(f.peakKiB) / 1024.0);
  return 0;
}
