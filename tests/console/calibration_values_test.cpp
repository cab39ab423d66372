// K's values where they act: the comet loaded before K is shown again with
// the interval the next run steps at, and the camera's angle; and what K
// says when guider.cfg may not be replaced, the session keeping the values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/setup_file.h"
#include "st4sim/sim_config.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using st4sim::SimConfig;
using testing_support::Rig;

namespace {

class CalibrationValues : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  testing_support::TempDir dir_{"calibration-values"};
};

// The text after `after` up to the end of its line, or "" when not there.
std::string lineAfter(const std::string& out, const std::string& after, std::size_t from = 0) {
  const std::size_t at = out.find(after, from);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + after.size();
  return out.substr(begin, out.find_first_of("\n ,", begin) - begin);
}

TEST_F(CalibrationValues, TheCometLoadedIsShownAgainWithTheIntervalTheRunStepsAt) {
  struct Case {
    const char* what;
    const char* file;
    double rotation;
    int code;
    mode_t mode;
    const char* answer;   // to "Save in guider.cfg?"
    const char* before;   // typed before K
    // The camera angle line after the Parms line: "now 0", or the way the
    // angle K found (about `rotation`) turns; null: no Parms line.
    const char* angleLine;
  };
  const Case cases[] = {
      {"a turned camera found, saved", "guide scope\n500 1\n", 15, 2, 0644, "y", "l6.5 235\n",
       "Counter CW"},
      {"a square camera found where guider.cfg said 15", "guide scope\n500 2 12.14 15\n", 0, 2, 0644, "y",
       "l6.5 235\n", "now 0"},
      {"guider.cfg read-only: the session takes the values", "guide scope\n500 1\n", -20, 1, 0444, "y",
       "l6.5 235\n", "CW"},
      {"not taken: nothing changes", "guide scope\n500 1\n", 15, 2, 0644, "n", "l6.5 235\n", nullptr},
      {"no comet loaded", "guide scope\n500 1\n", 15, 2, 0644, "y", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("guider.cfg");
    ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    ASSERT_EQ(::chmod("guider.cfg", c.mode), 0);
    SimConfig sim;
    sim.rotation = c.rotation;
    sim.orientation = c.code;
    Rig rig(sim);
    rig.keys().typeAt(1.0, c.before);
    rig.keys().typeAt(5.0, "k");
    rig.keys().typeAt(600.0, c.answer);
    rig.keys().typeAt(601.0, *c.before ? "z" : "");
    rig.keys().typeAt(700.0, "q");
    testing_support::runProgram();
    const std::string out = rig.out();
    const std::size_t asked = out.find("Save in guider.cfg? (y/n) ");
    ASSERT_NE(asked, std::string::npos) << out;
    const std::size_t parms = out.find("Parms: Speed: 6.500, PosAngle:235, Interval:", asked);
    if (!c.angleLine) {
      EXPECT_EQ(parms, std::string::npos) << out.substr(asked);
      continue;
    }
    ASSERT_NE(parms, std::string::npos) << out.substr(asked);
    const std::size_t lineEnd = out.find('\n', parms);
    const std::string angleLine = out.substr(lineEnd + 1, out.find('\n', lineEnd + 1) - lineEnd - 1);
    if (std::strcmp(c.angleLine, "now 0") == 0) {
      EXPECT_EQ(angleLine, "\tCamera angle: now 0");
    } else {
      double degrees = 0;
      char turn[16] = "";
      ASSERT_EQ(std::sscanf(angleLine.c_str(), "\tCamera angle: %lf deg %15[^\n]", &degrees, turn), 2) << angleLine;
      EXPECT_NEAR(degrees, std::fabs(c.rotation), 1.0);
      EXPECT_STREQ(turn, c.angleLine);
    }
    // The interval shown is the one the next run steps at.
    const std::string shown = lineAfter(out, "Interval:", parms);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(lineAfter(out, "Step Interval Time(sec): ", lineEnd), shown) << out.substr(lineEnd, 600);
    if (c.mode == 0444) {
      EXPECT_NE(out.find("Not saved: " + dir_.file("guider.cfg") +
                             " is read-only (mode 0444).\nThe values hold for this session only.\n"),
                std::string::npos)
          << out.substr(asked);
      EXPECT_EQ(dir_.read("guider.cfg"), c.file);
    }
  }
}

// L's Parms line with a turned camera in guider.cfg: the interval the run
// steps at, along the path the turned chip sees.
TEST_F(CalibrationValues, LShowsTheIntervalOfThePathTheTurnedChipSees) {
  for (const char* file : {"guide scope\n500 2 12.14 15\n", "guide scope\n500 1 12.14 -30\n",
                           "guide scope\n500 4\n"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(dir_.write("guider.cfg", file));
    Rig rig;
    rig.keys().typeAt(1.0, "l6.5 235\n");
    rig.keys().typeAt(2.0, "z");
    rig.keys().typeAt(100.0, "q");
    testing_support::runProgram();
    const std::string out = rig.out();
    const std::string shown = lineAfter(out, "Parms: Speed: 6.500, PosAngle:235, Interval:");
    ASSERT_FALSE(shown.empty()) << out;
    EXPECT_EQ(lineAfter(out, "Step Interval Time(sec): "), shown) << out;
  }
}

// K sets its result beside guider.cfg as the program was lent it: after a
// save, a second K finds the values the first one wrote; a save the lent
// file refuses is said with its reason, the session keeping the values.
class RefusingFile : public console::SetUpFile {
 public:
  guider::GuiderConfig reading;
  int orientationAsked = 0;
  const guider::GuiderConfig& config() const override { return reading; }
  bool save(int orientation, double, double, std::string&, std::string& error) override {
    orientationAsked = orientation;
    error = "the disk is full";
    return false;
  }
};

TEST_F(CalibrationValues, ASecondKFindsWhatTheFirstSaved) {
  ASSERT_TRUE(dir_.write("guider.cfg", "guide scope\n500 1\n"));
  SimConfig sim;
  sim.rotation = 12;
  sim.orientation = 3;
  Rig rig(sim);
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(600.0, "y");
  rig.keys().typeAt(601.0, "k");
  rig.keys().typeAt(1200.0, "n");
  rig.keys().typeAt(1201.0, "q");
  testing_support::runProgram();
  const std::string out = rig.out();
  const std::size_t first = out.find("Save in guider.cfg? (y/n) y\nSaved: ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.rfind("guider.cfg: 1", first), std::string::npos) << out.substr(0, first);
  const std::size_t second = out.find("Save in guider.cfg? (y/n) n", first);
  ASSERT_NE(second, std::string::npos) << out.substr(first);
  const std::size_t orientation = out.rfind("  orientation       3 ", second);
  ASSERT_NE(orientation, std::string::npos) << out.substr(first);
  ASSERT_GT(orientation, first);
  const std::string line = out.substr(orientation, out.find('\n', orientation) - orientation);
  EXPECT_NE(line.find("same as guider.cfg"), std::string::npos) << out.substr(first, second - first);
  EXPECT_NE(dir_.read("guider.cfg").find("500 3 "), std::string::npos) << dir_.read("guider.cfg");
}

TEST_F(CalibrationValues, ASaveTheLentFileRefusesIsSaidWithItsReason) {
  SimConfig sim;
  sim.rotation = 12;
  sim.orientation = 3;
  Rig rig(sim);
  RefusingFile file;
  file.reading.opened = true;
  file.reading.converted = 2;
  file.reading.focalValue = 500;
  file.reading.focalLength = 500;
  file.reading.orientationValue = 1;
  file.reading.orientation = 1;
  console::ConsoleServices services;
  services.setUpFile = &file;
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(600.0, "y");
  rig.keys().typeAt(601.0, "q");
  testing_support::runProgram(nullptr, services);
  const std::string out = rig.out();
  EXPECT_NE(out.find("Config: GuideFl(mm):500 "), std::string::npos) << out;
  EXPECT_NE(out.find("guider.cfg: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Save in guider.cfg? (y/n) y\nNot saved: the disk is full.\nThe values hold for this session only.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(file.orientationAsked, 3);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{}) << "no file written beside the lent one";
}

}  // namespace
