/*
 * Turns argv into a HostOptions, or into one error message for the caller to print. OptionScanner
 * wraps getopt_long and hands parseHostOptions one option code at a time; the simulator's own
 * options join its table before the first call, under codes counted up from kFirstSimOption.
 * parseHostOptions stores values as they come and checks combinations once the scan is over. Of
 * the rest, com1Settings writes the filled struct back as text, and applySimScaleDefault settles
 * the simulated scale when none was given.
 */
#include "host/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guider/st4_guider.h"
#include "host/snap.h"

namespace host {

OptionScanner::OptionScanner(int argc, char** argv, std::vector<option> table, std::string shortOptions)
    : argc_(argc), argv_(argv), table_(std::move(table)), shortOptions_(std::move(shortOptions)) {}

// Code firstCode + i ties a table entry to row i of kSimOptions. It must not meet a code already
// in the table, since nameOf returns the first match.
void OptionScanner::addSimOptions(int firstCode) {
  for (int i = 0; i < st4sim::kSimOptionCount; ++i) {
    const st4sim::SimOption& s = st4sim::kSimOptions[i];
    table_.push_back({s.name, s.takesValue ? required_argument : no_argument, nullptr, firstCode + i});
  }
}

// The table is searched before the letters: 'h' stands there as the code of help, so it comes out
// as "--help" whether -h or --help was typed.
std::string OptionScanner::nameOf(int code) const {
  for (const option& o : table_)
    if (o.name && o.val == code) return std::string("--") + o.name;
  if (code > 0 && code < 128) return std::string("-") + static_cast<char>(code);
  return "?";
}

// Returns an option's code, -1 at the end, or 0 with `error` set. `value` points into argv; it is
// null when the option takes none or its value is missing.
int OptionScanner::next(const char*& value, std::string& error) {
  value = nullptr;
  // getopt_long needs an all-zero last entry. It goes on a copy, so table_ stays free of null
  // names, which the strncmp loop below relies on.
  std::vector<option> table = table_;
  table.push_back({nullptr, 0, nullptr, 0});
  // "-": words that are not options come back in order (code 1) instead of
  // being moved to the end; ":": a missing value is told apart from an
  // unknown option. getopt's own messages are off; the caller prints one.
  std::string shortOptions = "-:" + shortOptions_;
  // getopt_long keeps its position in globals, so only the first call may reset it, and two
  // scanners cannot take turns.
  if (!started_) {
    optind = 0;  // a fresh scan, also after an earlier one in the same process
    started_ = true;
  }
  opterr = 0;
  int code = getopt_long(argc_, argv_, shortOptions.c_str(), table.data(), nullptr);
  if (code == -1) {
    if (optind < argc_) {
      // After "--": arguments, not options, and none is taken.
      error = std::string("unexpected argument ") + argv_[optind];
      return 0;
    }
    return -1;
  }
  if (code == 1) {
    error = std::string("unknown option ") + optarg;
    return 0;
  }
  // `--trace` as the last word gives kTrace with a null value, which lets the caller say "--trace
  // needs a file name".
  if (code == ':') return optopt;  // value stays nullptr
  if (code == '?') {
    const char* word = argv_[optind - 1];
    if (std::strncmp(word, "--", 2) != 0) {
      error = std::string("unknown option -") + static_cast<char>(optopt);
      return 0;
    }
    // The name ends at "=", so "--help=5" gives "help".
    std::string name(word + 2, std::strcspn(word + 2, "="));
    // Why getopt_long refused it: a value given to an option that takes
    // none (exactly named or abbreviated), an abbreviation of several, or
    // no such option.
    const option* exact = nullptr;
    std::vector<const option*> prefixed;
    for (const option& o : table_) {
      if (name == o.name) exact = &o;
      // An empty name would be a prefix of every option; "--=x" is reported as unknown rather than
      // ambiguous.
      if (!name.empty() && std::strncmp(o.name, name.c_str(), name.size()) == 0) prefixed.push_back(&o);
    }
    // A sole match counts as the full name: "--he=5" ends as "--help takes no value", while
    // "--com=5" matches com1, comet and comet-rates and is called ambiguous.
    if (!exact && prefixed.size() == 1) exact = prefixed[0];
    if (exact) {
      error = std::string("--") + exact->name + " takes no value";
    } else if (prefixed.size() > 1) {
      error = "ambiguous option --" + name + " (";
      for (std::size_t i = 0; i < prefixed.size(); ++i)
        error += std::string(i ? ", --" : "--") + prefixed[i]->name;
      error += ")";
    } else {
      error = "unknown option --" + name;
    }
    return 0;
  }
  value = optarg;
  return code;
}

}  // namespace host

