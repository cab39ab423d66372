// The tracking run (Z): makes the telescope follow the comet.
//
// The ST-4 keeps the guide star on its reference position by itself. The run
// takes the position the camera holds now as its start and, whenever the next
// step falls due, moves that reference one pixel along the plan of L, writes
// it to the camera and reads it back. The camera then
// guides the telescope after it. The run goes on until a key is waiting; the
// key is left for the command loop, which carries it out next.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "console/tracking_record.h"
#include "pc/console.h"
#include "pc/services.h"

namespace {

// The fixed rows of the run's screen (column 10 each): status, position,
// warning, the camera lost, and how long the path has left on the chip.
constexpr int kColumn = 10;
constexpr int kStatusRow = 12;
constexpr int kPositionRow = 14;
constexpr int kWarningRow = 16;
constexpr int kLineLostRow = 18;
constexpr int kEdgeTimeRow = 20;

constexpr std::int16_t kEdgeMargin = 10;

TrackingRecorder* gRecorder = nullptr;

// "Edge of chip in 1 h 23 min", padded so that a shorter text leaves
// nothing of the longer one before it.
void showTimeToEdge(double seconds) {
  char text[64];
  long minutes = seconds > 0 ? static_cast<long>(seconds / 60.0) : 0;
  if (minutes >= 60) {
    std::snprintf(text, sizeof text, "Edge of chip in %ld h %ld min", minutes / 60, minutes % 60);
  } else if (minutes >= 1) {
    std::snprintf(text, sizeof text, "Edge of chip in %ld min", minutes);
  } else {
    std::snprintf(text, sizeof text, "Edge of chip in under a minute");
  }
  pc::gotoXY(kColumn, kEdgeTimeRow);
  pc::printOut("%-40s", text);
}

// "Camera not answering since 23:14:05": the local wall time of a calendar
// clock reading. Shown once on its own row, which nothing else writes, so
// the operator coming back to the screen sees when the camera was lost.
void showCameraLost(const char* what, long calendarSeconds) {
  time_t t = static_cast<time_t>(calendarSeconds);
  tm local{};
  char clock[16] = "??:??:??";
  if (localtime_r(&t, &local)) strftime(clock, sizeof clock, "%H:%M:%S", &local);
  pc::gotoXY(kColumn, kLineLostRow);
  pc::printOut("%s %s\a", what, clock);
}

}  // namespace

void setTrackingRecorder(TrackingRecorder* recorder) { gRecorder = recorder; }
TrackingRecorder* trackingRecorder() { return gRecorder; }

