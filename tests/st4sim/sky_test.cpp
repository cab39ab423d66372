// The simulated sky on its own: guiding, relay moves, the comet's drift per
// orientation, the camera's rotation, the brightest pixel, the picture and
// the CSV log, all on a virtual clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/orientation.h"
#include "host/records/sim_log.h"
#include "host/records/picture_directions.h"
#include "pc/clock.h"
#include "pc/text_console.h"
#include "pc/machine.h"
#include "st4sim/sky.h"
#include "tests/support/console_doubles.h"
#include "tests/support/temp_dir.h"

using st4sim::ChipPoint;
using st4sim::SimConfig;
using st4sim::Sky;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SkyFixture : ::testing::Test {
  pc::Clock clock{pc::Clock::Kind::kVirtual};
  SimConfig config;
  std::unique_ptr<Sky> sky;
  void make() {
    config.openLog = host::openSimLog;
    sky = std::make_unique<Sky>(clock, config);
  }
  void wait(double seconds) { clock.sleepFor(seconds); }
};

double distance(ChipPoint a, double x, double y) { return std::hypot(a.x - x, a.y - y); }

}  // namespace

// ---- guiding ------------------------------------------------------------------

TEST_F(SkyFixture, FieldStaysStillUntilTheReferenceIsFirstWritten) {
  make();
  EXPECT_FALSE(sky->guiding());
  wait(30);
  ChipPoint g = sky->guideStar();
  EXPECT_DOUBLE_EQ(g.x, 96.0);
  EXPECT_DOUBLE_EQ(g.y, 82.0);
  EXPECT_DOUBLE_EQ(sky->reference().x, 96.0);
  EXPECT_DOUBLE_EQ(sky->reference().y, 82.0);
}

TEST_F(SkyFixture, GuidingBringsTheStarToANewReferenceWithinAFewSeconds) {
  make();
  sky->setReference(106, 74);
  EXPECT_TRUE(sky->guiding());
  wait(1.0);
  // Under way, not there yet: the telescope is corrected, not jumped.
  EXPECT_GT(distance(sky->guideStar(), 106, 74), 2.0);
  wait(3.0);
  EXPECT_LT(distance(sky->guideStar(), 106, 74), 0.3);
  // And it stays there, within the seeing.
  for (int i = 0; i < 20; ++i) {
    wait(0.7);
    EXPECT_LT(distance(sky->guideStar(), 106, 74), 0.4);
  }
}

TEST_F(SkyFixture, SameSeedSameTrackOtherSeedOtherTrack) {
  auto track = [](std::uint32_t seed) {
    pc::Clock clock(pc::Clock::Kind::kVirtual);
    SimConfig c;
    c.seed = seed;
    Sky sky(clock, c);
    sky.setReference(100, 80);
    std::vector<double> xs;
    for (int i = 0; i < 10; ++i) {
      clock.sleepFor(1.3);
      xs.push_back(sky.guideStar().x);
    }
    return xs;
  };
  EXPECT_EQ(track(7), track(7));
  EXPECT_NE(track(7), track(8));
}

TEST_F(SkyFixture, AnswersDoNotDependOnHowOftenTheSkyIsAsked) {
  pc::Clock other(pc::Clock::Kind::kVirtual);
  Sky quiet(other, config);
  make();
  sky->setReference(90, 88);
  quiet.setReference(90, 88);
  for (int i = 0; i < 100; ++i) {
    wait(0.13);
    sky->guideStar();
  }
  other.sleepFor(13.0);
  EXPECT_NEAR(sky->guideStar().x, quiet.guideStar().x, 1e-9);
  EXPECT_NEAR(sky->guideStar().y, quiet.guideStar().y, 1e-9);
}

// ---- relay moves --------------------------------------------------------------

struct RelayCase {
  int direction;
  double ux, uy;  // where the stars go on the chip, rotation 0
};

