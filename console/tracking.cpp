// The tracking run (Z): makes the telescope follow the comet.
//
// The ST-4 keeps the guide star on its reference position by itself. The run
// takes the position the camera holds now as its start and, whenever the next
// step falls due, moves that reference one pixel along the plan of L, writes
// it to the camera and reads it back. The camera then
// guides the telescope after it. The run goes on until a key is waiting; the
// key is left for the command loop, which carries it out next.
//
// commandTrack() is the loop; a TrackingRun below holds what one run
// knows (its plan, the camera's state) and does each thing as it falls
// due, sending an entry for each to its subscribers: its rows on the
// screen (TrackingRows), and the recorder when the host lent one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "console/formatted.h"
#include "console/chip_frame.h"
#include "console/console.h"
#include "console/motion_row.h"
#include "console/local_time.h"
#include "console/screen_repair.h"
#include "console/tracking_record.h"
#include "console/tracking_screen.h"
#include "motion/text.h"
#include "pc/text_console.h"
#include "pc/pc_services.h"

namespace console {

namespace {

// The fixed rows of the run's screen (column 10 each): status, position,
// warning, the camera lost, and how long the path has left on the chip.
constexpr int kStatusRow = 12;
constexpr int kPositionRow = 14;
constexpr int kWarningRow = 16;
constexpr int kLineLostRow = 18;
constexpr int kEdgeTimeRow = 20;
// The motion in force, when the run works it out from an orbit or a table.
constexpr int kMotionRow = 22;

// How often a run asks its motion source again, seconds of the program's
// clock: a comet close to the Earth turns and speeds up through the night.
constexpr double kMotionEverySeconds = 300.0;
// How long a re-plan waits for a place the source is working out (real
// seconds, as a worker's are): a place takes tens of microseconds, and a
// step of the fastest comet the line carries comes every 30 ms or so. An
// answer not there by then is taken at the next refresh, the last motion
// holding meanwhile.
constexpr double kAskSeconds = 0.02;

constexpr std::int16_t kEdgeMargin = guider::kEdgeMargin;

// The screen refreshes once a second; steps come whenever they fall due.
constexpr double kRefreshSeconds = 1.0;
// Waits end on the clock's reading, which may land a hair short of the
// time asked for; a step due within this is taken as due.
constexpr double kDueSlack = 1e-9;
// A wait that ends this much after it was due (real seconds: a sped-up
// clock's waits end later by as much more) was no wait of the run's: the
// program was stopped, or the machine slept.
constexpr double kPauseSeconds = 2.0;

// How much each line of the screen matters (0 most), for a window with
// too few rows for all of them: the steps made, where the guide star is,
// the time left to the edge and the motion, then the words above the rows.
constexpr int kStatusRank = 0;
constexpr int kPositionRank = 1;
constexpr int kEdgeTimeRank = 2;
constexpr int kMotionRank = 3;
constexpr int kHitKeyRank = 4;
constexpr int kWarningRank = 5;
constexpr int kLineLostRank = 6;
constexpr int kTitleRank = 7;
constexpr int kInitialStarRank = 8;
constexpr int kPositionAngleRank = 9;
constexpr int kConfigRank = 10;
constexpr int kCameraAngleRank = 11;

// "Camera angle: 12.0 deg Counter CW": how guider.cfg says the camera is
// turned on the telescope, counted as the alignment check counts it.
std::string cameraAngleLine(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "Camera angle: %.1f deg %s", std::fabs(degrees), degrees > 0 ? "Counter CW" : "CW");
  return text;
}

// "Edge of chip in 1 h 23 min, tracking for 0 h 12 min", padded so that a
// shorter text leaves nothing of the longer one before it.
void showTimeToEdge(TrackingScreen& screen, double seconds, double trackedSeconds) {
  char text[96];
  long minutes = seconds > 0 ? static_cast<long>(seconds / 60.0) : 0;
  int n;
  if (minutes >= 60) {
    n = std::snprintf(text, sizeof text, "Edge of chip in %ld h %ld min", minutes / 60, minutes % 60);
  } else if (minutes >= 1) {
    n = std::snprintf(text, sizeof text, "Edge of chip in %ld min", minutes);
  } else {
    n = std::snprintf(text, sizeof text, "Edge of chip in under a minute");
  }
  long tracked = trackedSeconds > 0 ? static_cast<long>(trackedSeconds / 60.0) : 0;
  std::snprintf(text + n, sizeof text - n, ", tracking for %ld h %ld min", tracked / 60,
                tracked % 60);
  screen.show(kEdgeTimeRow, formatted("%-60s", text));
}

// "Camera not answering since 23:14:05": the local wall time of a calendar
// clock reading, on its own row, which nothing else writes, so the operator
// coming back to the screen sees when the camera was lost (or came back).
// No time zone lent, or none that can tell it: "??:??:??".
void showCameraState(TrackingScreen& screen, const LocalTime* zone, const char* what, long calendarSeconds) {
  char clock[16] = "??:??:??";
  if (const auto wall = zone ? zone->at(calendarSeconds) : std::nullopt)
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", wall->hour, wall->minute, wall->second);
  char text[96];
  std::snprintf(text, sizeof text, "%s %s", what, clock);
  screen.show(kLineLostRow, formatted("%-42s", text), "\a");
}

// The motion a run follows when it works it out: the source's answer, or
// the last one kept when the source has none; slowed to the line's limit
// when the comet is faster than the camera can be stepped.
struct RunMotion {
  float speed = 0;           // the comet's, "/min
  double positionAngle = 0;  // degrees
  float followed = 0;        // what the plan follows: speed, or the limit
  bool limited = false;
  // Whether the source answered this asking, or why the motion in force
  // is the last one kept: out of range, or no answer (`why` says why).
  enum class State { kAnswered, kOutOfRange, kNoAnswer };
  State state = State::kAnswered;
  std::string why;  // in plain words; empty when the source answered
  bool answered() const { return state == State::kAnswered; }
};

// Asks `source` for the motion at `utc`; `last` is kept when it cannot say.
RunMotion workOut(const motion::Source& source, double utc, const RunMotion& last,
                  const ConsoleState& state) {
  const guider::St4Guider& guider = *state.guider;
  RunMotion m = last;
  m.state = RunMotion::State::kAnswered;
  m.why.clear();
  motion::Motion answer;
  std::string why;
  const bool answered = source.motionAt(utc, answer, why);
  // Checked as it is kept, single precision: a table's 1e45"/h is a finite
  // double but no float, and would step the run on infinities. A turn of
  // the sky a minute is beyond anything on it (a rock grazing the Earth
  // crosses a few degrees a minute): a figure above is no motion either.
  constexpr float kTurnPerMinute = 360.0f * 3600.0f;
  const float speed = static_cast<float>(answer.speed);
  const bool inRange = std::isfinite(speed) && speed > 0.0f && speed <= kTurnPerMinute &&
                       std::isfinite(answer.positionAngle);
  if (answered && inRange) {
    m.speed = speed;
    m.positionAngle = answer.positionAngle;
  } else if (answered) {
    m.state = RunMotion::State::kOutOfRange;
    m.why = "out of range";
  } else {
    m.state = RunMotion::State::kNoAnswer;
    m.why = why.empty() ? "no answer" : why;
  }
  const double limit =
      lineSpeedLimit(guider, chip_frame::planAngle(m.positionAngle, state.cameraAngle, guider.getOrientation()));
  m.limited = static_cast<double>(m.speed) > limit;
  m.followed = m.limited ? static_cast<float>(limit) : m.speed;
  return m;
}

// Whether the comet is above the site's horizon, for a source that knows
// the site: asked with every new motion, which also looks ahead to the
// next asking for when the comet will set or rise, so that row 22 and the
// log say it when it happens; a crossing between the samples ahead (a
// comet grazing the horizon) is found at the next asking, between the two.
struct Horizon {
  bool known = false;
  bool below = false;
  double crossedAt = -1;  // UTC of the last crossing seen; -1: none during the run
  double askedAt = 0;     // UTC of the last asking
  double nextAt = -1;     // UTC of the crossing ahead; -1: none before the next asking
};

// How far apart the altitude is sampled ahead: a crossing is said within
// a minute of it even when the samples miss one.
constexpr double kHorizonSampleSeconds = 60.0;

// The moment between `early` and `late` (UTC, the comet below at `late`
// when `below`) at which the comet crossed, to the second.
double crossingBetween(const motion::Source& source, double early, double late, bool below) {
  while (late - early > 1.0) {
    const double mid = (early + late) / 2;
    motion::Place p;
    if (!source.placeAt(mid, p) || !p.hasAltitude) break;
    ((p.altitude < 0) == below ? late : early) = mid;
  }
  return late;
}

// False when the source is still working a place out (pending()): `h` is
// then as it was, and the asking is made again.
bool followHorizon(const motion::Source& source, double utc, Horizon& h, double ahead) {
  motion::Place place;
  if (!source.placeAt(utc, place) || !place.hasAltitude) return !source.pending();
  Horizon next = h;
  const bool below = place.altitude < 0;
  if (next.known && below != next.below) {
    next.crossedAt = crossingBetween(source, next.askedAt, utc, below);
    if (source.pending()) return false;
  }
  next.known = true;
  next.below = below;
  next.askedAt = utc;
  next.nextAt = -1;
  for (double early = utc; early < utc + ahead;) {
    const double late = std::min(utc + ahead, early + kHorizonSampleSeconds);
    motion::Place p;
    if (!source.placeAt(late, p) || !p.hasAltitude) {
      if (source.pending()) return false;
      break;
    }
    if ((p.altitude < 0) != below) {
      next.nextAt = crossingBetween(source, early, late, !below);
      if (source.pending()) return false;
      break;
    }
    early = late;
  }
  h = next;
  return true;
}

// The crossing looked ahead for has come.
void crossed(Horizon& h) {
  h.below = !h.below;
  h.crossedAt = h.nextAt;
  h.askedAt = h.nextAt;
  h.nextAt = -1;
}

// What row 22 says of the horizon: nothing while the comet is up and has
// not risen during the run.
std::string horizonNote(const Horizon& h) {
  if (!h.known) return std::string();
  if (h.below)
    return h.crossedAt < 0 ? "Below the horizon" : "Below horizon since " + utcClock(h.crossedAt) + " UTC";
  if (h.crossedAt >= 0) return "Risen at " + utcClock(h.crossedAt) + " UTC";
  return std::string();
}

// Row 22's words for the motion `m`, asked for next at `nextUtc`.
std::string motionRow(const motion::Source& source, const RunMotion& m, double nextUtc,
                      const std::string& note) {
  MotionRowText row;
  row.answered = m.answered();
  row.why = m.why;
  row.speed = static_cast<double>(m.speed);
  row.positionAngle = m.positionAngle;
  row.origin = source.origin();
  row.limited = m.limited;
  row.followed = static_cast<double>(m.followed);
  row.nextUtc = nextUtc;
  row.horizon = note;
  return fitMotionRow(row);
}

void showMotion(TrackingScreen& screen, const motion::Source& source, const RunMotion& m, double nextUtc,
                const Horizon& horizon) {
  // A source that gave up (an orbit that kept running out of time) says so
  // in the words that fit; the log has the reason whole.
  RunMotion shown = m;
  if (!m.answered() && source.givenUp()) shown.why = "given up";
  const std::string text = motionRow(source, shown, nextUtc, horizonNote(horizon));
  screen.show(kMotionRow, formatted("%-71s", text.c_str()), m.limited || !m.answered() ? "\a" : "");
}

// Row 18 once the steps a pause left due are made: "Caught up 17 steps
// after a pause of 10 min".
void showCaughtUp(TrackingScreen& screen, int steps, double pauseSeconds) {
  std::string pause = pauseSeconds < 60 ? formatted("%.0f s", pauseSeconds)
                                        : formatted("%ld min", std::lround(pauseSeconds / 60.0));
  screen.show(kLineLostRow,
              formatted("%-42s", formatted("Caught up %d step%s after a pause of %s", steps,
                                           steps == 1 ? "" : "s", pause.c_str())
                                     .c_str()));
}

// What the rows read of the run beside each entry it sends: the figures
// it keeps as it goes, set before the entry.
struct RunFigures {
  const char* periodShown = "";  // the time between steps as the status row says it
  double lastStep = 0;           // process time the last step ended, for the elapsed time
  double stepEnded = 0;          // process time a step's exchange ended: its bell
  long askedAt = 0;              // calendar time it began: "not answering since"
  double edgeSeconds = 0;        // how long the path has left on the chip
  double trackedSeconds = 0;     // and how long the run has tracked
  double pausedFor = 0;          // a pause's length, seconds
  int caughtUp = 0;              // the steps made after it
};

// The run's rows: they follow the entries the run sends (a step, a
// refresh, the edge, a pause) and draw what each changes, reading the
// run's figures for what an entry does not hold. Row 22, the motion, is
// drawn when the run has a new motion or the comet crosses the horizon.
class TrackingRows : public TrackingRecorder {
 public:
  TrackingRows(TerminalWindow* window, const LocalTime* zone, const RunFigures& figures)
      : screen_(window), zone_(zone), figures_(figures) {}
  TrackingScreen& screen() { return screen_; }
  void runStarted(const TrackingRunStart&) override {}
  void cycle(const TrackingCycle& c) override;
  void showMotion(const motion::Source& source, const RunMotion& m, double nextUtc, const Horizon& horizon) {
    console::showMotion(screen_, source, m, nextUtc, horizon);
  }

