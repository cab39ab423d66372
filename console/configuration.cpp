#include "console/console.h"

// Start-up defaults; reading guider.cfg and greeting the camera follow.
std::uint8_t St4Guider::loadConfiguration() {
  currentStar = StarPoint{50, 50, 100};
  home = currentStar;
  speed = 0.0f;
  positionAngle = 0;
  interval = 32000;
  resolution = 6;
  return 0;
}
