// The ST-4's device operations: the greeting, register reads and status
// prints, brightest-pixel and guide-star reads and writes, the control-byte
// flag setters, the exposure sequence, the star search and the relay moves.
//
// Each is a short fixed sequence of the link's read and write packets. Where
// the camera reports the end of an action by clearing a bit or a byte, the
// operation polls for it a bounded number of times with a pause between
// polls, so a silent or stuck camera always lets the caller go on.
//
// Budgets count polls, which is right for a camera that answers "busy" and
// far too long for one that answers nothing at all: each of its polls waits
// out the receive time-out. So every poll loop also watches for silence and,
// after kQuietLineSeconds without an answer, ends as its budget running out
// would end it (the operation's own message and result). An answer is a
// reply of the kind the poll asked for, whole: it starts as a read reply
// does and none of its bytes timed out. Stray bytes on the line (noise, a
// network server's chatter) are no answer, so they cannot keep a poll
// going. The relay move is bounded by time outright, its own length and
// kPollGraceSeconds: its budget of polls, 200 a hundredth kept to 16 bits,
// would let a camera that answers "busy" keep a 5 s move going for minutes,
// and give a move of a multiple of 8192 hundredths no poll at all.
//
// Reply buffers are each operation's own and start at fixed contents: a read
// whose reply does not begin properly leaves them as they were, and a reply
// byte that timed out reads as 0, so those starting contents decide what a
// failed read shows.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "guider/st4_guider.h"
#include "pc/text_console.h"
#include "pc/pc_services.h"

namespace guider {

namespace {

constexpr int kGreetPolls = 50;
constexpr float kGreetPause = 0.02f;
constexpr int kIdleCountStart = 400;  // decremented before each poll: 399 polls
constexpr float kIdlePause = 0.05f;
constexpr int kStarSearchPolls = 300;
constexpr float kStarSearchPause = 0.01f;
constexpr float kRelayPause = 0.01f;

// seconds x 100 as the camera's 16-bit count of hundredths. The product is
// formed in double precision from the single-precision argument, so 0.29f
// (just below 0.29) gives 28. Only the low 16 bits are sent; fmod keeps them
// exact for any finite value, and a value that is not a number gives 0
// rather than an undefined conversion.
std::uint16_t hundredthsOf(float seconds) {
  double product = std::trunc(static_cast<double>(seconds) * 100.0);
  if (!std::isfinite(product)) return 0;
  double low = std::fmod(product, 65536.0);  // same sign as product
  if (low < 0) low += 65536.0;
  return static_cast<std::uint16_t>(low);
}

// Started when a poll loop starts: tells it when the camera has given no
// answer for kQuietLineSeconds, counted from the loop's start or from the
// last answer, whichever is later. `heard` takes each poll read's status:
// 0 is a whole reply.
class QuietLine {
 public:
  QuietLine() : lastAnswer_(pc::processSeconds()) {}
  void heard(std::uint8_t readStatus) {
    if (readStatus == 0) lastAnswer_ = pc::processSeconds();
  }
  bool gaveUp() const { return pc::processSeconds() - lastAnswer_ >= kQuietLineSeconds; }

