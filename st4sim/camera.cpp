#include "st4sim/camera.h"

#include <cmath>

#include "guider/st4_wire.h"

namespace st4sim {

namespace {
// What this simulated camera reports as its firmware version.
constexpr std::uint8_t kSimFirmwareVersion = 36;

bool touches(std::uint16_t address, std::size_t n, std::uint16_t at) {
  return static_cast<std::uint16_t>(at - address) < n;  // with the 16-bit wrap
}
}  // namespace

Camera::Camera(pc::Clock& clock, const SimConfig& config, ErrorSink errors)
    : clock_(clock),
      config_(config),
      bank0_(65536, 0),
      bank1_(65536, 0),
      sky_(clock, config, std::move(errors)),
      events_(clock) {
  bank1_[guider::kFirmwareVersion] = kSimFirmwareVersion;
  bank1_[guider::kLinkSpeed] = config.baud == 57600 ? guider::kLinkSpeed57600 : guider::kLinkSpeed9600;
  // The camera wakes up guiding on the star it was given: its reference is
  // where the guide star sits on the chip.
  ChipPoint star = sky_.reference();
  bank0_[guider::kGuideStarBank0] = static_cast<std::uint8_t>(std::lround(star.y));
  bank0_[guider::kGuideStarXBank0] = static_cast<std::uint8_t>(std::lround(star.x));
}

Camera::~Camera() = default;

std::uint8_t Camera::peek(std::uint8_t bank, std::uint16_t address) const {
  return bank == 0 ? bank0_[address] : bank1_[address];
}

void Camera::poke(std::uint8_t bank, std::uint16_t address, std::uint8_t value) {
  (bank == 0 ? bank0_ : bank1_)[address] = value;
}

bool Camera::write(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  if (faults.refuseWrites) return false;
  for (std::size_t i = 0; i < data.size(); ++i)
    poke(bank, static_cast<std::uint16_t>(address + i), data[i]);
  const std::size_t n = data.size();
  if (bank == 0) {
    if (touches(address, n, guider::kGuideStarBank0) || touches(address, n, guider::kGuideStarXBank0))
      sky_.setReference(bank0_[guider::kGuideStarXBank0], bank0_[guider::kGuideStarBank0]);
    return true;
  }
  if (touches(address, n, guider::kLinkSpeed)) {
    if (bank1_[guider::kLinkSpeed] == guider::kLinkSpeed9600) speedChange_ = 9600;
    if (bank1_[guider::kLinkSpeed] == guider::kLinkSpeed57600) speedChange_ = 57600;
  }
  // The relay move takes its duration from 0x30-0x31, written in the same
  // packet as the control byte, so the whole packet is stored first.
  if (touches(address, n, guider::kControlByte)) controlWritten();
  if (touches(address, n, guider::kModeByte)) modeWritten();
  if (touches(address, n, guider::kCommandByte)) commandWritten();
  return true;
}

std::vector<std::uint8_t> Camera::read(std::uint8_t bank, std::uint16_t address, std::uint8_t n) {
  if (bank == 1 && (touches(address, n, guider::kMaxPixel) || touches(address, n, guider::kMaxPixelX) ||
                    touches(address, n, guider::kMaxPixelY))) {
    storeBrightest();
  }
  std::vector<std::uint8_t> out(n);
  for (std::uint8_t i = 0; i < n; ++i) out[i] = peek(bank, static_cast<std::uint16_t>(address + i));
  if (faults.readFill >= 0)
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(faults.readFill);
  return out;
}

std::int32_t Camera::takeSpeedChange() {
  std::int32_t s = speedChange_;
  speedChange_ = 0;
  return s;
}

double Camera::storedTimeSeconds() const {
  return (bank1_[guider::kTimeLow] | (bank1_[guider::kTimeHigh] << 8)) / 100.0;
}

void Camera::later(double seconds, void (Camera::*fn)()) {
  events_.after(seconds, [this, fn] { (this->*fn)(); });
}

void Camera::controlWritten() {
  std::uint8_t& control = bank1_[guider::kControlByte];
  // While a move runs, bit 2 is the camera's: a read-modify-write of another
  // bit (which reads it set and writes it back) neither restarts the move
  // nor, had it been written clear, ends it early.
  if (relayMoving_) {
    control |= guider::kRelayBusy;
  } else if (control & guider::kRelayBusy) {
    relayMoving_ = true;
    double seconds = storedTimeSeconds();
    sky_.startRelay(control & guider::kRelayDirectionMask, seconds);
    if (!faults.keepRelayBit) later(seconds, &Camera::endRelayMove);
  }
  if ((control & guider::kGreetingBit) && !greeting_ && !faults.keepGreetingBit) {
    greeting_ = true;
    later(kGreetingSeconds, &Camera::endGreeting);
  }
}

void Camera::modeWritten() {
  std::uint8_t& mode = bank1_[guider::kModeByte];
  if (exposing_) {
    mode |= guider::kModeBusy;  // a running exposure is not restarted
  } else if (mode & guider::kModeStartExposure) {
    exposing_ = true;
    mode |= guider::kModeBusy;
    exposureSeconds_ = storedTimeSeconds();
    if (!faults.stayBusy) later(exposureSeconds_ + kReadOutSeconds, &Camera::endExposure);
  }
}

void Camera::commandWritten() {
  if (bank1_[guider::kCommandByte] != guider::kStartStarSearch || searching_) return;
  searching_ = true;
  if (!faults.keepSearchCommand) later(kStarSearchSeconds, &Camera::endStarSearch);
}

void Camera::endGreeting() {
  greeting_ = false;
  bank1_[guider::kControlByte] &= static_cast<std::uint8_t>(~guider::kGreetingBit);
}

void Camera::endExposure() {
  exposing_ = false;
  bank1_[guider::kModeByte] &= static_cast<std::uint8_t>(~guider::kModeBusy);
  captureFrame(exposureSeconds_);
  ++exposuresTaken_;
}

void Camera::endStarSearch() {
  searching_ = false;
  storeBrightest();
  bank1_[guider::kCommandByte] = 0;
}

void Camera::storeBrightest() {
  BrightestPixel b = sky_.brightest();
  bank1_[guider::kMaxPixel] = b.value;
  bank1_[guider::kMaxPixelX] = b.x;
  bank1_[guider::kMaxPixelY] = b.y;
}

void Camera::endRelayMove() {
  relayMoving_ = false;
  bank1_[guider::kControlByte] &= static_cast<std::uint8_t>(~guider::kRelayBusy);
}

}  // namespace st4sim
