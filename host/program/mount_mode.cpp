/*
 * Runs a comet-following session on an INDI mount, from the check of the options to the exit
 * status. The record files are opened first, then the mount, and its connection settles the site
 * and the clock that the motion source needs. From there mount::Follower drives the run and
 * reports each event through one callback, which writes the log and redraws fixed screen rows. A
 * single stop check joins the keyboard and the signals, and remembers a signal's status for the
 * exit. After a stop, pulses still running are waited for before the terminal is put back and the
 * mount closed.
 */
#include "host/program/mount_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/mount/indi_mount.h"
#include "host/mount/mount_log.h"
#include "host/process/outputs.h"
#include "host/process/signals.h"
#include "host/program/motion_source.h"
#include "host/records/output_file.h"
#include "host/records/tracking_log.h"
#include "host/terminal/terminal.h"
#include "host/version.h"
#include "motion/angles.h"
#include "mount/follower.h"

namespace host {

// Only the first conflict found is named. runMountMode relies on both halves of this check and
// does not repeat them.
bool checkMountOptions(const HostOptions& o, std::string& error) {
  // Holds the start of the message with its verb, so that one ending serves "--com1 is" and
  // "--sim-... options are" alike.
  const char* refused = nullptr;
  if (o.com1Given) refused = "--com1 is";
  else if (!o.snapPath.empty()) refused = "--snap is";
  else if (o.at) refused = "--at is";
  else if (o.timeScale > 0) refused = "--time-scale is";
  else if (o.simOptionGiven) refused = "--sim-... options are";
  if (refused) {
    error = std::string(refused) + " not for --mount: a mount lives now, with no camera on COM1";
    return false;
  }
  // With none of these, typedMotionSource and loadMotionSource would both leave the source empty,
  // and runMountMode dereferences it.
  if (!o.comet && o.elementsPath.empty() && o.horizonsPath.empty()) {
    error = "--mount needs the comet's motion: --comet, --comet-rates, --elements or --horizons";
    return false;
  }
  return true;
}

// Printed with fputs, not as a format, so the %20 in the text stands as written.
const char* mountUsage() {
  return "Mount mode: follow the comet with a mount an INDI server drives, by guide\n"
         "pulses closed on the pointing the mount reports (no camera, no guider.cfg):\n"
         "  zorvath --mount indi://HOST[:PORT]/DEVICE (--comet ... | --comet-rates ...\n"
         "          | --elements FILE [--object TEXT] [--site ...] | --horizons FILE)\n"
         "          [--log FILE] [--trace FILE]\n"
         "  --mount URL         the mount: port 7624 by default, [::1] for IPv6, the\n"
         "                      device as the server names it (%20 for a space)\n"
         "  --site              with --mount, the mount's own site when not given\n"
         "  --trace FILE        with --mount: the INDI exchange, the properties sent\n"
         "                      (>) and received (<) with their times\n"
         "  --log FILE          with --mount: a row each half second and each event:\n"
         "                      reported and ideal pointing, offset, pulses\n"
         "--com1, --snap, --at, --time-scale and --sim-... are refused with --mount.\n"
         "\n";
}

namespace {

// Splits hours or degrees into three fields. The sign is taken from the value itself, because the
// whole part loses it: -0.5 gives "-00:30:00.0".
std::string sexagesimal(double value, int decimals, bool sign) {
  const bool negative = value < 0;
  double v = std::fabs(value);
  const double scale = std::pow(10.0, decimals);
  // Rounding comes before the split so that a carry reaches the minutes and hours. With two
  // decimals, 1.9999999 is 7199.99964 s, rounds to 7200.00 and prints 02:00:00.00, not
  // 01:59:60.00.
  double total = std::round(v * 3600 * scale) / scale;  // seconds
  const long whole = static_cast<long>(total / 3600);
  total -= whole * 3600.0;
  const int minutes = static_cast<int>(total / 60);
  total -= minutes * 60.0;
  char text[48];
  // The width of decimals + 3 is two digits, the point and the decimals, zero-filled: 5 s with one
  // decimal prints as 05.0.
  std::snprintf(text, sizeof text, "%s%02ld:%02d:%0*.*f", sign ? (negative ? "-" : "+") : "", whole, minutes,
                decimals + 3, decimals, total);
  return text;
}

// RA is in hours and Dec in degrees. The decimals differ because 0.01 s of RA is at most 0.15",
// close to the 0.1" step used for Dec.
std::string raText(double hours) { return sexagesimal(hours, 2, false); }
std::string decText(double degrees) { return sexagesimal(degrees, 1, true); }

// The screen: fixed rows on a terminal, as the tracking screen has them;
// on anything else the events as lines, and the state every 10 s.
class MountScreen {
 public:
  explicit MountScreen(bool terminal) : tty_(terminal) {}
  void clear() {
    if (tty_) put("\x1b[H\x1b[2J");
  }
  // Rows count from 1 at the top. The erase to the end of the line follows the text, so a shorter
  // text leaves nothing of the longer one before it. Off a terminal the row number is ignored, and
  // a text without `always` is dropped.
  void row(int r, const std::string& text, bool always = false) {
    if (tty_) {
      char at[16];
      std::snprintf(at, sizeof at, "\x1b[%d;1H", r);
      put(at + text + "\x1b[K");
    } else if (always) {
      put(text + "\n");
    }
  }
  void message(const std::string& text) { row(22, text, true); }
  void end() {
    // Leaves the cursor below the rows in use, so that what is printed next does not overwrite
    // them.
    if (tty_) put("\x1b[24;1H\n");
  }
  bool terminal() const { return tty_; }
  // Flushed each time: a row without a newline, or any output to a pipe or file, would otherwise
  // sit in stdio's buffer.
  void put(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  bool tty_;
};

// Both flags stay set once set: a key press read by one stop check is still seen by the later
// ones, though its bytes are gone from standard input.
struct Keys {
  bool ended = false;
  bool pressed = false;
  bool take() {
    if (pressed) return true;
    if (ended) return false;
    pollfd p{0, POLLIN, 0};
    // A time-out of 0 makes this a look, not a wait, so the stop check can be called at any moment
    // without holding up the run.
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[64];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n > 0) pressed = true;
    // The end of a pipe or file on standard input is no key: the run goes
    // on until a signal stops it.
    if (n == 0) ended = true;
    return pressed;
  }
};

}  // namespace

// Returns 0 after a stop by key, the signal's status after a stop by signal, and 1 or 2 on
// failure; output that failed can still change a 0 at the end. `options` is not const because the
// mount's own site may be written into it.
int runMountMode(HostOptions& options) {
  MountAddress address;
  std::string error;
  parseMountAddress(options.mount, address, error);  // checked with the options

  // The record files first: one that cannot be opened ends the program
  // before the mount is touched.
  MountLog log;
  if (!options.logPath.empty() && !log.open(options.logPath, error)) {
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }
  int traceFd = -1;
  if (!options.tracePath.empty()) {
    std::string why;
    traceFd = openForAppend(options.tracePath, true, why);
    if (traceFd < 0) {
      std::fprintf(stderr, "zorvath: cannot open trace file %s: %s\n", options.tracePath.c_str(), why.c_str());
      return 1;
    }
    const std::string header = "# " + std::string(kProgramVersion) + ", " + isoUtc(wallClockSeconds(), false) +
                               ", --mount " + mountAddressText(address) + "\n";
    [[maybe_unused]] ssize_t n = ::write(traceFd, header.data(), header.size());
  }

  // Installed before the connection and before key mode, so a signal during a slow open() is
  // already noticed and the terminal can be restored from the start.
  SignalActions actions;
  actions.beforeCrash = restoreTerminalFromSignal;
  actions.beforeStop = suspendTerminalFromSignal;
  actions.onContinue = resumeTerminalFromSignal;
  pc::HostRequests& requests = installSignalHandlers(actions);
  Keys keys;
  // -1 means no signal yet. 130 is the shell's convention for an interrupt, 128 + 2. A termination
  // is looked at second and so replaces a break's status.
  int signalStatus = -1;
  auto stopAsked = [&] {
    if (requests.takeBreak()) signalStatus = 130;
    if (const int t = requests.terminationStatus(); t >= 0) signalStatus = t;
    return keys.take() || signalStatus >= 0;
  };

  IndiMount mount;
  // The check refers to `keys`, `requests` and `signalStatus`, which are declared before the mount
  // and so outlive it.
  mount.setStopCheck(stopAsked);
  mount.watchDescriptor(0);
  if (!mount.open(address, traceFd, error)) {
    // A signal during the connection makes open() fail too; its status is returned without an
    // error message.
    if (signalStatus >= 0) return signalStatus;
    std::fprintf(stderr, "zorvath: %s\n", error.c_str());
    return 1;
  }

  // The site: --site, or the mount's own.
  std::string siteLine;
  if (options.site) {
    char text[128];
    std::snprintf(text, sizeof text, "Site: %.4f N, %.4f E, %.0f m (--site)", options.site->latitude,
                  options.site->longitude, options.site->height);
    siteLine = text;
  } else if (std::optional<MountSite> s = mount.site()) {
    char text[160];
    std::snprintf(text, sizeof text, "Site: %.4f N, %.4f E, %.0f m (from the mount)%s", s->latitude, s->longitude,
                  s->elevation,
                  s->latitude == 0 && s->longitude == 0 ? ": probably unset (0, 0), give --site" : "");
    siteLine = text;
    // Written back because loadMotionSource dereferences options.site when it builds an orbit.
    options.site = motion::Site{s->latitude, s->longitude, s->elevation};
  } else {
    siteLine = "Site: the mount keeps none (GEOGRAPHIC_COORD)";
    // Only an orbit from --elements takes a site; a table or a typed motion goes on without one.
    if (!options.elementsPath.empty()) {
      std::fprintf(stderr, "zorvath: %s keeps no site; give --site LAT,LON[,HEIGHT] for --elements\n",
                   address.device.c_str());
      return 1;
    }
  }

  // Built only now, after the connection, since the site may come from the mount. A typed motion
  // goes first and needs neither a file nor the check at the start time.
  std::unique_ptr<motion::Source> source = typedMotionSource(options);
  if (!source) {
    if (int status = loadMotionSource(options, source, error); status != 0) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return status;
    }
    if (int status = checkMotionAt(*source, mount.utc(), error); status != 0) {
      std::fprintf(stderr, "zorvath: %s\n", error.c_str());
      return status;
    }
  }

