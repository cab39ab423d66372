// The camera's calibration (K): how the chip sits on the telescope, measured
// from the mount's own relay moves.
//
// The K command moves the telescope north, south, west and east with the
// camera's relays (direction codes 3, 2, 0 and 1, the moves the alignment
// check and the simulated camera use), measures the star's centroid before
// each move and after each of its pieces, and fits the four moves. What it finds is the camera's
// angle (the declination axis from the chip's y axis, positive Counter CW,
// the number --sim-rotation turns the simulated camera by), the parity and
// so the orientation code 1-4, and the mount's guide rate.
//
// fitCalibration() is the arithmetic alone, on a table of moves, so that it
// can be tried on moves made up to order.
#pragma once

#include <vector>

#include "guider/chip_axes.h"

namespace console {

// The relay direction codes, and the way each moves the telescope.
using guider::kRelayEast;
using guider::kRelayNorth;
using guider::kRelaySouth;
using guider::kRelayWest;

// The star read during a move: how long the relay had been closed by then
// (seconds since the move began), and where (pixels, the centroid of the
// star's light).
struct CalibrationReading {
  double seconds = 0;
  double x = 0, y = 0;
};

// One relay move as measured: its direction code and the readings made
// along it, the first before it (at 0 s), the last after it. A move made
// in pieces has a reading after each piece.
struct CalibrationMove {
  int direction = kRelayNorth;
  std::vector<CalibrationReading> readings;
};

struct CalibrationFit {
  bool valid = false;  // false: the moves tell nothing (no time, no travel, no direction code 0-3)
  // Degrees, -90 to 90, positive Counter CW; the declination axis is a line,
  // so of the two codes of a parity the one that keeps the angle within 90
  // degrees of the chip's y axis is given.
  double angle = 0;
  // How far the angle may be off when every reading is off by the
  // reading error fitCalibration is given (the readings' errors added in
  // quadrature), degrees.
  double angleSpread = 0;
  int orientation = 0;          // 1-4
  double pixelsPerSecond = 0;   // the stars' speed on the chip during a move
  // The root mean square of what the fit leaves unexplained, pixels per
  // reading: a few pixels or more mean the moves do not fit one picture.
  double residual = 0;
};

// The least-squares fit of a rotation, a scale and a parity to the moves:
// every reading of a move lies at the move's own start (fitted too, so a
// mount's backlash at a reversal costs nothing) plus the stars' velocity
// times the time the relay was closed.
// `readingError`: how far a reading may be off in each coordinate, pixels
// (half a pixel for whole-pixel readings); below 0, as far as the readings
// scatter about the fit.
CalibrationFit fitCalibration(const std::vector<CalibrationMove>& moves, double readingError = 0.5);

}  // namespace console
