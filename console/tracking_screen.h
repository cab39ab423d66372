// The tracking run's screen: the lines above its fixed rows (the header)
// and the rows themselves, kept so that the screen can be drawn again whole
// (after the program was stopped and continued, after the window was
// resized), and laid out for the window they are drawn on.
//
// On a window of 80 x 25 or more the header stands from row 3 down and the
// rows at column 10 of rows 12 to 22, as on the PC's screen, byte for byte.
// On a smaller window (down to 40 x 12) no line is drawn over another: the
// first row says the window is smaller than the screen, each line keeps a
// row of its own (the PC's rows where the window has them all, packed
// otherwise, the blank rows between them given back while room is left,
// and the lines that matter least left out when rows are too few), a
// window narrower than 80 columns has the rows from column 1, and every
// line is cut at the window's last column, never wrapped, nor does any
// write go below the window's last row. Below 40 x 12 one line says the
// window is too small, and the run goes on without drawing its rows.
//
//   TrackingScreen screen(state.services.window);
//   screen.addRow(12, 0);                   // the rows, and how much each matters
//   screen.say("\n\nComet Tracking in Progress..\n", 8);
//   screen.draw();                          // cleared, laid out for the window
//   screen.show(12, "Step Interval Time(sec): ...");
//   screen.refit();                         // once a second: drawn again if resized
#pragma once

#include <string>
#include <vector>

namespace console {

class TerminalWindow;

// The PC's screen, which the run's rows were placed on.
constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 25;
// The smallest window the run's screen is laid out for: the four rows that
// matter most and the line saying the window is small, each on a row of
// its own, and enough of each row to read.
constexpr int kSmallestColumns = 40;
constexpr int kSmallestRows = 12;

// Both fit within 40 columns.
constexpr const char* kSmallWindowNotice = "Window smaller than the 80 x 25 screen";
constexpr const char* kTooSmallWindowNotice = "Window too small: 40 x 12 at least";

// A line of the screen: where the PC's screen has it (from 1), and its rank
// (0 matters most), by which lines are kept when the window has too few rows
// for all of them.
struct ScreenLine {
  int row = 1;
  int column = 1;
  int rank = 0;
};

// Where a line is drawn: row 0 when there is no room for it; `width` the
// columns it may take from `column`, 0 for as many as it has.
struct LinePlace {
  int row = 0;
  int column = 1;
  int width = 0;
};

enum class WindowFit {
  kWhole,     // 80 x 25 or more: the PC's screen as it was
  kSmall,     // laid out to the window, the notice on row 1
  kTooSmall,  // the notice alone
};

struct ScreenLayout {
  WindowFit fit = WindowFit::kWhole;
  int columns = kScreenWidth;
  int rows = kScreenHeight;
  std::vector<LinePlace> places;  // one for each line, in the order given
  LinePlace notice;               // the line saying the window is small or too small
  int lastRow = 0;                // the lowest row drawn on
};

// The layout of `lines` (in any order) on a window of `columns` x `rows`.
ScreenLayout layOutScreen(const std::vector<ScreenLine>& lines, int columns, int rows);

// `text` as it is drawn at `place`: cut at its width.
std::string cutToPlace(const std::string& text, const LinePlace& place);

class TrackingScreen {
 public:
  // The column the fixed rows are written from on the PC's screen.
  static constexpr int kColumn = 10;

  // `window` may be null: the screen is then the PC's, 80 x 25.
  explicit TrackingScreen(TerminalWindow* window) : window_(window) {}

  // A fixed row of the run, written from column 10, and its rank.
  void addRow(int row, int rank);
  // A line of the header, with the line breaks before it that the PC's
  // screen had, and its rank; drawn by draw().
  void say(const std::string& line, int rank);
  // Clears the screen and draws the header and every row's text, laid out
  // for the window as it is now.
  void draw();
  // Draws the screen again when the window's size has changed since it was
  // last drawn; true when it did.
  bool refit();
  // The row's text from `column`, then `tail` (a bell, a line break). A
  // row written from another column is one being blanked. A row not added
  // is written where asked on the PC's screen, and in a smaller window
  // added as the one that matters least, the screen drawn again.
  void show(int row, const std::string& text, const char* tail = "", int column = kColumn);
  // The row what follows the run is written below: `wholeRow` on the PC's
  // screen, the lowest row drawn on in a smaller window.
  int below(int wholeRow) const;
  const ScreenLayout& layout() const { return layout_; }

 private:
  struct Row {
    int row;
    int rank;
    std::string text;  // bells left out; empty for a row not shown or blanked
  };
  struct HeaderLine {
    int row;
    int rank;
    std::string text;
  };
  void layOut();
  const LinePlace* placeOf(int row) const;

  TerminalWindow* window_;
  std::vector<Row> rows_;
  std::vector<HeaderLine> lines_;
  std::string header_;  // the header as the PC's screen printed it
  int nextHeaderRow_ = 1;
  ScreenLayout layout_;
  bool laidOut_ = false;
};

}  // namespace console
