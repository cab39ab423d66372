// The text console's input: keys as the program reads them (Ctrl-C as a
// break request; the terminal's key sequences are host/terminal/terminal.h's, tested
// with it), and the formatted reads that take whole lines of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "tests/support/console_doubles.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace {

std::vector<int> allKeys() {
  std::vector<int> codes;
  for (int k = pc::getKey(); k != pc::kEndOfInput; k = pc::getKey()) codes.push_back(k);
  return codes;
}

TEST(ConsoleKeys, WithoutAKeyDecoderEveryByteIsAKeyOfItsOwn) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.machine().console().setKeyDecoder(nullptr);  // the rig gives the terminal's
  rig.keys().type("a\x1b[Aq");
  EXPECT_EQ(allKeys(), (std::vector<int>{'a', 27, '[', 'A', 'q'}));
}

int gBreaks = 0;
int resumeAfterBreak() {
  ++gBreaks;
  return 1;  // any answer but 0 resumes the program
}

TEST(ConsoleKeys, CtrlCIsABreakRequestNotAKey) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  gBreaks = 0;
  pc::setBreakHook(resumeAfterBreak);
  rig.keys().type("a\x03" "b");
  EXPECT_EQ(allKeys(), (std::vector<int>{'a', 'b'}));
  EXPECT_EQ(gBreaks, 1);
}

