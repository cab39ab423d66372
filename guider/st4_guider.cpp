#include "guider/st4_guider.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "pc/services.h"
#include "serial/serial_line.h"

namespace guider {

// The process clock stands in for the busy loop: one "iteration" is one
// microsecond of it, so the rate is known without a measurement and the
// delays neither spin a core nor depend on the machine's speed.
constexpr float kTicksPerSecond = 1000000.0f;

St4Guider* St4Guider::create() {
  St4Guider* g = new (std::nothrow) St4Guider();
  if (!g) return nullptr;
  g->calibrateDelay();
  serial::serialOpen();  // a failure has printed its message; the link then stays silent
  g->timeoutCount = 0;
  g->image.reset(new (std::nothrow) std::uint8_t[kImageBytes]());
  g->shortTimeout = 0;
  g->modeField = 0;
  // The camera may have been left at either speed: speak to it at 57600 and
  // tell it to go to 9600 (lost, harmlessly, if it is at 9600), then do the
  // same at 9600.
  serial::serialReopen(57600);
  g->setLinkSlow();
  // At the wrong speed the probe is noise to the camera, and a camera may
  // answer noise: what it sends may still be arriving. Nothing of it is
  // the answer to the first real read.
  g->awaitQuietLine();
  return g;
}

void St4Guider::awaitQuietLine() {
  const double start = pc::processSeconds();
  double lastByte = start;
  for (;;) {
    double now = pc::processSeconds();
    if (serial::serialGetByte() != serial::kNoByte) {
      lastByte = now;
      continue;
    }
    // The same sums as the wait's deadline, so that reaching it ends the loop.
    const double until = std::min(lastByte + kSettleQuietSeconds, start + kSettleMostSeconds);
    if (now >= until) break;
    pc::waitForInterrupt(until);
  }
  flushInput();
}

void St4Guider::destroy(St4Guider* guider) {
  if (!guider) return;
  guider->setLinkSlow();
  guider->image.reset();
  serial::serialClose();
  delete guider;
}

void St4Guider::calibrateDelay() { loopsPerSecond = kTicksPerSecond; }

void St4Guider::delaySeconds(float seconds) {
  double product = static_cast<double>(loopsPerSecond) * static_cast<double>(seconds);
  if (!(product >= 1.0)) return;  // nothing to wait (also for a NaN)
  if (product > 2147483647.0) product = 2147483647.0;
  std::int32_t n = static_cast<std::int32_t>(product);
  pc::sleepSeconds(static_cast<double>(n) / static_cast<double>(loopsPerSecond));
}

void St4Guider::sendCounted(std::uint8_t byte) {
  serial::serialPutByte(byte);
  checksum = static_cast<std::uint16_t>(checksum + byte);
}

void St4Guider::flushInput() {
  while (serial::serialGetByte() != serial::kNoByte) {
  }
}

std::uint8_t St4Guider::receiveTimed() {
  long polls = shortTimeout ? kShortReceivePolls : kReceivePolls;
  double deadline = pc::processSeconds() + static_cast<double>(polls) * kSecondsPerPoll;
  for (;;) {
    std::int16_t b = serial::serialGetByte();
    if (b != serial::kNoByte) {
      lastReplyAt = pc::processSeconds();
      return static_cast<std::uint8_t>(b & 0xFF);
    }
    if (pc::processSeconds() >= deadline) break;
    pc::waitForInterrupt(deadline);
  }
  ++timeoutCount;
  return 0;
}

std::uint8_t St4Guider::writePacket(std::uint8_t bank, std::uint16_t address,
                                    const std::uint8_t* data, std::uint8_t n) {
  flushInput();
  checksum = 0;
  sendCounted(kWritePacket);
  sendCounted(static_cast<std::uint8_t>(n + kWriteHeaderBytes));
  sendCounted(bank);
  sendCounted(static_cast<std::uint8_t>(address & 0xFF));
  sendCounted(static_cast<std::uint8_t>(address >> 8));
  for (std::uint8_t i = 0; i < n; ++i) sendCounted(data[i]);
  sendCounted(static_cast<std::uint8_t>(checksum & 0xFF));
  timeoutCount = 0;
  return receiveTimed() == kAcknowledge ? 0 : kStatusFailed;
}

std::uint8_t St4Guider::readPacket(std::uint8_t bank, std::uint16_t address, std::uint8_t* buffer,
                                   std::uint8_t n) {
  flushInput();
  const double asked = pc::processSeconds();
  checksum = 0;
  std::uint8_t request[6] = {kReadPacket, n, bank, static_cast<std::uint8_t>(address & 0xFF),
                             static_cast<std::uint8_t>(address >> 8), 0};
  request[5] = checkByte(request, 5);
  for (std::uint8_t b : request) sendCounted(b);
  timeoutCount = 0;
  lastReplyWasEcho = false;
  if (receiveTimed() != kReadPacket) return kStatusFailed;
  // The reply whole (0x02, the count, the data, the check byte) before any
  // of it is taken: a reply that is not sound leaves the buffer alone.
  std::uint8_t reply[255 + 3];
  std::size_t got = 0;
  reply[got++] = kReadPacket;
  const std::size_t length = static_cast<std::size_t>(n) + 3;
  while (got < length) reply[got++] = receiveTimed();
  if (timeoutCount == 0) {
    // A line that sends back what it is sent (a loop-back plug, a modem, a
    // serial server set up so) answers a read with the request itself, and
    // its bytes can even sum right: no camera spoke.
    const std::size_t compared = std::min(length, sizeof request);
    if (std::equal(reply, reply + compared, request)) {
      lastReplyWasEcho = true;
      return kStatusFailed;
    }
    // A garbled reply (a wrong check byte) is no reading either.
    if (checkByte(reply, length - 1) != reply[length - 1]) return kStatusFailed;
  }
  // A reply cut short keeps what came (the missing bytes as 0), and its
  // status says how many bytes did not come.
  std::copy(reply + 2, reply + 2 + n, buffer);
  if (timeoutCount == 0) {
    // 6 characters out, n + 3 back, 11 bits each: what is left is the
    // line's own delay there and back.
    double characters = 6.0 + n + 3.0;
    double extra = pc::processSeconds() - asked - characters * 11.0 / linkBaud;
    if (extra < 0) extra = 0;
    if (linkRoundTrip < 0 || extra < linkRoundTrip) linkRoundTrip = extra;
  }
  return timeoutCount;
}

std::uint8_t St4Guider::writeBlock(std::uint16_t address, const std::uint8_t* data, std::uint8_t n) {
  return writePacket(kBank1, address, data, n);
}

std::uint8_t St4Guider::writeBank0(std::uint16_t address, const std::uint8_t* data, std::uint8_t n) {
  return writePacket(kBank0, address, data, n);
}

std::uint8_t St4Guider::readBlock(std::uint16_t address, std::uint8_t* buffer, std::uint8_t n) {
  return readPacket(kBank1, address, buffer, n);
}

std::uint8_t St4Guider::readBank0(std::uint16_t address, std::uint8_t* buffer, std::uint8_t n) {
  return readPacket(kBank0, address, buffer, n);
}

std::uint8_t St4Guider::writeWithRetries(std::uint8_t bank, std::uint16_t address,
                                         const std::uint8_t* data, std::uint8_t n, int retries) {
  std::uint8_t status = writePacket(bank, address, data, n);
  for (int attempt = 0; attempt < retries && (status & 0x80); ++attempt) {
    if (attempt == 0) delaySeconds(0.1f);
    // A bank 1 read of two bytes puts the camera back in step; what it
    // brings is of no interest.
    readBlock(address, scratch, 2);
    status = writePacket(bank, address, data, n);
  }
  return status;
}

std::uint8_t St4Guider::writeBlockRetry(std::uint16_t address, const std::uint8_t* data,
                                        std::uint8_t n) {
  return writeWithRetries(kBank1, address, data, n, 3);
}

std::uint8_t St4Guider::writeBank0Retry(std::uint16_t address, const std::uint8_t* data,
                                        std::uint8_t n) {
  return writeWithRetries(kBank0, address, data, n, 5);
}

// The camera first, at the old speed; then the PC side; then one read at
// the new speed to put the two in step (what it brings is not used).
void St4Guider::switchLink(std::uint8_t selector, std::int32_t baud) {
  writeBlockRetry(kLinkSpeed, &selector, 1);
  serial::serialReopen(baud);
  linkBaud = baud;
  std::uint8_t echo = 0;
  readBlock(kLinkSpeed, &echo, 1);
}

void St4Guider::setLinkSlow() { switchLink(kLinkSpeed9600, 9600); }
void St4Guider::setLinkFast() { switchLink(kLinkSpeed57600, 57600); }

}  // namespace guider
