// Where north and east lie on the chip for each orientation code of
// guider.cfg, worked out from the codes' signs in guider/chip_axes.h (which
// the simulated camera's sky takes too). The README's figure, --help, the
// FITS header, the alignment check's advice and the field view all ask here.
//
// Chip coordinates: x along the 192 columns, y down the 165 lines (line 0
// first, as a PGM picture is drawn from the top). A tracking step moves the
// reference the way the guide star goes when the telescope follows the
// comet: for orientation 1, position angle 0 (the comet moving north) moves
// the reference toward smaller y. The telescope moving north makes the
// stars drift south on the chip, so south is toward smaller y and north
// toward larger y; likewise east toward larger x. The step table and the
// simulated sky agree on this, and tracking holds because they do.
#pragma once

namespace console::orientation {

// One pixel toward north and one toward east, in chip coordinates.
struct ChipDirections {
  int northX = 0;
  int northY = 0;
  int eastX = 0;
  int eastY = 0;
};

// True for the codes 1-4 that guider.cfg may hold.
bool isKnown(int code);

// The directions for a code 1-4; for any other code all four are 0 (no
// direction is known, and nothing should be drawn or said of one).
ChipDirections chipDirections(int code);

// Which way a tracking step moves the reference on x and y (-1 or +1) for
// a code 1-4, as the step table's rows do: (sx, sy) with the reference
// moving on average along (sx * sin PA, sy * cos PA). 0, 0 for others.
int stepSignX(int code);
int stepSignY(int code);

}  // namespace console::orientation
