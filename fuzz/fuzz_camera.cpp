// Every device operation and a line download against a camera that answers
// with whatever the fuzzer gives it.
//
// The input's tail picks which operations run (and a relay duration or a
// download window for those that take one); the rest is the camera's answer
// stream (see StreamCamera). Each operation must come back within the time
// its bounded polls allow on the virtual clock, however the camera answers;
// the sanitizers watch the reply buffers and the image buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "guider/st4_guider.h"
#include "pc/pc_services.h"

namespace {

using fuzz_support::fail;

// The longest a single reply byte may be waited for, with room for the
// camera's pacing: the receive time-out (25,001 polls of 4 us) and a little.
constexpr double kByteWait = guider::kReceivePolls * guider::kSecondsPerPoll + 0.01;
constexpr double kShortByteWait = guider::kShortReceivePolls * guider::kSecondsPerPoll + 0.01;

// Before a packet that follows a failed one the line is let go quiet: the
// quiet itself and, at the most, the longest reply (258 characters at 9600
// baud) it may still carry.
constexpr double kQuietFirst = guider::kSettleQuietSeconds + 258 * 11.0 / 9600;

// Upper bounds, in process seconds, built from the packets each operation
// may send. A read of n bytes waits for at most n + 3 reply bytes, each of
// its exchanges (more than one while the camera's reply rule is learnt)
// after a quiet line; a write for one byte.
constexpr double exchangeBound(int n, double byteWait) { return kQuietFirst + (n + 3) * byteWait; }
constexpr double readBound(int n) { return guider::kReadsOfOneReply * exchangeBound(n, kByteWait); }
constexpr double kWriteBound = kQuietFirst + kByteWait;
constexpr double kRetryPause = 0.1;
constexpr double kWriteRetryBound = 4 * kWriteBound + kRetryPause + 3 * readBound(2);
constexpr double kBank0RetryBound = 6 * kWriteBound + kRetryPause + 5 * readBound(2);
constexpr double kReadModifyWriteBound = readBound(1) + kWriteRetryBound;
constexpr double kGreetBound = readBound(1) + kWriteRetryBound + 50 * (0.02 + readBound(1));
constexpr double kWaitIdleBound = 399 * (2 * guider::kReadsOfOneReply * exchangeBound(1, kShortByteWait) + 0.05);
constexpr double kFindStarBound = kWriteRetryBound + 300 * (0.01 + readBound(1)) + readBound(2);
constexpr double kLinkSpeedBound = kWriteRetryBound + readBound(1);
constexpr double kRelayPollBound = 0.01 + readBound(1) + guider::kRelayPollPauseSeconds;

// Relay durations worth trying: refused ones (below 0.02, not a number,
// negative), short ones, the alignment check's 5 s, 81.92 s (a multiple of
// 8192 hundredths, whose 16-bit poll budget is 0) and one far too large.
const float kRelaySeconds[] = {0.0f,  0.02f, 0.03f, 0.05f, 0.25f, 5.0f, 81.92f,
                               -3.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};

// The relay move's poll budget as the camera's 16-bit count of hundredths
// gives it: 200 polls a hundredth, 16 bits kept.
double relayBound(float seconds) {
  if (!(static_cast<double>(seconds) >= 0.02)) return 0.001;
  double product = std::trunc(static_cast<double>(seconds) * 100.0);
  double low = std::isfinite(product) ? std::fmod(product, 65536.0) : 0;
  unsigned hundredths = static_cast<unsigned>(low);
  unsigned budget = (hundredths * 200u) & 0xFFFFu;
  return readBound(3) + kWriteRetryBound + (budget + 1) * kRelayPollBound;
}

struct Window {
  std::int16_t firstLine, firstColumn, endLine, lastColumn, lineStep;
};

double downloadBound(const Window& w) {
  int lines = 0;
  for (int line = w.firstLine; line < w.endLine; line += w.lineStep) ++lines;
  // Echo, count, at most 255 data bytes (or the window), trailer.
  int width = w.lastColumn - w.firstColumn + 1;
  int perLine = 3 + (width > 255 ? width : 255);
  return kWriteRetryBound + lines * perLine * kByteWait;
}

enum Op : std::uint8_t {
  kGreet, kFirmware, kFormatFlags, kModeFlag, kMaxPixel, kGetGuideStar, kPutGuideStar,
  kBit4, kBit5, kBit6, kBit7, kRegister35, kExposureTime, kModeByte, kWaitIdle, kExpose,
  kFindStar, kRelay, kDownload, kLinkFast, kLinkSlow, kOpCount
};

const char* const kOpNames[kOpCount] = {
    "greet", "readFirmwareVersion", "showFormatFlags", "showModeFlag", "readMaxPixel",
    "readGuideStar", "writeGuideStar", "setControlBit4", "setControlBit5", "setControlBit6",
    "setControlBit7", "setRegister35", "setExposureTime", "setModeByte", "waitIdle", "expose",
    "findStar", "moveRelay", "readImageLines", "setLinkFast", "setLinkSlow"};

struct Step {
  Op op;
  std::uint8_t a, b;
  float seconds;
  Window window;
};

Step pickStep(FuzzedDataProvider& in) {
  Step s{};
  s.op = static_cast<Op>(in.ConsumeIntegralInRange<int>(0, kOpCount - 1));
  s.a = in.ConsumeIntegral<std::uint8_t>();
  s.b = in.ConsumeIntegral<std::uint8_t>();
  s.seconds = kRelaySeconds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRelaySeconds) - 1)];
  // A window inside the ranges the caller keeps to.
  Window& w = s.window;
  w.firstColumn = in.ConsumeIntegralInRange<std::int16_t>(0, 191);
  w.lastColumn = in.ConsumeIntegralInRange<std::int16_t>(w.firstColumn, 191);
  w.firstLine = in.ConsumeIntegralInRange<std::int16_t>(0, 255);
  w.endLine = in.ConsumeIntegralInRange<std::int16_t>(0, 165);
  w.lineStep = in.ConsumeIntegralInRange<std::int16_t>(1, static_cast<std::int16_t>(256 - w.endLine));
  return s;
}

