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
// None of them examines a device status: they show what the operations
// return, and a write the camera never acknowledged is not reported.
#include "console/console.h"
#include "pc/console.h"

void commandShowFormat(ConsoleState& state) { state.guider->showFormatFlags(); }

void commandGetGuideStar(ConsoleState& state) {
  state.lastStar = state.guider->readGuideStar();
  pc::printOut("Guidestar at X:%d, Y:%d\n", state.lastStar.x, state.lastStar.y);
}

void commandSetBit5(ConsoleState& state) { state.guider->setControlBit5(); }

void commandShowMode(ConsoleState& state) { state.guider->showModeFlag(); }

void commandSetBit7(ConsoleState& state) { state.guider->setControlBit7(); }

void commandMaxPixel(ConsoleState& state) { state.lastStar = state.guider->readMaxPixel(); }

void commandRestoreHome(ConsoleState& state) {
  state.guider->writeGuideStar(state.homePosition.x, state.homePosition.y);
}

void commandSetGuideStar(ConsoleState& state) {
  pc::printOut("--> enter new guidestar x,y\n");
  long x = 0;
  long y = 0;
  // One entry, one line: what follows y on its line is dropped, so a
  // number too many never becomes the next prompt's answer.
  pc::beginEntry("--> and y:\n");
  bool read = pc::scanInt(x) && pc::scanInt(y);
  pc::ReadFailure why = pc::readFailure();
  pc::endEntry();
  if (!read) {
    if (why == pc::ReadFailure::kNotWhole)
      pc::printOut("--> whole pixels, 0-191 and 0-164, guidestar unchanged.\n");
    else
      sayEntryNotRead(why, "guidestar");
    return;
  }
  // Only a position on the chip is taken. Cut to 8 bits, 300 would have
  // become 44 and sent the camera after a star that is not there.
  if (x < 0 || x >= kChipColumns || y < 0 || y >= kChipLines) {
    pc::printOut("--> x must be 0-191 and y 0-164, guidestar unchanged.\n");
    return;
  }
  state.lastStar.x = static_cast<std::uint8_t>(x);
  state.lastStar.y = static_cast<std::uint8_t>(y);
  pc::printOut("new guidestar entered. x:%ld. y:%ld.\n", x, y);
  state.guider->writeGuideStar(state.lastStar.x, state.lastStar.y);
  // Home whether or not the camera took it: R then tries again.
  state.homePosition.x = state.lastStar.x;
  state.homePosition.y = state.lastStar.y;
}

void commandSetBit4(ConsoleState& state) { state.guider->setControlBit4(); }
