// Test support for the console's commands.
//
// ConsoleRig puts a MemoryCamera (tests/support/memory_camera.h) on COM1 of
// a fresh Rig, creates the St4Guider and fills a ConsoleState the way
// start-up does, with the optical set-up given directly instead of through
// guider.cfg.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/process/time_zone.h"
#include "pc/text_console.h"
#include "tests/support/memory_camera.h"
#include "tests/support/rig.h"

namespace console_testing {

using st4sim::Packet;
using testing_support::LoggedPacket;
using testing_support::MemoryCamera;

// Keys that a test hands over while the program runs, from inside a far
// end's answer for instance. The input never ends.
class LiveKeys : public pc::InputSource {
 public:
  void press(char key) { pending_.push_back(static_cast<std::uint8_t>(key)); }
  bool pull(std::deque<std::uint8_t>& into) override {
    while (!pending_.empty()) {
      into.push_back(pending_.front());
      pending_.pop_front();
    }
    return true;
  }
  void wait(pc::Clock& clock, double deadline) override { clock.waitUntil(deadline); }

 private:
  std::deque<std::uint8_t> pending_;
};

// A speed at which a run steps once a second along an axis at 500 mm
// (3034 / 500 x 60 "/min): steps fall due half-way between the screen's
// refreshes, at 0.5, 1.5, 2.5 s ... (1.22 s apart at fold 35).
constexpr float kStepEveryCycle = 364.08f;

class ConsoleRig {
 public:
  ConsoleRig() : rig(nullptr), camera(rig.clock()) {
    rig.machine().attachCom1(&camera);
    guider = guider::St4Guider::create();
    // What start-up leaves in the record, without reading a guider.cfg.
    guider->currentStar = guider::StarPoint{50, 50, 100};
    guider->home = guider->currentStar;
    guider->interval = 32000;
    guider->resolution = 6;
    guider->focalLength = 500;
    guider->orientation = 1;
    state.guider = guider;
    // The run's wall times in the machine's own zone, as the program shows them.
    state.services.localTime = &host::localTime();
    state.homePosition = guider->homeStar();
    forget();
  }
  ~ConsoleRig() {
    guider::St4Guider::destroy(guider);
    rig.machine().detachCom1();
  }

  // Forgets the start-up's output and packets.
  void forget() {
    rig.clearOutput();
    rig.clearWire();
    camera.log.clear();
  }

  // Comet parameters as L would leave them: the record's speed and angle,
  // the console's angle, and the interval at the record's
  // resolution. The run paces itself from the speed.
  void setComet(std::int16_t positionAngle, float speed) {
    guider->speed = speed;
    guider->positionAngle = positionAngle;
    guider->interval = static_cast<std::int16_t>(guider->resolution / double(speed) * 60.0);
    state.cometAngle = positionAngle;
    state.cometParametersSet = true;
  }

  // Presses x as soon as `n` guide-star positions have been written: the
  // run then ends after the cycle that made step n. The keyboard becomes
  // a LiveKeys (rig.keys() is gone), so type what else is needed first.
  void stopAfterWrites(std::size_t n) {
    auto keys = std::make_unique<LiveKeys>();
    LiveKeys* live = keys.get();
    rig.machine().console().setInput(std::move(keys));
    camera.afterPacket = [this, n, live](const Packet&) {
      if (!typed_ && camera.guideStarWrites().size() >= n) {
        typed_ = true;
        live->press('x');
      }
    };
  }

  testing_support::Rig rig;
  MemoryCamera camera;
  guider::St4Guider* guider = nullptr;
  console::ConsoleState state;

 private:
  bool typed_ = false;
};

}  // namespace console_testing
