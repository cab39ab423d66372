// A real INDI server for the mount tests: indiserver with the simulated
// telescope (indi-bin's indi_simulator_telescope), started by the test with
// a port of its own (another one tried when the port turns out taken), a
// local socket of its own (-u) and a HOME of its own (the driver keeps its
// park state in $HOME/.indi), in a process group of its own that the
// fixture ends, driver and all.
//
// And the test's own INDI client, on a raw socket: it speaks the protocol's
// XML itself (nothing of the program's nor of libindi's), sets the mount up
// (connected, unparked, tracking, pointed) and records every pointing the
// mount reports, with the time it came. The tests judge the program from
// these reports.
//
// These run in real time against the real server: every wait is bounded
// and ends as soon as what is waited for has happened; nothing sleeps.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/host/program_session.h"
#include "tests/support/temp_dir.h"

namespace indi_test {

inline double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline bool haveIndi() { return access("/usr/bin/indiserver", X_OK) == 0 && access("/usr/bin/indi_simulator_telescope", X_OK) == 0; }

inline int connectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

class IndiServer {
 public:
  IndiServer() : dir_("indi") {}
  ~IndiServer() { stop(); }

  // Starts the server; false when no port could be had in a few tries.
  bool start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = host_test::freePort();
      const std::string sock = dir_.file("indi.sock" + std::to_string(attempt));
      pid_ = fork();
      if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        setenv("HOME", dir_.path().c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        int log = open((dir_.path() + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execl("/usr/bin/indiserver", "indiserver", "-p", std::to_string(port_).c_str(), "-u", sock.c_str(),
              "indi_simulator_telescope", static_cast<char*>(nullptr));
        _exit(127);
      }
      setpgid(pid_, pid_);
      const double end = monotonic() + 10;
      while (monotonic() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;  // the port was taken meanwhile: another one
        }
        int s = connectLoopback(port_);
        if (s >= 0) {
          close(s);
          return true;
        }
        pollfd none{-1, 0, 0};
        poll(&none, 0, 20);
      }
      stop();
    }
    return false;
  }
  // Ends the server and its driver, by process group.
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  const testing_support::TempDir& dir() const { return dir_; }

