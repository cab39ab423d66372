// A text screen that draws what the program writes to it, the way the
// operator's terminal would: cursor moves (ESC [ row ; col H), clear
// screen (ESC [ 2 J), line breaks (to the next row's first column,
// scrolling at the bottom), carriage returns; bells and other escape
// sequences leave nothing. For tests of what stays on the screen.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TextScreen {
 public:
  TextScreen(int columns, int rows);
  void feed(const std::string& text);
  // Row 1 to rows, trailing blanks taken off.
  std::string row(int number) const;
  int cursorRow() const { return row_ + 1; }
  int cursorColumn() const { return column_ + 1; }

 private:
  void put(char c);
  void lineFeed();
  int columns_, rows_;
  int row_ = 0, column_ = 0;
  std::vector<std::string> cells_;
};

}  // namespace testing_support