class RelayMove : public SkyFixture, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayMove, MovesAtTheGuideRateForTheDurationAndGuidingLeavesItUntilTheNextReference) {
  const RelayCase& c = GetParam();
  config.guideRate = 3.0;
  make();
  sky->setReference(96, 82);  // guiding on, holding the star where it is
  wait(2.0);
  ChipPoint before = sky->guideStar();
  sky->startRelay(c.direction, 4.0);
  EXPECT_FALSE(sky->guiding());
  wait(2.0);
  EXPECT_TRUE(sky->relayActive());
  ChipPoint half = sky->guideStar();
  EXPECT_NEAR(half.x - before.x, 6.0 * c.ux, 1e-9);
  EXPECT_NEAR(half.y - before.y, 6.0 * c.uy, 1e-9);
  wait(2.0);
  EXPECT_FALSE(sky->relayActive());
  ChipPoint after = sky->guideStar();
  EXPECT_NEAR(after.x - before.x, 12.0 * c.ux, 1e-9);
  EXPECT_NEAR(after.y - before.y, 12.0 * c.uy, 1e-9);
  // The camera does not undo the PC's move...
  wait(30.0);
  EXPECT_FALSE(sky->guiding());
  EXPECT_NEAR(sky->guideStar().x, after.x, 1e-9);
  EXPECT_NEAR(sky->guideStar().y, after.y, 1e-9);
  // ...until the reference is written again.
  sky->setReference(96, 82);
  EXPECT_TRUE(sky->guiding());
  wait(5.0);
  EXPECT_LT(distance(sky->guideStar(), 96, 82), 0.3);
}

INSTANTIATE_TEST_SUITE_P(DirectionCodes, RelayMove,
                         ::testing::Values(RelayCase{0, +1, 0}, RelayCase{1, -1, 0}, RelayCase{2, 0, +1},
                                           RelayCase{3, 0, -1}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.direction); });

TEST_F(SkyFixture, AReferenceWrittenDuringAMoveResumesGuidingOnlyWhenTheMoveEnds) {
  make();
  sky->startRelay(3, 5.0);
  wait(1.0);
  sky->setReference(96, 82);
  EXPECT_FALSE(sky->guiding());
  wait(3.0);
  EXPECT_NEAR(sky->guideStar().y, 82.0 - 2.0 * 4.0, 1e-9);
  wait(1.0);
  EXPECT_TRUE(sky->guiding());
  wait(5.0);
  EXPECT_LT(distance(sky->guideStar(), 96, 82), 0.3);
}

// ---- the camera turned on the telescope ----------------------------------------

TEST_F(SkyFixture, RotationShiftsXOnADeclinationMove) {
  struct Case {
    double rotation;
    double dxSign;  // of result.x - start.x after the "up" move
  };
  for (Case c : {Case{+5, +1}, Case{-5, -1}, Case{0, 0}}) {
    SCOPED_TRACE(c.rotation);
    pc::Clock clock(pc::Clock::Kind::kVirtual);
    SimConfig cfg;
    cfg.rotation = c.rotation;
    Sky sky(clock, cfg);
    sky.startRelay(3, 5.0);
    clock.sleepFor(6.0);
    ChipPoint g = sky.guideStar();
    double r = c.rotation * kPi / 180.0;
    EXPECT_NEAR(g.x - 96.0, 10.0 * std::sin(r), 1e-9);
    EXPECT_NEAR(g.y - 82.0, -10.0 * std::cos(r), 1e-9);
    if (c.dxSign == 0) {
      EXPECT_DOUBLE_EQ(g.x, 96.0);
    } else {
      EXPECT_GT((g.x - 96.0) * c.dxSign, 0.8);
    }
  }
}

TEST_F(SkyFixture, TheMountingTurnsTheRelayMovesOnTheChip) {
  // The relays move the telescope north (3) and west (0) whatever the
  // mounting; the stars drift the other way, on the axes the orientation
  // mirrors: y for 3 and 4, x for 2 and 4.
  struct Case {
    int orientation;
    double upY, westX;  // where a direction-3 and a direction-0 move take the stars
  };
  for (Case c : {Case{1, -1, +1}, Case{2, -1, -1}, Case{3, +1, +1}, Case{4, +1, -1}}) {
    SCOPED_TRACE(c.orientation);
    pc::Clock clock(pc::Clock::Kind::kVirtual);
    SimConfig cfg;
    cfg.orientation = c.orientation;
    Sky sky(clock, cfg);
    sky.startRelay(3, 5.0);
    clock.sleepFor(6.0);
    EXPECT_NEAR(sky.guideStar().x, 96.0, 1e-9);
    EXPECT_NEAR(sky.guideStar().y, 82.0 + 10.0 * c.upY, 1e-9);
    sky.startRelay(0, 5.0);
    clock.sleepFor(6.0);
    EXPECT_NEAR(sky.guideStar().x, 96.0 + 10.0 * c.westX, 1e-9);
  }
}

