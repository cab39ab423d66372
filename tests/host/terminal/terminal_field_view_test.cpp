// V, the field view: the picture drawn for a known frame (blocks, marks,
// compass, figures, the ASCII fallback), the choice between the two, and
// V on the simulated camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/field_view.h"
#include "host/terminal/terminal_field_view.h"
#include "tests/support/rig.h"

using guider::St4Guider;
using host::FieldMarks;
using host::FieldStyle;
using host::FieldTerminal;
using testing_support::Rig;

namespace {

constexpr int kSky = 20;

// A flat sky of 20 with a bright star (250) at 100,50 and a faint one (120)
// at 30,31: the faint one in the lower half of its cell.
std::vector<std::uint8_t> fixtureFrame() {
  std::vector<std::uint8_t> f(guider::kImageBytes, kSky);
  f[50 * guider::kChipColumns + 100] = 250;
  f[31 * guider::kChipColumns + 30] = 120;
  return f;
}

FieldMarks fixtureMarks(int orientation = 1) {
  FieldMarks m;
  m.brightest = guider::StarPoint{100, 50, 250};
  m.referenceKnown = true;
  m.reference = guider::StarPoint{40, 120, 0};
  m.orientation = orientation;
  return m;
}

struct Cell {
  int fg = -1, bg = -1;  // 256-colour indices; bg -2 = the terminal's own
  std::string glyph;
};

// One drawn line as cells: each SGR sets the colours for the glyphs after it.
std::vector<Cell> cellsOf(const std::string& line) {
  std::vector<Cell> cells;
  int fg = -1, bg = -1;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      std::size_t end = line.find('m', i);
      std::string params = line.substr(i + 2, end - i - 2);
      int f = 0, b = 0;
      if (std::sscanf(params.c_str(), "38;5;%d;48;5;%d", &f, &b) == 2) {
        fg = f, bg = b;
      } else if (std::sscanf(params.c_str(), "38;5;%d;49", &f) == 1) {
        fg = f, bg = -2;
      } else {
        fg = bg = -1;  // the reset at the line's end
      }
      i = end + 1;
      continue;
    }
    std::size_t n = (static_cast<unsigned char>(line[i]) & 0x80) ? 3 : 1;  // U+2580 is three bytes
    cells.push_back({fg, bg, line.substr(i, n)});
    i += n;
  }
  return cells;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

}  // namespace

TEST(FieldView, BlocksAtFullSizeShowEachPixelMarksAndCompass) {
  // 192 x 85: room for the whole chip at one pixel a column, 83 rows of two
  // pixel rows (the last holds line 164 alone), the figures, the command line.
  std::vector<std::uint8_t> frame = fixtureFrame();
  std::string out = host::renderField(frame.data(), fixtureMarks(), 192, 85, FieldStyle::kBlocks);
  std::vector<std::string> lines = linesOf(out);
  ASSERT_EQ(lines.size(), 84u);
  std::vector<std::vector<Cell>> rows;
  for (int r = 0; r < 83; ++r) {
    rows.push_back(cellsOf(lines[r]));
    ASSERT_EQ(rows.back().size(), 192u) << "row " << r;
  }
  const std::string block = "\u2580";
  // The sky is the dark end (the median): black above and below.
  EXPECT_EQ(rows[5][5].glyph, block);
  EXPECT_EQ(rows[5][5].fg, 16);
  EXPECT_EQ(rows[5][5].bg, 16);
  // The faint star, line 31: the lower half of row 15, grey 247 (the
  // square root of 100/230 of the way up the 26 greys).
  EXPECT_EQ(rows[15][30].glyph, block);
  EXPECT_EQ(rows[15][30].fg, 16);
  EXPECT_EQ(rows[15][30].bg, 247);
  // The brightest pixel (100,50) and the reference (40,120), marked.
  EXPECT_EQ(rows[25][100].glyph, "*");
  EXPECT_EQ(rows[25][100].fg, 196);
  EXPECT_EQ(rows[60][40].glyph, "+");
  EXPECT_EQ(rows[60][40].fg, 46);
  // Orientation 1: north toward larger y (the bottom), east toward larger x (the right).
  EXPECT_EQ(rows[82][96].glyph, "N");
  EXPECT_EQ(rows[41][191].glyph, "E");
  // Line 164 has no partner: the terminal's own background below it.
  EXPECT_EQ(rows[82][5].bg, -2);
  EXPECT_EQ(lines[83], "Brightest pixel 250 at X:100, Y:50  Reference X:40, Y:120  (any key)");
}

