// The whole program on the virtual clock with scripted keys: start-up in
// order, the command loop passing over keys without a command, the ways it
// ends (Q, q, the end of the input, Ctrl-C), and creation bringing a camera
// left at either speed back to 9600 baud.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "guider/st4_guider.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"
#include "tests/support/bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

const std::string kBanner = "Zorvath....\n";
const std::string kReady = "\n\n OK, now in guider mode, select command\n";
const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kFini = "\nfini....\n";
const std::string kClear = "\x1b[2J\x1b[H";

// Each session runs in a folder of its own, with or without a guider.cfg,
// so that no test depends on (or leaves) files in the build folder.
class Session : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  void writeConfig(const std::string& text) { ASSERT_TRUE(dir_.write("guider.cfg", text)); }
  // What the configuration step prints on its own, with the same file and
  // camera: the start-up output must hold exactly that between banner and
  // ready line.
  std::string configurationOutput() {
    Rig rig;
    guider::St4Guider* g = guider::St4Guider::create();
    rig.clearOutput();
    console::loadConfiguration(*g, testing_support::readSetUp());
    std::string text = rig.out();
    guider::St4Guider::destroy(g);
    return text;
  }

  testing_support::TempDir dir_{"session"};
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// ---- start-up and the ways out -------------------------------------------------------------

TEST_F(Session, StartupPrintsBannerConfigurationAndReadyLineAfterTheClear) {
  for (bool withConfig : {false, true}) {
    SCOPED_TRACE(withConfig ? "with guider.cfg" : "without guider.cfg");
    if (withConfig) writeConfig("ST-4 on the 80 mm finder\n500 1\n");
    std::string configuration = configurationOutput();
    Rig rig;
    rig.keys().type("Q");
    EXPECT_EQ(testing_support::runProgram(), 0);
    // Creation against a working camera prints nothing; the screen is
    // cleared once, before the banner.
    EXPECT_EQ(rig.out().find(kClear), 0u);
    EXPECT_EQ(rig.out().find(kClear, 1), std::string::npos);
    EXPECT_EQ(rig.outAfterClear(), kBanner + configuration + kReady + kCommandLine + kFini);
    EXPECT_EQ(rig.err().find("Serial Port setup error."), std::string::npos);
  }
}

TEST_F(Session, QuitAndTheEndOfInputEndTheSameWay) {
  std::vector<std::uint8_t> reference;
  for (const char* keys : {"Q", "q", ""}) {
    SCOPED_TRACE(std::string("keys \"") + keys + "\"");
    Rig rig;
    rig.keys().type(keys);
    EXPECT_EQ(testing_support::runProgram(), 0);
    EXPECT_EQ(rig.outAfterClear(), kBanner + kReady + kCommandLine + kFini);
    // The shut-down ran: the camera was set to 9600 and the line closed.
    if (reference.empty()) reference = rig.sent();
    EXPECT_BYTES(reference, rig.sent());
    EXPECT_EQ(rig.machine().uart().ier(), 0);
    EXPECT_EQ(rig.sim().ownSettings().baud, 9600);
  }
}

TEST_F(Session, KeysWithoutACommandOnlyBringTheCommandLineBack) {
  std::vector<std::uint8_t> quietSession;
  std::string quietErr;
  {
    Rig rig;
    rig.keys().type("Q");
    testing_support::runProgram();
    quietSession = rig.sent();
    quietErr = rig.err();
  }
  // Cursor keys, a function key, letters and digits without an entry (in
  // either case), ESC, a byte above 0x7F: nine keys, then Q.
  Rig rig;
  rig.keys().type("\x1b[A" "\x1b[15~" "BbX09" "\x1b" "\xe9" "Q");
  EXPECT_EQ(testing_support::runProgram(), 0);
  EXPECT_EQ(rig.outAfterClear(), kBanner + kReady + repeat(kCommandLine, 10) + kFini);
  EXPECT_EQ(rig.err(), quietErr);
  EXPECT_BYTES(quietSession, rig.sent());  // and not one byte to the camera
}

// ---- creation against a camera left at either speed --------------------------------------------------

class CameraLeftAt : public Session, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(CameraLeftAt, CreationEndsWithBothSidesAt9600) {
  st4sim::SimConfig config;
  config.baud = GetParam();
  Rig rig(config);
  ASSERT_EQ(rig.sim().ownSettings().baud, GetParam());
  guider::St4Guider* g = guider::St4Guider::create();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(rig.sim().ownSettings().baud, 9600);
  EXPECT_EQ(rig.machine().uart().settings().baud, 9600);
  EXPECT_EQ(rig.machine().uart().lcr(), serial::kLineFormat8E1);

