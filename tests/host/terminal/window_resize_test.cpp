// The operator's window as the tracking run lays its screen out for it:
// the size asked of the terminal once and again after each resize the
// signal handlers note (SIGWINCH, and a continue, since a window resized
// while the program was stopped sends it none); and, end to end, a run on a
// pseudo-terminal resized mid-run drawn again to each size. The end-to-end
// test runs in real time; every wait is bounded by what it waits for.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/process/signals.h"
#include "host/terminal/window_size.h"
#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"

namespace {

void setSize(int master, unsigned short columns, unsigned short rows) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
}

// The handlers note a resize once, and a continue as one; a resize
// restarts what it interrupts, so a write it comes into is never cut.
TEST(WindowResize, TheHandlersNoteAResizeOnce) {
  for (int sig : {SIGWINCH, SIGCONT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          setsid();  // an orphaned process group: SIGCONT continues nothing
          host::installSignalHandlers();
          const bool before = host::takeResized();
          std::raise(sig);
          const bool first = host::takeResized();
          const bool second = host::takeResized();
          struct sigaction winch {};
          sigaction(SIGWINCH, nullptr, &winch);
          std::fprintf(stderr, "[%d %d %d %s]\n", before, first, second,
                       (winch.sa_flags & SA_RESTART) ? "restarts" : "interrupts");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[0 1 0 restarts\\]\n$");
  }
}

// The size the terminal keeps, asked first and after each resize noted;
// kept meanwhile. A terminal that keeps none, and a standard output that
// is no terminal, have no window to lay out for.
TEST(WindowResize, TheSizeIsAskedAgainAfterAResize) {
  host_test::PtyPair pty;
  ASSERT_TRUE(pty.open());
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct Step {
    unsigned short columns, rows;  // the terminal's size now
    bool resized;                  // a resize noted since the last asking
    bool known;
    int seenColumns, seenRows;
  };
  const Step steps[] = {
      {80, 20, false, true, 80, 20},   // asked the first time
      {100, 40, false, true, 80, 20},  // no resize noted: kept
      {100, 40, true, true, 100, 40},
      {40, 12, true, true, 40, 12},
      {0, 0, true, false, 0, 0},  // a terminal that keeps no size
      {39, 11, true, true, 39, 11},
  };
  bool resized = false;
  host::TerminalWindowSize window([&resized] {
    const bool was = resized;
    resized = false;
    return was;
  });
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(slave, 1);
  for (const Step& s : steps) {
    setSize(pty.master, s.columns, s.rows);
    resized = s.resized;
    int columns = 0, rows = 0;
    const bool known = window.size(columns, rows);
    EXPECT_EQ(known, s.known) << s.columns << " x " << s.rows;
    if (known) {
      EXPECT_EQ(columns, s.seenColumns);
      EXPECT_EQ(rows, s.seenRows);
    }
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[1], 1);
  host::TerminalWindowSize onPipe([] { return false; });
  int columns = 0, rows = 0;
  EXPECT_FALSE(onPipe.size(columns, rows));
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(slave);
}

constexpr double kBound = 8.0;  // seconds any one step may take before the test gives up

class WindowSession : public host_test::ProgramSession {
 protected:
  WindowSession() : ProgramSession("window", kBound) {}
  void SetUp() override { ASSERT_TRUE(tmp_.write("guider.cfg", "guide scope for the window tests\n500 1\n")); }
};

// The lowest row (the largest number) a cursor move in `screen` goes to.
int lowestRowMovedTo(const std::string& screen) {
  int lowest = 0;
  for (std::size_t at = screen.find("\x1b["); at != std::string::npos; at = screen.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < screen.size() && ((screen[end] >= '0' && screen[end] <= '9') || screen[end] == ';')) ++end;
    if (end < screen.size() && screen[end] == 'H') lowest = std::max(lowest, std::atoi(screen.c_str() + at + 2));
  }
  return lowest;
}

// The terminal resized during a run, as an operator drags the window's
// corner: the kernel signals the program, and at the next second the screen
// is drawn again to the new size; made large again, the PC's screen comes
// back.
TEST_F(WindowSession, AWindowResizedMidRunIsDrawnAgain) {
  Program z;
  ASSERT_TRUE(startZorvath({"--comet", "60,235"}, z));
  setSize(z.fd, 80, 25);
  ASSERT_TRUE(waitFor(z, "Commands: L-Load Comet Parms")) << z.screen;
  type(z, "z");
  ASSERT_TRUE(waitFor(z, "Edge of chip in")) << z.screen;
  ASSERT_EQ(z.screen.find("Window smaller"), std::string::npos);

  // Offsets into the screen as waitFor reads it, carriage returns aside.
  auto shown = [&z] { return host_test::withoutReturns(z.screen); };
  const std::size_t before = shown().size();
  setSize(z.fd, 80, 16);
  const std::string small = "\x1b[2J\x1b[HWindow smaller than the 80 x 25 screen";
  ASSERT_TRUE(waitFor(z, small, before)) << shown().substr(before);
  const std::size_t redrawn = shown().find(small, before);
  ASSERT_TRUE(waitFor(z, "Step Interval Time(sec):", redrawn)) << shown().substr(redrawn);
  ASSERT_TRUE(waitFor(z, "Edge of chip in", redrawn)) << shown().substr(redrawn);
  EXPECT_LE(lowestRowMovedTo(shown().substr(redrawn)), 16) << shown().substr(redrawn);

  const std::size_t large = shown().size();
  setSize(z.fd, 100, 40);
  ASSERT_TRUE(waitFor(z, "\x1b[2J\x1b[H\n\nComet Tracking in Progress..", large)) << shown().substr(large);
  ASSERT_TRUE(waitFor(z, "\x1b[20;10HEdge of chip in", large)) << shown().substr(large);

  type(z, "x");
  ASSERT_TRUE(waitFor(z, "Comet Tracking Stopped", large)) << shown().substr(large);
  type(z, "q");
  ASSERT_TRUE(waitFor(z, "fini....")) << z.screen;
  EXPECT_EQ(waitExit(z), 0);
}

}  // namespace
