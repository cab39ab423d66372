// zorvath against st4sim, end to end, through real pseudo-terminals: st4sim
// serves the simulated camera on one, zorvath runs with --com1 on it and
// with its keyboard and screen on another that the test holds. These run in
// real time; every wait is bounded, and every process started here is
// killed and reaped when the test ends.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/programs.h"

namespace {

using host_test::readUntilText;

constexpr double kBound = 8.0;  // seconds any one step may take before the test gives up
const char* const kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

std::string withoutReturns(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PtySession : public ::testing::Test {
 protected:
  struct Program {
    pid_t pid = -1;
    int fd = -1;         // zorvath: its terminal's master; st4sim: its standard input
    std::string screen;  // what it has shown, carriage returns kept
  };

  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the session tests\n500 1\n"));
  }

  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : fds_) close(fd);
  }

  // Forks `argv`; the child dies with the test process whatever happens.
  pid_t spawn(const std::vector<std::string>& args, int in, int out, int err, const char* tty,
              uid_t asUser = 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0))
        _exit(125);
      if (tty) {
        setsid();
        int t = open(tty, O_RDWR);  // becomes the controlling terminal
        in = out = err = t;
      }
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // st4sim with its standard input on a pipe the test keeps; returns the
  // port it printed first.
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
    if (!readUntilText(out[0], first, "\n", kBound)) return "";
    return first.substr(0, first.find('\n'));
  }

  // zorvath with its keyboard and screen on a terminal of the test's; typed
  // keys are not echoed, so the screen holds only what zorvath wrote.
  bool startZorvath(const std::string& port, Program& z) {
    host_test::PtyPair* tty = new host_test::PtyPair;
    ttys_.emplace_back(tty);
    if (!tty->open()) return false;
    termios t{};
    tcgetattr(tty->master, &t);
    t.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(tty->master, TCSANOW, &t);
    z.fd = tty->master;
    z.pid = spawn({testing_support::builtProgram("zorvath"), "--com1", port}, -1, -1, -1, tty->slave.c_str());
    return z.pid > 0;
  }

  // Waits until the screen (carriage returns aside) shows `text`.
  bool waitFor(Program& p, const std::string& text) {
    return host_test::readUntil(p.fd, p.screen, kBound, [&](const std::string& s) {
      return withoutReturns(s).find(text) != std::string::npos;
    });
  }
  static void type(const Program& p, const std::string& keys) {
    ASSERT_EQ(write(p.fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The exit status, or -1 when the program is still running after kBound.
  int waitExit(Program& p) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0));
    if (pidfd >= 0) {
      pollfd w{pidfd, POLLIN, 0};
      poll(&w, 1, static_cast<int>(kBound * 1000));
      close(pidfd);
    }
    int status = 0;
    if (waitpid(p.pid, &status, WNOHANG) != p.pid) return -1;
    forget(p.pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void forget(pid_t pid) {
    for (auto it = pids_.begin(); it != pids_.end(); ++it) {
      if (*it == pid) {
        pids_.erase(it);
        return;
      }
    }
  }

  // Start-up as far as the command line, with the device's greeting.
  void expectStartUp(Program& z) {
    ASSERT_TRUE(waitFor(z, kCommandLine)) << withoutReturns(z.screen);
    std::string screen = withoutReturns(z.screen);
    std::size_t clear = screen.rfind("\x1b[2J\x1b[H");
    ASSERT_NE(clear, std::string::npos) << screen;
    screen = screen.substr(clear + 7);
    EXPECT_EQ(screen.rfind("Zorvath....\nST4 Firmware Version:", 0), 0u) << screen;
    std::size_t config = screen.find("\nConfig: ");
    ASSERT_NE(config, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(config + 1),
              "Config: GuideFl(mm):500 \n\tResolution: 6 arcsec per pixel \n\tOrientation:1\n"
              "\n\n OK, now in guider mode, select command\n" +
                  std::string(kCommandLine));
    EXPECT_EQ(screen.find("did not work"), std::string::npos) << screen;
  }

  testing_support::TempDir tmp_{"session"};
  std::string dir_ = tmp_.path();
  std::vector<pid_t> pids_;
  std::vector<int> fds_;
  std::vector<std::unique_ptr<host_test::PtyPair>> ttys_;
};

class PtySessionAtSpeed : public PtySession, public ::testing::WithParamInterface<const char*> {};

TEST_P(PtySessionAtSpeed, StartsAndServesGuideStarCommandsThenQuits) {
  Program sim, z;
  std::string port = startSim({"--sim-baud", GetParam()}, sim);
  ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
  ASSERT_TRUE(startZorvath(port, z));
  expectStartUp(z);

  type(z, "s");
  ASSERT_TRUE(waitFor(z, "--> enter new guidestar x,y\n")) << withoutReturns(z.screen);
  type(z, "60 70\n");
  ASSERT_TRUE(waitFor(z, "new guidestar entered. x:60. y:70.\n")) << withoutReturns(z.screen);
  type(z, "g");
  ASSERT_TRUE(waitFor(z, "Guidestar at X:60, Y:70\n")) << withoutReturns(z.screen);
  type(z, "p");
  ASSERT_TRUE(waitFor(z, "MaxPixel (Perc): ")) << withoutReturns(z.screen);
  type(z, "q");
  ASSERT_TRUE(waitFor(z, "\nfini....\n")) << withoutReturns(z.screen);
  EXPECT_EQ(waitExit(z), 0);
  EXPECT_EQ(withoutReturns(z.screen).find("zorvath:"), std::string::npos) << withoutReturns(z.screen);
}

INSTANTIATE_TEST_SUITE_P(CameraSpeeds, PtySessionAtSpeed, ::testing::Values("9600", "57600"));

TEST_F(PtySession, SecondZorvathOnTheSamePortIsRefused) {
  Program sim, z;
  std::string port = startSim({}, sim);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(startZorvath(port, z));
  ASSERT_TRUE(waitFor(z, kCommandLine)) << withoutReturns(z.screen);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  Program second;
  second.pid = spawn({testing_support::builtProgram("zorvath"), "--com1", port}, devNull, out[1], out[1], nullptr);
  close(out[1]);
  close(devNull);
  second.fd = out[0];
  fds_.push_back(out[0]);
  host_test::readUntil(second.fd, second.screen, kBound, [](const std::string&) { return false; });
  EXPECT_EQ(waitExit(second), 1);
  // The message alone: refused before the screen is cleared.
  EXPECT_EQ(second.screen, "zorvath: " + port + " is in use by another program\n");

  // The first one is undisturbed.
  type(z, "g");
  ASSERT_TRUE(waitFor(z, "Guidestar at X:")) << withoutReturns(z.screen);
  type(z, "q");
  ASSERT_TRUE(waitFor(z, "\nfini....\n"));
  EXPECT_EQ(waitExit(z), 0);
}

TEST_F(PtySession, PortWithoutPermissionNamesTheGroupThatGrantsIt) {
  group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || !dialout) GTEST_SKIP() << "needs root and a dialout group to stand in for a user";
  // A port as udev leaves a USB adapter: owner root, group dialout, 0660.
  host_test::PtyPair port;
  ASSERT_TRUE(port.open());
  ASSERT_EQ(chown(port.slave.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(port.slave.c_str(), 0660), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  Program z;
  constexpr uid_t kNobody = 65534;
  z.pid = spawn({testing_support::builtProgram("zorvath"), "--com1", port.slave}, devNull, out[1], out[1], nullptr, kNobody);
  close(out[1]);
  close(devNull);
  z.fd = out[0];
  fds_.push_back(out[0]);
  host_test::readUntil(z.fd, z.screen, kBound, [](const std::string&) { return false; });
  EXPECT_EQ(waitExit(z), 1);
  EXPECT_EQ(z.screen, "zorvath: cannot open " + port.slave +
                          ": permission denied; members of the group dialout may use it "
                          "(sudo usermod -aG dialout $USER, then log in again)\n");
}

struct WayOut {
  const char* keys;
  const char* lastWords;
};
void PrintTo(const WayOut& w, std::ostream* os) { *os << (w.keys[0] == 'q' ? "Q" : "Ctrl-C"); }

class PtySessionCameraGone : public PtySession, public ::testing::WithParamInterface<WayOut> {};

TEST_P(PtySessionCameraGone, OneMessageThenTheProgramStillEndsCleanly) {
  Program sim, z;
  std::string port = startSim({}, sim);
  ASSERT_FALSE(port.empty());
  ASSERT_TRUE(startZorvath(port, z));
  ASSERT_TRUE(waitFor(z, kCommandLine)) << withoutReturns(z.screen);

  kill(sim.pid, SIGKILL);
  EXPECT_EQ(waitExit(sim), 128 + SIGKILL);
  ASSERT_TRUE(waitFor(z, "hung up")) << withoutReturns(z.screen);

  // The line is silent now: a guide-star read times out and shows zeros.
  type(z, "g");
  ASSERT_TRUE(waitFor(z, "Guidestar at X:0, Y:0\n")) << withoutReturns(z.screen);
  type(z, GetParam().keys);
  ASSERT_TRUE(waitFor(z, GetParam().lastWords)) << withoutReturns(z.screen);
  EXPECT_EQ(waitExit(z), 0);
  std::string screen = withoutReturns(z.screen);
  EXPECT_EQ(countOf(screen, "hung up"), 1) << screen;
  EXPECT_NE(screen.find("zorvath: " + port + " hung up"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(QuitOrBreak, PtySessionCameraGone,
                         ::testing::Values(WayOut{"q", "\nfini....\n"}, WayOut{"\x03", "\nStill online.\n"}),
                         [](const auto& info) { return info.param.keys[0] == 'q' ? "Q" : "CtrlC"; });

TEST_F(PtySession, St4simEndsWithStatusZeroWhenAskedTo) {
  for (int how : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(how);
    Program sim;
    std::string port = startSim({"--time-scale", "10"}, sim);
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    kill(sim.pid, how);
    EXPECT_EQ(waitExit(sim), 0);
  }
}

TEST_F(PtySession, St4simKeepsServingWhenItsInputCloses) {
  Program sim;
  std::string port = startSim({}, sim);
  ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
  close(sim.fd);
  fds_.erase(std::find(fds_.begin(), fds_.end(), sim.fd));
  int camera = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(camera, 0) << port;
  fds_.push_back(camera);
  // A read of the link-speed selector: the camera answers with a packet.
  const unsigned char ask[] = {0x02, 0x01, 0x01, 0x38, 0x00, 0x3C};
  ASSERT_EQ(write(camera, ask, sizeof ask), static_cast<ssize_t>(sizeof ask));
  std::string answer;
  EXPECT_TRUE(host_test::readUntil(camera, answer, kBound, [](const std::string& s) { return !s.empty(); }));
  kill(sim.pid, SIGTERM);
  EXPECT_EQ(waitExit(sim), 0);
}

// `st4sim &` as the README has it, from a shell whose standard input is a
// terminal: without job control the shell gives the background job
// /dev/null for its input, with it (set -m) the job is in a process group of
// its own, which a read of the terminal would stop. Either way the camera
// must keep answering, and SIGTERM end it with status 0.
struct ShellCase {
  const char* name;
  const char* script;
};

class St4simInTheBackground : public PtySession, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(St4simInTheBackground, KeepsServingAndEndsOnSigterm) {
  host_test::PtyPair terminal;
  ASSERT_TRUE(terminal.open());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  fds_.push_back(out[0]);
  const std::string sim = testing_support::builtProgram("st4sim");
  pid_t shell = fork();
  if (shell == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    int t = open(terminal.slave.c_str(), O_RDWR);  // the shell's controlling terminal
    dup2(t, 0);
    dup2(out[1], 1);
    dup2(t, 2);
    execl("/bin/sh", "sh", "-c", GetParam().script, sim.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(shell, 0);
  pids_.push_back(shell);
  close(out[1]);

  // The shell prints st4sim's pid, st4sim its port; in either order.
  std::string lines;
  auto both = [](const std::string& s) {
    return s.find("/dev/pts/") != std::string::npos && s.find("pid ") != std::string::npos &&
           std::count(s.begin(), s.end(), '\n') >= 2;
  };
  ASSERT_TRUE(host_test::readUntil(out[0], lines, kBound, both)) << lines;
  std::size_t at = lines.find("/dev/pts/");
  const std::string port = lines.substr(at, lines.find('\n', at) - at);
  const pid_t simPid = static_cast<pid_t>(std::stol(lines.substr(lines.find("pid ") + 4)));
  ASSERT_GT(simPid, 0);
  // st4sim is the shell's child: while the shell has not been reaped its pid
  // is st4sim's, so a test that fails early can still end it.
  struct EndSim {
    pid_t sim, shell;
    ~EndSim() {
      if (waitpid(shell, nullptr, WNOHANG) == 0) kill(sim, SIGKILL);
    }
  } endSim{simPid, shell};

  // Someone types at the terminal; st4sim must not be the one to read it.
  ASSERT_EQ(write(terminal.master, "x\n", 2), 2);

  int camera = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(camera, 0) << port;
  fds_.push_back(camera);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const unsigned char ask[] = {0x02, 0x01, 0x01, 0x38, 0x00, 0x3C};
    ASSERT_EQ(write(camera, ask, sizeof ask), static_cast<ssize_t>(sizeof ask));
    std::string answer;
    EXPECT_TRUE(host_test::readUntil(camera, answer, kBound, [](const std::string& s) { return s.size() >= 2; }))
        << "the camera did not answer";
  }

  kill(simPid, SIGTERM);
  Program waiter;
  waiter.pid = shell;
  EXPECT_EQ(waitExit(waiter), 0);  // the shell's `wait` gives st4sim's status
}

INSTANTIATE_TEST_SUITE_P(
    , St4simInTheBackground,
    ::testing::Values(ShellCase{"NoJobControl", "\"$0\" & echo \"pid $!\"; wait $!"},
                      ShellCase{"JobControl", "set -m; \"$0\" & echo \"pid $!\"; wait $!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
