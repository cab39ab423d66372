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
  bank1_[kFirmwareVersion] = kSimFirmwareVersion;
  bank1_[kLinkSpeed] = config.baud == 57600 ? kLinkSpeed57600 : kLinkSpeed9600;
  // The camera wakes up guiding on the star it was given: its reference is
  // where the guide star sits on the chip.
  ChipPoint star = sky_.reference();
  bank0_[kGuideStarBank0] = static_cast<std::uint8_t>(std::lround(star.y));
  bank0_[kGuideStarXBank0] = static_cast<std::uint8_t>(std::lround(star.x));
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
    if (touches(address, n, kGuideStarBank0) || touches(address, n, kGuideStarXBank0))
      sky_.setReference(bank0_[kGuideStarXBank0], bank0_[kGuideStarBank0]);
    return true;
  }
  if (touches(address, n, kLinkSpeed)) {
    if (bank1_[kLinkSpeed] == kLinkSpeed9600) speedChange_ = 9600;
    if (bank1_[kLinkSpeed] == kLinkSpeed57600) speedChange_ = 57600;
  }
  // The relay move takes its duration from 0x30-0x31, written in the same
  // packet as the control byte, so the whole packet is stored first.
  if (touches(address, n, kControlByte)) controlWritten();
  if (touches(address, n, kModeByte)) modeWritten();
  if (touches(address, n, kCommandByte)) commandWritten();
  return true;
}

std::vector<std::uint8_t> Camera::read(std::uint8_t bank, std::uint16_t address, std::uint8_t n) {
  if (bank == 1 && (touches(address, n, kMaxPixel) || touches(address, n, kMaxPixelX) ||
                    touches(address, n, kMaxPixelY))) {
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
  return (bank1_[kTimeLow] | (bank1_[kTimeHigh] << 8)) / 100.0;
}

void Camera::later(double seconds, void (Camera::*fn)()) {
  events_.after(seconds, [this, fn] { (this->*fn)(); });
}

void Camera::controlWritten() {
  std::uint8_t& control = bank1_[kControlByte];
  // While a move runs, bit 2 is the camera's: a read-modify-write of another
  // bit (which reads it set and writes it back) neither restarts the move
  // nor, had it been written clear, ends it early.
  if (relayMoving_) {
    control |= kRelayBusy;
  } else if (control & kRelayBusy) {
    relayMoving_ = true;
    double seconds = storedTimeSeconds();
    sky_.startRelay(control & kRelayDirectionMask, seconds);
    if (!faults.keepRelayBit) later(seconds, &Camera::endRelayMove);
  }
  if ((control & kGreetingBit) && !greeting_ && !faults.keepGreetingBit) {
    greeting_ = true;
    later(kGreetingSeconds, &Camera::endGreeting);
  }
}

void Camera::modeWritten() {
  std::uint8_t& mode = bank1_[kModeByte];
  if (exposing_) {
    mode |= kModeBusy;  // a running exposure is not restarted
  } else if (mode & kModeStartExposure) {
    exposing_ = true;
    mode |= kModeBusy;
    exposureSeconds_ = storedTimeSeconds();
    if (!faults.stayBusy) later(exposureSeconds_ + kReadOutSeconds, &Camera::endExposure);
  }
}

void Camera::commandWritten() {
  if (bank1_[kCommandByte] != kStartStarSearch || searching_) return;
  searching_ = true;
  if (!faults.keepSearchCommand) later(kStarSearchSeconds, &Camera::endStarSearch);
}

void Camera::endGreeting() {
  greeting_ = false;
  bank1_[kControlByte] &= static_cast<std::uint8_t>(~kGreetingBit);
}

void Camera::endExposure() {
  exposing_ = false;
  bank1_[kModeByte] &= static_cast<std::uint8_t>(~kModeBusy);
  captureFrame(exposureSeconds_);
  ++exposuresTaken_;
}

void Camera::endStarSearch() {
  searching_ = false;
  storeBrightest();
  bank1_[kCommandByte] = 0;
}

void Camera::storeBrightest() {
  BrightestPixel b = sky_.brightest();
  bank1_[kMaxPixel] = b.value;
  bank1_[kMaxPixelX] = b.x;
  bank1_[kMaxPixelY] = b.y;
}

void Camera::endRelayMove() {
  relayMoving_ = false;
  bank1_[kControlByte] &= static_cast<std::uint8_t>(~kRelayBusy);
}

}  // namespace st4sim