TEST(FieldView, TheCompassFollowsTheOrientationCode) {
  struct Case {
    int orientation;
    int northRow, eastColumn;  // -1: not drawn
  };
  std::vector<std::uint8_t> frame = fixtureFrame();
  for (Case c : {Case{1, 82, 191}, Case{2, 82, 0}, Case{3, 0, 191}, Case{4, 0, 0}, Case{0, -1, -1}}) {
    SCOPED_TRACE(c.orientation);
    std::vector<std::string> lines =
        linesOf(host::renderField(frame.data(), fixtureMarks(c.orientation), 192, 85, FieldStyle::kAscii));
    int n = 0, e = 0;
    for (int r = 0; r < 83; ++r)
      for (int col = 0; col < 192; ++col) {
        if (lines[r][col] == 'N') {
          ++n;
          EXPECT_EQ(r, c.northRow);
          EXPECT_EQ(col, 96);
        }
        if (lines[r][col] == 'E') {
          ++e;
          EXPECT_EQ(r, 41);
          EXPECT_EQ(col, c.eastColumn);
        }
      }
    EXPECT_EQ(n, c.northRow < 0 ? 0 : 1);
    EXPECT_EQ(e, c.eastColumn < 0 ? 0 : 1);
    if (c.northRow < 0) {
      EXPECT_NE(lines[83].find("No N/E: orientation 0"), std::string::npos) << lines[83];
    }
  }
}

TEST(FieldView, AsciiShadesWithTheSameMarksAndNoEscapes) {
  std::vector<std::uint8_t> frame = fixtureFrame();
  FieldMarks marks = fixtureMarks();
  marks.referenceKnown = false;
  std::string out = host::renderField(frame.data(), marks, 192, 85, FieldStyle::kAscii);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  std::vector<std::string> lines = linesOf(out);
  ASSERT_EQ(lines.size(), 84u);
  EXPECT_EQ(lines[5], std::string(192, ' '));  // the sky
  EXPECT_EQ(lines[15][30], 'o');               // the faint star, 7th of 10 shades
  EXPECT_EQ(lines[25][100], '*');
  EXPECT_EQ(lines[60][40], ' ');               // a reference not read is not drawn
  EXPECT_EQ(lines[83], "Brightest pixel 250 at X:100, Y:50  Reference not read  (any key)");
}

TEST(FieldView, ScaledToAnEightyByTwentyFiveScreen) {
  std::vector<std::uint8_t> frame = fixtureFrame();
  std::vector<std::string> lines =
      linesOf(host::renderField(frame.data(), fixtureMarks(), 80, 25, FieldStyle::kAscii));
  // 23 rows above the figures and the command line: 46 pixel rows, so 53
  // columns keep the pixels square.
  ASSERT_EQ(lines.size(), 24u);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(lines[r].size(), 53u);
  // Scaling keeps each block's brightest pixel: the faint star still shows.
  int stars = 0, found = 0;
  for (int r = 0; r < 23; ++r)
    for (int c = 0; c < 53; ++c) {
      if (lines[r][c] == 'o') ++stars;
      if (lines[r][c] == '*') {
        ++found;
        EXPECT_NEAR(c, 100 * 53 / 192.0, 1.0);
        EXPECT_NEAR(r, 50 * 46 / 165.0 / 2, 1.0);
      }
    }
  EXPECT_EQ(stars, 1);
  EXPECT_EQ(found, 1);
}

// A terminal of any size (or COLUMNS and LINES of any size with standard
// output not a terminal) gets at most the chip's own 192 x 165 pixels:
// more would only repeat them.
TEST(FieldView, NoLargerThanTheChipOnAHugeScreen) {
  std::vector<std::uint8_t> frame = fixtureFrame();
  const std::string full = host::renderField(frame.data(), fixtureMarks(), 192, 85, FieldStyle::kAscii);
  for (int size : {193, 400, 5000, 100000, 2147483647}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(host::renderField(frame.data(), fixtureMarks(), size, size, FieldStyle::kAscii), full);
  }
  std::vector<std::string> lines = linesOf(full);
  ASSERT_EQ(lines.size(), 84u);  // 83 rows of two pixel lines, then the figures
  for (int r = 0; r < 83; ++r) EXPECT_EQ(lines[r].size(), 192u);
}

TEST(FieldView, BlocksOnlyWhereTheTerminalShowsThem) {
  struct Case {
    FieldTerminal terminal;
    FieldStyle style;
  };
  const Case cases[] = {
      {{true, "xterm-256color", "", "en_GB.UTF-8"}, FieldStyle::kBlocks},
      {{true, "tmux-256color", "", "C.utf8"}, FieldStyle::kBlocks},
      {{true, "xterm", "truecolor", "en_US.UTF-8"}, FieldStyle::kBlocks},
      {{true, "xterm-truecolor", "", "de_DE.UTF-8"}, FieldStyle::kBlocks},
      {{true, "xterm", "", "en_US.UTF-8"}, FieldStyle::kAscii},          // no 256 colours said
      {{true, "dumb", "truecolor", "en_US.UTF-8"}, FieldStyle::kAscii},
      {{true, "", "truecolor", "en_US.UTF-8"}, FieldStyle::kAscii},      // no TERM at all
      {{true, "xterm-256color", "", "en_US.ISO-8859-1"}, FieldStyle::kAscii},
      {{true, "xterm-256color", "", ""}, FieldStyle::kAscii},            // the C locale
      {{false, "xterm-256color", "truecolor", "en_US.UTF-8"}, FieldStyle::kAscii},  // a pipe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal.term + " / " + c.terminal.colorTerm + " / " + c.terminal.locale);
    EXPECT_EQ(host::fieldStyleFor(c.terminal), c.style);
  }
}

