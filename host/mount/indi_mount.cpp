/*
 * Talks to one mount through an INDI server: it parses the address, connects server and device,
 * keeps a copy of the properties the device reports, and sends guide pulses. libindi's callbacks
 * go through Client into received() and its neighbours, which update the shared state under mutex_
 * and write to a pipe; the calling side sleeps in waitUntil() on that pipe and reads the state
 * back as copies. open() has to succeed before the queries and pulse() mean anything. mutex_ is
 * not recursive, so code holding it must not call property(), waitFor() or the send methods, which
 * lock it themselves.
 */
#include "host/mount/indi_mount.h"

#include <baseclient.h>
#include <basedevice.h>
#include <fcntl.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/process/real_time.h"
#include "host/records/output_file.h"

namespace host {

namespace {

// Gives -1 for a character that is no hex digit, which the % decoding below tells apart from the
// values 0 to 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Indexed by libindi's IPState, so the order has to stay that of IPS_IDLE, IPS_OK, IPS_BUSY and
// IPS_ALERT.
const char* kStates[] = {"Idle", "Ok", "Busy", "Alert"};

std::string stateName(int s) { return s >= 0 && s < 4 ? kStates[s] : "?"; }

}  // namespace

// Only a prefix test, and case-sensitive: a text that passes can still be refused by
// parseMountAddress().
bool isMountAddress(const std::string& text) { return text.rfind("indi://", 0) == 0; }

bool parseMountAddress(const std::string& text, MountAddress& out, std::string& error) {
  if (!isMountAddress(text)) {
    error = "needs indi://HOST[:PORT]/DEVICE, not " + text;
    return false;
  }
  std::string rest = text.substr(7);
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 >= rest.size()) {
    error = "needs indi://HOST[:PORT]/DEVICE: no device in " + text;
    return false;
  }
  std::string hostPort = rest.substr(0, slash);
  const std::string rawDevice = rest.substr(slash + 1);
  MountAddress a;
  std::string portText;
  // The colons of an IPv6 address would be taken for the one before the port, so such a host comes
  // in brackets: [::1]:7000 gives host ::1 and port text 7000.
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string::npos) {
      error = "an IPv6 host is written [ADDRESS]: no ] in " + text;
      return false;
    }
    a.host = hostPort.substr(1, close - 1);
    std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        error = "needs indi://HOST[:PORT]/DEVICE, not " + text;
        return false;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        error = "no port after the colon in " + text;
        return false;
      }
    }
  } else {
    const std::size_t colon = hostPort.find(':');
    // A second colon outside brackets means a bare IPv6 address, where the port could not be told
    // from the last group.
    if (colon != std::string::npos && hostPort.find(':', colon + 1) != std::string::npos) {
      error = "an IPv6 host is written [ADDRESS]: " + text;
      return false;
    }
    a.host = hostPort.substr(0, colon);
    if (colon != std::string::npos) {
      portText = hostPort.substr(colon + 1);
      if (portText.empty()) {
        error = "no port after the colon in " + text;
        return false;
      }
    }
  }
  if (a.host.empty()) {
    error = "no host in " + text;
    return false;
  }
  if (!portText.empty()) {
    long port = 0;
    for (char c : portText) {
      // The size is tested before the next digit is added, so a long row of digits cannot
      // overflow: 99999999 stops at the sixth digit, when port is already 99999.
      if (c < '0' || c > '9' || port > 65535) {
        error = "the port must be a number from 1 to 65535, not " + portText;
        return false;
      }
      port = port * 10 + (c - '0');
    }
    // Catches what the loop lets through: 0, and a number that passed 65535 with its last digit,
    // such as 70000.
    if (port < 1 || port > 65535) {
      error = "the port must be a number from 1 to 65535, not " + portText;
      return false;
    }
    a.port = static_cast<int>(port);
  }
  // Undoes %XX in the device's name: in My%20Mount, hi is 2 and lo is 0, so 2 * 16 + 0 = 32, a
  // space.
  for (std::size_t i = 0; i < rawDevice.size(); ++i) {
    const char c = rawDevice[i];
    if (c != '%') {
      a.device += c;
      continue;
    }
    // Both digits must lie inside the text: with a % as the last or next to last character hi is
    // -1, and lo is then not read at all.
    const int hi = i + 2 < rawDevice.size() + 0 ? hexValue(rawDevice[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(rawDevice[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      error = "a % in the device is written %XX (two hex digits, %20 for a space): " + text;
      return false;
    }
    const char decoded = static_cast<char>(hi * 16 + lo);
    // The name is handed to libindi as a C string, which a zero byte would cut short.
    if (decoded == '\0') {
      error = "%00 is no part of a device's name: " + text;
      return false;
    }
    a.device += decoded;
    // Skips the two digits; the loop's own step passes the %.
    i += 2;
  }
  out = a;
  return true;
}

// The address for messages and the trace, the port always written out and an IPv6 host back in its
// brackets. The device stands decoded, so a space shows as a space and not as %20.
std::string mountAddressText(const MountAddress& a) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return "indi://" + (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port) + "/" + a.device;
}

// libindi's client: each callback hands what it carries to the IndiMount.
class IndiMount::Client : public INDI::BaseClient {
 public:
  explicit Client(IndiMount& owner) : owner_(owner) {}

 protected:
  void newDevice(INDI::BaseDevice d) override { owner_.deviceAppeared(d.getDeviceName()); }
  void removeDevice(INDI::BaseDevice d) override { owner_.deviceRemoved(d.getDeviceName()); }
  void newProperty(INDI::Property p) override { hand(p, true); }
  void updateProperty(INDI::Property p) override { hand(p, false); }
  void serverConnected() override {}
  void serverDisconnected(int code) override { owner_.serverLost(code); }

 private:
  // Copies the property into plain maps keyed by element name, so that the rest of the class reads
  // no libindi object that a later update may change. `defined` is true for a definition and false
  // for a new value. Types other than number, switch and text pass on their type and state with no
  // elements.
  void hand(INDI::Property p, bool defined) {
    Property copy;
    copy.type = p.getType();
    copy.state = p.getState();
    switch (p.getType()) {
      case INDI_NUMBER: {
        INDI::PropertyNumber n(p);
        for (const auto& w : n) copy.numbers[w.getName()] = w.getValue();
        break;
      }
      case INDI_SWITCH: {
        INDI::PropertySwitch s(p);
        for (const auto& w : s) copy.switches[w.getName()] = w.getState() == ISS_ON;
        break;
      }
      case INDI_TEXT: {
        INDI::PropertyText t(p);
        // The text may be null, and a std::string must not be built from a null pointer.
        for (const auto& w : t) copy.texts[w.getName()] = w.getText() ? w.getText() : "";
        break;
      }
      default:
        break;
    }
    owner_.received(p.getDeviceName() ? p.getDeviceName() : "", p.getName() ? p.getName() : "", std::move(copy),
                    defined);
  }
  IndiMount& owner_;
};

IndiMount::IndiMount() {
  // Non-blocking at both ends: wake() must not hang on a full pipe, and waitUntil() reads until
  // the pipe is empty. Without a pipe the waits still work, but notice news only at the end of a
  // poll, up to a tenth of a second late.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  startMonotonic_ = realTime().monotonicSeconds();
}

IndiMount::~IndiMount() {
  // The client goes first, because its callbacks write to the pipe that is closed next.
  close();
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

// May be called again, or without an open(). mutex_ is not held here, since the callbacks that can
// run during the disconnect take it.
void IndiMount::close() {
  if (client_) {
    client_->disconnectServer();
    client_.reset();
  }
}

// Seconds since this object was made, on the monotonic clock, so that setting the system's time
// moves no deadline. The trace's stamps and the time kept with a pointing use the same scale.
double IndiMount::now() { return realTime().monotonicSeconds() - startMonotonic_; }
double IndiMount::utc() { return realTime().wallSeconds(); }

void IndiMount::wake() {
  if (wakePipe_[1] < 0) return;
  const char b = 1;
  // A full pipe already holds a wake-up; nothing is lost.
  [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &b, 1);
}

// Writes one stamped line to the trace, or nothing when there is none. Callers hold mutex_ so that
// lines from libindi's side and from the calling side do not mix; open()'s first line goes out
// before the connection is made. The descriptor belongs to the caller and is not closed here.
void IndiMount::trace(const std::string& line) {
  if (traceFd_ < 0) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", now());
  const std::string whole = stamp + line + "\n";
  PipeSignalHeld held;
  const char* p = whole.data();
  std::size_t left = whole.size();
  // write() may take only part of the line, so the rest is offered again, as it is after an
  // interrupting signal.
  while (left > 0) {
    const ssize_t n = ::write(traceFd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A trace that cannot be written ends; the run goes on.
      traceFd_ = -1;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

namespace {

// One trace line's text, for example Scope.GUIDE_RATE Ok GUIDE_RATE_NS=0.5. Ten significant digits
// keep a coordinate's fine changes visible.
std::string describe(const std::string& device, const std::string& name, const IndiMount::Property& p) {
  std::string s = device + "." + name + " " + stateName(p.state);
  char value[64];
  for (const auto& [k, v] : p.numbers) {
    std::snprintf(value, sizeof value, "%.10g", v);
    s += " " + k + "=" + value;
  }
  for (const auto& [k, v] : p.switches) s += " " + k + "=" + (v ? "On" : "Off");
  for (const auto& [k, v] : p.texts) s += " " + k + "=\"" + v + "\"";
  return s;
}

}  // namespace

// Takes in a definition or an update, replacing the stored property whole. Other devices on the
// server are dropped here, so properties_ holds only the chosen one's.
void IndiMount::received(const std::string& device, const std::string& name, Property p, bool defined) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (device != address_.device) return;
  trace(std::string(defined ? "< def " : "< set ") + describe(device, name, p));
  // open() watches this time to tell when the burst of definitions has ended; plain updates do not
  // move it.
  if (defined) lastDefined_ = now();
  if (name == "EQUATORIAL_EOD_COORD" && p.numbers.count("RA") && p.numbers.count("DEC"))
    pointing_ = mount::Pointing{p.numbers["RA"], p.numbers["DEC"], now()};
  // Axis 0 is right ascension (WE), axis 1 declination (NS), the same indices pulse() uses. A
  // report counts only while a pulse is pending; Busy keeps it pending, and Idle, Ok or Alert ends
  // it.
  for (int axis = 0; axis < 2; ++axis) {
    const char* prop = axis == 0 ? "TELESCOPE_TIMED_GUIDE_WE" : "TELESCOPE_TIMED_GUIDE_NS";
    if (name != prop || !busy_[axis]) continue;
    if (p.state == IPS_BUSY) {
      sawBusy_[axis] = true;
    } else {
      busy_[axis] = false;
    }
  }
  properties_[name] = std::move(p);
  wake();
}

// Keeps the names of all devices, not just the wanted one, for open()'s message when that one is
// missing.
void IndiMount::deviceAppeared(const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
  trace("< device " + device);
  wake();
}

void IndiMount::deviceRemoved(const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace("< removed " + device);
  // Only the loss of our own device counts; another one leaving the server is just traced.
  if (device == address_.device) {
    lost_ = true;
    lostWhy_ = "the server removed " + device;
  }
  wake();
}

void IndiMount::serverLost(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace("< server disconnected (" + std::to_string(code) + ")");
  lost_ = true;
  lostWhy_ = "the INDI server at " + mountAddressText(address_) + " went away";
  wake();
}

// Returns a copy, so callers can read it without the lock. Their use of [] on its maps may add a
// missing element as false or 0, but only in that copy.
std::optional<IndiMount::Property> IndiMount::property(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = properties_.find(name);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

// Waits until done() holds, the time is up, the mount is lost or a stop is asked, and returns
// whether done() held. done() runs without mutex_ and takes it itself where needed. It is tested
// before the deadline, so it runs at least once even with 0 seconds.
bool IndiMount::waitFor(const std::function<bool()>& done, double seconds) {
  const double deadline = now() + seconds;
  for (;;) {
    if (done()) return true;
    if (now() >= deadline) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (lost_) return false;
    }
    waitUntil(deadline);
    // One last look, so that a result which came together with the stop request still counts.
    if (stopAsked()) return done();
  }
}

namespace {

// libindi 1.9.9 says on the error stream how it connects; the program's
// own line says what matters. The stream is sent to /dev/null around the
// call and put back after.
class QuietErrors {
 public:
  QuietErrors() {
    // The copy is given a number from 3 up, so it cannot land on standard input, output or error
    // if one of those is closed. Descriptor 2 belongs to the whole process: messages from other
    // threads are lost too while this object lives.
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietErrors() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

// Connects in steps, each waiting for the server's answer: the server, the device's CONNECTION
// property, the device itself, its pointing, then the end of its definitions. Address and trace
// are stored before the client exists, because the callbacks use both. After a failure past the
// first step the client remains until close() or the destructor.
bool IndiMount::open(const MountAddress& address, int traceFd, std::string& error) {
  address_ = address;
  traceFd_ = traceFd;
  client_ = std::make_unique<Client>(*this);
  client_->setServer(address.host.c_str(), static_cast<unsigned>(address.port));
  // Every device the server has (not only ours is watched), so that a
  // device it lacks can be told apart from the ones it offers.
  trace("> connect " + mountAddressText(address));
  bool connected;
  {
    QuietErrors quiet;
    connected = client_->connectServer();
  }
  if (!connected) {
    error = "no INDI server at " + address.host + ":" + std::to_string(address.port);
    client_.reset();
    return false;
  }
  // The server lists its devices at once; a device not there within a few
  // seconds is not coming.
  const std::string& want = address.device;
  // received() stores only our device's properties, so CONNECTION being there proves that the
  // server has the device.
  if (!waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return !properties_.empty() && properties_.count("CONNECTION");
      },
               kDeviceWaitSeconds)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) {
      error = lostWhy_;
      return false;
    }
    error = "the INDI server at " + address.host + ":" + std::to_string(address.port) + " has no device \"" +
            want + "\"";
    // After a stop the list of devices may be incomplete, so it is left out of the message.
    if (stopCheck_ && stopCheck_()) return false;
    error += devices_.empty() ? "; it offers none" : "; it offers:";
    for (std::size_t i = 0; i < devices_.size(); ++i) error += (i ? ", \"" : " \"") + devices_[i] + "\"";
    return false;
  }
  // Connecting the device is not unparking or slewing it: a fresh server
  // comes up with its devices disconnected.
  std::optional<Property> connection = property("CONNECTION");
  // A device already connected, perhaps by another client, is left as it is.
  if (!connection || !connection->switches["CONNECT"]) {
    if (!sendSwitch("CONNECTION", {{"CONNECT", true}, {"DISCONNECT", false}})) {
      error = "could not ask the INDI server to connect " + want;
      return false;
    }
    if (!waitFor([&] {
          std::optional<Property> c = property("CONNECTION");
          // CONNECT being on is not enough: while the state is Busy the driver is still at work,
          // and with Alert it has failed. An Alert does not end the wait early; it only chooses
          // the message afterwards.
          return c && c->switches["CONNECT"] && c->state != IPS_BUSY && c->state != IPS_ALERT;
        },
                 30)) {
      // Fetched before the lock is taken, because property() locks mutex_ too.
      std::optional<Property> c = property("CONNECTION");
      std::lock_guard<std::mutex> lock(mutex_);
      error = lost_ ? lostWhy_
                    : (c && c->state == IPS_ALERT ? "the driver could not connect " + want
                                                  : "the driver did not connect " + want + " within 30 s");
      return false;
    }
  }
  if (!waitFor([&] { return property("EQUATORIAL_EOD_COORD").has_value(); }, kDeviceWaitSeconds)) {
    std::lock_guard<std::mutex> lock(mutex_);
    error = lost_ ? lostWhy_ : want + " reports no pointing (EQUATORIAL_EOD_COORD): is it a mount?";
    return false;
  }
  // The device defines its properties in one burst, the pointing among the
  // first: the rest (the guide pulses, the site, the park state) is waited
  // for until the burst has ended.
  waitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return now() >= lastDefined_ + kQuietSeconds;
      },
      kDeviceWaitSeconds);
  // The result of the last wait is not used: a device still defining properties when the time is
  // up is good enough, but one lost meanwhile is not.
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_) {
    error = lostWhy_;
    return false;
  }
  return true;
}

// Sends a switch property with the elements given and traces it. True means handed to libindi, not
// that the driver accepted it; the answer arrives later through received().
bool IndiMount::sendSwitch(const char* name, const std::vector<std::pair<std::string, bool>>& values) {
  if (!client_) return false;
  INDI::PropertySwitch p(values.size());
  p.setDeviceName(address_.device.c_str());
  p.setName(name);
  std::string line = "> new " + address_.device + "." + name;
  for (std::size_t i = 0; i < values.size(); ++i) {
    p[i].setName(values[i].first.c_str());
    p[i].setState(values[i].second ? ISS_ON : ISS_OFF);
    line += " " + values[i].first + "=" + (values[i].second ? "On" : "Off");
  }
  {
    // Held for the trace line only and released before sending, so that callbacks are not kept
    // waiting by the network.
    std::lock_guard<std::mutex> lock(mutex_);
    trace(line);
  }
  client_->sendNewSwitch(p);
  return true;
}

bool IndiMount::sendNumber(const char* name, const std::vector<std::pair<std::string, double>>& values) {
  if (!client_) return false;
  INDI::PropertyNumber p(values.size());
  p.setDeviceName(address_.device.c_str());
  p.setName(name);
  std::string line = "> new " + address_.device + "." + name;
  char value[64];
  for (std::size_t i = 0; i < values.size(); ++i) {
    p[i].setName(values[i].first.c_str());
    p[i].setValue(values[i].second);
    std::snprintf(value, sizeof value, "%.10g", values[i].second);
    line += " " + values[i].first + "=" + value;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trace(line);
  }
  client_->sendNewNumber(p);
  return true;
}

// Empty once the mount is lost, so an old position is not taken for a current one.
std::optional<mount::Pointing> IndiMount::pointing() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_) return std::nullopt;
  return pointing_;
}

