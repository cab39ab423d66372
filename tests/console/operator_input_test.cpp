// What the operator types at the two prompts, L (speed and position angle)
// and S (a new guide-star position), end to end through the whole program on
// the simulated camera: empty lines, letters, huge numbers, a lone sign, the
// end of the input. Each ends in the prompt's result or a clear refusal
// that changes nothing, the rest of the entry's line is dropped rather than
// taken as commands or as the next prompt's answer, and the program goes on
// to Q (or to the end of the input) without hanging.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"

namespace {

using testing_support::Rig;

const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kCometPrompt = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";
const std::string kStarPrompt = "--> enter new guidestar x,y\n";
const std::string kFini = "\nfini....\n";

// guider.cfg here: 500 mm, 6.068"/px.
const std::string kParms = "Parms: Speed: 6.543, PosAngle:235, Interval:68 secs.\n";
const std::string kNotANumber = "--> not a number, comet parms unchanged.\n";
const std::string kOutOfRange = "--> number out of range, comet parms unchanged.\n";
const std::string kNoSpeed = "--> speed must be above 0, comet parms unchanged.\n";
const std::string kNothing = "--> nothing entered, comet parms unchanged.\n";
const std::string kTooLong = "--> line longer than 4096 characters, comet parms unchanged.\n";
const std::string kTooSlow = "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n";
const std::string kNoParmsYet = "--> no comet parms yet, enter them with L first.\n";

const std::string kStarTaken = "new guidestar entered. x:10. y:20.\n";
const std::string kTooManyL = "--> more than two numbers, comet parms unchanged.\n";
const std::string kTooManyS = "--> more than two numbers, guidestar unchanged.\n";
const std::string kStarNotANumber = "--> not a number, guidestar unchanged.\n";
const std::string kStarNothing = "--> nothing entered, guidestar unchanged.\n";
const std::string kOffTheChip = "--> x must be 0-191 and y 0-164, guidestar unchanged.\n";
const std::string kWholePixels = "--> whole pixels, 0-191 and 0-164, guidestar unchanged.\n";

// What a prompt asks for once the first number's line has ended.
const std::string kAnglePrompt = "--> and the position angle (degrees):\n";
const std::string kYPrompt = "--> and y:\n";
const std::string kTypeItAs = "--> type it as 6.543 235\n";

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
  EXPECT_EQ(testing_support::runProgram(), 0);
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
        // Enter on an empty line leaves L; numbers on a later line are
        // no longer its answer.
        Entry{"EmptyLine", "\n", kNothing, false, false},
        Entry{"BlanksOnly", "  \t\n", kNothing, false, false},
        Entry{"CtrlD", "\x04", kNothing, false, false},
        Entry{"CtrlDAfterTheSpeed", "6.543\x04", kNothing, false, false},
        Entry{"CommaBetween", "6.543,235\n", kParms, true, false},
        Entry{"TabBetween", "6.543\t235\n", kParms, true, false},
        // Numbers too many: which two were meant? None is taken, and none
        // is left for a later prompt.
        Entry{"MoreNumbersRefused", "6.543 235 100 80\n", kTooManyL, false, false},
        // The angle on a later line: each line awaited for it is asked for,
        // and the key after the entry is a command again (Z here).
        Entry{"SpeedThenEnter", "6.543\n235\n", kAnglePrompt + kParms, true, false},
        Entry{"TwoLinesWithEmptyOnesBetween", "6.543\n\n\t\n235\n", kAnglePrompt + kAnglePrompt + kAnglePrompt + kParms,
              true, false},
        // A decimal comma, followed by a blank and the angle.
        Entry{"DecimalComma", "6,543 235\n", kParms, true, false},
        Entry{"DecimalCommaAndATab", "6,543\t235\n", kParms, true, false},
        Entry{"DecimalCommasInBoth", "6,543 235,4\n", kParms, true, false},
        // Decimal commas or separators? Refused, with the form to use.
        Entry{"CommasThatCannotBeTold", "6,5,235\n", kTypeItAs, false, false},
        Entry{"CommasThatCannotBeToldAtTheEnd", "6,5,\n", kTypeItAs, false, false},
        Entry{"LeadingZerosAndSigns", "+0006.543 +235\n", kParms, true, false},
        Entry{"Letters", "abc\n", kNotANumber, false, false},
        Entry{"LettersForTheAngle", "6.543 abc\n", kNotANumber, false, false},
        Entry{"TwoCommas", "6.543,,235\n", kNotANumber, false, false},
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
        Entry{"EndOfInputAfterEmptyLines", "\n\n", kNothing, false, true},
        Entry{"EndOfInputAfterTheSpeed", "6.543", "", false, true},
        Entry{"EndOfInputAfterTheSpeedsLine", "6.543\n", "", false, true},
        // The input goes on past the speed's line: the angle is asked for.
        Entry{"EndOfInputAfterTheSpeedAndAnEmptyLine", "6.543\n\n", kAnglePrompt, false, true}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// ---- S ------------------------------------------------------------------------------------

class StarEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(StarEntry, EndsInTheNewPositionOrAClearRefusal) {
  const Entry& e = GetParam();
  Rig rig;
  // G afterwards reads the camera's reference: the entered one, or the one
  // it woke with.
  rig.keys().type(std::string("S") + e.typed + (e.inputEnds ? "" : "GQ"));
  EXPECT_EQ(testing_support::runProgram(), 0);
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
                      Entry{"XThenEnter", "10\n20\n", kYPrompt + kStarTaken, true, false},
                      Entry{"EmptyLinesBetween", "10\n\n20\n", kYPrompt + kYPrompt + kStarTaken, true, false},
                      Entry{"CommaBetween", "10,20\n", kStarTaken, true, false},
                      Entry{"MoreNumbersRefused", "10 20 100 80\n", kTooManyS, false, false},
                      Entry{"EmptyLine", "\n", kStarNothing, false, false},
                      Entry{"CtrlD", "\x04", kStarNothing, false, false},
                      Entry{"CtrlDAfterX", "10\x04", kStarNothing, false, false},
                      Entry{"TwoCommas", "10,,20\n", kStarNotANumber, false, false},
                      Entry{"Letters", "x y\n", kStarNotANumber, false, false},
                      Entry{"LettersForY", "10 y\n", kStarNotANumber, false, false},
                      Entry{"Fraction", "10.5 20\n", kWholePixels, false, false},
                      Entry{"FractionsWithAComma", "100.7,80.2\n", kWholePixels, false, false},
                      Entry{"FractionForY", "10 20.5\n", kWholePixels, false, false},
                      // S's comma is a separator, never a decimal comma.
                      Entry{"CommasStaySeparators", "10,20\n", kStarTaken, true, false},
                      Entry{"CommasAndANumberTooMany", "10,20,30\n", kTooManyS, false, false},
                      Entry{"LoneMinus", "-\n", kStarNotANumber, false, false},
                      Entry{"LonePlusForY", "10 +\n", kStarNotANumber, false, false},
                      Entry{"BeyondTheLastColumn", "192 20\n", kOffTheChip, false, false},
                      Entry{"BeyondTheLastLine", "10 165\n", kOffTheChip, false, false},
                      Entry{"Negative", "-1 20\n", kOffTheChip, false, false},
                      Entry{"TwentyDigits", "99999999999999999999 20\n", kOffTheChip, false, false},
                      Entry{"NegativeTwentyDigits", "10 -99999999999999999999\n", kOffTheChip, false, false},
                      Entry{"EndOfInput", "", "", false, true},
                      Entry{"EndOfInputAfterX", "10", "", false, true},
                      Entry{"EndOfInputAfterXsLine", "10\n\n", kYPrompt, false, true}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

// ---- what a refused entry leaves ------------------------------------------------------------------

TEST(OperatorInput, TheRestOfARefusedLineIsDroppedNotTakenAsCommands) {
  // "q" inside the refused lines would end the program, and "z" start a
  // run, were they read as keys; G after each shows the loop carries on.
  Rig rig;
  rig.keys().type("Lxyz q z\nGSabc q\nGQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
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
  EXPECT_EQ(testing_support::runProgram(), 0);
  EXPECT_NE(rig.out().find(kNoSpeed), std::string::npos);
  EXPECT_NE(rig.out().find("Position Angle:235, Quadrant:"), std::string::npos) << rig.out();

  Rig again;
  again.keys().type("S10 20\nS300 20\nRGQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  EXPECT_NE(again.out().find(kOffTheChip), std::string::npos);
  EXPECT_EQ(again.out().find("new guidestar entered. x:300"), std::string::npos);
  // R wrote home back and G read it: 10, 20.
  EXPECT_NE(again.out().find("Guidestar at X:10, Y:20\n"), std::string::npos);
}

// ---- nothing carries into the next prompt -----------------------------------------------------

struct Carry {
  const char* name;
  char key;             // L or S
  std::string typed;    // the prompt's line(s)
  std::string result;   // what that prompt ends in
};

void PrintTo(const Carry& c, std::ostream* os) { *os << c.name; }

class OneEntryOneLine : public ::testing::TestWithParam<Carry> {};

// After the entry, an L and an S with lines of their own: each takes its
// own numbers, whatever the entry before it left on its line, and G shows
// what the camera was sent.
TEST_P(OneEntryOneLine, SetsWhatItsLineSaysAndNothingCarriesIntoTheNextPrompt) {
  const Carry& c = GetParam();
  Rig rig;
  rig.keys().type(std::string(1, c.key) + c.typed + "L1 90\nS30 40\nGQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.out();
  const std::string& prompt = c.key == 'L' ? kCometPrompt : kStarPrompt;
  EXPECT_EQ(afterPrompt(out, prompt), c.result);
  // The prompts that follow, in order, each with its own result.
  std::size_t at = out.find(prompt);
  ASSERT_NE(at, std::string::npos);
  const std::string rest = out.substr(out.find(kCommandLine, at));
  EXPECT_EQ(afterPrompt(rest, kCometPrompt), "Parms: Speed: 1.000, PosAngle: 90, Interval:364 secs.\n");
  EXPECT_EQ(afterPrompt(rest, kStarPrompt), "new guidestar entered. x:30. y:40.\n");
  EXPECT_NE(rest.find("Guidestar at X:30, Y:40\n"), std::string::npos) << rest;
}

const std::string kParms65 = "Parms: Speed: 6.500, PosAngle:235, Interval:68 secs.\n";

INSTANTIATE_TEST_SUITE_P(
    , OneEntryOneLine,
    ::testing::Values(
        // The fraction is kept for the plan (fold 35.7), the whole degrees shown.
        Carry{"LWithAFractionOfTheAngle", 'L', "6.5 235.7\n", kParms65},
        Carry{"LWithFourNumbers", 'L', "6.5 235 100 80\n", kTooManyL},
        Carry{"LWithAComma", 'L', "6.5,235\n", kParms65},
        Carry{"LWithACommaAndBlanks", 'L', "6.5 , 235 ,\n", kParms65},
        Carry{"LWithATab", 'L', "6.5\t235\n", kParms65},
        Carry{"LOnTwoLines", 'L', "6.5\n235\n", kAnglePrompt + kParms65},
        Carry{"LOnTwoLinesWithARest", 'L', "6.5\n235 100 80\n", kAnglePrompt + kTooManyL},
        Carry{"LWithTheCommaAtTheLineEnd", 'L', "6.5,\n235\n", kAnglePrompt + kParms65},
        Carry{"LWithADecimalComma", 'L', "6,5 235\n", kParms65},
        Carry{"LWithDecimalCommas", 'L', "6,5 235,7\n", kParms65},  // fold 34.3
        Carry{"LWithDecimalCommasAndARest", 'L', "6,5 235,7 100\n", kTooManyL},
        // No blank and number after it: the comma separates, and the Parms
        // line shows what was taken.
        Carry{"LWithACommaBetweenDigitsAlone", 'L', "6,5\n", "Parms: Speed: 6.000, PosAngle:  5, Interval:61 secs.\n"},
        Carry{"LWithCommasThatCannotBeTold", 'L', "6,5,235 100\n", kTypeItAs},
        Carry{"LEmptyLine", 'L', "\n", kNothing},
        Carry{"LRefusedWithARest", 'L', "6.5 x 100 80\n", kNotANumber},
        Carry{"LOutOfRangeWithARest", 'L', "6.5 40000 100 80\n", kTooManyL},
        Carry{"SWithAComma", 'S', "10,20\n", kStarTaken},
        Carry{"SWithFourNumbers", 'S', "10 20 100 80\n", kTooManyS},
        Carry{"SWithATab", 'S', "10\t20\n", kStarTaken},
        Carry{"SOnTwoLines", 'S', "10\n20\n", kYPrompt + kStarTaken},
        Carry{"SOnTwoLinesWithARest", 'S', "10\n20 5\n", kYPrompt + kTooManyS},
        Carry{"SWithFractions", 'S', "100.7,80.2\n", kWholePixels},
        Carry{"SWithACommaRest", 'S', "10,20,30\n", kTooManyS},
        Carry{"SEmptyLine", 'S', "\n", kStarNothing},
        Carry{"SOffTheChipWithARest", 'S', "300 20 1 2\n", kTooManyS}),
    [](const ::testing::TestParamInfo<Carry>& info) { return std::string(info.param.name); });

TEST(OperatorInput, AfterAnEmptyFirstLineTheNextLinesAreNoAnswer) {
  // Enter leaves the prompt; the numbers typed after it are keys without a
  // command, and nothing is set.
  Rig rig;
  rig.keys().type("L\n\n6.543 235\nS\n10 20\nGZQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kCometPrompt), kNothing);
  EXPECT_EQ(afterPrompt(out, kStarPrompt), kStarNothing);
  EXPECT_EQ(out.find("Parms:"), std::string::npos) << out;
  EXPECT_EQ(out.find("new guidestar entered"), std::string::npos) << out;
  EXPECT_NE(out.find(kStartingStar), std::string::npos) << out;
  EXPECT_NE(out.find(kNoParmsYet), std::string::npos) << out;
}

TEST(OperatorInput, ATenMegabyteLineAtLIsRefusedOnceAndTheProgramGoesOn) {
  // Numbers at both ends, so that no cut of the line reads as an entry.
  Rig rig;
  rig.keys().type("L6.5 2" + std::string(10u << 20, '3') + " 100\nZQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.out();
  EXPECT_EQ(afterPrompt(out, kCometPrompt), kTooLong);
  EXPECT_EQ(nextCommand(out, kCometPrompt), kNoParmsYet);
  EXPECT_LT(rig.machine().console().bufferedBytes(), std::size_t{16} << 20);
}

}  // namespace
