// zorvath through a real serial server: st4sim serves the simulated camera
// on a pseudo-terminal, Debian's ser2net serves that terminal with an
// RFC 2217 accepter on a loopback port, and zorvath runs with --com1
// rfc2217://127.0.0.1:PORT on a terminal the test holds. The same keys
// against --com1 sim must give the same screen, and a snapshot the same
// picture. These run in real time; every wait is bounded, and every
// process started here is killed and reaped when the test ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/text_console.h"
#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"

namespace {

using host_test::countOf;
using host_test::findSer2net;
using host_test::freePort;
using host_test::withoutReturns;

constexpr double kBound = 30.0;  // seconds any one step may take before the test gives up (a full
                                 // frame at 57600 takes about 6 s, more under sanitizers)
const char* const kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

// What the screen shows after the last clear, carriage returns aside.
std::string afterClear(const std::string& screen) {
  std::string s = withoutReturns(screen);
  std::size_t clear = s.rfind("\x1b[2J\x1b[H");
  return clear == std::string::npos ? s : s.substr(clear + 7);
}

class Ser2net : public host_test::ProgramSession {
 protected:
  Ser2net() : ProgramSession("ser2net", kBound) {}

  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the network tests\n500 1\n"));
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
    pts_ = startSim(simOptions, sim_);
    if (pts_.empty()) {
      ADD_FAILURE() << "st4sim printed no port";
      return "";
    }

    int port = freePort();
    int rawPort = freePort();
    // The camera's side as it wakes: 9600 baud; "local": no modem lines to
    // wait for; no character delay, as a camera's exchanges are short. The
    // same terminal also on a raw TCP accepter, whose line stays at 9600.
    std::string config = "connection: &camera#  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," + std::to_string(port) +
                         "#  connector: serialdev," + pts_ + ",9600e81,local#  options:#    chardelay: false";
    std::string raw = "connection: &raw#  accepter: tcp(nodelay),127.0.0.1," + std::to_string(rawPort) +
                      "#  connector: serialdev," + pts_ + ",9600e81,local#  options:#    chardelay: false";
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    serverPid_ = spawn({ser2net, "-n", "-Y", config, "-Y", raw}, devNull, devNull, devNull, nullptr);
    close(devNull);
    if (!host_test::waitListening(serverPid_, port, kBound) || !host_test::waitListening(serverPid_, rawPort, kBound)) {
      ADD_FAILURE() << "ser2net did not listen on 127.0.0.1:" << port << " and " << rawPort;
      return "";
    }
    rawAddress_ = "tcp://127.0.0.1:" + std::to_string(rawPort);
    return "rfc2217://127.0.0.1:" + std::to_string(port);
  }

  // ser2net keeps the camera's terminal open for a moment after a client
  // has gone, and refuses the next connection to it meanwhile: waits (20 ms
  // a look, on the server process) until it holds the terminal no more.
  void waitTerminalReleased() {
    if (serverPid_ <= 0) return;
    const std::string fds = "/proc/" + std::to_string(serverPid_) + "/fd";
    auto holds = [&] {
      DIR* d = opendir(fds.c_str());
      if (!d) return false;
      bool found = false;
      while (dirent* e = readdir(d)) {
        char target[256];
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == pts_) found = true;
      }
      closedir(d);
      return found;
    };
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, serverPid_, 0));
    double end = host_test::monotonicNow() + kBound;
    while (holds() && host_test::monotonicNow() < end) {
      pollfd p{pidfd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) break;  // the server ended
    }
    if (pidfd >= 0) close(pidfd);
  }

  // Start-up, S, G and P, then Q: the screen from the last clear on.
  std::string guideStarSession(std::vector<std::string> options) {
    waitTerminalReleased();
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
  // `said`: what it printed.
  std::string snap(const std::string& com1, const std::string& file, std::string* said = nullptr) {
    waitTerminalReleased();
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
    if (said) *said = z.screen;
    std::ifstream f(dir_ + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  Program sim_;
  pid_t serverPid_ = -1;
  std::string pts_;
  std::string rawAddress_;  // the same camera over raw TCP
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

// A whole frame: the PGM header and 192 x 165 pixels.
bool wholeFrame(const std::string& picture) {
  return picture.rfind("P5\n192 165\n255\n", 0) == 0 && picture.size() == 15u + 192u * 165u;
}

// Each session starts with a speed probe at 57600 that the camera at 9600
// hears as noise; whatever it answers must not be taken for the first
// reply, and no snap may leave the camera at 57600. So snaps in a row
// work (the second finds the camera as the first left it), on the camera's
// own terminal, through RFC 2217 and over raw TCP, which downloads at 9600
// and says so once. The raw snap is most of this test's time: its whole
// frame comes at 9600 baud, about 36 s.
TEST_F(Ser2net, SnapsInARowDirectlyThroughRfc2217AndOverRawTcp) {
  std::string address = startServer({});
  ASSERT_FALSE(address.empty());
  for (const std::string& com1 : {pts_, address}) {
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(com1 + " snap " + std::to_string(i + 1));
      std::string said;
      const std::string name = "frame" + std::to_string(i) + ".pgm";
      EXPECT_TRUE(wholeFrame(snap(com1, name, &said)));
      // Nothing but the line that says what was saved.
      EXPECT_EQ(said.rfind("saved " + name + ": 192 x 165, 0.20 s exposure, ", 0), 0u) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
  }
  std::string said;
  EXPECT_TRUE(wholeFrame(snap(rawAddress_, "raw.pgm", &said)));
  // Broken between words to the terminal's 80 columns.
  const std::string notice = pc::fitToScreen("zorvath: " + rawAddress_ +
                                             " cannot change the line's speed: the picture comes at 9600 baud, "
                                             "in up to about 36 s instead of 6\n");
  EXPECT_EQ(withoutReturns(said).rfind(notice, 0), 0u) << said;
  EXPECT_NE(withoutReturns(said).find("saved raw.pgm: 192 x 165"), std::string::npos) << said;
  // And the camera is still at 9600: a session finds it over the raw line.
  std::string session = guideStarSession({"--com1", rawAddress_});
  EXPECT_EQ(session.rfind("Zorvath....\nST4 Firmware Version:36\n", 0), 0u) << session;
}

// Interrupted in the middle of the fast download, a snap puts the camera
// back to 9600 on its way out: the raw line, which cannot change speed,
// finds it afterwards.
TEST_F(Ser2net, ASnapInterruptedDuringTheDownloadLeavesTheCameraAt9600) {
  std::string address = startServer({});
  ASSERT_FALSE(address.empty());
  Program z;  // on a terminal: the progress bar shows where the download is
  ASSERT_TRUE(startZorvath({"--com1", address, "--snap", "cut.pgm", "--exposure", "0.2"}, z));
  ASSERT_TRUE(waitFor(z, " 20/165 lines")) << withoutReturns(z.screen);
  kill(z.pid, SIGINT);
  EXPECT_EQ(waitExit(z.pid), 130);
  ASSERT_TRUE(waitFor(z, "zorvath: interrupted; no picture saved\n")) << withoutReturns(z.screen);
  std::string session = guideStarSession({"--com1", rawAddress_});
  EXPECT_EQ(session.rfind("Zorvath....\nST4 Firmware Version:36\n", 0), 0u) << session;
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
  ASSERT_TRUE(waitFor(z, "Interval:0.4 secs.")) << withoutReturns(z.screen);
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
  ASSERT_TRUE(waitFor(z, "camera not answering\n")) << withoutReturns(z.screen);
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