std::optional<MountSite> IndiMount::site() {
  std::optional<Property> p = property("GEOGRAPHIC_COORD");
  if (!p || !p->numbers.count("LAT") || !p->numbers.count("LONG")) return std::nullopt;
  MountSite s;
  s.latitude = p->numbers["LAT"];
  // INDI keeps the longitude 0 to 360 east.
  s.longitude = std::remainder(p->numbers["LONG"], 360.0);
  s.elevation = p->numbers.count("ELEV") ? p->numbers["ELEV"] : 0;
  return s;
}

// Unknown when the driver has no such property or has neither side switched on.
mount::PierSide IndiMount::pierSide() {
  std::optional<Property> p = property("TELESCOPE_PIER_SIDE");
  if (!p) return mount::PierSide::kUnknown;
  if (p->switches["PIER_EAST"]) return mount::PierSide::kEast;
  if (p->switches["PIER_WEST"]) return mount::PierSide::kWest;
  return mount::PierSide::kUnknown;
}

// False also when the driver reports no park state, so false does not prove that the mount is
// unparked.
bool IndiMount::parked() {
  std::optional<Property> p = property("TELESCOPE_PARK");
  return p && p->switches["PARK"];
}

mount::Tracking IndiMount::tracking() {
  std::optional<Property> state = property("TELESCOPE_TRACK_STATE");
  // Asked first, because a mode can stay selected while tracking is off, and would then read as
  // tracking.
  if (state && state->switches.count("TRACK_OFF") && state->switches["TRACK_OFF"]) return mount::Tracking::kOff;
  std::optional<Property> mode = property("TELESCOPE_TRACK_MODE");
  if (mode) {
    if (mode->switches["TRACK_LUNAR"]) return mount::Tracking::kLunar;
    if (mode->switches["TRACK_SOLAR"]) return mount::Tracking::kSolar;
    if (mode->switches["TRACK_CUSTOM"]) return mount::Tracking::kCustom;
    if (mode->switches["TRACK_SIDEREAL"]) return mount::Tracking::kSidereal;
  }
  // Tracking is on but no mode is selected or offered: the sidereal rate is assumed.
  if (state && state->switches["TRACK_ON"]) return mount::Tracking::kSidereal;
  return mount::Tracking::kUnknown;
}

