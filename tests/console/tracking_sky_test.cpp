// The comet as the sky puts it on the chip: a camera turned on the
// telescope (guider.cfg's fourth number), and a comet whose places are
// known, whose path curves on the chip of an equatorial mount following it.
// The whole program on the virtual clock against the simulated camera,
// judged by what the camera recorded (its --sim-log: the reference it
// guides to, the guide star and the comet each second), never by the
// plan's own arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/chip_frame.h"
#include "console/console.h"
#include "host/program/motion_source.h"
#include "motion/mpc_elements.h"
#include "motion/orbit.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utc_time.h"

using testing_support::Rig;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcsecPerRadian = 180.0 / kPi * 3600.0;

// C/2020 F3 (NEOWISE), its MPC one-line elements (perihelion 2020 July 3.68).
const std::string kNeowise =
    "    CK20F030  2020 07  3.6796  0.294695  0.999182   37.2795   61.0103  128.9375  20200720   "
    "7.0  3.2  C/2020 F3 (NEOWISE)";

struct LogRow {
  double t, refX, refY, starX, starY, cometX, cometY;
};

std::vector<LogRow> readSimLog(const std::string& path) {
  std::vector<LogRow> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    LogRow r{};
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &r.t, &r.refX, &r.refY, &r.starX, &r.starY,
                    &r.cometX, &r.cometY) == 7)
      rows.push_back(r);
  }
  return rows;
}

// How far the camera's reference was from the comet's path each second of
// [from, to]: the reference's move since `from` against the comet's drift
// on the chip since then (the comet less the guide star, as the camera
// saw both). The largest and the RMS, and how far the reference went.
struct Judged {
  double largest = 0, rms = 0, travel = 0;
  long samples = 0;
};
Judged judge(const std::vector<LogRow>& rows, double from, double to) {
  Judged j;
  const LogRow* first = nullptr;
  double squares = 0;
  for (const LogRow& r : rows) {
    if (r.t < from || r.t > to) continue;
    if (!first) first = &r;
    const double ex = (r.refX - first->refX) + (r.cometX - r.starX) - (first->cometX - first->starX);
    const double ey = (r.refY - first->refY) + (r.cometY - r.starY) - (first->cometY - first->starY);
    const double e = std::hypot(ex, ey);
    j.largest = std::max(j.largest, e);
    squares += e * e;
    ++j.samples;
    j.travel = std::hypot(r.refX - first->refX, r.refY - first->refY);
  }
  if (j.samples) j.rms = std::sqrt(squares / static_cast<double>(j.samples));
  return j;
}

class TrackingSky : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  testing_support::TempDir dir_{"tracking-sky"};
};

// ---- a camera turned on the telescope -------------------------------------------------

struct TurnedCase {
  const char* name;
  const char* config;  // guider.cfg's second line
  double rotation;     // --sim-rotation
  int orientation;     // --sim-orientation
  double angle;        // the comet's position angle
  const char* angleLine;  // the set-up block's and the header's, or "" for none
};

class TurnedCamera : public TrackingSky, public ::testing::WithParamInterface<TurnedCase> {};

