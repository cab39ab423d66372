// The built zorvath ended, stopped and continued by signals, on a
// pseudo-terminal of the test's with its COM1 on an st4sim pseudo-terminal:
// whatever ends it, the terminal's settings and the port's settings (and its
// exclusive flag) are what they were before it ran, a --snap leaves no
// partial picture, and the parent sees the status the signal stands for.
// These run in real time; every wait is bounded, and every process started
// here is killed and reaped when the test ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kBound = 8.0;  // seconds any one step may take before the test gives up
const char* const kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

// How a process ended, as a shell tells it.
struct Ending {
  bool signalled = false;
  int code = -1;  // the exit status, or the signal; -1 while still running
  bool operator==(const Ending& o) const { return signalled == o.signalled && code == o.code; }
};
std::ostream& operator<<(std::ostream& os, const Ending& e) {
  if (e.code < 0) return os << "still running";
  return e.signalled ? os << "killed by signal " << e.code : os << "exit " << e.code;
}
Ending exited(int code) { return {false, code}; }
Ending killedBy(int sig) { return {true, sig}; }

class SignalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the signal tests\n500 1\n"));
    ASSERT_TRUE(startSim());
    // The port as the test sees it, before and after zorvath has had it.
    portFd_ = open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(portFd_, 0) << port_;
    ASSERT_EQ(tcgetattr(portFd_, &portBefore_), 0);
    ASSERT_TRUE(tty_.open());
    host_test::echoOff(tty_.master);  // typed keys stay off the screen
    ASSERT_EQ(tcgetattr(tty_.master, &ttyBefore_), 0);
  }

  void TearDown() override {
    for (pid_t pid : {zorvath_, sim_}) {
      if (pid > 0) host_test::killAndReap(pid);
    }
    for (int fd : {portFd_, simIn_, simOut_, pipeRead_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool startSim() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    host_test::ChildSetup how;
    how.in = in[0];
    how.out = out[1];
    sim_ = host_test::spawnProgram({testing_support::builtProgram("st4sim")}, how);
    close(in[0]);
    close(out[1]);
    simIn_ = in[1];
    simOut_ = out[0];
    std::string first;
    if (!host_test::readUntilText(simOut_, first, "\n", kBound)) return false;
    port_ = first.substr(0, first.find('\n'));
    return port_.rfind("/dev/pts/", 0) == 0;
  }

  // zorvath on the test's terminal (its controlling terminal), COM1 on the
  // simulator's port. `stdoutPipe`: standard output goes to a pipe instead.
  // `ignoreHangUp`: started as nohup starts it.
  void startZorvath(std::vector<std::string> extra = {}, bool stdoutPipe = false, bool ignoreHangUp = false) {
    std::vector<std::string> args{testing_support::builtProgram("zorvath"), "--com1", port_};
    args.insert(args.end(), extra.begin(), extra.end());
    int p[2] = {-1, -1};
    if (stdoutPipe) {
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    }
    host_test::ChildSetup how;
    how.out = stdoutPipe ? p[1] : -1;
    how.tty = tty_.slave.c_str();
    how.dir = tmp_.path();
    how.ignoreHangUp = ignoreHangUp;
    zorvath_ = host_test::spawnProgram(args, how);
    if (stdoutPipe) {
      close(p[1]);
      pipeRead_ = p[0];
    }
  }

  // Until the screen shows `text`, found at or after byte `from` of it.
  bool waitFor(const std::string& text, std::size_t from = 0) {
    return host_test::readUntil(tty_.master, screen_, kBound, [&](const std::string& s) {
      return host_test::withoutReturns(s.substr(std::min(from, s.size()))).find(text) != std::string::npos;
    });
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(tty_.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits until the terminal's settings are (`same`) or are not those given.
  bool terminalBecomes(const termios& t, bool same) {
    double end = host_test::monotonicNow() + kBound;
    for (;;) {
      termios now{};
      if (tcgetattr(tty_.master, &now) == 0 && sameTermios(now, t) == same) return true;
      if (host_test::monotonicNow() > end) return false;
      // A bounded pause that also keeps the screen drained.
      host_test::readUntil(tty_.master, screen_, 0.01, [](const std::string&) { return false; });
    }
  }

  Ending waitEnd() {
    int status = 0;
    if (!host_test::waitEnded(zorvath_, kBound, status)) return {};
    zorvath_ = -1;
    // What it wrote last is still in the terminal, up to the hang-up (EIO).
    host_test::readUntil(tty_.master, screen_, 1.0, [](const std::string&) { return false; });
    return WIFSIGNALED(status) ? killedBy(WTERMSIG(status)) : exited(WEXITSTATUS(status));
  }

  // Both terminals as they were found, and the port no longer exclusive.
  void expectAllPutBack() {
    termios tty{}, port{};
    ASSERT_EQ(tcgetattr(tty_.master, &tty), 0);
    EXPECT_TRUE(sameTermios(tty, ttyBefore_)) << "terminal settings not put back";
    ASSERT_EQ(tcgetattr(portFd_, &port), 0);
    EXPECT_TRUE(sameTermios(port, portBefore_)) << "port settings not put back";
    int exclusive = -1;
    ASSERT_EQ(ioctl(portFd_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "port left exclusive";
  }

  std::string plainScreen() const { return host_test::withoutReturns(screen_); }

  // Until `holds` is true of the first line of zorvath's /proc/PID/`file`
  // that starts with `prefix`, looked at every 10 ms; the screen stays
  // unread meanwhile.
  template <typename Holds>
  bool procShows(const char* file, const std::string& prefix, Holds holds) {
    const std::string path = "/proc/" + std::to_string(zorvath_) + "/" + file;
    double end = host_test::monotonicNow() + kBound;
    for (;;) {
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
          if (holds(line.substr(prefix.size()))) return true;
          break;
        }
      }
      if (host_test::monotonicNow() > end) return false;
      poll(nullptr, 0, 10);
    }
  }
  // Zorvath waits inside a write to its standard output: the system call
  // the kernel says it is in is write (its number), on descriptor 1.
  bool waitsInAWriteToTheScreen() {
    return procShows("syscall", std::to_string(SYS_write) + " 0x1 ", [](const std::string&) { return true; });
  }
  // `sig` sent to zorvath is no longer pending, for the thread or the
  // process: its handler has run.
  bool tookSignal(int sig) {
    const unsigned long long bit = 1ull << (sig - 1);
    auto clear = [bit](const std::string& mask) { return (std::stoull(mask, nullptr, 16) & bit) == 0; };
    return procShows("status", "SigPnd:\t", clear) && procShows("status", "ShdPnd:\t", clear);
  }

  testing_support::TempDir tmp_{"signals"};
  host_test::PtyPair tty_;
  std::string port_;
  std::string screen_;
  termios ttyBefore_{}, portBefore_{};
  pid_t sim_ = -1, zorvath_ = -1;
  int portFd_ = -1, simIn_ = -1, simOut_ = -1, pipeRead_ = -1;
};

struct EndingSignal {
  int sig;
  const char* name;
  Ending ending;
};
void PrintTo(const EndingSignal& e, std::ostream* os) { *os << e.name; }

// SIGTERM and SIGHUP end with 128 + the signal, as they always have; the
// others by the signal itself once everything is put back.
const EndingSignal kEndingSignals[] = {
    {SIGQUIT, "QUIT", killedBy(SIGQUIT)}, {SIGPIPE, "PIPE", killedBy(SIGPIPE)},
    {SIGUSR1, "USR1", killedBy(SIGUSR1)}, {SIGALRM, "ALRM", killedBy(SIGALRM)},
    {SIGTERM, "TERM", exited(128 + SIGTERM)}, {SIGHUP, "HUP", exited(128 + SIGHUP)},
};

class EndedBySignal : public SignalSession, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndedBySignal, AtTheCommandLineEverythingIsPutBack) {
  startZorvath();
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false)) << "never in key mode";
  kill(zorvath_, GetParam().sig);
  EXPECT_EQ(waitEnd(), GetParam().ending);
  expectAllPutBack();
}