 private:
  void showReadBack(const TrackingCycle& c);
  void showRefresh(const TrackingCycle& c);
  void showLost(long at);
  const char* bell(double now);

  TrackingScreen screen_;
  const LocalTime* zone_;  // row 18's wall time; null: none lent
  const RunFigures& figures_;
  bool answering_ = true;  // as row 18 last said
  bool atEdge_ = false;
  double lastBell_ = -1e300;
};

void TrackingRows::cycle(const TrackingCycle& c) {
  if (c.stepped) {
    showReadBack(c);
    return;
  }
  switch (c.event) {
    case TrackingEvent::kRefresh:
    case TrackingEvent::kCameraLost:
      showRefresh(c);
      break;
    case TrackingEvent::kEdge:
      atEdge_ = true;
      screen_.show(kEdgeTimeRow, "At the edge of the chip: re-centre the guide star and start again", "\a");
      break;
    case TrackingEvent::kPause:
      if (figures_.caughtUp > 0) showCaughtUp(screen_, figures_.caughtUp, figures_.pausedFor);
      break;
    default:
      break;
  }
}

// Row 18 on every change: lost (the far end said its line is gone, or a
// step's read-back brought no answer), and back again.
void TrackingRows::showLost(long at) {
  answering_ = false;
  if (pc::lineLostAt() >= 0) {
    showCameraState(screen_, zone_, "Camera line lost since", pc::lineLostAt());
  } else {
    showCameraState(screen_, zone_, "Camera not answering since", at);
  }
}

void TrackingRows::showReadBack(const TrackingCycle& c) {
  const double after = figures_.stepEnded;
  if (!c.readOk) {
    if (answering_) showLost(figures_.askedAt);
    screen_.show(kPositionRow, "Current GuideStar at: camera not answering",
                 (std::string(bell(after)) + "\n").c_str());
    return;
  }
  if (!answering_) {
    answering_ = true;
    showCameraState(screen_, zone_, "Camera answering again since", pc::calendarSeconds());
    screen_.show(kPositionRow, formatted("%-53s", ""), "", 1);  // the longer "not answering" off the row
  }
  screen_.show(kPositionRow, formatted("Current GuideStar at: X:%3d, Y:%3d", c.current.x, c.current.y),
               (std::string(bell(after)) + "\n").c_str());
  // Never cleared: once the star has come near the edge the operator
  // should know, even if it has moved back since.
  if (guider::St4Guider::isNearEdge(c.current.x, c.current.y, kEdgeMargin)) {
    screen_.show(kWarningRow, "WARNING: within 10 pixels of edge of chip",
                 (std::string(bell(after)) + "\n").c_str());
  }
}

void TrackingRows::showRefresh(const TrackingCycle& c) {
  // A window resized since the last second: the whole screen again, to its size.
  screen_.refit();
  // The elapsed time from a fresh reading: a step made in this pass
  // (seconds long when the camera does not answer) ended after it began.
  screen_.show(kStatusRow, formatted("Step Interval Time(sec): %s,  Elapsed Time: %5.1f   Steps:%d",
                                     figures_.periodShown, pc::processSeconds() - figures_.lastStep, c.steps));
  // Found lost at a refresh: the far end said the line is gone.
  if (answering_ && !c.readOk) showLost(pc::lineLostAt());
  if (!atEdge_) showTimeToEdge(screen_, figures_.edgeSeconds, figures_.trackedSeconds);
}

// A bell on every step would ring forty times a second for a fast comet.
const char* TrackingRows::bell(double now) {
  if (now - lastBell_ < kRefreshSeconds) return "";
  lastBell_ = now;
  return "\a";
}

// One run of Z, from the start position read to "Comet Tracking Stopped".
// The command's loop waits for whatever falls due next and has the run
// carry it out: a step, a new motion from the source, the screen's
// refresh. Steps are timed from the plan's origin on the fine clock: a step
// falls due when the comet is as near the position after it as the one
// before (along an axis, n - 1/2 periods in), so a step is made when it is
// due, several in a second for a fast comet, and never drifts from the
// comet however long an exchange takes.
class TrackingRun {
 public:
  explicit TrackingRun(ConsoleState& state)
      : state_(state),
        guider_(*state.guider),
        recorder_(state.services.recorder),
        rows_(state.services.window, state.services.localTime, figures_),
        screen_(rows_.screen()) {}
  TrackingRun(const TrackingRun&) = delete;
  TrackingRun& operator=(const TrackingRun&) = delete;

