#include "host/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace host {

namespace {

// The terminal as it was found, for every way out (signal handlers included).
termios gSavedTermios{};
volatile sig_atomic_t gSavedValid = 0;
// What the terminal is in, for the job-control handlers: 0 as found, 1 keys
// (gKeyTermios), 2 lines (as found).
volatile sig_atomic_t gMode = 0;
termios gKeyTermios{};

bool inForeground() { return tcgetpgrp(0) == getpgrp(); }

}  // namespace

StdinInput::StdinInput() {
  tty_ = isatty(0) == 1;
  if (tty_ && !gSavedValid && tcgetattr(0, &gSavedTermios) == 0) gSavedValid = 1;
  if (!gSavedValid) tty_ = false;
}

StdinInput::~StdinInput() { restore(); }

bool StdinInput::pull(std::deque<std::uint8_t>& into) {
  // At most this much a call: a flood on a pipe waits in the pipe, not here.
  constexpr std::size_t kMostPerPull = 64 * 1024;
  std::size_t taken = 0;
  while (!ended_ && taken < kMostPerPull) {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    unsigned char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && tty_ && !(p.revents & POLLHUP)) {
      // Ctrl-D in the terminal's line mode: a read of nothing from a
      // terminal that is still there. It ends the entry, not the program.
      into.push_back(pc::kEndOfEntry);
      break;
    }
    if (n <= 0) {
      ended_ = true;  // end of file, or a terminal that went away
      break;
    }
    for (ssize_t i = 0; i < n; ++i) into.push_back(buf[i]);
    taken += static_cast<std::size_t>(n);
    if (n < static_cast<ssize_t>(sizeof buf)) break;
  }
  return !ended_;
}

void StdinInput::wait(pc::Clock& clock, double deadline) {
  if (ended_) return;
  bool readable = false;
  int h = clock.watch(0, [&] { readable = true; });
  clock.waitUntil(deadline, [&] { return readable; });
  clock.unwatch(h);
}

void StdinInput::keyMode() {
  if (!tty_ || mode_ == 1) return;
  termios t = gSavedTermios;
  // Input flags only: output processing stays on, so "\n" still returns the carriage.
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  // Ctrl-S and Ctrl-Q are keys here, not flow control: a Ctrl-S that
  // stopped the output would block the program in its next write, and a
  // tracking run would miss its steps until Ctrl-Q.
  t.c_iflag &= static_cast<tcflag_t>(~IXON);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  gKeyTermios = t;
  std::atomic_signal_fence(std::memory_order_release);  // settings stored before the handlers may use them
  gMode = 1;
  tcsetattr(0, TCSANOW, &t);
  mode_ = 1;
}

void StdinInput::lineMode() {
  if (!tty_ || mode_ == 2) return;
  gMode = 2;
  tcsetattr(0, TCSANOW, &gSavedTermios);
  mode_ = 2;
}

void StdinInput::restore() {
  if (!tty_ || mode_ == 0) return;
  gMode = 0;
  tcsetattr(0, TCSANOW, &gSavedTermios);
  mode_ = 0;
}

void StdinInput::suspend() {
  int was = mode_;
  // The shell's "Stopped" and its prompt then come below the screen's
  // rows, not over a tracking run's; after fg the console draws the
  // screen again.
  if (int rows = screenRows(); rows > 0) {
    char move[32];
    int n = std::snprintf(move, sizeof move, "\x1b[%d;1H", rows);
    ssize_t ignored = ::write(1, move, static_cast<std::size_t>(n));
    (void)ignored;
  }
  restore();
  // The whole process group, as the terminal's suspend character stops it;
  // kill() returns once the program has been continued.
  kill(0, SIGTSTP);
  if (was == 1) keyMode();
  if (was == 2) lineMode();
}

int screenRows() {
  if (isatty(1) != 1) return 0;
  winsize w{};
  if (ioctl(1, TIOCGWINSZ, &w) == 0 && w.ws_row > 0) return w.ws_row;
  return 25;
}

void restoreTerminalFromSignal() {
  if (gSavedValid) tcsetattr(0, TCSANOW, &gSavedTermios);
}

void suspendTerminalFromSignal() {
  if (gSavedValid && gMode == 1 && inForeground()) tcsetattr(0, TCSANOW, &gSavedTermios);
}

void resumeTerminalFromSignal() {
  if (gSavedValid && gMode == 1 && inForeground()) tcsetattr(0, TCSANOW, &gKeyTermios);
}

}  // namespace host
