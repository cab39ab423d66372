// A mount driven through an INDI server (zorvath --mount
// indi://HOST[:PORT]/DEVICE), with libindi's own client library: the
// mount::Mount the follower asks, filled from the device's properties.
//
// libindi runs its callbacks (newProperty, updateProperty, removeDevice,
// serverDisconnected) on a thread of its own. Each copies what it carries
// into this object's snapshot under one lock, writes the --trace line, and
// wakes the program's wait through a pipe; the program's thread reads only
// the snapshot and sends properties it builds itself, so the two threads
// never share one of libindi's property objects.
//
// The mount is lost only when libindi says so (the server disconnected, the
// device removed), never from silence: a mount at rest reports nothing.
//
//   host::IndiMount m;
//   if (!m.open(address, traceFd, error)) ... // error: one line
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mount/mount.h"

namespace host {

// "indi://HOST[:PORT]/DEVICE": the port 7624 when none is given, [::1] for
// an IPv6 host, %XX decoded in the device (a space as %20).
struct MountAddress {
  std::string host;
  int port = 7624;
  std::string device;
};
bool isMountAddress(const std::string& text);
bool parseMountAddress(const std::string& text, MountAddress& out, std::string& error);
std::string mountAddressText(const MountAddress& a);  // "indi://127.0.0.1:7624/Telescope Simulator"

// The site the mount keeps (GEOGRAPHIC_COORD), in INDI's own terms turned
// into ours: longitude east -180..180 (INDI's 0..360 east).
struct MountSite {
  double latitude = 0, longitude = 0, elevation = 0;
};

class IndiMount : public mount::Mount {
 public:
  // How long the server's devices are waited for before a device not among
  // them is said to be missing.
  static constexpr double kDeviceWaitSeconds = 5;

  IndiMount();
  ~IndiMount() override;
  IndiMount(const IndiMount&) = delete;
  IndiMount& operator=(const IndiMount&) = delete;

  // Connects to the server, waits for the device, connects it when the
  // server has it disconnected, and waits for its pointing. `traceFd` (or
  // -1) receives the INDI exchange. False with `error` one line: no server
  // there, no such device (with the ones it offers), no pointing.
  bool open(const MountAddress& address, int traceFd, std::string& error);
  void close();

  // What the program's wait also watches (the keyboard), and what it asks
  // to know a stop was asked (a key read, a signal).
  void watchDescriptor(int fd) { watchedFd_ = fd; }
  void setStopCheck(std::function<bool()> stop) { stopCheck_ = std::move(stop); }

  std::optional<MountSite> site();
  // The number of pulses still under way on both axes.
  bool anyPulseBusy();

  // mount::Mount
  double now() override;
  double utc() override;
  std::string name() const override { return address_.device; }
  std::optional<mount::Pointing> pointing() override;
  mount::PierSide pierSide() override;
  bool parked() override;
  mount::Tracking tracking() override;
  std::optional<double> guideRate(mount::Axis axis) override;
  bool pulse(mount::Direction direction, int ms, std::string& why) override;
  bool pulseBusy(mount::Axis axis) override;
  void waitUntil(double deadline) override;
  bool lost(std::string& why) override;
  bool stopAsked() override;

  // Called from libindi's thread (the client's callbacks).
  struct Property {
    int type = 0;   // INDI_PROPERTY_TYPE
    int state = 0;  // IPState
    std::map<std::string, double> numbers;
    std::map<std::string, bool> switches;
    std::map<std::string, std::string> texts;
  };
  void received(const std::string& device, const std::string& name, Property p, bool defined);
  void deviceAppeared(const std::string& device);
  void deviceRemoved(const std::string& device);
  void serverLost(int code);
  void trace(const std::string& line);

 private:
  class Client;
  void wake();
  bool waitFor(const std::function<bool()>& done, double seconds);
  std::optional<Property> property(const std::string& name);
  bool sendSwitch(const char* property, const std::vector<std::pair<std::string, bool>>& values);
  bool sendNumber(const char* property, const std::vector<std::pair<std::string, double>>& values);

  std::unique_ptr<Client> client_;
  MountAddress address_;
  int traceFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int watchedFd_ = -1;
  std::function<bool()> stopCheck_;
  double startMonotonic_ = 0;

  std::mutex mutex_;
  std::vector<std::string> devices_;
  std::map<std::string, Property> properties_;  // of our device
  std::optional<mount::Pointing> pointing_;
  double lastDefined_ = 0;
  // No new property for this long: the device has defined all it has.
  static constexpr double kQuietSeconds = 0.5;
  bool lost_ = false;
  std::string lostWhy_;
  // A pulse sent is busy until the mount says its property is no longer
  // Busy after it was sent.
  bool busy_[2] = {false, false};
  bool sawBusy_[2] = {false, false};
};

}  // namespace host
