#include "host/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "guider/st4_guider.h"

namespace {

bool parsePositive(const char* s, double& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return false;
  out = v;
  return true;
}

}  // namespace

bool checkTimeScale(const char* text, double& scale, std::string& error) {
  double v = 0;
  if (!parsePositive(text, v) || v < st4sim::kMinTimeScale || v > st4sim::kMaxTimeScale) {
    error = "--time-scale needs a factor from 0.01 to 100";
    return false;
  }
  scale = v;
  return true;
}

bool parseHostOptions(int argc, char** argv, HostOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needValue = [&](const char* what) {
      if (value && *value) return true;
      error = std::string(a) + " needs " + what;
      return false;
    };
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      o.help = true;
    } else if (std::strcmp(a, "--version") == 0) {
      o.version = true;
    } else if (std::strcmp(a, "--list-ports") == 0) {
      o.listPorts = true;
    } else if (std::strcmp(a, "--com1") == 0) {
      if (!needValue("sim or a device path")) return false;
      o.com1 = value;
      ++i;
    } else if (std::strcmp(a, "--time-scale") == 0) {
      if (!checkTimeScale(value, o.timeScale, error)) return false;
      ++i;
    } else if (std::strcmp(a, "--trace") == 0) {
      if (!needValue("a file name")) return false;
      o.tracePath = value;
      ++i;
    } else if (std::strcmp(a, "--snap") == 0) {
      if (!needValue("a file name")) return false;
      o.snapPath = value;
      ++i;
    } else if (std::strcmp(a, "--exposure") == 0) {
      if (!parsePositive(value, o.exposure) || o.exposure > 600) {
        error = "--exposure needs seconds above 0 (up to 600)";
        return false;
      }
      o.exposureGiven = true;
      ++i;
    } else if (isCometOption(a)) {
      if (!parseCometOption(a, value, o.comet, error)) return false;
      ++i;
    } else {
      int used = st4sim::parseSimOption(argc, argv, i, o.sim, error);
      if (used < 0) return false;
      if (used == 0) {
        error = std::string("unknown option ") + a;
        return false;
      }
      o.simOptionGiven = true;
      i += used - 1;
    }
  }
  if (o.exposureGiven && o.snapPath.empty()) {
    error = "--exposure is for --snap";
    return false;
  }
  if (o.comet && !o.snapPath.empty()) {
    error = "--comet and --comet-rates are for the command loop, not --snap";
    return false;
  }
  return true;
}

const char* hostUsage() {
  return "usage: zorvath [--com1 sim|DEVICE] [--time-scale N] [--trace FILE]\n"
         "               [--snap FILE [--exposure SECONDS]] [--list-ports]\n"
         "               [--comet SPEED,PA | --comet-rates RA,DEC[/min|/hr]]\n"
         "               [--sim-...] [--help] [--version]\n"
         "\n"
         "Makes a telescope follow a comet by steering an ST-4 guiding camera.\n"
         "Reads guider.cfg from the current folder.\n"
         "\n"
         "  --com1 sim|DEVICE   what COM1 is: the built-in simulated camera (default)\n"
         "                      or a serial port such as /dev/ttyUSB0, or a serial\n"
         "                      server: rfc2217://HOST:PORT (tcp://HOST:PORT raw)\n"
         "  --time-scale N      run the simulated camera's time N times faster (0.01 to 100)\n"
         "  --trace FILE        append every byte on COM1 to FILE:\n"
         "                      SECONDS DIR HEX...  (> to the camera, < from it)\n"
         "  --snap FILE         save the camera's field as a PGM picture and exit\n"
         "                      (FILE.fits or .fit: a FITS image)\n"
         "  --exposure SECONDS  exposure for --snap (default 1)\n"
         "  --comet SPEED,PA    enter the comet at start-up as L does (arcsec/min, degrees)\n"
         "  --comet-rates RA,DEC[/min|/hr]\n"
         "                      the same from an ephemeris' rates in arcsec (RA times cos dec;\n"
         "                      per minute unless /hr, /h or /hour; /m also per minute)\n"
         "  --list-ports        list the serial ports to choose from and exit\n"
         "  --help, --version\n"
         "\n";
}

void applySimScaleDefault(HostOptions& options) {
  if (options.sim.scaleGiven) return;
  GuiderConfig config;
  if (readGuiderConfig(config) && config.converted >= 1 && config.focalLength > 0)
    options.sim.scale = 3034.0 / config.focalLength;
  else
    options.sim.scale = 3034.0 / 500.0;
}
