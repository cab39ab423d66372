// The host's command-line options. The operator's program itself reads no
// arguments; these choose what stands behind COM1, how time runs and which
// files record the session, before it starts.
//
// Options follow the GNU conventions (getopt_long): `--com1 DEV` and
// `--com1=DEV` alike, unambiguous abbreviations, `--` ends the options.
// Neither program takes arguments besides options.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/program/comet_options.h"
#include "motion/orbit.h"
#include "st4sim/sim_config.h"

namespace host {

struct HostOptions {
  std::string com1 = "sim";    // "sim" or a device path
  double timeScale = 0;        // 0: real time; N: N times faster (simulator only)
  std::string tracePath;
  std::string logPath;         // --log FILE: a record of every tracking run
  std::string snapPath;        // --snap FILE: save the camera's field and exit
  double exposure = 1.0;       // --exposure SECONDS, for --snap and V
  bool exposureGiven = false;
  bool listPorts = false;
  bool help = false;
  bool version = false;
  st4sim::SimConfig sim;
  bool simOptionGiven = false;
  std::vector<std::string> simArgs;  // the --sim-... options as given, "--sim-baud 57600"
  std::optional<motion::Motion> comet;  // --comet or --comet-rates: entered as L at start-up
  bool cometFromRates = false;          // it came as --comet-rates
  // The motion worked out rather than typed: --elements FILE (MPC one-line
  // comet orbits) with --object TEXT and --site, or --horizons FILE.
  std::string elementsPath;
  std::string object;
  bool objectGiven = false;
  std::optional<motion::Site> site;
  std::string horizonsPath;
  // --at UTC: the UTC at the program clock's start (seconds since 1970),
  // for --com1 sim only.
  std::optional<double> at;
  // --mount indi://HOST[:PORT]/DEVICE: follow the comet with a mount an
  // INDI server drives, instead of a camera on COM1.
  std::string mount;
  bool com1Given = false;
};

// "LAT,LON[,HEIGHT]": degrees north (-90 to 90), degrees east (west
// negative, -180 to 180), metres (-500 to 9000; 0 when not given). False
// with `error` saying which is wrong.
bool parseSite(const char* text, motion::Site& out, std::string& error);

// An ISO 8601 UTC time, "2024-10-12T00:00:00Z": the date, then optionally
// T (or a blank) and hh:mm[:ss[.fff]], and Z or an offset +hh:mm (none:
// UTC). Seconds since 1970 into `out`; false for anything else.
bool parseUtc(const char* text, double& out);

// Fills `options` from argv. Returns false with `error` set for an unknown
// or malformed option.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// The options that chose what COM1 is, as one line for the trace's session
// header: "--com1 sim --time-scale 10 --sim-baud 57600".
std::string com1Settings(const HostOptions& options);

const char* hostUsage();

// Without --sim-scale the simulated sky is seen through the telescope that
// guider.cfg (`setUp`, read at start-up) describes: 3034 / its focal length
// arcseconds per pixel, 6.068 (500 mm) when there is none above 0.
void applySimScaleDefault(HostOptions& options, const guider::GuiderConfig& setUp);

// A usage error, said the GNU way in two lines on the error stream, so that
// it stays on the screen instead of scrolling away above the whole usage:
//   zorvath: --time-scale needs a factor from 0.01 to 100
//   Try 'zorvath --help' for more information.
// Returns the exit status for it, 2.
int usageError(const char* program, const std::string& message);

// getopt_long in GNU style over one argv, shared by zorvath and st4sim.
// Every entry of the table has its own code (`val`); `flag` is unused.
class OptionScanner {
 public:
  OptionScanner(int argc, char** argv, std::vector<option> table, std::string shortOptions = "");
  // Adds the --sim-* options with codes firstCode, firstCode + 1, ... in
  // the order of st4sim::kSimOptions.
  void addSimOptions(int firstCode);

  // The next option's code and its value: nullptr for an option that takes
  // none, and also when the value is missing (the caller says what is
  // needed). -1 once the options have ended. 0 with `error` set for an
  // unknown or ambiguous option, a value given to an option that takes
  // none, or an argument that is not an option.
  int next(const char*& value, std::string& error);

  // "--com1" for the code of com1.
  std::string nameOf(int code) const;

 private:
  int argc_;
  char** argv_;
  std::vector<option> table_;
  std::string shortOptions_;
  bool started_ = false;
};

}  // namespace host
