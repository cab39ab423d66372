// The tracking run's screen on windows of every size: on 80 x 25 and
// larger the rows where they always were, byte for byte; on a smaller one
// no line drawn over another, none past the last column nor below the last
// row, the rows that matter most kept, and one line saying the window is
// small; below 40 x 12 that line alone. A window resized during a run is
// drawn again to its new size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal_window.h"
#include "console/tracking_screen.h"
#include "motion/motion.h"
#include "tests/console/console_rig.h"

using console_testing::ConsoleRig;
using console_testing::kStepEveryCycle;

namespace {

constexpr const char* kClear = "\x1b[2J\x1b[H";

// A terminal's window as it draws what the program writes, and what it
// would do wrong with it: a character past the last column (a real
// terminal wraps it onto the next row), a line break on the last row (the
// screen scrolls), a character drawn over one that another line put there.
// A line is what is written from one cursor position (a move, or the start
// of a row after a line break) on; a line written again from where it
// started replaces itself, and blanks take nothing's place.
class WindowModel {
 public:
  WindowModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows), std::string(columns, ' ')),
        owners_(static_cast<std::size_t>(rows), std::vector<int>(static_cast<std::size_t>(columns), -1)) {}

  void feed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
        if (end >= text.size()) break;
        const std::string args = text.substr(i + 2, end - i - 2);
        if (text[end] == 'H') {
          int r = 1, col = 1;
          const std::size_t semi = args.find(';');
          if (!args.empty()) r = std::atoi(args.substr(0, semi).c_str());
          if (semi != std::string::npos) col = std::atoi(args.substr(semi + 1).c_str());
          if (r > rows_ || col > columns_) problems.push_back("a move to " + args + " outside the window");
          row_ = std::min(std::max(r, 1), rows_) - 1;
          column_ = std::min(std::max(col, 1), columns_) - 1;
          owner_ = row_ * 1000 + column_;
        } else if (text[end] == 'J' && args == "2") {
          for (std::string& line : cells_) line.assign(static_cast<std::size_t>(columns_), ' ');
          for (std::vector<int>& line : owners_) line.assign(static_cast<std::size_t>(columns_), -1);
        }
        i = end;
      } else if (c == '\n') {
        if (row_ + 1 < rows_) {
          ++row_;
        } else {
          problems.push_back("a line break on the last row");
          cells_.erase(cells_.begin());
          cells_.emplace_back(columns_, ' ');
          owners_.erase(owners_.begin());
          owners_.emplace_back(static_cast<std::size_t>(columns_), -1);
        }
        column_ = 0;
        owner_ = row_ * 1000;
      } else if (c == '\r') {
        column_ = 0;
        owner_ = row_ * 1000;
      } else if (c != '\a') {
        put(c);
      }
    }
  }

  // Row 1 to rows, trailing blanks taken off.
  std::string row(int number) const {
    std::string line = cells_[static_cast<std::size_t>(number - 1)];
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  // The first row whose text, leading blanks taken off, starts with `start`;
  // 0 for none.
  int rowStartingWith(const std::string& start) const {
    for (int r = 1; r <= rows_; ++r) {
      const std::string line = row(r);
      const std::size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return r;
    }
    return 0;
  }

  std::vector<std::string> problems;

 private:
  void put(char c) {
    if (column_ >= columns_) {
      // Appended, not added: GCC 12's -Wrestrict sees a false overlap in
      // std::string("'") + c + ... when optimising.
      std::string problem = "'";
      problem += c;
      problem += "' past the last column of row ";
      problem += std::to_string(row_ + 1);
      problems.push_back(problem);
      return;
    }
    const std::size_t r = static_cast<std::size_t>(row_), k = static_cast<std::size_t>(column_);
    if (c != ' ' && cells_[r][k] != ' ' && owners_[r][k] != owner_) {
      problems.push_back("'" + std::string(1, c) + "' over '" + std::string(1, cells_[r][k]) + "' at row " +
                         std::to_string(row_ + 1) + ", column " + std::to_string(column_ + 1));
    }
    cells_[r][k] = c;
    owners_[r][k] = c == ' ' ? -1 : owner_;
    ++column_;
  }

  int columns_, rows_;
  int row_ = 0, column_ = 0, owner_ = 0;
  std::vector<std::string> cells_;
  std::vector<std::vector<int>> owners_;
};

// The window the run is drawn on, its size at each moment of the program's
// clock; 0 x 0 when there is none to ask.
class TestWindow : public console::TerminalWindow {
 public:
  std::function<std::pair<int, int>()> sizeNow;
  bool size(int& columns, int& rows) override {
    const auto [c, r] = sizeNow();
    if (c <= 0 || r <= 0) return false;
    columns = c;
    rows = r;
    return true;
  }
};

