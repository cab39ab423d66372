// The escape sequences a terminal sends for its keys, as the program reads
// them through the text console: the two-code form of cursor and function
// keys, Alt and a letter, a lone ESC, and a sequence whose bytes arrive
// split over time on a terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/terminal/terminal.h"
#include "pc/text_console.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "tests/support/console_doubles.h"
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
        // A bracketed paste's markers and a terminal's answers are whole
        // sequences too, known to no key: none of their bytes is a key.
        KeyCase{"PasteMarkersAroundText", "\x1b[200~6\x1b[201~", {0, 0, '6', 0, 0}},
        KeyCase{"PrivateParameters", "\x1b[?1;2cq", {0, 0, 'q'}},
        KeyCase{"MouseReport", "\x1b[<0;10;5Mq", {0, 0, 'q'}},
        KeyCase{"IntermediateByte", "\x1b[2 qq", {0, 0, 'q'}},
        KeyCase{"LoneEscape", "\x1b", {27}},
        // Alt and a letter, as terminals send it: ESC, then the letter.
        KeyCase{"AltA", "\x1b" "a", {0, 30}}, KeyCase{"AltShiftA", "\x1b" "A", {0, 30}},
        KeyCase{"AltQ", "\x1bq", {0, 16}}, KeyCase{"AltL", "\x1bl", {0, 38}},
        KeyCase{"AltZ", "\x1bz", {0, 44}}, KeyCase{"AltM", "\x1bm", {0, 50}},
        KeyCase{"AltLetterBetweenLetters", "a\x1b" "b" "c", {'a', 0, 48, 'c'}},
        KeyCase{"AltOWithNothingAfterIt", "\x1bO", {0, 24}},
        KeyCase{"EscapeBeforeADigit", "a\x1b" "5", {'a', 27, '5'}},
        KeyCase{"CtrlSAndCtrlQAreKeys", "\x13\x11", {0x13, 0x11}},
        KeyCase{"ArrowBetweenLetters", "g\x1b[Aq", {'g', 0, 72, 'q'}},
        KeyCase{"HighByte", "\xe9", {0xE9}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// Keys that come in as a terminal sends them: a sequence's bytes may be
// split over time, and a lone ESC is taken only after a short grace.
class TerminalScript : public testing_support::ScriptedInput {
 public:
  using testing_support::ScriptedInput::ScriptedInput;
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

TEST(ConsoleKeys, AltLetterFromATerminalIsOneKeyWhenItsTwoBytesComeTogether) {
  const struct {
    const char* name;
    const char* first;
    const char* second;
    double secondAt;
    std::vector<int> codes;
  } cases[] = {
      {"Alt-a in one go", "\x1b" "a", "", 0.0, {0, 30}},
      {"Alt-a split within the grace", "\x1b", "a", 0.01, {0, 30}},
      {"Escape, then a later", "\x1b", "a", 0.5, {27, 'a'}},
      {"ESC O then the cursor key's final", "\x1bO", "A", 0.01, {0, 72}},
      {"ESC O alone is Alt-O", "\x1bO", "", 0.0, {0, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    auto input = std::make_unique<TerminalScript>(rig.clock());
    input->typeAt(0.0, c.first);
    if (*c.second) input->typeAt(c.secondAt, c.second);
    input->typeAt(1.0, "q");
    rig.machine().console().setInput(std::move(input));
    std::vector<int> expected = c.codes;
    expected.push_back('q');
    EXPECT_EQ(allKeys(), expected);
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

}  // namespace
