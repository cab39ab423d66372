// The field view behind V, on the real terminal: one frame taken as --snap
// takes it (guider/frame.h's takeFrame: exposure, download at 57600, the link
// back at 9600), drawn in the rows above the command line, until a key.
//
// The picture: the chip's 192 x 165 pixels scaled to fit the terminal's
// width and its rows but two (one for the figures, one for the command
// line), square pixels kept. Each character cell holds two pixel rows: the
// upper-half block U+2580 with the upper pixel as its foreground and the
// lower one as its background, in the 24 greys of the 256-colour palette
// (with its black and white at the ends). Scaling down keeps the brightest
// pixel of each block, so no star falls between samples. The greys run
// from the picture's dark end (its median, the sky) to its bright end (the
// frame's brightest pixel), on a square-root curve so that faint stars show.
// Marked on top: the guide-star reference '+', the brightest pixel '*'
// ('@' where the two share a cell), and N and E at the middle of the edges
// north and east lie toward for guider.cfg's orientation code (none for a
// code outside 1-4). Below, one line of figures.
//
// Where the terminal cannot show that (output not a terminal, TERM unset
// or dumb, no 256 colours, a locale that is not UTF-8) the same picture is
// drawn in ten ASCII shades, one character a cell, with the same marks.
#pragma once

#include <cstdint>
#include <string>

#include "console/field_view.h"
#include "guider/st4_guider.h"

namespace host {

enum class FieldStyle {
  kBlocks,  // upper-half blocks in 256-colour greys
  kAscii,   // ten ASCII shades, no escape sequences
};

// What decides the style, as the process finds it.
struct FieldTerminal {
  bool isTerminal = false;  // standard output is a terminal
  std::string term;         // $TERM
  std::string colorTerm;    // $COLORTERM
  std::string locale;       // the first set of $LC_ALL, $LC_CTYPE, $LANG
};
FieldTerminal currentFieldTerminal();
// Blocks when the output is a terminal other than "dumb" that shows 256
// colours (COLORTERM set, or a TERM naming 256color or truecolor) in a
// UTF-8 locale; ASCII otherwise.
FieldStyle fieldStyleFor(const FieldTerminal& terminal);

// What is drawn besides the pixels.
struct FieldMarks {
  guider::StarPoint brightest;  // of the frame itself
  bool referenceKnown = false;  // the camera answered for its reference
  guider::StarPoint reference;
  int orientation = 0;          // guider.cfg's code
};

// The brightest pixel of a 192 x 165 frame (the first of equals, line by line).
guider::StarPoint brightestPixel(const std::uint8_t* frame);

// The picture's lines and the figures line, each ending in "\n", for a
// terminal of `columns` x `rows` (the picture gets rows - 2 of them).
std::string renderField(const std::uint8_t* frame, const FieldMarks& marks, int columns, int rows,
                        FieldStyle style);

// The terminal's size: the window's (TIOCGWINSZ on standard output), else
// $COLUMNS and $LINES, else 80 x 25.
void terminalSize(int& columns, int& rows);

// The viewer V asks in a session (main.cpp sets it): exposes for
// `exposureSeconds` (--exposure). Any key during the download stops it;
// a camera that does not answer gets "camera not answering" and no
// picture.
class TerminalFieldViewer : public console::FieldViewer {
 public:
  explicit TerminalFieldViewer(double exposureSeconds) : exposure_(exposureSeconds) {}
  void viewField(guider::St4Guider& guider, std::int16_t orientation) override;

  // Fixed size and style instead of the terminal's (tests); columns 0 asks
  // the terminal.
  void setScreen(int columns, int rows, FieldStyle style) {
    columns_ = columns;
    rows_ = rows;
    style_ = style;
    fixed_ = true;
  }
  void setProgressBar(bool on) { progress_ = on; }

 private:
  double exposure_;
  bool fixed_ = false;
  int columns_ = 0, rows_ = 0;
  FieldStyle style_ = FieldStyle::kAscii;
  bool progress_ = false;
};

}  // namespace host
