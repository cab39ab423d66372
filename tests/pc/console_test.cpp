// The text console: keys as the program reads them (Ctrl-C as a break
// request; the terminal's key sequences are host/terminal/terminal.h's,
// tested with it), the line buffer that takes whole lines of their own
// (the entries that read numbers from it are console/entry.h's, tested
// with it), and the screen.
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

// ---- the line buffer -------------------------------------------------------------------

// A line as readLine() leaves it in the buffer, and its marks.
TEST(ConsoleLines, ALineIsReadWholeWithItsBreak) {
  const struct {
    const char* name;
    std::string typed;
    bool got;
    std::string line;
    bool cancelled, tooLong;
  } cases[] = {
      {"a line", "6.5 235\n", true, "6.5 235\n", false, false},
      {"an empty line", "\n", true, "\n", false, false},
      {"carriage return kept", "6.5\r\n", true, "6.5\r\n", false, false},
      {"Ctrl-D ends it", "6.5\x04" "7\n", true, "6.5", true, false},
      {"Ctrl-D alone", "\x04", true, "", true, false},
      {"no break before the end", "6.5", true, "6.5", false, false},
      {"nothing before the end", "", false, "", false, false},
      {"the longest", std::string(pc::kMaxLineLength, 'x') + "\n", true,
       std::string(pc::kMaxLineLength, 'x') + "\n", false, false},
      {"one too long", std::string(pc::kMaxLineLength + 1, 'x') + "\n", true,
       std::string(pc::kMaxLineLength, 'x') + "\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    pc::Console& console = rig.machine().console();
    rig.keys().type(c.typed);
    EXPECT_EQ(console.readLine(), c.got);
    EXPECT_EQ(console.line(), c.line);
    EXPECT_EQ(console.linePosition(), 0u);
    EXPECT_EQ(console.lineCancelled(), c.cancelled);
    EXPECT_EQ(console.lineTooLong(), c.tooLong);
    EXPECT_EQ(console.inputEnded(), !c.got);
    EXPECT_EQ(rig.out(), "") << "no echo from a pipe";
  }
}

TEST(ConsoleLines, DiscardLineDropsOnlyTheRestOfTheCurrentLine) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  rig.keys().type("1 2 3\n4 5\n");
  ASSERT_TRUE(console.readLine());
  console.setLinePosition(1);
  EXPECT_EQ(console.linePosition(), 1u);
  console.discardLine();
  EXPECT_EQ(console.line(), "");
  EXPECT_EQ(console.linePosition(), 0u);
  EXPECT_TRUE(console.moreInputMayCome());
  ASSERT_TRUE(console.readLine());
  EXPECT_EQ(console.line(), "4 5\n");
  EXPECT_FALSE(console.moreInputMayCome());
  EXPECT_FALSE(console.readLine());
  EXPECT_TRUE(console.inputEnded());
}

// An input that leaves the echo and the editing of a line to the console,
// as a terminal does whose own line editing is off.
class EchoedInput : public testing_support::ScriptedInput {
 public:
  using testing_support::ScriptedInput::ScriptedInput;
  bool echoesInLineMode() const override { return true; }
};

// What is typed is shown; erase takes off a character (a UTF-8 one whole),
// Ctrl-U the line, Ctrl-W the last word, as a terminal's line editor does.
TEST(ConsoleLines, TheConsoleEchoesAndEditsALineItIsLeftToShow) {
  const struct {
    const char* name;
    const char* typed;
    const char* line;
    const char* shown;
  } cases[] = {
      {"typed", "6.5 235\n", "6.5 235\n", "6.5 235\n"},
      {"erase", "6.5 23x\x7f" "5\n", "6.5 235\n", "6.5 23x\b \b5\n"},
      {"backspace", "6.5 23x\b5\n", "6.5 235\n", "6.5 23x\b \b5\n"},
      {"erase takes a character whole", "1\xc2\xb0\x7f\n", "1\n", "1\xc2\xb0\b \b\n"},
      {"erase on nothing", "\x7f" "1\n", "1\n", "1\n"},
      {"Ctrl-U", "9 9\x15" "1 2\n", "1 2\n", "9 9\b \b\b \b\b \b1 2\n"},
      {"Ctrl-W", "1 99 \x17" "2\n", "1 2\n", "1 99 \b \b\b \b\b \b2\n"},
      {"Ctrl-D after text", "1\x04", "1", "1\n"},
      {"Ctrl-D alone", "\x04", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    pc::Console& console = rig.machine().console();
    auto input = std::make_unique<EchoedInput>(rig.clock());
    input->type(c.typed);
    console.setInput(std::move(input));
    ASSERT_TRUE(console.readLine());
    EXPECT_EQ(console.line(), c.line);
    EXPECT_EQ(rig.out(), c.shown);
  }
}

TEST(ConsoleLines, KeysAndLinesShareOneInputInOrder) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  rig.keys().type("L6.5 235\nq");
  EXPECT_EQ(pc::getKey(), 'L');
  ASSERT_TRUE(console.readLine());
  EXPECT_EQ(console.line(), "6.5 235\n");
  // The line's break stays with the line; the next key is the q.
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
