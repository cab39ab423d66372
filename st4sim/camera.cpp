#include "st4sim/camera.h"

namespace st4sim {

namespace {
constexpr std::uint16_t kLinkSpeedSelector = 0x38;  // 250 = 9600 baud, 255 = 57600
constexpr std::uint8_t kSelect9600 = 250;
constexpr std::uint8_t kSelect57600 = 255;
constexpr std::uint8_t kFirmware = 0x37;
// What this simulated camera reports as its firmware version.
constexpr std::uint8_t kSimFirmwareVersion = 36;
}  // namespace

Camera::Camera(pc::Clock& clock, const SimConfig& config)
    : clock_(clock), config_(config), bank0_(65536, 0), bank1_(65536, 0), sky_(clock, config) {
  bank1_[kFirmware] = kSimFirmwareVersion;
  bank1_[kLinkSpeedSelector] = config.baud == 57600 ? kSelect57600 : kSelect9600;
}

std::uint8_t Camera::peek(std::uint8_t bank, std::uint16_t address) const {
  return bank == 0 ? bank0_[address] : bank1_[address];
}

void Camera::poke(std::uint8_t bank, std::uint16_t address, std::uint8_t value) {
  (bank == 0 ? bank0_ : bank1_)[address] = value;
}

bool Camera::write(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  for (std::size_t i = 0; i < data.size(); ++i)
    poke(bank, static_cast<std::uint16_t>(address + i), data[i]);
  if (bank == 1 && address == kLinkSpeedSelector && !data.empty()) {
    if (data[0] == kSelect9600) speedChange_ = 9600;
    if (data[0] == kSelect57600) speedChange_ = 57600;
  }
  return true;
}

std::vector<std::uint8_t> Camera::read(std::uint8_t bank, std::uint16_t address, std::uint8_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::uint8_t i = 0; i < n; ++i) out[i] = peek(bank, static_cast<std::uint16_t>(address + i));
  return out;
}

std::int32_t Camera::takeSpeedChange() {
  std::int32_t s = speedChange_;
  speedChange_ = 0;
  return s;
}

}  // namespace st4sim