// Runs one operation; returns the longest it may take.
double run(guider::St4Guider& g, const Step& s) {
  switch (s.op) {
    case kGreet: g.greet(); return kGreetBound;
    case kFirmware: g.readFirmwareVersion(); return readBound(1);
    case kFormatFlags: g.showFormatFlags(); return readBound(3);
    case kModeFlag: g.showModeFlag(); return readBound(1);
    case kMaxPixel: {
      const std::optional<guider::StarPoint> read = g.readMaxPixel();
      const guider::StarPoint p = read.value_or(g.currentStar);
      if (p.x != g.currentStar.x || p.y != g.currentStar.y || p.value != g.currentStar.value)
        fail("readMaxPixel", "result and currentStar differ");
      return readBound(3);
    }
    case kGetGuideStar:
      if (g.readGuideStar().value_or(guider::StarPoint{}).value != 0)
        fail("readGuideStar", "a reference position with a value");
      return readBound(2);
    case kPutGuideStar: g.writeGuideStar(s.a, s.b); return kBank0RetryBound;
    case kBit4: g.setControlBit4(); return kReadModifyWriteBound;
    case kBit5: g.setControlBit5(); return kReadModifyWriteBound;
    case kBit6: g.setControlBit6(s.a & 1); return kReadModifyWriteBound;
    case kBit7: g.setControlBit7(); return kReadModifyWriteBound;
    case kRegister35: g.setRegister35(s.a, s.b); return kWriteRetryBound;
    case kExposureTime: g.setExposureTime(s.seconds); return kWriteRetryBound;
    case kModeByte: g.setModeByte(s.a & 1, s.b & 3); return kWriteRetryBound;
    case kWaitIdle: {
      guider::DeviceStatus r = g.waitIdle();
      if (r != guider::DeviceStatus::ok && r != guider::DeviceStatus::timedOut)
        fail("waitIdle", "result " + std::to_string(static_cast<int>(r)));
      return kWaitIdleBound;
    }
    case kExpose: g.expose(s.a & 1, s.seconds); return 2 * kWriteRetryBound + kWaitIdleBound;
    case kFindStar: {
      std::uint8_t x = 0, y = 0;
      g.findStar(x, y);
      return kFindStarBound;
    }
    case kRelay: g.moveRelay(s.seconds, s.a & 3); return relayBound(s.seconds);
    case kDownload: {
      const Window& w = s.window;
      g.readImageLines(w.firstLine, w.firstColumn, w.endLine, w.lastColumn, w.lineStep);
      return downloadBound(w);
    }
    case kLinkFast: g.setLinkFast(); return kLinkSpeedBound;
    case kLinkSlow: g.setLinkSlow(); return kLinkSpeedBound;
    case kOpCount: break;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<Step> steps(in.ConsumeIntegralInRange<std::size_t>(1, 6));
  for (Step& s : steps) s = pickStep(in);
  std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

  fuzz_support::FuzzPc machine(nullptr);
  fuzz_support::StreamCamera camera(machine.clock(), stream.data(), stream.size());
  machine.machine().attachCom1(&camera);

  double t0 = pc::processSeconds();
  guider::St4Guider* g = guider::St4Guider::create();
  if (!g) fail("create", "no record");
  if (pc::processSeconds() - t0 > kLinkSpeedBound) fail("create", "took too long");

  for (const Step& s : steps) {
    double before = pc::processSeconds();
    double bound = run(*g, s);
    double took = pc::processSeconds() - before;
    if (took > bound)
      fail(kOpNames[s.op], "took " + std::to_string(took) + " s, bound " + std::to_string(bound));
  }

  double before = pc::processSeconds();
  guider::St4Guider::destroy(g);
  if (pc::processSeconds() - before > kLinkSpeedBound) fail("destroy", "took too long");
  // The camera goes before the machine: take it off the line first.
  machine.machine().detachCom1();
  return 0;
}
