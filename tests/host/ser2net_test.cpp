// zorvath through a real serial server: st4sim serves the simulated camera
// on a pseudo-terminal, Debian's ser2net serves that terminal with an
// RFC 2217 accepter on a loopback port, and zorvath runs with --com1
// rfc2217://127.0.0.1:PORT on a terminal the test holds. The same keys
// against --com1 sim must give the same screen, and a snapshot the same
// picture. These run in real time; every wait is bounded, and every
// process started here is killed and reaped when the test ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/listening.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

using host_test::monotonicNow;
using host_test::readUntilText;

constexpr double kBound = 30.0;  // seconds any one step may take before the test gives up (a full
                                 // frame at 57600 takes about 6 s, more under sanitizers)
const char* const kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

std::string withoutReturns(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// What the screen shows after the last clear, carriage returns aside.
std::string afterClear(const std::string& screen) {
  std::string s = withoutReturns(screen);
  std::size_t clear = s.rfind("\x1b[2J\x1b[H");
  return clear == std::string::npos ? s : s.substr(clear + 7);
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ser2net where Debian puts it, else on PATH; empty when it is not installed.
std::string findSer2net() {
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

// A loopback port nobody listens on right now.
int freePort() {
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

class Ser2net : public ::testing::Test {
 protected:
  struct Program {
    pid_t pid = -1;
    int fd = -1;         // zorvath: its terminal's master; st4sim: its standard input
    std::string screen;  // what it has shown, carriage returns kept
  };

  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the network tests\n500 1\n"));
  }

  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : fds_) close(fd);
  }

  pid_t spawn(const std::vector<std::string>& args, int in, int out, int err, const char* tty) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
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

  // st4sim, then ser2net serving its terminal; the address for --com1, or
  // "" with a failure recorded.
  std::string startServer(const std::vector<std::string>& simOptions) {
    std::string ser2net = findSer2net();
    if (ser2net.empty()) {
      ADD_FAILURE() << "ser2net is not installed; these tests need Debian's ser2net (make deps, or "
                       "apt-get install ser2net)";
      return "";
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "";
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args{testing_support::builtProgram("st4sim")};
    args.insert(args.end(), simOptions.begin(), simOptions.end());
    sim_.pid = spawn(args, in[0], out[1], devNull, nullptr);
    close(in[0]);
    close(out[1]);
    sim_.fd = in[1];
    fds_.push_back(in[1]);
    fds_.push_back(out[0]);
    std::string first;
    if (!readUntilText(out[0], first, "\n", kBound)) {
      ADD_FAILURE() << "st4sim printed no port";
      close(devNull);
      return "";
    }
    pts_ = first.substr(0, first.find('\n'));

    int port = freePort();
    // The camera's side as it wakes: 9600 baud; "local": no modem lines to
    // wait for; no character delay, as a camera's exchanges are short.
    std::string config = "connection: &camera#  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," + std::to_string(port) +
                         "#  connector: serialdev," + pts_ + ",9600e81,local#  options:#    chardelay: false";
    serverPid_ = spawn({ser2net, "-n", "-Y", config}, devNull, devNull, devNull, nullptr);
    close(devNull);
    if (!waitListening(port)) {
      ADD_FAILURE() << "ser2net did not listen on 127.0.0.1:" << port;
      return "";
    }
    return "rfc2217://127.0.0.1:" + std::to_string(port);
  }

  // Until ser2net listens, looking again every 20 ms while waiting on the
  // process itself, so a ser2net that exits ends the wait at once.
  bool waitListening(int port) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, serverPid_, 0));
    double end = host_test::monotonicNow() + kBound;
    bool up = false;
    while (!(up = host_test::tcpListening(port)) && host_test::monotonicNow() < end) {
      pollfd p{pidfd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) break;  // ser2net ended
    }
    if (pidfd >= 0) close(pidfd);
    return up;
  }

  bool startZorvath(const std::vector<std::string>& options, Program& z) {
    auto* tty = new host_test::PtyPair;
    ttys_.emplace_back(tty);
    if (!tty->open()) return false;
    termios t{};
    tcgetattr(tty->master, &t);
    t.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(tty->master, TCSANOW, &t);
    z.fd = tty->master;
    std::vector<std::string> args{testing_support::builtProgram("zorvath")};
    args.insert(args.end(), options.begin(), options.end());
    z.pid = spawn(args, -1, -1, -1, tty->slave.c_str());
    return z.pid > 0;
  }

  bool waitFor(Program& p, const std::string& text, std::size_t from = 0) {
    return host_test::readUntil(p.fd, p.screen, kBound, [&](const std::string& s) {
      return withoutReturns(s).find(text, from) != std::string::npos;
    });
  }
  static void type(const Program& p, const std::string& keys) {
    ASSERT_EQ(write(p.fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int waitExit(pid_t pid) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      pollfd w{pidfd, POLLIN, 0};
      poll(&w, 1, static_cast<int>(kBound * 1000));
      close(pidfd);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    for (auto it = pids_.begin(); it != pids_.end(); ++it) {
      if (*it == pid) {
        pids_.erase(it);
        break;
      }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Start-up, S, G and P, then Q: the screen from the last clear on.
  std::string guideStarSession(std::vector<std::string> options) {
    Program z;
    if (!startZorvath(options, z)) return "no zorvath";
    std::string failed = "stopped at ";
    if (!waitFor(z, kCommandLine)) return failed + "start-up:\n" + withoutReturns(z.screen);
    type(z, "s");
    if (!waitFor(z, "--> enter new guidestar x,y\n")) return failed + "S:\n" + withoutReturns(z.screen);
    type(z, "60 70\n");
    if (!waitFor(z, "new guidestar entered. x:60. y:70.\n")) return failed + "S:\n" + withoutReturns(z.screen);
    type(z, "g");
    if (!waitFor(z, "Guidestar at X:")) return failed + "G:\n" + withoutReturns(z.screen);
    type(z, "q");
    if (!waitFor(z, "\nfini....\n")) return failed + "Q:\n" + withoutReturns(z.screen);
    int status = waitExit(z.pid);
    if (status != 0) return "exit status " + std::to_string(status) + ":\n" + withoutReturns(z.screen);
    return afterClear(z.screen);
  }

  // zorvath --snap FILE; the picture's bytes, or "" when it failed.
  std::string snap(const std::string& com1, const std::string& file) {
    int out[2];
    if (pipe(out) != 0) return "";
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Program z;
    z.pid = spawn({testing_support::builtProgram("zorvath"), "--com1", com1, "--snap", file, "--exposure", "0.2"},
                  devNull, out[1], out[1], nullptr);
    close(out[1]);
    close(devNull);
    fds_.push_back(out[0]);
    host_test::readUntil(out[0], z.screen, kBound * 3, [](const std::string&) { return false; });
    int status = waitExit(z.pid);
    EXPECT_EQ(status, 0) << z.screen;
    std::ifstream f(dir_ + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  testing_support::TempDir tmp_{"ser2net"};
  std::string dir_ = tmp_.path();
  Program sim_;
  pid_t serverPid_ = -1;
  std::string pts_;
  std::vector<pid_t> pids_;
  std::vector<int> fds_;
  std::vector<std::unique_ptr<host_test::PtyPair>> ttys_;
};

class Ser2netAtSpeed : public Ser2net, public ::testing::WithParamInterface<const char*> {};

// The camera awake at 9600, or left at 57600 by an earlier session: either
// way start-up finds it only if the speeds zorvath sets reach the camera's
// terminal through ser2net (without COM-PORT a camera left at 57600 is
// never found: "Hello did not work").
TEST_P(Ser2netAtSpeed, GuideStarSessionShowsWhatTheBuiltInCameraShows) {
  std::string address = startServer({"--sim-baud", GetParam()});
  ASSERT_FALSE(address.empty());
  std::string overNetwork = guideStarSession({"--com1", address});
  std::string builtIn = guideStarSession({"--com1", "sim", "--sim-baud", GetParam()});
  EXPECT_EQ(overNetwork.rfind("Zorvath....\nST4 Firmware Version:", 0), 0u) << overNetwork;
  EXPECT_EQ(overNetwork, builtIn);
  EXPECT_EQ(overNetwork.find("zorvath:"), std::string::npos) << overNetwork;
}

INSTANTIATE_TEST_SUITE_P(CameraSpeeds, Ser2netAtSpeed, ::testing::Values("9600", "57600"));

TEST_F(Ser2net, SnapshotOverTheNetworkIsTheBuiltInCamerasPicture) {
  std::string address = startServer({});
  ASSERT_FALSE(address.empty());
  // The download runs at 57600: it comes through only if ser2net set it.
  std::string overNetwork = snap(address, "net.pgm");
  std::string builtIn = snap("sim", "sim.pgm");
  ASSERT_FALSE(builtIn.empty());
  EXPECT_EQ(overNetwork.rfind("P5", 0), 0u);
  EXPECT_TRUE(overNetwork == builtIn) << "the pictures differ (" << overNetwork.size() << " and "
                                      << builtIn.size() << " bytes)";
}

TEST_F(Ser2net, TrackingRunStepsAndStops) {
  std::string address = startServer({});
  ASSERT_FALSE(address.empty());
  Program z;
  ASSERT_TRUE(startZorvath({"--com1", address}, z));
  ASSERT_TRUE(waitFor(z, kCommandLine)) << withoutReturns(z.screen);
  type(z, "l");
  ASSERT_TRUE(waitFor(z, "pos.angle")) << withoutReturns(z.screen);
  type(z, "1000 235\n");
  ASSERT_TRUE(waitFor(z, "Interval:0 secs.")) << withoutReturns(z.screen);
  std::size_t at = withoutReturns(z.screen).size();
  type(z, "z");
  ASSERT_TRUE(waitFor(z, "Hit any key to stop the tracking", at)) << withoutReturns(z.screen);
  ASSERT_TRUE(waitFor(z, "Current GuideStar at:", at)) << withoutReturns(z.screen);
  type(z, "z");
  ASSERT_TRUE(waitFor(z, "Comet Tracking Stopped", at)) << withoutReturns(z.screen);
  ASSERT_TRUE(waitFor(z, kCommandLine, withoutReturns(z.screen).find("Comet Tracking Stopped", at)))
      << withoutReturns(z.screen);
  type(z, "q");
  ASSERT_TRUE(waitFor(z, "\nfini....\n")) << withoutReturns(z.screen);
  EXPECT_EQ(waitExit(z.pid), 0);
  EXPECT_EQ(withoutReturns(z.screen).find("zorvath:"), std::string::npos) << withoutReturns(z.screen);
}

TEST_F(Ser2net, ServerGoneIsSaidOnceThenTheCameraIsSilentAndQEnds) {
  std::string address = startServer({});
  ASSERT_FALSE(address.empty());
  Program z;
  ASSERT_TRUE(startZorvath({"--com1", address}, z));
  ASSERT_TRUE(waitFor(z, kCommandLine)) << withoutReturns(z.screen);

  kill(serverPid_, SIGKILL);
  EXPECT_EQ(waitExit(serverPid_), 128 + SIGKILL);
  ASSERT_TRUE(waitFor(z, "closed the connection")) << withoutReturns(z.screen);
  type(z, "g");
  ASSERT_TRUE(waitFor(z, "Guidestar at X:0, Y:0\n")) << withoutReturns(z.screen);
  type(z, "q");
  ASSERT_TRUE(waitFor(z, "\nfini....\n")) << withoutReturns(z.screen);
  EXPECT_EQ(waitExit(z.pid), 0);
  std::string screen = withoutReturns(z.screen);
  EXPECT_EQ(countOf(screen, "zorvath:"), 1) << screen;
  EXPECT_NE(screen.find("zorvath: " + address + " closed the connection"), std::string::npos) << screen;
}

TEST_F(Ser2net, RefusedAddressIsOneMessageAndExitStatusOne) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string address = "rfc2217://127.0.0.1:" + std::to_string(freePort());
  Program z;
  z.pid = spawn({testing_support::builtProgram("zorvath"), "--com1", address}, devNull, out[1], out[1], nullptr);
  close(out[1]);
  close(devNull);
  fds_.push_back(out[0]);
  host_test::readUntil(out[0], z.screen, kBound, [](const std::string&) { return false; });
  EXPECT_EQ(waitExit(z.pid), 1);
  EXPECT_EQ(z.screen, "zorvath: cannot connect to " + address +
                          ": connection refused (is the server running, and is this its port?)\n");
}

}  // namespace
