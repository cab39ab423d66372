// L: the comet's apparent speed (arcseconds per minute) and position angle
// (degrees), as the operator types them. St4Guider::setCometParameters
// turns the speed into the step interval shown on the Parms line; the
// tracking plan (tracking_plan.h) does the rest.
#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "pc/console.h"

void commandLoadComet(ConsoleState& state) {
  pc::printOut("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n");
  float speed = 0.0f;
  float angle = 0.0f;
  // One entry, one line: what is typed after the two numbers is dropped,
  // never left for the next prompt to find.
  // "6,5 235" is 6.5 and 235 (pc/console.h).
  pc::beginEntry("--> and the position angle (degrees):\n");
  bool read = pc::scanFloat(speed, true) && pc::scanFloat(angle, true);
  pc::ReadFailure why = pc::readFailure();
  pc::endEntry();
  if (!read) {
    if (why == pc::ReadFailure::kAmbiguousComma) pc::printOut("--> type it as 6.543 235\n");
    else sayEntryNotRead(why, "comet parms");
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
}
