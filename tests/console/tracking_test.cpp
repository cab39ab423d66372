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

#include "console/chip_frame.h"
#include "console/console.h"
#include "console/tracking_record.h"
#include "pc/text_console.h"
#include "tests/console/console_rig.h"
#include "tests/console/run_events.h"
#include "tests/support/program_run.h"
#include "tests/support/text_screen.h"
#include "console/orientation.h"

using console::commandTrack;
using console::lineStepsPerSecond;
using console::speedLimit;
using console_testing::ConsoleRig;
using console_testing::kStepEveryCycle;
using console_testing::MemoryCamera;
using guider::StarPoint;

namespace {

const char kStatusAt[] = "\x1b[12;10H";
const char kPositionAt[] = "\x1b[14;10H";
const char kWarningAt[] = "\x1b[16;10H";
const char kWarning[] = "WARNING: within 10 pixels of edge of chip\a\n";
const char kStopped[] = "\n\n Comet Tracking Stopped ...\n";

using Path = std::vector<std::pair<int, int>>;

// Where the reference stands after each of the first `steps` steps of a
// run's plan from `start` (a start far enough from the edge for them all).
Path planPath(std::int16_t angle, std::int16_t orientation, StarPoint start, int steps) {
  console::TrackingPlan plan(10.0f, angle, orientation, 500, 0.0, start);
  Path path;
  for (int n = 1; n <= steps; ++n) {
    const console::StepMove move = plan.nextMove();
    start.x = static_cast<std::uint8_t>(start.x + move.dx);
    start.y = static_cast<std::uint8_t>(start.y + move.dy);
    plan.stepMade(move);
    path.emplace_back(start.x, start.y);
  }
  return path;
}

// A position line, printed after each step's read-back.
struct Shown {
  int x = -1, y = -1;  // -1: the camera did not answer
  bool bell = false;
  bool warned = false;  // the edge warning followed it
};

// The run's position lines, in order, as the screen shows them.
std::vector<Shown> positionLinesOf(const std::string& out) {
  std::vector<Shown> lines;
  for (std::size_t position = out.find(kPositionAt); position != std::string::npos;
       position = out.find(kPositionAt, position + 1)) {
    Shown sh;
    const char* p = out.c_str() + position;
    if (std::sscanf(p, "\x1b[14;10HCurrent GuideStar at: X:%d, Y:%d", &sh.x, &sh.y) != 2) {
      sh.x = sh.y = -1;
      EXPECT_EQ(out.compare(position, 50, "\x1b[14;10HCurrent GuideStar at: camera not answering"), 0);
    }
    std::size_t end = out.find('\n', position);
    sh.bell = out.substr(position, end - position).find('\a') != std::string::npos;
    sh.warned = out.compare(end + 1, std::strlen(kWarningAt), kWarningAt) == 0;
    lines.push_back(sh);
  }
  return lines;
}

// How many times `what` stands in `text`.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The status rows that show `interval` as the time between steps.
int statusRowsShowing(const std::string& out, const std::string& interval) {
  return countOf(out, std::string(kStatusAt) + "Step Interval Time(sec): " + interval + ",  Elapsed Time: ");
}

Path positionsOf(const std::vector<Shown>& lines) {
  Path p;
  for (const Shown& s : lines) p.emplace_back(s.x, s.y);
  return p;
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

TEST_P(TrackingPace, StepNIsMadeWhenItFallsDue) {
  const Pace& c = GetParam();
  const int kSteps = 40;
  ConsoleRig r;
  r.guider->focalLength = c.focalLength;
  r.guider->orientation = c.orientation;
  r.guider->resolution = static_cast<std::int16_t>(3034 / c.focalLength);
  r.camera.setGuideStar(96, 82);
  r.setComet(c.angle, c.speed);
  r.stopAfterWrites(kSteps);
  console_testing::RunEvents events(r.state);
  commandTrack(r.state);

  ASSERT_FALSE(r.camera.log.empty());
  // The run's clock starts once the start position has come back; the
  // read's reply takes a few milliseconds of the 9600 line.
  const double start = r.camera.log.front().t;
  std::vector<double> stepTimes;
  for (const console_testing::LoggedPacket& l : r.camera.log)
    if (l.packet.kind == console_testing::Packet::Kind::kWrite) stepTimes.push_back(l.t - start);
  ASSERT_EQ(stepTimes.size(), static_cast<std::size_t>(kSteps));
  double mean = (stepTimes.back() - stepTimes.front()) / (kSteps - 1);
  EXPECT_NEAR(mean, c.period, 0.02 * c.period);
  // The path is the plan's, whatever the pace.
  const Path expected = planPath(c.angle, c.orientation, StarPoint{96, 82, 0}, kSteps);
  EXPECT_EQ(r.camera.guideStarWrites(), expected);
  EXPECT_EQ(events.stepReadBacks(), expected);

  // Each step is made when it falls due, between the screen's refreshes
  // too: when the comet has come as near the new position as it still is
  // to the old one (along an axis: half-way, n - 1/2 periods in). The
  // comet goes along (sx sin PA, sy cos PA) at speed / scale pixels a
  // minute; the write reaches the camera a few milliseconds after.
  const double a = c.angle * M_PI / 180;
  const double ux = console::orientation::stepSignX(c.orientation) * std::sin(a);
  const double uy = console::orientation::stepSignY(c.orientation) * std::cos(a);
  const double perSecond = c.speed / (3034.0 / c.focalLength) / 60.0;
  const double slack = perSecond * 0.03 + 1e-3;
  std::pair<int, int> before{96, 82};
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    const double t = stepTimes[n - 1];
    const double cx = 96 + ux * perSecond * t, cy = 82 + uy * perSecond * t;
    const std::pair<int, int> after = expected[n - 1];
    const double toOld = std::hypot(cx - before.first, cy - before.second);
    const double toNew = std::hypot(cx - after.first, cy - after.second);
    EXPECT_NEAR(toOld, toNew, slack);
    if (c.angle % 90 == 0) {
      EXPECT_NEAR(t, (n - 0.5) * c.period, 0.03);
    }
    before = after;
  }

  // The refresh, once a second, counts the steps made so far, and its
  // status row shows the period (one decimal under 10 s).
  const std::vector<const console::TrackingCycle*> refreshes = events.refreshes();
  ASSERT_FALSE(refreshes.empty());
  for (std::size_t i = 0; i < refreshes.size(); ++i) {
    SCOPED_TRACE("refresh " + std::to_string(i));
    EXPECT_EQ(refreshes[i]->steps, events.stepsBefore(refreshes[i]));
  }
  char interval[16];
  guider::formatInterval(c.period, interval, sizeof interval);
  EXPECT_EQ(statusRowsShowing(r.rig.outAfterClear(), interval), static_cast<int>(refreshes.size()));
  // A refresh every second of the run.
  EXPECT_NEAR(static_cast<double>(refreshes.size()), stepTimes.back(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    SpeedsAnglesAndOptics, TrackingPace,
    ::testing::Values(
        // Along an axis at 60"/min: every 6.07 s, not every 7.
        Pace{60.0f, 0, 1, 500, 6.068 / 60.0 * 60.0},
        // The prompt's example, fold 35.
        Pace{6.543f, 235, 1, 500, 6.068 / 6.543 * 60.0 / std::cos(35 * M_PI / 180)},
        // A diagonal: 1.41 pixels a step.
        Pace{6.5f, 45, 1, 500, 6.068 / 6.5 * 60.0 / std::cos(45 * M_PI / 180)},
        Pace{20.0f, 135, 3, 800, 3034.0 / 800 / 20.0 * 60.0 / std::cos(45 * M_PI / 180)},
        Pace{6.5f, 200, 4, 2032, 3034.0 / 2032 / 6.5 * 60.0 / std::cos(20 * M_PI / 180)},
        // Past 3034 mm the whole-number resolution is 0; the run still
        // steps at the comet's rate.
        Pace{6.5f, 270, 2, 3100, 3034.0 / 3100 / 6.5 * 60.0},
        // A fast comet close to the Earth at a long focal length: several
        // steps a second, 1.9 s apart on the old one-a-cycle pace.
        Pace{150.0f, 30, 1, 1600, 3034.0 / 1600 / 150.0 * 60.0 / std::cos(30 * M_PI / 180)},
        Pace{600.0f, 0, 2, 2032, 3034.0 / 2032 / 600.0 * 60.0}));

TEST(TrackingRun, AKeyTypedAheadEndsTheRunBeforeItsFirstCycle) {
  ConsoleRig r;
  r.camera.setGuideStar(120, 70);
  r.setComet(235, 6.543f);
  r.rig.keys().type("m");
  commandTrack(r.state);
  EXPECT_EQ(r.rig.outAfterClear(), header(235, 5, 120, 70) + "\x1b[21;1H" + kStopped);
  EXPECT_EQ(r.camera.writeCount(), 0u);
  ASSERT_EQ(r.camera.log.size(), 1u);  // the one read of the start position
  EXPECT_EQ(r.state.homePosition.x, 120);
  EXPECT_EQ(r.state.homePosition.y, 70);
  EXPECT_EQ(pc::getKey(), 'm');
}

// Without a start position read from the camera there is nothing to step
// from: no run, no header, no position made of the silent read's 0s.
TEST(TrackingRun, ACameraThatDoesNotAnswerTheStartReadStartsNoRun) {
  ConsoleRig r;
  r.camera.setGuideStar(120, 70);
  r.camera.silent = true;
  r.setComet(235, 6.543f);
  r.state.homePosition = StarPoint{60, 40, 0};
  r.rig.keys().typeAt(r.rig.clock().now() + 100.0, "x");
  commandTrack(r.state);
  const std::string out = r.rig.outAfterClear();
  EXPECT_EQ(out, "--> camera not answering: no start position read, tracking not started.\n");
  EXPECT_EQ(r.camera.writeCount(), 0u);
  EXPECT_EQ(r.state.homePosition.x, 60);  // R still puts back the last position known
  EXPECT_EQ(r.state.homePosition.y, 40);
  EXPECT_EQ(pc::getKey(), 'x');  // no run ended on it
}

// A reference on the edge the comet's path leads to could not make one step.
TEST(TrackingRun, AReferenceAtTheEdgeOfThePathStartsNoRun) {
  struct Case {
    std::int16_t angle;
    std::uint8_t x, y;
    bool starts;
  };
  for (const Case& c : {Case{90, 0, 82, false}, Case{90, 191, 82, true}, Case{235, 191, 82, false},
                        Case{0, 96, 0, false}, Case{0, 96, 164, true}}) {
    SCOPED_TRACE(std::to_string(c.angle) + " from " + std::to_string(c.x) + "," + std::to_string(c.y));
    ConsoleRig r;
    r.camera.setGuideStar(c.x, c.y);
    r.setComet(c.angle, kStepEveryCycle);
    r.stopAfterWrites(1);
    commandTrack(r.state);
    const std::string out = r.rig.outAfterClear();
    if (c.starts) {
      EXPECT_EQ(r.camera.writeCount(), 1u);
      continue;
    }
    EXPECT_EQ(out, "--> the guide star reference (X:" + std::to_string(c.x) + ", Y:" + std::to_string(c.y) +
                       ") is at the edge of the chip for this\n"
                       "    comet's path: move it in with S, tracking not started.\n");
    EXPECT_EQ(r.camera.writeCount(), 0u);
  }
}

// The program stopped (Ctrl-Z) for ten minutes of a run: the steps that
// fell due meanwhile are made at once, and row 18 says so.
TEST(TrackingRun, APauseCaughtUpIsSaidOnRow18) {
  ConsoleRig r;
  r.camera.setGuideStar(40, 82);
  r.setComet(90, kStepEveryCycle / 60.0f);  // a step a minute, due at 30, 90, 150 ... s
  const double t0 = r.rig.clock().now();
  r.rig.clock().at(t0 + 100.0, [&] { r.rig.clock().sleepFor(600.0); });  // stopped until 700 s
  r.rig.keys().typeAt(t0 + 800.5, "x");
  commandTrack(r.state);
  // Due at 30 and 90 before the pause, 150 to 690 caught up, 750 after it.
  EXPECT_EQ(r.camera.guideStarWrites().size(), 13u);
  const std::string out = r.rig.outAfterClear();
  EXPECT_NE(out.find("\x1b[18;10HCaught up 10 steps after a pause of 10 min"), std::string::npos) << out;
  EXPECT_EQ(out.find("Caught up"), out.rfind("Caught up"));  // said once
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
              (Path{{101, 81}, {102, 81}, {103, 82}, {104, 83}, {105, 84}}));
  }
}

// The plan follows the angle with its fraction; the header shows its
// whole degrees. 0.6 degrees is a pixel across the path after 95 steps.
TEST(TrackingRun, AnAngleWithAFractionIsFollowedWithIt) {
  ConsoleRig r;
  r.camera.setGuideStar(10, 82);
  r.setComet(270, 3000.0f);
  r.state.cometAngle = 270.6;  // fold 0.6: the secondary axis moves at step 48
  r.stopAfterWrites(100);
  commandTrack(r.state);
  std::string out = r.rig.outAfterClear();
  EXPECT_EQ(out.substr(0, header(270, 6, 10, 82).size()), header(270, 6, 10, 82));
  Path writes = r.camera.guideStarWrites();
  ASSERT_EQ(writes.size(), 100u);
  EXPECT_EQ(writes[46], (std::pair<int, int>{57, 82}));
  EXPECT_EQ(writes[47], (std::pair<int, int>{58, 81}));  // round(48 x tan 0.6) = 1
  EXPECT_EQ(writes.back(), (std::pair<int, int>{110, 81}));
}

// A comet that needs several steps a second gets them, each when it falls
// due, while the screen still refreshes once a second and its bell rings
// at most once a second.
TEST(TrackingRun, AFastCometStepsSeveralTimesASecond) {
  ConsoleRig r;
  r.camera.setGuideStar(150, 80);
  r.setComet(90, 5 * kStepEveryCycle);  // every 0.2 s, due at 0.1, 0.3, 0.5 ...
  r.rig.keys().typeAt(r.rig.clock().now() + 10.05, "x");
  console_testing::RunEvents events(r.state);
  commandTrack(r.state);
  const std::string out = r.rig.outAfterClear();
  const std::vector<const console::TrackingCycle*> refreshes = events.refreshes();
  ASSERT_EQ(refreshes.size(), 10u);
  for (std::size_t i = 0; i < refreshes.size(); ++i)
    EXPECT_EQ(refreshes[i]->steps, 5 * static_cast<int>(i + 1)) << i;
  EXPECT_EQ(statusRowsShowing(out, "0.2"), 10);
  // The key came during the wait for step 51: the run ends there and then.
  ASSERT_EQ(events.stepReadBacks().size(), 50u);
  const std::vector<Shown> screen = positionLinesOf(out);
  ASSERT_EQ(screen.size(), 50u);
  Path writes = r.camera.guideStarWrites();
  EXPECT_EQ(writes.front(), (std::pair<int, int>{149, 80}));
  EXPECT_EQ(writes.back(), (std::pair<int, int>{100, 80}));
  int bells = 0;
  for (const Shown& s : screen) bells += s.bell;
  EXPECT_EQ(bells, 10);  // at 0.1, 1.1, ... 9.1 s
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
  r.rig.keys().typeAt(r.rig.clock().now() + 1.7, "x");
  commandTrack(r.state);
  const std::vector<Shown> screen = positionLinesOf(r.rig.outAfterClear());
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_EQ(std::make_pair(screen[0].x, screen[0].y), (std::pair<int, int>{7, 150}));
  EXPECT_TRUE(screen[0].warned);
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
    const std::vector<Shown> screen = positionLinesOf(r.rig.outAfterClear());
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].warned, c.warns);
  }
}

