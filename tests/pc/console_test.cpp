// The text console: keys as the program reads them (Ctrl-C as a break
// request; the terminal's key sequences are host/terminal/terminal.h's,
// tested with it), the line buffer that takes whole lines of their own
// (the entries that read numbers from it are console/entry.h's, tested
// with it), and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
    rig.keys().leaveEchoToConsole();
    rig.keys().type(c.typed);
    ASSERT_TRUE(console.readLine());
    EXPECT_EQ(console.line(), c.line);
    EXPECT_EQ(rig.out(), c.shown);
  }
}

// A line holds text only: a key's escape sequence (the rig's decoder is
// the terminal's) and control bytes other than the line's own are left
// out, shown or not. Left and Right do not move in the line.
TEST(ConsoleLines, KeysThatAreNoTextStayOutOfTheLine) {
  const struct {
    const char* name;
    std::string typed;
    const char* line;
  } cases[] = {
      {"Left and Right", "6.5 2\x1b[D\x1b[C35\n", "6.5 235\n"},
      {"Left twice, then text", "6.5 2\x1b[D\x1b[D35\n", "6.5 235\n"},
      {"Up, Down, Home, Delete, F1, F5", "6\x1b[A\x1b[B\x1b[H\x1b[3~\x1bOP\x1b[15~.5\n", "6.5\n"},
      {"Ctrl and an arrow", "6.5\x1b[1;5C 235\n", "6.5 235\n"},
      {"a bracketed paste", "\x1b[200~6.5 235\x1b[201~\n", "6.5 235\n"},
      {"Alt and a letter", "6.5\x1bx 235\n", "6.5 235\n"},
      {"a lone ESC", "6.5\x1b 235\n", "6.5 235\n"},
      {"a NUL", std::string("6.5\0 23\0" "5\n", 10), "6.5 235\n"},
      {"a bell, a form feed, Ctrl-A", "6.5\a \f23\x01" "5\n", "6.5 235\n"},
      {"a tab stays", "6.5\t235\n", "6.5\t235\n"},
      {"text of another script stays", "1\xc2\xb0\n", "1\xc2\xb0\n"},
  };
  for (bool shown : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shown ? ", shown" : ""));
      Rig rig(static_cast<pc::FarEnd*>(nullptr));
      pc::Console& console = rig.machine().console();
      if (shown) rig.keys().leaveEchoToConsole();
      rig.keys().type(c.typed);
      ASSERT_TRUE(console.readLine());
      EXPECT_EQ(console.line(), c.line);
      EXPECT_EQ(console.line().find('\0'), std::string::npos);
      EXPECT_EQ(rig.out(), shown ? c.line : "");
    }
  }
}

// From a pipe or a file the editing keys are control bytes: left out, not
// acted on.
TEST(ConsoleLines, EditingKeysFromAPipeAreLeftOut) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  rig.keys().type("6.5 23x\x7f" "5\b\x15\x17\n");
  ASSERT_TRUE(console.readLine());
  EXPECT_EQ(console.line(), "6.5 23x5\n");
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

// ---- the screen: the way out, and what is kept of it ---------------------------------------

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

// What the console keeps of standard output: its last whole line, and
// whether the cursor stands after more.
TEST(ConsoleScreen, TheLastWholeLineWrittenIsKept) {
  const struct {
    const char* name;
    std::function<void()> write;
    const char* lastLine;
    bool midLine;
  } cases[] = {
      {"nothing yet", [] {}, "", false},
      {"two lines", [] { pc::printOut("a\nb\n"); }, "b\n", false},
      {"a line and more", [] { pc::printOut("a\nb"); }, "a\n", true},
      {"a line in two writes", [] { pc::printOut("a"); pc::printOut("b\n"); }, "ab\n", false},
      {"a clear after more", [] { pc::printOut("a\nb"); pc::clearScreen(); }, "a\n", false},
      {"a cursor move after more", [] { pc::printOut("a\nb"); pc::gotoXY(1, 2); }, "a\n", false},
      {"the error stream apart", [] { pc::printOut("a\n"); pc::printErr("e\nf"); }, "a\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    c.write();
    EXPECT_EQ(rig.machine().console().lastLine(), c.lastLine);
    EXPECT_EQ(rig.machine().console().midLine(), c.midLine);
  }
}

// The input-wait hook comes at each look at the input and from within its
// wait, never from output alone.
TEST(ConsoleScreen, TheInputWaitHookComesWhereTheProgramWaitsForInput) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& console = rig.machine().console();
  std::vector<double> calls;
  console.setInputWaitHook([&] { calls.push_back(pc::processSeconds()); });
  rig.keys().typeAt(2.0, "x");
  rig.clock().at(1.0, [] {});
  pc::printOut("a line\n");
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(pc::keyHit());
  EXPECT_EQ(calls, std::vector<double>{0.0});
  EXPECT_EQ(pc::getKey(), 'x');
  EXPECT_NE(std::find(calls.begin(), calls.end(), 1.0), calls.end()) << "none within the wait";
  EXPECT_EQ(calls.back(), 2.0);
  console.setInputWaitHook(nullptr);
  calls.clear();
  EXPECT_EQ(pc::getKey(), pc::kEndOfInput);
  EXPECT_TRUE(calls.empty());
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
