// Z, the tracking run, on the virtual clock against a camera memory.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/tracking_record.h"
#include "pc/console.h"
#include "tests/console/console_rig.h"

using console_testing::ConsoleRig;
using console_testing::kStepEveryCycle;
using console_testing::MemoryCamera;

namespace {

const char kStatusAt[] = "\x1b[12;10H";
const char kPositionAt[] = "\x1b[14;10H";
const char kWarningAt[] = "\x1b[16;10H";
const char kWarning[] = "WARNING: within 10 pixels of edge of chip\a\n";
const char kStopped[] = "\n\n Comet Tracking Stopped ...\n";

// One pass of the run's loop as the screen shows it.
struct Cycle {
  int interval = 0;
  double elapsed = 0;
  int steps = 0;
  bool stepped = false;
  int x = -1, y = -1;  // the position line, when there is one
  bool warned = false;
};

// Splits the run's output at the status line's cursor move.
std::vector<Cycle> cyclesOf(const std::string& out) {
  std::vector<Cycle> cycles;
  std::size_t at = out.find(kStatusAt);
  while (at != std::string::npos) {
    std::size_t next = out.find(kStatusAt, at + 1);
    std::string part = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    Cycle c;
    EXPECT_EQ(std::sscanf(part.c_str(),
                          "\x1b[12;10HStep Interval Time(sec): %d,  Elapsed Time: %lf   Steps:%d",
                          &c.interval, &c.elapsed, &c.steps),
              3)
        << part;
    std::size_t pos = part.find(kPositionAt);
    if (pos != std::string::npos) {
      c.stepped = true;
      EXPECT_EQ(std::sscanf(part.c_str() + pos, "\x1b[14;10HCurrent GuideStar at: X:%d, Y:%d", &c.x,
                            &c.y),
                2);
    }
    c.warned = part.find(std::string(kWarningAt) + kWarning) != std::string::npos;
    cycles.push_back(c);
    at = next;
  }
  return cycles;
}

std::string header(int angle, int quadrant, int x, int y) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "\n\nComet Tracking in Progress..\n"
                "Config: GuideFl(mm):500. ST-4 Orientation:1\n"
                "Position Angle:%d, Quadrant:%d, \n"
                "Initial GuideStar at: X:%d, Y:%d\n"
                "\n  Hit any key to stop the tracking.....\n",
                angle, quadrant, x, y);
  return buf;
}

using Path = std::vector<std::pair<int, int>>;

}  // namespace

// The pacing, measured on the wire as a user would: every write of the
// reference, its time from the run's start, against when the comet has
// moved the distance of n - 1/2 steps.
struct Pace {
  float speed;
  std::int16_t angle, orientation, focalLength;
  double period;  // seconds between steps: scale / speed x 60 / cos(fold)
};

class TrackingPace : public ::testing::TestWithParam<Pace> {};