TEST(TrackingRun, TheEdgeWarningStaysOnceShown) {
  ConsoleRig r;
  r.camera.setGuideStar(9, 82);
  r.setComet(270, kStepEveryCycle);  // away from the edge: 10, 11, 12, ...
  r.stopAfterWrites(4);
  commandTrack(r.state);
  std::string out = r.rig.outAfterClear();
  const std::vector<Shown> screen = positionLinesOf(out);
  ASSERT_EQ(screen.size(), 4u);
  EXPECT_TRUE(screen[0].warned);
  for (std::size_t i = 1; i < screen.size(); ++i) EXPECT_FALSE(screen[i].warned);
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
    EXPECT_EQ(guider::St4Guider::isNearEdge(c.x, c.y, 10), c.near) << int(c.x) << "," << int(c.y);
}

namespace {

int stepsToEdgeFrom(std::int16_t angle, std::int16_t orientation, StarPoint from) {
  console::TrackingPlan plan(kStepEveryCycle, angle, orientation, 500, 0.0, from);
  return plan.stepsToEdge(from, 1000);
}

}  // namespace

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
    console_testing::RunEvents events(r.state);
    commandTrack(r.state);

    int onChip = stepsToEdgeFrom(c.angle, 1, StarPoint{c.x, c.y, 0});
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
    // The run's record: one edge, after the last step, then refreshes
    // that count no more steps.
    ASSERT_EQ(events.count(console::TrackingEvent::kEdge), 1u);
    std::size_t edgeAt = 0;
    while (events.entries[edgeAt].event != console::TrackingEvent::kEdge) ++edgeAt;
    EXPECT_EQ(events.entries[edgeAt].steps, onChip);
    int refreshesAfter = 0;
    for (std::size_t i = edgeAt + 1; i < events.entries.size(); ++i) {
      EXPECT_FALSE(events.entries[i].stepped) << i;
      EXPECT_EQ(events.entries[i].steps, onChip) << i;
      refreshesAfter += events.entries[i].event == console::TrackingEvent::kRefresh;
    }
    EXPECT_GT(refreshesAfter, 100);
  }
}

