#include "console/tracking_screen.h"

#include <algorithm>
#include <numeric>

#include "console/terminal_window.h"
#include "pc/text_console.h"

namespace console {

ScreenLayout layOutScreen(const std::vector<ScreenLine>& lines, int columns, int rows) {
  ScreenLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  layout.places.resize(lines.size());
  if (columns >= kScreenWidth && rows >= kScreenHeight) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      layout.places[i] = LinePlace{lines[i].row, lines[i].column, 0};
      layout.lastRow = std::max(layout.lastRow, lines[i].row);
    }
    return layout;
  }
  layout.notice = LinePlace{1, 1, std::max(columns, 0)};
  layout.lastRow = 1;
  if (columns < kSmallestColumns || rows < kSmallestRows) {
    layout.fit = WindowFit::kTooSmall;
    return layout;
  }
  layout.fit = WindowFit::kSmall;
  // A narrower window than the PC's loses less of each row from column 1.
  auto placed = [&](const ScreenLine& line, int row) {
    const int column = columns >= kScreenWidth ? line.column : 1;
    return LinePlace{row, column, columns - column + 1};
  };
  int maxRow = 0;
  bool rowOneTaken = false;
  for (const ScreenLine& line : lines) {
    maxRow = std::max(maxRow, line.row);
    rowOneTaken = rowOneTaken || line.row == 1;
  }
  if (maxRow <= rows && !rowOneTaken) {
    // Every line where the PC's screen has it; row 1 was always blank.
    for (std::size_t i = 0; i < lines.size(); ++i) layout.places[i] = placed(lines[i], lines[i].row);
    layout.lastRow = std::max(1, maxRow);
    return layout;
  }
  // Packed: the notice on row 1, then the lines that matter most, as many as
  // the other rows hold, in the order the PC's screen has them.
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (lines[a].rank != lines[b].rank) return lines[a].rank < lines[b].rank;
    return lines[a].row < lines[b].row;
  });
  const std::size_t room = static_cast<std::size_t>(rows - 1);
  if (order.size() > room) order.resize(room);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].row < lines[b].row; });
  // The blank rows between lines, given back while rows are left over:
  // first where the PC's screen had two or more (above the fixed rows),
  // then, top to bottom, where it had one.
  std::vector<int> wide(order.size());  // blank rows above each line on the PC's screen
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int above = k == 0 ? 1 : lines[order[k - 1]].row;
    wide[k] = lines[order[k]].row - above - 1;
  }
  std::vector<int> blank(order.size(), 0);
  int spare = rows - 1 - static_cast<int>(order.size());
  for (int least : {2, 1}) {
    for (std::size_t k = 0; k < order.size() && spare > 0; ++k) {
      if (blank[k] == 0 && wide[k] >= least) {
        blank[k] = 1;
        --spare;
      }
    }
  }
  int row = 1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    row += 1 + blank[k];
    layout.places[order[k]] = placed(lines[order[k]], row);
    layout.lastRow = row;
  }
  return layout;
}

std::string cutToPlace(const std::string& text, const LinePlace& place) {
  if (place.width <= 0 || text.size() <= static_cast<std::size_t>(place.width)) return text;
  return text.substr(0, static_cast<std::size_t>(place.width));
}

void TrackingScreen::addRow(int row, int rank) {
  rows_.push_back(Row{row, rank, std::string()});
  laidOut_ = false;
}

void TrackingScreen::say(const std::string& line, int rank) {
  header_ += line;
  std::size_t at = 0;
  while (at < line.size() && line[at] == '\n') {
    ++nextHeaderRow_;
    ++at;
  }
  std::string text = line.substr(at);
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    lines_.push_back(HeaderLine{nextHeaderRow_, rank, text});
    ++nextHeaderRow_;
  } else if (!text.empty()) {
    lines_.push_back(HeaderLine{nextHeaderRow_, rank, text});
  }
  laidOut_ = false;
}

