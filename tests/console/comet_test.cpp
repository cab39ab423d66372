// L, the step interval and the tracking plan (octant, fold, step rule).
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/entry.h"
#include "pc/text_console.h"
#include "tests/console/console_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"

using console_testing::ConsoleRig;

namespace {

const char kPrompt[] = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";

struct IntervalCase {
  std::int16_t focalLength;
  const char* typed;
  float speed;
  std::int16_t angle;
  std::int16_t interval;
  const char* parms;
};

// The Parms line's interval is the time between the run's steps: the
// scale 3034 / focal length over the speed, along the path the steps
// really travel (1 / cos(fold) pixels each).
const IntervalCase kIntervalCases[] = {
    // 6.068 / 6.543 x 60 / cos 35 = 67.93.
    {500, "6.543 235\n", 6.543f, 235, 68, "Parms: Speed: 6.543, PosAngle:235, Interval:68 secs.\n"},
    // 0.1 is held as 0.100000001490116: 3640.79995.
    {500, "0.1 0\n", 0.1f, 0, 3641, "Parms: Speed: 0.100, PosAngle:  0, Interval:3641 secs.\n"},
    {500, "1 90\n", 1.0f, 90, 364, "Parms: Speed: 1.000, PosAngle: 90, Interval:364 secs.\n"},
    // The angle asked for on a line of its own.
    {607, "2.5\n45\n", 2.5f, 45, 170,
     "--> and the position angle (degrees):\nParms: Speed: 2.500, PosAngle: 45, Interval:170 secs.\n"},
    // An angle outside a whole turn is the direction within it, and shown so.
    {500, "6.543 595\n", 6.543f, 235, 68, "Parms: Speed: 6.543, PosAngle:235, Interval:68 secs.\n"},
    {500, "6.543 -90\n", 6.543f, 270, 56, "Parms: Speed: 6.543, PosAngle:270, Interval:56 secs.\n"},
    {500, "6.5 400\n", 6.5f, 40, 73, "Parms: Speed: 6.500, PosAngle: 40, Interval:73 secs.\n"},
    {500, "6.5 360\n", 6.5f, 0, 56, "Parms: Speed: 6.500, PosAngle:  0, Interval:56 secs.\n"},
    // Just fast enough to fit: 30808 s a step.
    {500, "0.012 10\n", 0.012f, 10, 30808,
     "Parms: Speed: 0.012, PosAngle: 10, Interval:30808 secs.\n"},
    // Under 10 s with one decimal, so a fast comet never shows 0.
    // Faster than the mount's guide rate (7.5"/s): followed, with a word.
    {500, "600 0\n", 600.0f, 0, 1,
     "Parms: Speed:600.000, PosAngle:  0, Interval:0.6 secs.\n"
     "--> the comet is faster than the mount's guide rate (450\"/min): the mount may\n"
     "    not keep up.\n"},
    {1600, "150 30\n", 150.0f, 30, 1, "Parms: Speed:150.000, PosAngle: 30, Interval:0.9 secs.\n"},
    // Whole degrees shown, the fraction kept for the plan.
    {500, "6.543 235.6\n", 6.543f, 235, 67, "Parms: Speed: 6.543, PosAngle:235, Interval:67 secs.\n"},
};

}  // namespace

TEST(CometParameters, IntervalAndParmsLine) {
  for (const IntervalCase& c : kIntervalCases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.guider->focalLength = c.focalLength;
    r.rig.keys().type(c.typed);
    console::commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kPrompt) + c.parms);
    EXPECT_TRUE(r.state.cometParametersSet);
    EXPECT_EQ(r.guider->interval, c.interval);
    EXPECT_EQ(r.guider->positionAngle, c.angle);
    EXPECT_EQ(r.guider->speed, c.speed);
    EXPECT_TRUE(r.camera.log.empty());
  }
}

