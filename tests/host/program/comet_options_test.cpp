// A comet's motion from the command line: ephemeris rates turned into speed
// and position angle, SPEED,PA taken as given, what is refused, and the
// built program refusing a bad comet with status 2 before anything starts.
#include "host/program/comet_options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/program/host_options.h"
#include "motion/motion.h"
#include "tests/support/programs.h"
#include "tests/support/program_in_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/host_args.h"

namespace {

struct Rates {
  const char* text;
  double speed;  // arcsec/min
  double angle;  // degrees, to 0.01
};

TEST(CometRates, BecomeSpeedAndPositionAngle) {
  const Rates cases[] = {
      {"0,6/min", 6.0, 0},        // north
      {"0,+6/min", 6.0, 0},
      {"+6,0/min", 6.0, 90},      // east
      {"0,-6/min", 6.0, 180},     // south
      {"-6,0/min", 6.0, 270},     // west
      {"-3,-3/min", 4.2426407, 225},  // south-west
      {"3,-3/m", 4.2426407, 135},
      {"-3,3/MIN", 4.2426407, 315},
      {"0,360/hr", 6.0, 0},       // per hour: 360 "/hr is 6 "/min
      {"216,-288/h", 6.0, 143.13},  // 3-4-5: atan2(3, -4)
      {"0,60/HOUR", 1.0, 0},
      {"6,0/m", 6.0, 90},
      {" 1.5 , -2 /Min", 2.5, 143.13},
      {"-0.01,6/min", 6.0000083, 359.90},  // just west of north
      {"0.5,0.5/min", 0.7071068, 45},
      {"1,1000/min", 1000.0005, 0.06},  // the fraction is kept
      {"-6.5,0.11/min", 6.5009307, 270.97},
  };
  for (const Rates& c : cases) {
    SCOPED_TRACE(c.text);
    motion::Motion m;
    std::string error;
    ASSERT_TRUE(host::parseCometRates(c.text, m, error)) << error;
    EXPECT_NEAR(m.speed, c.speed, 1e-5 * c.speed);
    EXPECT_NEAR(m.positionAngle, c.angle, 0.005);
  }
}

struct Bad {
  const char* text;
  const char* message;  // part of the error
};

TEST(CometRates, RefusedInputs) {
  const Bad cases[] = {
      {"", "two numbers"},          {"6", "two numbers"},
      {"6,", "two numbers"},        {",6", "two numbers"},
      {"6;0", "two numbers"},       {"6,0,1", "two numbers"},
      {"6 0", "two numbers"},       {"east,north", "two numbers"},
      {"6x,0", "two numbers"},      {"1e999,0", "two numbers"},
      {"0,0/min", "both 0"},        {"0,0/hr", "both 0"},
      {"-0,0.0/min", "both 0"},     {"nan,1/min", "finite"},
      {"1,inf/hr", "finite"},       {"6,0/sec", "unknown unit /sec"},
      {"6,0/", "unknown unit /"},   {"6,0/min/hr", "unknown unit /min/hr"},
      {"6,0/ min", "unknown unit"}, {"1e300,1e300/min", "too large"},
      {"1e-50,0/min", "both 0"},  // below the smallest speed a float holds
      // Without its unit a rate is too easily 60 times off: refused.
      {"0,6", "needs the rates' unit: RA,DEC/min or RA,DEC/hr"},
      {"-180,-180", "needs the rates' unit"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    motion::Motion m;
    std::string error;
    EXPECT_FALSE(host::parseCometRates(c.text, m, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(CometSpeedAngle, TakenAsLTakesThem) {
  const Rates cases[] = {
      {"6.543,235", 6.543, 235}, {"0.1,0", 0.1, 0},      {"1, 90", 1.0, 90},
      {"2.5,360", 2.5, 360},     {"6.543,-90", 6.543, -90}, {"6.543,595", 6.543, 595},
      {"1,32767", 1.0, 32767},   {"1,-32768", 1.0, -32768}, {"1e-3,10", 0.001, 10},
      {"6.5,235.6", 6.5, 235.6},  // the fraction is kept
  };
  for (const Rates& c : cases) {
    SCOPED_TRACE(c.text);
    motion::Motion m;
    std::string error;
    ASSERT_TRUE(host::parseCometSpeedAngle(c.text, m, error)) << error;
    EXPECT_EQ(m.speed, static_cast<float>(c.speed));
    EXPECT_NEAR(m.positionAngle, c.angle, 0.005);
  }
  const Bad refused[] = {
      {"", "two numbers"},          {"6.543", "two numbers"},       {"6.543 235", "two numbers"},
      {"6.543,235/min", "two numbers"}, {"0,235", "above 0"},       {"-1,235", "above 0"},
      {"nan,235", "above 0"},       {"inf,235", "above 0"},         {"1e39,235", "above 0"},
      {"6,32768", "degrees from"},   {"6,nan", "degrees from"},
      {"6,-inf", "degrees from"},
  };
  for (const Bad& c : refused) {
    SCOPED_TRACE(c.text);
    motion::Motion m;
    std::string error;
    EXPECT_FALSE(host::parseCometSpeedAngle(c.text, m, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

bool parse(std::vector<std::string> args, host::HostOptions& o, std::string& error) {
  return testing_support::parseArgs(std::move(args), o, error);
}

TEST(CometOptions, FillTheStartUpComet) {
  host::HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({}, o, error));
  EXPECT_FALSE(o.comet);

  ASSERT_TRUE(parse({"--comet", "6.543,235", "--time-scale", "10"}, o, error)) << error;
  ASSERT_TRUE(o.comet);
  EXPECT_EQ(o.comet->speed, 6.543f);
  EXPECT_EQ(o.comet->positionAngle, 235);

  host::HostOptions r;
  ASSERT_TRUE(parse({"--comet-rates", "-180,-180/hr"}, r, error)) << error;
  ASSERT_TRUE(r.comet);
  EXPECT_NEAR(r.comet->speed, 4.2426407, 1e-5);
  EXPECT_EQ(r.comet->positionAngle, 225);

  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"--comet"}, "--comet needs SPEED,PA"},
      {{"--comet-rates", ""}, "--comet-rates needs RA,DEC/min or RA,DEC/hr"},
      {{"--comet-rates", "1,2"}, "--comet-rates 1,2: needs the rates' unit"},
      {{"--comet", "0,90"}, "--comet 0,90: the speed must be"},
      {{"--comet-rates", "1,2/sec"}, "--comet-rates 1,2/sec: unknown unit /sec"},
      {{"--comet", "1,2", "--comet-rates", "1,2/min"}, "give the comet once"},
      {{"--comet", "1,2", "--comet", "1,2"}, "give the comet once"},
      {{"--snap", "f.pgm", "--comet", "1,2"}, "not --snap"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[0]);
    host::HostOptions p;
    EXPECT_FALSE(parse(c.args, p, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The built program in a folder of its own, with `keys` as its input.
class CometProgram : public testing_support::ProgramInFolder {
 protected:
  CometProgram() : ProgramInFolder("comet") { onTheVirtualClock(); }
};

TEST_F(CometProgram, BadCometEndsWithStatus2BeforeAnythingStarts) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--comet 6", "zorvath: --comet 6: needs two numbers"},
      {"--comet 0,235", "zorvath: --comet 0,235: the speed must be a finite number above 0\n"},
      {"--comet-rates nan,1/min", "zorvath: --comet-rates nan,1/min: the rates must be finite"},
      {"--comet-rates 6,0", "zorvath: --comet-rates 6,0: needs the rates' unit: RA,DEC/min or RA,DEC/hr"},
      {"--comet-rates 0,0/hr", "zorvath: --comet-rates 0,0/hr: the rates are both 0"},
      {"--comet-rates 6,0/s", "zorvath: --comet-rates 6,0/s: unknown unit /s"},
      {"--comet 6,90 --comet-rates 6,0/min", "zorvath: give the comet once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args, "Q"), 2);
    EXPECT_EQ(file("err").rfind(c.message, 0), 0u) << file("err");
    EXPECT_EQ(file("out"), "");  // no screen clear, no banner
  }
}

TEST_F(CometProgram, StartsWithTheCometEnteredForAScriptedSession) {
  ASSERT_TRUE(dir_.write("guider.cfg", "80 mm finder\n500 1\n"));
  EXPECT_EQ(run("--comet-rates -180,-180/hr", "Q"), 0) << file("err");
  EXPECT_NE(file("out").find(" OK, now in guider mode, select command\n"
                             "Parms: Speed: 4.243, PosAngle:225, Interval:121 secs.\n"
                             "Commands: "),
            std::string::npos)
      << file("out");
}

}  // namespace