  // The last exchange of creation is the selector read at 9600, answered in
  // clear: 250 is the 9600 selector.
  const std::vector<std::uint8_t> readBack = {0x02, 0x01, 0x01, 0x38, 0x00, 0x3C};
  const std::vector<std::uint8_t> answer = {0x02, 0x01, 0xFA, 0xFD};
  std::vector<std::uint8_t> sent = rig.sent(), received = rig.received();
  ASSERT_GE(sent.size(), readBack.size());
  ASSERT_GE(received.size(), answer.size());
  EXPECT_BYTES(readBack, std::vector<std::uint8_t>(sent.end() - 6, sent.end()));
  EXPECT_BYTES(answer, std::vector<std::uint8_t>(received.end() - 4, received.end()));
  if (GetParam() == 57600) {
    // Heard at 57600: the selector write was acknowledged at once.
    EXPECT_EQ(received.front(), 0x06);
  }

  // The link works: a read at 9600 is answered completely.
  std::uint8_t version = 0;
  EXPECT_EQ(g->readBlock(guider::kFirmwareVersion, &version, 1), 0);
  EXPECT_EQ(version, rig.sim().camera().peek(1, guider::kFirmwareVersion));
  guider::St4Guider::destroy(g);
  EXPECT_EQ(rig.sim().ownSettings().baud, 9600);
}

INSTANTIATE_TEST_SUITE_P(Speeds, CameraLeftAt, ::testing::Values(9600, 57600),
                         [](const ::testing::TestParamInfo<std::int32_t>& i) {
                           return "baud" + std::to_string(i.param);
                         });

TEST_F(Session, ASilentCameraStillLetsTheProgramStartAndQuit) {
  st4sim::SimConfig config;
  config.silent = true;
  Rig rig(config);
  rig.keys().type("Q");
  EXPECT_EQ(testing_support::runProgram(), 0);
  EXPECT_EQ(rig.outAfterClear().rfind(kBanner, 0), 0u);
  EXPECT_NE(rig.out().find(kReady + kCommandLine + kFini), std::string::npos);
  EXPECT_TRUE(rig.received().empty());
}

TEST_F(Session, WithoutCom1TheSetupErrorShowsBeforeTheClear) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("Q");
  EXPECT_EQ(testing_support::runProgram(), 0);
  // serialOpen and serialReopen(57600) and serialReopen(9600), at creation
  // and again at shut-down: each says so on the error stream.
  EXPECT_EQ(rig.err().find("Serial Port setup error.\n"), 0u);
  EXPECT_EQ(rig.outAfterClear().rfind(kBanner, 0), 0u);
  EXPECT_NE(rig.out().find(kFini), std::string::npos);
}

// ---- Ctrl-C ------------------------------------------------------------------------------------------

void sentinelIrq3() {}
void sentinelIrq4() {}

TEST_F(Session, CtrlCEndsAtOnceWithStillOnlineAndHandsTheVectorsBack) {
  EXPECT_EXIT(
      {
        Rig rig;
        rig.mirrorErr();
        pc::setVector(pc::kIrq3Vector, sentinelIrq3);
        pc::setVector(pc::kIrq4Vector, sentinelIrq4);
        rig.keys().type("B\x03Q");
        rig.machine().setExitFunction([&rig](int status) {
          bool vectorsBack = pc::getVector(pc::kIrq3Vector) == &sentinelIrq3 &&
                             pc::getVector(pc::kIrq4Vector) == &sentinelIrq4;
          bool masked = (rig.machine().pic().mask & 0x18) == 0x18 && rig.machine().uart().ier() == 0;
          bool noShutdown = rig.out().find("fini") == std::string::npos;
          std::fprintf(stderr, "[vectors %s, lines %s, %s]\n", vectorsBack ? "back" : "NOT back",
                       masked ? "masked" : "NOT masked", noShutdown ? "no shut-down" : "SHUT DOWN");
          std::fflush(stderr);
          std::_Exit(status);
        });
        testing_support::runProgram();
        std::_Exit(9);  // not reached: the break ends the program
      },
      ::testing::ExitedWithCode(0), "\nStill online\\.\n\\[vectors back, lines masked, no shut-down\\]\n$");
}

}  // namespace
