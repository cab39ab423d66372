// The alignment check (A): is the camera's Y axis the telescope's
// declination axis?
//
// It notes the brightest pixel, moves the telescope in declination for five
// seconds, notes the brightest pixel again and moves back. A star that kept
// its column means the camera is square; otherwise the sign of the shift in
// x says which way to turn it. Every step runs whatever the steps before it
// reported, but a verdict needs both readings complete and both moves
// ended: zeros from a camera that did not answer, or a star that was never
// moved, would give "aligned" for nothing.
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
  const bool startRead = guider.lastReadStatus == 0;
  const bool movedOut = guider.moveRelay3(kMoveSeconds) == 0;  // out along declination
  guider.setControlBit7();
  guider.delaySeconds(kSettleSeconds);
  pc::printOut("Result Values...\n");
  StarPoint result = guider.readMaxPixel();
  const bool resultRead = guider.lastReadStatus == 0;
  guider.delaySeconds(kPauseSeconds);
  const bool movedBack = guider.moveRelay2(kMoveSeconds) == 0;  // and back

  if (!startRead || !resultRead) {
    pc::printOut("No verdict: the camera did not report the star's position.\n\n");
    return;
  }
  if (!movedOut || !movedBack) {
    pc::printOut("No verdict: the camera did not report the end of the %s.\n\n",
                 movedOut ? "move back" : "declination move");
    return;
  }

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