namespace {

// Codes without a letter start at 256, above the characters, so they cannot be taken for a short
// option or for the 1, ':' and '?' that getopt_long itself returns. 0 stays free because next()
// uses it for an error.
enum OptionCode {
  kHelp = 'h',
  kVersion = 256,
  kListPorts,
  kCom1,
  kTimeScale,
  kTrace,
  kLog,
  kSnap,
  kExposure,
  kComet,
  kCometRates,
  kFirstSimOption = 512,
};

// Takes the whole string or nothing: "2s" stops at the s and is refused, as are inf, nan, 0 and
// numbers out of double's range. `out` is written only on success.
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

bool parseHostOptions(int argc, char** argv, HostOptions& o, std::string& error) {
  host::OptionScanner scan(argc, argv,
                           {
                               {"help", no_argument, nullptr, kHelp},
                               {"version", no_argument, nullptr, kVersion},
                               {"list-ports", no_argument, nullptr, kListPorts},
                               {"com1", required_argument, nullptr, kCom1},
                               {"time-scale", required_argument, nullptr, kTimeScale},
                               {"trace", required_argument, nullptr, kTrace},
                               {"log", required_argument, nullptr, kLog},
                               {"snap", required_argument, nullptr, kSnap},
                               {"exposure", required_argument, nullptr, kExposure},
                               {"comet", required_argument, nullptr, kComet},
                               {"comet-rates", required_argument, nullptr, kCometRates},
                           },
                           "h");
  scan.addSimOptions(kFirstSimOption);
  const char* value = nullptr;
  for (int code; (code = scan.next(value, error)) != -1;) {
    // An empty value, as in `--trace=`, is refused like a missing one.
    auto needValue = [&](const char* what) {
      if (value && *value) return true;
      error = scan.nameOf(code) + " needs " + what;
      return false;
    };
    switch (code) {
      case 0:
        return false;
      case kHelp:
        // The scan goes on, so a bad option after --help is still an error.
        o.help = true;
        break;
      case kVersion:
        o.version = true;
        break;
      case kListPorts:
        o.listPorts = true;
        break;
      case kCom1:
        if (!needValue("sim or a device path")) return false;
        o.com1 = value;
        break;
      case kTimeScale:
        if (!st4sim::parseTimeScale(value, o.timeScale)) {
          error = "--time-scale needs a factor from 0.01 to 100";
          return false;
        }
        break;
      case kTrace:
        if (!needValue("a file name")) return false;
        o.tracePath = value;
        break;
      case kLog:
        if (!needValue("a file name")) return false;
        o.logPath = value;
        break;
      case kSnap:
        if (!needValue("a file name")) return false;
        o.snapPath = value;
        break;
      case kExposure:
        // parsePositive fills o.exposure before exposureHundredths reads it, so the two tests must
        // keep this order.
        if (!parsePositive(value, o.exposure) || exposureHundredths(o.exposure) == 0) {
          error = kExposureRange;
          return false;
        }
        // The default is 1.0 too, so the value alone could not show that --exposure was typed.
        o.exposureGiven = true;
        break;
      case kComet:
      case kCometRates:
        if (!parseCometOption(scan.nameOf(code).c_str(), value, o.comet, error)) return false;
        break;
      // The simulator's codes land here. nameOf gives the full name even for an abbreviation, so
      // applySimOption and simArgs see one spelling.
      default: {
        std::string name = scan.nameOf(code);
        if (!st4sim::applySimOption(name.c_str(), value, o.sim, error)) return false;
        o.simOptionGiven = true;
        o.simArgs.push_back(value ? name + " " + value : name);
        break;
      }
    }
  }
  // Combinations are checked after the loop so that order does not matter: --exposure 2 may stand
  // before or after --snap.
  if (o.exposureGiven && o.snapPath.empty()) {
    error = "--exposure is for --snap";
    return false;
  }
  if (o.comet && !o.snapPath.empty()) {
    error = "--comet and --comet-rates are for the command loop, not --snap";
    return false;
  }
  if (!o.logPath.empty() && !o.snapPath.empty()) {
    error = "--log records tracking runs, which --snap does not make";
    return false;
  }
  return true;
}

std::string com1Settings(const HostOptions& o) {
  std::string s = "--com1 " + o.com1;
  if (o.timeScale > 0) {
    char scale[32];
    std::snprintf(scale, sizeof scale, " --time-scale %g", o.timeScale);
    s += scale;
  }
  for (const std::string& a : o.simArgs) s += " " + a;
  return s;
}

// The text ends with an empty line, which sets it apart from the simulator's options that main
// prints next for --help.
const char* hostUsage() {
  return "usage: zorvath [--com1 sim|DEVICE] [--time-scale N] [--trace FILE] [--log FILE]\n"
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
         "                      SECONDS DIR HEX...  (> to the camera, < from it);\n"
         "                      each session starts with a # comment line\n"
         "  --log FILE          append a record of every tracking run to FILE: what\n"
         "                      is tracked, then one CSV row a cycle\n"
         "  --snap FILE         save the camera's field as a PGM picture and exit\n"
         "                      (FILE.fits or .fit: a FITS image)\n"
         "  --exposure SECONDS  exposure for --snap, 0.01 to 655.35 (default 1)\n"
         "  --comet SPEED,PA    enter the comet at start-up as L does (arcsec/min, degrees)\n"
         "  --comet-rates RA,DEC[/min|/hr]\n"
         "                      the same from an ephemeris' rates in arcsec (RA times cos dec;\n"
         "                      per minute unless /hr, /h or /hour; /m also per minute)\n"
         "  --list-ports        list the serial ports to choose from and exit\n"
         "  --help, --version\n"
         "\n";
}

// Runs after parsing, since a given scale must stay, and before the simulator is built from
// options.sim. A focal length of 1000 gives 3034 / 1000 = 3.034.
void applySimScaleDefault(HostOptions& options) {
  if (options.sim.scaleGiven) return;
  GuiderConfig config;
  if (readGuiderConfig(config) && config.hasFocalLength())
    options.sim.scale = 3034.0 / config.focalLength;
  else
    options.sim.scale = 3034.0 / 500.0;
}
