#include "host/terminal/terminal_field_view.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "console/orientation.h"
#include "host/records/snap.h"
#include "host/terminal/terminal.h"
#include "pc/text_console.h"
#include "pc/machine.h"

namespace host {

namespace {

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 25;
// The figures line and the command line below the picture.
constexpr int kRowsBelowPicture = 2;

// The greys of the 256-colour palette from black to white: 16 (black),
// the ramp 232-255, 231 (white).
constexpr int kGreyLevels = 26;
int greyColour(int level) { return level == 0 ? 16 : level == kGreyLevels - 1 ? 231 : 231 + level; }

constexpr char kAsciiShades[] = " .,:-=oO#%";
constexpr int kAsciiLevels = sizeof kAsciiShades - 1;

constexpr const char* kUpperHalfBlock = "\u2580";
constexpr int kReferenceColour = 46;  // green
constexpr int kBrightestColour = 196; // red
constexpr int kBothColour = 226;      // yellow
constexpr int kCompassColour = 51;    // cyan

bool containsNoCase(const std::string& text, const char* word) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

const char* envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The picture's dark end: its median value, the sky as drawn (scaling
// down keeps each block's brightest pixel, which lifts the sky's noise).
int medianOf(const std::vector<int>& picture) {
  long counts[256] = {};
  for (int v : picture) ++counts[v];
  long seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[v];
    if (seen * 2 >= static_cast<long>(picture.size())) return v;
  }
  return 255;
}

// The chip's pixels a picture pixel covers along one axis: [first, end).
int firstCovered(int index, int chipSize, int pictureSize) { return index * chipSize / pictureSize; }
int endCovered(int index, int chipSize, int pictureSize) {
  return std::max(firstCovered(index, chipSize, pictureSize) + 1, (index + 1) * chipSize / pictureSize);
}
// The first picture pixel that covers chip pixel `at`.
int pictureIndexOf(int at, int chipSize, int pictureSize) {
  for (int i = 0; i < pictureSize; ++i)
    if (at < endCovered(i, chipSize, pictureSize)) return i;
  return pictureSize - 1;
}

// The cells of the two marks, looked up once per picture.
struct MarkCells {
  int referenceColumn = -1, referenceRow = -1;
  int brightestColumn = -1, brightestRow = -1;
};

MarkCells markCells(const FieldMarks& marks, int width, int pictureRows) {
  MarkCells cells;
  if (marks.referenceKnown && marks.reference.x < guider::kChipColumns &&
      marks.reference.y < guider::kChipLines) {
    cells.referenceColumn = pictureIndexOf(marks.reference.x, guider::kChipColumns, width);
    cells.referenceRow = pictureIndexOf(marks.reference.y, guider::kChipLines, pictureRows) / 2;
  }
  cells.brightestColumn = pictureIndexOf(marks.brightest.x, guider::kChipColumns, width);
  cells.brightestRow = pictureIndexOf(marks.brightest.y, guider::kChipLines, pictureRows) / 2;
  return cells;
}

// A cell's mark, or 0.
char markAt(const FieldMarks& marks, const MarkCells& cells, int column, int row, int width, int cellRows) {
  const bool reference = cells.referenceColumn == column && cells.referenceRow == row;
  const bool brightest = cells.brightestColumn == column && cells.brightestRow == row;
  if (reference && brightest) return '@';
  if (reference) return '+';
  if (brightest) return '*';
  // N and E at the middle of the edges they lie toward.
  console::orientation::ChipDirections d = console::orientation::chipDirections(marks.orientation);
  if (d.northY != 0 && column == width / 2 && row == (d.northY > 0 ? cellRows - 1 : 0)) return 'N';
  if (d.eastX != 0 && row == cellRows / 2 && column == (d.eastX > 0 ? width - 1 : 0)) return 'E';
  return 0;
}

int markColour(char mark) {
  switch (mark) {
    case '+': return kReferenceColour;
    case '*': return kBrightestColour;
    case '@': return kBothColour;
    default: return kCompassColour;
  }
}

}  // namespace

