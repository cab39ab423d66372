// The comet's parameters in the record, and the chip-edge test the tracking
// run uses.
//
// setCometParameters stores the speed and position angle that L read with
// the seconds between a run's steps that the tracking plan worked out; the
// console says what became of the entry (the Parms line, or why not).
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "guider/st4_guider.h"

namespace guider {

CometParms St4Guider::setCometParameters(float cometSpeed, std::int16_t cometPositionAngle,
                                         double stepPeriodSeconds) {
  if (!(cometSpeed > 0.0f)) return CometParms::speedNotAbove0;
  // The interval is kept in 16 bits.
  if (!(stepPeriodSeconds < 32767.5)) return CometParms::tooSlowToStep;
  speed = cometSpeed;
  positionAngle = cometPositionAngle;
  interval = static_cast<std::int16_t>(std::lround(stepPeriodSeconds));
  return CometParms::stored;
}

void formatInterval(double seconds, char* text, std::size_t size) {
  // Under 10 s the whole seconds would hide a fast comet's pace (0.8 s
  // shown as 1, or 0.4 as 0).
  if (seconds < 9.95) {
    std::snprintf(text, size, "%.1f", seconds);
  } else {
    std::snprintf(text, size, "%ld", std::lround(seconds));
  }
}

std::uint8_t St4Guider::isNearEdge(std::uint8_t x, std::uint8_t y, std::int16_t margin) {
  // Widened before subtracting so that a position past the edge still
  // counts as near it. The edges are taken at x 192 (one past the last
  // column) and y 164 (the last line), as the tracking run has always
  // measured them.
  std::int16_t sx = x;
  std::int16_t sy = y;
  if (kChipColumns - sx <= margin || sx <= margin || kLastLine - sy <= margin || sy <= margin) return 1;
  return 0;
}

}  // namespace guider
