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
#include <sys/wait.h>

#include <termios.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"

namespace {

using host_test::countOf;
using host_test::withoutReturns;

constexpr double kBound = 8.0;  // seconds any one step may take before the test gives up
const char* const kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

class PtySession : public host_test::ProgramSession {
 protected:
  PtySession() : ProgramSession("session", kBound) {}

  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the session tests\n500 1\n"));
  }

  // zorvath with COM1 on `port`.
  bool startZorvath(const std::string& port, Program& z) { return ProgramSession::startZorvath({"--com1", port}, z); }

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
              "\tReply check byte: sum of all bytes before it, as in requests\n"
              "\n\n OK, now in guider mode, select command\n" +
                  std::string(kCommandLine));
    EXPECT_EQ(screen.find("did not work"), std::string::npos) << screen;
  }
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

  // The line is silent now: a guide-star read times out and shows no numbers.
  type(z, "g");
  ASSERT_TRUE(waitFor(z, "camera not answering\n")) << withoutReturns(z.screen);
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

// Random bytes into st4sim's port as fast as the pseudo-terminal takes them,
// far faster than 9600 baud: st4sim drops what overruns its receiver, so its
// memory stays where it was, and once the flood stops it answers a packet.
TEST_F(PtySession, St4simUnderAFloodKeepsItsMemoryAndAnswersAfterwards) {
  Program sim;
  std::string port = startSim({}, sim);
  ASSERT_FALSE(port.empty());
  int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

  auto residentKiB = [&] {
    std::ifstream status("/proc/" + std::to_string(sim.pid) + "/status");
    for (std::string l; std::getline(status, l);)
      if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return -1L;
  };
  const long before = residentKiB();
  ASSERT_GT(before, 0);

  // 16 MiB, some four hours of the line at 9600 baud; the bound only keeps
  // a stalled writer from holding the test.
  std::uint32_t noise = 99;
  std::size_t written = 0;
  std::string echoed;
  const double end = host_test::monotonicNow() + kBound;
  while (written < (16u << 20) && host_test::monotonicNow() < end) {
    char chunk[4096];
    for (char& c : chunk) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 16);
    ssize_t n = write(fd, chunk, sizeof chunk);
    if (n > 0) written += static_cast<std::size_t>(n);
    char drain[4096];
    while (read(fd, drain, sizeof drain) > 0) {
    }
    if (n <= 0) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
  EXPECT_GT(written, 1u << 20);
  const long after = residentKiB();
  EXPECT_LT(after, before + 16 * 1024) << "before " << before << " KiB, after " << after << " KiB";

  // A read of the firmware byte, once the line has been quiet: answered.
  std::string reply;
  host_test::readUntil(fd, reply, 0.5, [](const std::string&) { return false; });
  reply.clear();
  const unsigned char readFirmware[] = {0x02, 0x01, 0x01, 0x37, 0x00, 0x3B};
  ASSERT_EQ(write(fd, readFirmware, sizeof readFirmware), static_cast<ssize_t>(sizeof readFirmware));
  EXPECT_TRUE(host_test::readUntil(fd, reply, kBound, [](const std::string& r) { return r.size() >= 4; }));
  ASSERT_GE(reply.size(), 4u);
  EXPECT_EQ(reply[0], 0x02);
  EXPECT_EQ(reply[1], 0x01);
}

}  // namespace
