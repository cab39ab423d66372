// Settings of the simulated ST-4, shared by `zorvath --com1 sim` and
// `st4sim`. Every value has a documented unit; the option parser turns
// `--sim-*` command-line options into them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "guider/st4_wire.h"
#include "st4sim/sky_log.h"

namespace st4sim {

// The fastest --time-scale: the driver's receive time-out (100 ms of
// simulated time) is then 1 ms of real time, still well above what one
// exchange costs the host; much faster and replies miss their time-outs.
constexpr double kMaxTimeScale = 100.0;
// The slowest: a hundred times slower than real time, a one-second cycle of
// the tracking run takes 100 s; slower is no longer something to watch.
constexpr double kMinTimeScale = 0.01;

// A --time-scale factor: a finite number from kMinTimeScale to
// kMaxTimeScale. False for anything else.
bool parseTimeScale(const char* text, double& out);

struct SimConfig {
  // Link: the speed the camera wakes up at (9600, or 57600 as if a previous
  // session had left it fast), always 8 data bits, even parity, 1 stop bit.
  std::int32_t baud = 9600;
  bool silent = false;  // answers nothing at all

  // Sky and optics.
  double starX = 96.0, starY = 82.0;  // guide star's chip position at the start, pixels
  double cometSpeed = 6.5;            // arcseconds per minute
  double cometAngle = 235.0;          // position angle, degrees (north through east)
  bool cometGiven = false;            // --sim-comet was given
  // A comet whose motion changes through the night (zorvath --elements or
  // --horizons): its speed ("/min) and position angle (degrees) at a
  // process time, false when there is none (the last one found is kept;
  // before any, cometSpeed and cometAngle). Unset: those two throughout.
  std::function<bool(double seconds, double& speed, double& angle)> cometMotion;
  // A comet whose places are known (an orbit, a Horizons table with RA and
  // Dec): where its place at the start is seen at a process time, on the
  // tangent plane about the comet then, arcseconds toward the local east
  // and north (the chip of an equatorial mount following the comet keeps
  // its axes on those); false when there is none (the last one found is
  // kept). Set, it is followed rather than cometMotion: the comet moves on
  // the sphere, along the curve the sky puts on the chip.
  std::function<bool(double seconds, double& east, double& north)> cometPlace;
  int orientation = 1;                // camera orientation code 1-4 (see sky.h)
  double scale = guider::imageScale(500);  // arcseconds per pixel (6.068 at 500 mm)
  bool scaleGiven = false;            // --sim-scale was given (zorvath otherwise takes guider.cfg's)
  double rotation = 0.0;              // camera turned on the telescope, degrees, positive Counter CW (see sky.h)
  double guideRate = 2.0;             // relay move rate, pixels per second
  std::uint32_t seed = 1;             // seeing and image noise
  std::string logPath;                // --sim-log: one CSV row per simulated second
  // How logPath is opened: host/'s file (host/records/sim_log.h). None,
  // and the log is not written (the sky says so).
  SkyLogOpener openLog;
};

// The `--sim-*` options, for a command-line parser's table (getopt_long):
// the name without the leading "--", and whether a value follows.
struct SimOption {
  const char* name;
  bool takesValue;
};
extern const SimOption kSimOptions[];
extern const int kSimOptionCount;

// Takes one `--sim-*` option, `name` with its leading "--", and its value
// (nullptr for one that takes none, or when the value is missing). False
// with `error` set, the option named, when it is unknown or malformed.
bool applySimOption(const char* name, const char* value, SimConfig& config, std::string& error);

// The lines of --help that describe the simulator options.
const char* simOptionsHelp();

}  // namespace st4sim