std::optional<double> IndiMount::guideRate(mount::Axis axis) {
  std::optional<Property> p = property("GUIDE_RATE");
  const char* element = axis == mount::Axis::kRa ? "GUIDE_RATE_WE" : "GUIDE_RATE_NS";
  if (!p || !p->numbers.count(element)) return std::nullopt;
  return p->numbers[element];
}

// Starts a guide pulse of `ms` milliseconds and returns without waiting for its end; pulseBusy()
// tells when the driver has reported that. False, with `why` set, when the mount is lost, takes no
// pulses, or its last report for this axis was Alert.
bool IndiMount::pulse(mount::Direction d, int ms, std::string& why) {
  const bool ra = mount::axisOf(d) == mount::Axis::kRa;
  const char* name = ra ? "TELESCOPE_TIMED_GUIDE_WE" : "TELESCOPE_TIMED_GUIDE_NS";
  std::optional<Property> p = property(name);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) {
      why = lostWhy_;
      return false;
    }
  }
  if (!p) {
    why = address_.device + " has no " + name + ": it takes no guide pulses";
    return false;
  }
  if (p->state == IPS_ALERT) {
    why = address_.device + " answered " + name + " with Alert";
    return false;
  }
  // Both directions of the axis are sent, the unused one as 0: 500 ms west goes out as
  // TIMED_GUIDE_W=500 and TIMED_GUIDE_E=0.
  std::vector<std::pair<std::string, double>> values;
  if (ra) {
    values = {{"TIMED_GUIDE_W", d == mount::Direction::kWest ? ms : 0},
              {"TIMED_GUIDE_E", d == mount::Direction::kEast ? ms : 0}};
  } else {
    values = {{"TIMED_GUIDE_N", d == mount::Direction::kNorth ? ms : 0},
              {"TIMED_GUIDE_S", d == mount::Direction::kSouth ? ms : 0}};
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Marked before sending: the driver's answer may arrive before sendNumber() returns, and a
    // mark set after it would never be cleared.
    busy_[ra ? 0 : 1] = true;
    sawBusy_[ra ? 0 : 1] = false;
  }
  if (!sendNumber(name, values)) {
    why = "no INDI server";
    return false;
  }
  return true;
}

