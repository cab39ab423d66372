// A comet given on the command line: entered as L enters one, after the
// set-up block and before the first prompt, so Z can be pressed at once;
// and refused as L refuses it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/tracking_record.h"
#include "motion/motion.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

const std::string kReady = "\n\n OK, now in guider mode, select command\n";
const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";

class StartupComet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.enter());
    ASSERT_TRUE(dir_.write("guider.cfg", "80 mm finder\n500 1\n"));  // 6 arcsec a pixel
  }
  testing_support::TempDir dir_{"startup-comet"};
};

TEST_F(StartupComet, EnteredBeforeTheFirstPromptSoZTracksAtOnce) {
  Rig rig;
  rig.keys().type("Z");
  rig.keys().typeAt(200.0, "xQ");  // stops the run after three steps of 55 s
  motion::TypedSource comet{6.543f, 235};
  EXPECT_EQ(testing_support::runProgram(&comet), 0);
  const std::string& out = rig.out();
  EXPECT_NE(out.find(kReady + "Parms: Speed: 6.543, PosAngle:235, Interval:68 secs.\n" + kCommandLine),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Parms:"), out.rfind("Parms:"));  // entered once
  EXPECT_EQ(out.find("--> enter speed"), std::string::npos);  // no prompt: nothing is read
  EXPECT_EQ(out.find("no comet parms yet"), std::string::npos);
  EXPECT_NE(out.find("Position Angle:235, Quadrant:5"), std::string::npos) << out;
  EXPECT_NE(out.find("Current GuideStar at:"), std::string::npos) << out;  // it stepped
}

TEST_F(StartupComet, RefusedAsLRefusesIt) {
  // 0.001 "/min at 6 "/px is 360000 s a pixel: beyond what the interval holds.
  Rig rig;
  rig.keys().type("ZQ");
  motion::TypedSource comet{0.001f, 90};
  EXPECT_EQ(testing_support::runProgram(&comet), 0);
  const std::string& out = rig.out();
  EXPECT_NE(out.find(kReady +
                     "--> speed too slow to step (32768 secs or more a pixel), comet parms "
                     "unchanged.\n" +
                     kCommandLine),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--> no comet parms yet, enter them with L first.\n"), std::string::npos);
}

// A typed motion, as speed and angle or as rates, is taken once, as L
// takes one: no motion line at start-up, and a run that steps by what was
// entered without asking again, its log naming no source.
TEST_F(StartupComet, TypedMotionIsTakenOnceAsLTakesIt) {
  struct Start : console::TrackingRecorder {
    void runStarted(const console::TrackingRunStart& s) override {
      ++runs;
      source = s.motionSource;
    }
    void cycle(const console::TrackingCycle&) override {}
    int runs = 0;
    std::string source = "not recorded";
  };
  const motion::TypedSource speedAngle(6.543f, 235);
  const motion::RatesSource rates(-3, -3);
  const struct {
    const motion::Source* source;
    const char* parms;
  } cases[] = {
      {&speedAngle, "Parms: Speed: 6.543, PosAngle:235, Interval:68 secs.\n"},
      {&rates, "Parms: Speed: 4.243, PosAngle:225, Interval:121 secs.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parms);
    Rig rig;
    Start start;
    console::ConsoleServices services;
    services.recorder = &start;
    rig.keys().type("Z");
    rig.keys().typeAt(400.0, "xQ");
    EXPECT_EQ(testing_support::runProgram(c.source, services), 0);
    const std::string& out = rig.out();
    EXPECT_NE(out.find(kReady + c.parms + kCommandLine), std::string::npos) << out;
    EXPECT_EQ(out.find("Motion"), std::string::npos) << out;  // neither the start-up's line nor the run's row
    EXPECT_EQ(out.find("typed"), std::string::npos) << out;
    EXPECT_NE(out.find("Current GuideStar at:"), std::string::npos) << out;
    EXPECT_EQ(start.runs, 1);
    EXPECT_EQ(start.source, "");
  }
}

TEST_F(StartupComet, NoneGivenStartsAsBefore) {
  std::string withNull, plain;
  {
    Rig rig;
    rig.keys().type("Q");
    EXPECT_EQ(testing_support::runProgram(nullptr), 0);
    withNull = rig.out();
  }
  {
    Rig rig;
    rig.keys().type("Q");
    EXPECT_EQ(testing_support::runProgram(), 0);
    plain = rig.out();
  }
  EXPECT_EQ(withNull, plain);
  EXPECT_EQ(plain.find("Parms:"), std::string::npos);
}

}  // namespace

// Without a focal length above 0 and an orientation 1-4, Z does not start,
// whether the comet came from L or from the command line: the Parms line
// still shows (at the default scale), with a line saying why Z will not
// track, and Z says it again. A good file tracks.
TEST_F(StartupComet, ZRefusesToTrackWithoutFocalLengthAndOrientation) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no guider.cfg
    const char* missing;
    const char* whatToPut;  // Z's refusal says it after the line
  } cases[] = {
      {"no guider.cfg", nullptr, "no focal length and no orientation 1-4 in guider.cfg: Z will not track\n",
       "  put in guider.cfg a title line, then focal length (mm) and orientation (1-4)\n"},
      {"no title line", "500 1\n", "no focal length and no orientation 1-4 in guider.cfg: Z will not track\n",
       "  put in guider.cfg a title line, then focal length (mm) and orientation (1-4)\n"},
      {"focal length 0", "x\n0 1\n", "no focal length in guider.cfg: Z will not track\n",
       "  put the focal length (mm, above 0) on guider.cfg's line after the title\n"},
      {"focal length below 0", "x\n-500 1\n", "no focal length in guider.cfg: Z will not track\n",
       "  put the focal length (mm, above 0) on guider.cfg's line after the title\n"},
      {"orientation 0", "x\n500 0\n", "no orientation 1-4 in guider.cfg: Z will not track\n",
       "  put the orientation (1-4) after the focal length in guider.cfg\n"},
      {"orientation 5", "x\n500 5\n", "no orientation 1-4 in guider.cfg: Z will not track\n",
       "  put the orientation (1-4) after the focal length in guider.cfg\n"},
      {"good file", "x\n500 1\n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a focal length the Parms line is at the starting scale, 6"/px
    // (67 s a step); with 500 mm at 6.068"/px (68 s).
    const bool focal = c.missing && std::string(c.missing).rfind("no orientation", 0) == 0;
    const std::string parms =
        std::string("Parms: Speed: 6.543, PosAngle:235, Interval:") + (focal ? "68" : "67") + " secs.\n";
    if (c.file)
      ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    else
      ASSERT_EQ(std::remove("guider.cfg"), 0);
    for (bool fromCommandLine : {false, true}) {
      SCOPED_TRACE(fromCommandLine ? "--comet" : "L");
      Rig rig;
      rig.keys().type(fromCommandLine ? "Z" : "L6.543 235\nZ");
      rig.keys().typeAt(200.0, "xQ");
      motion::TypedSource comet{6.543f, 235};
      EXPECT_EQ(testing_support::runProgram(fromCommandLine ? &comet : nullptr), 0);
      const std::string& out = rig.out();
      if (c.missing) {
        EXPECT_NE(out.find(parms + c.missing), std::string::npos) << out;
        EXPECT_NE(out.find(kCommandLine + c.missing + c.whatToPut + kCommandLine), std::string::npos) << out;
        EXPECT_EQ(out.find(parms + c.missing + c.whatToPut), std::string::npos) << "L says it in one line: " << out;
        EXPECT_EQ(out.find("Comet Tracking in Progress"), std::string::npos) << out;
      } else {
        EXPECT_EQ(out.find("Z will not track"), std::string::npos) << out;
        EXPECT_NE(out.find("Current GuideStar at:"), std::string::npos) << out;
      }
    }
  }
}
