// The whole program against the simulated sky: does a tracking run really
// hold the comet, and does the alignment check's advice really square the
// camera? Each test runs zorvath on the virtual clock in a folder of its own
// holding guider.cfg (focal length 500 mm, orientation 1).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "st4sim/sky.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using st4sim::ChipPoint;
using st4sim::SimConfig;
using testing_support::Rig;

namespace {

class Physics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.enter());
    writeConfig(1);
  }
  void writeConfig(int orientation) {
    ASSERT_TRUE(dir_.write("guider.cfg", "guide scope 500 mm, camera orientation " + std::to_string(orientation) +
                                             "\n500 " + std::to_string(orientation) + "\n"));
  }

 private:
  testing_support::TempDir dir_{"physics"};
};

// ---- tracking ----------------------------------------------------------------

struct TrackingResult {
  double maxDrift = 0;  // the comet's largest distance from where it was when Z began
  double endDrift = 0;
};

// L with the comet's speed and angle, Z at 10 s, a key after `minutes`;
// samples the comet's true chip position every 5 s of the run.
TrackingResult trackComet(const SimConfig& sim, double speed, int angle, double minutes) {
  Rig rig(sim);
  char entry[64];
  std::snprintf(entry, sizeof entry, "l%g %d\nz", speed, angle);
  rig.keys().typeAt(5.0, entry);
  double start = 10.0, end = start + minutes * 60.0;
  rig.keys().typeAt(end, "q");
  st4sim::Sky& sky = rig.sim().camera().sky();
  TrackingResult r;
  ChipPoint origin;
  for (double t = start; t <= end; t += 5.0) {
    rig.clock().at(t, [&, t] {
      ChipPoint c = sky.comet();
      if (t == start) origin = c;
      double d = std::hypot(c.x - origin.x, c.y - origin.y);
      if (d > r.maxDrift) r.maxDrift = d;
      r.endDrift = d;
    });
  }
  testing_support::runProgram();
  EXPECT_NE(rig.out().find("Comet Tracking in Progress.."), std::string::npos);
  EXPECT_NE(rig.out().find("Comet Tracking Stopped ..."), std::string::npos);
  return r;
}

TEST_F(Physics, AnHourWithTheRightOrientationHoldsTheComet) {
  // Along the chip's axes (270 steps x up, 180 steps y up, orientation 1),
  // the prompt's example at fold 35 and a diagonal, where every step after
  // the first moves both axes.
  for (int angle : {270, 180, 235, 45}) {
    SCOPED_TRACE(angle);
    SimConfig sim;
    sim.cometSpeed = 6.5;
    sim.cometAngle = angle;
    sim.orientation = 1;
    TrackingResult r = trackComet(sim, 6.5, angle, 60.0);
    EXPECT_LT(r.maxDrift, 2.0);
  }
}

TEST_F(Physics, AWrongOrientationLetsTheCometRunAway) {
  // The console steps for orientation 1; the camera is mounted with the
  // moving axis flipped, so each step adds to the comet's drift instead of
  // taking it away: about two pixels a minute.
  struct Case {
    int angle, orientation;
  };
  for (Case c : {Case{270, 2}, Case{270, 4}, Case{180, 3}, Case{180, 4}}) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << ", orientation " << c.orientation);
    SimConfig sim;
    sim.cometSpeed = 6.5;
    sim.cometAngle = c.angle;
    sim.orientation = c.orientation;
    TrackingResult r = trackComet(sim, 6.5, c.angle, 60.0);
    EXPECT_GT(r.endDrift, 100.0);
  }
}

// ---- alignment -----------------------------------------------------------------

struct Verdict {
  std::string advice;  // "aligned", "CW" or "Counter CW"
  int dx = 0, dy = 0;
};

// What A says on the simulated sky with the camera turned by `rotation`
// and mounted as `orientation` says.
std::string alignmentReport(double rotation, int orientation = 1) {
  SimConfig sim;
  sim.rotation = rotation;
  sim.orientation = orientation;
  Rig rig(sim);
  rig.keys().type("aq");
  testing_support::runProgram();
  return rig.out();
}

Verdict alignWithRotation(double rotation) {
  const std::string out = alignmentReport(rotation);
  Verdict v;
  std::size_t at = out.find("dx:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no verdict in:\n" << out;
    return v;
  }
  std::sscanf(out.c_str() + at, "dx:%d.  dy:%d.", &v.dx, &v.dy);
  if (out.find("Yeah.. Looks Aligned.. dx:") != std::string::npos) {
    v.advice = "aligned";
  } else if (out.find(" Move Counter CW.  dx:") != std::string::npos) {
    v.advice = "Counter CW";
  } else if (out.find("  Move CW.  dx:") != std::string::npos) {
    v.advice = "CW";
  }
  return v;
}

