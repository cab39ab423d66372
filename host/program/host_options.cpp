/*
 * Turns the command line into a HostOptions, or into one error text. parseHostOptions runs the
 * loop: OptionScanner wraps getopt_long and yields a code and a value, takeOption checks the value
 * and stores it, and after the last option checkCombinations looks at the whole set. Options are
 * stored as they come, so after a refusal the struct still holds what was taken before it.
 * parseSite and parseUtc read their text strictly and write their result only on success.
 * applySimScaleDefault needs both the parsed options and the guider's configuration, so it runs
 * after them.
 */
#include "host/program/host_options.h"

#include <erfa.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cctype>

#include "guider/st4_guider.h"
#include "host/com1/network_port.h"
#include "host/mount/indi_mount.h"
#include "host/program/mount_mode.h"
#include "host/records/snap.h"
#include "motion/text.h"

namespace host {

// argv and the option names are kept as pointers, so both must outlive the scanner. The scan
// position lives in getopt's globals, not here: the first next() of a second scanner starts a new
// scan, so two of them cannot be used in turns.
OptionScanner::OptionScanner(int argc, char** argv, std::vector<option> table, std::string shortOptions)
    : argc_(argc), argv_(argv), table_(std::move(table)), shortOptions_(std::move(shortOptions)) {}

// The codes given out here must not meet one already in the table, or nameOf would return the
// wrong name. Call it before the scan, which knows only the names added so far.
void OptionScanner::addSimOptions(int firstCode) {
  for (int i = 0; i < st4sim::kSimOptionCount; ++i) {
    const st4sim::SimOption& s = st4sim::kSimOptions[i];
    table_.push_back({s.name, s.takesValue ? required_argument : no_argument, nullptr, firstCode + i});
  }
}

// The table is searched first, so the code 'h' gives --help rather than -h. Only a code without a
// long name falls through to the letter form.
std::string OptionScanner::nameOf(int code) const {
  for (const option& o : table_)
    if (o.name && o.val == code) return std::string("--") + o.name;
  if (code > 0 && code < 128) return std::string("-") + static_cast<char>(code);
  return "?";
}

int OptionScanner::next(const char*& value, std::string& error) {
  value = nullptr;
  // getopt_long reads its table up to an entry of zeros. That entry goes on a copy, so table_
  // holds real options only: more can still be appended, and the loop over the names below never
  // meets a null one.
  std::vector<option> table = table_;
  table.push_back({nullptr, 0, nullptr, 0});
  // "-": words that are not options come back in order (code 1) instead of
  // being moved to the end; ":": a missing value is told apart from an
  // unknown option. getopt's own messages are off; the caller prints one.
  std::string shortOptions = "-:" + shortOptions_;
  // Only the first call may reset the position: a reset on each call would return the first option
  // again and again.
  if (!started_) {
    optind = 0;  // a fresh scan, also after an earlier one in the same process
    started_ = true;
  }
  opterr = 0;
  int code = getopt_long(argc_, argv_, shortOptions.c_str(), table.data(), nullptr);
  if (code == -1) {
    if (optind < argc_) {
      // After "--": arguments, not options, and none is taken.
      error = std::string("unexpected argument '") + argv_[optind] + "'";
      return 0;
    }
    return -1;
  }
  if (code == 1) {
    // A word that is not an option at all (`zorvath foo`): neither program
    // takes arguments.
    error = std::string("unexpected argument '") + optarg + "'";
    return 0;
  }
  // For a missing value optopt holds the option's own code, so the caller sees the option with a
  // null value. A trailing --trace comes back as kTrace and ends as "--trace needs a file name".
  if (code == ':') return optopt;  // value stays nullptr
  if (code == '?') {
    const char* word = argv_[optind - 1];
    if (std::strncmp(word, "--", 2) != 0) {
      error = std::string("unknown option -") + static_cast<char>(optopt);
      return 0;
    }
    // The name without its dashes and without a value: --help=yes gives "help".
    std::string name(word + 2, std::strcspn(word + 2, "="));
    // Why getopt_long refused it: a value given to an option that takes
    // none (exactly named or abbreviated), an abbreviation of several, or
    // no such option.
    const option* exact = nullptr;
    std::vector<const option*> prefixed;
    for (const option& o : table_) {
      if (name == o.name) exact = &o;
      // An empty name (--=x) would count as a prefix of every entry, hence the first test. --com
      // matches com1, comet and comet-rates, and the message lists all three in table order.
      if (!name.empty() && std::strncmp(o.name, name.c_str(), name.size()) == 0) prefixed.push_back(&o);
    }
    // getopt_long accepts an abbreviation of one option, so its refusal here means a value that
    // option does not take: --vers=1 is told as "--version takes no value".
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
  // optarg points into argv, or is null for an option that takes no value. The next call
  // overwrites optarg, but the text in argv stays.
  value = optarg;
  return code;
}

namespace {

// The long-only codes start at 256, above every character, so they cannot meet a short option's
// letter or getopt's own 1, ':' and '?'. Help shares 'h' with -h, so both forms reach the same
// case. The simulator's options count up from 512, which leaves room to add host options before
// them.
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
  kElements,
  kObject,
  kSite,
  kAt,
  kHorizons,
  kMount,
  kFirstSimOption = 512,
};

// Writes `out` only on success, so a refused text leaves the option's default in place. Zero and
// negative numbers are refused.
bool parsePositive(const char* s, double& out) {
  double v = 0;
  if (!s || !motion::readWholeNumber(s, v) || v <= 0) return false;
  out = v;
  return true;
}

}  // namespace

namespace {

// One option and its value, taken into `o`; false, with `error`, for one
// that cannot be taken (code 0: the scanner's own refusal).
bool takeOption(const OptionScanner& scan, int code, const char* value, HostOptions& o, std::string& error) {
  // An empty value (--trace=) is refused like a missing one. For the paths, an empty string in
  // HostOptions means "not given", so a stored one would pass unnoticed through checkCombinations.
  auto needValue = [&](const char* what) {
    if (value && *value) return true;
    error = scan.nameOf(code) + " needs " + what;
    return false;
  };
  switch (code) {
    case 0:
      return false;
    case kHelp:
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
      o.com1Given = true;
      // A serial server's address that cannot be one is a mistyped
      // option, told before anything starts, not a failed connection.
      if (host::NetworkAddress address;
          host::isNetworkAddress(o.com1) && !host::parseNetworkAddress(o.com1, address, error)) {
        error = "--com1 " + error;
        return false;
      }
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
      // The order counts: parsePositive stores the exposure, and only then is it tested as a count
      // of hundredths of a second, where 0 marks one that cannot be used.
      if (!parsePositive(value, o.exposure) || guider::exposureHundredths(o.exposure) == 0) {
        error = host::kExposureRange;
        return false;
      }
      o.exposureGiven = true;
      break;
    case kComet:
    case kCometRates:
      if (!host::parseCometOption(scan.nameOf(code).c_str(), value, o.comet, o.cometFromRates, error))
        return false;
      break;
    case kElements:
      if (!needValue("a file of MPC comet elements (CometEls.txt)")) return false;
      o.elementsPath = value;
      break;
    case kObject:
      if (!needValue("a comet's designation or a part of its name")) return false;
      o.object = value;
      o.objectGiven = true;
      break;
    case kSite: {
      motion::Site site;
      // The reason is kept apart so that the message can start with what was typed: 95,10 gives
      // "--site 95,10: the latitude must be from -90 to 90 degrees (north positive)".
      std::string why;
      if (!value || !parseSite(value, site, why)) {
        error = std::string("--site ") + (value ? value : "") + ": " + (value ? why : "needs LAT,LON[,HEIGHT]");
        return false;
      }
      o.site = site;
      break;
    }
    case kAt: {
      double t = 0;
      if (!value || !parseUtc(value, t)) {
        error = std::string("--at ") + (value ? value : "") +
                ": not a UTC time; write it as ISO 8601, e.g. 2024-10-12T00:00:00Z";
        return false;
      }
      o.at = t;
      break;
    }
    case kHorizons:
      if (!needValue("a JPL Horizons observer table")) return false;
      o.horizonsPath = value;
      break;
    case kMount: {
      if (!needValue("indi://HOST[:PORT]/DEVICE")) return false;
      // Parsed here only to refuse a bad address early; the options keep the text itself.
      host::MountAddress address;
      if (!host::parseMountAddress(value, address, error)) {
        error = "--mount " + error;
        return false;
      }
      o.mount = value;
      break;
    }
    // Reached by the simulator's codes alone, as each host option has a case above. A new host
    // option without a case would be handed to applySimOption. The name comes from the table, so
    // simArgs holds the full name even when an abbreviation was typed.
    default: {
      std::string name = scan.nameOf(code);
      if (!st4sim::applySimOption(name.c_str(), value, o.sim, error)) return false;
      o.simOptionGiven = true;
      o.simArgs.push_back(value ? name + " " + value : name);
      break;
    }
  }
  return true;
}

// Options that do not go together, and those that need another.
bool checkCombinations(const HostOptions& o, std::string& error) {
  // Runs on the complete set, so the order of the options on the command line does not matter. The
  // first conflict found is the only one reported.
  if (!o.mount.empty() && !checkMountOptions(o, error)) return false;
  if (o.comet && !o.snapPath.empty()) {
    error = "--comet and --comet-rates are for the command loop, not --snap";
    return false;
  }
  if (!o.logPath.empty() && !o.snapPath.empty()) {
    error = "--log records tracking runs, which --snap does not make";
    return false;
  }
  const bool elements = !o.elementsPath.empty(), horizons = !o.horizonsPath.empty();
  if ((elements || horizons) && o.comet) {
    error = std::string(elements ? "--elements" : "--horizons") +
            " and --comet/--comet-rates both give the comet's motion: choose one";
    return false;
  }
  if (elements && horizons) {
    error = "--elements and --horizons both give the comet's motion: choose one";
    return false;
  }
  if ((elements || horizons) && !o.snapPath.empty()) {
    error = std::string(elements ? "--elements" : "--horizons") + " is for the command loop, not --snap";
    return false;
  }
  if (o.objectGiven && !elements) {
    error = "--object picks a comet from the file of --elements";
    return false;
  }
  // A site is demanded only when no mount is given. The reverse test below has no such exception:
  // a site without --elements is refused with a mount too.
  if (elements && !o.site && o.mount.empty()) {
    error = "--elements needs --site LAT,LON[,HEIGHT]: where the telescope is (degrees north, degrees east)";
    return false;
  }
  if (o.site && !elements) {
    error = horizons ? "--site is for --elements: a Horizons table is made for the site it names"
                     : "--site is for --elements";
    return false;
  }
  // com1 is "sim" unless set, so --at passes without any --com1.
  if (o.at && o.com1 != "sim") {
    error = "--at is for --com1 sim: any other camera runs on the real clock";
    return false;
  }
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
                               {"elements", required_argument, nullptr, kElements},
                               {"object", required_argument, nullptr, kObject},
                               {"site", required_argument, nullptr, kSite},
                               {"at", required_argument, nullptr, kAt},
                               {"horizons", required_argument, nullptr, kHorizons},
                               {"mount", required_argument, nullptr, kMount},
                           },
                           "h");
  scan.addSimOptions(kFirstSimOption);
  const char* value = nullptr;
  // A code of 0 also enters the loop: takeOption returns false for it and leaves the scanner's
  // error as it is. --help does not end the scan, so a bad option after it is still refused.
  for (int code; (code = scan.next(value, error)) != -1;)
    if (!takeOption(scan, code, value, o, error)) return false;
  return checkCombinations(o, error);
}

