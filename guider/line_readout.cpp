// Image line download: the camera's column window, then one line exchange per
// wanted line (the command byte sent twice, the echo, the count, the line's
// pixels raw or as 4-bit differences, a trailer), straight into the image
// buffer.
//
// The camera decides per line whether it sends the pixels raw (count >=
// width) or coded (count < width data bytes). A coded line ends with the
// pixel completed once its last data byte has been fetched, whatever the
// window; so the decoder guards the buffer itself and drops what would fall
// past its end, and a line whose data cannot finish a pixel ends there.
#include "guider/st4_guider.h"

#include "pc/text_console.h"

namespace guider {

namespace {

constexpr std::uint8_t kEscapeCode = 8;          // the next two codes are the pixel itself
constexpr std::uint8_t kMostTimeouts = 0xFE;     // 0xFF means refused or a wrong echo

// Stores one pixel when it lies inside the buffer; a pixel beyond it (a
// coded line's surplus past the last line, or a window beyond the chip) is
// decoded all the same and dropped, so the byte stream stays in step.
inline void storePixel(std::uint8_t* buffer, long at, std::uint8_t value) {
  if (at >= 0 && at < kImageBytes) buffer[at] = value;
}

}  // namespace

std::uint8_t LineDownload::status() const {
  if (end == End::kComplete) return 0;
  if (end == End::kBytesMissed) return missedBytes;
  return kStatusFailed;
}

LineDownload St4Guider::readImageLines(std::int16_t firstLine, std::int16_t firstColumn, std::int16_t endLine,
                                       std::int16_t lastColumn, std::int16_t lineStep, const LineHooks& hooks) {
  std::uint8_t* const buffer = image.get();
  LineDownload result;
  if (!buffer) {
    // Creation could not have the buffer: there is nowhere to put a pixel,
    // so nothing is asked of the camera.
    say("No image buffer\n");
    result.end = LineDownload::End::kNoBuffer;
    return result;
  }

  const std::int16_t width = static_cast<std::int16_t>(lastColumn - firstColumn + 1);
  const std::uint8_t window[2] = {static_cast<std::uint8_t>(firstColumn & 0xFF),
                                  static_cast<std::uint8_t>(width & 0xFF)};
  writeBlockRetry(kColumnWindow, window, 2);  // not acknowledged: the lines are asked for anyway

  unsigned missed = 0;  // reply bytes of this download that timed out
  // Lines stored whole so far, while no line has failed: the lines after a
  // failed one may be stored too, but whether the stream was in step for
  // them is not known.
  std::int16_t whole = 0;
  std::uint8_t line = static_cast<std::uint8_t>(firstLine & 0xFF);
  while (line < endLine) {
    if (hooks.stopAsked && hooks.stopAsked()) {
      result.end = LineDownload::End::kStopped;
      result.wholeLines = whole;
      return result;
    }
    if (hooks.lineAsked) hooks.lineAsked(line);
    const std::uint8_t timeoutsBefore = timeoutCount;
    const std::uint8_t command = static_cast<std::uint8_t>(kLineCommand + line);
    sendCounted(command);
    sendCounted(command);

    const std::uint8_t echo = receiveTimed();
    if (echo != command) {
      say("Bad get line %d %d\n", static_cast<int>(line), static_cast<int>(echo));
      flushInput();
      result.end = LineDownload::End::kBadEcho;
      result.wholeLines = whole;
      return result;
    }

    const std::uint8_t count = receiveTimed();
    lineBytesLeft = count;
    long dest = static_cast<long>(line) * kChipColumns + firstColumn;

    if (count >= width) {
      // Raw: exactly `width` pixel bytes, however large the count.
      for (std::int16_t i = 0; i < width; ++i) storePixel(buffer, dest++, receiveTimed());
    } else if (count > 0) {
      // Coded: the first pixel whole, then one 4-bit difference per pixel.
      std::uint8_t value = receiveTimed();
      storePixel(buffer, dest++, value);
      --lineBytesLeft;
      nibblePhase = 0;
      while (lineBytesLeft != 0) {
        const std::uint8_t code = nextNibble();
        if (code == kEscapeCode) {
          // Both value codes lie beyond the line's data when the escape was
          // the low half of its last byte: the line ends without the pixel.
          if (lineBytesLeft == 0) break;
          value = nextNibble();
          value = static_cast<std::uint8_t>(value | (nextNibble() << 4));
        } else if (code < kEscapeCode) {
          value = static_cast<std::uint8_t>(value + code);
        } else {
          value = static_cast<std::uint8_t>(value + code - 16);
        }
        storePixel(buffer, dest++, value);
      }
    }
    // A count of 0 (also what a timed-out count byte reads as) announces a
    // coded line without data: nothing is stored for it.

    receiveTimed();  // trailer, not interpreted
    missed += static_cast<std::uint8_t>(timeoutCount - timeoutsBefore);
    if (missed == 0) ++whole;

    // The line counter is 8 bits. Within the argument ranges it reaches
    // endLine before it passes 255; a step or end line outside them would
    // make it go round (or stand still) and ask for lines for ever, so the
    // download ends where the counter would wrap.
    const std::uint8_t next = static_cast<std::uint8_t>(line + lineStep);
    if (next <= line) break;
    line = next;
  }
  result.missedBytes = static_cast<std::uint8_t>(missed < kMostTimeouts ? missed : kMostTimeouts);
  result.end = result.missedBytes == 0 ? LineDownload::End::kComplete : LineDownload::End::kBytesMissed;
  result.wholeLines = whole;
  return result;
}

std::uint8_t St4Guider::nextNibble() {
  if (nibblePhase == 0) {
    nibbleByte = receiveTimed();
    --lineBytesLeft;
    nibblePhase = 8;
  }
  if (nibblePhase == 8) {
    nibblePhase = 4;
    return static_cast<std::uint8_t>(nibbleByte & 0x0F);
  }
  nibblePhase = 0;
  return static_cast<std::uint8_t>(nibbleByte >> 4);
}

}  // namespace guider
