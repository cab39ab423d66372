// Running the built programs (zorvath, st4sim, ser2net) as child processes
// on pipes and pseudo-terminals of the test's own: starting them so they
// die with the test, waiting on them and on their screens with a bound, and
// ProgramSession, a fixture that kills and reaps whatever it started when
// the test ends. Nothing here sleeps: every wait is a poll() that ends when
// the awaited thing happens, or at the bound, so a broken build fails
// instead of hanging.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/listening.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace host_test {

// A screen as it reads, without the carriage returns a terminal adds.
inline std::string withoutReturns(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

inline int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A loopback port nobody listens on right now.
inline int freePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// ser2net where Debian puts it, else on PATH; empty when it is not installed.
inline std::string findSer2net() {
  std::vector<std::string> dirs{"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream ss(path);
    for (std::string d; std::getline(ss, d, ':');) dirs.push_back(d);
  }
  for (const std::string& d : dirs) {
    std::string p = d + "/ser2net";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Until `server` listens on `port`, looking again every 20 ms while waiting
// on the process itself, so a server that exits ends the wait at once.
inline bool waitListening(pid_t server, int port, double seconds) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  double end = monotonicNow() + seconds;
  bool up = false;
  while (!(up = tcpListening(port)) && monotonicNow() < end) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) break;  // the server ended
  }
  if (pidfd >= 0) close(pidfd);
  return up;
}

// Echo off on a terminal of the test's: typed keys stay off the screen,
// which then holds only what the program wrote.
inline void echoOff(int master) {
  termios t{};
  tcgetattr(master, &t);
  t.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(master, TCSANOW, &t);
}

inline bool openWithoutEcho(PtyPair& tty) {
  if (!tty.open()) return false;
  echoOff(tty.master);
  return true;
}

// Where a child's standard descriptors go and how it starts. A descriptor
// left at -1 is the terminal's when `tty` is given, else the test's own.
struct ChildSetup {
  int in = -1, out = -1, err = -1;
  const char* tty = nullptr;  // a new session with this as its controlling terminal
  std::string dir;            // its working directory; empty: the test's
  uid_t asUser = 0;           // non-zero: runs as this user (and group), without supplementary groups
  bool ignoreHangUp = false;  // SIGHUP ignored, as nohup starts a program
};

// Forks and runs `args` (args[0] the program's path); the child dies with
// the test process whatever happens. Exit status 125: it could not become
// `asUser`; 126: no `dir`; 127: no program.
inline pid_t spawnProgram(const std::vector<std::string>& args, const ChildSetup& how) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (how.asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(how.asUser) != 0 || setuid(how.asUser) != 0))
      _exit(125);
    if (how.ignoreHangUp) signal(SIGHUP, SIG_IGN);
    int in = how.in, out = how.out, err = how.err;
    if (how.tty) {
      setsid();
      int t = open(how.tty, O_RDWR);  // becomes the controlling terminal
      if (in < 0) in = t;
      if (out < 0) out = t;
      if (err < 0) err = t;
    }
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (!how.dir.empty() && chdir(how.dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `seconds` for `pid` to end and reaps it; false, with the
// process left alone, when it is still running.
inline bool waitEnded(pid_t pid, double seconds, int& status) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd w{pidfd, POLLIN, 0};
    poll(&w, 1, static_cast<int>(seconds * 1000));
    close(pidfd);
  }
  status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

inline void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Program {
  pid_t pid = -1;
  int fd = -1;         // zorvath: its terminal's master; st4sim: its standard input
  std::string screen;  // what it has shown, carriage returns kept
};

// A test that starts programs in a directory of its own, each step bounded
// by `bound` seconds; every process and descriptor it was given is ended
// when the test ends.
class ProgramSession : public ::testing::Test {
 protected:
  using Program = host_test::Program;

  ProgramSession(const char* dirTag, double bound) : tmp_(dirTag), bound_(bound) {}

  void TearDown() override {
    for (pid_t pid : pids_) killAndReap(pid);
    for (int fd : fds_) close(fd);
  }

  // spawnProgram in the test's directory, the process ended with the test.
  pid_t spawn(const std::vector<std::string>& args, int in, int out, int err, const char* tty,
              uid_t asUser = 0) {
    ChildSetup how;
    how.in = in;
    how.out = out;
    how.err = err;
    how.tty = tty;
    how.dir = dir_;
    how.asUser = asUser;
    pid_t pid = spawnProgram(args, how);
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // st4sim with its standard input on a pipe the test keeps (p.fd); the
  // port it printed first, or "" when it printed none.
  std::string startSim(const std::vector<std::string>& options, Program& sim) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "";
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args{testing_support::builtProgram("st4sim")};
    args.insert(args.end(), options.begin(), options.end());
    sim.pid = spawn(args, in[0], out[1], devNull, nullptr);
    close(in[0]);
    close(out[1]);
    close(devNull);
    sim.fd = in[1];
    fds_.push_back(in[1]);
    fds_.push_back(out[0]);
    std::string first;
    if (!readUntilText(out[0], first, "\n", bound_)) return "";
    return first.substr(0, first.find('\n'));
  }

  // zorvath with `options`, its keyboard and screen on a terminal of the
  // test's without echo.
  bool startZorvath(const std::vector<std::string>& options, Program& z) {
    auto* tty = new PtyPair;
    ttys_.emplace_back(tty);
    if (!openWithoutEcho(*tty)) return false;
    z.fd = tty->master;
    std::vector<std::string> args{testing_support::builtProgram("zorvath")};
    args.insert(args.end(), options.begin(), options.end());
    z.pid = spawn(args, -1, -1, -1, tty->slave.c_str());
    return z.pid > 0;
  }

  // Waits until the screen (carriage returns aside) shows `text` at or
  // after `from`.
  bool waitFor(Program& p, const std::string& text, std::size_t from = 0) {
    return readUntil(p.fd, p.screen, bound_, [&](const std::string& s) {
      return withoutReturns(s).find(text, from) != std::string::npos;
    });
  }
  static void type(const Program& p, const std::string& keys) {
    ASSERT_EQ(write(p.fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The exit status (128 + the signal for one killed), or -1 when the
  // program is still running after the bound.
  int waitExit(pid_t pid) {
    int status = 0;
    if (!waitEnded(pid, bound_, status)) return -1;
    forget(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int waitExit(const Program& p) { return waitExit(p.pid); }

  // A process reaped here is not killed at the end.
  void forget(pid_t pid) {
    for (auto it = pids_.begin(); it != pids_.end(); ++it) {
      if (*it == pid) {
        pids_.erase(it);
        return;
      }
    }
  }

  testing_support::TempDir tmp_;
  std::string dir_ = tmp_.path();
  const double bound_;
  std::vector<pid_t> pids_;
  std::vector<int> fds_;
  std::vector<std::unique_ptr<PtyPair>> ttys_;
};

}  // namespace host_test