TEST_P(EndedBySignal, InASnapsDownloadNoPictureIsLeft) {
  startZorvath({"--snap", "field.pgm"});
  ASSERT_TRUE(waitFor(" lines")) << plainScreen();  // the progress bar: the download is on
  kill(zorvath_, GetParam().sig);
  EXPECT_EQ(waitEnd(), GetParam().ending);
  expectAllPutBack();
  EXPECT_EQ(tmp_.entries(), std::vector<std::string>{"guider.cfg"});
  std::string screen = plainScreen();
  if (GetParam().sig == SIGTERM || GetParam().sig == SIGHUP) {
    EXPECT_NE(screen.find(std::string("\nzorvath: ended by SIG") + GetParam().name + "; no picture saved\n"),
              std::string::npos)
        << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::ValuesIn(kEndingSignals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalSession, CtrlCInASnapSaysSoAndEndsWith130) {
  startZorvath({"--snap", "field.pgm"});
  ASSERT_TRUE(waitFor(" lines")) << plainScreen();
  type("\x03");  // the terminal is as found, so this is the terminal's SIGINT
  EXPECT_EQ(waitEnd(), exited(130));
  expectAllPutBack();
  EXPECT_EQ(tmp_.entries(), std::vector<std::string>{"guider.cfg"});
  EXPECT_NE(plainScreen().find(" lines\nzorvath: interrupted; no picture saved\n"), std::string::npos)
      << plainScreen();
}

// `zorvath | head -c 330`: the pipe closes under it, and the next output
// ends it quietly, by SIGPIPE, with everything put back.
TEST_F(SignalSession, AClosedPipeOnStandardOutputEndsItQuietly) {
  startZorvath({}, true);
  std::string out;
  ASSERT_TRUE(host_test::readUntil(pipeRead_, out, kBound,
                                   [](const std::string& s) { return s.find(kCommandLine) != std::string::npos; }));
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false)) << "never in key mode";
  close(pipeRead_);
  pipeRead_ = -1;
  type("g");
  EXPECT_EQ(waitEnd(), killedBy(SIGPIPE));
  expectAllPutBack();
  EXPECT_EQ(plainScreen(), "") << "nothing on the error stream";
}

