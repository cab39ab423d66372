// The simulated sky and mount behind the camera: a star field fixed on the
// sky, a comet moving against it, a telescope whose pointing the camera's
// own guiding and the PC's relay moves change, and the camera's orientation
// and rotation on the telescope.
//
// Units: chip pixels (x 0-191 columns, y 0-164 lines, sub-pixel doubles),
// process seconds, degrees. Everything is advanced lazily to the clock's
// present when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "st4sim/sim_config.h"

namespace st4sim {

struct ChipPoint {
  double x = 0, y = 0;
};

// A soft spot on the chip: where, how bright at its centre (0-255 before
// clipping), how wide (Gaussian sigma, pixels).
struct Spot {
  double x = 0, y = 0;
  double peak = 0;
  double sigma = 1.0;
};

struct BrightestPixel {
  std::uint8_t value = 0, x = 0, y = 0;
};

class Sky {
 public:
  Sky(pc::Clock& clock, const SimConfig& config);
  ~Sky();

  // The guide star's and the comet's true chip positions now.
  ChipPoint guideStar();
  ChipPoint comet();
  // Every star and the comet as they fall on the chip now.
  std::vector<Spot> spots();
  // The brightest pixel of the field now (the brightest star's).
  BrightestPixel brightest();

  // The camera's guiding holds the guide star at the reference position;
  // it starts with the first reference written.
  void setReference(std::uint8_t x, std::uint8_t y);
  // A relay move commanded by the PC: direction code 0-3 for `seconds`.
  // The camera's guiding pauses from now until the reference is written again.
  void startRelay(int direction, double seconds);
  bool relayActive();

  // The field rendered into a 192 x 165 frame (one byte per pixel, line after
  // line): spots, sky background and noise, clipped at 255.
  void render(std::vector<std::uint8_t>& frame);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace st4sim
