// L, the step interval and the tracking plan (octant, fold, step rule).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "pc/console.h"
#include "tests/console/console_rig.h"
#include "tests/support/rig.h"

using console_testing::ConsoleRig;

namespace {

const char kPrompt[] = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";

struct IntervalCase {
  std::int16_t resolution;
  const char* typed;
  float speed;
  std::int16_t angle;
  std::int16_t interval;
  const char* parms;
};

const IntervalCase kIntervalCases[] = {
    {6, "6.543 235\n", 6.543f, 235, 55, "Parms: Speed: 6.543, PosAngle:235, Interval:55 secs.\n"},
    // 0.1 is held as 0.100000001490116: 3599.99995, truncated.
    {6, "0.1 0\n", 0.1f, 0, 3599, "Parms: Speed: 0.100, PosAngle:  0, Interval:3599 secs.\n"},
    {6, "1 90\n", 1.0f, 90, 360, "Parms: Speed: 1.000, PosAngle: 90, Interval:360 secs.\n"},
    // The angle asked for on a line of its own.
    {5, "2.5\n45\n", 2.5f, 45, 120,
     "--> and the position angle (degrees):\nParms: Speed: 2.500, PosAngle: 45, Interval:120 secs.\n"},
    // The angle is stored and shown as entered; only the plan turns it.
    {6, "6.543 595\n", 6.543f, 595, 55, "Parms: Speed: 6.543, PosAngle:595, Interval:55 secs.\n"},
    {6, "6.543 -90\n", 6.543f, -90, 55, "Parms: Speed: 6.543, PosAngle:-90, Interval:55 secs.\n"},
    // Just fast enough to fit: 32727.27 s a pixel.
    {6, "0.011 10\n", 0.011f, 10, 32727,
     "Parms: Speed: 0.011, PosAngle: 10, Interval:32727 secs.\n"},
};

}  // namespace

TEST(CometParameters, IntervalAndParmsLine) {
  for (const IntervalCase& c : kIntervalCases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.guider->resolution = c.resolution;
    r.rig.keys().type(c.typed);
    commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kPrompt) + c.parms);
    EXPECT_EQ(r.state.stepInterval, c.interval);
    EXPECT_EQ(r.state.cometPositionAngle, c.angle);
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
      {"6.5 99999999999999999999999\n", "--> number out of range, comet parms unchanged.\n"},
      {"1e39 235\n", "--> number out of range, comet parms unchanged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.rig.keys().type(std::string("1 90\n") + c.typed + "17\n");
    commandLoadComet(r.state);
    r.forget();
    commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kPrompt) + c.message);
    EXPECT_EQ(r.state.stepInterval, 360);
    EXPECT_EQ(r.state.cometPositionAngle, 90);
    EXPECT_EQ(r.guider->interval, 360);
    EXPECT_EQ(r.guider->positionAngle, 90);
    EXPECT_EQ(r.guider->speed, 1.0f);
    long next = 0;
    ASSERT_TRUE(pc::scanInt(next));
    EXPECT_EQ(next, 17);
  }
}

TEST(CometParameters, EndOfInputAtThePromptChangesNothing) {
  for (const char* typed : {"", "6.5"}) {
    SCOPED_TRACE(typed);
    ConsoleRig r;
    r.rig.keys().type(typed);
    commandLoadComet(r.state);
    EXPECT_EQ(r.rig.out(), kPrompt);
    EXPECT_FALSE(r.state.cometParametersSet);
    EXPECT_EQ(r.guider->interval, 32000);
  }
}

TEST(CometParameters, EndOfInputAtThePromptEndsTheProgram) {
  testing_support::Rig rig;
  rig.keys().type("l6.5");
  EXPECT_EQ(runZorvath(), 0);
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
    EXPECT_EQ(octantFor(c.angle, 1), c.sector);  // orientation 1: the octant is the sector
    EXPECT_EQ(foldAngle(c.angle), c.fold);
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
      EXPECT_EQ(octantFor(angle, o), expected[o - 1][sector]) << "angle " << angle << " o " << o;
    for (std::int16_t o : {0, 5, 7, -1})
      EXPECT_EQ(octantFor(angle, o), 0) << "angle " << angle << " o " << o;
  }
}

