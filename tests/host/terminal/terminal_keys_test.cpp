// The operator's keyboard on a real terminal: zorvath on a pseudo-terminal
// the test holds, with the built-in simulated camera. Ctrl-S must reach the
// program as a key (with the terminal's flow control on, it would stop the
// output and block the program in its next write), Alt-a is an extended key
// (ESC a) and no A, and Ctrl-D at a prompt, which the terminal's line mode
// hands over as a read of nothing, leaves the entry and not the program.
// These run in real time; every wait is bounded and the program is killed
// and reaped when the test ends.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kBound = 8.0;  // seconds any one step may take before the test gives up
const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

using host_test::countOf;
using host_test::withoutReturns;

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the terminal tests\n500 1\n"));
    ASSERT_TRUE(tty_.open());
    // Typed keys are not echoed: the screen holds only what zorvath wrote.
    host_test::echoOff(tty_.master);
    host_test::ChildSetup how;
    how.tty = tty_.slave.c_str();
    how.dir = tmp_.path();
    pid_ = host_test::spawnProgram({testing_support::builtProgram("zorvath")}, how);
    ASSERT_GT(pid_, 0);
  }

  void TearDown() override {
    if (pid_ > 0) host_test::killAndReap(pid_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(tty_.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits until the screen shows `text` `times` times in all.
  bool waitFor(const std::string& text, int times = 1) {
    return host_test::readUntil(tty_.master, screen_, kBound, [&](const std::string& s) {
      return countOf(withoutReturns(s), text) >= times;
    });
  }

  // Waits until the program has put its terminal into line mode for a
  // prompt, or into key mode for the command line, so that what is typed
  // next meets the mode under test: the console's line editing, or raw keys.
  // Both read byte by byte; only line mode leaves Ctrl-C and Ctrl-Z signals.
  bool waitForMode(bool lines) {
    double end = host_test::monotonicNow() + kBound;
    for (;;) {
      termios t{};
      if (tcgetattr(tty_.master, &t) == 0 && ((t.c_lflag & ISIG) != 0) == lines) return true;
      if (host_test::monotonicNow() > end) return false;
      sched_yield();
    }
  }

  int waitExit() {
    double end = host_test::monotonicNow() + kBound;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (host_test::monotonicNow() > end) return -1;
      // Drain the screen meanwhile, so a last write never blocks.
      host_test::readUntil(tty_.master, screen_, 0.05, [](const std::string&) { return false; });
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string screen() const { return withoutReturns(screen_); }

  testing_support::TempDir tmp_{"terminal-keys"};
  host_test::PtyPair tty_;
  pid_t pid_ = -1;
  std::string screen_;
};

TEST_F(TerminalKeys, CtrlSAndAltAAreKeysAtTheCommandLineAndDuringATrackingRun) {
  ASSERT_TRUE(waitFor(kCommandLine)) << screen();
  ASSERT_TRUE(waitForMode(false));
  type("\x13");  // Ctrl-S: the command line again, and the screen goes on
  ASSERT_TRUE(waitFor(kCommandLine, 2)) << screen();
  type("\x1b" "a");  // Alt-a: the command line again, no alignment
  ASSERT_TRUE(waitFor(kCommandLine, 3)) << screen();

  type("l");
  ASSERT_TRUE(waitFor("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n")) << screen();
  type("6.5,235\n");
  ASSERT_TRUE(waitFor("Parms: Speed: 6.500, PosAngle:235, Interval:68 secs.\n")) << screen();

  for (const char* key : {"\x13", "\x1b" "a"}) {
    SCOPED_TRACE(key[0] == '\x13' ? "Ctrl-S" : "Alt-a");
    int runs = countOf(screen(), "Comet Tracking Stopped");
    int lines = countOf(screen(), kCommandLine);
    type("z");
    ASSERT_TRUE(waitFor("Step Interval Time(sec)", runs + 1)) << screen();
    type(key);
    ASSERT_TRUE(waitFor("\n\n Comet Tracking Stopped ...\n", runs + 1)) << screen();
    // The command line after the run, once: the key has done its work.
    ASSERT_TRUE(waitFor(kCommandLine, lines + 1)) << screen();
  }
  EXPECT_EQ(screen().find("Align CCD"), std::string::npos) << screen();

  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << screen();
  EXPECT_EQ(waitExit(), 0);
}

// At L's prompt the keys that are no text (Left and Right, which do not
// move in the line, a paste's brackets, a NUL) leave the line as typed.
TEST_F(TerminalKeys, KeysThatAreNoTextLeaveAPromptsLineAsTyped) {
  const std::string kPrompt = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";
  const struct {
    const char* name;
    std::string typed;
    const char* parms;
  } cases[] = {
      {"Left and Right", "6.5 2\x1b[D\x1b[C35\n", "Parms: Speed: 6.500, PosAngle:235, Interval:"},
      {"a NUL", std::string("7\0.5 90\n", 8), "Parms: Speed: 7.500, PosAngle: 90, Interval:"},
      {"a bracketed paste", "\x1b[200~6 45\x1b[201~\n", "Parms: Speed: 6.000, PosAngle: 45, Interval:"},
  };
  ASSERT_TRUE(waitFor(kCommandLine)) << screen();
  int prompts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type("l");
    ASSERT_TRUE(waitFor(kPrompt, ++prompts)) << screen();
    ASSERT_TRUE(waitForMode(true));
    type(c.typed);
    ASSERT_TRUE(waitFor(c.parms)) << screen();
    ASSERT_TRUE(waitFor(kCommandLine, prompts + 1)) << screen();
  }
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << screen();
  EXPECT_EQ(waitExit(), 0);
  EXPECT_EQ(screen().find("more than two numbers"), std::string::npos) << screen();
}

TEST_F(TerminalKeys, CtrlDAtAPromptLeavesTheEntryNotTheProgram) {
  ASSERT_TRUE(waitFor(kCommandLine)) << screen();
  type("l");
  ASSERT_TRUE(waitFor("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n")) << screen();
  ASSERT_TRUE(waitForMode(true));
  type("\x04");
  ASSERT_TRUE(waitFor("--> nothing entered, comet parms unchanged.\n")) << screen();
  ASSERT_TRUE(waitFor(kCommandLine, 2)) << screen();

  type("s");
  ASSERT_TRUE(waitFor("--> enter new guidestar x,y\n")) << screen();
  ASSERT_TRUE(waitForMode(true));
  type("10\n");
  type("\x04");
  ASSERT_TRUE(waitFor("--> nothing entered, guidestar unchanged.\n")) << screen();
  ASSERT_TRUE(waitFor(kCommandLine, 3)) << screen();

  // Still running, and the next entry is read as typed.
  type("s");
  ASSERT_TRUE(waitFor("--> enter new guidestar x,y\n", 2)) << screen();
  type("10,20\n");
  ASSERT_TRUE(waitFor("new guidestar entered. x:10. y:20.\n")) << screen();
  type("q");
  ASSERT_TRUE(waitFor("\nfini....\n")) << screen();
  EXPECT_EQ(waitExit(), 0);
  EXPECT_EQ(countOf(screen(), "nothing entered"), 2) << screen();
}

}  // namespace
