#include "st4sim/camera.h"

#include <cmath>

namespace st4sim {

namespace {
constexpr std::uint16_t kModeByte = 0x2E;
constexpr std::uint16_t kControlByte = 0x2F;
constexpr std::uint16_t kTimeLow = 0x30;
constexpr std::uint16_t kTimeHigh = 0x31;
constexpr std::uint16_t kFirmware = 0x37;
constexpr std::uint16_t kLinkSpeedSelector = 0x38;  // 250 = 9600 baud, 255 = 57600
constexpr std::uint16_t kCommandByte = 0x3A;
constexpr std::uint16_t kMaxValue = 0x49;
constexpr std::uint16_t kMaxX = 0x4A;
constexpr std::uint16_t kMaxY = 0x4B;
constexpr std::uint16_t kReferenceY = 0x7E7C;  // bank 0
constexpr std::uint16_t kReferenceX = 0x7E7D;  // bank 0

constexpr std::uint8_t kSelect9600 = 250;
constexpr std::uint8_t kSelect57600 = 255;
constexpr std::uint8_t kRelayDirection = 0x03;
constexpr std::uint8_t kRelayBusy = 0x04;
constexpr std::uint8_t kGreetingBit = 0x20;
constexpr std::uint8_t kStartExposure = 0x20;
constexpr std::uint8_t kExposureBusy = 0x30;
constexpr std::uint8_t kSearchCommand = 1;

// What this simulated camera reports as its firmware version.
constexpr std::uint8_t kSimFirmwareVersion = 36;

bool touches(std::uint16_t address, std::size_t n, std::uint16_t at) {
  return static_cast<std::uint16_t>(at - address) < n;  // with the 16-bit wrap
}
}  // namespace

Camera::Camera(pc::Clock& clock, const SimConfig& config)
    : clock_(clock), config_(config), bank0_(65536, 0), bank1_(65536, 0), sky_(clock, config) {
  bank1_[kFirmware] = kSimFirmwareVersion;
  bank1_[kLinkSpeedSelector] = config.baud == 57600 ? kSelect57600 : kSelect9600;
  // The camera wakes up guiding on the star it was given: its reference is
  // where the guide star sits on the chip.
  ChipPoint star = sky_.reference();
  bank0_[kReferenceY] = static_cast<std::uint8_t>(std::lround(star.y));
  bank0_[kReferenceX] = static_cast<std::uint8_t>(std::lround(star.x));
}

Camera::~Camera() { *alive_ = false; }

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
    if (touches(address, n, kReferenceY) || touches(address, n, kReferenceX))
      sky_.setReference(bank0_[kReferenceX], bank0_[kReferenceY]);
    return true;
  }
  if (touches(address, n, kLinkSpeedSelector)) {
    if (bank1_[kLinkSpeedSelector] == kSelect9600) speedChange_ = 9600;
    if (bank1_[kLinkSpeedSelector] == kSelect57600) speedChange_ = 57600;
  }
  // The relay move takes its duration from 0x30-0x31, written in the same
  // packet as the control byte, so the whole packet is stored first.
  if (touches(address, n, kControlByte)) controlWritten();
  if (touches(address, n, kModeByte)) modeWritten();
  if (touches(address, n, kCommandByte)) commandWritten();
  return true;
}

std::vector<std::uint8_t> Camera::read(std::uint8_t bank, std::uint16_t address, std::uint8_t n) {
  if (bank == 1 && (touches(address, n, kMaxValue) || touches(address, n, kMaxX) ||
                    touches(address, n, kMaxY))) {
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
  std::shared_ptr<bool> alive = alive_;
  clock_.after(seconds, [this, alive, fn] {
    if (*alive) (this->*fn)();
  });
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
    sky_.startRelay(control & kRelayDirection, seconds);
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
    mode |= kExposureBusy;  // a running exposure is not restarted
  } else if (mode & kStartExposure) {
    exposing_ = true;
    mode |= kExposureBusy;
    if (!faults.stayBusy) later(storedTimeSeconds() + kReadOutSeconds, &Camera::endExposure);
  }
}

void Camera::commandWritten() {
  if (bank1_[kCommandByte] != kSearchCommand || searching_) return;
  searching_ = true;
  if (!faults.keepSearchCommand) later(kStarSearchSeconds, &Camera::endStarSearch);
}

void Camera::endGreeting() {
  greeting_ = false;
  bank1_[kControlByte] &= static_cast<std::uint8_t>(~kGreetingBit);
}

void Camera::endExposure() {
  exposing_ = false;
  bank1_[kModeByte] &= static_cast<std::uint8_t>(~kExposureBusy);
  captureFrame();
  ++exposuresTaken_;
}

void Camera::endStarSearch() {
  searching_ = false;
  storeBrightest();
  bank1_[kCommandByte] = 0;
}

void Camera::storeBrightest() {
  BrightestPixel b = sky_.brightest();
  bank1_[kMaxValue] = b.value;
  bank1_[kMaxX] = b.x;
  bank1_[kMaxY] = b.y;
}

void Camera::endRelayMove() {
  relayMoving_ = false;
  bank1_[kControlByte] &= static_cast<std::uint8_t>(~kRelayBusy);
}

}  // namespace st4sim
