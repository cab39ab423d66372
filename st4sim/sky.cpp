#include "st4sim/sky.h"

#include <cmath>

namespace st4sim {

// A still field: the guide star where the configuration puts it. Guiding,
// relay moves and the comet come with the full model.
struct Sky::Impl {
  pc::Clock& clock;
  SimConfig config;
  double relayEnd = -1;
};

Sky::Sky(pc::Clock& clock, const SimConfig& config) : impl_(new Impl{clock, config}) {}
Sky::~Sky() { delete impl_; }

ChipPoint Sky::guideStar() { return {impl_->config.starX, impl_->config.starY}; }
ChipPoint Sky::comet() { return guideStar(); }

std::vector<Spot> Sky::spots() {
  ChipPoint g = guideStar();
  return {Spot{g.x, g.y, 200, 1.2}};
}

BrightestPixel Sky::brightest() {
  ChipPoint g = guideStar();
  return {200, static_cast<std::uint8_t>(std::lround(g.x)), static_cast<std::uint8_t>(std::lround(g.y))};
}

void Sky::setReference(std::uint8_t, std::uint8_t) {}
void Sky::startRelay(int, double seconds) { impl_->relayEnd = impl_->clock.now() + seconds; }
bool Sky::relayActive() { return impl_->clock.now() < impl_->relayEnd; }

void Sky::render(std::vector<std::uint8_t>& frame) { frame.assign(192 * 165, 20); }

}  // namespace st4sim
