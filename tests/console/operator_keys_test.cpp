// Keys that are not commands, through the whole program on the simulated
// camera: Ctrl-S and Ctrl-Q (keys, not flow control) and Alt+letter (an
// extended key, ESC and the letter as terminals send it). At the command
// line each only brings the command line back; during a tracking run each
// ends the run like any key and is then no command either. Alt-a must not
// start A, Alt-z not Z, Alt-q not end the program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/command_keys.h"
#include "console/console.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"

namespace {

using testing_support::Rig;

const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kReady = "\n\n OK, now in guider mode, select command\n";
const std::string kStopped = "\n\n Comet Tracking Stopped ...\n";
const std::string kStartingStar = "Guidestar at X:96, Y:82\n";
const std::string kFini = "\nfini....\n";

struct Key {
  const char* name;
  const char* bytes;
};

void PrintTo(const Key& k, std::ostream* os) { *os << k.name; }

class NoCommandKey : public ::testing::TestWithParam<Key> {};

TEST_P(NoCommandKey, AtTheCommandLineOnlyBringsTheCommandLineBack) {
  Rig rig;
  rig.keys().type(std::string(GetParam().bytes) + "GQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.out();
  std::size_t ready = out.find(kReady);
  ASSERT_NE(ready, std::string::npos) << out;
  EXPECT_EQ(out.substr(ready + kReady.size()),
            kCommandLine + kCommandLine + kStartingStar + kCommandLine + kFini);
}

TEST_P(NoCommandKey, EndsATrackingRunAndIsThenNoCommand) {
  Rig rig;
  rig.keys().type("L6.543 235\nZ");
  rig.keys().typeAt(20.0, GetParam().bytes);
  rig.keys().typeAt(40.0, "GQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.out();
  std::size_t stopped = out.find(kStopped);
  ASSERT_NE(stopped, std::string::npos) << out;
  // The run ended on the key, not on G: G read the star afterwards. The
  // key has done its work and brings no second command line.
  std::string after = out.substr(stopped + kStopped.size());
  ASSERT_EQ(after.rfind(kCommandLine + "Guidestar at X:", 0), 0u) << after;
  EXPECT_EQ(after.substr(after.size() - kCommandLine.size() - kFini.size()), kCommandLine + kFini);
  EXPECT_EQ(out.find("Align CCD"), std::string::npos);
  EXPECT_EQ(out.find(kStopped, stopped + 1), std::string::npos);  // one run only
  EXPECT_EQ(out.find(kFini), out.size() - kFini.size());          // ended by Q, at the end
}

INSTANTIATE_TEST_SUITE_P(, NoCommandKey,
                         ::testing::Values(Key{"CtrlS", "\x13"}, Key{"CtrlQ", "\x11"},
                                           Key{"AltA", "\x1b" "a"}, Key{"AltShiftA", "\x1b" "A"},
                                           Key{"AltZ", "\x1bz"}, Key{"AltQ", "\x1bq"},
                                           Key{"AltL", "\x1bl"}),
                         [](const ::testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

// ? and H (h too) list the keys, and the command line follows as after any
// command; the list is the key table's (console/command_keys.h), which
// zorvath --help prints too.
TEST(HelpKeys, ListTheKeysThenTheCommandLine) {
  const std::string kList = console::commandKeysHelp();
  for (const char* key : {"?", "H", "h"}) {
    SCOPED_TRACE(key);
    Rig rig;
    rig.keys().type(std::string(key) + "GQ");
    EXPECT_EQ(testing_support::runProgram(), 0);
    const std::string out = rig.out();
    std::size_t ready = out.find(kReady);
    ASSERT_NE(ready, std::string::npos) << out;
    EXPECT_EQ(out.substr(ready + kReady.size()),
              kCommandLine + kList + kCommandLine + kStartingStar + kCommandLine + kFini);
  }
}

}  // namespace
