// zorvath's entry on a modern machine: reads the host's options, builds the
// emulated PC with the chosen far end on COM1, and runs the program on it.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/field_view.h"
#include "console/tracking_record.h"
#include "host/terminal/terminal_field_view.h"
#include "host/program/help.h"
#include "host/program/motion_source.h"
#include "host/program/mount_mode.h"
#include "host/program/host_options.h"
#include "host/com1/network_port.h"
#include "host/process/outputs.h"
#include "host/com1/serial_port.h"
#include "host/process/real_process.h"
#include "host/process/real_time.h"
#include "host/process/signals.h"
#include "host/records/guider_file.h"
#include "host/process/time_zone.h"
#include "host/records/sim_log.h"
#include "host/records/snap.h"
#include "host/program/snap_mode.h"
#include "host/program/source_tree.h"
#include "host/process/standard_descriptors.h"
#include "host/terminal/terminal_repair.h"
#include "host/terminal/terminal.h"
#include "host/terminal/window_size.h"
#include "host/records/trace_file.h"
#include "host/records/tracking_log.h"
#include "host/version.h"
#include "pc/machine.h"
#include "st4sim/simulator.h"

namespace {
constexpr const char* kVersion = host::kProgramVersion;  // also the FITS SWCREATE

// ZORVATH_CLOCK=virtual: a scripted session on the simulated camera, its
// keys from a file, runs on the virtual clock, where time stands still
// until the program waits and a wait goes straight to the next event (the
// camera's next byte, a step). What happens then does not depend on how
// busy the machine is: a real-time run at --time-scale 100 gives the
// camera's 0.1 s time-outs 1 ms of real time, which a loaded machine
// overruns. The keys must all be there: a terminal or a pipe would be read
// while no time passes. Given ZORVATH_CLOCK's `value`: empty when the
// virtual clock may be used, else why not.
std::string virtualClockRefusal(const char* value, bool simulated, double timeScale) {
  if (std::string(value) != "virtual")
    return std::string("ZORVATH_CLOCK=") + value + ": the one clock to ask for is virtual";
  if (!simulated) return "ZORVATH_CLOCK=virtual is for the simulated camera; a real camera runs in real time";
  if (timeScale > 0) return "ZORVATH_CLOCK=virtual has no time to scale: leave out --time-scale";
  struct stat in {};
  if (fstat(0, &in) != 0 || isatty(0) == 1 || !(S_ISREG(in.st_mode) || S_ISCHR(in.st_mode)))
    return "ZORVATH_CLOCK=virtual needs the keys from a file";
  return "";
}

// What main prints itself: a failed standard output is a failure too.
int printedStatus() {
  host::checkStandardOutput();
  return host::finalStatus(0);
}

constexpr int kGoOn = -1;  // no step's status: main goes on

// --help, --version and --list-ports answer and end; kGoOn for the others.
int answerAndEnd(const host::HostOptions& options) {
  if (options.help) {
    std::fputs(host::hostUsage(), stdout);
    std::fputs(host::mountUsage(), stdout);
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
  return kGoOn;
}

// Options that do not go together, and a picture name that is none.
int refuseOptions(const host::HostOptions& options, bool simulated) {
  if (!simulated && options.timeScale > 0)
    return host::usageError("zorvath",
                            "--time-scale is for the simulated camera; a real camera runs in real time");
  if (!simulated && options.simOptionGiven)
    return host::usageError("zorvath", "--sim-... options are for --com1 sim");
  if (!options.snapPath.empty() && !host::isPictureName(options.snapPath))
    return host::usageError("zorvath", "--snap needs a name ending in .pgm, .fits or .fit, not " +
                                           options.snapPath);
  return kGoOn;
}

// The motion worked out from a file: read, and asked for the start's
// motion, before anything starts; and a picture that could not be saved
// refused before the port is opened and a trace begun (runSnap looks
// again when it starts).
int readInputs(const host::HostOptions& options, std::unique_ptr<motion::Source>& motionSource) {
  std::string error;
  if (int status = host::loadMotionSource(options, motionSource, error); status != 0) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return status;
  }
  if (motionSource) {
    const double startUtc = options.at ? *options.at : host::wallClockSeconds();
    if (int status = host::checkMotionAt(*motionSource, startUtc, error); status != 0) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return status;
    }
  }
  std::string pictureAt;
  if (!options.snapPath.empty() && !host::pictureTarget(options.snapPath, pictureAt, error)) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }
  return kGoOn;
}