// The comet's motion worked out as the run goes: once a second along x,
// so that row 22 shows it.
class SteadySource : public motion::Source {
 public:
  bool motionAt(double, motion::Motion& out, std::string&) const override {
    out = motion::fromSpeedAngle(kStepEveryCycle, 90);
    return true;
  }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override { return "orbit: a test comet"; }

 private:
  std::string name_ = "a test comet";
};

// A run of 8.5 s from x 16 toward x 0, one step a second: the guide star's
// row, the edge warning from x 10 on, the time to the edge and the motion.
// `window` null: the program has no window to ask.
std::string runOn(console::TerminalWindow* window, const std::function<void(ConsoleRig&)>& atStart = nullptr) {
  ConsoleRig r;
  SteadySource source;
  r.camera.setGuideStar(16, 82);
  r.setComet(90, kStepEveryCycle);
  r.state.motionSource = &source;
  r.state.services.window = window;
  if (atStart) atStart(r);
  r.rig.keys().typeAt(r.rig.clock().now() + 8.5, "x");
  console::commandTrack(r.state);
  return r.rig.out();
}

// What the run drew, up to its stop message (which may scroll the rows up,
// as any output after a run may).
std::string beforeTheStop(const std::string& out) {
  return out.substr(0, out.find("\n\n Comet Tracking Stopped"));
}

// The rows that matter most, in the order they stand.
const char* const kRowsThatMatter[] = {"Step Interval Time(sec):", "Current GuideStar at: X:", "Edge of chip in",
                                       "Motion "};

TEST(TrackingWindow, EveryWindowShowsTheRowsWithoutOneOverAnother) {
  struct Case {
    int columns, rows;
    bool whole;     // the PC's screen, as it always was
    bool tooSmall;  // the one line saying so
  };
  const Case cases[] = {
      {80, 25, true, false}, {100, 40, true, false}, {80, 20, false, false},
      {40, 12, false, false}, {39, 11, false, true}, {120, 11, false, true},
      {39, 40, false, true},
  };
  const std::string withoutWindow = runOn(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    TestWindow window;
    window.sizeNow = [&] { return std::make_pair(c.columns, c.rows); };
    const std::string out = runOn(&window);
    WindowModel screen(c.columns, c.rows);
    screen.feed(beforeTheStop(out.substr(out.find(kClear))));
    EXPECT_TRUE(screen.problems.empty()) << ::testing::PrintToString(screen.problems);
    if (c.whole) {
      EXPECT_EQ(out, withoutWindow);
      EXPECT_EQ(screen.row(3), "Comet Tracking in Progress..");
      int row = 0;
      for (int at : {12, 14, 20, 22}) {
        EXPECT_EQ(screen.row(at).substr(0, 9 + std::string(kRowsThatMatter[row]).size()),
                  std::string(9, ' ') + kRowsThatMatter[row]);
        ++row;
      }
      EXPECT_EQ(screen.row(16), "         WARNING: within 10 pixels of edge of chip");
      continue;
    }
    if (c.tooSmall) {
      EXPECT_EQ(screen.row(1), std::string(console::kTooSmallWindowNotice).substr(0, c.columns));
      for (int r = 2; r <= c.rows; ++r) EXPECT_EQ(screen.row(r), "") << r;
      // The run went on unseen: it made its steps.
      EXPECT_NE(out.find("Comet Tracking Stopped"), std::string::npos);
      continue;
    }
    EXPECT_EQ(screen.row(1), console::kSmallWindowNotice);
    int above = 1;
    for (const char* start : kRowsThatMatter) {
      const int at = screen.rowStartingWith(std::string(start).substr(0, 20));
      EXPECT_GT(at, above) << start;
      above = at;
    }
    EXPECT_GT(screen.rowStartingWith("WARNING: within 10 pixels"), 0);
    EXPECT_GT(screen.rowStartingWith("Hit any key to stop"), 0);
  }
}