TEST_P(TrackingPace, StepNComesInTheFirstCycleAtOrAfterNMinusAHalfPeriods) {
  const Pace& c = GetParam();
  const int kSteps = 40;
  ConsoleRig r;
  r.guider->focalLength = c.focalLength;
  r.guider->orientation = c.orientation;
  r.guider->resolution = static_cast<std::int16_t>(3034 / c.focalLength);
  r.state.orientation = c.orientation;
  r.camera.setGuideStar(96, 82);
  r.setComet(c.angle, c.speed);
  r.stopAfterWrites(kSteps);
  commandTrack(r.state);

  ASSERT_FALSE(r.camera.log.empty());
  // The run's clock starts once the start position has come back; the
  // read's reply takes a few milliseconds of the 9600 line.
  const double start = r.camera.log.front().t;
  std::vector<double> stepTimes;
  for (const console_testing::LoggedPacket& l : r.camera.log)
    if (l.packet.kind == console_testing::Packet::Kind::kWrite) stepTimes.push_back(l.t - start);
  ASSERT_EQ(stepTimes.size(), static_cast<std::size_t>(kSteps));
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    double due = (n - 0.5) * c.period;
    double t = stepTimes[n - 1];
    // In the cycle at or after the due time: not before it, and less than
    // one cycle (1 s and the last step's exchange) after it.
    EXPECT_GE(t, due - 0.05);
    EXPECT_LT(t, due + 1.1);
  }
  // Over the run the steps come at the comet's rate.
  double mean = (stepTimes.back() - stepTimes.front()) / (kSteps - 1);
  EXPECT_NEAR(mean, c.period, 0.06);

  // The path is the plan's, whatever the pace.
  std::int16_t angle = planAngle(c.angle);
  std::int16_t fold = foldAngle(angle);
  StarPoint target{96, 82, 0};
  std::int16_t secondary = 0;
  Path expected;
  for (std::int16_t n = 1; n <= kSteps; ++n) {
    applyStep(kStepTable[octantFor(angle, c.orientation)], fold, n, secondary, target);
    expected.emplace_back(target.x, target.y);
  }
  EXPECT_EQ(r.camera.guideStarWrites(), expected);

  // The status line shows the period to the nearest second, and the steps
  // made so far; the elapsed time restarts after every step.
  std::vector<Cycle> cycles = cyclesOf(r.rig.outAfterClear());
  int made = 0;
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    EXPECT_EQ(cycles[i].interval, static_cast<int>(std::lround(c.period)));
    EXPECT_EQ(cycles[i].steps, made);
    EXPECT_DOUBLE_EQ(cycles[i].elapsed,
                     i == 0 || cycles[i - 1].stepped ? 1.0 : cycles[i - 1].elapsed + 1.0);
    made += cycles[i].stepped;
  }
  EXPECT_EQ(made, kSteps);
}

INSTANTIATE_TEST_SUITE_P(
    SpeedsAnglesAndOptics, TrackingPace,
    ::testing::Values(
        // Along an axis at 60"/min: every 6.07 s on average, not every 7.
        Pace{60.0f, 0, 1, 500, 6.068 / 60.0 * 60.0},
        // The prompt's example, fold 35.
        Pace{6.543f, 235, 1, 500, 6.068 / 6.543 * 60.0 / std::cos(35 * M_PI / 180)},
        // A diagonal: 1.41 pixels a step.
        Pace{6.5f, 45, 1, 500, 6.068 / 6.5 * 60.0 / std::cos(45 * M_PI / 180)},
        Pace{20.0f, 135, 3, 800, 3034.0 / 800 / 20.0 * 60.0 / std::cos(45 * M_PI / 180)},
        Pace{6.5f, 200, 4, 2032, 3034.0 / 2032 / 6.5 * 60.0 / std::cos(20 * M_PI / 180)},
        // Past 3034 mm the whole-number resolution is 0, and the Parms
        // line's interval 0; the run still steps at the comet's rate.
        Pace{6.5f, 270, 2, 3100, 3034.0 / 3100 / 6.5 * 60.0}));

TEST(TrackingRun, AKeyTypedAheadEndsTheRunBeforeItsFirstCycle) {
  ConsoleRig r;
  r.camera.setGuideStar(120, 70);
  r.setComet(235, 6.543f);
  r.rig.keys().type("m");
  commandTrack(r.state);
  EXPECT_EQ(r.rig.outAfterClear(), header(235, 5, 120, 70) + kStopped);
  EXPECT_EQ(r.camera.writeCount(), 0u);
  ASSERT_EQ(r.camera.log.size(), 1u);  // the one read of the start position
  EXPECT_EQ(r.state.homePosition.x, 120);
  EXPECT_EQ(r.state.homePosition.y, 70);
  EXPECT_EQ(pc::getKey(), 'm');
}

TEST(TrackingRun, ZBeforeAnyLIsRefused) {
  ConsoleRig r;
  r.camera.setGuideStar(120, 70);
  commandTrack(r.state);
  EXPECT_EQ(r.rig.out(), "--> no comet parms yet, enter them with L first.\n");
  EXPECT_TRUE(r.camera.log.empty());
  EXPECT_EQ(r.state.homePosition.x, 50);
}

