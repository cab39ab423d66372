// L: the comet's apparent speed (arcseconds per minute) and position angle
// (degrees), as the operator types them. St4Guider::setCometParameters
// turns the speed into the step interval shown on the Parms line; the
// tracking plan (tracking_plan.h) does the rest.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console/chip_frame.h"
#include "console/console.h"
#include "console/entry.h"
#include "console/orientation.h"
#include "pc/text_console.h"

namespace console {

void commandLoadComet(ConsoleState& state) {
  pc::printOut("--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n");
  float speed = 0.0f;
  float angle = 0.0f;
  // One entry, one line: a number too many is refused with its line, and
  // nothing typed is left for the next prompt to find.
  // "6,5 235" is 6.5 and 235 (console/entry.h).
  bool read = false;
  bool tooMany = false;
  console::ReadFailure why = console::ReadFailure::kNone;
  {
    console::Entry entry("--> and the position angle (degrees):\n", console::Entry::Comma::kDecimal);
    read = entry.readDecimal(speed) && entry.readDecimal(angle);
    why = entry.failure();
    // A third number is a mistake somewhere in the line: which two were meant?
    tooMany = read && entry.moreOnLine();
  }
  if (tooMany) {
    pc::printOut("--> more than two numbers, comet parms unchanged.\n");
    return;
  }
  if (!read) {
    if (why == console::ReadFailure::kAmbiguousComma) pc::printOut("--> type it as 6.543 235\n");
    else sayEntryNotRead(why, "comet parms");
    return;
  }
  // A position angle beyond 16 bits would wrap into some other direction,
  // and an infinite speed has no interval worth showing.
  if (!(angle >= INT16_MIN && angle <= INT16_MAX) || std::isinf(speed)) {
    pc::printOut("--> number out of range, comet parms unchanged.\n");
    return;
  }
  // Typed by hand, the motion is the operator's until the next start: a
  // run no longer works it out from the orbit or the table.
  if (enterCometParameters(state, speed, static_cast<double>(angle))) state.motionSource = nullptr;
}

bool cometTooFast(const ConsoleState& state, float speed, double positionAngle) {
  const guider::St4Guider& guider = *state.guider;
  // Along the path the turned chip sees, as the run steps it.
  const double limit =
      lineSpeedLimit(guider, chip_frame::planAngle(positionAngle, state.cameraAngle, guider.getOrientation()));
  if (!(static_cast<double>(speed) > limit)) return false;
  // Followed at the wrong rate the comet would drift off the guide star
  // without a word; better to say so before the run starts.
  pc::printWrapped(
      "--> too fast to follow: the camera's line allows at most %.0f\"/min at this focal length "
      "and angle, comet parms unchanged.\n",
      std::floor(limit));
  return true;
}

bool enterCometParameters(ConsoleState& state, float speed, double positionAngle) {
  guider::St4Guider& guider = *state.guider;
  if (speed > 0.0f && cometTooFast(state, speed, positionAngle)) return false;
  // 400 and -90 are the directions 40 and 270, and shown so.
  positionAngle = std::fmod(positionAngle, 360.0);
  if (positionAngle < 0) positionAngle += 360.0;
  if (positionAngle >= 360.0) positionAngle = 0;
  const auto whole = static_cast<std::int16_t>(std::trunc(positionAngle));
  double period = 0;
  if (speed > 0.0f) period = cometStepPeriod(state, speed, positionAngle);
  switch (guider.setCometParameters(speed, whole, period)) {
    case guider::CometParms::speedNotAbove0:
      pc::printOut("--> speed must be above 0, comet parms unchanged.\n");
      return false;
    case guider::CometParms::tooSlowToStep:
      pc::printOut("--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n");
      return false;
    case guider::CometParms::stored:
      break;
  }
  char shown[32];
  guider::formatInterval(period, shown, sizeof shown);
  pc::printOut("Parms: Speed:%6.3f, PosAngle:%3d, Interval:%s secs.\n", static_cast<double>(speed), whole, shown);
  state.cometAngle = positionAngle;
  state.cometParametersSet = true;
  const double guideRate = static_cast<double>(guider.guideRate) * 60.0;
  if (static_cast<double>(speed) > guideRate)
    pc::printWrapped(
        "--> the comet is faster than the mount's guide rate (%.0f\"/min): the mount may not "
        "keep up.\n",
        guideRate);
  // The Parms line stands (at the default scale); the run it is for cannot.
  sayIfSetUpMissing(*state.guider, false);
  return true;
}

double cometStepPeriod(const ConsoleState& state, float speed, double positionAngle) {
  const guider::St4Guider& guider = *state.guider;
  const double turned = chip_frame::planAngle(positionAngle, state.cameraAngle, guider.getOrientation());
  return stepPeriod(speed, guider.getFocalLength(), foldAngle(planAngle(turned)));
}

CometSetUp cometSetUp(const ConsoleState& state) {
  const guider::St4Guider& guider = *state.guider;
  CometSetUp s;
  s.orientation = guider.getOrientation();
  s.cameraAngle = state.cameraAngle;
  if (state.cometParametersSet && guider.speed > 0.0f)
    s.period = cometStepPeriod(state, guider.speed, state.cometAngle);
  return s;
}

void showCometAfterCalibration(ConsoleState& state, const CometSetUp& before) {
  if (!(before.period > 0)) return;
  guider::St4Guider& guider = *state.guider;
  const double period = cometStepPeriod(state, guider.speed, state.cometAngle);
  char was[32], now[32];
  guider::formatInterval(before.period, was, sizeof was);
  guider::formatInterval(period, now, sizeof now);
  // The path turns with the camera's angle and the orientation; the
  // interval with the angle between the path and the chip's axes.
  const bool pathChanged = before.orientation != guider.getOrientation() || before.cameraAngle != state.cameraAngle;
  if (!pathChanged && std::strcmp(was, now) == 0) return;
  guider.setCometParameters(guider.speed, guider.positionAngle, period);
  pc::printOut("Parms: Speed:%6.3f, PosAngle:%3d, Interval:%s secs.\n", static_cast<double>(guider.speed),
               guider.positionAngle, now);
  const double angle = state.cameraAngle;
  if (angle != 0)
    pc::printOut("\tCamera angle: %.1f deg %s\n", std::fabs(angle), angle > 0 ? "Counter CW" : "CW");
  else
    pc::printOut("\tCamera angle: now 0\n");
}

bool sayIfSetUpMissing(const guider::St4Guider& guider, bool sayWhatToPut) {
  const bool focal = guider.getFocalLength() > 0;
  const bool turned = orientation::isKnown(guider.getOrientation());
  if (focal && turned) return false;
  pc::printOut("%s in guider.cfg: Z will not track\n",
               !focal && !turned ? "no focal length and no orientation 1-4"
               : !focal          ? "no focal length"
                                 : "no orientation 1-4");
  if (sayWhatToPut)
    pc::printOut("%s\n", !focal && !turned
                             ? "  put in guider.cfg a title line, then focal length (mm) and orientation (1-4)"
                         : !focal ? "  put the focal length (mm, above 0) on guider.cfg's line after the title"
                                  : "  put the orientation (1-4) after the focal length in guider.cfg");
  return true;
}

}  // namespace console