// ---- V on the simulated camera ----------------------------------------------------

namespace {

// The viewer on a fixed 192 x 85 block screen, lent to V by pressV.
struct ViewerOnScreen {
  host::TerminalFieldViewer viewer{1.0};
  ViewerOnScreen() {
    viewer.setScreen(192, 85, FieldStyle::kBlocks);
  }
};

// V through the command table, at 0 s; `keys` typed later.
void pressV(ViewerOnScreen& screen, Rig& rig, St4Guider& guider, double keysAt, const std::string& keys) {
  rig.keys().typeAt(0, "v");
  rig.keys().typeAt(keysAt, keys);
  console::ConsoleState state;
  state.guider = &guider;
  guider.orientation = 1;
  state.services.fieldViewer = &screen.viewer;
  ASSERT_EQ(pc::getKey(), 'v');
  ASSERT_TRUE(console::dispatchCommand(state, 'V'));
}

}  // namespace

TEST(FieldViewSession, DrawsTheFrameTheCameraTookAndLeavesTheLineSlow) {
  Rig rig;
  ViewerOnScreen screen;
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  rig.clearOutput();
  pressV(screen, rig, *g, 60.0, "x");  // well after the exposure and the download
  // The frame as the camera took it, drawn with its marks: the reference is
  // where the camera's guiding started, the guide star's place.
  std::vector<std::uint8_t> frame = rig.sim().camera().frame();
  ASSERT_EQ(frame.size(), static_cast<std::size_t>(guider::kImageBytes));
  FieldMarks marks;
  marks.brightest = host::brightestPixel(frame.data());
  marks.referenceKnown = true;
  marks.reference = guider::StarPoint{96, 82, 0};
  marks.orientation = 1;
  std::string expected = host::renderField(frame.data(), marks, 192, 85, FieldStyle::kBlocks);
  EXPECT_EQ(rig.outAfterClear(), expected);
  EXPECT_NEAR(marks.brightest.x, 96, 1);
  EXPECT_NEAR(marks.brightest.y, 82, 1);
  EXPECT_EQ(rig.sim().ownSettings().baud, 9600);
  EXPECT_EQ(rig.machine().uart().settings().baud, 9600);
  EXPECT_FALSE(pc::keyHit());  // the key that ended the view was taken
  St4Guider::destroy(g);
}

TEST(FieldViewSession, AKeyDuringTheDownloadStopsItWithNoPicture) {
  Rig rig;
  ViewerOnScreen screen;
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  rig.clearOutput();
  // The exposure ends about a second in; the download takes some 6 s more.
  pressV(screen, rig, *g, 3.0, "g");
  EXPECT_NE(rig.out().find("--> download stopped, no picture.\n"), std::string::npos) << rig.out();
  EXPECT_EQ(rig.out().find("Brightest pixel"), std::string::npos);
  EXPECT_EQ(rig.sim().ownSettings().baud, 9600);
  EXPECT_EQ(rig.machine().uart().settings().baud, 9600);
  EXPECT_FALSE(pc::keyHit());  // the g was the view's, not a command
  St4Guider::destroy(g);
}

// The camera gone 3 s in, amid the download: a key while its lines are
// asked again and time out is the stop all the same, and no command.
TEST(FieldViewSession, AKeyWhileTheDownloadRetriesStopsItToo) {
  for (double keyAt : {4.0, 5.0, 6.0, 7.0, 9.0}) {
    SCOPED_TRACE(keyAt);
    Rig rig;
    ViewerOnScreen screen;
    St4Guider* g = St4Guider::create();
    ASSERT_NE(g, nullptr);
    rig.clearOutput();
    rig.clock().at(rig.clock().now() + 3.0, [&] { rig.machine().detachCom1(); });
    pressV(screen, rig, *g, keyAt, "g");
    EXPECT_NE(rig.out().find("--> download stopped, no picture.\n"), std::string::npos) << rig.out();
    EXPECT_EQ(rig.out().find("gave up"), std::string::npos) << rig.out();
    EXPECT_FALSE(pc::keyHit());  // the g was the view's, not a command
    St4Guider::destroy(g);
  }
}

TEST(FieldViewSession, ASilentCameraGetsNoPicture) {
  st4sim::SimConfig silent;
  silent.silent = true;
  Rig rig(silent);
  ViewerOnScreen screen;
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  rig.clearOutput();
  pressV(screen, rig, *g, 60.0, "");
  EXPECT_EQ(rig.out(),
            "Field view: exposing 1.00 s, then the download (any key stops it)...\n"
            "camera not answering\n");
  EXPECT_EQ(rig.machine().uart().settings().baud, 9600);
  St4Guider::destroy(g);
}

TEST(FieldViewSession, WithoutAViewerVSaysSo) {
  Rig rig;
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  rig.clearOutput();
  rig.clearWire();
  console::ConsoleState state;
  state.guider = g;
  ASSERT_TRUE(console::dispatchCommand(state, 'V'));
  EXPECT_EQ(rig.out(), "--> no field view on this screen.\n");
  EXPECT_TRUE(rig.sent().empty());
  St4Guider::destroy(g);
}