  // Reads the start position, makes the plan, draws the screen and tells
  // the recorder; false, with the reason printed, when no run can start.
  bool start();
  // The process time the next step, new motion or refresh falls due.
  double nextWake() const;
  // The wait for `wake`, begun at `waitBegan`, ended at `now`: one that
  // ended long after it was due was no wait of the run's.
  void woke(double now, double wake, double waitBegan);
  // The step due at `now`, if one is; false when the run can count no
  // more steps and ends.
  bool stepIfDue(double now);
  // A new motion from the source when one is due at `now`, or asked again
  // when the last asking waits for its answer.
  void replanIfDue(double now);
  // Row 22 and the log when the comet sets or rises at `now`.
  void horizonIfDue(double now);
  // The status rows, once a second.
  void refreshIfDue(double now);
  // The stop: its entry in the record, the line below the rows.
  void finish();

 private:
  void makePlan();
  void drawScreen(std::int16_t orientationShown);
  void recordStart();
  bool makeStep();
  bool followSky(double now);
  double turned(double positionAngle) const {
    return chip_frame::planAngle(positionAngle, state_.cameraAngle, guider_.getOrientation());
  }
  void record(double now, TrackingEvent event, const std::string& note = std::string(), bool stepped = false);
  double processTimeOf(double utc, double now) const { return now + (utc - pc::utcSeconds()); }
  void recordMotionChange(double now);
  void recordCrossing(double now);

