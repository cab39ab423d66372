// The screen drawn again after the program was stopped and continued: the
// last whole line (the command line the program waits at) or the drawing
// the program lent (a tracking run's), once, at the program's next look at
// its input or from within its wait, then what was typed of a line. The
// continue comes from the test here; the signals' own is in
// signal_session_test.cpp, on a pty.
#include "host/terminal/terminal_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "console/screen_repair.h"
#include "pc/text_console.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace {

// A rig with the repair on its console and a continue the test makes.
struct RepairRig {
  Rig rig{static_cast<pc::FarEnd*>(nullptr)};
  bool continued = false;
  host::TerminalScreenRepair repair{rig.machine().console(), [this] { return std::exchange(continued, false); }};
};

TEST(ScreenRepair, AfterAContinueItIsDrawnAgainAtTheNextLookAtTheKeys) {
  RepairRig r;
  r.rig.keys().type("ab");
  pc::clearScreen();
  pc::printOut("Zorvath....\nCommands: L, Z, Q\n");
  r.continued = true;
  EXPECT_EQ(pc::getKey(), 'a');
  EXPECT_EQ(r.rig.out(), "\x1b[2J\x1b[HZorvath....\nCommands: L, Z, Q\nCommands: L, Z, Q\n");
  {
    console::ScreenRedraw redraw(&r.repair, [] { pc::printOut("[the run's screen]"); });
    r.rig.clearOutput();
    r.continued = true;
    EXPECT_TRUE(pc::keyHit());
    EXPECT_TRUE(pc::keyHit());
    EXPECT_EQ(r.rig.out(), "[the run's screen]");
  }
  EXPECT_EQ(pc::getKey(), 'b');
  EXPECT_EQ(r.rig.out(), "[the run's screen]");
}

// What comes again of what was written, the program lending no drawing.
TEST(ScreenRepair, TheLastWholeLineComesAgainUnlessTheCursorIsMidLine) {
  const struct {
    const char* name;
    const char* written;
    const char* again;
  } cases[] = {
      {"the command line", "Zorvath....\nCommands: L, Z, Q\n", "Commands: L, Z, Q\n"},
      {"mid-line after it", "Commands: L, Z, Q\nabc", ""},
      {"nothing written", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepairRig r;
    r.rig.keys().type("k");
    pc::printOut("%s", c.written);
    r.continued = true;
    EXPECT_EQ(pc::getKey(), 'k');
    EXPECT_EQ(r.rig.out(), std::string(c.written) + c.again);
    EXPECT_FALSE(r.continued) << "the continue was not taken";
  }
}

// Continued while the program waits for a key: drawn then, not when the
// key comes; and only once for one continue.
TEST(ScreenRepair, AContinueDuringTheWaitIsDrawnAtOnce) {
  RepairRig r;
  r.rig.keys().typeAt(5.0, "x");
  r.rig.clock().at(2.0, [&r] { r.continued = true; });
  std::string drawnAt;
  console::ScreenRedraw redraw(&r.repair, [&] { drawnAt += std::to_string(pc::processSeconds()) + ";"; });
  EXPECT_EQ(pc::getKey(), 'x');
  EXPECT_EQ(drawnAt, std::to_string(2.0) + ";");
}

// Ctrl-Z at a prompt, half a line typed: the prompt comes again with what
// was typed, and the typing goes on from there.
TEST(ScreenRepair, APromptComesAgainWithWhatWasTyped) {
  RepairRig r;
  r.rig.keys().leaveEchoToConsole();
  r.rig.keys().type("6.5 23");
  r.rig.keys().typeAt(5.0, "5\n");
  r.rig.clock().at(2.0, [&r] { r.continued = true; });
  pc::printOut("--> enter speed\n");
  pc::Console& screen = r.rig.machine().console();
  ASSERT_TRUE(screen.readLine());
  EXPECT_EQ(screen.line(), "6.5 235\n");
  EXPECT_EQ(r.rig.out(), "--> enter speed\n6.5 23--> enter speed\n6.5 235\n");
}

TEST(ScreenRepair, GoneItDrawsNothing) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  bool asked = false;
  {
    host::TerminalScreenRepair repair(rig.machine().console(), [&] { return asked = true; });
  }
  rig.keys().type("k");
  pc::printOut("a line\n");
  EXPECT_EQ(pc::getKey(), 'k');
  EXPECT_FALSE(asked);
  EXPECT_EQ(rig.out(), "a line\n");
}

}  // namespace
