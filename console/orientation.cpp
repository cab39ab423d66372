// Where north and east lie on the chip for each orientation code.
#include "console/orientation.h"

namespace console::orientation {

namespace {

// (sx, sy) per code: the sign of the reference's move on x for position
// angle 90 and on y for position angle 0. Orientation 2 mirrors x, 3
// mirrors y, 4 both.
struct Signs {
  int sx;
  int sy;
};
constexpr Signs kSigns[5] = {{0, 0}, {-1, -1}, {+1, -1}, {-1, +1}, {+1, +1}};

}  // namespace

bool isKnown(int code) { return code >= 1 && code <= 4; }

int stepSignX(int code) { return isKnown(code) ? kSigns[code].sx : 0; }
int stepSignY(int code) { return isKnown(code) ? kSigns[code].sy : 0; }

ChipDirections chipDirections(int code) {
  ChipDirections d;
  if (!isKnown(code)) return d;
  // The reference follows the stars, which drift opposite to the
  // telescope's move: the sky's north lies opposite the step for PA 0.
  d.northY = -kSigns[code].sy;
  d.eastX = -kSigns[code].sx;
  return d;
}

}  // namespace console::orientation
