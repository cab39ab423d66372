/*
 * Renders terminal output into a grid of characters, so that a test can ask what a row shows.
 * feed() interprets the text and moves a cursor that put() and lineFeed() share. The cursor counts
 * from zero, while row() and the cursor-position sequence count from one.
 */
#include "tests/support/text_screen.h"

#include <cstdlib>

namespace testing_support {

TextScreen::TextScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows), std::string(columns, ' ')) {}

// Also returns to column 0, so "\n" needs no "\r". On the bottom row the cursor stays and the
// screen scrolls: the top line is dropped and a blank one added.
void TextScreen::lineFeed() {
  column_ = 0;
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, ' ');
}

void TextScreen::put(char c) {
  // Wrapping waits for the next character, so a line that exactly fills the row and then a "\n"
  // moves down one row, not two.
  if (column_ >= columns_) lineFeed();
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
  ++column_;
}

void TextScreen::feed(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      // A sequence left unfinished at the end of the text is dropped; nothing of it carries over
      // to the next call.
      if (end >= text.size()) break;
      std::string args = text.substr(i + 2, end - i - 2);
      char final = text[end];
      if (final == 'H' || final == 'f') {
        int r = 1, col = 1;
        std::size_t semi = args.find(';');
        if (!args.empty()) r = std::atoi(args.substr(0, semi).c_str());
        if (semi != std::string::npos) col = std::atoi(args.substr(semi + 1).c_str());
        // Clamped to the screen: on 24 rows, 99 gives row_ 23, and 0 or an empty number gives row_
        // 0.
        row_ = (r < 1 ? 1 : (r > rows_ ? rows_ : r)) - 1;
        column_ = (col < 1 ? 1 : (col > columns_ ? columns_ : col)) - 1;
      } else if (final == 'J' && args == "2") {
        for (std::string& line : cells_) line.assign(static_cast<std::size_t>(columns_), ' ');
      } else if (final == 'K') {
        std::string& line = cells_[static_cast<std::size_t>(row_)];
        for (int k = column_; k < columns_; ++k) line[static_cast<std::size_t>(k)] = ' ';
      }
      i = end;
    } else if (c == '\n') {
      lineFeed();
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\a' || c == '\x1b') {
      // nothing to see
    } else {
      put(c);
    }
  }
}

std::string TextScreen::row(int number) const {
  if (number < 1 || number > rows_) return "";
  std::string line = cells_[static_cast<std::size_t>(number - 1)];
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace testing_support