// After the run, the stop message comes below every row the window
// shows, in windows of every size; nothing is written over a row, though
// what was at the top may scroll away.
TEST(TrackingWindow, TheStopComesBelowTheRows) {
  struct Case {
    int columns, rows;
  };
  for (const Case& c : {Case{80, 25}, Case{80, 20}, Case{60, 22}, Case{40, 12}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    TestWindow window;
    window.sizeNow = [&] { return std::make_pair(c.columns, c.rows); };
    const std::string out = runOn(&window);
    WindowModel screen(c.columns, c.rows);
    screen.feed(out.substr(out.find(kClear)));
    for (const std::string& problem : screen.problems) EXPECT_EQ(problem, "a line break on the last row");
    const int stop = screen.rowStartingWith("Comet Tracking Stopped ...");
    ASSERT_GT(stop, 0);
    for (const char* start : kRowsThatMatter) {
      const int at = screen.rowStartingWith(std::string(start).substr(0, 20));
      if (at) {
        EXPECT_LT(at, stop) << start;
      }
    }
    EXPECT_GT(screen.rowStartingWith("Motion "), 0);
  }
}

// Resized during the run: at the next second the whole screen is drawn
// again to the new size, the rows with what they showed, and the rows
// written since go to their places in it; made larger again, the PC's
// screen comes back.
TEST(TrackingWindow, AResizeMidRunDrawsTheScreenAgain) {
  TestWindow window;
  double started = 0;
  const std::string out = runOn(&window, [&](ConsoleRig& r) {
    started = r.rig.clock().now();
    pc::Clock& clock = r.rig.clock();
    window.sizeNow = [&clock, &started] {
      const double t = clock.now() - started;
      if (t < 3.2) return std::make_pair(80, 25);
      if (t < 6.2) return std::make_pair(80, 20);
      return std::make_pair(100, 40);
    };
  });
  std::vector<std::size_t> clears;
  for (std::size_t at = out.find(kClear); at != std::string::npos; at = out.find(kClear, at + 1)) clears.push_back(at);
  ASSERT_EQ(clears.size(), 3u);

  const std::string small = out.substr(clears[1], clears[2] - clears[1]);
  // The guide star's row comes again with the redraw, before the next
  // second's step row.
  const std::size_t star = small.find("Current GuideStar at: X:");
  ASSERT_NE(star, std::string::npos);
  EXPECT_LT(star, small.find("Step Interval", small.find("Step Interval") + 1));
  WindowModel smallScreen(80, 20);
  smallScreen.feed(small);
  EXPECT_TRUE(smallScreen.problems.empty()) << ::testing::PrintToString(smallScreen.problems);
  EXPECT_EQ(smallScreen.row(1), console::kSmallWindowNotice);
  for (const char* start : kRowsThatMatter) EXPECT_GT(smallScreen.rowStartingWith(start), 0) << start;
  EXPECT_GT(smallScreen.rowStartingWith("WARNING: within 10 pixels"), 0);

  WindowModel large(100, 40);
  large.feed(beforeTheStop(out.substr(clears[2])));
  EXPECT_TRUE(large.problems.empty()) << ::testing::PrintToString(large.problems);
  EXPECT_EQ(large.row(1), "");
  EXPECT_EQ(large.row(3), "Comet Tracking in Progress..");
  EXPECT_EQ(large.row(12).rfind("         Step Interval Time(sec):", 0), 0u) << large.row(12);
  EXPECT_EQ(large.row(14).rfind("         Current GuideStar at: X:", 0), 0u) << large.row(14);
  EXPECT_EQ(large.row(16), "         WARNING: within 10 pixels of edge of chip");
  EXPECT_EQ(large.row(22).rfind("         Motion ", 0), 0u) << large.row(22);
}

// A row written that the screen was never told of: on the PC's screen
// where it is asked, in a smaller window on a line of its own below the
// others, the screen drawn again to make room, nothing drawn over.
TEST(TrackingWindow, ARowNotDeclaredGetsALineOfItsOwn) {
  struct Case {
    int columns, rows;
  };
  for (const Case& c : {Case{80, 25}, Case{80, 20}, Case{40, 12}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    ConsoleRig r;
    TestWindow window;
    window.sizeNow = [&] { return std::make_pair(c.columns, c.rows); };
    console::TrackingScreen screen(&window);
    for (int row : {12, 14, 16}) screen.addRow(row, row);
    screen.say("\n\nComet Tracking in Progress..\n", 0);
    screen.draw();
    screen.show(12, "Step Interval Time(sec): 6.1,  Elapsed Time:   0.5   Steps:0");
    screen.show(14, "Current GuideStar at: X: 96, Y: 82", "\a\n");
    screen.show(24, "An undeclared row");
    screen.show(16, "WARNING: within 10 pixels of edge of chip", "\a\n");
    const std::string out = r.rig.out();
    WindowModel model(c.columns, c.rows);
    model.feed(out.substr(out.find(kClear)));
    EXPECT_TRUE(model.problems.empty()) << ::testing::PrintToString(model.problems);
    const int warning = model.rowStartingWith("WARNING: within");
    EXPECT_GT(model.rowStartingWith("Current GuideStar at:"), 0);
    EXPECT_GT(warning, 0);
    if (c.rows >= 25) {
      EXPECT_EQ(model.rowStartingWith("An undeclared row"), 24);
    } else {
      EXPECT_GT(model.rowStartingWith("An undeclared row"), warning);
    }
  }
}

}  // namespace
