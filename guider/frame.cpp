#include "guider/frame.h"

#include <cmath>
#include <memory>

#include "pc/pc_services.h"
#include "serial/serial_line.h"

namespace guider {

namespace {

// waitIdle gives up after its 399 polls (some 25 s at 9600 baud); a longer
// exposure is still running then. The frame keeps waiting while the camera
// answers, until the exposure time and this much more have passed.
constexpr double kExposureGraceSeconds = 10.0;

// Before a line is asked again, what the camera was still sending of the
// broken one is let go by: the line must have been quiet this long (many
// characters' time at 9600 baud), for a second at the most.
constexpr double kSettleSeconds = 0.05;
constexpr double kLongestSettleSeconds = 1.0;

// The camera's link back to 9600 baud on a way out that does not return
// through takeFrame (Ctrl-C, a termination, another signal) while the fast
// link is up: one write packet, a few milliseconds at 57600, its answer
// waited for only briefly. A camera left at 57600 would not be found by
// the next session on a line that cannot change speed.
struct FastLink {
  St4Guider* guider = nullptr;  // set while camera and PC are at 57600
};

void putLinkBackOnTheWayOut(const FastLink& link) {
  St4Guider* g = link.guider;
  if (!g) return;
  std::uint8_t selector = kLinkSpeed9600;
  g->shortTimeout = 1;
  g->writeBlock(kLinkSpeed, &selector, 1);
  g->shortTimeout = 0;
}

// Exposes and waits for the camera to report the end.
FrameResult exposeAndWait(St4Guider& g, std::uint16_t hundredths) {
  double giveUpAt = pc::processSeconds() + hundredths / 100.0 + kExposureGraceSeconds;
  DeviceStatus status = g.exposeHundredths(0, hundredths);
  while (status != DeviceStatus::ok) {
    std::uint8_t mode = 0;
    if (g.readBlock(kModeByte, &mode, 1) != 0) return FrameResult::noAnswer;
    if (pc::processSeconds() >= giveUpAt) return FrameResult::exposureNeverEnded;
    status = g.waitIdle();
  }
  return FrameResult::ok;
}

void letTheLineSettle(St4Guider& g) {
  const double until = pc::processSeconds() + kLongestSettleSeconds;
  while (pc::processSeconds() < until) {
    pc::sleepSeconds(kSettleSeconds);
    if (serial::serialGetByte() == serial::kNoByte) return;
    g.flushInput();
  }
}

// Downloads lines firstLine to endLine - 1 of the columns firstColumn to
// lastColumn, asking again from a line that failed (its echo lost or wrong,
// bytes that did not come). `whole` receives the line up to which, from
// the first, the buffer holds them whole; `failedLine` the one given up on
// after kFrameTriesPerLine tries or stopped at.
FrameResult downloadLines(St4Guider& g, int firstLine, int endLine, int firstColumn, int lastColumn,
                          const LineHooks& hooks, int& whole, int& failedLine) {
  int line = firstLine;
  int tries = 0;  // of the line at `line`
  while (line < endLine) {
    const LineDownload got =
        g.readImageLines(static_cast<std::int16_t>(line), static_cast<std::int16_t>(firstColumn),
                         static_cast<std::int16_t>(endLine), static_cast<std::int16_t>(lastColumn), 1, hooks);
    const int stored = got.wholeLines;
    line += stored;
    whole = line;
    if (line >= endLine) break;
    // A stop asked for: no more asking, also when it came while the line
    // failed (its time-outs are seconds of a silent camera).
    if (got.end == LineDownload::End::kStopped || (hooks.stopAsked && hooks.stopAsked())) {
      failedLine = line;
      return FrameResult::stopped;
    }
    tries = stored > 0 ? 1 : tries + 1;
    if (tries >= kFrameTriesPerLine) {
      failedLine = line;
      return FrameResult::lineGaveUp;
    }
    letTheLineSettle(g);
  }
  whole = endLine;
  return FrameResult::ok;
}

// Every line at full width.
FrameResult downloadFrame(St4Guider& g, const LineHooks& hooks, int& whole, int& failedLine) {
  return downloadLines(g, 0, kChipLines, 0, kChipColumns - 1, hooks, whole, failedLine);
}

}  // namespace

FrameResult exposeFrame(St4Guider& guider, std::uint16_t hundredths) {
  if (hundredths == 0) return FrameResult::refused;
  std::uint8_t version = 0;
  if (guider.readBlock(kFirmwareVersion, &version, 1) != 0) return FrameResult::noAnswer;
  return exposeAndWait(guider, hundredths);
}

FrameResult downloadWindow(St4Guider& guider, int firstLine, int lastLine, int firstColumn, int lastColumn) {
  if (firstLine < 0 || lastLine >= kChipLines || firstLine > lastLine || firstColumn < 0 ||
      lastColumn >= kChipColumns || firstColumn > lastColumn)
    return FrameResult::refused;
  int whole = 0, failed = -1;
  return downloadLines(guider, firstLine, lastLine + 1, firstColumn, lastColumn, {}, whole, failed);
}

std::uint16_t exposureHundredths(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
  double h = std::round(seconds * 100.0);
  return h >= 1 && h <= 65535 ? static_cast<std::uint16_t>(h) : 0;
}

FrameResult takeFrame(St4Guider& guider, std::uint16_t hundredths, const LinkCapabilities& link,
                      pc::ExitActions& exits, const FrameHooks& hooks, FrameFacts* factsOut) {
  FrameFacts unused;
  FrameFacts& facts = factsOut ? *factsOut : unused;
  facts = FrameFacts{};
  if (hundredths == 0) return FrameResult::refused;
  St4Guider& g = guider;
  // A silent camera would otherwise cost the whole exposure poll to find out.
  std::uint8_t version = 0;
  if (g.readBlock(kFirmwareVersion, &version, 1) != 0) return FrameResult::noAnswer;
  facts.exposureStart = pc::utcSeconds();
  if (FrameResult exposed = exposeAndWait(g, hundredths); exposed != FrameResult::ok) return exposed;

  // However the program ends while the link is fast (Ctrl-C, a signal, a
  // failed download), the camera is told to go back to 9600 on the way
  // out; the action goes with this frame, so frames taken one after
  // another leave no actions behind.
  auto fastLinkKept = std::make_shared<FastLink>();
  pc::ExitActionHandle restore = exits.holdExitAction([fastLinkKept] { putLinkBackOnTheWayOut(*fastLinkKept); });
  FastLink& fastLink = *fastLinkKept;
  const bool fast = link.setsLineSpeed;
  if (fast) {
    // Set first: interrupted halfway, the camera may have switched already,
    // and "go to 9600" is harmless to one that has not.
    fastLink.guider = &g;
    g.setLinkFast();
  }
  if (hooks.downloadBegins) hooks.downloadBegins(fast);
  const double downloadStart = pc::processSeconds();
  const FrameResult downloaded = downloadFrame(g, LineHooks{hooks.stopAsked, hooks.lineAsked}, facts.wholeLines,
                                               facts.failedLine);
  facts.downloadSeconds = pc::processSeconds() - downloadStart;
  if (hooks.downloadEnds) hooks.downloadEnds(downloaded == FrameResult::ok);
  if (fastLink.guider) {
    g.setLinkSlow();
    fastLink.guider = nullptr;
  }
  return downloaded;
}

}  // namespace guider
