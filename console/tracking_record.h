// What a tracking run tells whoever follows it: once at its start what is
// tracked, then one entry for each thing that happens (a step, the
// once-a-second refresh, the edge, the stop, the night's other moments).
// The run's own rows on the screen follow the entries, and so does a
// record of the run (zorvath --log): the run works the same with or
// without a recorder; the host lends one to the program in its
// ConsoleServices (console/services.h).
#pragma once

#include <cstdint>
#include <string>

#include "guider/st4_guider.h"

namespace console {

struct TrackingRunStart {
  std::int16_t focalLength = 0;
  std::int16_t orientation = 0;
  double scale = 0;          // arcseconds per pixel the run paces by
  float speed = 0;           // arcseconds per minute
  double positionAngle = 0;  // degrees, the fraction kept
  double period = 0;         // seconds between steps
  guider::StarPoint home;    // where the reference was at the start
  // Where the motion comes from when the run works it out (an orbit, a
  // table: the source's own one-line description); empty when typed.
  std::string motionSource;
};

// What a run's entry stands for. A refresh comes once a second, a step as
// each is made; kEdge when the run reached the chip's edge and steps no
// more, kStop at the end. The night's other moments, each once: kPause
// (the program was stopped or the machine slept: the note says from when,
// how long, and the steps caught up since), kSet and kRise (the comet
// crossed the site's horizon: the note says when), kMotionLost,
// kMotionGivenUp and kMotionBack (the source had no motion, gave up
// working it out, or had one again: the note says why, or the motion).
enum class TrackingEvent : std::uint8_t {
  kRefresh,
  kStep,
  kEdge,
  kCameraLost,
  kStop,
  kPause,
  kSet,
  kRise,
  kMotionLost,
  kMotionGivenUp,
  kMotionBack,
};

// The event in the log's words: "" for a refresh, "step", "edge",
// "camera lost", "stop", "pause", "set", "rise", "motion lost",
// "motion given up", "motion back".
constexpr const char* eventWord(TrackingEvent event) {
  switch (event) {
    case TrackingEvent::kRefresh: return "";
    case TrackingEvent::kStep: return "step";
    case TrackingEvent::kEdge: return "edge";
    case TrackingEvent::kCameraLost: return "camera lost";
    case TrackingEvent::kStop: return "stop";
    case TrackingEvent::kPause: return "pause";
    case TrackingEvent::kSet: return "set";
    case TrackingEvent::kRise: return "rise";
    case TrackingEvent::kMotionLost: return "motion lost";
    case TrackingEvent::kMotionGivenUp: return "motion given up";
    case TrackingEvent::kMotionBack: return "motion back";
  }
  return "";
}

struct TrackingCycle {
  double sinceStart = 0;      // seconds since the run started
  int steps = 0;              // steps made so far, this cycle's included
  guider::StarPoint target;   // the position the run has written
  guider::StarPoint current;  // the position last read back from the camera
  bool readOk = true;         // false while the camera is not answering: no reading
  float speed = 0;            // the comet's motion in force, arcseconds per minute
  double positionAngle = 0;   // and its position angle, degrees (the run may
                              // follow a slower one: the line's limit)
  double cometX = 0;          // where the comet ideally is on the chip now
  double cometY = 0;
  // What happened: see TrackingEvent. kCameraLost marks every entry, step
  // or refresh, from the one at which the camera's line was found gone or
  // a step's read-back went unanswered until it answers again; those
  // entries hold no reading (readOk false).
  TrackingEvent event = TrackingEvent::kRefresh;
  bool stepped = false;  // the entry of a step (kStep, or kCameraLost for one
                         // whose read-back went unanswered)
  std::string note;  // plain words; empty on the others
};

class TrackingRecorder {
 public:
  virtual ~TrackingRecorder() = default;
  virtual void runStarted(const TrackingRunStart& start) = 0;
  virtual void cycle(const TrackingCycle& cycle) = 0;
};

}  // namespace console
