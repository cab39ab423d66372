// The start-up with a motion source, on the virtual clock: the motion line
// for the second the program started, where the comet is, the Parms line,
// and Z tracking at once; a source without an answer says so and enters
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "motion/horizons.h"
#include "motion/orbit.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

// Each expected text is built as kReady, then the motion lines, then kCommandLine, and searched
// for as one string, so a match also proves that nothing else is printed between them.
const std::string kReady = "\n\n OK, now in guider mode, select command\n";
const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
constexpr double kTableStart = 1728691200.0;  // 2024-10-12 00:00:00 UTC

// Both rows carry -360"/h on each axis, so any moment inside the hour gives -6"/min in RA*cos(Dec)
// and in Dec: a speed of sqrt(36 + 36) = 8.485"/min toward PA 225. The parse is checked with
// EXPECT because gtest's ASSERT macros return void and cannot stand in a function that returns a
// value.
motion::TableSource table() {
  motion::HorizonsTable t;
  std::string why;
  EXPECT_TRUE(motion::parseHorizonsTable("Target body name: C/2023 A3 (Tsuchinshan-ATLAS) (90004778)\n"
                                         " Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
                                         " 2024-Oct-12 00:00 *m -360.0000 -360.0000\n"
                                         " 2024-Oct-12 01:00 *m -360.0000 -360.0000\n$$EOE\n",
                                         t, why))
      << why;
  return motion::TableSource(t, "a3.txt");
}

class StartupMotion : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without its own
  // folder and guider.cfg.
  void SetUp() override {
    ASSERT_TRUE(dir_.enter());
    ASSERT_TRUE(dir_.write("guider.cfg", "80 mm finder\n500 1\n"));  // 6 arcsec a pixel
  }
  testing_support::TempDir dir_{"startup-motion"};
};

TEST_F(StartupMotion, TheMotionLineThenTheParmsLineAndZTracksAtOnce) {
  const motion::TableSource source = table();
  Rig rig;
  // Rounded to the nearest second, this start would read 00:00:01; the expected line wants
  // 00:00:00.
  rig.machine().setUtcOrigin(kTableStart + 0.6);  // the start's own second is the one shown
  rig.keys().type("Z");
  // At 6"/min and 6" a pixel the first step is due after about a minute, so x at 100 s stops the
  // run with a step behind it; Q then ends the program.
  rig.keys().typeAt(100.0, "xQ");
  EXPECT_EQ(testing_support::runProgram(&source), 0);
  const std::string& out = rig.out();
  // 6"/min south-west: PA 225, one step every 60 s.
  EXPECT_NE(out.find(kReady +
                     "Motion of C/2023 A3 (Tsuchinshan-ATLAS) at 2024-10-12 00:00:00 UTC: 8.485\"/min\n"
                     "    toward PA 225.00 (RA*cos(Dec) -6.000\"/min, Dec -6.000\"/min)\n"
                     "Parms: Speed: 8.485, PosAngle:225, Interval:61 secs.\n" +
                     kCommandLine),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Position Angle:225, Quadrant:"), std::string::npos) << out;
  EXPECT_NE(out.find("Current GuideStar at:"), std::string::npos) << out;  // it stepped
}

TEST_F(StartupMotion, NoMotionAtTheStartIsSaidAndNothingIsEntered) {
  const motion::TableSource source = table();
  Rig rig;
  // 02:00:00 UTC, while the last row is at 01:00:00.
  rig.machine().setUtcOrigin(kTableStart + 7200.0);  // an hour after the table's end
  // No L comes before Z, so Z can only find parms that the start-up entered; here it has to be
  // turned down, and Q must still be read afterwards.
  rig.keys().type("ZQ");
  EXPECT_EQ(testing_support::runProgram(&source), 0);
  const std::string& out = rig.out();
  EXPECT_NE(out.find(kReady +
                     "--> no motion for C/2023 A3 (Tsuchinshan-ATLAS) at 2024-10-12 02:00:00 UTC:\n"
                     "    2024-10-12 02:00:00 UTC is outside the table's span, 2024-10-12 00:00:00 to\n"
                     "    2024-10-12 01:00:00 UTC; comet parms unchanged.\n" +
                     kCommandLine),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--> no comet parms yet, enter them with L first.\n"), std::string::npos);
}

// 1e300 is a finite double, so the table parses and the refusal comes from the start-up itself.
// The speed is far above the largest float, about 3.4e38. Without a "Target body name" line the
// message says "the target".
TEST_F(StartupMotion, RatesTooFastForASpeedAreRefused) {
  motion::HorizonsTable t;
  std::string why;
  ASSERT_TRUE(motion::parseHorizonsTable(" Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
                                         " 2024-Oct-12 00:00 *m  1e300   1e300\n$$EOE\n",
                                         t, why))
      << why;
  const motion::TableSource source(t, "wild.txt");
  Rig rig;
  // With a single row the table spans one instant, so the start is set exactly on it.
  rig.machine().setUtcOrigin(kTableStart);
  rig.keys().type("Q");
  EXPECT_EQ(testing_support::runProgram(&source), 0);
  EXPECT_NE(rig.out().find(kReady +
                           "--> motion of the target at 2024-10-12 00:00:00 UTC out of range, comet parms\n"
                           "    unchanged.\n" +
                           kCommandLine),
            std::string::npos)
      << rig.out();
}

TEST_F(StartupMotion, AnOrbitAlsoSaysWhereTheCometIsAndWhenItIsBelowTheHorizon) {
  motion::CometElements c;
  std::string why;
  ASSERT_TRUE(motion::parseCometLine("    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  "
                                     "139.1110  20241025   4.5  4.0  C/2023 A3 (Tsuchinshan-ATLAS)",
                                     c, why));
  const struct {
    double latitude, longitude;
    // Text that must follow the position; the first entry runs on through the line break, which
    // ties the note to the line straight after the altitude.
    const char* where;
  } sites[] = {
      {50, 10, ", altitude -41.5 deg at the site\n    Note: the comet is below the horizon at the site now.\n"},
      {0, -170, ", altitude +8"},  // in the Pacific, where it stands near the zenith: no note
  };
  for (const auto& s : sites) {
    SCOPED_TRACE(s.where);
    const motion::OrbitSource orbit(c, {s.latitude, s.longitude, 0});
    Rig rig;
    rig.machine().setUtcOrigin(kTableStart);
    rig.keys().type("Q");
    EXPECT_EQ(testing_support::runProgram(&orbit), 0);
    const std::string& out = rig.out();
    // Cut off inside the seconds, so their last digit is left open; the same text has to fit both
    // sites.
    EXPECT_NE(out.find("\n    at RA 13h54m0"), std::string::npos) << out;
    EXPECT_NE(out.find(s.where), std::string::npos) << out;
    // Checks both directions: the note is missing at the equatorial site and present at the other,
    // with latitude 0 serving as the mark for "no note expected".
    EXPECT_EQ(out.find("Note:") == std::string::npos, s.latitude == 0);
    // The parms are entered at both sites: a comet below the horizon brings a note, not a refusal.
    EXPECT_NE(out.find("Parms: Speed:"), std::string::npos);
  }
}

}  // namespace