  StdinInput input;
  MountScreen screen(::isatty(1) == 1);
  if (input.isTerminal()) input.keyMode();

  // The UTC at which mount.now() reads zero: if now() is 5 s, it is the present UTC less 5. The
  // log gets it with each event.
  const double utcAtZero = mount.utc() - mount.now();
  screen.clear();
  screen.row(1, "Comet Following in Progress..", true);
  screen.row(2, "Mount: \"" + address.device + "\" on " + mountAddressText(address), true);
  screen.row(3, siteLine, true);
  {
    std::optional<double> we = mount.guideRate(mount::Axis::kRa), ns = mount.guideRate(mount::Axis::kDec);
    char text[160];
    if (we || ns) {
      // to_string gives six decimals, so 0.5 is "0.500000" and its first four characters "0.50".
      // Either axis may be stated without the other.
      std::snprintf(text, sizeof text, "Guide rate: RA %s, Dec %s x sidereal (as the mount states it)",
                    we ? std::to_string(*we).substr(0, 4).c_str() : "not stated",
                    ns ? std::to_string(*ns).substr(0, 4).c_str() : "not stated");
    } else {
      std::snprintf(text, sizeof text, "Guide rate: not stated by the mount; it is learnt from its pulses");
    }
    screen.row(4, text, true);
  }
  motion::Motion start;
  std::string why;
  if (source->motionAt(mount.utc(), start, why))
    screen.row(5, motion::motionLine(source->objectName().empty() ? "the comet" : source->objectName(), mount.utc(), start), true);
  screen.row(7, "  Hit any key to stop the following.....", true);
  if (std::optional<mount::Pointing> p = mount.pointing())
    screen.row(10, "Pointing  RA " + raText(p->ra) + "  Dec " + decText(p->dec), true);
  {
    motion::Place place;
    std::optional<mount::Pointing> p = mount.pointing();
    if (source->placeAt(mount.utc(), place) && p) {
      char text[160];
      // The place is in radians and the pointing's RA in hours, hence degrees divided by 15: pi
      // radians is 180 degrees, or 12 h.
      std::snprintf(text, sizeof text, "Comet     %.1f\" from the pointing%s",
                    mount::separationArcsec(place.ra * motion::kDegreesPerRadian / 15,
                                            place.dec * motion::kDegreesPerRadian, p->ra, p->dec),
                    place.hasAltitude ? (", altitude " + std::to_string(place.altitude).substr(0, 5)).c_str() : "");
      screen.row(12, text, true);
    } else {
      screen.row(12, "Comet     its place is not known (a typed motion)", true);
    }
  }