TEST_P(TurnedCamera, FollowedAcross190PixelsFromTheCamerasReadBacks) {
  const TurnedCase& c = GetParam();
  ASSERT_TRUE(dir_.write("guider.cfg", std::string("turned camera\n") + c.config + "\n"));
  constexpr double kSpeed = 30.0, kTravel = 190.0, kScale = 3034.0 / 500;
  // Where the path goes on the chip, as the simulated camera turns it, so
  // that it starts where 190 px fit.
  const double a = c.angle * kPi / 180, t = c.rotation * kPi / 180;
  const double sx = c.orientation == 2 || c.orientation == 4 ? 1 : -1;
  const double sy = c.orientation >= 3 ? 1 : -1;
  const double ux = sx * std::sin(a) * std::cos(t) - sy * std::cos(a) * std::sin(t);
  const double uy = sx * std::sin(a) * std::sin(t) + sy * std::cos(a) * std::cos(t);
  st4sim::SimConfig sim;
  sim.cometSpeed = kSpeed;
  sim.cometAngle = c.angle;
  sim.orientation = c.orientation;
  sim.rotation = c.rotation;
  sim.scale = kScale;
  sim.starX = std::round(95.5 - ux * kTravel / 2);
  sim.starY = std::round(82.0 - uy * kTravel / 2);
  sim.logPath = dir_.file("sim.csv");
  const double minutes = kTravel * kScale / kSpeed;
  {
    Rig rig(sim);
    char entry[64];
    std::snprintf(entry, sizeof entry, "l%.1f %.0f\n", kSpeed, c.angle);
    rig.keys().typeAt(5.0, entry);
    rig.keys().typeAt(10.0, "z");
    rig.keys().typeAt(10.0 + minutes * 60 + 1, "q");
    testing_support::runProgram();
    const std::string& out = rig.out();
    if (*c.angleLine) {
      EXPECT_NE(out.find(std::string("\tOrientation:") + std::to_string(c.orientation) + "\n\t" + c.angleLine + "\n"),
                std::string::npos)
          << out.substr(0, 800);
      EXPECT_NE(out.find(std::string("ST-4 Orientation:") + std::to_string(c.orientation) + "\n" + c.angleLine + "\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(out.find("Camera angle"), std::string::npos);
    }
  }
  const Judged j = judge(readSimLog(dir_.file("sim.csv")), 11.0, 10.0 + minutes * 60);
  EXPECT_GT(j.travel, kTravel - 3);
  EXPECT_LE(j.largest, 1.0);
  EXPECT_LE(j.rms, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    GuiderCfg, TurnedCamera,
    ::testing::Values(TurnedCase{"TurnedTwelveCode3", "500 3 12.14 12", 12, 3, 235, "Camera angle: 12.0 deg Counter CW"},
                      TurnedCase{"TurnedMinusTwentyCode2", "500 2 7.5 -20", -20, 2, 100, "Camera angle: 20.0 deg CW"},
                      TurnedCase{"TurnedThirtyCode4", "500 4 7.5 30.0", 30, 4, 80, "Camera angle: 30.0 deg Counter CW"},
                      TurnedCase{"SquareThreeNumbers", "500 1 7.5", 0, 1, 235, ""},
                      TurnedCase{"SquareTwoNumbers", "500 1", 0, 1, 310, ""},
                      TurnedCase{"SquareFourNumbersZero", "500 1 7.5 0", 0, 1, 250, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the angle in guider.cfg, a turned camera takes the comet off its
// path: what the fourth number is for.
TEST_F(TrackingSky, ATurnedCameraWithoutTheAngleLosesThePath) {
  ASSERT_TRUE(dir_.write("guider.cfg", "turned camera\n500 3 12.14\n"));
  st4sim::SimConfig sim;
  sim.cometSpeed = 30;
  sim.cometAngle = 235;
  sim.orientation = 3;
  sim.rotation = 12;
  sim.scale = 3034.0 / 500;
  sim.starX = 10;
  sim.starY = 118;
  sim.logPath = dir_.file("sim.csv");
  {
    Rig rig(sim);
    rig.keys().typeAt(5.0, "l30 235\n");
    rig.keys().typeAt(10.0, "z");
    rig.keys().typeAt(10.0 + 1800, "q");
    testing_support::runProgram();
  }
  EXPECT_GT(judge(readSimLog(dir_.file("sim.csv")), 11.0, 1810).largest, 10.0);
}

// ---- a comet whose places are known -------------------------------------------------

struct Night {
  const char* name;
  int orientation;
  double rotation;
  double hours;
};

class CurvedNight : public TrackingSky, public ::testing::WithParamInterface<Night> {};

// C/2020 F3 from its elements on 2020-07-20 from 50 N, 10 E at 300 mm,
// across the chip: the camera's reference against the comet's places as
// PAL gives them, projected onto the chip of a mount following it.
TEST_P(CurvedNight, NeowiseAcrossTheChipOnItsCurve) {
  const Night& n = GetParam();
  char config[64];
  std::snprintf(config, sizeof config, "night\n300 %d 7.5 %g\n", n.orientation, n.rotation);
  ASSERT_TRUE(dir_.write("guider.cfg", config));
  motion::CometElements elements;
  std::string why;
  ASSERT_TRUE(motion::parseCometLine(kNeowise, elements, why)) << why;
  const motion::OrbitSource orbit(elements, {50.0, 10.0, 0});
  const double origin = testing_support::utc(2020, 7, 20, 20, 0);
  const double z = 10.0, end = z + n.hours * 3600;

  // The path PAL puts on the chip from Z on, in the simulated camera's
  // own conventions (st4sim/sky.h), independent of the plan.
  const console::chip_frame::Frame frame{n.orientation, n.rotation, 3034.0 / 300};
  motion::Place atZ, atEnd, atMinute;
  ASSERT_TRUE(orbit.placeAt(origin + z, atZ));
  ASSERT_TRUE(orbit.placeAt(origin + end, atEnd));
  ASSERT_TRUE(orbit.placeAt(origin + z + 60, atMinute));
  double xi = 0, eta = 0;
  auto onChip = [&](const motion::Place& p, double& x, double& y) {
    ASSERT_TRUE(motion::tangentPlane(atZ, p, xi, eta));
    const double sx = n.orientation == 2 || n.orientation == 4 ? 1 : -1, sy = n.orientation >= 3 ? 1 : -1;
    const double ex = -sx * xi * kArcsecPerRadian / frame.scale, ey = -sy * eta * kArcsecPerRadian / frame.scale;
    const double r = n.rotation * kPi / 180;
    x = ex * std::cos(r) - ey * std::sin(r);
    y = ex * std::sin(r) + ey * std::cos(r);
  };
  double endX = 0, endY = 0, minuteX = 0, minuteY = 0;
  onChip(atEnd, endX, endY);
  onChip(atMinute, minuteX, minuteY);
  // The test has teeth: the straight line of the start's motion ends more
  // than a pixel from the path.
  const double ahead = std::hypot(endX, endY) / std::hypot(minuteX, minuteY);
  EXPECT_GT(std::hypot(endX - minuteX * ahead, endY - minuteY * ahead), 1.0);
  EXPECT_GT(std::hypot(endX, endY), 170.0);

  st4sim::SimConfig sim;
  sim.orientation = n.orientation;
  sim.rotation = n.rotation;
  sim.scale = frame.scale;
  sim.starX = std::round(95.5 - endX / 2);
  sim.starY = std::round(82.0 - endY / 2);
  sim.logPath = dir_.file("sim.csv");
  sim.cometPlace = host::simCometPlace(orbit, origin, origin);
  ASSERT_TRUE(sim.cometPlace);
  {
    Rig rig(sim);
    rig.machine().setUtcOrigin(origin);
    rig.keys().typeAt(z, "Z");
    rig.keys().typeAt(end, "xQ");
    EXPECT_EQ(testing_support::runProgram(&orbit), 0);
    EXPECT_NE(rig.out().find("from the orbit"), std::string::npos);
  }
  const Judged j = judge(readSimLog(dir_.file("sim.csv")), z + 1, end);
  EXPECT_GT(j.travel, 165.0);
  EXPECT_LE(j.largest, 1.0);
  EXPECT_LE(j.rms, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Neowise, CurvedNight,
                         ::testing::Values(Night{"Square", 1, 0, 3.3}, Night{"TurnedMinusTwentyCode2", 2, -20, 3.3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