// Every refusal leaves record and console as the last good L left them,
// and drops the rest of the offending line so that the next read starts
// on fresh input.
TEST(CometParameters, RefusedEntriesChangeNothing) {
  struct Case {
    const char* typed;
    std::string message;
  };
  const Case cases[] = {
      {"abc 235\n", "--> not a number, comet parms unchanged.\n"},
      {"6.5 east\n", "--> not a number, comet parms unchanged.\n"},
      {"6.5\n\n  x\n",
       "--> and the position angle (degrees):\n--> and the position angle (degrees):\n"
       "--> not a number, comet parms unchanged.\n"},
      {"6,5,235\n", "--> type it as 6.543 235\n"},
      {"0 235\n", "--> speed must be above 0, comet parms unchanged.\n"},
      {"-2.5 235\n", "--> speed must be above 0, comet parms unchanged.\n"},
      {"0.01 235\n",
       "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n"},
      {"0.0109863 235\n",
       "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n"},
      {"1e-30 235\n",
       "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n"},
      {"6.5 65771\n", "--> number out of range, comet parms unchanged.\n"},
      {"6.5 -32769\n", "--> number out of range, comet parms unchanged.\n"},
      {"6.5 235 99\n", "--> more than two numbers, comet parms unchanged.\n"},
      {"6.5\n235 99\n", "--> and the position angle (degrees):\n--> more than two numbers, comet parms unchanged.\n"},
      {"6.5 235 east\n", "--> more than two numbers, comet parms unchanged.\n"},
      {"6.5 99999999999999999999999\n", "--> number out of range, comet parms unchanged.\n"},
      {"1e39 235\n", "--> number out of range, comet parms unchanged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.rig.keys().type(std::string("1 90\n") + c.typed + "17\n");
    console::commandLoadComet(r.state);
    r.forget();
    console::commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kPrompt) + c.message);
    EXPECT_EQ(r.guider->interval, 364);
    EXPECT_EQ(r.guider->positionAngle, 90);
    EXPECT_EQ(r.guider->speed, 1.0f);
    long next = 0;
    console::Entry nextEntry;  // the next prompt's
    ASSERT_TRUE(nextEntry.readWhole(next));
    EXPECT_EQ(next, 17);
  }
}

TEST(CometParameters, EndOfInputAtThePromptChangesNothing) {
  for (const char* typed : {"", "6.5"}) {
    SCOPED_TRACE(typed);
    ConsoleRig r;
    r.rig.keys().type(typed);
    console::commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), kPrompt);
    EXPECT_FALSE(r.state.cometParametersSet);
    EXPECT_EQ(r.guider->interval, 32000);
  }
}

