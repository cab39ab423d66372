// The short hand commands: inspect and set the ST-4 from the keyboard.
//
//   G  read and show the guide-star reference position
//   S  enter a new reference position, which also becomes home
//   R  put the home position back on the camera
//   P  read and show the brightest pixel
//   F  show the control byte and the two duration bytes after it
//   M  show the mode byte
//   I, O, T  set control bit 5, 7 or 4
//
// What the camera did not answer is never shown as a reading: a read whose
// reply did not come complete says "camera not answering" in place of its
// numbers, and R, I, O and T each end with one line saying what was done
// and whether the camera acknowledged it.
#include <optional>

#include "console/console.h"
#include "console/entry.h"
#include "pc/text_console.h"

namespace console {

void commandShowFormat(ConsoleState& state) { state.guider->showFormatFlags(); }

namespace {

// O and T: the bit set by the device operation (its own read and write of
// the control byte), with the byte read here before and after, so the
// operator sees what the camera holds.
void setControlBitAndShow(ConsoleState& state, int bit, guider::DeviceStatus (guider::St4Guider::*set)()) {
  guider::St4Guider& guider = *state.guider;
  std::uint8_t before = 0;
  std::uint8_t after = 0;
  const bool readBefore = guider.readBlock(guider::kControlByte, &before, 1) == 0;
  const bool acknowledged = (guider.*set)() == guider::DeviceStatus::ok;
  const bool readAfter = guider.readBlock(guider::kControlByte, &after, 1) == 0;
  if (!acknowledged) {
    pc::printOut("control bit %d not set: camera not answering\n", bit);
  } else if (readBefore && readAfter) {
    pc::printOut("control bit %d set: control byte 0x%x before, 0x%x after\n", bit, before, after);
  } else {
    pc::printWrapped("control bit %d set (the camera acknowledged it), control byte not read: camera not answering\n",
                 bit);
  }
}

}  // namespace

void commandGetGuideStar(ConsoleState& state) {
  const std::optional<guider::StarPoint> read = state.guider->readGuideStar();
  if (!read) {
    pc::printOut("camera not answering\n");
    return;
  }
  state.lastStar = *read;
  pc::printOut("Guidestar at X:%d, Y:%d\n", state.lastStar.x, state.lastStar.y);
}

void commandSetBit5(ConsoleState& state) {
  if (state.guider->setControlBit5() == guider::DeviceStatus::ok)
    pc::printOut("greeting bit set (the camera clears it when it answers)\n");
  else
    pc::printOut("greeting bit not set: camera not answering\n");
}

void commandShowMode(ConsoleState& state) { state.guider->showModeFlag(); }

void commandSetBit7(ConsoleState& state) {
  setControlBitAndShow(state, 7, &guider::St4Guider::setControlBit7);
}

void commandMaxPixel(ConsoleState& state) {
  if (const std::optional<guider::StarPoint> pixel = state.guider->readMaxPixel()) state.lastStar = *pixel;
}

void commandRestoreHome(ConsoleState& state) {
  const guider::StarPoint& home = state.homePosition;
  if (state.guider->writeGuideStar(home.x, home.y) == guider::DeviceStatus::ok)
    pc::printOut("guide star back at X:%d, Y:%d\n", home.x, home.y);
  else
    pc::printOut("guide star not put back to X:%d, Y:%d: camera not answering\n", home.x, home.y);
}

void commandSetGuideStar(ConsoleState& state) {
  pc::printOut("--> enter new guidestar x,y\n");
  long x = 0;
  long y = 0;
  // One entry, one line: a number too many is refused with the line, so
  // it never becomes the next prompt's answer.
  bool read = false;
  bool tooMany = false;
  console::ReadFailure why = console::ReadFailure::kNone;
  {
    console::Entry entry("--> and y:\n");
    read = entry.readWhole(x) && entry.readWhole(y);
    why = entry.failure();
    tooMany = read && entry.moreOnLine();
  }
  if (tooMany) {
    pc::printOut("--> more than two numbers, guidestar unchanged.\n");
    return;
  }
  if (!read) {
    if (why == console::ReadFailure::kNotWhole)
      pc::printOut("--> whole pixels, 0-191 and 0-164, guidestar unchanged.\n");
    else
      sayEntryNotRead(why, "guidestar");
    return;
  }
  // Only a position on the chip is taken. Cut to 8 bits, 300 would have
  // become 44 and sent the camera after a star that is not there.
  if (x < 0 || x >= guider::kChipColumns || y < 0 || y >= guider::kChipLines) {
    pc::printOut("--> x must be 0-191 and y 0-164, guidestar unchanged.\n");
    return;
  }
  state.lastStar.x = static_cast<std::uint8_t>(x);
  state.lastStar.y = static_cast<std::uint8_t>(y);
  pc::printOut("new guidestar entered. x:%ld. y:%ld.\n", x, y);
  if (state.guider->writeGuideStar(state.lastStar.x, state.lastStar.y) != guider::DeviceStatus::ok)
    pc::printOut("guide star not set: camera not answering (R tries again)\n");
  // Home whether or not the camera took it: R then tries again.
  state.homePosition.x = state.lastStar.x;
  state.homePosition.y = state.lastStar.y;
}

void commandSetBit4(ConsoleState& state) {
  setControlBitAndShow(state, 4, &guider::St4Guider::setControlBit4);
}

}  // namespace console
