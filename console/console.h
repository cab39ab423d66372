// The operator's program: start-up, the single-key command loop and
// shut-down, and the commands it dispatches to.
//
// runZorvath() is the whole program as the operator sees it; it reads no
// arguments (the host's options are handled before it runs, in main.cpp).
// Each command body lives in its own file and works on the ConsoleState and
// the one St4Guider.
#pragma once

#include <cstdint>

#include "console/entry.h"
#include "console/services.h"
#include "console/tracking_plan.h"
#include "guider/st4_guider.h"
#include "motion/motion.h"
#include "pc/text_console.h"

namespace console {

struct ConsoleState {
  std::uint8_t quitFlag = 0;
  std::int8_t key = 0;
  guider::StarPoint homePosition;
  guider::StarPoint lastStar;
  // The comet's speed, whole degrees of position angle and step interval
  // are the record's (St4Guider::setCometParameters); the console keeps
  // only the angle as entered, fraction kept: the plan follows it, the
  // screen shows the record's whole degrees.
  double cometAngle = 0;
  bool cometParametersSet = false;  // the angle above holds nothing until the first L
  guider::St4Guider* guider = nullptr;
  // How the camera is turned on the telescope, degrees, positive
  // counter-clockwise: guider.cfg's optional fourth number (0 when not
  // given), or what a calibration measured and the operator kept. The
  // driver has no use for it; the plan turns the comet's path by it.
  double cameraAngle = 0;
  // Where the comet's motion comes from when it is worked out rather than
  // typed (zorvath --elements, --horizons); null otherwise. Not owned.
  const motion::Source* motionSource = nullptr;
  // The host's recorder and field view, as main() lent them; none in a
  // test's state unless it sets them.
  ConsoleServices services;
};

// The program. Returns the exit status after Q or the end of the input.
int runZorvath();
// The same, with the comet's motion from `startupMotion` (null: none),
// entered once start-up has printed its set-up, before the first prompt.
// A typed one (--comet, --comet-rates) is entered as L enters one; one
// worked out (--elements, --horizons) gets the "Motion of ..." line first
// and stays in the ConsoleState for the tracking run to ask again.
int runZorvath(const motion::Source* startupMotion);
// The same, with the host's services (the log, the field view) for the
// commands; the others run without any.
int runZorvath(const motion::Source* startupMotion, const ConsoleServices& services);

// Start-up: the driver's own lines ("Hello did not work !!", "timeout on
// relay", ...) put on the console's screen.
void installDriverSink(guider::St4Guider& guider);
// Start-up: the guider.cfg host/ read (`config`) put in the record (what is
// wrong with it said on the error stream; no file, and the camera is not
// greeted), the camera
// greeted, and the set-up block: the firmware version, or that no camera
// answered, then the focal length, scale, orientation and camera angle.
// Without guider.cfg, the hint names the installed example, and
// `sourceTreeExample` too when the program runs from its source tree's
// build (ConsoleServices::sourceTreeExample; null: not so).
// Returns the camera's angle the file gave (0 when none), which the console
// keeps in ConsoleState::cameraAngle.
double loadConfiguration(guider::St4Guider& guider, const guider::GuiderConfig& config,
                         const char* sourceTreeExample = nullptr);

// Looks a key up in the command table (console/command_keys.h) and runs
// its command. Returns false for a key without an entry.
bool dispatchCommand(ConsoleState& state, std::int8_t key);

// Takes the waiting key when it has no command (an extended key with its
// second code); leaves a command key, and nothing at all, as they are.
void dropKeyWithoutCommand();

// Why an entry (L, S) was not read, in one line ending "<what> unchanged.";
// nothing at all once the input has ended.
void sayEntryNotRead(console::ReadFailure why, const char* what);

// ---- command bodies ------------------------------------------------------------
void commandLoadComet(ConsoleState& state);        // L
// What L does with the two numbers once it has read them.
// The angle's whole degrees (toward zero) go to the record and the screen;
// the plan follows the angle with its fraction.
// True when the entry was taken; false when refused (the refusal printed).
bool enterCometParameters(ConsoleState& state, float speed, double positionAngle);
// True, with the refusal printed, when `speed` is more than the camera's
// line can carry steps for along `positionAngle` (the limit in "/min).
bool cometTooFast(const ConsoleState& state, float speed, double positionAngle);
// The seconds between the steps of a comet at `speed` and `positionAngle`,
// along the path the chip sees through the camera's angle and orientation
// (as the run steps it): the interval the Parms line shows.
double cometStepPeriod(const ConsoleState& state, float speed, double positionAngle);
// What the comet loaded is stepped by: taken before K puts its values in
// the session, so that what they change can be said.
struct CometSetUp {
  std::int16_t orientation = 0;
  double cameraAngle = 0;
  double period = 0;  // 0: no comet loaded
};
CometSetUp cometSetUp(const ConsoleState& state);
// After K's values (saved or for the session): when they change the step
// interval or the path of the comet loaded, the record takes the new
// interval and the Parms line is shown again with it, then the camera angle
// (or that it is now 0). Nothing when no comet is loaded or nothing changed.
void showCometAfterCalibration(ConsoleState& state, const CometSetUp& before);
// Start-up with a motion source worked out rather than typed: asks it for
// the motion at the whole second of `utcSeconds` (pc::utcSeconds() when the
// program started), prints the "Motion of ..." line and where the comet
// is, and enters the motion as L would. A source without an answer is said
// so and nothing is entered.
void enterStartupMotion(ConsoleState& state, const motion::Source& source, double utcSeconds);
// Start-up with a typed motion (source.typed()): enters it as L enters
// one, with no line of its own; the run steps by what was entered.
void enterTypedMotion(ConsoleState& state, const motion::Source& source, double utcSeconds);
void commandTrack(ConsoleState& state);            // Z
// A tracking run needs guider.cfg's focal length (above 0) and an
// orientation 1-4: without them it would step by a scale and along
// directions nobody gave. Says which is missing, in one line, and returns
// true when one is. With `sayWhatToPut` (Z's refusal), a second line says
// what to put in guider.cfg.
bool sayIfSetUpMissing(const guider::St4Guider& guider, bool sayWhatToPut = true);
void checkAlignment(guider::St4Guider& guider);    // A
// K: calibrates the camera from the mount's relay moves, then offers to
// save what it measured in guider.cfg (console/calibration.h).
void commandCalibrate(ConsoleState& state);        // K
void commandShowFormat(ConsoleState& state);       // F
void commandGetGuideStar(ConsoleState& state);     // G
void commandSetBit5(ConsoleState& state);          // I
void commandShowMode(ConsoleState& state);         // M
void commandSetBit7(ConsoleState& state);          // O
void commandMaxPixel(ConsoleState& state);         // P
void commandRestoreHome(ConsoleState& state);      // R
void commandSetGuideStar(ConsoleState& state);     // S
void commandSetBit4(ConsoleState& state);          // T
void commandViewField(ConsoleState& state);        // V (console/field_view.h)

}  // namespace console