// The machine's clock, times, output and ways out.
void setUpMachine(pc::Machine& machine, const host::HostOptions& options, bool virtualClock) {
  // --at: every time shown or recorded counts from it on the program's clock.
  // The virtual clock starts at the wall clock's now, as a real one does.
  if (options.at) {
    machine.setUtcOrigin(*options.at);
  } else if (virtualClock) {
    machine.setUtcOrigin(host::realTime().wallSeconds());
  }
  machine.console().setOutput(std::make_unique<host::CheckedStdioSink>());
  machine.setProcess(&host::process());
  machine.setOutputFailureHandler(host::reportOutputFailure);
  // Every way out (Q, Ctrl-Break, a termination) ends with status 1 after
  // an output failed where it would have been 0.
  machine.setExitFunction([](int status) {
    host::checkStandardOutput();
    std::exit(host::finalStatus(status));
  });
}

// COM1's far end: the simulated camera, or the port or network address
// given; null, with the reason, when it cannot be opened.
std::unique_ptr<pc::FarEnd> openFarEnd(host::HostOptions& options, pc::Machine& machine,
                                       const motion::Source* motionSource, const guider::GuiderConfig& setUp,
                                       std::string& error) {
  if (options.com1 != "sim")
    return host::isNetworkAddress(options.com1) ? host::openNetworkPort(options.com1, machine, error)
                                                : host::openSerialPort(options.com1, machine, error);
  host::applySimScaleDefault(options, setUp);
  // The simulated comet moves as the source says, on the same clock, so a
  // run can be judged against it (--sim-comet keeps a fixed one).
  if (motionSource && !options.sim.cometGiven) {
    const double utcAtZero = machine.utcSeconds() - machine.clock().now();
    const motion::Source* src = motionSource;
    options.sim.cometMotion = [src, utcAtZero](double seconds, double& speed, double& angle) {
      motion::Motion m;
      std::string why;
      if (!src->motionAt(utcAtZero + seconds, m, why)) return false;
      speed = m.speed;
      angle = m.positionAngle;
      return true;
    };
    // With its places known, the comet moves on the sphere.
    options.sim.cometPlace = host::simCometPlace(*src, utcAtZero, machine.utcSeconds());
  }
  options.sim.openLog = host::openSimLog;
  return st4sim::makeSimulator(machine.clock(), options.sim,
                               [](const std::string& line) { pc::printErr("%s", line.c_str()); });
}

// The log and the trace the options ask for, opened before the run.
int openRecords(const host::HostOptions& options, pc::Machine& machine, bool virtualClock, host::TrackingLog& log,
                console::ConsoleServices& services) {
  std::string error;
  if (!options.logPath.empty()) {
    if (!log.open(options.logPath, machine.utcSeconds(), error)) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return 1;
    }
    services.recorder = &log;
  }
  if (!options.tracePath.empty()) {
    std::string header = std::string(kVersion) + ", " + host::isoUtc(machine.utcSeconds(), false) +
                         ", " + host::com1Settings(options) + (virtualClock ? ", on the virtual clock" : "");
    if (!host::openTrace(machine, options.tracePath, &error, header)) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return 1;
    }
  }
  return kGoOn;
}