bool IndiMount::pulseBusy(mount::Axis axis) {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_[axis == mount::Axis::kRa ? 0 : 1];
}

bool IndiMount::anyPulseBusy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_[0] || busy_[1];
}

// Sleeps until the deadline at the latest, but returns early on news from the server, input on
// watchedFd_ or after a tenth of a second, so callers loop and test their condition again. Input
// on watchedFd_ is left unread for its owner.
void IndiMount::waitUntil(double deadline) {
  const double left = deadline - now();
  if (left <= 0) return;
  pollfd fds[2];
  int n = 0;
  if (wakePipe_[0] >= 0) fds[n++] = {wakePipe_[0], POLLIN, 0};
  if (watchedFd_ >= 0) fds[n++] = {watchedFd_, POLLIN, 0};
  // A signal's flag set just before the poll is seen at the latest a tenth
  // of a second later.
  const int ms = static_cast<int>(std::ceil(std::min(left, 0.1) * 1000));
  const int r = ::poll(fds, static_cast<nfds_t>(n), ms);
  // fds[0] is the pipe only if the pipe exists; otherwise that place may hold watchedFd_. Emptying
  // the pipe merges several wake-ups into one and keeps the next poll from returning at once.
  if (r > 0 && wakePipe_[0] >= 0 && (fds[0].revents & POLLIN)) {
    char buffer[64];
    while (::read(wakePipe_[0], buffer, sizeof buffer) > 0) {
    }
  }
}

// `why` is left alone while the mount is still there.
bool IndiMount::lost(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_) why = lostWhy_;
  return lost_;
}

bool IndiMount::stopAsked() { return stopCheck_ && stopCheck_(); }

}  // namespace host
