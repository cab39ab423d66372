// Taking a frame: one whole picture from the camera into the driver's image
// buffer, the way `zorvath --snap` and the field view behind V take it.
//
// A word with the camera first (a silent one would cost the whole exposure
// poll to find out), the exposure and its end, then all 165 lines at full
// width over the fast link (57600 baud, where the far end can change the
// line's speed), each line that fails asked for again, and the link back at
// 9600 before takeFrame returns. However the program ends while the link is
// fast (Ctrl-C, a signal), the camera is told to go back to 9600 on the way
// out, so that the next session finds it.
//
// The caller keeps what it does with the picture (a file, the terminal) and
// how it shows the download: the hooks below are told as it goes.
#pragma once

#include <cstdint>
#include <functional>

#include "guider/st4_guider.h"
#include "pc/machine.h"

namespace guider {

// How taking a frame ended. Only `ok` leaves a whole picture in the buffer.
enum class FrameResult {
  ok,
  noAnswer,            // the camera did not answer (before or during the exposure)
  exposureNeverEnded,  // it kept answering "busy" well past the exposure's end
  lineGaveUp,          // a line failed kFrameTriesPerLine times in a row
  stopped,             // the caller's stop hook asked for it during the download
  refused,             // 0 hundredths: no exposure the camera can count; nothing was sent
};

// Each line of the download is asked for up to this many times: a byte lost
// or garbled on the fast link costs that line again, not the picture.
constexpr int kFrameTriesPerLine = 3;

// The hundredths of a second the camera is told for an exposure of
// `seconds`: the nearest, or 0 when it cannot take it (it counts them in 16
// bits, so 0.01 to 655.35 s). The one place an exposure is rounded.
std::uint16_t exposureHundredths(double seconds);

// What the caller is told while the frame is taken. Each may be left empty.
struct FrameHooks {
  // The exposure has ended and the download begins; `fastLink` is false
  // when the far end cannot change the line's speed (raw TCP) and the lines
  // come at 9600 baud, some six times slower.
  std::function<void(bool fastLink)> downloadBegins;
  // Just before line `line` (0-164) is asked for, again on each new try:
  // the lines before it are in the buffer whole.
  std::function<void(int line)> lineAsked;
  // Asked before each line is asked for, and after a line failed: true
  // stops the download there (FrameResult::stopped).
  std::function<bool()> stopAsked;
  // The download is over, before the link goes back to 9600; `complete`
  // when every line came whole.
  std::function<void(bool complete)> downloadEnds;
};

// What else is known of a frame taken, whatever the result.
struct FrameFacts {
  double exposureStart = 0;    // UTC second (with its fraction) the exposure was asked for
  double downloadSeconds = 0;  // how long the download took on the program's clock
  int wholeLines = 0;          // lines, from the first, in the buffer whole
  int failedLine = -1;         // lineGaveUp, stopped: the line not had
};

// A part of a picture, as a guider measures its star: the exposure alone
// (a word with the camera first, then the exposure and its end): ok,
// noAnswer, exposureNeverEnded, or refused for 0 hundredths.
FrameResult exposeFrame(St4Guider& guider, std::uint16_t hundredths);
// Then the lines firstLine to lastLine of the columns firstColumn to
// lastColumn (all within the chip) into the image buffer at their places,
// at the line's present speed (a small window is a few hundred bytes),
// each line that fails asked for again: ok, lineGaveUp, or refused for a
// window off the chip.
FrameResult downloadWindow(St4Guider& guider, int firstLine, int lastLine, int firstColumn, int lastColumn);

// What the line to the camera can do, as the caller knows it from COM1's
// far end.
struct LinkCapabilities {
  // The far end follows the UART's speed: false for raw TCP, whose port
  // keeps the serial server's speed, and the download stays at 9600 baud.
  // A whole raw frame is 165 lines of some 196 bytes, 11 bits each: 37 s
  // at 9600, 6 at 57600.
  bool setsLineSpeed = true;
};

// Takes one frame of `hundredths` (1-65535: exposureHundredths gives them)
// over a link that can do `link`; while the fast link is up, putting the
// camera back at 9600 is held in `exits`, for any way out of the program.
FrameResult takeFrame(St4Guider& guider, std::uint16_t hundredths, const LinkCapabilities& link,
                      pc::ExitActions& exits, const FrameHooks& hooks = {}, FrameFacts* facts = nullptr);

}  // namespace guider
