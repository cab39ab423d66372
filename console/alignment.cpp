// The alignment check (A): is the camera's Y axis the telescope's
// declination axis?
//
// It notes the brightest pixel, moves the telescope in declination for five
// seconds, notes the brightest pixel again and moves back. A star that kept
// its column means the camera is square; otherwise the sign of the shift in
// x says which way to turn it. No status is examined: a failed read gives
// zeros, which enter the verdict like any reading.
#include <cstdint>

#include "console/console.h"
#include "pc/console.h"

namespace {

constexpr float kMoveSeconds = 5.0f;
constexpr float kSettleSeconds = 5.0f;  // the star settles after the move
constexpr float kPauseSeconds = 1.0f;

}  // namespace

void checkAlignment(St4Guider& guider) {
  pc::printOut("Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\n");
  pc::printOut("Starting Values...\n");
  StarPoint start = guider.readMaxPixel();
  guider.moveRelay3(kMoveSeconds);  // out along declination
  guider.setControlBit7();
  guider.delaySeconds(kSettleSeconds);
  pc::printOut("Result Values...\n");
  StarPoint result = guider.readMaxPixel();
  guider.delaySeconds(kPauseSeconds);
  guider.moveRelay2(kMoveSeconds);  // and back

  // Widened first: 10 - 250 is -240, not the 8-bit remainder 16.
  int dx = static_cast<std::int16_t>(start.x) - static_cast<std::int16_t>(result.x);
  int dy = static_cast<std::int16_t>(start.y) - static_cast<std::int16_t>(result.y);
  if (dx == 0) {
    pc::printOut("Yeah.. Looks Aligned.. dx:%d.  dy:%d.\n\n", dx, dy);
  } else if (dx > 0) {
    pc::printOut(" Move Counter CW.  dx:%d.  dy:%d.\n\n", dx, dy);
  } else {
    pc::printOut("  Move CW.  dx:%d.  dy:%d.\n\n", dx, dy);
  }
}