TEST(ConsoleKeysDeathTest, CtrlCWithoutAHandlerEndsTheProgramWithZero) {
  EXPECT_EXIT(
      {
        Rig rig(static_cast<pc::FarEnd*>(nullptr));
        rig.keys().type("\x03" "x");
        pc::getKey();
        std::_Exit(7);  // not reached: the break ended the program
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleKeys, KeyHitAndGetKeyFollowTheProcessClock) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().typeAt(2.5, "x");
  EXPECT_FALSE(pc::keyHit());
  pc::sleepSeconds(1.0);
  EXPECT_FALSE(pc::keyHit());
  EXPECT_EQ(pc::getKey(), 'x');  // waits for it
  EXPECT_EQ(pc::processSeconds(), 2.5);
  EXPECT_FALSE(pc::keyHit());
  EXPECT_EQ(pc::getKey(), pc::kEndOfInput);
}

// ---- formatted reads ------------------------------------------------------------------

TEST(ConsoleLines, NumbersAreReadAcrossLinesAndAFailureLeavesTheText) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("\n   42\n-7\t3.25\nabc 9\n5\n");
  long i = 0;
  float f = 0;
  EXPECT_TRUE(pc::scanInt(i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(pc::scanInt(i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(pc::scanFloat(f));
  EXPECT_FLOAT_EQ(f, 3.25f);
  i = 99;
  EXPECT_FALSE(pc::scanInt(i));  // "abc" is no number
  EXPECT_EQ(i, 99);
  EXPECT_FALSE(pc::scanFloat(f));  // and is still there
  EXPECT_FALSE(pc::inputEnded());
  pc::discardLine();  // drops "abc 9"
  EXPECT_TRUE(pc::scanInt(i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(pc::scanInt(i));
  EXPECT_TRUE(pc::inputEnded());
}

TEST(ConsoleLines, DiscardLineDropsOnlyTheRestOfTheCurrentLine) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("1 2 3\n4 5\n");
  long i = 0;
  ASSERT_TRUE(pc::scanInt(i));
  pc::discardLine();
  ASSERT_TRUE(pc::scanInt(i));
  EXPECT_EQ(i, 4);
  ASSERT_TRUE(pc::scanInt(i));
  EXPECT_EQ(i, 5);
}

TEST(ConsoleLines, FloatFormsAsPercentF) {
  const struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {{"6.5", true, 6.5f}, {"-2.", true, -2.0f}, {".5", true, 0.5f},
               {"+4", true, 4.0f},   {"1e3", true, 1000.0f}, {"2.5E-1", true, 0.25f},
               {"7e", true, 7.0f},   {".", false, 0},       {"-", false, 0},
               {"x1", false, 0}};
  for (const auto& c : cases) {
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(std::string(c.text) + "\n");
    float f = -123.0f;
    EXPECT_EQ(pc::scanFloat(f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(f, c.value) << c.text;
    }
  }
}

// ---- entries: what a prompt reads ------------------------------------------------------

struct EntryCase {
  const char* name;
  std::string typed;
  bool ok;                   // both numbers read
  double first, second;      // their values
  pc::ReadFailure failure;   // why not, otherwise
};

class TwoNumberEntry : public ::testing::TestWithParam<EntryCase> {};

// A float and an integer as L reads them; the next line must come through
// untouched whatever the entry left.
TEST_P(TwoNumberEntry, ReadsItsNumbersAndDropsTheRestOfItsLastLine) {
  const EntryCase& c = GetParam();
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type(c.typed + "77 88\n");
  float f = -1;
  long i = -1;
  pc::beginEntry();
  bool ok = pc::scanFloat(f) && pc::scanInt(i);
  pc::ReadFailure why = pc::readFailure();
  pc::endEntry();
  EXPECT_EQ(ok, c.ok);
  if (c.ok) {
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.first));
    EXPECT_EQ(i, static_cast<long>(c.second));
  } else {
    EXPECT_EQ(why, c.failure);
  }
  // The next entry starts on the next line.
  pc::beginEntry();
  long a = 0, b = 0;
  EXPECT_TRUE(pc::scanInt(a) && pc::scanInt(b));
  pc::endEntry();
  EXPECT_EQ(a, 77);
  EXPECT_EQ(b, 88);
}

using pc::ReadFailure;
INSTANTIATE_TEST_SUITE_P(
    Entries, TwoNumberEntry,
    ::testing::Values(
        EntryCase{"Blank", "6.5 235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"Tab", "6.5\t235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"Comma", "6.5,235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CommaWithBlanks", " 6.5 ,\t235 \n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CommaEndsTheFirstLine", "6.5,\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"TwoLines", "6.5\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"EmptyLineAfterTheFirstNumber", "6.5\n\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CarriageReturns", "6.5 235\r\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"FractionWhereAWholeNumberIsWanted", "6.5 235.7\n", false, 0, 0, ReadFailure::kNotWhole},
        EntryCase{"NumbersTooManyDropped", "6.5 235 100 80\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"LeftoverOnTheSecondLineDropped", "6.5\n235 100 80\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"DecimalCommaIsASeparator", "6,5 235\n", true, 6, 5, ReadFailure::kNone},
        EntryCase{"EmptyLine", "\n", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"BlanksOnly", " \t \r\n", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlD", "\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlDAfterTheFirstNumber", "6.5\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlDOnTheSecondLine", "6.5\n\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"TwoCommas", "6.5,,235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"LeadingComma", ",6.5 235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"Letters", "abc 6.5 235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"LineOfTheLongestLength", std::string(pc::kMaxLineLength - 7, ' ') + "6.5 235\n",
                  true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"LineOneTooLong", std::string(pc::kMaxLineLength - 6, ' ') + "6.5 235\n",
                  false, 0, 0, ReadFailure::kLineTooLong},
        EntryCase{"SecondLineTooLong", "6.5\n" + std::string(pc::kMaxLineLength + 1, '2') + "\n",
                  false, 0, 0, ReadFailure::kLineTooLong}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

// Two numbers read as L reads them, a decimal comma allowed: a comma between
// digits is a decimal comma only where a blank and the next number follow
// it, or where an earlier number had one and the line ends.
TEST(ConsoleLines, DecimalCommaWhereTheLineCanTellIt) {
  const struct {
    const char* typed;
    bool ok;
    float first, second;
    pc::ReadFailure failure;
  } cases[] = {
      {"6,5 235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"6,5\t 235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"-6,25 -10\n", true, -6.25f, -10, ReadFailure::kNone},
      {"6,5 235,5\n", true, 6.5f, 235.5f, ReadFailure::kNone},
      {"6,5 .5\n", true, 6.5f, 0.5f, ReadFailure::kNone},
      {"6.5,235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"6,5\n", true, 6, 5, ReadFailure::kNone},
      {"6.5 235,5\n", true, 6.5f, 235, ReadFailure::kNone},  // no decimal comma before: the rest is dropped
      {"6,5,235\n", false, 0, 0, ReadFailure::kAmbiguousComma},
      {"6,5,\n", false, 0, 0, ReadFailure::kAmbiguousComma},
      {"6,5 x\n", true, 6, 5, ReadFailure::kNone},  // no number after the blank: a separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(std::string(c.typed) + "77\n");
    float a = -1, b = -1;
    pc::beginEntry();
    bool ok = pc::scanFloat(a, true) && pc::scanFloat(b, true);
    pc::ReadFailure why = pc::readFailure();
    pc::endEntry();
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(a, c.first);
      EXPECT_FLOAT_EQ(b, c.second);
    } else {
      EXPECT_EQ(why, c.failure);
    }
    long next = 0;
    ASSERT_TRUE(pc::scanInt(next));  // the entry's line is gone whatever came of it
    EXPECT_EQ(next, 77);
  }
}

// The further prompt comes each time a line is awaited for a missing
// number, and not when no more input can come.
TEST(ConsoleLines, AnEntryAsksForTheNumberItStillMisses) {
  const struct {
    const char* typed;
    int asked;
  } cases[] = {{"1 2\n", 0}, {"1\n2\n", 1}, {"1,\n2\n", 1}, {"1\n\n \n2\n", 3}, {"1\n", 0}, {"\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(c.typed);
    long a = 0, b = 0;
    pc::beginEntry("--> and y:\n");
    (void)(pc::scanInt(a) && pc::scanInt(b));
    pc::endEntry();
    std::string asked;
    for (int i = 0; i < c.asked; ++i) asked += "--> and y:\n";
    EXPECT_EQ(rig.out(), asked);
  }
}

TEST(ConsoleLines, TheEndOfTheInputEndsAnEntry) {
  for (const char* typed : {"", "6.5", "6.5\n"}) {
    SCOPED_TRACE(typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(typed);
    float f = 0;
    long i = 0;
    pc::beginEntry();
    EXPECT_FALSE(pc::scanFloat(f) && pc::scanInt(i));
    EXPECT_EQ(pc::readFailure(), pc::ReadFailure::kEndOfInput);
    EXPECT_TRUE(pc::inputEnded());
    pc::endEntry();
  }
}

// Input that arrives as a pipe hands it over, a batch at a time; it reports
// the most the console held for input whenever it is asked for more.
class FloodInput : public testing_support::ScriptedInput {
 public:
  FloodInput(pc::Clock& clock, const pc::Console& console) : testing_support::ScriptedInput(clock), console_(console) {}
  bool pull(std::deque<std::uint8_t>& into) override {
    peak = std::max(peak, console_.bufferedBytes());
    bool more = testing_support::ScriptedInput::pull(into);
    peak = std::max(peak, console_.bufferedBytes());
    return more;
  }
  std::size_t peak = 0;

 private:
  const pc::Console& console_;
};

TEST(ConsoleLines, ATenMegabyteLineIsRefusedWithBoundedMemory) {
  constexpr std::size_t kTenMegabytes = 10u << 20;
  constexpr std::size_t kBound = 16u << 20;
  // Numbers at the front and the back, so that no cut of the line could
  // read as an entry either.
  std::string flood = "6.5 2" + std::string(kTenMegabytes, '3') + " 100\n";
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  auto input = std::make_unique<FloodInput>(rig.clock(), console);
  FloodInput* in = input.get();
  input->type(flood + "1 90\n");
  console.setInput(std::move(input));
  float f = 0;
  long i = 0;
  pc::beginEntry();
  EXPECT_FALSE(pc::scanFloat(f) && pc::scanInt(i));
  EXPECT_EQ(pc::readFailure(), pc::ReadFailure::kLineTooLong);
  pc::endEntry();
  EXPECT_LT(in->peak, kBound);
  EXPECT_LT(console.bufferedBytes(), kBound);
  // The line after the flood is read as it was typed.
  pc::beginEntry();
  EXPECT_TRUE(pc::scanFloat(f) && pc::scanInt(i));
  pc::endEntry();
  EXPECT_FLOAT_EQ(f, 1.0f);
  EXPECT_EQ(i, 90);
}

TEST(ConsoleLines, KeysAndLinesShareOneInputInOrder) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("L6.5 235\nq");
  EXPECT_EQ(pc::getKey(), 'L');
  float speed = 0;
  long angle = 0;
  EXPECT_TRUE(pc::scanFloat(speed));
  EXPECT_TRUE(pc::scanInt(angle));
  EXPECT_FLOAT_EQ(speed, 6.5f);
  EXPECT_EQ(angle, 235);
  // The line's break stays with the line reads; the next key is the q.
  EXPECT_EQ(pc::getKey(), 'q');
  EXPECT_EQ(pc::getKey(), pc::kEndOfInput);
}

// ---- the screen: the way out, and drawing it again ---------------------------------------

TEST(ConsoleScreen, TheWayOutGoesToTheLastLineOnceTheScreenIsDrawn) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  pc::leaveScreen();  // no screen heights known: nothing
  console.setScreenRows([] { return 30; });
  pc::printOut("a line\n");
  pc::leaveScreen();  // nothing drawn on the screen yet: the output is a plain stream
  EXPECT_EQ(rig.out(), "a line\n");
  pc::gotoXY(10, 12);
  pc::printOut("a row");
  pc::leaveScreen();
  pc::leaveScreen();
  EXPECT_EQ(rig.out(), "a line\n\x1b[12;10Ha row\x1b[30;1H");

  Rig piped(static_cast<pc::FarEnd*>(nullptr));
  piped.machine().console().setScreenRows([] { return 0; });  // standard output is no terminal
  pc::clearScreen();
  pc::leaveScreen();
  EXPECT_EQ(piped.out(), "\x1b[2J\x1b[H");
}

// Stopped and continued: the last whole line comes again (the command line
// the program waits at), or what a ScreenRedraw draws, once, when the
// program next looks at its keys.
TEST(ConsoleScreen, DisturbedItIsDrawnAgainAtTheNextLookAtTheKeys) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("ab");
  pc::clearScreen();
  pc::printOut("Zorvath....\nCommands: L, Z, Q\n");
  rig.machine().console().screenDisturbed();
  EXPECT_EQ(pc::getKey(), 'a');
  EXPECT_EQ(rig.out(), "\x1b[2J\x1b[HZorvath....\nCommands: L, Z, Q\nCommands: L, Z, Q\n");
  {
    pc::ScreenRedraw redraw([] { pc::printOut("[the run's screen]"); });
    rig.clearOutput();
    rig.machine().console().screenDisturbed();
    EXPECT_TRUE(pc::keyHit());
    EXPECT_TRUE(pc::keyHit());
    EXPECT_EQ(rig.out(), "[the run's screen]");
  }
  EXPECT_EQ(pc::getKey(), 'b');
  EXPECT_EQ(rig.out(), "[the run's screen]");
}

}  // namespace

// Long lines are broken between words to fit the operator's 80 columns.
TEST(ConsoleScreen, LongLinesAreBrokenBetweenWords) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"fits as it is", "--> short line\n" + eighty + "\n", "--> short line\n" + eighty + "\n"},
      {"broken at the last blank that fits, the rest indented",
       "--> the comet is faster than the mount's guide rate (450\"/min): the mount may not keep up.\n",
       "--> the comet is faster than the mount's guide rate (450\"/min): the mount may\n"
       "    not keep up.\n"},
      {"an indented line goes on further in",
       "    " + std::string(70, 'a') + " bbbbbbbbbb cc",
       "    " + std::string(70, 'a') + "\n        bbbbbbbbbb cc"},
      {"a word longer than a line stands alone", "a " + std::string(90, 'w') + " z\n",
       "a\n    " + std::string(90, 'w') + "\n    z\n"},
      {"several long lines each broken", std::string(50, 'a') + " " + std::string(50, 'b') + "\n" +
           std::string(50, 'c') + " " + std::string(50, 'd') + "\n",
       std::string(50, 'a') + "\n    " + std::string(50, 'b') + "\n" + std::string(50, 'c') + "\n    " +
           std::string(50, 'd') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pc::fitToScreen(c.in), c.out);
  }
}
