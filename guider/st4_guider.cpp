#include "guider/st4_guider.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "pc/text_console.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"

namespace guider {

// The process clock stands in for the busy loop: one "iteration" is one
// microsecond of it, so the rate is known without a measurement and the
// delays neither spin a core nor depend on the machine's speed.
constexpr float kTicksPerSecond = 1000000.0f;

namespace {

// The line's own lines to the operator, which the serial line reports and
// leaves to the driver to say: a set-up refused on the error stream, where
// the system's complaints go.
void reopenLine(std::int32_t baud) {
  if (serial::serialReopen(baud) != serial::LineSetup::kReceiving) pc::printErr("Serial Port setup error.\n");
}

// Ctrl-Break: the line masked and its vectors handed back, then the
// operator told the program went without its shut-down.
int lineBreak() {
  const int status = serial::serialBreakHandler();
  pc::printErr("\nStill online.\n");
  return status;
}

}  // namespace

St4Guider* St4Guider::create() {
  St4Guider* g = new (std::nothrow) St4Guider();
  if (!g) return nullptr;
  g->calibrateDelay();
  // A failure is said once; the link then stays silent.
  if (serial::serialOpen() == serial::LineSetup::kReceiving) {
    pc::setBreakHook(lineBreak);
  } else {
    pc::printErr("Serial Port setup error.\n");
  }
  g->timeoutCount = 0;
  g->image.reset(new (std::nothrow) std::uint8_t[kImageBytes]());
  g->shortTimeout = 0;
  g->modeField = 0;
  // The camera may have been left at either speed: speak to it at 57600 and
  // tell it to go to 9600 (lost, harmlessly, if it is at 9600), then do the
  // same at 9600.
  reopenLine(57600);
  // The probe's packets at what may be the wrong speed need not wait for
  // each other's garble to pass: the wait below lets all of it go by.
  g->probing_ = true;
  g->setLinkSlow();
  g->probing_ = false;
  // At the wrong speed the probe is noise to the camera, and a camera may
  // answer noise: what it sends may still be arriving. Nothing of it is
  // the answer to the first real read.
  g->awaitQuietLine();
  return g;
}

bool St4Guider::awaitQuietLine(double mostSeconds) {
  const double start = pc::processSeconds();
  double lastByte = start;
  bool quiet = true;
  for (;;) {
    double now = pc::processSeconds();
    if (serial::serialGetByte() != serial::kNoByte) {
      lastByte = now;
      quiet = false;
      continue;
    }
    // The same sums as the wait's deadline, so that reaching it ends the loop.
    const double until = std::min(lastByte + kSettleQuietSeconds, start + mostSeconds);
    if (now >= until) break;
    pc::waitForInterrupt(until);
  }
  lineUnsettled_ = false;
  bool flushed = false;
  while (serial::serialGetByte() != serial::kNoByte) flushed = true;
  return quiet && !flushed;
}

void St4Guider::unsettle(std::size_t replyCharacters) {
  lineUnsettled_ = true;
  lateReplySeconds_ = static_cast<double>(replyCharacters) * 11.0 / linkBaud;
}

bool St4Guider::startPacket() {
  if (lineUnsettled_ && !probing_) return awaitQuietLine(kSettleQuietSeconds + lateReplySeconds_);
  // Bytes that came after a whole answer (noise, a server's chatter) are
  // emptied out and are no reason to doubt the next reply.
  flushInput();
  return true;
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
  // A transmitter that never empties loses the byte: said on the driver's
  // own lines, and the packet goes on.
  if (serial::serialPutByte(byte) == serial::ByteSent::kTimedOut) say("timeout2\n");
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
  startPacket();
  checksum = 0;
  sendCounted(kWritePacket);
  sendCounted(static_cast<std::uint8_t>(n + kWriteHeaderBytes));
  sendCounted(bank);
  sendCounted(static_cast<std::uint8_t>(address & 0xFF));
  sendCounted(static_cast<std::uint8_t>(address >> 8));
  for (std::uint8_t i = 0; i < n; ++i) sendCounted(data[i]);
  sendCounted(static_cast<std::uint8_t>(checksum & 0xFF));
  timeoutCount = 0;
  if (receiveTimed() == kAcknowledge) return 0;
  // A late acknowledgement, or what the camera sends instead, may still be
  // on its way: the next packet waits for it to pass.
  unsettle(1);
  return kStatusFailed;
}

namespace {

// What a whole reply's last byte fits.
struct ReplyFit {
  bool requestRule = false;  // the low byte of the sum of every byte before it
  bool dataSum = false;      // the low byte of the sum of the data
  // Whether the reply tells the rules apart: the two sums differ (they do
  // unless 2 + n is 256), and the one it fits is not 0, which a camera that
  // always sends 0 there would have sent too.
  bool decisive = false;
};

ReplyFit fitOf(const std::uint8_t* reply, std::size_t length) {
  const std::uint8_t last = reply[length - 1];
  const std::uint8_t request = checkByte(reply, length - 1);
  const std::uint8_t data = checkByte(reply + 2, length - 3);
  ReplyFit fit;
  fit.requestRule = last == request;
  fit.dataSum = last == data;
  fit.decisive = request != data && last != 0;
  return fit;
}

}  // namespace

const char* replyCheckText(ReplyCheck rule) {
  switch (rule) {
    case ReplyCheck::requestRule:
      return "sum of all bytes before it, as in requests";
    case ReplyCheck::dataSum:
      return "sum of the data bytes";
    case ReplyCheck::neither:
      return "none (replies held to their count and length)";
    case ReplyCheck::unknown:
      break;
  }
  return "not learnt yet";
}

void St4Guider::learnFrom(ReplyCheck fits) {
  int& seen = fits == ReplyCheck::requestRule ? requestRuleSeen_
              : fits == ReplyCheck::dataSum   ? dataSumSeen_
                                              : neitherSeen_;
  if (++seen < kRepliesToLearnRule) return;
  replyCheck = fits;
  pc::traceComment(std::string("reply check byte: ") + replyCheckText(fits) + " (learnt from " +
                   std::to_string(seen) + " replies)");
}

std::uint8_t St4Guider::readPacket(std::uint8_t bank, std::uint16_t address, std::uint8_t* buffer,
                                   std::uint8_t n) {
  std::uint8_t request[6] = {kReadPacket, n, bank, static_cast<std::uint8_t>(address & 0xFF),
                             static_cast<std::uint8_t>(address >> 8), 0};
  request[5] = checkByte(request, 5);
  const std::size_t length = static_cast<std::size_t>(n) + 3;
  // The reply whole (0x02, the count, the data, the check byte) before any
  // of it is taken: a reply that is not sound leaves the buffer alone.
  std::uint8_t reply[255 + 3];
  // The reply before this one to the same request, while one is read again.
  std::uint8_t before[255 + 3];
  bool haveBefore = false, beforeQuiet = false;
  for (int exchange = 0; exchange < kReadsOfOneReply; ++exchange) {
    const bool quiet = startPacket();
    const double asked = pc::processSeconds();
    checksum = 0;
    for (std::uint8_t b : request) sendCounted(b);
    timeoutCount = 0;
    lastReplyWasEcho = false;
    if (receiveTimed() != kReadPacket) {
      unsettle(length);
      return kStatusFailed;
    }
    std::size_t got = 0;
    reply[got++] = kReadPacket;
    while (got < length) reply[got++] = receiveTimed();
    if (timeoutCount != 0) {
      // A reply cut short keeps what came (the missing bytes as 0), and its
      // status says how many bytes did not come; the rest of it may still
      // be on its way.
      unsettle(length);
      std::copy(reply + 2, reply + 2 + n, buffer);
      return timeoutCount;
    }
    // A line that sends back what it is sent (a loop-back plug, a modem, a
    // serial server set up so) answers a read with the request itself, and
    // its bytes can even sum right: no camera spoke.
    const std::size_t compared = std::min(length, sizeof request);
    if (std::equal(reply, reply + compared, request)) {
      lastReplyWasEcho = true;
      unsettle(length);
      return kStatusFailed;
    }
    const ReplyFit fit = fitOf(reply, length);
    // Only what a camera said unprompted by a speed change, at the speed it
    // is spoken to at, on a line that held nothing else, teaches its rule.
    const bool teaches = quiet && !stepRead_ && linkBaud == 9600;
    bool sound = false;
    switch (replyCheck) {
      case ReplyCheck::requestRule:
        sound = fit.requestRule;
        break;
      case ReplyCheck::dataSum:
        sound = fit.dataSum;
        break;
      case ReplyCheck::neither:
        // Nothing in the reply vouches for its data: its count byte and
        // its length are all there is to hold it to. (Reading it again
        // would not do: the brightest pixel changes from read to read.)
        sound = reply[1] == n;
        break;
      case ReplyCheck::unknown:
        if (fit.requestRule || fit.dataSum) {
          if (teaches && fit.decisive) learnFrom(fit.requestRule ? ReplyCheck::requestRule : ReplyCheck::dataSum);
          sound = true;
          break;
        }
        // It fits no rule: a spoilt reply, or a camera that follows none.
        // It is read again, not used; the same data again, with the count
        // byte right, is a step toward "neither".
        if (!teaches) break;
        if (haveBefore && beforeQuiet && reply[1] == n && std::equal(reply + 2, reply + 2 + n, before + 2)) {
          learnFrom(ReplyCheck::neither);
          if (replyCheck == ReplyCheck::neither) {
            sound = true;
            break;
          }
        }
        std::copy(reply, reply + length, before);
        haveBefore = true;
        beforeQuiet = quiet;
        // What may follow a spoilt reply passes before it is asked again.
        unsettle(length);
        continue;
    }
    if (!sound) {
      // A garbled reply is no reading; what follows it on the line is let
      // pass before the next packet.
      unsettle(length);
      return kStatusFailed;
    }
    std::copy(reply + 2, reply + 2 + n, buffer);
    // 6 characters out, n + 3 back, 11 bits each: what is left is the
    // line's own delay there and back.
    double characters = 6.0 + n + 3.0;
    double extra = pc::processSeconds() - asked - characters * 11.0 / linkBaud;
    if (extra < 0) extra = 0;
    if (linkRoundTrip < 0 || extra < linkRoundTrip) linkRoundTrip = extra;
    return 0;
  }
  // Read again as often as a read may be, and never two alike.
  unsettle(length);
  return kStatusFailed;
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
  reopenLine(baud);
  linkBaud = baud;
  std::uint8_t echo = 0;
  stepRead_ = true;
  readBlock(kLinkSpeed, &echo, 1);
  stepRead_ = false;
}

void St4Guider::setLinkSlow() { switchLink(kLinkSpeed9600, 9600); }
void St4Guider::setLinkFast() { switchLink(kLinkSpeed57600, 57600); }

}  // namespace guider