TEST(CometPlan, AnglesOutsideAWholeTurnAreTurnedIn) {
  const std::pair<std::int16_t, std::int16_t> cases[] = {
      {0, 0},     {235, 235}, {360, 360},  {370, 10},  {595, 235},    {720, 0},
      {-90, 270}, {-360, 0},  {-125, 235}, {32767, 7}, {-32768, 352},
  };
  for (auto [in, out] : cases) EXPECT_EQ(planAngle(in), out) << in;
}

namespace {

// Runs steps 1..n of a plan from `start`, giving the target after each step.
std::vector<std::pair<int, int>> stepsOf(std::int16_t angle, std::int16_t orientation,
                                         StarPoint start, int n,
                                         std::int16_t* secondary = nullptr) {
  std::int16_t a = planAngle(angle);
  const StepRow& row = kStepTable[octantFor(a, orientation)];
  std::int16_t fold = foldAngle(a);
  std::int16_t count = 0;
  std::vector<std::pair<int, int>> v;
  for (std::int16_t step = 1; step <= n; ++step) {
    applyStep(row, fold, step, count, start);
    v.emplace_back(start.x, start.y);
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
          {101, 80}, {102, 81}, {103, 82}, {104, 82}, {105, 83}, {106, 84}, {107, 84}, {108, 85}}));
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

TEST(StepRule, Fold45MovesBothAxesFromTheSecondStep) {
  std::int16_t secondary = 0;
  EXPECT_EQ(stepsOf(45, 1, {100, 80, 0}, 3, &secondary), (Path{{100, 79}, {99, 78}, {98, 77}}));
  EXPECT_EQ(secondary, 2);
}

TEST(StepRule, TheShortDegreeFactorDecidesLongRuns) {
  // tan(40 x 0.017453) x 87 = 72.99993: 72, where pi/180 would give 73.
  std::int16_t secondary = 0;
  Path path = stepsOf(220, 1, {0, 0, 0}, 87, &secondary);  // sector 4: primary y
  EXPECT_EQ(foldAngle(220), 40);
  EXPECT_EQ(secondary, 72);
  EXPECT_EQ(path.back(), (std::pair<int, int>{72, 87}));
}

TEST(StepRule, OrientationsMirrorTheMotion) {
  // Angle 90 (toward decreasing x with orientation 1): 2 and 4 reverse x.
  const std::pair<std::int16_t, int> cases[] = {{1, 99}, {2, 101}, {3, 99}, {4, 101}};
  for (auto [o, x] : cases) EXPECT_EQ(stepsOf(90, o, {100, 80, 0}, 1)[0].first, x) << o;
  // Angle 0 (toward decreasing y): 3 and 4 reverse y.
  const std::pair<std::int16_t, int> ycases[] = {{1, 79}, {2, 79}, {3, 81}, {4, 81}};
  for (auto [o, y] : ycases) EXPECT_EQ(stepsOf(0, o, {100, 80, 0}, 1)[0].second, y) << o;
}

TEST(StepRule, TheTargetStaysOnTheChip) {
  struct Case {
    std::int16_t angle;
    StarPoint start;
    Path expected;
  };
  const Case cases[] = {
      {90, {1, 80, 0}, {{0, 80}, {0, 80}, {0, 80}}},
      {270, {190, 80, 0}, {{191, 80}, {191, 80}}},
      {0, {100, 1, 0}, {{100, 0}, {100, 0}}},
      {180, {100, 163, 0}, {{100, 164}, {100, 164}}},
      // Both axes at once, the secondary one included.
      {235, {190, 163, 0}, {{191, 163}, {191, 164}, {191, 164}}},
      {45, {1, 1, 0}, {{1, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(stepsOf(c.angle, 1, c.start, static_cast<int>(c.expected.size())), c.expected);
  }
}
