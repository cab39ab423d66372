// The alignment check (A): is the camera's Y axis the telescope's
// declination axis?
//
// It notes the brightest pixel, moves the telescope in declination for five
// seconds, notes the brightest pixel again and moves back. A star that kept
// its column means the camera is square; otherwise the angle of its move
// says which way to turn it. Every step runs whatever the steps before it
// reported, but a verdict needs both readings complete and both moves
// ended: zeros from a camera that did not answer, or a star that was never
// moved, would give "aligned" for nothing. The turn it advises comes from
// the angle of the star's whole move, not from the sign of the shift in x
// alone: a star that went toward larger y needs the other turn for the
// same shift.
//
// After the verdict it says the same in figures: the angle between the
// declination move and the chip's y axis, with what two whole-pixel
// readings can resolve, and, when the star clearly moved along y, which
// orientation codes of guider.cfg that move fits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/orientation.h"
#include "motion/angles.h"
#include "pc/text_console.h"

namespace console {

namespace {

constexpr float kMoveSeconds = 5.0f;
constexpr float kSettleSeconds = 5.0f;  // the star settles after the move
constexpr float kPauseSeconds = 1.0f;

using motion::kDegreesPerRadian;
// Each reading is a whole pixel, the true place up to half a pixel away, so
// each coordinate of the move is known to within one pixel either way.
constexpr double kReadingSpread = 1.0;
// A move along y of fewer pixels than this says nothing sure about the
// orientation: seeing and the readings' rounding can make it.
constexpr int kClearMovePixels = 3;

// The angle, in degrees, by which the move (mx, my) on the chip lies off
// the y axis, positive Counter CW as the verdict counts it (a positive
// angle is mended by turning the camera CW). The axis is a line: a move
// toward larger y is as good as one toward smaller y, so the angle lies
// within -90 to 90.
double angleFromYAxis(double mx, double my) {
  // Toward smaller y, turned Counter CW by a, the move is (sin a, -cos a).
  double a = std::atan2(mx, -my) * kDegreesPerRadian;
  if (a > 90.0) a -= 180.0;
  if (a <= -90.0) a += 180.0;
  return a;
}

// The most the true move's angle can differ from the measured one: the
// worst corner of the square of true moves the two readings allow.
double angleSpread(int mx, int my) {
  double measured = angleFromYAxis(mx, my);
  double worst = 0;
  for (double ex : {-kReadingSpread, kReadingSpread})
    for (double ey : {-kReadingSpread, kReadingSpread}) {
      double d = std::fabs(angleFromYAxis(mx + ex, my + ey) - measured);
      if (d > 90.0) d = 180.0 - d;
      if (d > worst) worst = d;
    }
  return worst;
}

// The lines after the verdict. dx, dy are start - result, as the verdict's.
void tellAngleAndOrientation(int dx, int dy, int configured) {
  const int mx = -dx, my = -dy;  // where the star went on the chip
  const double length = std::hypot(mx, my);
  if (length <= std::sqrt(2.0) * kReadingSpread) {
    pc::printOut("The star moved %s: too little to measure the declination axis.\n",
                 mx == 0 && my == 0 ? "not at all" : "by a pixel");
    return;
  }
  const double angle = angleFromYAxis(mx, my);
  const double spread = angleSpread(mx, my);
  const long turn = std::lround(std::fabs(angle));
  std::string advice = "square within the readings";
  if (turn != 0)
    advice = std::string("turn the camera ") + (angle > 0 ? "CW" : "Counter CW") + " about " +
             std::to_string(turn) + "°";
  char axis[96];
  std::snprintf(axis, sizeof axis, "Declination axis %.1f° ± %.1f° from the chip's y axis:", angle, spread);
  // One line where it fits the screen's 80 columns (° and ± take two bytes
  // each, one column), else the advice on a line of its own.
  const bool fits = std::strlen(axis) - 3 + 1 + advice.size() - (turn != 0 ? 1 : 0) <= 80;
  pc::printOut("%s%s%s\n", axis, fits ? " " : "\n", advice.c_str());
  if (turn != 0 && std::fabs(angle) <= spread)
    pc::printOut("(it may be square already: the angle is within what a %.0f-pixel move resolves)\n", length);

  if (std::abs(my) < kClearMovePixels || std::abs(my) <= std::abs(mx)) return;
  // The relay taken to move the telescope north, the stars drift south on
  // the chip: north lies opposite the star's move.
  const int northY = my < 0 ? +1 : -1;
  std::string codes;
  bool configuredFits = false;
  for (int code = 1; code <= 4; ++code) {
    if (orientation::chipDirections(code).northY != northY) continue;
    if (!codes.empty()) codes += " or ";
    codes += std::to_string(code);
    configuredFits = configuredFits || code == configured;
  }
  pc::printOut("The star went toward %s y: orientation %s, if the relay moves north.\n"
               "(A declination move cannot tell whether the picture is mirrored.)\n",
               my < 0 ? "smaller" : "larger", codes.c_str());
  if (!orientation::isKnown(configured))
    pc::printOut("guider.cfg gives no orientation 1-4 to compare.\n");
  else if (!configuredFits)
    pc::printOut("WARNING: guider.cfg has orientation %d, which the move does not fit:\n"
                 "check the relay's wiring, or a meridian flip.\n",
                 configured);
}

}  // namespace

void checkAlignment(guider::St4Guider& guider) {
  pc::printOut("Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\n");
  pc::printOut("Starting Values...\n");
  const std::optional<guider::StarPoint> start = guider.readMaxPixel();
  const guider::DeviceStatus out = guider.moveRelay3(kMoveSeconds);  // out along declination
  const bool movedOut = out == guider::DeviceStatus::ok;
  // A move that never started has nothing to be undone (the driver said why).
  const bool notMoved = out == guider::DeviceStatus::readFailed;
  if (!notMoved) guider.setControlBit7();
  guider.delaySeconds(kSettleSeconds);
  pc::printOut("Result Values...\n");
  const std::optional<guider::StarPoint> result = guider.readMaxPixel();
  guider.delaySeconds(kPauseSeconds);
  const bool movedBack = !notMoved && guider.moveRelay2(kMoveSeconds) == guider::DeviceStatus::ok;  // and back

  if (!start || !result) {
    pc::printOut("No verdict: the camera did not report the star's position.\n\n");
    return;
  }
  if (notMoved) {
    pc::printOut("No verdict: the declination move was not made.\n\n");
    return;
  }
  if (!movedOut || !movedBack) {
    pc::printOut("No verdict: the camera did not report the end of the %s.\n\n",
                 movedOut ? "move back" : "declination move");
    return;
  }

  // Widened first: 10 - 250 is -240, not the 8-bit remainder 16.
  int dx = static_cast<std::int16_t>(start->x) - static_cast<std::int16_t>(result->x);
  int dy = static_cast<std::int16_t>(start->y) - static_cast<std::int16_t>(result->y);
  // The turn the angle line below gives: a positive angle (Counter CW) is
  // mended by turning CW. The sign of dx alone says so only for a star that
  // went toward smaller y.
  if (dx == 0) {
    pc::printOut("Yeah.. Looks Aligned.. dx:%d.  dy:%d.\n\n", dx, dy);
  } else if (angleFromYAxis(-dx, -dy) < 0) {
    pc::printOut(" Move Counter CW.  dx:%d.  dy:%d.\n\n", dx, dy);
  } else {
    pc::printOut("  Move CW.  dx:%d.  dy:%d.\n\n", dx, dy);
  }
  tellAngleAndOrientation(dx, dy, guider.getOrientation());
}

}  // namespace console