namespace {

// One number from `p` up to `stop` (blanks around it allowed); `p` moves past it.
bool readNumberUpTo(const char*& p, char stop, double& value) {
  char* end = nullptr;
  // strtod sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  value = std::strtod(p, &end);
  // strtod also reads "inf" and "nan", which isfinite turns away. parseSite relies on this: a NaN
  // would pass both comparisons of each range test.
  if (end == p || errno == ERANGE || !std::isfinite(value)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != stop && *end != '\0') return false;
  // `p` is left on the stop character or on the end of the text, which is how the caller tells
  // whether another number follows.
  p = end;
  return true;
}

}  // namespace

bool parseSite(const char* text, motion::Site& out, std::string& error) {
  const char* p = text ? text : "";
  // The zeros make the height 0 when it is not given. "48.2,16.4" fills v[0], stops at the comma,
  // fills v[1], reaches the end with n = 2 and leaves v[2] alone. A trailing comma after two
  // numbers fails, since nothing can be read behind it.
  double v[3] = {0, 0, 0};
  int n = 0;
  while (n < 3) {
    if (!readNumberUpTo(p, ',', v[n])) {
      error = "needs LAT,LON[,HEIGHT]: degrees north, degrees east (west negative), metres";
      return false;
    }
    ++n;
    if (*p == '\0') break;
    ++p;  // the comma
    if (n == 3) {
      error = "needs LAT,LON[,HEIGHT]: three numbers at most";
      return false;
    }
  }
  if (n < 2) {
    error = "needs LAT,LON[,HEIGHT]: degrees north, degrees east (west negative), metres";
    return false;
  }
  if (v[0] < -90 || v[0] > 90) {
    error = "the latitude must be from -90 to 90 degrees (north positive)";
    return false;
  }
  if (v[1] < -180 || v[1] > 180) {
    error = "the longitude must be from -180 to 180 degrees (east positive, west negative)";
    return false;
  }
  if (v[2] < -500 || v[2] > 9000) {
    error = "the height must be from -500 to 9000 metres";
    return false;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

namespace {

// `n` digits at `p`, as a number: no sign, no blank, no exponent.
bool digitsAt(const char* p, int n, int& value) {
  // Stops at the first character that is not a digit, the terminating null included. Callers chain
  // their tests with ||, so a text that is too short is refused before anything past its end is
  // read.
  value = 0;
  for (int i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
    value = value * 10 + (p[i] - '0');
  }
  return true;
}

// Whether ERFA's table has a leap second at the end of this UTC day.
bool leapSecondEnds(int year, int month, int day) {
  // Compares TAI minus UTC on this day and on the next, rolling over month and year: for
  // 2016-12-31 it is 36 s, for 2017-01-01 it is 37 s, so that day ends with a leap second.
  double before = 0, after = 0;
  int y = year, m = month, d = day + 1;
  if (d > motion::daysInMonth(year, month)) {
    d = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  // Any status but 0 counts as no leap second, ERFA's warning for a doubtful year included.
  if (eraDat(year, month, day, 0.0, &before) != 0 || eraDat(y, m, d, 0.0, &after) != 0) return false;
  // Before 1972 the difference drifted by milliseconds a day; the threshold of half a second lets
  // only whole steps count.
  return after - before > 0.5;
}

}  // namespace

bool parseUtc(const char* text, double& out) {
  if (!text) return false;
  int year = 0, month = 0, day = 0;
  // The date has fixed columns: year at 0, month at 5, day at 8, with dashes at 4 and 7. Leading
  // zeros are therefore required.
  if (!digitsAt(text, 4, year) || text[4] != '-' || !digitsAt(text + 5, 2, month) || text[7] != '-' ||
      !digitsAt(text + 8, 2, day))
    return false;
  const char* p = text + 10;
  int hour = 0, minute = 0;
  double second = 0;
  // Without a time the fields stay 0, so a date alone means midnight. An offset may follow the
  // date directly.
  if (*p == 'T' || *p == 't' || *p == ' ') {
    ++p;
    if (!digitsAt(p, 2, hour) || p[2] != ':' || !digitsAt(p + 3, 2, minute)) return false;
    p += 5;
    if (*p == ':') {
      ++p;
      int whole = 0;
      if (!digitsAt(p, 2, whole)) return false;
      const char* end = p + 2;
      if (*end == '.') {
        ++end;
        if (!std::isdigit(static_cast<unsigned char>(*end))) return false;
        while (std::isdigit(static_cast<unsigned char>(*end))) ++end;
      }
      // The digits and the point only: strtod alone would take 00.5e1 too.
      second = std::strtod(std::string(p, end).c_str(), nullptr);
      p = end;
    }
  }
  double offset = 0;
  if (*p == 'Z' || *p == 'z') {
    ++p;
  } else if (*p == '+' || *p == '-') {
    int oh = 0, om = 0;
    if (!digitsAt(p + 1, 2, oh) || p[3] != ':' || !digitsAt(p + 4, 2, om) || oh > 23 || om > 59) return false;
    // Seconds east of UTC, subtracted below: 02:00 at +02:00 gives 7200 and so 00:00 UTC, while
    // -05:30 gives -19800 and moves the time later.
    offset = (*p == '-' ? -1 : 1) * (oh * 3600.0 + om * 60.0);
    p += 6;
  }
  if (*p != '\0') return false;
  // Seconds from 60 up to 61 pass here and are settled by the leap second test. The month must be
  // checked before daysInMonth is asked about it.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second >= 61)
    return false;
  if (day > motion::daysInMonth(year, month)) return false;
  // The start of the minute is taken in UTC, without the seconds, because a leap second falls at
  // 23:59 UTC whatever the offset: 2017-01-01T00:59:60+01:00 belongs to 2016-12-31.
  const double minuteStart = motion::utcFromCalendar(year, month, day, hour, minute, 0) - offset;
  if (second >= 60) {
    // Only in the last minute of a UTC day that ends with a leap second.
    const time_t t = static_cast<time_t>(minuteStart);
    tm utc{};
    if (!gmtime_r(&t, &utc) || utc.tm_hour != 23 || utc.tm_min != 59 ||
        !leapSecondEnds(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday))
      return false;
  }
  // Seconds since 1970 do not count leap seconds, so 2016-12-31T23:59:60Z gives the same number as
  // the midnight after it, 1483228800.
  out = minuteStart + second;
  return true;
}

int usageError(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
  return 2;
}


std::string com1Settings(const HostOptions& o) {
  std::string s = "--com1 " + o.com1;
  // A scale of 0 stands for real time and is left out of the line.
  if (o.timeScale > 0) {
    char scale[32];
    std::snprintf(scale, sizeof scale, " --time-scale %g", o.timeScale);
    s += scale;
  }
  for (const std::string& a : o.simArgs) s += " " + a;
  return s;
}

// Written by hand, not made from the option table: a new option or a changed range has to be
// entered here as well as in parseHostOptions and takeOption.
const char* hostUsage() {
  return "usage: zorvath [--com1 sim|DEVICE] [--time-scale N] [--trace FILE] [--log FILE]\n"
         "               [--snap FILE] [--exposure SECONDS] [--list-ports]\n"
         "               [--comet SPEED,PA | --comet-rates RA,DEC/min|/hr]\n"
         "               [--elements FILE [--object TEXT] --site LAT,LON[,HEIGHT]\n"
         "                | --horizons FILE]\n"
         "               [--at UTC]\n"
         "               [--sim-...] [--help] [--version]\n"
         "\n"
         "Makes a telescope follow a comet by steering an ST-4 guiding camera.\n"
         "Reads guider.cfg from the current folder.\n"
         "\n"
         "  --com1 sim|DEVICE   what COM1 is: the built-in simulated camera (default)\n"
         "                      or a serial port such as /dev/ttyUSB0, or a serial\n"
         "                      server: rfc2217://HOST:PORT (tcp://HOST:PORT raw)\n"
         "  --time-scale N      run the simulated camera's time N times faster\n"
         "                      (0.01 to 100)\n"
         "  --trace FILE        append every byte on COM1 to FILE:\n"
         "                      SECONDS DIR HEX...  (> to the camera, < from it);\n"
         "                      each session starts with a # comment line\n"
         "  --log FILE          append a record of every tracking run to FILE: what\n"
         "                      is tracked, then a CSV row a second and one a step\n"
         "  --snap FILE         save the camera's field and exit: FILE.pgm a PGM\n"
         "                      picture, FILE.fits or FILE.fit a FITS image\n"
         "  --exposure SECONDS  exposure for --snap and the field view V,\n"
         "                      0.01 to 655.35 (default 1)\n"
         "  --comet SPEED,PA    enter the comet at start-up as L does\n"
         "                      (arcsec/min, degrees)\n"
         "  --comet-rates RA,DEC/min|/hr\n"
         "                      the same from an ephemeris' rates in arcsec\n"
         "                      (RA times cos dec), per minute (/min, /m) or per hour\n"
         "                      (/hr, /h, /hour): the unit is required\n"
         "  --elements FILE     work the motion out from the comet's orbit: FILE holds MPC\n"
         "                      one-line comet elements (CometEls.txt); needs --site\n"
         "  --object TEXT       the comet in FILE: 12P, C/2023 A3, CK23A030, or a part of\n"
         "                      its name (not needed when FILE holds one comet)\n"
         "  --site LAT,LON[,HEIGHT]\n"
         "                      where the telescope is: degrees north, degrees east (west\n"
         "                      negative), metres\n"
         "  --horizons FILE     take the motion from a JPL Horizons observer table with\n"
         "                      quantity 3 (rates), times in UT\n"
         "  --at UTC            the program's clock starts at this UTC (ISO 8601, e.g.\n"
         "                      2024-10-12T00:00:00Z) instead of now; --com1 sim only\n"
         "  --list-ports        list the serial ports to choose from and exit\n"
         "  --help, --version\n"
         "\n";
}

// A scale the user gave wins. Otherwise a focal length of 1000 mm gives 3.034 arcseconds per
// pixel, and a configuration that was not opened or has no focal length counts as 500 mm.
void applySimScaleDefault(HostOptions& options, const guider::GuiderConfig& config) {
  if (options.sim.scaleGiven) return;
  if (config.opened && config.hasFocalLength())
    options.sim.scale = guider::imageScale(config.focalLength);
  else
    options.sim.scale = guider::imageScale(500);
}

}  // namespace host
