// What the operator types at the two prompts, L (speed and position angle)
// and S (a new guide-star position), end to end through the whole program on
// the simulated camera: empty lines, letters, huge numbers, a lone sign, the
// end of the input. Each ends in the prompt's result or a clear refusal
// that changes nothing, the rest of a refused line is dropped rather than
// taken as commands, and the program goes on to Q (or to the end of the
// input) without hanging.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console.h"
#include "tests/support/rig.h"

namespace {

using testing_support::Rig;

const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kCometPrompt = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";
const std::string kStarPrompt = "--> enter new guidestar x,y\n";
const std::string kFini = "\nfini....\n";

const std::string kParms = "Parms: Speed: 6.543, PosAngle:235, Interval:55 secs.\n";
const std::string kNotANumber = "--> not a number, comet parms unchanged.\n";
const std::string kOutOfRange = "--> number out of range, comet parms unchanged.\n";
const std::string kNoSpeed = "--> speed must be above 0, comet parms unchanged.\n";
const std::string kTooSlow = "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n";
const std::string kNoParmsYet = "--> no comet parms yet, enter them with L first.\n";

const std::string kStarTaken = "new guidestar entered. x:10. y:20.\n";
const std::string kStarNotANumber = "--> not a number, guidestar unchanged.\n";
const std::string kOffTheChip = "--> x must be 0-191 and y 0-164, guidestar unchanged.\n";

// The simulated camera wakes with its reference on the guide star.
const std::string kStartingStar = "Guidestar at X:96, Y:82\n";

// Longest any of these sessions may take on the virtual clock: start-up,
// a few short commands and the shut-down, a few seconds each at most.
constexpr double kSessionBound = 30.0;

// The text after the first `prompt` up to the next command line.
std::string afterPrompt(const std::string& out, const std::string& prompt) {
  std::size_t at = out.find(prompt);
  if (at == std::string::npos) return "(no prompt)";
  at += prompt.size();
  std::size_t end = out.find(kCommandLine, at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What the command after the prompt's command printed.
std::string nextCommand(const std::string& out, const std::string& prompt) {
  std::size_t at = out.find(prompt);
  if (at == std::string::npos) return "(no prompt)";
  at = out.find(kCommandLine, at);
  if (at == std::string::npos) return "(no command line)";
  at += kCommandLine.size();
  std::size_t end = out.find(kCommandLine, at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Entry {
  const char* name;
  const char* typed;    // what follows the key
  std::string result;   // what the prompt ends in
  bool taken;           // whether the entry changed anything
  bool inputEnds;       // the typed text is the end of the input
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

// ---- L ------------------------------------------------------------------------------------

class CometEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(CometEntry, EndsInTheParmsLineOrAClearRefusal) {
  const Entry& e = GetParam();
  Rig rig;
  // Z afterwards shows whether the entry was taken: a run starts (and ends
  // at once on the Q typed ahead), or it is refused for want of parms.
  rig.keys().type(std::string("L") + e.typed + (e.inputEnds ? "" : "ZQ"));
  EXPECT_EQ(runZorvath(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kCometPrompt), e.result);
  if (e.inputEnds) {
    EXPECT_EQ(out.substr(out.size() - kFini.size()), kFini);
  } else if (e.taken) {
    EXPECT_NE(nextCommand(out, kCometPrompt).find("Position Angle:235, Quadrant:"), std::string::npos)
        << nextCommand(out, kCometPrompt);
  } else {
    EXPECT_EQ(nextCommand(out, kCometPrompt), kNoParmsYet);
  }
  EXPECT_LE(rig.clock().now(), kSessionBound);
}

INSTANTIATE_TEST_SUITE_P(
    , CometEntry,
    ::testing::Values(
        Entry{"OneLine", "6.543 235\n", kParms, true, false},
        Entry{"EmptyLinesFirst", "\n\n\n6.543 235\n", kParms, true, false},
        Entry{"TwoLinesWithEmptyOnesBetween", "6.543\n\n\t\n235\n", kParms, true, false},
        Entry{"LeadingZerosAndSigns", "+0006.543 +235\n", kParms, true, false},
        Entry{"Letters", "abc\n", kNotANumber, false, false},
        Entry{"LettersForTheAngle", "6.543 abc\n", kNotANumber, false, false},
        Entry{"CommaForThePoint", "6,543 235\n", kNotANumber, false, false},
        Entry{"LoneMinus", "-\n", kNotANumber, false, false},
        Entry{"LonePlusThenNumbers", "+ 6.543 235\n", kNotANumber, false, false},
        Entry{"LoneSignForTheAngle", "6.543 -\n", kNotANumber, false, false},
        Entry{"LonePoint", ".\n", kNotANumber, false, false},
        Entry{"SpeedBeyondFloat", "1e39 235\n", kOutOfRange, false, false},
        Entry{"AngleBeyond16Bits", "6.543 32768\n", kOutOfRange, false, false},
        Entry{"AngleOfTwentyDigits", "6.543 99999999999999999999\n", kOutOfRange, false, false},
        Entry{"NegativeAngleOfTwentyDigits", "6.543 -99999999999999999999\n", kOutOfRange, false, false},
        Entry{"ZeroSpeed", "0 235\n", kNoSpeed, false, false},
        Entry{"NegativeSpeed", "-6.543 235\n", kNoSpeed, false, false},
        Entry{"SpeedTooSmallForFloat", "1e-50 235\n", kNoSpeed, false, false},
        Entry{"SpeedTooSlowToStep", "0.001 235\n", kTooSlow, false, false},
        // The end of the input, before anything or half-way: nothing is
        // said, nothing changes, and the program ends as with Q.
        Entry{"EndOfInput", "", "", false, true},
        Entry{"EndOfInputAfterEmptyLines", "\n\n", "", false, true},
        Entry{"EndOfInputAfterTheSpeed", "6.543", "", false, true},
        Entry{"EndOfInputAfterTheSpeedsLine", "6.543\n", "", false, true}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// ---- S ------------------------------------------------------------------------------------

class StarEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(StarEntry, EndsInTheNewPositionOrAClearRefusal) {
  const Entry& e = GetParam();
  Rig rig;
  // G afterwards reads the camera's reference: the entered one, or the one
  // it woke with.
  rig.keys().type(std::string("S") + e.typed + (e.inputEnds ? "" : "GQ"));
  EXPECT_EQ(runZorvath(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kStarPrompt), e.result);
  if (e.inputEnds) {
    EXPECT_EQ(out.substr(out.size() - kFini.size()), kFini);
  } else {
    EXPECT_EQ(nextCommand(out, kStarPrompt), e.taken ? "Guidestar at X:10, Y:20\n" : kStartingStar);
  }
  EXPECT_LE(rig.clock().now(), kSessionBound);
}

INSTANTIATE_TEST_SUITE_P(
    , StarEntry,
    ::testing::Values(Entry{"OneLine", "10 20\n", kStarTaken, true, false},
                      Entry{"EmptyLinesBetween", "\n\n10\n\n20\n", kStarTaken, true, false},
                      Entry{"Letters", "x y\n", kStarNotANumber, false, false},
                      Entry{"LettersForY", "10 y\n", kStarNotANumber, false, false},
                      Entry{"Fraction", "10.5 20\n", kStarNotANumber, false, false},
                      Entry{"LoneMinus", "-\n", kStarNotANumber, false, false},
                      Entry{"LonePlusForY", "10 +\n", kStarNotANumber, false, false},
                      Entry{"BeyondTheLastColumn", "192 20\n", kOffTheChip, false, false},
                      Entry{"BeyondTheLastLine", "10 165\n", kOffTheChip, false, false},
                      Entry{"Negative", "-1 20\n", kOffTheChip, false, false},
                      Entry{"TwentyDigits", "99999999999999999999 20\n", kOffTheChip, false, false},
                      Entry{"NegativeTwentyDigits", "10 -99999999999999999999\n", kOffTheChip, false, false},
                      Entry{"EndOfInput", "", "", false, true},
                      Entry{"EndOfInputAfterX", "10", "", false, true},
                      Entry{"EndOfInputAfterXsLine", "10\n\n", "", false, true}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// ---- what a refused entry leaves ------------------------------------------------------------------

TEST(OperatorInput, TheRestOfARefusedLineIsDroppedNotTakenAsCommands) {
  // "q" inside the refused lines would end the program, and "z" start a
  // run, were they read as keys; G after each shows the loop carries on.
  Rig rig;
  rig.keys().type("Lxyz q z\nGSabc q\nGQ");
  EXPECT_EQ(runZorvath(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kCometPrompt), kNotANumber);
  EXPECT_EQ(nextCommand(out, kCometPrompt), kStartingStar);
  EXPECT_EQ(afterPrompt(out, kStarPrompt), kStarNotANumber);
  EXPECT_EQ(nextCommand(out, kStarPrompt), kStartingStar);
  EXPECT_EQ(out.find("Comet Tracking"), std::string::npos);
}

TEST(OperatorInput, ARefusedEntryKeepsWhatTheGoodOneBeforeItSet) {
  // A good L, a refused one, Z: the run steps by the good one. A good S, a
  // refused one, R: home is still the good one.
  Rig rig;
  rig.keys().type("L6.543 235\nL0 90\nZQ");
  EXPECT_EQ(runZorvath(), 0);
  EXPECT_NE(rig.out().find(kNoSpeed), std::string::npos);
  EXPECT_NE(rig.out().find("Position Angle:235, Quadrant:"), std::string::npos) << rig.out();

  Rig again;
  again.keys().type("S10 20\nS300 20\nRGQ");
  EXPECT_EQ(runZorvath(), 0);
  EXPECT_NE(again.out().find(kOffTheChip), std::string::npos);
  EXPECT_EQ(again.out().find("new guidestar entered. x:300"), std::string::npos);
  // R wrote home back and G read it: 10, 20.
  EXPECT_NE(again.out().find("Guidestar at X:10, Y:20\n"), std::string::npos);
}

TEST(OperatorInput, WhatATakenLineLeavesWaitsForTheNextPrompt) {
  // The formatted reads take what they need and leave the rest of the line
  // for the next one, as the C run time's stdin did: a third number typed
  // at L is the x of the next S, whose y then comes from its own line.
  Rig rig;
  rig.keys().type("L6.543 235 10\nS20\nGQ");
  EXPECT_EQ(runZorvath(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kCometPrompt), kParms);
  EXPECT_EQ(afterPrompt(out, kStarPrompt), kStarTaken);
  EXPECT_EQ(nextCommand(out, kStarPrompt), "Guidestar at X:10, Y:20\n");
}

}  // namespace