TEST(TrackingRun, AnglesOutsideAWholeTurnStepAsTheirTurnedInAngle) {
  for (std::int16_t angle : {595, -125}) {
    SCOPED_TRACE(angle);
    ConsoleRig r;
    r.camera.setGuideStar(100, 80);
    r.setComet(angle, kStepEveryCycle);
    r.stopAfterWrites(5);
    commandTrack(r.state);
    std::string out = r.rig.outAfterClear();
    EXPECT_EQ(out.substr(0, header(angle, 5, 100, 80).size()), header(angle, 5, 100, 80));
    EXPECT_EQ(r.camera.guideStarWrites(),
              (Path{{101, 80}, {102, 81}, {103, 82}, {104, 82}, {105, 83}}));
  }
}

TEST(TrackingRun, IntervalZeroStepsInEveryCycle) {
  ConsoleRig r;
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  r.stopAfterWrites(4);
  commandTrack(r.state);
  std::vector<Cycle> cycles = cyclesOf(r.rig.outAfterClear());
  ASSERT_EQ(cycles.size(), 4u);
  for (const Cycle& c : cycles) EXPECT_TRUE(c.stepped);
  EXPECT_EQ(r.camera.guideStarWrites(), (Path{{99, 80}, {98, 80}, {97, 80}, {96, 80}}));
}

// The line shows what the camera holds, not the target: a camera that
// keeps its own position is shown as it is.
TEST(TrackingRun, ThePositionLineShowsTheReadBack) {
  ConsoleRig r;
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  r.camera.afterPacket = [&](const console_testing::Packet& p) {
    if (p.kind == console_testing::Packet::Kind::kWrite) r.camera.setGuideStar(7, 150);
  };
  r.rig.keys().typeAt(r.rig.clock().now() + 1.5, "x");
  commandTrack(r.state);
  std::vector<Cycle> cycles = cyclesOf(r.rig.outAfterClear());
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_TRUE(cycles[0].stepped);
  EXPECT_EQ(std::make_pair(cycles[0].x, cycles[0].y), (std::pair<int, int>{7, 150}));
  EXPECT_TRUE(cycles[0].warned);
  EXPECT_EQ(r.camera.guideStarWrites(), (Path{{99, 80}, {98, 80}}));
}

TEST(TrackingRun, EdgeWarningAtTenPixelsFromTheEdge) {
  struct Case {
    std::int16_t angle;
    std::uint8_t x, y;  // the start; the first step lands one pixel further
    bool warns;
  };
  const Case cases[] = {
      {90, 11, 82, true},     // x 10
      {90, 12, 82, false},    // x 11
      {270, 181, 82, true},   // x 182
      {270, 180, 82, false},  // x 181
      {0, 96, 11, true},      // y 10
      {0, 96, 12, false},     // y 11
      {180, 96, 153, true},   // y 154
      {180, 96, 152, false},  // y 153
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " from " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    ConsoleRig r;
    r.camera.setGuideStar(c.x, c.y);
    r.setComet(c.angle, kStepEveryCycle);
    r.stopAfterWrites(1);
    commandTrack(r.state);
    std::vector<Cycle> cycles = cyclesOf(r.rig.outAfterClear());
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].warned, c.warns);
  }
}

TEST(TrackingRun, TheEdgeWarningStaysOnceShown) {
  ConsoleRig r;
  r.camera.setGuideStar(9, 82);
  r.setComet(270, kStepEveryCycle);  // away from the edge: 10, 11, 12, ...
  r.stopAfterWrites(4);
  commandTrack(r.state);
  std::string out = r.rig.outAfterClear();
  std::vector<Cycle> cycles = cyclesOf(out);
  ASSERT_EQ(cycles.size(), 4u);
  EXPECT_TRUE(cycles[0].warned);
  for (std::size_t i = 1; i < cycles.size(); ++i) EXPECT_FALSE(cycles[i].warned);
  // Nothing else is ever written on that row.
  EXPECT_EQ(out.find("\x1b[16;"), out.rfind("\x1b[16;"));
  EXPECT_EQ(out.find(kWarningAt), out.find("\x1b[16;"));
}