TEST_F(SignalSession, AHangUpIgnoredAtStartStaysIgnored) {
  startZorvath({}, false, true);
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  kill(zorvath_, SIGHUP);
  type("g");
  ASSERT_TRUE(waitFor("Guidestar at X:")) << plainScreen();
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << plainScreen();
  EXPECT_EQ(waitEnd(), exited(0));
  expectAllPutBack();
}

// The test's zorvath leads a session of its own, an orphaned process group,
// where the kernel does not really stop it: what is seen is the terminal
// put back on SIGTSTP and key mode back on SIGCONT, as around a stop.
TEST_F(SignalSession, AfterStopAndContinueOneKeyStillEndsATrackingRun) {
  startZorvath();
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  termios keyMode{};
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false));
  ASSERT_EQ(tcgetattr(tty_.master, &keyMode), 0);
  type("l");
  ASSERT_TRUE(waitFor("--> enter speed")) << plainScreen();
  type("60 90\n");
  ASSERT_TRUE(waitFor(std::string("Interval:6.1 secs.\n") + kCommandLine)) << plainScreen();
  type("z");
  ASSERT_TRUE(waitFor("Hit any key to stop the tracking")) << plainScreen();
  ASSERT_TRUE(terminalBecomes(keyMode, true));

  kill(zorvath_, SIGTSTP);
  EXPECT_TRUE(terminalBecomes(ttyBefore_, true)) << "terminal not put back for the stop";
  kill(zorvath_, SIGCONT);
  EXPECT_TRUE(terminalBecomes(keyMode, true)) << "key mode not back after the stop";
  type("x");
  ASSERT_TRUE(waitFor("Comet Tracking Stopped")) << plainScreen();
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << plainScreen();
  EXPECT_EQ(waitEnd(), exited(0));
  expectAllPutBack();
}

