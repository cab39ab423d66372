#include "host/terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "host/process/outputs.h"

namespace host {

namespace {

// The terminal as it was found, for every way out (signal handlers included).
termios gSavedTermios{};
volatile sig_atomic_t gSavedValid = 0;
// What the terminal is in, for the job-control handlers: 0 as found, 1 keys
// (gKeyTermios), 2 lines (gLineTermios).
volatile sig_atomic_t gMode = 0;
termios gKeyTermios{};
termios gLineTermios{};

bool inForeground() { return tcgetpgrp(0) == getpgrp(); }

// The PC's scan code for Alt and a letter, the second code of the extended key.
int altLetterCode(std::uint8_t c) {
  static const char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";  // from scan code 16 on
  if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  if (c < 'a' || c > 'z') return -1;
  for (std::size_t i = 0; i + 1 < sizeof kRows; ++i)
    if (kRows[i] == static_cast<char>(c)) return 16 + static_cast<int>(i);
  return -1;
}

bool isAsciiLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// PC scan codes for the second code of an extended key.
int csiTildeCode(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6-F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: return 0;
  }
}

int finalLetterCode(char c) {
  switch (c) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1 (SS3)
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

// How far the escape sequence at the front of `raw` reaches (past its
// final byte): 0 when the bytes are no key's sequence, -1 while the
// sequence is still incomplete. ESC and a letter is Alt and that letter,
// except ESC O, which starts the cursor keys' other form. After ESC [ a
// sequence runs as terminals write them all: parameter bytes (digits, ';',
// and the private ones ':' to '?', as in ESC [ ? 1 ; 2 c), intermediate
// bytes (blank to '/'), one final byte ('@' to '~'); after ESC O digits
// and ';', then the final byte.
long sequenceExtent(const std::deque<std::uint8_t>& raw) {
  if (raw.size() < 2) return -1;
  if (raw[1] != 'O' && isAsciiLetter(raw[1])) return 2;
  if (raw[1] != '[' && raw[1] != 'O') return 0;
  const bool csi = raw[1] == '[';
  std::size_t i = 2;
  if (csi) {
    while (i < raw.size() && raw[i] >= 0x30 && raw[i] <= 0x3F) ++i;
    while (i < raw.size() && raw[i] >= 0x20 && raw[i] <= 0x2F) ++i;
  } else {
    while (i < raw.size() && ((raw[i] >= '0' && raw[i] <= '9') || raw[i] == ';')) ++i;
  }
  if (i >= raw.size()) return -1;
  return raw[i] >= 0x40 && raw[i] <= 0x7E ? static_cast<long>(i + 1) : 0;
}

}  // namespace

bool TerminalKeys::take(std::deque<std::uint8_t>& raw, bool final, std::deque<int>& keys) {
  if (raw.front() != 0x1B) {
    keys.push_back(raw.front());
    raw.pop_front();
    return true;
  }
  long end = sequenceExtent(raw);
  if (end < 0 && !final) return false;
  // ESC O with nothing after it once the wait is over: Alt-O (Alt-Shift-O).
  bool altO = end < 0 && raw.size() == 2 && raw[1] == 'O';
  if (end == 2 || altO) {
    int code = altLetterCode(raw[1]);
    raw.erase(raw.begin(), raw.begin() + 2);
    keys.push_back(0);
    keys.push_back(code);
    return true;
  }
  if (end > 0) {
    bool csi = raw[1] == '[';
    int param = 0;
    bool modifiers = false;  // after ';' come Shift/Ctrl/Alt codes, which are ignored
    bool keyForm = true;     // digits and ';' only: a private or intermediate byte is no key's
    for (long i = 2; i < end - 1; ++i) {
      if (raw[i] == ';') {
        modifiers = true;
      } else if (raw[i] < '0' || raw[i] > '9') {
        keyForm = false;
      } else if (!modifiers && param < 1000) {
        param = param * 10 + (raw[i] - '0');
      }
    }
    char fin = static_cast<char>(raw[end - 1]);
    int code = !keyForm ? 0 : (csi && fin == '~') ? csiTildeCode(param) : finalLetterCode(fin);
    raw.erase(raw.begin(), raw.begin() + end);
    keys.push_back(0);
    keys.push_back(code);
    return true;
  }
  raw.pop_front();
  keys.push_back(0x1B);
  return true;
}

StdinInput::StdinInput() {
  tty_ = isatty(0) == 1;
  if (tty_ && !gSavedValid && tcgetattr(0, &gSavedTermios) == 0) gSavedValid = 1;
  if (!gSavedValid) tty_ = false;
  echo_ = tty_ && (gSavedTermios.c_lflag & ECHO) != 0;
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
  // The line is edited and echoed by the console, byte by byte: the
  // terminal's line editor would throw a half-typed line away on Ctrl-Z
  // (and keep it where the program cannot draw it again after fg). Ctrl-C
  // and Ctrl-Z still signal; NOFLSH keeps what is typed ahead across them.
  termios t = gSavedTermios;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  t.c_lflag |= NOFLSH;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  gLineTermios = t;
  std::atomic_signal_fence(std::memory_order_release);
  gMode = 2;
  tcsetattr(0, TCSANOW, &t);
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
    writeWhole(1, move, static_cast<std::size_t>(n));
  }
  restore();
  // The whole process group, as the terminal's suspend character stops it;
  // kill() returns once the program has been continued.
  kill(0, SIGTSTP);
  if (was == 1) keyMode();
  if (was == 2) lineMode();
}

bool windowSize(int& columns, int& rows) {
  winsize w{};
  if (ioctl(1, TIOCGWINSZ, &w) != 0) return false;
  columns = w.ws_col;
  rows = w.ws_row;
  return true;
}

int screenRows() {
  if (isatty(1) != 1) return 0;
  int columns = 0, rows = 0;
  if (windowSize(columns, rows) && rows > 0) return rows;
  return 25;
}

void restoreTerminalFromSignal() {
  if (gSavedValid) tcsetattr(0, TCSANOW, &gSavedTermios);
}

void suspendTerminalFromSignal() {
  if (gSavedValid && gMode != 0 && inForeground()) tcsetattr(0, TCSANOW, &gSavedTermios);
}

void resumeTerminalFromSignal() {
  if (!gSavedValid || !inForeground()) return;
  if (gMode == 1) tcsetattr(0, TCSANOW, &gKeyTermios);
  if (gMode == 2) tcsetattr(0, TCSANOW, &gLineTermios);
}

}  // namespace host