 private:
  double lastAnswer_;
};

// A write's status as the operations report it.
DeviceStatus acknowledged(std::uint8_t linkStatus) {
  return linkStatus == 0 ? DeviceStatus::ok : DeviceStatus::notAcknowledged;
}

}  // namespace

void St4Guider::say(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (sink)
    sink(text);
  else
    pc::printOut("%s", text);
}

DeviceStatus St4Guider::greet() {
  // Without the control byte there is nothing to set bit 5 in: writing it
  // over the camera's other bits is no greeting, and a poll of a byte never
  // set would find bit 5 clear at once.
  if (setControlBit5() == DeviceStatus::readFailed) {
    say("Hello did not work !!\n");
    return DeviceStatus::timedOut;
  }
  // The camera answers the greeting by clearing bit 5. A garbled reply leaves
  // the bit set here (as it was written) and polling goes on; a timed-out
  // data byte reads 0 and ends the greeting without complaint.
  std::uint8_t control = kGreetingBit;
  QuietLine quiet;
  for (int poll = 0; poll < kGreetPolls; ++poll) {
    delaySeconds(kGreetPause);
    quiet.heard(readBlock(kControlByte, &control, 1));
    if (!(control & kGreetingBit)) return DeviceStatus::ok;
    if (quiet.gaveUp()) break;
  }
  say("Hello did not work !!\n");
  return DeviceStatus::timedOut;
}

std::optional<std::uint8_t> St4Guider::readFirmwareVersion() {
  std::uint8_t version = 0;
  if (readBlock(kFirmwareVersion, &version, 1) != 0) return std::nullopt;
  return version;
}

std::optional<std::uint8_t> St4Guider::showFormatFlags() {
  std::uint8_t bytes[3] = {0, 0, 0};
  if (readBlock(kControlByte, bytes, 3) != 0) {
    say("camera not answering\n");
    return std::nullopt;
  }
  say("Format Flag:0x%x  Exposure ls:0x%x  Exposure ms:0x%x\n", bytes[0], bytes[1], bytes[2]);
  return bytes[0];
}

std::optional<std::uint8_t> St4Guider::showModeFlag() {
  std::uint8_t mode = 0;
  if (readBlock(kModeByte, &mode, 1) != 0) {
    say("camera not answering\n");
    return std::nullopt;
  }
  say("Mode Flag:0x%x\n", mode);
  return mode;
}

std::uint8_t St4Guider::percentOf(std::uint8_t value, std::uint8_t full) {
  if (full == 0) return 0;  // no scale to measure against
  // Single precision, truncated: never rounds up (95 of 191 is 49).
  float percent = static_cast<float>(value) / static_cast<float>(full) * 100.0f;
  return static_cast<std::uint8_t>(static_cast<int>(percent));
}

std::optional<StarPoint> St4Guider::readBrightestPixel() {
  std::uint8_t bytes[3] = {0, 0, 0};  // value, x, y
  if (readBlock(kMaxPixel, bytes, 3) != 0) return std::nullopt;
  currentStar = StarPoint{bytes[1], bytes[2], bytes[0]};
  return currentStar;
}

std::optional<StarPoint> St4Guider::readMaxPixel() {
  const std::optional<StarPoint> pixel = readBrightestPixel();
  if (!pixel) {
    say("camera not answering\n");
    return std::nullopt;
  }
  say("MaxPixel (Real): Value:%d  X:%d  Y:%d\n", pixel->value, pixel->x, pixel->y);
  say("MaxPixel (Perc): Value:%d  X:%d  Y:%d\n\n", percentOfValue(pixel->value), percentOfX(pixel->x),
      percentOfY(pixel->y));
  return pixel;
}

std::optional<StarPoint> St4Guider::readGuideStar() {
  std::uint8_t bytes[2] = {0, 0};  // y, then x
  if (readBank0(kGuideStarBank0, bytes, 2) != 0) return std::nullopt;
  return StarPoint{bytes[1], bytes[0], 0};
}

DeviceStatus St4Guider::writeGuideStar(std::uint8_t x, std::uint8_t y) {
  const std::uint8_t bytes[2] = {y, x};
  return acknowledged(writeBank0Retry(kGuideStarBank0, bytes, 2));
}

// One read-modify-write of the control byte: the bits of `clear` cleared,
// those of `set` set, the rest as the camera reported them. A read that
// fails writes nothing: a byte built on zeros nobody read would switch the
// camera's other bits (a relay, the greeting) off or on.
DeviceStatus St4Guider::updateControlByte(std::uint8_t clear, std::uint8_t set) {
  std::uint8_t control = 0;
  if (readBlock(kControlByte, &control, 1) != 0) return DeviceStatus::readFailed;
  control = static_cast<std::uint8_t>((control & ~clear) | set);
  return acknowledged(writeBlockRetry(kControlByte, &control, 1));
}

DeviceStatus St4Guider::setControlBit4() { return updateControlByte(0, kControlBit4); }

DeviceStatus St4Guider::setControlBit5() { return updateControlByte(0, kGreetingBit); }

DeviceStatus St4Guider::setControlBit6(std::uint8_t flag) {
  return updateControlByte(kControlBit6, static_cast<std::uint8_t>(flag * 64));
}

DeviceStatus St4Guider::setControlBit7() { return updateControlByte(0, kControlBit7); }

DeviceStatus St4Guider::setRegister35(std::uint8_t first, std::uint8_t second) {
  const std::uint8_t bytes[2] = {second, first};
  return acknowledged(writeBlockRetry(kRegister35, bytes, 2));
}

DeviceStatus St4Guider::setExposureTime(float seconds) {
  exposureSeconds = seconds;  // kept even when the camera does not take it
  return writeExposureTime(hundredthsOf(seconds));
}

DeviceStatus St4Guider::setExposureHundredths(std::uint16_t hundredths) {
  exposureSeconds = static_cast<float>(hundredths / 100.0);
  return writeExposureTime(hundredths);
}

DeviceStatus St4Guider::writeExposureTime(std::uint16_t hundredths) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(hundredths & 0xFF),
                                 static_cast<std::uint8_t>(hundredths >> 8)};
  return acknowledged(writeBlockRetry(kTimeLow, bytes, 2));
}