// ---- the comet ---------------------------------------------------------------

struct OrientationCase {
  int orientation;
  double sx, sy;
};

class CometDrift : public SkyFixture, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(CometDrift, DriftsAgainstStillStarsAlongTheOrientationsAxes) {
  const OrientationCase& c = GetParam();
  config.orientation = c.orientation;
  config.cometSpeed = 60.0;  // 10 pixels a minute at 6 arcsec per pixel
  config.scale = 6.0;
  config.cometAngle = 30.0;
  make();
  ChipPoint start = sky->comet();
  wait(90.0);
  ChipPoint now = sky->comet();
  double a = 30.0 * kPi / 180.0;
  EXPECT_NEAR(now.x - start.x, -c.sx * std::sin(a) * 15.0, 1e-9);
  EXPECT_NEAR(now.y - start.y, -c.sy * std::cos(a) * 15.0, 1e-9);
  EXPECT_DOUBLE_EQ(sky->guideStar().x, 96.0);  // the stars stay where they are
  EXPECT_DOUBLE_EQ(sky->guideStar().y, 82.0);
}

INSTANTIATE_TEST_SUITE_P(Orientations, CometDrift,
                         ::testing::Values(OrientationCase{1, -1, -1}, OrientationCase{2, +1, -1},
                                           OrientationCase{3, -1, +1}, OrientationCase{4, +1, +1}),
                         [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

TEST_F(SkyFixture, ACometWhoseMotionChangesDriftsAsTheSourceSays) {
  // North (PA 0) at 60"/min for ten minutes, then east (PA 90) at 30"/min:
  // with orientation 1 and 6"/px that is 10 px a minute toward larger y,
  // then 5 px a minute toward larger x. The motion is asked for at each
  // minute's middle; however often the sky is asked, the comet is where
  // the sum of the minutes puts it.
  config.scale = 6.0;
  config.cometMotion = [](double t, double& speed, double& angle) {
    speed = t < 600 ? 60.0 : 30.0;
    angle = t < 600 ? 0.0 : 90.0;
    return true;
  };
  make();
  const ChipPoint start = sky->comet();
  wait(300.0);
  EXPECT_NEAR(sky->comet().y - start.y, 50.0, 1e-9);
  for (int i = 0; i < 95; ++i) wait(9.0);  // 1155 s
  wait(45.0);                              // 1200 s
  const ChipPoint now = sky->comet();
  EXPECT_NEAR(now.x - start.x, 50.0, 1e-9);
  EXPECT_NEAR(now.y - start.y, 100.0, 1e-9);

  // No motion from the source (a table's end): the last one goes on.
  const double t0 = clock.now();
  config.cometMotion = [t0](double t, double& speed, double& angle) {
    speed = 60.0;
    angle = 180.0;
    return t < t0 + 120;
  };
  make();
  const ChipPoint from = sky->comet();
  wait(300.0);
  EXPECT_NEAR(sky->comet().y - from.y, -50.0, 1e-9);
}

// With no run going, the comet crosses successive pictures the way --help
// and the README say north and east lie for each orientation (line 0 on
// top): position angle 0 toward north, 90 toward east, one place in the
// program saying which way that is.
TEST_F(SkyFixture, CometMovesAcrossThePictureTowardNorthAndEastAsTheReadmeDraws) {
  const char* readme[] = {nullptr, "north down, east right", "north down, east left", "north up, east right",
                          "north up, east left"};
  for (int code = 1; code <= 4; ++code) {
    EXPECT_EQ(host::pictureDirections(code), readme[code]) << code;
    const console::orientation::ChipDirections d = console::orientation::chipDirections(code);
    for (double angle : {0.0, 90.0}) {
      SCOPED_TRACE("orientation " + std::to_string(code) + ", position angle " + std::to_string(angle));
      config.orientation = code;
      config.cometSpeed = 60.0;  // 10 pixels a minute at 6 arcsec per pixel
      config.scale = 6.0;
      config.cometAngle = angle;
      make();
      // The comet as the picture draws it: the last spot of the field.
      st4sim::Spot before = sky->spots().back();
      wait(60.0);
      st4sim::Spot after = sky->spots().back();
      const double wantX = angle == 0.0 ? d.northX : d.eastX;
      const double wantY = angle == 0.0 ? d.northY : d.eastY;
      EXPECT_NEAR(after.x - before.x, 10.0 * wantX, 1e-9);
      EXPECT_NEAR(after.y - before.y, 10.0 * wantY, 1e-9);
    }
  }
}

// The README's orientation table is the one the program works by.
TEST(ReadmeOrientation, TableSaysWhatTheProgramDoes) {
  std::ifstream in(std::string(ZORVATH_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  for (int code = 1; code <= 4; ++code) {
    const console::orientation::ChipDirections d = console::orientation::chipDirections(code);
    const std::string row = "| " + std::to_string(code) + " | " +
                            (d.northY > 0 ? "toward larger y (down)" : "toward smaller y (up)") + " | " +
                            (d.eastX > 0 ? "toward larger x (right)" : "toward smaller x (left)") + " |";
    EXPECT_NE(text.str().find(row), std::string::npos) << row;
  }
}

TEST_F(SkyFixture, CometHeldStillWhenTheStarsAreSteppedAgainstItsDrift) {
  // Position angle 270, orientation 1: the comet drifts toward smaller x at
  // one pixel a minute; stepping the reference one pixel toward larger x
  // every minute keeps it in place, within the guiding lag.
  config.cometSpeed = 6.0;
  config.scale = 6.0;
  config.cometAngle = 270.0;
  make();
  ChipPoint start = sky->comet();
  for (int minute = 1; minute <= 30; ++minute) {
    sky->setReference(static_cast<std::uint8_t>(96 + minute), 82);
    wait(60.0);
    EXPECT_LT(distance(sky->comet(), start.x, start.y), 0.3);
  }
}

// ---- brightest pixel and picture -------------------------------------------------

TEST_F(SkyFixture, BrightestPixelIsTheGuideStarsOnItsNearestPixel) {
  make();
  st4sim::BrightestPixel b = sky->brightest();
  EXPECT_EQ(b.value, 200);
  EXPECT_EQ(b.x, 96);
  EXPECT_EQ(b.y, 82);
  config.starX = 50.4;
  config.starY = 60.6;
  make();
  b = sky->brightest();
  EXPECT_EQ(b.x, 50);
  EXPECT_EQ(b.y, 61);
  EXPECT_LT(b.value, 200);
  EXPECT_GT(b.value, 150);
}

TEST_F(SkyFixture, BrightestPixelFallsToTheNextStarWhenTheGuideStarLeavesTheChip) {
  config.starX = 180;
  config.starY = 100;
  make();
  sky->startRelay(0, 8.0);  // 16 pixels toward larger x: the guide star is off the chip
  wait(8.0);
  st4sim::BrightestPixel b = sky->brightest();
  EXPECT_EQ(b.value, 110);  // the second star on the chip: background 20 + 90
  EXPECT_EQ(b.x, 146);
  EXPECT_EQ(b.y, 140);
  sky->startRelay(0, 100.0);  // everything off the chip
  wait(100.0);
  b = sky->brightest();
  EXPECT_EQ(b.value, 20);
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 0);
}

TEST_F(SkyFixture, PictureHasTheFieldOnANoisyBackground) {
  make();
  std::vector<std::uint8_t> frame;
  sky->render(frame);
  ASSERT_EQ(frame.size(), 192u * 165u);
  auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * 192 + x]; };
  std::size_t maxAt = 0;
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (frame[i] > frame[maxAt]) maxAt = i;
  EXPECT_EQ(maxAt % 192, 96u);
  EXPECT_EQ(maxAt / 192, 82u);
  EXPECT_NEAR(at(96, 82), 200, 12);
  EXPECT_NEAR(at(72, 100), 90, 12);  // the comet's coma
  long sum = 0, differing = 0;
  for (int x = 0; x < 20; ++x)
    for (int y = 150; y < 165; ++y) {
      sum += at(x, y);
      differing += at(x, y) != 20;
    }
  EXPECT_NEAR(static_cast<double>(sum) / 300.0, 20.0, 1.0);
  EXPECT_GT(differing, 100);  // noise, not a flat background
}

// ---- the CSV log ----------------------------------------------------------------

namespace {
std::vector<std::string> linesOf(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
}  // namespace

TEST_F(SkyFixture, LogHasAHeaderAndOneRowPerSimulatedSecond) {
  testing_support::TempDir dir{"sky"};
  config.logPath = dir.path() + "/sky.csv";
  config.cometSpeed = 60.0;
  config.scale = 6.0;
  config.cometAngle = 90.0;  // orientation 1: toward larger x, 1/6 pixel a second
  make();
  EXPECT_TRUE(sky->logging());
  wait(2.5);
  sky->setReference(99, 82);
  wait(2.0);
  sky.reset();
  std::vector<std::string> lines = linesOf(config.logPath);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "time,ref_x,ref_y,star_x,star_y,comet_x,comet_y");
  EXPECT_EQ(lines[1], "0,96,82,96.000,82.000,72.000,100.000");
  EXPECT_EQ(lines[2], "1,96,82,96.000,82.000,72.167,100.000");
  EXPECT_EQ(lines[3], "2,96,82,96.000,82.000,72.333,100.000");
  // Guiding has started toward the new reference: the star and the comet move with it.
  EXPECT_EQ(lines[4].rfind("3,99,82,", 0), 0u) << lines[4];
  double t, rx, ry, sx, sy, cx, cy;
  char c;
  std::istringstream row(lines[5]);
  row >> t >> c >> rx >> c >> ry >> c >> sx >> c >> sy >> c >> cx >> c >> cy;
  EXPECT_EQ(t, 4);
  EXPECT_GT(sx, 97.5);
  EXPECT_LT(sx, 99.5);
  EXPECT_NEAR(cx - sx, 72.0 + 4.0 / 6.0 - 96.0, 1e-3);
}

TEST_F(SkyFixture, LogRowsAppearWhileNobodyAsks) {
  testing_support::TempDir dir{"sky"};
  config.logPath = dir.path() + "/quiet.csv";
  make();
  wait(10.0);
  // Nothing asked the sky: the rows are there anyway, one a second.
  EXPECT_EQ(linesOf(config.logPath).size(), 1u + 11u);
}

// A log the file cannot be opened for, or one with nothing to open files
// (a simulator given no opener): one message, and the sky goes on.
TEST(SkyLog, UnwritablePathGivesOneMessageAndTheSkyGoesOn) {
  const struct Case {
    const char* name;
    st4sim::SkyLogOpener opener;
    const char* message;
  } cases[] = {
      {"no such folder", host::openSimLog,
       "st4sim: cannot write the log /nonexistent-dir-for-zorvath/sky.csv (No such file or directory); "
       "going on without it\n"},
      {"no opener", nullptr,
       "st4sim: cannot write the log /nonexistent-dir-for-zorvath/sky.csv (no file can be opened here); "
       "going on without it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine machine(pc::Clock::Kind::kVirtual);
    auto sink = std::make_unique<testing_support::CaptureSink>();
    testing_support::CaptureSink* captured = sink.get();
    machine.console().setOutput(std::move(sink));
    SimConfig config;
    config.logPath = "/nonexistent-dir-for-zorvath/sky.csv";
    config.openLog = c.opener;
    Sky sky(machine.clock(), config, [](const std::string& line) { pc::printErr("%s", line.c_str()); });
    EXPECT_FALSE(sky.logging());
    EXPECT_EQ(captured->errText, c.message);
    EXPECT_EQ(captured->outText, "");
    sky.setReference(100, 82);
    machine.clock().sleepFor(5.0);
    EXPECT_LT(distance(sky.guideStar(), 100, 82), 0.3);
    EXPECT_EQ(captured->errText.find('\n'), captured->errText.size() - 1);  // said once
  }
}
