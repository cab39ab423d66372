// zorvath's entry on a modern machine: reads the host's options, builds the
// emulated PC with the chosen far end on COM1, and runs the program on it.
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "host/help.h"
#include "host/host_options.h"
#include "host/network_port.h"
#include "host/serial_port.h"
#include "host/signals.h"
#include "host/snap.h"
#include "host/terminal.h"
#include "host/version.h"
#include "pc/machine.h"
#include "st4sim/simulator.h"

namespace {
constexpr const char* kVersion = kProgramVersion;  // also the FITS SWCREATE
}

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!parseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "zorvath: %s\n\n%s", error.c_str(), hostUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(hostUsage(), stdout);
    std::fputs(st4sim::simOptionsHelp(), stdout);
    std::fputs("\n", stdout);
    std::fputs(host::commandHelp(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts(kVersion);
    return 0;
  }
  if (options.listPorts) return host::listPorts();

  bool simulated = options.com1 == "sim";
  if (!simulated && options.timeScale > 0) {
    std::fprintf(stderr, "zorvath: --time-scale is for the simulated camera; a real camera runs in real time\n");
    return 2;
  }
  if (!simulated && options.simOptionGiven) {
    std::fprintf(stderr, "zorvath: --sim-... options are for --com1 sim\n");
    return 2;
  }

  pc::Machine machine(options.timeScale > 0 ? pc::Clock::Kind::kScaled : pc::Clock::Kind::kReal,
                      options.timeScale > 0 ? options.timeScale : 1.0);
  std::unique_ptr<pc::FarEnd> far;
  if (simulated) {
    applySimScaleDefault(options);
    far = st4sim::makeSimulator(machine.clock(), options.sim,
                                [](const std::string& line) { pc::printErr("%s", line.c_str()); });
  } else {
    far = host::isNetworkAddress(options.com1) ? host::openNetworkPort(options.com1, machine, error)
                                               : host::openSerialPort(options.com1, machine, error);
    if (!far) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return 1;
    }
  }
  if (!options.tracePath.empty() && !machine.openTrace(options.tracePath, &error)) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }
  machine.attachCom1(far.get());
  machine.setHostRequests(&host::installSignalHandlers());
  host::wakeOnSignals(machine.clock());

  int status;
  if (!options.snapPath.empty()) {
    status = runSnap(options);
  } else {
    machine.console().setInput(std::make_unique<host::StdinInput>());
    status = runZorvath(options.comet ? &*options.comet : nullptr);
  }
  machine.console().restoreTerminal();
  machine.detachCom1();
  return status;
}
