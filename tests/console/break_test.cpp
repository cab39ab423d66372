// A break request ends the program from whatever it is waiting in: a
// command that reads no keys (A), a relay move against a camera that never
// answers, an exposure, a star search, a line download, the greeting, the
// tracking run's one-second cycle, a prompt. Each case makes the request at
// a known process time, as a Ctrl-C typed while keys are read or as the
// host's request (SIGINT), and the program must be gone within 0.2 s of it,
// with "\nStill online.\n" said and the terminal put back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "guider/st4_guider.h"
#include "pc/text_console.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "tests/support/console_doubles.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/scripted_camera.h"

namespace {

using testing_support::Rig;
using testing_support::ScriptedCamera;

constexpr double kPromptly = 0.2;  // seconds of process time a break may take to end the program

// Keys as a terminal takes them: the test sees whether the modes were put back.
class WatchedKeys : public testing_support::ScriptedInput {
 public:
  using ScriptedInput::ScriptedInput;
  void keyMode() override { mode = 1; }
  void lineMode() override { mode = 2; }
  void restore() override { mode = 0; }
  int mode = 0;  // 0 as found, 1 keys, 2 lines
};

// The screen, and a moment to act on when a text first appears on it.
class WatchedScreen : public pc::OutputSink {
 public:
  std::string outText, errText;
  std::string trigger;
  std::function<void()> onTrigger;
  void out(const char* data, std::size_t n) override {
    outText.append(data, n);
    if (onTrigger && outText.find(trigger) != std::string::npos) {
      auto fire = std::move(onTrigger);
      onTrigger = nullptr;
      fire();
    }
  }
  void err(const char* data, std::size_t n) override { errText.append(data, n); }
};

class OneBreak : public pc::HostRequests {
 public:
  bool pending = false;
  bool takeBreak() override {
    bool was = pending;
    pending = false;
    return was;
  }
  int terminationStatus() const override { return -1; }
};

// What a case arranges: the break comes `delay` seconds after `trigger`
// appears on the screen (right away when it is empty, from `run`'s start).
struct BreakCase {
  const char* name;
  bool silentCamera;  // a camera that never answers, instead of the simulator
  const char* keys;   // typed at 0
  const char* trigger;
  double delay;
  bool byKey;  // a Ctrl-C among the keys; otherwise the host's request
  void (*run)();
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

void theProgram() { testing_support::runProgram(); }
void relayMove() {
  guider::St4Guider* g = guider::St4Guider::create();
  pc::printOut("moving\n");  // the break is timed from here
  // Against a silent camera the move's polls give up after 2 s of silence.
  g->moveRelay3(5.0f);
}
void exposure() {
  guider::St4Guider* g = guider::St4Guider::create();
  g->expose(0, 20.0f);
  g->waitIdle();
}
void starSearch() {
  std::uint8_t x = 0, y = 0;
  guider::St4Guider::create()->findStar(x, y);
}
void download() {
  guider::St4Guider::create()->readImageLines(0, 0, guider::kChipLines, guider::kChipColumns - 1, 1);
}

class BreakEverywhere : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakEverywhere, EndsTheProgramPromptlyWithTheTerminalPutBack) {
  const BreakCase& c = GetParam();
  EXPECT_EXIT(
      {
        ScriptedCamera* silent = nullptr;
        std::unique_ptr<Rig> rig;
        if (c.silentCamera) {
          rig = std::make_unique<Rig>(static_cast<pc::FarEnd*>(nullptr));
          // Answers only what starts a relay move (the control byte's read
          // and its write), so that a move starts and its polls meet a
          // silent camera; lives until the exit.
          silent = new ScriptedCamera(rig->clock(), [](const st4sim::Packet& p) -> std::vector<std::uint8_t> {
            if (p.bank != guider::kBank1 || p.address != guider::kControlByte) return {};
            if (p.kind == st4sim::Packet::Kind::kRead && p.count == 3) return guider::encodeReadReply({0, 0, 0});
            if (p.kind == st4sim::Packet::Kind::kWrite && p.data.size() == 3) return guider::encodeAcknowledge();
            return {};
          });
          rig->machine().attachCom1(silent);
        } else {
          rig = std::make_unique<Rig>();
        }
        pc::Machine& machine = rig->machine();
        auto keysOwned = std::make_unique<WatchedKeys>(machine.clock());
        WatchedKeys& keys = *keysOwned;
        machine.console().setInput(std::move(keysOwned));
        auto screenOwned = std::make_unique<WatchedScreen>();
        WatchedScreen& screen = *screenOwned;
        machine.console().setOutput(std::move(screenOwned));
        OneBreak requests;
        machine.setHostRequests(&requests);
        keys.type(c.keys);
        keys.typeAt(1e6, "Q");  // the keyboard stays there until the break is typed

        static double due = -1;
        due = -1;
        auto makeBreak = [&] {
          due = machine.clock().now() + c.delay;
          if (c.byKey) {
            keys.typeAt(due, "\x03");
          } else {
            machine.clock().at(due, [&requests] { requests.pending = true; });
          }
        };
        machine.setExitFunction([&](int status) {
          double late = machine.clock().now() - due;
          std::fprintf(stderr, "%s[status %d, %s, terminal %s]\n", screen.errText.c_str(), status,
                       due >= 0 && late >= 0 && late <= kPromptly ? "in time" : "LATE",
                       keys.mode == 0 ? "put back" : "NOT put back");
          if (!(late <= kPromptly)) std::fprintf(stderr, "due %.3f, ended %.3f\n", due, due + late);
          std::fflush(stderr);
          std::_Exit(status);
        });
        if (*c.trigger) {
          screen.trigger = c.trigger;
          screen.onTrigger = makeBreak;
        } else {
          makeBreak();
        }
        c.run();
        std::fprintf(stderr, "[not ended by the break]\n");
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "\nStill online\\.\n\\[status 0, in time, terminal put back\\]\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BreakEverywhere,
    ::testing::Values(
        // The alignment check reads no keys for some 14 s: a Ctrl-C typed in its
        // relay move used to wait for its end.
        BreakCase{"CtrlCDuringAlignment", false, "A", "Starting Values...\n", 3.0, true, theProgram},
        BreakCase{"CtrlCAfterTheAlignmentsMove", false, "A", "Starting Values...\n", 7.3, true, theProgram},
        BreakCase{"CtrlCDuringTrackingCycle", false, "L1000 90\nZ", "Hit any key", 4.5, true, theProgram},
        BreakCase{"InterruptAtAPrompt", false, "L", "--> enter speed", 2.0, false, theProgram},
        BreakCase{"InterruptDuringTheGreeting", true, "", "Zorvath....\n", 0.5, false, theProgram},
        BreakCase{"CtrlCInARelayMoveAgainstASilentCamera", true, "A", "Starting Values...\n", 1.7, true,
                  theProgram},
        BreakCase{"InterruptInARelayMoveAgainstASilentCamera", true, "", "moving\n", 1.5, false, relayMove},
        BreakCase{"InterruptDuringAnExposure", false, "", "", 4.0, false, exposure},
        BreakCase{"InterruptDuringAStarSearch", false, "", "", 1.0, false, starSearch},
        BreakCase{"InterruptDuringADownload", false, "", "", 3.0, false, download}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
