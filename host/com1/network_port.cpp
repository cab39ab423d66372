#include "host/com1/network_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <optional>

#include "host/com1/line_receiver.h"
#include "host/com1/telnet.h"

namespace host {
using namespace pc;

namespace {

using telnet::Bytes;

constexpr const char* kRfc2217Scheme = "rfc2217://";
constexpr const char* kTcpScheme = "tcp://";

// How long a write may wait for room in the socket's buffer before the
// bytes are given up: a server that reads nothing for this long is wedged.
constexpr int kWriteStallMs = 1000;

constexpr std::size_t kReadChunk = 4096;

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Milliseconds left until `deadline`, rounded up, for poll().
int msUntil(double deadline) {
  double left = deadline - monotonicSeconds();
  if (left <= 0) return 0;
  return static_cast<int>(std::ceil(left * 1000.0));
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", s);
  return buf;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class NetworkPort : public FarEnd {
 public:
  NetworkPort(Machine& machine, std::string name, int fd, bool telnet)
      : machine_(machine),
        clock_(machine.clock()),
        name_(std::move(name)),
        fd_(fd),
        telnet_(telnet),
        decoder_({[this](std::uint8_t b) { received(b); },
                  [this](std::uint8_t verb, std::uint8_t option) { onOption(verb, option); },
                  [this](std::uint8_t option, const Bytes& value) { onSubnegotiation(option, value); }}),
        receiver_(clock_, [this] { startReading(); }) {}

  ~NetworkPort() override { stop(); }

  // Offers the options and waits up to `seconds` of real time for the
  // server's answer to COM-PORT. A server that gives none is not waited on
  // further: the line goes on with the server's settings, and a late answer
  // is still taken.
  void negotiate(double seconds) {
    Bytes offer;
    for (std::uint8_t option : {telnet::kOptBinary, telnet::kOptSuppressGoAhead}) {
      offerUs(offer, option);
      offerHim(offer, option);
    }
    offerUs(offer, telnet::kOptComPort);
    send(offer);
    double deadline = monotonicSeconds() + seconds;
    while (!dead_ && comPort_ == ComPort::kOffered) {
      int ms = msUntil(deadline);
      if (ms <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, ms);
      if (r < 0 && errno != EINTR) break;
      if (r > 0) onReadable();
    }
    if (dead_) return;
    if (comPort_ == ComPort::kOffered) {
      message(name_ + " did not answer the COM-PORT offer within " + secondsText(seconds) +
              "; the line keeps the server's settings");
    }
  }

  void connect(Uart8250& uart) override {
    FarEnd::connect(uart);
    // What came before the program had a UART to give it to is not for it.
    receiver_.clear();
    receiver_.setUart(&uart);
    LineSettings line = uart.settings();
    if (line.divisor != 0) {
      settingsChanged(line);
    } else {
      line_ = line;
      sendModemLines();
    }
    startReading();
  }

  void disconnect() override {
    stop();
    FarEnd::disconnect();
  }

  void fromPc(std::uint8_t byte, const LineSettings&) override {
    if (dead_) return;
    Bytes out;
    if (telnet_) {
      telnet::appendData(out, &byte, 1);
    } else {
      out.push_back(byte);
    }
    send(out);
  }

  // Only through RFC 2217, and only once the server has agreed to it.
  bool setsLineSpeed() const override { return telnet_ && comPort_ == ComPort::kAgreed; }

  void settingsChanged(const LineSettings& line) override {
    line_ = line;
    haveLine_ = line.divisor != 0;
    if (dead_) return;
    sendLine();
    sendModemLines();
  }

 private:
  enum class ComPort { kOffered, kAgreed, kRefused };

  void stop() {
    receiver_.setUart(nullptr);
    stopReading();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    dead_ = true;
  }

  void startReading() {
    if (!dead_ && watch_ == 0 && fd_ >= 0 && uart_) watch_ = clock_.watch(fd_, [this] { onReadable(); });
  }
  void stopReading() {
    if (watch_ != 0) clock_.unwatch(watch_);
    watch_ = 0;
  }

  void message(const std::string& text) { machine_.console().write(true, "zorvath: " + text + "\n"); }

  // --- Telnet option negotiation: the answer to each offer concludes it,
  // and an option nobody asked for is declined once, so no two ends loop.

  static bool wantUs(std::uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead ||
           option == telnet::kOptComPort;
  }
  static bool wantHim(std::uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead;
  }
  void offerUs(Bytes& out, std::uint8_t option) {
    askedUs_[option] = true;
    telnet::appendOption(out, telnet::kWill, option);
  }
  void offerHim(Bytes& out, std::uint8_t option) {
    askedHim_[option] = true;
    telnet::appendOption(out, telnet::kDo, option);
  }

  void onOption(std::uint8_t verb, std::uint8_t option) {
    Bytes reply;
    switch (verb) {
      case telnet::kWill:
        if (wantHim(option)) {
          if (!him_[option] && !askedHim_[option]) telnet::appendOption(reply, telnet::kDo, option);
          him_[option] = true;
        } else {
          telnet::appendOption(reply, telnet::kDont, option);
        }
        askedHim_[option] = false;
        break;
      case telnet::kWont:
        if (him_[option] && !askedHim_[option]) telnet::appendOption(reply, telnet::kDont, option);
        him_[option] = false;
        askedHim_[option] = false;
        break;
      case telnet::kDo:
        if (wantUs(option)) {
          if (!us_[option] && !askedUs_[option]) telnet::appendOption(reply, telnet::kWill, option);
          us_[option] = true;
        } else {
          telnet::appendOption(reply, telnet::kWont, option);
        }
        askedUs_[option] = false;
        break;
      case telnet::kDont:
        if (us_[option] && !askedUs_[option]) telnet::appendOption(reply, telnet::kWont, option);
        us_[option] = false;
        askedUs_[option] = false;
        break;
      default:
        break;
    }
    send(reply);
    if (option != telnet::kOptComPort) return;
    if (us_[option] && comPort_ != ComPort::kAgreed) {
      comPort_ = ComPort::kAgreed;
      // The camera's line has no flow control of either kind.
      Bytes control;
      telnet::appendComPort(control, telnet::kSetControl, {telnet::kControlNoFlow});
      send(control);
      if (uart_) {
        sendLine();
        sendModemLines();
      }
    } else if (!us_[option] && (verb == telnet::kDont) && comPort_ != ComPort::kRefused) {
      comPort_ = ComPort::kRefused;
      sent_ = Sent{};
      message(name_ + " does not offer COM-PORT control; the line keeps the server's settings");
    }
  }

  // The server's replies (the settings it made, line and modem state) are
  // taken out of the data and not acted on: ser2net, for one, answers with
  // the speed in force when it reads the request, which may be an earlier
  // one, so a reply that differs is no sign of a refusal.
  void onSubnegotiation(std::uint8_t, const Bytes&) {}

  // --- The line's settings, each sent when it differs from what was sent.

  struct Sent {
    std::optional<std::int32_t> baud;
    std::optional<int> dataBits;
    std::optional<char> parity;
    std::optional<int> stopBits;
    std::optional<bool> dtr, rts;
  };

  void sendLine() {
    if (comPort_ != ComPort::kAgreed || !haveLine_ || line_.baud <= 0) return;
    Bytes out;
    if (sent_.baud != line_.baud) {
      auto b = static_cast<std::uint32_t>(line_.baud);
      telnet::appendComPort(out, telnet::kSetBaudRate,
                            {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                             static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)});
      sent_.baud = line_.baud;
    }
    if (sent_.dataBits != line_.dataBits) {
      telnet::appendComPort(out, telnet::kSetDataSize, {static_cast<std::uint8_t>(line_.dataBits)});
      sent_.dataBits = line_.dataBits;
    }
    if (sent_.parity != line_.parity) {
      telnet::appendComPort(out, telnet::kSetParity, {telnet::parityValue(line_.parity)});
      sent_.parity = line_.parity;
    }
    if (sent_.stopBits != line_.stopBits) {
      telnet::appendComPort(out, telnet::kSetStopSize,
                            {line_.stopBits == 2 ? telnet::kStopTwo : telnet::kStopOne});
      sent_.stopBits = line_.stopBits;
    }
    send(out);
  }

  void sendModemLines() {
    if (comPort_ != ComPort::kAgreed || !uart_) return;
    Bytes out;
    if (sent_.dtr != line_.dtr) {
      telnet::appendComPort(out, telnet::kSetControl,
                            {line_.dtr ? telnet::kControlDtrOn : telnet::kControlDtrOff});
      sent_.dtr = line_.dtr;
    }
    if (sent_.rts != line_.rts) {
      telnet::appendComPort(out, telnet::kSetControl,
                            {line_.rts ? telnet::kControlRtsOn : telnet::kControlRtsOff});
      sent_.rts = line_.rts;
    }
    send(out);
  }

  // --- Bytes both ways.

  void send(const Bytes& bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0 && !dead_) {
      ssize_t w = ::send(fd_, data, n, MSG_NOSIGNAL);
      if (w > 0) {
        data += w;
        n -= static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        int r;
        do {
          r = poll(&p, 1, kWriteStallMs);
        } while (r < 0 && errno == EINTR);
        if (r > 0 && (p.revents & POLLOUT)) continue;
        if (r > 0) {
          hangUp();
        } else if (!stallReported_) {
          stallReported_ = true;
          message(name_ + " takes no more bytes; what the program sends is lost");
        }
        return;
      }
      hangUp();
      return;
    }
  }

