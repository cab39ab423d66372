// A simulated camera holding a frame of the caller's making, as an
// exposure would leave it, and such frames: what the download's test and
// its benchmark both send down the line.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "guider/st4_wire.h"
#include "pc/clock.h"
#include "st4sim/camera.h"
#include "st4sim/sim_config.h"

namespace testing_support {

// A camera whose last exposure is `frame` (empty: the simulated sky's).
class FrameCamera : public st4sim::Camera {
 public:
  FrameCamera(pc::Clock& clock, const st4sim::SimConfig& config, const std::vector<std::uint8_t>& frame)
      : Camera(clock, config) {
    if (!frame.empty()) frame_.assign(frame.begin(), frame.end());
  }
};

// A whole frame whose neighbouring pixels differ by at most `spread`: 128
// is noise, which the camera sends raw; 3 a smooth field, which it codes.
inline std::vector<std::uint8_t> makeFrame(int spread, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> frame(guider::kImageBytes);
  int v = 80;
  for (auto& p : frame) {
    v = (v + static_cast<int>(rng() % static_cast<unsigned>(2 * spread + 1)) - spread) & 0xFF;
    p = static_cast<std::uint8_t>(v);
  }
  return frame;
}

}  // namespace testing_support