DeviceStatus St4Guider::setModeByte(std::uint8_t flag, std::uint8_t code) {
  // Bits 5 and 6 always set; bit 5 is what starts the exposure.
  std::uint8_t mode =
      static_cast<std::uint8_t>((flag * 128) | kModeBit6 | kModeStartExposure | (modeField * 8) | (code * 2));
  return acknowledged(writeBlockRetry(kModeByte, &mode, 1));
}

DeviceStatus St4Guider::waitIdle() {
  // Starts busy, so a reply that never begins properly counts as busy.
  std::uint8_t status = 0xFF;
  int count = kIdleCountStart;
  QuietLine quiet;
  for (;;) {
    if (--count == 0) return DeviceStatus::timedOut;
    timeoutCount = 0;
    shortTimeout = 1;
    quiet.heard(readBlock(kModeByte, &status, 1));
    if (timeoutCount != 0) quiet.heard(readBlock(kModeByte, &status, 1));
    shortTimeout = 0;
    if (timeoutCount != 0) status = 0xFF;  // the last read was incomplete
    timeoutCount = 0;
    if (!(status & kModeBusy)) return DeviceStatus::ok;
    if (quiet.gaveUp()) return DeviceStatus::timedOut;
    delaySeconds(kIdlePause);
  }
}

DeviceStatus St4Guider::expose(std::uint8_t flag, float seconds) {
  setExposureTime(seconds);
  setModeByte(flag, 1);
  return waitIdle();
}

DeviceStatus St4Guider::exposeHundredths(std::uint8_t flag, std::uint16_t hundredths) {
  setExposureHundredths(hundredths);
  setModeByte(flag, 1);
  return waitIdle();
}

void St4Guider::findStar(std::uint8_t& x, std::uint8_t& y) {
  std::uint8_t bytes[2] = {kStartStarSearch, 0};
  writeBlockRetry(kCommandByte, bytes, 1);
  QuietLine quiet;
  for (int poll = 0; poll < kStarSearchPolls; ++poll) {
    delaySeconds(kStarSearchPause);
    quiet.heard(readBlock(kCommandByte, bytes, 1));
    if (bytes[0] == 0 || quiet.gaveUp()) break;
  }
  // Read also when the search did not report its end: the caller gets
  // whatever position the camera holds.
  readBlock(kMaxPixelX, bytes, 2);
  x = bytes[0];
  y = bytes[1];
}

DeviceStatus St4Guider::moveRelay(float seconds, std::uint8_t direction) {
  // The nearest float to 0.02 lies below it and is refused, as is a NaN:
  // every move that runs writes at least 2 hundredths.
  if (!(static_cast<double>(seconds) >= 0.02)) return DeviceStatus::ok;
  std::uint16_t hundredths = hundredthsOf(seconds);
  std::uint8_t bytes[3] = {0, 0, 0};
  if (readBlock(kControlByte, bytes, 3) != 0) {
    // The direction and busy bits go into the byte the camera holds; built
    // on a read that failed they would carry whatever the line brought.
    say("control byte not read: relay not moved\n");
    return DeviceStatus::readFailed;
  }
  bytes[1] = static_cast<std::uint8_t>(hundredths & 0xFF);
  bytes[2] = static_cast<std::uint8_t>(hundredths >> 8);
  // Codes above 3 are outside the range; masked so they cannot reach bits
  // the move does not own.
  bytes[0] = static_cast<std::uint8_t>((bytes[0] & ~kRelayDirectionMask) | (direction & kRelayDirectionMask) |
                                       kRelayBusy);
  // Shares 0x30-0x31 with the exposure time, which this replaces.
  writeBlockRetry(kControlByte, bytes, 3);
  // The camera clears bit 2 when the move has ended: at the latest its own
  // length and the grace after it was written, the poll gives up.
  const double giveUpAt = pc::processSeconds() + hundredths / 100.0 + kPollGraceSeconds;
  QuietLine quiet;
  for (;;) {
    delaySeconds(kRelayPause);
    quiet.heard(readBlock(kControlByte, bytes, 1));
    pc::sleepSeconds(kRelayPollPauseSeconds);
    // The time is tested before the bit: the poll that finds it up reports
    // the time-out even when it shows the move ended. A poll that brought a
    // whole reply never finds the line quiet.
    if (pc::processSeconds() >= giveUpAt || quiet.gaveUp()) {
      say("timeout on relay\n");
      return DeviceStatus::timedOut;
    }
    if (!(bytes[0] & kRelayBusy)) return DeviceStatus::ok;
  }
}

}  // namespace guider
