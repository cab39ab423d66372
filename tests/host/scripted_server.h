// A TCP server of the test's own on the loopback address, port chosen by
// the system: it takes one connection, sends its greeting at once, and
// keeps every byte the client sends. The test sends more, or drops the
// connection, whenever its script says. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host_test {

// Runs one background thread that accepts a single client, sends it the greeting and appends what
// arrives to a shared buffer, while the test's thread waits on that buffer and writes to the same
// socket. The mutex guards the buffer and the publishing of the connection, and the condition
// variable announces changes to either. A failed setup shows only in ok(), so check that before
// using the port.
class ScriptedServer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit ScriptedServer(Bytes greeting = {}, int family = AF_INET) : greeting_(std::move(greeting)) {
    listen_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return;
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    // The port in `ss` is still zero, so bind lets the system pick one, and getsockname writes the
    // choice back into `ss`.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      close(listen_);
      listen_ = -1;
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (pipe(wake_) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedServer() {
    // The byte is never read, so the pipe stays readable and ends whichever poll serve() is in or
    // reaches next.
    if (wake_[1] >= 0) {
      char b = 1;
      ssize_t ignored = write(wake_[1], &b, 1);
      (void)ignored;
    }
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, since the thread uses these descriptors until it returns.
    for (int fd : {listen_, conn_, wake_[0], wake_[1]})
      if (fd >= 0) close(fd);
  }

  bool ok() const { return listen_ >= 0 && thread_.joinable(); }
  int port() const { return port_; }

  Bytes received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  // Waits until `done(received)` holds or `seconds` pass; its last answer.
  bool waitFor(const std::function<bool(const Bytes&)>& done, double seconds = 5.0) {
    std::unique_lock<std::mutex> lock(mu_);
    // `done` runs with mu_ held, so it must not call received() or another method that locks it.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(received_); });
  }
  bool waitForSize(std::size_t n, double seconds = 5.0) {
    return waitFor([n](const Bytes& b) { return b.size() >= n; }, seconds);
  }
  bool waitConnected(double seconds = 5.0) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return conn_ >= 0; });
  }

  bool send(const Bytes& bytes) {
    if (!waitConnected()) return false;
    // conn_ is set once and kept until destruction, so it needs no lock after waitConnected().
    // MSG_NOSIGNAL turns a vanished client into a false result instead of a SIGPIPE.
    return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Ends the connection as a server that stops would.
  void drop() {
    // Shutdown makes recv in serve() return 0, which ends the thread; the descriptor stays open
    // for the destructor.
    if (waitConnected()) shutdown(conn_, SHUT_RDWR);
  }

 private:
  void serve() {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, 10000) <= 0 || !(p[0].revents & POLLIN)) return;
    int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    // Sent before conn_ is published, so bytes from send() cannot overtake the greeting.
    if (!greeting_.empty()) ::send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    {
      std::lock_guard<std::mutex> lock(mu_);
      conn_ = c;
    }
    cv_.notify_all();
    for (;;) {
      pollfd q[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // Ten seconds without a byte also end the thread, after which received_ no longer grows.
      if (poll(q, 2, 10000) <= 0 || (q[1].revents & POLLIN)) return;
      std::uint8_t buf[4096];
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      {
        std::lock_guard<std::mutex> lock(mu_);
        received_.insert(received_.end(), buf, buf + n);
      }
      cv_.notify_all();
    }
  }

  Bytes greeting_;
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  Bytes received_;
};

}  // namespace host_test