  void onReadable() {
    if (dead_) return;
    std::uint8_t buf[kReadChunk];
    // Telnet's escapes only ever shorten the data, so what is read fits.
    std::size_t room = uart_ ? std::min(sizeof buf, receiver_.room()) : sizeof buf;
    if (room == 0) {
      // The backlog is full: the rest waits in the kernel until it drains.
      stopReading();
      return;
    }
    ssize_t n = ::recv(fd_, buf, room, 0);
    if (n > 0) {
      if (telnet_) {
        decoder_.feed(buf, static_cast<std::size_t>(n));
      } else {
        for (ssize_t i = 0; i < n; ++i) received(buf[i]);
      }
      if (uart_ && receiver_.room() == 0) stopReading();
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // 0: the server closed the connection; an error: reset, or the network gone.
    hangUp();
  }

  void received(std::uint8_t byte) { receiver_.push(byte); }

  void hangUp() {
    if (dead_) return;
    dead_ = true;
    stopReading();
    machine_.noteLineLost("zorvath: " + name_ +
                          " closed the connection (the server stopped, or the network is down); "
                          "the line is silent from now on\n");
  }

  Machine& machine_;
  Clock& clock_;
  std::string name_;
  int fd_;
  bool telnet_;
  telnet::Decoder decoder_;
  LineReceiver receiver_;
  int watch_ = 0;
  bool dead_ = false;
  bool stallReported_ = false;
  ComPort comPort_ = ComPort::kOffered;
  bool us_[256] = {}, him_[256] = {}, askedUs_[256] = {}, askedHim_[256] = {};
  LineSettings line_{};
  bool haveLine_ = false;
  Sent sent_;
};

// A connected, non-blocking socket to one of `address`'s addresses, or -1
// with `why` set.
int connectTo(const NetworkAddress& address, double seconds, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (rc != 0) {
    why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    why = "cannot find the host " + address.host + " (" + why + ")";
    return -1;
  }
  double deadline = monotonicSeconds() + seconds;
  int lastError = 0;
  bool timedOut = false;
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    int s = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int r = ::connect(s, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&p, 1, msUntil(deadline));
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        close(s);
        timedOut = true;
        break;  // the time is spent: no address after this one gets any
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (ready < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      r = err == 0 ? 0 : -1;
      errno = err;
    }
    if (r != 0) {
      lastError = errno;
      close(s);
      continue;
    }
    fd = s;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    if (timedOut) {
      why = "no answer within " + secondsText(seconds);
    } else if (lastError == ECONNREFUSED) {
      why = "connection refused (is the server running, and is this its port?)";
    } else {
      why = std::strerror(lastError);
    }
    return -1;
  }
  // Each byte the driver writes goes out at once: a camera exchange is a few
  // bytes each way, and Nagle's wait for an acknowledgement would stall it.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool isNetworkAddress(const std::string& url) {
  return startsWith(url, kRfc2217Scheme) || startsWith(url, kTcpScheme);
}

bool parseNetworkAddress(const std::string& url, NetworkAddress& address, std::string& error) {
  NetworkAddress a;
  std::string rest;
  if (startsWith(url, kRfc2217Scheme)) {
    a.telnet = true;
    rest = url.substr(std::strlen(kRfc2217Scheme));
  } else if (startsWith(url, kTcpScheme)) {
    rest = url.substr(std::strlen(kTcpScheme));
  } else {
    error = url + " is not a network address (rfc2217://HOST:PORT or tcp://HOST:PORT)";
    return false;
  }
  std::string scheme = a.telnet ? kRfc2217Scheme : kTcpScheme;
  auto bad = [&](const std::string& why) {
    error = url + ": " + why + " (" + scheme + "HOST:PORT, an IPv6 address in brackets: " + scheme +
            "[::1]:PORT)";
    return false;
  };
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string::npos) return bad("no closing bracket");
    a.host = rest.substr(1, close - 1);
    if (a.host.empty()) return bad("no host");
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return bad("no port");
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return bad("no port");
    a.host = rest.substr(0, colon);
    if (a.host.empty()) return bad("no host");
    if (a.host.find(':') != std::string::npos) return bad("an IPv6 address needs brackets");
    if (a.host.find_first_of("/[]@ ") != std::string::npos) return bad("not a host name");
  }
  a.port = rest.substr(colon + 1);
  if (a.port.empty() || a.port.size() > 5 || a.port.find_first_not_of("0123456789") != std::string::npos ||
      std::stol(a.port) < 1 || std::stol(a.port) > 65535)
    return bad("the port must be a number from 1 to 65535");
  address = a;
  return true;
}

std::unique_ptr<FarEnd> openNetworkPort(const std::string& url, Machine& machine, std::string& error,
                                        const NetworkTiming& timing) {
  NetworkAddress address;
  if (!parseNetworkAddress(url, address, error)) return nullptr;
  std::string why;
  int fd = connectTo(address, timing.connectSeconds, why);
  if (fd < 0) {
    error = "cannot connect to " + url + ": " + why;
    return nullptr;
  }
  auto port = std::make_unique<NetworkPort>(machine, url, fd, address.telnet);
  if (address.telnet) port->negotiate(timing.negotiateSeconds);
  return port;
}

}  // namespace host