FieldTerminal currentFieldTerminal() {
  FieldTerminal t;
  t.isTerminal = ::isatty(1) == 1;
  t.term = envOr("TERM");
  t.colorTerm = envOr("COLORTERM");
  // The locale's character set as the C library would take it.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (*envOr(name)) {
      t.locale = envOr(name);
      break;
    }
  }
  return t;
}

FieldStyle fieldStyleFor(const FieldTerminal& t) {
  if (!t.isTerminal || t.term.empty() || t.term == "dumb") return FieldStyle::kAscii;
  bool colours = !t.colorTerm.empty() || t.term.find("256color") != std::string::npos ||
                 t.term.find("truecolor") != std::string::npos;
  bool utf8 = containsNoCase(t.locale, "utf-8") || containsNoCase(t.locale, "utf8");
  return colours && utf8 ? FieldStyle::kBlocks : FieldStyle::kAscii;
}

guider::StarPoint brightestPixel(const std::uint8_t* frame) {
  int best = 0;
  for (int i = 1; i < guider::kImageBytes; ++i)
    if (frame[i] > frame[best]) best = i;
  return guider::StarPoint{static_cast<std::uint8_t>(best % guider::kChipColumns),
                           static_cast<std::uint8_t>(best / guider::kChipColumns), frame[best]};
}

std::string renderField(const std::uint8_t* frame, const FieldMarks& marks, int columns, int rows, FieldStyle style) {
  // Square pixels: a cell is one pixel wide and two high.
  const int availableRows = std::max(1, rows - kRowsBelowPicture);
  // At most a cell per chip pixel across: a larger picture would only
  // repeat pixels, and a terminal (or COLUMNS and LINES) of any size then
  // costs no more than the chip's own 192 x 165.
  const double scale = std::min({static_cast<double>(std::max(1, columns)) / guider::kChipColumns,
                                 2.0 * availableRows / guider::kChipLines, 1.0});
  const int width = std::max(1, static_cast<int>(std::floor(guider::kChipColumns * scale + 1e-9)));
  const int pictureRows = std::max(1, static_cast<int>(std::floor(guider::kChipLines * scale + 1e-9)));
  const int cellRows = (pictureRows + 1) / 2;

  // Each picture pixel is the brightest of the chip's pixels it covers.
  std::vector<int> picture(static_cast<std::size_t>(width) * pictureRows);
  for (int v = 0; v < pictureRows; ++v) {
    int y0 = firstCovered(v, guider::kChipLines, pictureRows),
        y1 = endCovered(v, guider::kChipLines, pictureRows);
    for (int u = 0; u < width; ++u) {
      int x0 = firstCovered(u, guider::kChipColumns, width), x1 = endCovered(u, guider::kChipColumns, width);
      int best = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          best = std::max(best, static_cast<int>(frame[y * guider::kChipColumns + x]));
      picture[static_cast<std::size_t>(v) * width + u] = best;
    }
  }
  const int dark = medianOf(picture);
  const int bright = brightestPixel(frame).value;
  const int levels = style == FieldStyle::kBlocks ? kGreyLevels : kAsciiLevels;
  auto level = [&](int value) {
    if (bright <= dark) return 0;
    double t = std::clamp(static_cast<double>(value - dark) / (bright - dark), 0.0, 1.0);
    return static_cast<int>(std::lround(std::sqrt(t) * (levels - 1)));
  };

  const MarkCells cells = markCells(marks, width, pictureRows);
  std::string out;
  char sgr[48];
  for (int row = 0; row < cellRows; ++row) {
    int lastFg = -1, lastBg = -1;
    for (int column = 0; column < width; ++column) {
      const int upper = picture[static_cast<std::size_t>(2 * row) * width + column];
      const bool hasLower = 2 * row + 1 < pictureRows;
      const int lower = hasLower ? picture[static_cast<std::size_t>(2 * row + 1) * width + column] : 0;
      const char mark = markAt(marks, cells, column, row, width, cellRows);
      if (style == FieldStyle::kAscii) {
        out += mark ? mark : kAsciiShades[level(std::max(upper, hasLower ? lower : 0))];
        continue;
      }
      // -2: the terminal's own background, under a last half row.
      int fg = mark ? markColour(mark) : greyColour(level(upper));
      int bg = hasLower ? greyColour(level(lower)) : -2;
      if (mark && !hasLower) bg = -2;
      if (fg != lastFg || bg != lastBg) {
        if (bg == -2)
          std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%d;49m", fg);
        else
          std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%d;48;5;%dm", fg, bg);
        out += sgr;
        lastFg = fg;
        lastBg = bg;
      }
      if (mark)
        out += mark;
      else
        out += kUpperHalfBlock;
    }
    if (style == FieldStyle::kBlocks) out += "\x1b[0m";
    out += "\n";
  }

  char figures[160];
  int n = std::snprintf(figures, sizeof figures, "Brightest pixel %d at X:%d, Y:%d", marks.brightest.value,
                        marks.brightest.x, marks.brightest.y);
  if (marks.referenceKnown)
    n += std::snprintf(figures + n, sizeof figures - n, "  Reference X:%d, Y:%d", marks.reference.x,
                       marks.reference.y);
  else
    n += std::snprintf(figures + n, sizeof figures - n, "  Reference not read");
  if (!console::orientation::isKnown(marks.orientation))
    n += std::snprintf(figures + n, sizeof figures - n, "  No N/E: orientation %d", marks.orientation);
  std::snprintf(figures + n, sizeof figures - n, "  (any key)\n");
  out += figures;
  return out;
}