  ConsoleState& state_;
  guider::St4Guider& guider_;
  TrackingRecorder* recorder_;
  // Worked out from an orbit or a table, the motion is asked for again at
  // the start and every five minutes; typed (no source), it is what L took.
  const motion::Source* source_ = nullptr;
  RunMotion motion_;
  // The plan the run steps by, and the comet's own path: the same, but for
  // a comet faster than the line can follow, which the plan follows at
  // the limit while the comet goes on (the log shows the offset grow).
  // Both step along the path as the turned chip sees it.
  std::optional<TrackingPlan> plan_;
  std::optional<TrackingPlan> comet_;
  // A source that knows the comet's places: the path is the one the sky
  // puts on the chip (curved, near the pole), followed chord by chord,
  // each short enough to stay within a tenth of a pixel of it. Rates alone
  // say nothing of the declination, and keep the straight line.
  std::optional<chip_frame::SkyPath> sky_;
  double start_ = 0;     // process time
  double startUtc_ = 0;  // the same moment in UTC
  double nextMotion_ = 0;
  // A re-plan whose answer the source is still working out: asked again at
  // each refresh meanwhile, with the last motion in force.
  bool replanWaiting_ = false;
  double replanAgain_ = 0;
  // What the log last said of the motion: lost (no answer), given up.
  bool motionLost_ = false;
  bool motionGivenUp_ = false;
  Horizon horizon_;
  double horizonDue_ = -1;  // process time of the crossing ahead; -1: none
  // What the rows read beside the entries, and the rows: the first of the
  // entries' subscribers, the recorder lent by the host the other.
  RunFigures figures_;
  TrackingRows rows_;
  TrackingScreen& screen_;
  std::optional<console::ScreenRedraw> redraw_;
  int lastRow_ = kEdgeTimeRow;
  char periodShown_[32] = "";
  guider::StarPoint target_;   // what the run has written
  guider::StarPoint current_;  // what the camera read back last
  int step_ = 1;       // the number of the next step
  double lastStep_ = 0;  // for the elapsed time shown, nothing else
  double nextRefresh_ = 0;
  // The camera's reading is kept only while the camera answers: a read
  // that brought nothing gives 0s, which are not a position.
  bool answering_ = true;
  bool atEdge_ = false;
  // A wait that ends long after it was due: the program was stopped
  // (Ctrl-Z) or the machine slept. The steps that fell due meanwhile are
  // made one after the other, as fast as the line carries them, and row 18
  // says so once they are.
  double pausedFor_ = 0;
  double pauseBegan_ = 0;  // process time
  int caughtUp_ = 0;
  // Rows in time order: a pass's refresh comes after its step, whose
  // exchange ended after the pass began.
  double lastRecorded_ = 0;
};

bool TrackingRun::start() {
  if (sayIfSetUpMissing(guider_)) return false;
  if (!state_.cometParametersSet) {
    pc::printOut("--> no comet parms yet, enter them with L first.\n");
    return false;
  }
  // The run starts from the position the camera holds; a read that brought
  // nothing is no position to step from nor to put back.
  const std::optional<guider::StarPoint> startRead = guider_.readGuideStar();
  if (!startRead) {
    pc::printOut("--> camera not answering: no start position read, tracking not started.\n");
    return false;
  }
  const std::int16_t orientationShown = guider_.getOrientation();
  state_.homePosition = *startRead;
  target_ = state_.homePosition;
  current_ = state_.homePosition;
  makePlan();
  // A reference on the edge the path leads to could not make a single step.
  if (plan_->nextLeavesChip(target_)) {
    pc::printWrapped("--> the guide star reference (X:%d, Y:%d) is at the edge of the chip for this "
                 "comet's path: move it in with S, tracking not started.\n",
                 target_.x, target_.y);
    return false;
  }
  drawScreen(orientationShown);
  // A far end's message about a lost line would land wherever the cursor
  // is; row 18 says it during the run, the message follows the stop.
  pc::holdLineNotices(true);
  guider::formatInterval(plan_->period(), periodShown_, sizeof periodShown_);
  figures_.periodShown = periodShown_;
  lastStep_ = start_;
  figures_.lastStep = lastStep_;
  nextRefresh_ = start_ + kRefreshSeconds;
  lastRecorded_ = start_;
  recordStart();
  return true;
}

void TrackingRun::makePlan() {
  start_ = pc::processSeconds();
  source_ = state_.motionSource;
  motion_.speed = guider_.speed;
  motion_.positionAngle = state_.cometAngle;
  motion_.followed = guider_.speed;
  if (source_) motion_ = workOut(*source_, pc::utcSeconds(), motion_, state_);
  plan_.emplace(motion_.followed, turned(motion_.positionAngle), guider_.getOrientation(), guider_.getFocalLength(),
                start_, state_.homePosition);
  comet_.emplace(motion_.speed, turned(motion_.positionAngle), guider_.getOrientation(), guider_.getFocalLength(),
                 start_, state_.homePosition);
  startUtc_ = pc::utcSeconds() - (pc::processSeconds() - start_);
  if (source_)
    sky_.emplace(*source_,
                 chip_frame::Frame{guider_.getOrientation(), state_.cameraAngle,
                                   guider::imageScale(guider_.getFocalLength())},
                 startUtc_);
  nextMotion_ = start_ + kMotionEverySeconds;
  followSky(start_);
}

void TrackingRun::drawScreen(std::int16_t orientationShown) {
  lastRow_ = source_ ? kMotionRow : kEdgeTimeRow;
  screen_.addRow(kStatusRow, kStatusRank);
  screen_.addRow(kPositionRow, kPositionRank);
  screen_.addRow(kWarningRow, kWarningRank);
  screen_.addRow(kLineLostRow, kLineLostRank);
  screen_.addRow(kEdgeTimeRow, kEdgeTimeRank);
  if (source_) screen_.addRow(kMotionRow, kMotionRank);
  screen_.say("\n\nComet Tracking in Progress..\n", kTitleRank);
  screen_.say(formatted("Config: GuideFl(mm):%d. ST-4 Orientation:%d\n", guider_.getFocalLength(),
                        orientationShown),
              kConfigRank);
  if (state_.cameraAngle != 0) screen_.say(cameraAngleLine(state_.cameraAngle) + "\n", kCameraAngleRank);
  // The header shows the start's angle in whole degrees, as L's Parms line does.
  const int angleShown =
      source_ ? static_cast<int>(std::trunc(motion_.positionAngle)) : guider_.positionAngle;
  // "Quadrant" is what the screen has always called the octant, 0-7.
  screen_.say(formatted("Position Angle:%d, Quadrant:%d, \n", angleShown, plan_->octant()), kPositionAngleRank);
  screen_.say(formatted("Initial GuideStar at: X:%d, Y:%d\n", state_.homePosition.x, state_.homePosition.y),
              kInitialStarRank);
  screen_.say("\n  Hit any key to stop the tracking.....\n", kHitKeyRank);
  screen_.draw();
  redraw_.emplace(state_.services.screenRepair, [this] { screen_.draw(); });
  if (source_) {
    const double utc = pc::utcSeconds();
    followHorizon(*source_, utc, horizon_, nextMotion_ - start_);
    horizonDue_ = horizon_.nextAt < 0 ? -1 : processTimeOf(horizon_.nextAt, pc::processSeconds());
    rows_.showMotion(*source_, motion_, startUtc_ + (nextMotion_ - start_), horizon_);
  }
}

void TrackingRun::recordStart() {
  if (!recorder_) return;
  TrackingRunStart info;
  info.focalLength = guider_.getFocalLength();
  info.orientation = guider_.getOrientation();
  info.scale = guider::imageScale(guider_.getFocalLength());
  info.speed = motion_.speed;
  info.positionAngle = source_ ? motion_.positionAngle : state_.cometAngle;
  info.period = plan_->period();
  info.home = state_.homePosition;
  if (source_) info.motionSource = source_->describe();
  recorder_->runStarted(info);
}

double TrackingRun::nextWake() const {
  double wake = nextRefresh_;
  if (!atEdge_ && plan_->nextDue() < wake) wake = plan_->nextDue();
  if (source_ && nextMotion_ < wake) wake = nextMotion_;
  if (horizonDue_ >= 0 && horizonDue_ < wake) wake = horizonDue_;
  return wake;
}

void TrackingRun::woke(double now, double wake, double waitBegan) {
  if (const double late = now - std::max(wake, waitBegan); late > kPauseSeconds * pc::clockScale()) {
    pausedFor_ = late;
    pauseBegan_ = now - late;
    caughtUp_ = 0;
  }
}

bool TrackingRun::stepIfDue(double now) {
  if (!atEdge_ && now + kDueSlack >= plan_->nextDue()) {
    if (plan_->nextLeavesChip(target_)) {
      // Stepping on would pin the target to the edge while the count
      // went on; the star has to be brought back to the middle first.
      atEdge_ = true;
      record(now, TrackingEvent::kEdge);
    } else if (!makeStep()) {
      return false;
    }
  }
  if (pausedFor_ > 0 && (atEdge_ || plan_->nextDue() > pc::processSeconds())) {
    figures_.pausedFor = pausedFor_;
    figures_.caughtUp = caughtUp_;
    const double at = pc::processSeconds();
    record(at, TrackingEvent::kPause,
           formatted("pause of %.1f s from %s UTC; %d step%s caught up", pausedFor_,
                     motion::utcText(pc::utcSeconds() - (at - pauseBegan_)).c_str(), caughtUp_,
                     caughtUp_ == 1 ? "" : "s"));
    pausedFor_ = 0;
  }
  return true;
}

bool TrackingRun::makeStep() {
  const StepMove move = plan_->nextMove();
  target_.x = static_cast<std::uint8_t>(target_.x + move.dx);
  target_.y = static_cast<std::uint8_t>(target_.y + move.dy);
  plan_->stepMade(move);
  const long askedAt = pc::calendarSeconds();
  guider_.writeGuideStar(target_.x, target_.y);
  // Shown as the camera has it: a write it did not take leaves the old
  // position there, and the next one that it takes carries the whole offset.
  const std::optional<guider::StarPoint> read = guider_.readGuideStar();
  const bool answered = read.has_value() && pc::lineLostAt() < 0;
  const double after = pc::processSeconds();
  // The camera's reading is kept only while it answers.
  answering_ = answered;
  if (answered) current_ = *read;
  ++step_;
  if (pausedFor_ > 0) ++caughtUp_;
  figures_.askedAt = askedAt;
  figures_.stepEnded = after;
  record(after, answering_ ? TrackingEvent::kStep : TrackingEvent::kCameraLost, std::string(), true);
  lastStep_ = pc::processSeconds();  // after the exchange and the output
  figures_.lastStep = lastStep_;
  if (step_ > INT16_MAX) {
    // The run has always counted in 16 bits; no path across the chip
    // comes near it.
    pc::gotoXY(1, screen_.below(lastRow_ + 1));
    pc::printOut("\n\n 32767 steps made, the most one run can count.\n");
    return false;
  }
  return true;
}

void TrackingRun::replanIfDue(double now) {
  if (!source_) return;
  if (replanWaiting_) {
    if (now + kDueSlack < replanAgain_) return;
  } else {
    if (now + kDueSlack < nextMotion_) return;
    while (nextMotion_ <= now + kDueSlack) nextMotion_ += kMotionEverySeconds;
  }
  // The plan goes on from where the comet ideally is now, with the new
  // motion (a new octant and fold if the angle crossed one): the
  // reference does not jump and no step is lost. Nothing changes until
  // every answer has come: an asking that waits is made again whole (the
  // source keeps the answers it had).
  const double utc = pc::utcSeconds();
  source_->setWait(kAskSeconds);
  const RunMotion m = workOut(*source_, utc, motion_, state_);
  // After a motion the source had no answer for (a place that ran out of
  // time, say), nothing more is waited for until the next re-plan.
  const bool answered = m.answered();
  Horizon horizon = horizon_;
  bool waiting = source_->pending();
  if (!waiting && !followHorizon(*source_, utc, horizon, kMotionEverySeconds)) waiting = answered;
  if (!waiting) {
    const RunMotion kept = motion_;
    motion_ = m;
    const bool followed = followSky(now);
    if (!followed && answered && source_->pending()) {
      motion_ = kept;
      waiting = true;
    } else if (!followed) {
      plan_->moveOrigin(now, target_, motion_.followed, turned(motion_.positionAngle));
      comet_->moveOrigin(now, target_, motion_.speed, turned(motion_.positionAngle));
    }
  }
  source_->setWait(-1);
  replanWaiting_ = waiting;
  if (waiting) {
    // At the next refresh, which may come a moment under a second later.
    replanAgain_ = now + kRefreshSeconds / 2;
    return;
  }
  guider::formatInterval(plan_->period(), periodShown_, sizeof periodShown_);
  // A crossing the look ahead missed (between its samples) is found here.
  const bool crossing = horizon_.known && horizon.below != horizon_.below;
  horizon_ = horizon;
  horizonDue_ = horizon_.nextAt < 0 ? -1 : processTimeOf(horizon_.nextAt, now);
  rows_.showMotion(*source_, motion_, utc + (nextMotion_ - now), horizon_);
  if (crossing) recordCrossing(now);
  recordMotionChange(now);
}

void TrackingRun::horizonIfDue(double now) {
  if (horizonDue_ < 0 || now + kDueSlack < horizonDue_) return;
  horizonDue_ = -1;
  crossed(horizon_);
  rows_.showMotion(*source_, motion_, pc::utcSeconds() + (nextMotion_ - now), horizon_);
  recordCrossing(now);
}

void TrackingRun::recordCrossing(double now) {
  record(now, horizon_.below ? TrackingEvent::kSet : TrackingEvent::kRise,
         std::string(horizon_.below ? "below the horizon from " : "above the horizon from ") +
             motion::utcText(horizon_.crossedAt) + " UTC");
}

// The log's row when the motion is lost (no answer from the source), given
// up, or back.
void TrackingRun::recordMotionChange(double now) {
  if (!motion_.answered()) {
    if (source_->givenUp() && !motionGivenUp_) {
      motionGivenUp_ = motionLost_ = true;
      record(now, TrackingEvent::kMotionGivenUp, motion_.why);
    } else if (!motionLost_) {
      motionLost_ = true;
      record(now, TrackingEvent::kMotionLost, motion_.why);
    }
  } else if (motionLost_) {
    motionLost_ = motionGivenUp_ = false;
    // In the header's words: a quote would be doubled in the CSV.
    record(now, TrackingEvent::kMotionBack, formatted("%.3f arcsec/min at position angle %.2f", static_cast<double>(motion_.speed),
                                         motion_.positionAngle));
  }
}

// The next chord of the sky's path from `now`; false when there is no sky
// path to follow there (no places known, or none now), and the straight
// line of the rates goes on.
bool TrackingRun::followSky(double now) {
  if (!sky_ || !sky_->valid()) return false;
  double x = 0, y = 0;
  comet_->cometAt(now, x, y);
  chip_frame::SkyPath::Chord chord;
  if (!sky_->chordFrom(startUtc_ + (now - start_), x - state_.homePosition.x, y - state_.homePosition.y, chord))
    return false;
  const double limit = lineSpeedLimit(guider_, chord.angle);
  plan_->moveOrigin(now, target_, static_cast<float>(std::min(chord.speed, limit)), chord.angle);
  comet_->moveOrigin(now, target_, static_cast<float>(chord.speed), chord.angle);
  nextMotion_ = now + chord.seconds;
  return true;
}

void TrackingRun::refreshIfDue(double now) {
  if (now + kDueSlack < nextRefresh_) return;
  while (nextRefresh_ <= now + kDueSlack) nextRefresh_ += kRefreshSeconds;
  // The far end may have said the camera's line is gone since.
  if (answering_ && pc::lineLostAt() >= 0) answering_ = false;
  if (!atEdge_) {
    double lastDue = now;
    int left = plan_->stepsToEdge(target_, 1000, &lastDue);
    figures_.edgeSeconds = left > 0 ? lastDue - now : 0.0;
    figures_.trackedSeconds = now - start_;
  }
  record(pc::processSeconds(), answering_ ? TrackingEvent::kRefresh : TrackingEvent::kCameraLost);
}

void TrackingRun::finish() {
  record(pc::processSeconds(), TrackingEvent::kStop);
  // Below the run's last row, so that neither the stop message nor the
  // command line after it overwrites any of them: on row 23 whichever rows
  // the run used, the command line on 24, so nothing scrolls on 25 rows.
  // In a smaller window, below the lowest row drawn on.
  pc::gotoXY(1, screen_.below(kMotionRow - 1));
  pc::printOut("\n\n Comet Tracking Stopped ...\n");
  // The key that stopped the run is carried out next; one that is no
  // command has done its work, and would only bring a second command line.
  dropKeyWithoutCommand();
  pc::holdLineNotices(false);
}

void TrackingRun::record(double now, TrackingEvent event, const std::string& note, bool stepped) {
  now = std::max(now, lastRecorded_);
  lastRecorded_ = now;
  TrackingCycle c;
  c.sinceStart = now - start_;
  c.steps = step_ - 1;
  c.target = target_;
  c.current = current_;
  c.readOk = answering_;
  c.speed = motion_.speed;
  c.positionAngle = motion_.positionAngle;
  comet_->cometAt(now, c.cometX, c.cometY);
  c.event = event;
  c.stepped = stepped;
  c.note = note;
  rows_.cycle(c);
  if (recorder_) recorder_->cycle(c);
}

}  // namespace

void commandTrack(ConsoleState& state) {
  TrackingRun run(state);
  if (!run.start()) return;
  while (!pc::keyHit()) {
    const double wake = run.nextWake();
    // A key ends the wait, so the run stops the moment one is pressed; an
    // input that has ended has no key to wait for.
    const double waitBegan = pc::processSeconds();
    if (wake > waitBegan && !pc::waitForKey(wake)) {
      const double now = pc::processSeconds();
      if (wake > now) pc::sleepSeconds(wake - now);
    }
    if (pc::keyHit()) break;
    const double now = pc::processSeconds();
    run.woke(now, wake, waitBegan);
    if (!run.stepIfDue(now)) break;
    run.replanIfDue(now);
    run.horizonIfDue(now);
    run.refreshIfDue(now);
  }
  run.finish();
}

}  // namespace console