TEST_F(Physics, SquareCameraIsCalledAligned) {
  Verdict v = alignWithRotation(0);
  EXPECT_EQ(v.advice, "aligned");
  EXPECT_EQ(v.dx, 0);
  EXPECT_EQ(v.dy, 10);  // 5 s at 2 pixels a second, toward smaller y
}

TEST_F(Physics, TurnedCameraGetsAdviceThatSquaresItWhenFollowed) {
  // Counter CW is toward a larger rotation angle, CW toward a smaller one.
  struct Case {
    double rotation;
    const char* advice;
  };
  for (Case c : {Case{+3, "CW"}, Case{-3, "Counter CW"}, Case{+10, "CW"}, Case{-10, "Counter CW"}}) {
    SCOPED_TRACE(c.rotation);
    Verdict before = alignWithRotation(c.rotation);
    EXPECT_EQ(before.advice, c.advice);
    EXPECT_NE(before.dx, 0);
    double turned = c.rotation + (before.advice == "CW" ? -1.5 : +1.5);
    Verdict after = alignWithRotation(turned);
    EXPECT_LT(std::abs(after.dx), std::abs(before.dx)) << "turned to " << turned;
  }
}

TEST_F(Physics, TheMeasuredAngleHoldsTheTrueRotation) {
  // A 10-pixel move: the readings resolve some 6 degrees, a little more
  // when turned far.
  for (double rotation : {0.0, +3.0, -3.0, +8.0, -12.0, +25.0}) {
    SCOPED_TRACE(rotation);
    const std::string out = alignmentReport(rotation);
    std::size_t at = out.find("Declination axis ");
    ASSERT_NE(at, std::string::npos) << out;
    double angle = 0, spread = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Declination axis %lf° ± %lf°", &angle, &spread), 2) << out;
    EXPECT_LE(std::fabs(angle - rotation), spread);
    EXPECT_LT(spread, 9.0);
    // The turn it advises is the verdict's, and undoes the rotation.
    if (std::lround(angle) > 0) {
      EXPECT_NE(out.find("turn the camera CW about"), std::string::npos);
      EXPECT_NE(out.find("  Move CW."), std::string::npos);
    } else if (std::lround(angle) < 0) {
      EXPECT_NE(out.find("turn the camera Counter CW about"), std::string::npos);
      EXPECT_NE(out.find(" Move Counter CW."), std::string::npos);
    }
  }
}

TEST_F(Physics, TheVerdictAndTheAngleLineGiveTheSameTurnForEveryMounting) {
  // With codes 3 and 4 the declination move takes the star toward larger
  // y: the same turn of the camera then shifts x the other way.
  struct Case {
    double rotation;
    int code;
    const char* verdict;
    const char* turn;
  };
  const Case cases[] = {
      {-20, 3, " Move Counter CW.", "turn the camera Counter CW about"},
      {+20, 3, "  Move CW.", "turn the camera CW about"},
      {-12, 4, " Move Counter CW.", "turn the camera Counter CW about"},
      {+12, 4, "  Move CW.", "turn the camera CW about"},
      {-20, 1, " Move Counter CW.", "turn the camera Counter CW about"},
      {+20, 2, "  Move CW.", "turn the camera CW about"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "--sim-rotation " << c.rotation << " --sim-orientation " << c.code);
    writeConfig(c.code);
    const std::string out = alignmentReport(c.rotation, c.code);
    EXPECT_NE(out.find(std::string(c.verdict) + "  dx:"), std::string::npos) << out;
    EXPECT_NE(out.find(c.turn), std::string::npos) << out;
    EXPECT_EQ(out.find("reversed"), std::string::npos) << out;
  }
}

TEST_F(Physics, TheOrientationCodesThatFitEachMounting) {
  struct Case {
    int mounting;  // how the camera sits on the telescope (the simulated sky's orientation)
    const char* codes;
  };
  for (Case c : {Case{1, "toward smaller y: orientation 1 or 2,"}, Case{2, "toward smaller y: orientation 1 or 2,"},
                 Case{3, "toward larger y: orientation 3 or 4,"}, Case{4, "toward larger y: orientation 3 or 4,"}}) {
    SCOPED_TRACE(c.mounting);
    // guider.cfg right: the codes, and no warning.
    writeConfig(c.mounting);
    std::string out = alignmentReport(0, c.mounting);
    EXPECT_NE(out.find(std::string("The star went ") + c.codes + " if the relay moves north.\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    // guider.cfg naming the other pair: the warning.
    int wrong = c.mounting <= 2 ? c.mounting + 2 : c.mounting - 2;
    writeConfig(wrong);
    out = alignmentReport(0, c.mounting);
    EXPECT_NE(out.find("WARNING: guider.cfg has orientation " + std::to_string(wrong) +
                       ", which the move does not fit:\ncheck the relay's wiring, or a meridian flip.\n"),
              std::string::npos)
        << out;
  }
}

}  // namespace