void terminalSize(int& columns, int& rows) {
  int windowColumns = 0, windowRows = 0;
  if (windowSize(windowColumns, windowRows) && windowColumns > 0 && windowRows > 0) {
    columns = windowColumns;
    rows = windowRows;
    return;
  }
  columns = std::atoi(envOr("COLUMNS"));
  rows = std::atoi(envOr("LINES"));
  if (columns <= 0) columns = kFallbackColumns;
  if (rows <= 0) rows = kFallbackRows;
}

void TerminalFieldViewer::viewField(guider::St4Guider& guider, std::int16_t orientation) {
  pc::printOut("Field view: exposing %.2f s, then the download (any key stops it)...\n", exposure_);
  FrameTaking taking;
  taking.showProgress = progress_;
  taking.stop = [] { return pc::keyHit(); };
  guider::FrameFacts facts;
  // --exposure refuses a time the camera cannot count; one that came
  // another way is refused here in the same words, before anything is sent.
  const std::uint16_t hundredths = guider::exposureHundredths(exposure_);
  const guider::FrameResult result =
      hundredths == 0 ? guider::FrameResult::refused : takeFrameShown(guider, hundredths, taking, facts);
  if (result != guider::FrameResult::ok) {
    if (result == guider::FrameResult::stopped) {
      if (pc::getKey() == 0) pc::getKey();  // the key that stopped it is no command
      pc::printOut("--> download stopped, no picture.\n");
    } else if (result == guider::FrameResult::noAnswer) {
      pc::printOut("camera not answering\n");
    } else {
      pc::printOut("--> no picture: %s.\n", frameFailure(result, facts).c_str());
    }
    // A key pressed while the last tries failed was meant to stop the
    // download: it is no command either.
    if (result != guider::FrameResult::stopped && pc::keyHit() && pc::getKey() == 0) pc::getKey();
    return;
  }

  FieldMarks marks;
  marks.brightest = brightestPixel(guider.imageBuffer());
  marks.orientation = orientation;
  if (const std::optional<guider::StarPoint> reference = guider.readGuideStar()) {
    marks.referenceKnown = true;
    marks.reference = *reference;
  }

  int columns = columns_, rows = rows_;
  FieldStyle style = style_;
  if (!fixed_) {
    terminalSize(columns, rows);
    style = fieldStyleFor(currentFieldTerminal());
  }
  std::string picture = renderField(guider.imageBuffer(), marks, columns, rows, style);
  pc::clearScreen();
  pc::Machine::current().console().write(false, picture);
  int key = pc::getKey();
  if (key == 0) pc::getKey();  // an extended key's second code
}

}  // namespace host