// The program itself: a picture for --snap, the command loop otherwise.
int runProgram(const host::HostOptions& options, pc::Machine& machine, const motion::Source* motionSource,
               console::ConsoleServices& services) {
  if (!options.snapPath.empty()) return host::runSnap(options, services.setUpFile->config());
  machine.console().setInput(std::make_unique<host::StdinInput>());
  machine.console().setKeyDecoder(std::make_unique<host::TerminalKeys>());
  machine.console().setScreenRows(host::screenRows);
  host::TerminalFieldViewer viewer(options.exposure);
  viewer.setProgressBar(::isatty(2) == 1);
  services.fieldViewer = &viewer;
  // The options give a typed motion or one from a file, never both.
  const std::unique_ptr<motion::Source> typed = host::typedMotionSource(options);
  return console::runZorvath(typed ? typed.get() : motionSource, services);
}
}  // namespace

int main(int argc, char** argv) {
  if (!host::holdStandardDescriptors()) return 1;
  host::HostOptions options;
  std::string error;
  if (!host::parseHostOptions(argc, argv, options, error)) return host::usageError("zorvath", error);
  if (int status = answerAndEnd(options); status != kGoOn) return status;
  if (!options.mount.empty()) return host::runMountMode(options);
  const bool simulated = options.com1 == "sim";
  if (int status = refuseOptions(options, simulated); status != kGoOn) return status;
  std::unique_ptr<motion::Source> motionSource;
  if (int status = readInputs(options, motionSource); status != kGoOn) return status;

  const char* clockChoice = std::getenv("ZORVATH_CLOCK");
  const bool virtualClock = clockChoice != nullptr;
  if (virtualClock) {
    const std::string why = virtualClockRefusal(clockChoice, simulated, options.timeScale);
    if (!why.empty()) return host::usageError("zorvath", why);
  }
  pc::Machine machine(virtualClock              ? pc::Clock::Kind::kVirtual
                      : options.timeScale > 0   ? pc::Clock::Kind::kScaled
                                                : pc::Clock::Kind::kReal,
                      options.timeScale > 0 ? options.timeScale : 1.0, &host::realTime());
  setUpMachine(machine, options, virtualClock);
  // guider.cfg, read once: the operator's program, the simulated camera's
  // optics and the FITS picture are all handed this reading.
  host::GuiderFile guiderFile;
  std::unique_ptr<pc::FarEnd> far = openFarEnd(options, machine, motionSource.get(), guiderFile.config(), error);
  if (!far) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }
  // What the program is lent of the host: the log, and below the field view.
  console::ConsoleServices services;
  services.setUpFile = &guiderFile;
  const std::string treeExample = host::sourceTreeExample();
  if (!treeExample.empty()) services.sourceTreeExample = treeExample.c_str();
  host::TrackingLog log;
  if (int status = openRecords(options, machine, virtualClock, log, services); status != kGoOn) return status;
  machine.setCom1Description(simulated ? "the simulated camera" : options.com1);
  machine.attachCom1(far.get());
  // A signal puts the terminal back first: before a crash takes its course
  // and before a stop, with key mode back on SIGCONT.
  host::SignalActions terminalOnSignals;
  terminalOnSignals.beforeCrash = host::restoreTerminalFromSignal;
  terminalOnSignals.beforeStop = host::suspendTerminalFromSignal;
  terminalOnSignals.onContinue = host::resumeTerminalFromSignal;
  machine.setHostRequests(&host::installSignalHandlers(terminalOnSignals));
  host::wakeOnSignals(machine.clock());
  host::TerminalScreenRepair screenRepair(machine.console(), host::takeContinued);
  services.screenRepair = &screenRepair;
  // The tracking run's screen laid out for the window, drawn again when it is resized.
  host::TerminalWindowSize window(host::takeResized);
  services.window = &window;
  services.localTime = &host::localTime();

  const int status = runProgram(options, machine, motionSource.get(), services);
  machine.console().restoreTerminal();
  machine.detachCom1();
  host::checkStandardOutput();
  return host::finalStatus(status);
}
