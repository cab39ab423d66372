// The text console's input: keys as the program reads them (the two-code
// form of cursor and function keys, a lone ESC, Ctrl-C as a break request),
// and the formatted reads that take whole lines of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace {

std::vector<int> allKeys() {
  std::vector<int> codes;
  for (int k = pc::getKey(); k != pc::kEndOfInput; k = pc::getKey()) codes.push_back(k);
  return codes;
}

struct KeyCase {
  const char* name;
  std::string typed;
  std::vector<int> codes;
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesThePcKeyCodes) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type(GetParam().typed);
  EXPECT_EQ(allKeys(), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    ::testing::Values(
        KeyCase{"Letters", "qQ5", {'q', 'Q', '5'}},
        KeyCase{"Up", "\x1b[A", {0, 72}}, KeyCase{"Down", "\x1b[B", {0, 80}},
        KeyCase{"Right", "\x1b[C", {0, 77}}, KeyCase{"Left", "\x1b[D", {0, 75}},
        KeyCase{"UpInApplicationMode", "\x1bOA", {0, 72}},
        KeyCase{"F1", "\x1bOP", {0, 59}}, KeyCase{"F4", "\x1bOS", {0, 62}},
        KeyCase{"F5", "\x1b[15~", {0, 63}}, KeyCase{"F10", "\x1b[21~", {0, 68}},
        KeyCase{"F12", "\x1b[24~", {0, 134}}, KeyCase{"Delete", "\x1b[3~", {0, 83}},
        KeyCase{"CtrlUp", "\x1b[1;5A", {0, 72}}, KeyCase{"CtrlDelete", "\x1b[3;5~", {0, 83}},
        KeyCase{"CtrlF5", "\x1b[15;5~", {0, 63}},
        KeyCase{"UnknownSequence", "\x1b[Z", {0, 0}},
        KeyCase{"LoneEscape", "\x1b", {27}},
        KeyCase{"EscapeBetweenLetters", "a\x1b" "b", {'a', 27, 'b'}},
        KeyCase{"ArrowBetweenLetters", "g\x1b[Aq", {'g', 0, 72, 'q'}},
        KeyCase{"HighByte", "\xe9", {0xE9}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// Keys that come in as a terminal sends them: a sequence's bytes may be
// split over time, and a lone ESC is taken only after a short grace.
class TerminalScript : public pc::ScriptedInput {
 public:
  using pc::ScriptedInput::ScriptedInput;
  bool isTerminal() const override { return true; }
};

TEST(ConsoleKeys, ATerminalsSequenceMayArriveInPiecesWithinTheGrace) {
  const struct {
    const char* name;
    double secondPartAt;
    std::vector<int> codes;
  } cases[] = {
      {"rest within the grace", 0.01, {0, 72, 'q'}},
      {"rest too late", 0.5, {27, '[', 'A', 'q'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    auto input = std::make_unique<TerminalScript>(rig.clock());
    input->typeAt(0.0, "\x1b");
    input->typeAt(c.secondPartAt, "[A");
    input->typeAt(1.0, "q");
    rig.machine().console().setInput(std::move(input));
    EXPECT_EQ(allKeys(), c.codes);
  }
}

TEST(ConsoleKeys, AnUnfinishedSequenceNeverSwallowsTheNextKey) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  auto input = std::make_unique<TerminalScript>(rig.clock());
  input->typeAt(0.0, "\x1b[");  // Alt-[ on many terminals
  input->typeAt(2.0, "q");
  rig.machine().console().setInput(std::move(input));
  EXPECT_EQ(pc::getKey(), 27);
  EXPECT_LT(pc::processSeconds(), 0.1);  // decided after the grace, not at the next key
  EXPECT_EQ(allKeys(), (std::vector<int>{'[', 'q'}));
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

}  // namespace
