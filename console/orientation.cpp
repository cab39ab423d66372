// Where north and east lie on the chip for each orientation code.
#include "console/orientation.h"

#include "guider/chip_axes.h"

namespace console::orientation {

bool isKnown(int code) { return guider::isKnownOrientation(code); }

int stepSignX(int code) { return guider::orientationSigns(code).sx; }
int stepSignY(int code) { return guider::orientationSigns(code).sy; }

ChipDirections chipDirections(int code) {
  ChipDirections d;
  if (!isKnown(code)) return d;
  // The reference follows the stars, which drift opposite to the
  // telescope's move: the sky's north lies opposite the step for PA 0.
  d.northY = -guider::orientationSigns(code).sy;
  d.eastX = -guider::orientationSigns(code).sx;
  return d;
}

}  // namespace console::orientation
