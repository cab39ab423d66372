// The camera's words for where things are, shared by the program and the
// simulated camera so that the two cannot drift apart: the chip's edges,
// the relays by the way each moves the telescope, the orientation codes'
// signs, and the degree the camera's angle is counted in.
//
// Chip coordinates: x along the 192 columns, y down the 165 lines (line 0
// first). For orientation 1 a comet moving north (position angle 0) moves
// the guide star's reference toward smaller y and one moving east (90)
// toward smaller x; the other codes mirror x (2), y (3) or both (4).
#pragma once

#include <cstdint>
#include <numbers>

#include "guider/st4_wire.h"

namespace guider {

// ---- the chip's edges ---------------------------------------------------------------
// The last column and line a position can name (191, 164): the full scale
// of the P read-out's percentages.
constexpr int kLastColumn = kChipColumns - 1;
constexpr int kLastLine = kChipLines - 1;
// A guide star this many pixels from an edge, or nearer, is about to be
// lost: the tracking run stops there, and K starts no nearer.
constexpr int kEdgeMargin = 10;

// ---- the relays -----------------------------------------------------------------------
// A relay move's direction code (bits 0-1 of the control byte), named by
// the way the move carries the telescope on the sky whatever the mounting:
// the stars drift the other way on the chip. The alignment check's move
// out is north (3), its move back south (2).
constexpr int kRelayWest = 0;
constexpr int kRelayEast = 1;
constexpr int kRelaySouth = 2;
constexpr int kRelayNorth = 3;

// ---- the orientation codes ------------------------------------------------------------
constexpr int kFirstOrientation = 1;
constexpr int kLastOrientation = 4;
constexpr bool isKnownOrientation(int code) { return code >= kFirstOrientation && code <= kLastOrientation; }

// Which way a tracking step moves the reference on x and y (-1 or +1) for
// an orientation code: (sx, sy), the reference moving on average along
// (sx * sin PA, sy * cos PA). 0, 0 for a code that is not 1-4.
struct OrientationSigns {
  int sx = 0;
  int sy = 0;
};
constexpr OrientationSigns orientationSigns(int code) {
  constexpr OrientationSigns kSigns[] = {{-1, -1}, {+1, -1}, {-1, +1}, {+1, +1}};
  return isKnownOrientation(code) ? kSigns[code - kFirstOrientation] : OrientationSigns{};
}

// ---- angles ---------------------------------------------------------------------------
constexpr double kPi = std::numbers::pi;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

}  // namespace guider
