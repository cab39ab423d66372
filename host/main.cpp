// zorvath's entry on a modern machine: reads the host's options, builds the
// emulated PC with the chosen far end on COM1, and runs the program on it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/tracking_record.h"
#include "host/help.h"
#include "host/host_options.h"
#include "host/network_port.h"
#include "host/outputs.h"
#include "host/serial_port.h"
#include "host/signals.h"
#include "host/snap.h"
#include "host/terminal.h"
#include "host/tracking_log.h"
#include "host/version.h"
#include "pc/machine.h"
#include "st4sim/simulator.h"

namespace {
constexpr const char* kVersion = kProgramVersion;  // also the FITS SWCREATE

// What main prints itself: a failed standard output is a failure too.
int printedStatus() {
  host::checkStandardOutput();
  return host::finalStatus(0);
}
}  // namespace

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
    return printedStatus();
  }
  if (options.version) {
    std::puts(kVersion);
    return printedStatus();
  }
  if (options.listPorts) {
    int status = host::listPorts();
    host::checkStandardOutput();
    return host::finalStatus(status);
  }

  bool simulated = options.com1 == "sim";
  if (!simulated && options.timeScale > 0) {
    std::fprintf(stderr, "zorvath: --time-scale is for the simulated camera; a real camera runs in real time\n");
    return 2;
  }
  if (!simulated && options.simOptionGiven) {
    std::fprintf(stderr, "zorvath: --sim-... options are for --com1 sim\n");
    return 2;
  }
  // A picture that could not be saved is refused before the port is
  // opened and a trace begun; runSnap looks again when it starts.
  std::string pictureAt;
  if (!options.snapPath.empty() && !pictureTarget(options.snapPath, pictureAt, error)) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }

  pc::Machine machine(options.timeScale > 0 ? pc::Clock::Kind::kScaled : pc::Clock::Kind::kReal,
                      options.timeScale > 0 ? options.timeScale : 1.0);
  machine.console().setOutput(std::make_unique<host::CheckedStdioSink>());
  machine.setOutputFailureHandler(host::reportOutputFailure);
  // Every way out (Q, Ctrl-Break, a termination) ends with status 1 after
  // an output failed where it would have been 0.
  machine.setExitFunction([](int status) {
    host::checkStandardOutput();
    std::exit(host::finalStatus(status));
  });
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
  host::TrackingLog log;
  if (!options.logPath.empty()) {
    if (!log.open(options.logPath, host::wallClockSeconds(), error)) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return 1;
    }
    setTrackingRecorder(&log);
  }
  if (!options.tracePath.empty()) {
    std::string header = std::string(kVersion) + ", " + host::isoUtc(host::wallClockSeconds(), false) +
                         ", " + com1Settings(options);
    if (!machine.openTrace(options.tracePath, &error, header)) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return 1;
    }
  }
  machine.setCom1Description(simulated ? "the simulated camera" : options.com1);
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
  setTrackingRecorder(nullptr);
  machine.console().restoreTerminal();
  machine.detachCom1();
  host::checkStandardOutput();
  return host::finalStatus(status);
}