TEST(EdgeTest, NearEdgeWithinTheMargin) {
  struct Case {
    std::uint8_t x, y;
    std::uint8_t near;
  };
  const Case cases[] = {
      {10, 82, 1},  {11, 82, 0},  {181, 82, 0},  {182, 82, 1}, {96, 10, 1},
      {96, 11, 0},  {96, 153, 0}, {96, 154, 1},  {0, 0, 1},    {255, 82, 1},
      {96, 255, 1}, {11, 11, 0},  {181, 153, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(St4Guider::isNearEdge(c.x, c.y, 10), c.near) << int(c.x) << "," << int(c.y);
}

// A step that would take the reference off the chip is not made: the run
// says so once, with one bell, and cycles on until a key without stepping.
TEST(TrackingRun, AtTheEdgeTheRunStopsSteppingAndSaysSoOnce) {
  struct Case {
    std::int16_t angle;
    std::uint8_t x, y;
  };
  for (const Case& c : {Case{90, 1, 82}, Case{235, 96, 82}, Case{0, 96, 3}, Case{45, 20, 30}}) {
    SCOPED_TRACE(std::to_string(c.angle) + " from " + std::to_string(c.x) + "," + std::to_string(c.y));
    ConsoleRig r;
    r.camera.setGuideStar(c.x, c.y);
    r.setComet(c.angle, kStepEveryCycle);
    r.rig.keys().typeAt(r.rig.clock().now() + 400.5, "x");
    commandTrack(r.state);

    std::int16_t angle = planAngle(c.angle);
    const StepRow& row = kStepTable[octantFor(angle, 1)];
    StarPoint start{c.x, c.y, 0};
    int onChip = stepsToEdge(row, foldAngle(angle), 1, 0, start, 1000);
    Path writes = r.camera.guideStarWrites();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(onChip));
    ASSERT_FALSE(writes.empty());
    // The last write is on the edge the path leads to.
    auto [x, y] = writes.back();
    EXPECT_TRUE(x == 0 || x == 191 || y == 0 || y == 164) << x << "," << y;

    std::string out = r.rig.outAfterClear();
    const std::string edge =
        "\x1b[20;10HAt the edge of the chip: re-centre the guide star and start again\a";
    std::size_t at = out.find(edge);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(edge, at + 1), std::string::npos);
    // Nothing after it rings or writes row 20 again; the cycles go on.
    std::string after = out.substr(at + edge.size());
    EXPECT_EQ(after.find('\a'), std::string::npos);
    EXPECT_EQ(after.find("\x1b[20;"), std::string::npos);
    std::vector<Cycle> cycles = cyclesOf(after);
    EXPECT_GT(cycles.size(), 100u);
    for (const Cycle& cy : cycles) EXPECT_EQ(cy.steps, onChip);
  }
}