// Ctrl-Z at a prompt, half a line typed: after fg the prompt is drawn
// again with what was typed, and typing goes on from there.
TEST_F(SignalSession, AfterStopAndContinueAPromptKeepsWhatWasTyped) {
  termios withEcho = ttyBefore_;
  withEcho.c_lflag |= ECHO;  // a terminal as an operator has it
  ASSERT_EQ(tcsetattr(tty_.master, TCSANOW, &withEcho), 0);
  ASSERT_EQ(tcgetattr(tty_.master, &ttyBefore_), 0);
  startZorvath();
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  type("l");
  const std::string prompt = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";
  ASSERT_TRUE(waitFor(prompt)) << plainScreen();
  type("6.5 23");
  ASSERT_TRUE(waitFor(prompt + "6.5 23")) << plainScreen();
  std::size_t shown = screen_.size();
  type("\x1a");  // the terminal's suspend character: SIGTSTP from the terminal
  ASSERT_TRUE(terminalBecomes(ttyBefore_, true)) << "terminal not put back for the stop";
  kill(zorvath_, SIGCONT);
  ASSERT_TRUE(waitFor(prompt + "6.5 23", shown)) << plainScreen();
  type("5\n");
  ASSERT_TRUE(waitFor("6.5 235\nParms: Speed: 6.500, PosAngle:235, Interval:", shown)) << plainScreen();
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << plainScreen();
  EXPECT_EQ(waitEnd(), exited(0));
  expectAllPutBack();
}

// A terminal that is not read (Ctrl-S, a stalled link) makes a write wait;
// a signal then (SIGCONT after fg or kill -CONT) interrupts it. What the
// write had not put out goes out once the terminal reads again, and the
// session goes on drawing: no output failed.
TEST_F(SignalSession, AWriteInterruptedWhileTheTerminalIsNotReadGoesOn) {
  startZorvath();
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false)) << "never in key mode";
  // Each ? lists the keys again, some 1.5 kB: far more than a
  // pseudo-terminal holds unread.
  constexpr int kLists = 300;
  type(std::string(kLists, '?'));
  // The first signal may come when part of a write has gone out, which
  // then returns that count; the next finds a write that has put out
  // nothing yet, which it ends with EINTR.
  for (int signal = 0; signal < 3; ++signal) {
    ASSERT_TRUE(waitsInAWriteToTheScreen()) << "no write waits (standard output given up?) at signal " << signal;
    kill(zorvath_, SIGCONT);
    ASSERT_TRUE(tookSignal(SIGCONT));
  }
  ASSERT_TRUE(host_test::readUntil(tty_.master, screen_, kBound, [](const std::string& s) {
    return host_test::countOf(host_test::withoutReturns(s), kCommandLine) >= kLists + 1;
  })) << host_test::countOf(plainScreen(), kCommandLine) << " command lines";
  type("g");
  const std::size_t listed = screen_.size();
  ASSERT_TRUE(waitFor("Guidestar at X:", listed)) << screen_.substr(listed);
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n", listed)) << screen_.substr(listed);
  EXPECT_EQ(waitEnd(), exited(0));
  EXPECT_EQ(plainScreen().find("cannot write"), std::string::npos);
  expectAllPutBack();
}

// A termination that comes while a write waits on a terminal that is not
// read ends the program all the same, with its status: what is left of
// the screen is dropped, not waited for.
class TerminatedWhileAWriteWaits : public SignalSession, public ::testing::WithParamInterface<int> {};

TEST_P(TerminatedWhileAWriteWaits, TheProgramEndsWithItsStatus) {
  const int sig = GetParam();
  startZorvath();
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false)) << "never in key mode";
  type(std::string(300, '?'));
  ASSERT_TRUE(waitsInAWriteToTheScreen());
  kill(zorvath_, sig);
  int status = 0;
  // Nothing of the terminal is read until it has ended.
  ASSERT_TRUE(host_test::waitEnded(zorvath_, kBound, status)) << "still waiting in its write";
  zorvath_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
  host_test::readUntil(tty_.master, screen_, 1.0, [](const std::string&) { return false; });
  EXPECT_EQ(plainScreen().find("cannot write"), std::string::npos);
  expectAllPutBack();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatedWhileAWriteWaits, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "TERM" : "HUP"); });

// The row the cursor ends on, for a screen of `rows` lines, as a terminal
// moves it: a cursor position (ESC [ row ; column H, ESC [ H), a line
// break (down one, scrolling at the last line). No line here is long
// enough to wrap.
int cursorRowAfter(const std::string& screen, int rows) {
  int row = 1;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\n') {
      row = std::min(row + 1, rows);
    } else if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < screen.size() && ((screen[j] >= '0' && screen[j] <= '9') || screen[j] == ';')) ++j;
      if (j < screen.size() && screen[j] == 'H') row = std::max(1, std::atoi(screen.substr(i + 2, j - i - 2).c_str()));
      i = j;
    }
  }
  return row;
}

