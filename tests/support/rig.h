// A fresh emulated PC for one test: virtual clock, captured screen, scripted
// keyboard, the serial module reset, and the simulated camera (or a
// scripted far end) on COM1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "st4sim/sim_config.h"
#include "st4sim/simulator.h"
#include "tests/support/console_doubles.h"

namespace testing_support {

// One byte seen on COM1.
struct WireByte {
  char dir;  // '>' PC to camera, '<' camera to PC
  std::uint8_t byte;
  double t;
};

class Rig {
 public:
  // With the simulated camera built from `config`.
  explicit Rig(const st4sim::SimConfig& config = {});
  // With the far end of the test's making (may be null: no COM1 at all).
  explicit Rig(pc::FarEnd* farEnd);
  ~Rig();

  pc::Machine& machine() { return *machine_; }
  pc::Clock& clock() { return machine_->clock(); }
  st4sim::Simulator& sim() { return *sim_; }
  testing_support::ScriptedInput& keys() { return *keys_; }
  const std::string& out() const { return sink_->outText; }
  const std::string& err() const { return sink_->errText; }
  // Copies the error stream to the real stderr too (for death tests).
  void mirrorErr() { sink_->mirrorErr = true; }
  void clearOutput() {
    sink_->outText.clear();
    sink_->errText.clear();
  }

  // Every byte on the line since the rig was made (or since clearWire()).
  const std::vector<WireByte>& wire() const { return wire_; }
  std::vector<std::uint8_t> sent() const;      // PC to camera
  std::vector<std::uint8_t> received() const;  // camera to PC
  void clearWire() { wire_.clear(); }

  // Output after the last clear-screen sequence.
  std::string outAfterClear() const;

 private:
  void init(pc::FarEnd* farEnd);
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<st4sim::Simulator> sim_;
  testing_support::CaptureSink* sink_ = nullptr;
  testing_support::ScriptedInput* keys_ = nullptr;
  std::vector<WireByte> wire_;
};

}  // namespace testing_support