TEST(CometParameters, EndOfInputAtThePromptEndsTheProgram) {
  testing_support::Rig rig;
  rig.keys().type("l6.5");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string tail = std::string(kPrompt) +
                           "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n"
                           "\nfini....\n";
  std::string out = rig.out();
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(CometPlan, SectorAndFoldAtTheBoundaries) {
  struct Case {
    std::int16_t angle, sector, fold;
  };
  const Case cases[] = {
      {-10, 0, -10}, {0, 0, 0},    {45, 0, 45}, {46, 1, 44},  {90, 1, 0},   {91, 2, 1},
      {135, 2, 45},  {136, 3, 44}, {180, 3, 0}, {181, 4, 1},  {225, 4, 45}, {226, 5, 44},
      {235, 5, 35},  {270, 5, 0},  {271, 6, 1}, {315, 6, 45}, {316, 7, 44}, {360, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(console::octantFor(c.angle, 1), c.sector);  // orientation 1: the octant is the sector
    EXPECT_EQ(console::foldAngle(c.angle), c.fold);
  }
}

TEST(CometPlan, OctantForEachOrientation) {
  const std::int16_t expected[4][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7},
      {7, 6, 5, 4, 3, 2, 1, 0},
      {3, 2, 1, 0, 7, 6, 5, 4},
      {4, 5, 6, 7, 0, 1, 2, 3},
  };
  for (std::int16_t sector = 0; sector < 8; ++sector) {
    std::int16_t angle = static_cast<std::int16_t>(20 + 45 * sector);
    for (std::int16_t o = 1; o <= 4; ++o)
      EXPECT_EQ(console::octantFor(angle, o), expected[o - 1][sector]) << "angle " << angle << " o " << o;
    for (std::int16_t o : {0, 5, 7, -1})
      EXPECT_EQ(console::octantFor(angle, o), 0) << "angle " << angle << " o " << o;
  }
}

TEST(CometPlan, AnglesOutsideAWholeTurnAreTurnedIn) {
  const std::pair<std::int16_t, std::int16_t> cases[] = {
      {0, 0},     {235, 235}, {360, 360},  {370, 10},  {595, 235},    {720, 0},
      {-90, 270}, {-360, 0},  {-125, 235}, {32767, 7}, {-32768, 352},
  };
  for (auto [in, out] : cases) EXPECT_EQ(console::planAngle(in), out) << in;
}

namespace {

// Runs steps 1..n of a run's plan from `start`, giving the target after
// each step. `stopAtEdge`: the walk ends where a run's would, before the
// step that would leave the chip; otherwise it counts on past the edge,
// for the step rule alone.
std::vector<std::pair<int, int>> stepsOf(std::int16_t angle, std::int16_t orientation,
                                         guider::StarPoint start, int n,
                                         int* secondary = nullptr, bool stopAtEdge = false) {
  console::TrackingPlan plan(10.0f, angle, orientation, 500, 0.0, start);
  int x = start.x, y = start.y;
  int count = 0;
  std::vector<std::pair<int, int>> v;
  for (int step = 1; step <= n; ++step) {
    if (stopAtEdge &&
        plan.nextLeavesChip(guider::StarPoint{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0}))
      break;
    const console::StepMove move = plan.nextMove();
    x += move.dx;
    y += move.dy;
    plan.stepMade(move);
    count = move.secondaryCount;
    v.emplace_back(x, y);
  }
  if (secondary) *secondary = count;
  return v;
}

using Path = std::vector<std::pair<int, int>>;

}  // namespace

TEST(StepRule, Fold35SpreadsTheSecondaryAxis) {
  EXPECT_EQ(
      stepsOf(235, 1, {100, 80, 0}, 8),
      (Path{
          {101, 81}, {102, 81}, {103, 82}, {104, 83}, {105, 84}, {106, 84}, {107, 85}, {108, 86}}));
}

TEST(StepRule, FoldZeroMovesOnlyThePrimaryAxis) {
  // 0 and 360 reach the same motion through rows 0 and 7.
  const Path up{{100, 79}, {100, 78}, {100, 77}, {100, 76}};
  EXPECT_EQ(stepsOf(0, 1, {100, 80, 0}, 4), up);
  EXPECT_EQ(stepsOf(360, 1, {100, 80, 0}, 4), up);
  EXPECT_EQ(stepsOf(90, 1, {100, 80, 0}, 2), (Path{{99, 80}, {98, 80}}));
  EXPECT_EQ(stepsOf(180, 1, {100, 80, 0}, 2), (Path{{100, 81}, {100, 82}}));
  EXPECT_EQ(stepsOf(270, 1, {100, 80, 0}, 2), (Path{{101, 80}, {102, 80}}));
}

// The secondary axis is the whole pixel nearest the comet's path,
// round(n x tan(fold)) after n steps, never a pixel behind it.
TEST(StepRule, TheSecondaryAxisIsRoundedToThePath) {
  struct Case {
    std::int16_t angle, orientation;
    int steps;
    int secondary;  // after `steps` steps
  };
  const Case cases[] = {
      {45, 1, 3, 3},      // a diagonal moves both axes on every step, the first too
      {225, 4, 100, 100}, // and stays on it: the old cut-down rule was a pixel behind
      {220, 1, 87, 73},   // 72.99998 is 73
      {5, 1, 5, 0},       // tan 5 = 0.087: 0.44 after 5 steps is still 0
      {5, 1, 6, 1},       // 0.52 after 6: the comet is past half a pixel
      {95, 2, 12, 1},     // 1.05
      {352, 3, 4, 1},     // fold 8: 0.56
      {0, 1, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " ori " << c.orientation << " n " << c.steps);
    int secondary = 0;
    stepsOf(c.angle, c.orientation, {96, 82, 0}, c.steps, &secondary);
    EXPECT_EQ(secondary, c.secondary);
    EXPECT_EQ(secondary,
              static_cast<int>(std::lround(
                  c.steps * std::tan(console::foldAngle(console::planAngle(c.angle)) * M_PI / 180))));
  }
  EXPECT_EQ(stepsOf(45, 1, {100, 80, 0}, 3), (Path{{99, 79}, {98, 78}, {97, 77}}));
}

TEST(StepRule, OrientationsMirrorTheMotion) {
  // Angle 90 (toward decreasing x with orientation 1): 2 and 4 reverse x.
  const std::pair<std::int16_t, int> cases[] = {{1, 99}, {2, 101}, {3, 99}, {4, 101}};
  for (auto [o, x] : cases) EXPECT_EQ(stepsOf(90, o, {100, 80, 0}, 1)[0].first, x) << o;
  // Angle 0 (toward decreasing y): 3 and 4 reverse y.
  const std::pair<std::int16_t, int> ycases[] = {{1, 79}, {2, 79}, {3, 81}, {4, 81}};
  for (auto [o, y] : ycases) EXPECT_EQ(stepsOf(0, o, {100, 80, 0}, 1)[0].second, y) << o;
}

// The reference is never stepped off the chip: the step to the edge is
// made, the one past it is not (a run stops there).
TEST(StepRule, TheTargetStaysOnTheChip) {
  struct Case {
    std::int16_t angle;
    guider::StarPoint start;
    Path expected;
  };
  const Case cases[] = {
      {90, {1, 80, 0}, {{0, 80}}},
      {270, {190, 80, 0}, {{191, 80}}},
      {0, {100, 1, 0}, {{100, 0}}},
      {180, {100, 163, 0}, {{100, 164}}},
      // Both axes at once, the secondary one included.
      {235, {190, 163, 0}, {{191, 164}}},
      {45, {1, 1, 0}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(stepsOf(c.angle, 1, c.start, 3, nullptr, true), c.expected);
  }
}