struct WayOutMidRun {
  const char* name;
  bool ctrlC;           // the Ctrl-C key, else SIGTERM
  unsigned short rows;  // the terminal's height; 0: it says none
  Ending ending;
};
void PrintTo(const WayOutMidRun& w, std::ostream* os) { *os << w.name; }

class LeavingMidRun : public SignalSession, public ::testing::WithParamInterface<WayOutMidRun> {};

// Ended during a tracking run, whose rows are mid-screen: the last words
// and the shell's prompt come on the terminal's last line, below them.
TEST_P(LeavingMidRun, TheCursorEndsOnTheTerminalsLastLine) {
  const WayOutMidRun& w = GetParam();
  winsize size{};
  size.ws_row = w.rows;
  size.ws_col = w.rows ? 80 : 0;
  ASSERT_EQ(ioctl(tty_.master, TIOCSWINSZ, &size), 0);
  startZorvath({"--comet", "60,235"});
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  type("z");
  ASSERT_TRUE(waitFor("Edge of chip in")) << plainScreen();  // row 20 drawn: the cursor is there
  if (w.ctrlC) {
    type("\x03");
  } else {
    kill(zorvath_, SIGTERM);
  }
  EXPECT_EQ(waitEnd(), w.ending);
  const int rows = w.rows ? w.rows : 25;
  EXPECT_EQ(cursorRowAfter(screen_, rows), rows) << plainScreen();
  // Nothing was drawn over the run's rows on the way.
  const std::string moved = "\x1b[" + std::to_string(rows) + ";1H";
  const std::string tail = screen_.substr(screen_.rfind("Edge of chip in"));
  EXPECT_NE(tail.find(moved + (w.ctrlC ? "\r\nStill online.\r\n" : "")), std::string::npos) << plainScreen();
  expectAllPutBack();
}

INSTANTIATE_TEST_SUITE_P(
    , LeavingMidRun,
    ::testing::Values(WayOutMidRun{"CtrlC", true, 0, exited(0)}, WayOutMidRun{"SigTerm", false, 0, exited(143)},
                      WayOutMidRun{"CtrlCOn40Lines", true, 40, exited(0)},
                      WayOutMidRun{"SigTermOn30Lines", false, 30, exited(143)}),
    [](const auto& info) { return std::string(info.param.name); });

// After a stop and fg the shell's lines are on the screen: the command line
// comes again, and during a run its header and rows.
TEST_F(SignalSession, AfterStopAndContinueTheScreenIsDrawnAgain) {
  startZorvath({"--comet", "60,235"});
  ASSERT_TRUE(waitFor(kCommandLine)) << plainScreen();
  ASSERT_TRUE(terminalBecomes(ttyBefore_, false));
  kill(zorvath_, SIGTSTP);
  ASSERT_TRUE(terminalBecomes(ttyBefore_, true));
  kill(zorvath_, SIGCONT);
  ASSERT_TRUE(waitFor(std::string(kCommandLine) + kCommandLine)) << plainScreen();

  type("z");
  ASSERT_TRUE(waitFor("Current GuideStar at: X:")) << plainScreen();  // the first step, after 3 s
  ASSERT_TRUE(waitFor("Edge of chip in", screen_.size())) << plainScreen();
  std::size_t shown = screen_.size();
  kill(zorvath_, SIGTSTP);
  ASSERT_TRUE(terminalBecomes(ttyBefore_, true));
  kill(zorvath_, SIGCONT);
  // Cleared, the header, and the rows already shown, before any new cycle.
  ASSERT_TRUE(waitFor("Comet Tracking in Progress..", shown)) << plainScreen();
  ASSERT_TRUE(waitFor("Edge of chip in", screen_.rfind("Comet Tracking in Progress.."))) << plainScreen();
  const std::string again = screen_.substr(screen_.rfind("\x1b[2J"));
  EXPECT_NE(again.find("Hit any key to stop the tracking"), std::string::npos) << again;
  EXPECT_NE(again.find("\x1b[12;10HStep Interval Time(sec):"), std::string::npos) << again;
  EXPECT_NE(again.find("\x1b[14;10HCurrent GuideStar at: X:"), std::string::npos) << again;
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << plainScreen();
  EXPECT_EQ(waitEnd(), exited(0));
  expectAllPutBack();
}

}  // namespace
