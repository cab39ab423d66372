// The simulated ST-4 behind the packets: its two banks of memory and the
// device actions that writes start (link speed, and the actions added by
// camera.cpp). The link layer (simulator.h) hands it every valid packet and
// sends back what it answers.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "st4sim/sim_config.h"
#include "st4sim/sky.h"

namespace st4sim {

class Camera {
 public:
  Camera(pc::Clock& clock, const SimConfig& config);
  virtual ~Camera() = default;

  // A valid write packet: store the data and start what it starts. Returns
  // true to acknowledge with 0x06.
  virtual bool write(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& data);
  // A valid read packet: the n bytes from memory.
  virtual std::vector<std::uint8_t> read(std::uint8_t bank, std::uint16_t address, std::uint8_t n);
  // A line command pair: the bytes of the line exchange (echo, count, data,
  // trailer), or nothing. (image.cpp)
  virtual std::vector<std::uint8_t> lineReply(std::uint8_t line);
  // Takes the picture an exposure ends with into frame(). (image.cpp)
  void captureFrame();
  const std::vector<std::uint8_t>& frame() const { return frame_; }

  Sky& sky() { return sky_; }

  // After a write to the link-speed selector: the speed to switch to once
  // the acknowledgement has gone out, or 0.
  std::int32_t takeSpeedChange();

  std::uint8_t peek(std::uint8_t bank, std::uint16_t address) const;
  void poke(std::uint8_t bank, std::uint16_t address, std::uint8_t value);

 protected:
  pc::Clock& clock_;
  SimConfig config_;
  std::vector<std::uint8_t> bank0_;
  std::vector<std::uint8_t> bank1_;
  std::int32_t speedChange_ = 0;
  Sky sky_;
  std::vector<std::uint8_t> frame_;  // the last exposure, 192 x 165
};

}  // namespace st4sim
