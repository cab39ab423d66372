#include "console/console.h"
#include "console/field_view.h"
#include "console/setup_file.h"
#include "pc/text_console.h"
#include "pc/pc_services.h"

namespace console {

void sayEntryNotRead(ReadFailure why, const char* what) {
  switch (why) {
    case console::ReadFailure::kEndOfInput:
      return;  // nothing more will come: leave everything as it was
    case console::ReadFailure::kNothingEntered:
      pc::printOut("--> nothing entered, %s unchanged.\n", what);
      return;
    case console::ReadFailure::kLineTooLong:
      pc::printOut("--> line longer than %zu characters, %s unchanged.\n", pc::kMaxLineLength, what);
      return;
    default:
      pc::printOut("--> not a number, %s unchanged.\n", what);
      return;
  }
}

void commandViewField(ConsoleState& state) {
  FieldViewer* viewer = state.services.fieldViewer;
  if (!viewer) {
    pc::printOut("--> no field view on this screen.\n");
    return;
  }
  viewer->viewField(*state.guider, state.guider->getOrientation());
}

int runZorvath() { return runZorvath(nullptr); }

int runZorvath(const motion::Source* startupMotion) { return runZorvath(startupMotion, ConsoleServices{}); }

int runZorvath(const motion::Source* startupMotion, const ConsoleServices& services) {
  // The start-up motion is the one of the second the program started, the
  // same however long the camera's greeting takes.
  const double startedAt = pc::utcSeconds();
  ConsoleState state;
  state.services = services;
  state.quitFlag = 0;

  guider::St4Guider* guider = guider::St4Guider::create();
  if (!guider) {
    pc::printErr("Not enough memory for the guider record.\n");
    return 1;
  }
  state.guider = guider;
  installDriverSink(*guider);

  pc::clearScreen();
  pc::printOut("Zorvath....\n");
  const guider::GuiderConfig noFile;
  state.cameraAngle = loadConfiguration(*guider, state.services.setUpFile ? state.services.setUpFile->config() : noFile,
                    state.services.sourceTreeExample);
  state.homePosition = guider->homeStar();
  // Not "OK" when nothing answered: the set-up block above says what the
  // file held, the line before it that no camera did.
  if (guider->noCameraAnswered)
    pc::printOut("\n\n");
  else
    pc::printOut("\n\n OK, now in guider mode, select command\n");
  if (startupMotion && startupMotion->typed()) {
    enterTypedMotion(state, *startupMotion, startedAt);
  } else if (startupMotion) {
    state.motionSource = startupMotion;
    enterStartupMotion(state, *startupMotion, startedAt);
  }

  while (!state.quitFlag) {
    pc::printOut("Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n");
    int code = pc::getKey();
    if (code == pc::kEndOfInput) break;  // the end of the input ends the loop as Q does
    if (code == 0) {
      pc::getKey();  // an extended key's second code: no command
      continue;
    }
    state.key = static_cast<std::int8_t>(code);
    if (state.key >= 0x61) state.key = static_cast<std::int8_t>(state.key - 32);
    dispatchCommand(state, state.key);
  }

  pc::leaveScreen();  // the last words below everything the screen shows
  pc::printOut("\nfini....\n");
  guider::St4Guider::destroy(guider);
  return 0;
}

}  // namespace console