void commandTrack(ConsoleState& state) {
  if (sayIfSetUpMissing(*state.guider)) return;
  if (!state.cometParametersSet) {
    pc::printOut("--> no comet parms yet, enter them with L first.\n");
    return;
  }
  St4Guider& guider = *state.guider;

  pc::clearScreen();
  std::int16_t step = 1;  // the number of the next step
  pc::printOut("\n\nComet Tracking in Progress..\n");
  // The orientation shown is the copy from before this run; it is
  // refreshed only below.
  pc::printOut("Config: GuideFl(mm):%d. ST-4 Orientation:%d\n", guider.getFocalLength(),
               state.orientation);
  state.homePosition = guider.readGuideStar();
  StarPoint target = state.homePosition;
  std::int16_t secondaryCount = 0;
  state.orientation = guider.getOrientation();
  std::int16_t angle = planAngle(state.cometPositionAngle);
  std::int16_t octant = octantFor(angle, state.orientation);
  std::int16_t fold = foldAngle(angle);
  const StepRow& row = state.stepTable[octant];
  // "Quadrant" is what the screen has always called the octant, 0-7.
  pc::printOut("Position Angle:%d, Quadrant:%d, \n", state.cometPositionAngle, octant);
  pc::printOut("Initial GuideStar at: X:%d, Y:%d\n", state.homePosition.x, state.homePosition.y);
  pc::printOut("\n  Hit any key to stop the tracking.....\n");
  // A far end's message about a lost line would land wherever the cursor
  // is; row 18 says it during the run, the message follows the stop.
  pc::holdLineNotices(true);

  // Steps are timed from the run's start on the fine clock: step n falls
  // due (n - 1/2) periods after it, so however long a cycle or an exchange
  // takes, the steps never drift from the comet. The period is for the
  // distance a step really moves the reference (1/cos(fold) pixels) at the
  // unrounded image scale; the Parms line's whole-second interval is only
  // what L shows.
  const double period = stepPeriod(guider.speed, guider.getFocalLength(), fold);
  const int periodShown = static_cast<int>(std::lround(period));
  const double start = pc::processSeconds();
  double lastStep = start;  // for the elapsed time shown, nothing else
  StarPoint current = state.homePosition;
  bool atEdge = false;

  // Where the comet ideally is: the plan's mean direction, one step's
  // move (1 primary pixel, tan(fold) secondary) every period.
  double perStepX = row.swap == 1 ? row.dx * std::tan(fold * 3.14159265358979323846 / 180.0) : row.dx;
  double perStepY = row.swap == 1 ? row.dy : row.dy * std::tan(fold * 3.14159265358979323846 / 180.0);
  if (gRecorder) {
    TrackingRunStart info;
    info.focalLength = guider.getFocalLength();
    info.orientation = state.orientation;
    info.scale = imageScale(guider.getFocalLength());
    info.speed = guider.speed;
    info.positionAngle = state.cometPositionAngle;
    info.period = period;
    info.home = state.homePosition;
    gRecorder->runStarted(info);
  }
  auto record = [&](double now, const char* event) {
    if (!gRecorder) return;
    TrackingCycle c;
    c.sinceStart = now - start;
    c.steps = step - 1;
    c.target = target;
    c.current = current;
    double travelled = c.sinceStart / period;
    c.cometX = state.homePosition.x + perStepX * travelled;
    c.cometY = state.homePosition.y + perStepY * travelled;
    c.event = event;
    gRecorder->cycle(c);
  };

  // The camera lost, shown and recorded once a run: its line gone (the far
  // end said so), or a step whose write and read-back brought no reply byte.
  bool lostShown = false;

  while (!pc::keyHit()) {
    // The pace is the one-second delay; the clock says which cycle is due.
    guider.delaySeconds(1.0f);
    double now = pc::processSeconds();
    double elapsed = now - lastStep;
    pc::gotoXY(kColumn, kStatusRow);
    pc::printOut("Step Interval Time(sec): %d,  Elapsed Time: %5.1f   Steps:%d", periodShown,
                 elapsed, step - 1);
    const char* event = "";
    long unansweredAt = -1;  // the calendar second of a step the camera did not answer
    if (!atEdge && now - start >= stepDueAfter(step, period)) {
      if (stepLeavesChip(row, fold, step, secondaryCount, target)) {
        // Stepping on would pin the target to the edge while the count
        // went on; the star has to be brought back to the middle first.
        atEdge = true;
        event = "edge";
        pc::gotoXY(kColumn, kEdgeTimeRow);
        pc::printOut("At the edge of the chip: re-centre the guide star and start again\a");
      } else {
        applyStep(row, fold, step, secondaryCount, target);
        const double asked = pc::processSeconds();
        const long askedAt = pc::calendarSeconds();
        guider.writeGuideStar(target.x, target.y);
        // Shown as the camera has it: a write it did not take leaves the old
        // position there, and the next one that it takes carries the whole offset.
        current = guider.readGuideStar();
        if (guider.lastReplyAt < asked) unansweredAt = askedAt;
        pc::gotoXY(kColumn, kPositionRow);
        pc::printOut("Current GuideStar at: X:%3d, Y:%3d\a\n", current.x, current.y);
        // Never cleared: once the star has come near the edge the operator
        // should know, even if it has moved back since.
        if (St4Guider::isNearEdge(current.x, current.y, kEdgeMargin)) {
          pc::gotoXY(kColumn, kWarningRow);
          pc::printOut("WARNING: within 10 pixels of edge of chip\a\n");
        }
        lastStep = pc::processSeconds();  // after the exchange and the output
        event = "step";
        if (step == INT16_MAX) {
          // The counter is 16 bits; at one step a second this is over nine hours.
          record(now, event);
          pc::printOut("\n\n 32767 steps made, the most one run can count.\n");
          break;
        }
        ++step;
      }
    }
    if (!lostShown && (pc::lineLostAt() >= 0 || unansweredAt >= 0)) {
      lostShown = true;
      event = "camera lost";
      if (pc::lineLostAt() >= 0) {
        showCameraLost("Camera line lost since", pc::lineLostAt());
      } else {
        showCameraLost("Camera not answering since", unansweredAt);
      }
      // Below the rows, where the time to the edge would leave the cursor,
      // so the stop message cannot overwrite any of them.
      if (atEdge) pc::gotoXY(1, kEdgeTimeRow + 1);
    }
    if (!atEdge) {
      int left = stepsToEdge(row, fold, step, secondaryCount, target, 1000);
      // The reference reaches the edge with the last step that stays on it.
      double edgeAt = left > 0 ? stepDueAfter(static_cast<std::int16_t>(step + left - 1), period) : now - start;
      showTimeToEdge(edgeAt - (now - start));
    }
    record(now, event);
  }
  if (gRecorder) record(pc::processSeconds(), "stop");
  pc::printOut("\n\n Comet Tracking Stopped ...\n");
  pc::holdLineNotices(false);
}
