// How much memory does a flood at a prompt cost? The zorvath program itself,
// on its built-in simulated camera, with its standard input on a pipe that
// carries L, one line of 200 MB, then Q. The line is refused (it is longer
// than the 4096 characters an entry is read from) and its rest dropped as it
// comes; the figure is the program's peak resident memory (getrusage of the
// child), which should stay that of an ordinary session on the built-in
// camera (about 10 MiB, most of it the simulated sky); unbounded, the line
// alone would cost more than twice its size.
//
// The program is taken from $ZORVATH_BIN (a build folder) or from the build
// folder this benchmark sits in. Prints a line "FIGURE|name|value|target"
// for bench/run_all.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLineBytes = 200u * 1000u * 1000u;

std::string programPath() {
  if (const char* dir = std::getenv("ZORVATH_BIN")) return std::string(dir) + "/zorvath";
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zorvath";
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/'));  // .../bench
  return path.substr(0, path.rfind('/')) + "/zorvath";
}

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  std::string program = programPath();
  char dir[] = "/tmp/zorvath-input-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string cfg = std::string(dir) + "/guider.cfg";
  if (FILE* f = std::fopen(cfg.c_str(), "w")) {
    std::fputs("input benchmark\n500 1\n", f);
    std::fclose(f);
  }
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The program's output is small: read it on the side so it never blocks.
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  std::string screen;
  auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) screen.append(buf, static_cast<std::size_t>(n));
  };
  bool ok = writeAll(in[1], "L6.5 2", 6);
  std::string block(1 << 20, '3');
  for (std::size_t sent = 0; ok && sent < kLineBytes; sent += block.size()) {
    ok = writeAll(in[1], block.data(), block.size());
    drain();
  }
  ok = ok && writeAll(in[1], " 100\nQ", 6);
  close(in[1]);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) & ~O_NONBLOCK);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) screen.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  unlink(cfg.c_str());
  rmdir(dir);

  bool refused = screen.find("--> line longer than 4096 characters, comet parms unchanged.\n") != std::string::npos;
  std::printf("zorvath read a %zu-byte line at L: %s, exit status %d, peak resident %ld KiB\n", kLineBytes,
              refused ? "refused" : "NOT refused", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              usage.ru_maxrss);
  if (!ok || !refused || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fputs(screen.c_str(), stdout);
    return 1;
  }
  std::printf("FIGURE|peak resident memory reading a 200 MB line at L (MiB)|%.2f|<= 16\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