void TrackingScreen::layOut() {
  int columns = kScreenWidth, rows = kScreenHeight;
  int asked = 0, askedRows = 0;
  if (window_ && window_->size(asked, askedRows) && asked > 0 && askedRows > 0) {
    columns = asked;
    rows = askedRows;
  }
  std::vector<ScreenLine> lines;
  for (const HeaderLine& line : lines_) lines.push_back(ScreenLine{line.row, 1, line.rank});
  for (const Row& row : rows_) lines.push_back(ScreenLine{row.row, kColumn, row.rank});
  layout_ = layOutScreen(lines, columns, rows);
  laidOut_ = true;
}

const LinePlace* TrackingScreen::placeOf(int row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].row == row) return &layout_.places[lines_.size() + i];
  }
  return nullptr;
}

void TrackingScreen::draw() {
  layOut();
  pc::clearScreen();
  if (layout_.fit == WindowFit::kWhole) {
    pc::printOut("%s", header_.c_str());
    for (const Row& row : rows_) {
      if (row.text.empty()) continue;
      pc::gotoXY(kColumn, row.row);
      pc::printOut("%s", row.text.c_str());
    }
    return;
  }
  const char* notice = layout_.fit == WindowFit::kSmall ? kSmallWindowNotice : kTooSmallWindowNotice;
  pc::printOut("%s", cutToPlace(notice, layout_.notice).c_str());
  if (layout_.fit == WindowFit::kTooSmall) return;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LinePlace& place = layout_.places[i];
    if (place.row == 0) continue;
    pc::gotoXY(place.column, place.row);
    pc::printOut("%s", cutToPlace(lines_[i].text, place).c_str());
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const LinePlace& place = layout_.places[lines_.size() + i];
    if (place.row == 0 || rows_[i].text.empty()) continue;
    pc::gotoXY(place.column, place.row);
    pc::printOut("%s", cutToPlace(rows_[i].text, place).c_str());
  }
}

bool TrackingScreen::refit() {
  if (!window_) return false;
  int columns = 0, rows = 0;
  if (!window_->size(columns, rows) || columns <= 0 || rows <= 0) {
    columns = kScreenWidth;
    rows = kScreenHeight;
  }
  if (laidOut_ && columns == layout_.columns && rows == layout_.rows) return false;
  draw();
  return true;
}

void TrackingScreen::show(int row, const std::string& text, const char* tail, int column) {
  for (Row& kept : rows_) {
    if (kept.row == row) kept.text = column == kColumn ? text : std::string();
  }
  if (!laidOut_) layOut();
  const LinePlace* place = placeOf(row);
  if (!place && layout_.fit != WindowFit::kWhole) {
    // A row nobody declared: given a place of its own, after every other.
    int rank = 0;
    for (const Row& kept : rows_) rank = std::max(rank, kept.rank + 1);
    for (const HeaderLine& line : lines_) rank = std::max(rank, line.rank + 1);
    addRow(row, rank);
    rows_.back().text = column == kColumn ? text : std::string();
    draw();
    place = placeOf(row);
  }
  if (layout_.fit == WindowFit::kWhole || !place) {
    pc::gotoXY(column, row);
    pc::printOut("%s%s", text.c_str(), tail);
    return;
  }
  // Bells still ring; a line break would move below the window's last row
  // and scroll the screen, where a packed row can stand.
  std::string bells;
  for (const char* c = tail; *c; ++c) {
    if (*c == '\a') bells += '\a';
  }
  if (place->row == 0) {
    pc::printOut("%s", bells.c_str());
    return;
  }
  // A row blanked from column 1 is blanked from the start of its own row.
  LinePlace at = *place;
  if (column != kColumn) {
    at.width += at.column - 1;
    at.column = 1;
  }
  pc::gotoXY(at.column, at.row);
  pc::printOut("%s%s", cutToPlace(text, at).c_str(), bells.c_str());
}

int TrackingScreen::below(int wholeRow) const {
  if (!laidOut_ || layout_.fit == WindowFit::kWhole) return wholeRow;
  return layout_.lastRow;
}

}  // namespace console