 private:
  testing_support::TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// One property as the client last saw it.
struct Vector {
  std::string state;
  std::map<std::string, std::string> values;
  double number(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return NAN;
    // Numbers come as decimals, or sexagesimal H:M:S.
    const std::string& t = it->second;
    if (t.find(':') == std::string::npos) return std::strtod(t.c_str(), nullptr);
    double parts[3] = {0, 0, 0};
    int n = 0;
    const char* p = t.c_str();
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    while (n < 3 && *p) {
      char* end = nullptr;
      parts[n++] = std::strtod(p, &end);
      p = end;
      if (*p == ':') ++p;
      else break;
    }
    const double v = parts[0] + parts[1] / 60 + parts[2] / 3600;
    return negative ? -v : v;
  }
  bool on(const std::string& name) const {
    auto it = values.find(name);
    return it != values.end() && it->second.find("On") != std::string::npos;
  }
};

struct Report {
  double time, ra, dec;
};

class RawClient {
 public:
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool open(int port, const std::string& device) {
    device_ = device;
    fd_ = connectLoopback(port);
    if (fd_ < 0) return false;
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    return send("<getProperties version=\"1.7\" device=\"" + device + "\"/>\n");
  }
  bool send(const std::string& xml) {
    std::size_t off = 0;
    while (off < xml.size()) {
      ssize_t n = write(fd_, xml.data() + off, xml.size() - off);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void newSwitch(const std::string& property, const std::string& element) {
    send("<newSwitchVector device=\"" + device_ + "\" name=\"" + property + "\"><oneSwitch name=\"" + element +
         "\">On</oneSwitch></newSwitchVector>\n");
  }
  void newNumbers(const std::string& property, const std::vector<std::pair<std::string, double>>& values) {
    std::string xml = "<newNumberVector device=\"" + device_ + "\" name=\"" + property + "\">";
    char v[64];
    for (const auto& [name, value] : values) {
      std::snprintf(v, sizeof v, "%.10f", value);
      xml += "<oneNumber name=\"" + name + "\">" + v + "</oneNumber>";
    }
    send(xml + "</newNumberVector>\n");
  }
  // Reads what has come, for up to `seconds`, or until `done` holds.
  template <typename Done>
  bool pumpUntil(double seconds, Done done) {
    const double end = monotonic() + seconds;
    for (;;) {
      if (done()) return true;
      const double left = end - monotonic();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::ceil(std::min(left, 0.5) * 1000)));
      char buffer[65536];
      for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          in_.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) closed_ = true;
        break;
      }
      parse();
      if (closed_) return done();
    }
  }
  void pump(double seconds) {
    pumpUntil(seconds, [] { return false; });
  }
  bool has(const std::string& property) const { return vectors_.count(property) > 0; }
  const Vector& operator[](const std::string& property) { return vectors_[property]; }
  const std::vector<Report>& reports() const { return reports_; }
  bool closed() const { return closed_; }

 private:
  static std::string attribute(const std::string& tag, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    std::size_t at = tag.find(key);
    if (at == std::string::npos) {
      const std::string key2 = std::string(" ") + name + "='";
      at = tag.find(key2);
      if (at == std::string::npos) return {};
      at += key2.size();
      return tag.substr(at, tag.find('\'', at) - at);
    }
    at += key.size();
    return tag.substr(at, tag.find('"', at) - at);
  }
  void parse() {
    for (;;) {
      // The elements that carry values: <defXVector ...>...</defXVector>, <setXVector ...>...</setXVector>.
      std::size_t start = std::string::npos, kindAt = 0;
      std::string kind;
      for (const char* k : {"<defNumberVector", "<setNumberVector", "<defSwitchVector", "<setSwitchVector",
                            "<defTextVector", "<setTextVector", "<defLightVector", "<setLightVector",
                            "<defBLOBVector", "<setBLOBVector", "<message", "<delProperty"}) {
        std::size_t at = in_.find(k);
        if (at < start) start = at, kind = k + 1, kindAt = at;
      }
      if (start == std::string::npos) {
        if (in_.size() > 1 << 20) in_.clear();
        return;
      }
      std::size_t tagEnd = in_.find('>', kindAt);
      if (tagEnd == std::string::npos) return;
      std::size_t end;
      if (in_[tagEnd - 1] == '/') {
        end = tagEnd + 1;
      } else {
        const std::string close = "</" + kind + ">";
        std::size_t c = in_.find(close, tagEnd);
        if (c == std::string::npos) return;
        end = c + close.size();
      }
      const std::string element = in_.substr(start, end - start);
      in_.erase(0, end);
      if (kind == "message" || kind == "delProperty") continue;
      const std::string tag = element.substr(0, element.find('>'));
      if (attribute(tag, "device") != device_) continue;
      const std::string name = attribute(tag, "name");
      Vector& v = vectors_[name];
      const std::string state = attribute(tag, "state");
      if (!state.empty()) v.state = state;
      // Each <oneX name="..">value</oneX> or <defX name=".." ...>value</defX>.
      std::size_t at = element.find('>') + 1;
      for (;;) {
        std::size_t open = element.find('<', at);
        if (open == std::string::npos || element.compare(open, 2, "</") == 0) break;
        std::size_t close = element.find('>', open);
        const std::string inner = element.substr(open, close - open);
        std::size_t valueEnd = element.find('<', close);
        std::string value = element.substr(close + 1, valueEnd - close - 1);
        v.values[attribute(inner, "name")] = value;
        at = element.find('>', valueEnd) + 1;
      }
      if (name == "EQUATORIAL_EOD_COORD") reports_.push_back({monotonic(), v.number("RA"), v.number("DEC")});
    }
  }

  int fd_ = -1;
  std::string device_;
  std::string in_;
  bool closed_ = false;
  std::map<std::string, Vector> vectors_;
  std::vector<Report> reports_;
};

}  // namespace indi_test