// What the operator sees of the run once it has stopped: every row as
// the run left it, the stop message and the command line below them.
TEST(TrackingRun, TheStopAfterTheEdgeLeavesTheRowsAsTheyWere) {
  ConsoleRig r;
  r.camera.setGuideStar(5, 148);
  r.setComet(90, kStepEveryCycle);
  r.rig.keys().typeAt(r.rig.clock().now() + 12.2, "x");
  commandTrack(r.state);
  pc::printOut("Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n");
  testing_support::TextScreen screen(80, 25);
  screen.feed(r.rig.outAfterClear());
  EXPECT_EQ(screen.row(12).substr(9, 24), "Step Interval Time(sec):");
  EXPECT_EQ(screen.row(14), "         Current GuideStar at: X:  0, Y:148");
  EXPECT_EQ(screen.row(16), "         WARNING: within 10 pixels of edge of chip");
  EXPECT_EQ(screen.row(20),
            "         At the edge of the chip: re-centre the guide star and start again");
  EXPECT_EQ(screen.row(23), " Comet Tracking Stopped ...");
  EXPECT_EQ(screen.row(24), "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program");
}

// The time the path has left on the chip, and the run's own time so far,
// refreshed every second.
TEST(TrackingRun, ShowsTheTimeToTheEdgeOfTheChip) {
  struct Case {
    std::int16_t angle;
    std::uint8_t x, y;
    float speed;
    const char* first;  // row 20 after the first second
  };
  const Case cases[] = {
      // 95 steps to x 191, one every 56.0 s: the last at 94.5 periods,
      // 5292 s from the start, 5291 s after the first second.
      {270, 96, 82, 6.5f, "Edge of chip in 1 h 28 min, tracking for 0 h 0 min"},
      // 82 steps to y 0 at 60"/min, one every 6.07 s: the last at 81.5
      // periods, 494.5 s.
      {0, 96, 82, 60.0f, "Edge of chip in 8 min, tracking for 0 h 0 min"},
      // Three steps left, the last due at 2.5 s.
      {90, 3, 82, kStepEveryCycle, "Edge of chip in under a minute, tracking for 0 h 0 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ConsoleRig r;
    r.camera.setGuideStar(c.x, c.y);
    r.setComet(c.angle, c.speed);
    r.rig.keys().typeAt(r.rig.clock().now() + 1.2, "x");
    commandTrack(r.state);
    std::string out = r.rig.outAfterClear();
    char expected[120];
    std::snprintf(expected, sizeof expected, "\x1b[20;10H%-60s", c.first);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
  // After an hour and a quarter the run's own time has grown.
  ConsoleRig r;
  r.camera.setGuideStar(96, 82);
  r.setComet(270, 1.0f);
  r.rig.keys().typeAt(r.rig.clock().now() + 4500.5, "x");
  commandTrack(r.state);
  EXPECT_NE(r.rig.outAfterClear().find(", tracking for 1 h 15 min"), std::string::npos);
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
    EXPECT_EQ(stepsToEdgeFrom(c.angle, c.orientation, StarPoint{c.x, c.y, 0}), c.steps);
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
  EXPECT_EQ(testing_support::runProgram(), 0);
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
  EXPECT_EQ(testing_support::runProgram(), 0);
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
  const Path expected = planPath(235, static_cast<std::int16_t>(orientation),
                                 StarPoint{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0}, 3);
  EXPECT_EQ(positionsOf(positionLinesOf(out)), expected);
}

// ---- a camera lost during the run --------------------------------------------------------------

namespace {

const char kLostAt[] = "\x1b[18;10H";

// The local wall time the virtual clock's calendar reading stands for.
std::string wallClock(long calendarSeconds) {
  time_t t = static_cast<time_t>(calendarSeconds);
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

struct LostCase {
  const char* name;
  bool silent;    // the camera stops answering after the third step's exchange
  bool lineLost;  // and/or its far end reports the line gone there
  const char* message;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class CameraLostDuringTheRun : public ::testing::TestWithParam<LostCase> {};

TEST_P(CameraLostDuringTheRun, ShownOnRow18NoReadingAfterItAndRecordedAsLost) {
  const LostCase& c = GetParam();
  ConsoleRig r;
  console_testing::RunEvents log(r.state);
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
  // Long enough for 20 steps although a silent camera's exchanges each wait
  // out their time-outs and, after one gone unanswered, a quiet line.
  r.rig.keys().typeAt(r.rig.clock().now() + 45.0, "x");
  commandTrack(r.state);
  ASSERT_GE(lostAt, 0);

  const std::string out = r.rig.outAfterClear();
  ASSERT_EQ(countOf(out, kLostAt), 1) << out;
  std::size_t at = out.find(kLostAt) + std::strlen(kLostAt);
  std::string shown = out.substr(at, out.find('\a', at) + 1 - at);
  // A silent camera is noticed at the next step's exchange, a second later;
  // a line reported gone at the moment it went.
  long when = c.lineLost ? lostAt : lostAt + 1;
  char expected[96];
  std::snprintf(expected, sizeof expected, "%-42s\a",
                (std::string(c.message) + " " + wallClock(when)).c_str());
  EXPECT_EQ(shown, expected);
  // The run went on stepping on the plan; what it shows after the loss is
  // no position, and no edge warning from the 0s of an empty reply.
  // A silent camera's exchanges wait out their time-outs, so fewer steps
  // are made while it is gone; a line reported gone during the third
  // step's exchange leaves that step's reading in doubt too.
  const Path steps = log.stepReadBacks();
  ASSERT_GE(steps.size(), 20u);
  const std::pair<int, int> third = c.lineLost ? std::make_pair(-1, -1) : std::make_pair(97, 80);
  EXPECT_EQ(steps[2], third);
  for (std::size_t i = 3; i < steps.size(); ++i) EXPECT_EQ(steps[i].first, -1) << i;
  // The screen says the same of every step.
  EXPECT_EQ(positionsOf(positionLinesOf(out)), steps);
  // The time since the last step never runs backwards, however long the
  // unanswered exchanges took.
  const std::string elapsed = "Elapsed Time: ";
  ASSERT_GT(countOf(out, elapsed), 0);
  for (std::size_t at = out.find(elapsed); at != std::string::npos; at = out.find(elapsed, at + 1)) {
    const std::size_t figure = out.find_first_not_of(' ', at + elapsed.size());
    ASSERT_NE(figure, std::string::npos);
    EXPECT_NE(out[figure], '-') << out.substr(at, 24);
  }
  EXPECT_EQ(out.find(kWarningAt), std::string::npos);

  // The record: every row from the loss on says "camera lost" and holds
  // no reading; the first is the step whose read-back went unanswered, or
  // the refresh after the line was reported gone.
  std::size_t first = log.entries.size();
  for (std::size_t i = 0; i < log.entries.size(); ++i)
    if (log.entries[i].event == console::TrackingEvent::kCameraLost) {
      first = i;
      break;
    }
  ASSERT_LT(first, log.entries.size());
  EXPECT_EQ(log.entries[first].steps, c.lineLost ? 3 : 4);
  for (std::size_t i = 0; i < first; ++i) EXPECT_TRUE(log.entries[i].readOk) << i;
  for (std::size_t i = first; i + 1 < log.entries.size(); ++i) {
    EXPECT_EQ(log.entries[i].event, console::TrackingEvent::kCameraLost) << i;
    EXPECT_FALSE(log.entries[i].readOk) << i;
  }
  EXPECT_EQ(log.entries.back().event, console::TrackingEvent::kStop);
  // In time order, though the unanswered exchanges make a step end well
  // after the pass that made it began, and its refresh comes after it.
  for (std::size_t i = 1; i < log.entries.size(); ++i)
    EXPECT_GE(log.entries[i].sinceStart, log.entries[i - 1].sinceStart)
        << i << ": " << console::eventWord(log.entries[i].event) << " after "
        << console::eventWord(log.entries[i - 1].event);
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

// A camera that falls silent for a while and then answers again: row 18
// says so, and its readings are shown and recorded again.
TEST(TrackingRun, ACameraThatComesBackIsShownAgain) {
  ConsoleRig r;
  console_testing::RunEvents log(r.state);
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  const double t0 = r.rig.clock().now();
  r.rig.clock().at(t0 + 3.0, [&] { r.camera.silent = true; });
  r.rig.clock().at(t0 + 9.0, [&] { r.camera.silent = false; });
  r.rig.keys().typeAt(t0 + 14.0, "x");
  commandTrack(r.state);
  const std::string out = r.rig.outAfterClear();
  EXPECT_NE(out.find("\x1b[18;10HCamera not answering since"), std::string::npos);
  EXPECT_NE(out.find("\x1b[18;10HCamera answering again since"), std::string::npos);
  const Path steps = log.stepReadBacks();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().first, 100 - static_cast<int>(steps.size()));
  // The last entries before the stop hold readings again.
  ASSERT_GE(log.entries.size(), 3u);
  EXPECT_NE(log.entries[log.entries.size() - 2].event, console::TrackingEvent::kCameraLost);
  EXPECT_TRUE(log.entries[log.entries.size() - 2].readOk);
  EXPECT_TRUE(log.entries[log.entries.size() - 3].readOk);
}

TEST(TrackingRun, ACameraThatAnswersIsNeverReportedLost) {
  ConsoleRig r;
  console_testing::RunEvents log(r.state);
  r.camera.setGuideStar(100, 80);
  r.setComet(90, kStepEveryCycle);
  r.stopAfterWrites(8);
  commandTrack(r.state);
  EXPECT_EQ(r.rig.outAfterClear().find("\x1b[18;"), std::string::npos);
  for (const console::TrackingCycle& e : log.entries) EXPECT_NE(e.event, console::TrackingEvent::kCameraLost);
}

}  // namespace

// The camera's line carries some 35 steps a second at 9600 baud; a comet
// faster than that along its path is refused at L with the limit, one
// just under it is followed at its own rate.
TEST(TrackingLimit, AFasterCometIsRefusedOneJustUnderItIsFollowed) {
  ConsoleRig r;
  ASSERT_GE(r.guider->linkRoundTrip, 0.0);  // measured by the reads so far
  const double limit = speedLimit(500, 90, lineStepsPerSecond(9600, r.guider->linkRoundTrip));
  // 20 characters of 11 bits at 9600 baud, a fifth kept back: 34.9 steps a
  // second, 6.068"/px: some 12,700"/min along an axis.
  EXPECT_NEAR(limit, 12709, 30);
  char over[32], under[32];
  std::snprintf(over, sizeof over, "%.0f 90\n", limit * 1.02);
  std::snprintf(under, sizeof under, "%.0f 90\n", limit * 0.98);
  r.rig.keys().type(std::string(over) + under);  // one script: its input ends with its last key
  console::commandLoadComet(r.state);
  char refusal[160];
  std::snprintf(refusal, sizeof refusal,
                "--> too fast to follow: the camera's line allows at most %.0f\"/min at this\n"
                "    focal length and angle, comet parms unchanged.\n",
                std::floor(limit));
  EXPECT_NE(r.rig.out().find(refusal), std::string::npos) << r.rig.out();
  EXPECT_FALSE(r.state.cometParametersSet);

  console::commandLoadComet(r.state);
  ASSERT_TRUE(r.state.cometParametersSet) << r.rig.out();
  r.camera.setGuideStar(150, 80);
  r.stopAfterWrites(60);
  commandTrack(r.state);
  const double start = r.camera.log.front().t;
  std::vector<double> t;
  for (const console_testing::LoggedPacket& l : r.camera.log)
    if (l.packet.kind == console_testing::Packet::Kind::kWrite) t.push_back(l.t - start);
  ASSERT_EQ(t.size(), 60u);
  const double period = console::stepPeriod(static_cast<float>(std::round(limit * 0.98)), 500, 0);
  EXPECT_NEAR((t.back() - t.front()) / 59, period, period * 0.01);
  EXPECT_LT(t.back() - 59.5 * period, 0.03);  // never fell behind
}

// With the camera turned, L's limit is the one of the path the run steps:
// the position angle turned by the camera's angle.
TEST(TrackingLimit, ATurnedCameraIsJudgedAlongTheTurnedPath) {
  ConsoleRig r;
  r.state.cameraAngle = 40;
  const double steps = lineStepsPerSecond(9600, r.guider->linkRoundTrip);
  // PA 90 is along an axis of a square chip; turned 40 degrees it runs
  // near a diagonal, where the line carries more.
  const double square = speedLimit(500, 90, steps);
  const double turned =
      speedLimit(500, console::chip_frame::planAngle(90, 40, r.guider->getOrientation()), steps);
  ASSERT_GT(turned, square * 1.1);
  char over[32], between[32];
  std::snprintf(over, sizeof over, "%.0f 90\n", turned * 1.02);
  std::snprintf(between, sizeof between, "%.0f 90\n", (turned + square) / 2);
  r.rig.keys().type(std::string(over) + between);
  console::commandLoadComet(r.state);
  char refusal[64];
  std::snprintf(refusal, sizeof refusal, "allows at most %.0f\"/min", std::floor(turned));
  EXPECT_NE(r.rig.out().find(refusal), std::string::npos) << r.rig.out();
  EXPECT_FALSE(r.state.cometParametersSet);
  console::commandLoadComet(r.state);
  EXPECT_TRUE(r.state.cometParametersSet) << r.rig.out();
}

// The limit grows with the scale and shrinks toward a diagonal, where the
// primary axis steps at speed x cos(fold) / scale; a network round trip
// lowers it.
TEST(TrackingLimit, ScalesWithFocalLengthAngleAndRoundTrip) {
  const double axis = speedLimit(500, 0, lineStepsPerSecond(9600, 0));
  EXPECT_NEAR(speedLimit(1000, 0, lineStepsPerSecond(9600, 0)), axis / 2, 1e-9);
  EXPECT_NEAR(speedLimit(500, 45, lineStepsPerSecond(9600, 0)), axis * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(lineStepsPerSecond(9600, 0), 0.8 / (220.0 / 9600), 1e-9);
  EXPECT_NEAR(lineStepsPerSecond(9600, 0.010), 0.8 / (220.0 / 9600 + 0.020), 1e-9);
}
