#include "host/process/real_process.h"
#include "host/records/sim_log.h"
#include "tests/support/rig.h"

#include "host/terminal/terminal.h"
#include "pc/text_console.h"
#include "serial/serial_line.h"

namespace testing_support {

Rig::Rig(const st4sim::SimConfig& given) {
  machine_ = std::make_unique<pc::Machine>(pc::Clock::Kind::kVirtual);
  // Its --sim-log a file, as zorvath's.
  st4sim::SimConfig config = given;
  if (!config.openLog) config.openLog = host::openSimLog;
  // The simulator's complaints go to the machine's error stream, as in zorvath.
  sim_ = st4sim::makeSimulator(machine_->clock(), config,
                               [](const std::string& line) { pc::printErr("%s", line.c_str()); });
  init(sim_.get());
}

Rig::Rig(pc::FarEnd* farEnd) {
  machine_ = std::make_unique<pc::Machine>(pc::Clock::Kind::kVirtual);
  init(farEnd);
}

void Rig::init(pc::FarEnd* farEnd) {
  serial::serialResetModule();
  // Its ways out end the process as the program's do (death tests see the status).
  machine_->setProcess(&host::process());
  auto sink = std::make_unique<testing_support::CaptureSink>();
  sink_ = sink.get();
  machine_->console().setOutput(std::move(sink));
  auto keys = std::make_unique<testing_support::ScriptedInput>(machine_->clock());
  keys_ = keys.get();
  machine_->console().setInput(std::move(keys));
  // Keys typed as a terminal sends them, escape sequences and all.
  machine_->console().setKeyDecoder(std::make_unique<host::TerminalKeys>());
  machine_->setWireObserver([this](char dir, std::uint8_t b) {
    wire_.push_back({dir, b, machine_->clock().now()});
  });
  if (farEnd) machine_->attachCom1(farEnd);
}

Rig::~Rig() {
  machine_->detachCom1();
  machine_.reset();
  sim_.reset();
}

std::vector<std::uint8_t> Rig::sent() const {
  std::vector<std::uint8_t> v;
  for (const WireByte& w : wire_)
    if (w.dir == '>') v.push_back(w.byte);
  return v;
}

std::vector<std::uint8_t> Rig::received() const {
  std::vector<std::uint8_t> v;
  for (const WireByte& w : wire_)
    if (w.dir == '<') v.push_back(w.byte);
  return v;
}

std::string Rig::outAfterClear() const {
  const std::string clear = "\x1b[2J\x1b[H";
  std::size_t at = out().rfind(clear);
  return at == std::string::npos ? out() : out().substr(at + clear.size());
}

}  // namespace testing_support