  std::vector<std::string> header = {
      std::string(kProgramVersion) + " mount run, started " + isoUtc(mount.utc()) + " (UTC)",
      "mount \"" + address.device + "\" at " + mountAddressText(address), siteLine, source->describe()};
  log.runStarted(header);

  // Both arrays are in the order N, S, E, W, as the Pulses row prints them.
  int pulses[4] = {0, 0, 0, 0};
  double pulseSeconds[4] = {0, 0, 0, 0};
  // Far enough below zero that the first cycle prints at once, even at 0 s.
  double lastPrinted = -100;
  auto onEvent = [&](const mount::FollowEvent& e) {
    // Logged before the switch, so cycles that the screen skips are still handed to the log.
    log.event(e, utcAtZero);
    using K = mount::FollowEventKind;
    const mount::FollowSample& s = e.sample;
    switch (e.kind) {
      case K::kCycle: {
        // The sign gives the direction: north and west are positive, south and east negative.
        // Subtracting a negative pulse keeps the sums positive: -250 ms adds one pulse and 0.25 s
        // to E.
        if (s.pulseNsMs > 0) ++pulses[0], pulseSeconds[0] += s.pulseNsMs / 1000.0;
        if (s.pulseNsMs < 0) ++pulses[1], pulseSeconds[1] -= s.pulseNsMs / 1000.0;
        if (s.pulseWeMs < 0) ++pulses[2], pulseSeconds[2] -= s.pulseWeMs / 1000.0;
        if (s.pulseWeMs > 0) ++pulses[3], pulseSeconds[3] += s.pulseWeMs / 1000.0;
        // Counted above this test, so the totals include the cycles not printed.
        const bool print = screen.terminal() || s.seconds - lastPrinted >= 10;
        if (!print) return;
        lastPrinted = s.seconds;
        // Whole seconds, cut and not rounded: 3725.9 becomes 3725 and prints 01:02:05.
        const long t = static_cast<long>(s.seconds);
        char text[200];
        std::snprintf(text, sizeof text, "Elapsed %02ld:%02ld:%02ld   %.3f\"/min toward PA %.2f", t / 3600,
                      t / 60 % 60, t % 60, s.motion.speed, s.motion.positionAngle);
        screen.row(9, text, true);
        screen.row(10, "Pointing  RA " + raText(s.reported.ra) + "  Dec " + decText(s.reported.dec), true);
        std::snprintf(text, sizeof text, "Path      RA %s  Dec %s   %.2f\" from the pointing",
                      raText(s.idealRa).c_str(), decText(s.idealDec).c_str(), s.offsetArcsec);
        screen.row(11, text, true);
        // Without a place, row 12 keeps on a terminal what was written there at the start.
        if (s.hasPlace) {
          std::snprintf(text, sizeof text, "Comet     %.1f\" from the pointing%s", s.cometOffsetArcsec,
                        s.hasAltitude ? (", altitude " + std::to_string(s.altitude).substr(0, 5)).c_str() : "");
          screen.row(12, text, true);
        }
        std::snprintf(text, sizeof text, "Pulses    N %d (%.1f s)  S %d (%.1f s)  E %d (%.1f s)  W %d (%.1f s)",
                      pulses[0], pulseSeconds[0], pulses[1], pulseSeconds[1], pulses[2], pulseSeconds[2],
                      pulses[3], pulseSeconds[3]);
        screen.row(13, text, true);
        return;
      }
      case K::kLearnt:
        // Each axis has its own row, so the second result does not overwrite the first.
        screen.row(e.axis == mount::Axis::kRa ? 14 : 15,
                   std::string(e.axis == mount::Axis::kRa ? "RA axis:  " : "Dec axis: ") + e.text + " (learnt)",
                   true);
        return;
      case K::kLearning:
        screen.message("Learning each axis's sense and rate from the mount's pointing...");
        return;
      case K::kFollowing:
        screen.message("Following the comet");
        return;
      // Nothing is shown here; the closing message is written after run() returns, when the state
      // of the last pulse is known.
      case K::kStopped:
        return;
      default:
        screen.message(std::string(eventWord(e.kind)) + ": " + e.text);
        return;
    }
  };
  mount::Follower follower(mount, *source, onEvent);
  const mount::FollowOutcome outcome = follower.run();

  // Stands for any outcome other than a requested stop.
  int status = 1;
  if (outcome == mount::FollowOutcome::kStopped) {
    // The pulses under way run to their end (1 s at most); none is sent after.
    const double until = mount.now() + 2;
    // Ends when no pulse is busy, at the 2 s limit, or once the connection is lost and no end
    // could be reported.
    while (mount.anyPulseBusy() && mount.now() < until) {
      std::string lostWhy;
      if (mount.lost(lostWhy)) break;
      mount.waitUntil(until);
    }
    screen.message(mount.anyPulseBusy() ? "Stopped; the mount did not say its last pulse ended"
                                        : "Stopped; the last pulse has ended, the mount tracks as before");
    status = signalStatus >= 0 ? signalStatus : 0;
  }
  screen.end();
  input.restore();
  mount.close();
  // Closed after the mount, which was given this descriptor for its trace.
  if (traceFd >= 0) ::close(traceFd);
  checkStandardOutput();
  return finalStatus(status);
}

}  // namespace host
