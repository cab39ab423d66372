// L: the comet's apparent speed (arcseconds per minute) and position angle
// (degrees), as the operator types them. St4Guider::setCometParameters
// turns the speed into the step interval shown on the Parms line; the
// tracking plan (tracking_plan.h) does the rest.
#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "console/orientation.h"
#include "pc/console.h"

void commandLoadComet(ConsoleState& state) {
  pc::printOut("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n");
  float speed = 0.0f;
  float angle = 0.0f;
  // One entry, one line: what is typed after the two numbers is dropped,
  // never left for the next prompt to find.
  pc::beginEntry();
  bool read = pc::scanFloat(speed) && pc::scanFloat(angle);
  pc::ReadFailure why = pc::readFailure();
  pc::endEntry();
  if (!read) {
    sayEntryNotRead(why, "comet parms");
    return;
  }
  // A position angle beyond 16 bits would wrap into some other direction,
  // and an infinite speed has no interval worth showing.
  if (!(angle >= INT16_MIN && angle <= INT16_MAX) || std::isinf(speed)) {
    pc::printOut("--> number out of range, comet parms unchanged.\n");
    return;
  }
  enterCometParameters(state, speed, static_cast<double>(angle));
}

void enterCometParameters(ConsoleState& state, float speed, double positionAngle) {
  const auto whole = static_cast<std::int16_t>(std::trunc(positionAngle));
  std::int16_t interval = state.guider->setCometParameters(speed, whole);
  if (interval == kIntervalRefused) return;
  state.cometPositionAngle = whole;
  state.cometAngle = positionAngle;
  state.stepInterval = interval;
  state.cometParametersSet = true;
  // The Parms line stands (at the default scale); the run it is for cannot.
  sayIfSetUpMissing(*state.guider);
}

bool sayIfSetUpMissing(const St4Guider& guider) {
  const bool focal = guider.getFocalLength() > 0;
  const bool turned = orientation::isKnown(guider.getOrientation());
  if (focal && turned) return false;
  pc::printOut("%s in guider.cfg: Z will not track\n",
               !focal && !turned ? "no focal length and no orientation 1-4"
               : !focal          ? "no focal length"
                                 : "no orientation 1-4");
  return true;
}