// The time the path has left on the chip, refreshed every cycle.
TEST(TrackingRun, ShowsTheTimeToTheEdgeOfTheChip) {
  struct Case {
    std::int16_t angle;
    std::uint8_t x, y;
    float speed;
    const char* first;  // row 20 after the first cycle
  };
  const Case cases[] = {
      // 95 steps to x 191, one every 56.0 s: the last at 94.5 periods,
      // 5292 s from the start, 5291 s after the first cycle.
      {270, 96, 82, 6.5f, "Edge of chip in 1 h 28 min"},
      // 82 steps to y 0 at 60"/min, one every 6.07 s: the last at 81.5
      // periods, 494.5 s.
      {0, 96, 82, 60.0f, "Edge of chip in 8 min"},
      // Three steps left at a step every cycle.
      {90, 3, 82, kStepEveryCycle, "Edge of chip in under a minute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ConsoleRig r;
    r.camera.setGuideStar(c.x, c.y);
    r.setComet(c.angle, c.speed);
    r.rig.keys().typeAt(r.rig.clock().now() + 1.5, "x");
    commandTrack(r.state);
    std::string out = r.rig.outAfterClear();
    char expected[80];
    std::snprintf(expected, sizeof expected, "\x1b[20;10H%-40s", c.first);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
}

TEST(TrackingPlan, StepsToTheEdge) {
  struct Case {
    std::int16_t angle, orientation;
    std::uint8_t x, y;
    int steps;
  };
  const Case cases[] = {
      {270, 1, 96, 82, 95},   // x up to 191
      {90, 1, 96, 82, 96},    // x down to 0
      {180, 1, 96, 82, 82},   // y up to 164
      {0, 1, 96, 82, 82},     // y down to 0
      {0, 3, 96, 82, 82},     // orientation 3 mirrors y: up to 164
      {45, 1, 96, 82, 82},    // both down: y, the primary, runs out first
      {90, 1, 0, 82, 0},      // already on the edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " ori " << c.orientation << " from " << int(c.x) << ","
                                    << int(c.y));
    std::int16_t angle = planAngle(c.angle);
    StarPoint from{c.x, c.y, 0};
    EXPECT_EQ(stepsToEdge(kStepTable[octantFor(angle, c.orientation)], foldAngle(angle), 1, 0, from, 1000),
              c.steps);
  }
}

TEST(TrackingRun, StoppedWithQTheProgramEnds) {
  testing_support::Rig rig(nullptr);
  MemoryCamera camera(rig.clock());
  rig.machine().attachCom1(&camera);
  camera.setGuideStar(100, 80);
  rig.keys().type("l");
  rig.keys().typeAt(10, "6.543 235\n");
  rig.keys().typeAt(20, "z");
  rig.keys().typeAt(100, "q");
  EXPECT_EQ(runZorvath(), 0);
  rig.machine().detachCom1();
  EXPECT_EQ(camera.guideStarWrites().size(), 1u);
  const std::string tail = std::string(kStopped) +
                           "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n"
                           "\nfini....\n";
  std::string out = rig.out();
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// The same run against the simulated camera: what is written is what the
// camera then holds and guides to.
TEST(TrackingRun, AgainstTheSimulatedCamera) {
  testing_support::Rig rig;
  rig.keys().type("l");
  rig.keys().typeAt(10, "6.543 235\n");
  rig.keys().typeAt(20, "z");
  rig.keys().typeAt(200, "q");
  EXPECT_EQ(runZorvath(), 0);
  std::string out = rig.outAfterClear();
  int focal = 0, orientation = 0, x = -1, y = -1;
  std::size_t at = out.find("Config: GuideFl(mm):");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(out.c_str() + at,
                        "Config: GuideFl(mm):%d. ST-4 Orientation:%d\n"
                        "Position Angle:235, Quadrant:%*d, \n"
                        "Initial GuideStar at: X:%d, Y:%d",
                        &focal, &orientation, &x, &y),
            4);
  // Whatever the set-up, the camera must end up where the plan says.
  StarPoint target{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0};
  std::int16_t secondary = 0;
  Path expected;
  for (std::int16_t step = 1; step <= 3; ++step) {
    applyStep(kStepTable[octantFor(235, static_cast<std::int16_t>(orientation))], 35, step,
              secondary, target);
    expected.emplace_back(target.x, target.y);
  }
  Path shown;
  for (const Cycle& c : cyclesOf(out))
    if (c.stepped) shown.emplace_back(c.x, c.y);
  EXPECT_EQ(shown, expected);
}

// ---- a camera lost during the run --------------------------------------------------------------

namespace {

const char kLostAt[] = "\x1b[18;10H";

// Every cycle the run reports, as a log would keep them.
class CycleLog : public TrackingRecorder {
 public:
  CycleLog() { setTrackingRecorder(this); }
  ~CycleLog() override { setTrackingRecorder(nullptr); }
  void runStarted(const TrackingRunStart&) override {}
  void cycle(const TrackingCycle& c) override { cycles.push_back({c.sinceStart, c.steps, c.event}); }
  struct Entry {
    double sinceStart;
    int steps;
    std::string event;
  };
  std::vector<Entry> cycles;
};

// The local wall time the virtual clock's calendar reading stands for.
std::string wallClock(long calendarSeconds) {
  time_t t = static_cast<time_t>(calendarSeconds);
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct LostCase {
  const char* name;
  bool silent;    // the camera stops answering after the third step's exchange
  bool lineLost;  // and/or its far end reports the line gone there
  const char* message;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class CameraLostDuringTheRun : public ::testing::TestWithParam<LostCase> {};

TEST_P(CameraLostDuringTheRun, ShownOnceOnRow18WithTheTimeAndRecordedOnce) {
  const LostCase& c = GetParam();
  ConsoleRig r;
  CycleLog log;
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  long lostAt = -1;
  const std::string farEndSays = "zorvath: /dev/ttyUSB0 hung up\n";
  bool saidDuringTheRun = false;
  r.camera.afterPacket = [&](const console_testing::Packet&) {
    // The read-back of the third step has been answered: from here on the
    // camera is gone.
    if (lostAt < 0 && r.camera.guideStarWrites().size() == 3 &&
        r.camera.log.back().packet.kind == console_testing::Packet::Kind::kRead) {
      lostAt = r.rig.machine().calendarSeconds();
      if (c.silent) r.camera.silent = true;
      if (c.lineLost) r.rig.machine().noteLineLost(farEndSays);
    }
    // The far end's own message waits for the run to end: printed at the
    // cursor it would break into the run's rows.
    if (r.rig.err().find(farEndSays) != std::string::npos) saidDuringTheRun = true;
  };
  r.rig.keys().typeAt(r.rig.clock().now() + 30.0, "x");
  commandTrack(r.state);
  ASSERT_GE(lostAt, 0);

  const std::string out = r.rig.outAfterClear();
  ASSERT_EQ(countOf(out, kLostAt), 1) << out;
  std::size_t at = out.find(kLostAt) + std::strlen(kLostAt);
  std::string shown = out.substr(at, out.find('\a', at) + 1 - at);
  // A silent camera is noticed at the next step's exchange, a second later;
  // a line reported gone at the moment it went.
  long when = c.lineLost ? lostAt : lostAt + 1;
  EXPECT_EQ(shown, std::string(c.message) + " " + wallClock(when) + "\a");
  // Nothing else is written on row 18, and the run went on stepping.
  EXPECT_EQ(countOf(out, "\x1b[18;"), 1);
  std::vector<Cycle> cycles = cyclesOf(out);
  EXPECT_GE(cycles.size(), 15u);
  EXPECT_GE(r.camera.guideStarWrites().size(), 10u);
  EXPECT_TRUE(cycles.back().stepped);

  // The record: "camera lost" once, on the cycle it happened: the third,
  // during whose exchange the line was reported gone, or the fourth, whose
  // step went unanswered.
  int lostCycles = 0;
  std::size_t lostIndex = 0;
  for (std::size_t i = 0; i < log.cycles.size(); ++i)
    if (log.cycles[i].event == "camera lost") {
      ++lostCycles;
      lostIndex = i;
    }
  EXPECT_EQ(lostCycles, 1);
  ASSERT_LT(lostIndex, cycles.size());
  EXPECT_EQ(log.cycles[lostIndex].steps, c.lineLost ? 3 : 4);
  // ... and the notice is in that cycle's output, between its status line
  // and the next one.
  std::size_t cycleAt = out.find(kStatusAt);
  for (std::size_t i = 0; i < lostIndex; ++i) cycleAt = out.find(kStatusAt, cycleAt + 1);
  EXPECT_GT(out.find(kLostAt), cycleAt);
  EXPECT_LT(out.find(kLostAt), out.find(kStatusAt, cycleAt + 1));
  EXPECT_EQ(log.cycles.back().event, "stop");
  EXPECT_FALSE(saidDuringTheRun);
  EXPECT_EQ(r.rig.err().find(farEndSays) != std::string::npos, c.lineLost) << r.rig.err();
  r.camera.afterPacket = nullptr;  // the rig's shut-down outlives this test's locals
}

INSTANTIATE_TEST_SUITE_P(
    , CameraLostDuringTheRun,
    ::testing::Values(LostCase{"FallsSilent", true, false, "Camera not answering since"},
                      LostCase{"LineReportedGone", false, true, "Camera line lost since"},
                      LostCase{"LineGoneAndSilent", true, true, "Camera line lost since"}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

TEST(TrackingRun, ACameraThatAnswersIsNeverReportedLost) {
  ConsoleRig r;
  CycleLog log;
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  r.stopAfterWrites(8);
  commandTrack(r.state);
  EXPECT_EQ(r.rig.outAfterClear().find("\x1b[18;"), std::string::npos);
  for (const CycleLog::Entry& e : log.cycles) EXPECT_NE(e.event, "camera lost");
}

}  // namespace
