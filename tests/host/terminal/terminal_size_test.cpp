// The terminal's size, asked in one place: the height the console's way
// out moves to (screenRows) and the field view's columns and rows
// (terminalSize), for a window of each shape, and for a standard output
// that is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/terminal/terminal_field_view.h"
#include "host/terminal/terminal.h"
#include "tests/host/pty_pair.h"

namespace {

// Standard output on `fd` for the test's life, and the environment's
// COLUMNS and LINES as the test sets them; both put back after.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int fd) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    ::dup2(fd, 1);
    for (int i = 0; i < 2; ++i)
      if (const char* v = std::getenv(kNames[i])) env_[i] = v;
  }
  ~StandardOutputOn() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    for (int i = 0; i < 2; ++i) setEnv(kNames[i], env_[i] ? env_[i]->c_str() : nullptr);
  }
  static void setEnv(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }

 private:
  static constexpr const char* kNames[2] = {"COLUMNS", "LINES"};
  int saved_ = -1;
  std::optional<std::string> env_[2];
};

struct Window {
  const char* name;
  unsigned short columns, rows;  // what the window says; 0: nothing
  const char* envColumns;        // $COLUMNS, $LINES (null: unset)
  const char* envLines;
  int screenRows;                // what the way out moves to
  int viewColumns, viewRows;     // what the field view draws for
};

TEST(TerminalSize, OneWindowQueryForTheWayOutAndTheFieldView) {
  const Window cases[] = {
      {"a window of 100 x 40", 100, 40, nullptr, nullptr, 40, 100, 40},
      {"the window before the environment", 100, 40, "132", "50", 40, 100, 40},
      {"rows without columns", 0, 30, nullptr, nullptr, 30, 80, 25},
      {"rows without columns, the environment's size", 0, 30, "132", "50", 30, 132, 50},
      {"a window that says nothing", 0, 0, nullptr, nullptr, 25, 80, 25},
      {"nothing but the environment's", 0, 0, "120", "oops", 25, 120, 25},
  };
  host_test::PtyPair pty;
  ASSERT_TRUE(pty.open());
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  for (const Window& c : cases) {
    SCOPED_TRACE(c.name);
    winsize size{};
    size.ws_col = c.columns;
    size.ws_row = c.rows;
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
    int windowColumns = -1, windowRows = -1, columns = -1, rows = -1, screen = -1;
    bool asked = false;
    {
      StandardOutputOn out(slave);
      StandardOutputOn::setEnv("COLUMNS", c.envColumns);
      StandardOutputOn::setEnv("LINES", c.envLines);
      asked = host::windowSize(windowColumns, windowRows);
      screen = host::screenRows();
      host::terminalSize(columns, rows);
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(windowColumns, c.columns);
    EXPECT_EQ(windowRows, c.rows);
    EXPECT_EQ(screen, c.screenRows);
    EXPECT_EQ(columns, c.viewColumns);
    EXPECT_EQ(rows, c.viewRows);
  }
  ::close(slave);
}

TEST(TerminalSize, AStandardOutputThatIsNoTerminalHasNoWindow) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int windowColumns = -1, windowRows = -1, columns = -1, rows = -1, screen = -1;
  bool asked = true;
  {
    StandardOutputOn out(fds[1]);
    StandardOutputOn::setEnv("COLUMNS", nullptr);
    StandardOutputOn::setEnv("LINES", "60");
    asked = host::windowSize(windowColumns, windowRows);
    screen = host::screenRows();
    host::terminalSize(columns, rows);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(asked);
  EXPECT_EQ(windowColumns, -1);  // left alone
  EXPECT_EQ(windowRows, -1);
  EXPECT_EQ(screen, 0);  // no terminal: nowhere to move to
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 60);
}

}  // namespace
