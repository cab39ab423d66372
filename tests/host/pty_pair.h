// A pseudo-terminal of the test's own, and bounded waits on descriptors,
// for the tests of the host port and of st4sim. Nothing here sleeps: every
// wait is a poll() that ends when the awaited thing happens, with a bound
// so a broken build fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace host_test {

inline double monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The master side, non-blocking; `slave` is the path to open.
struct PtyPair {
  int master = -1;
  std::string slave;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (!name) return false;
    slave = name;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return true;
  }
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  ~PtyPair() { closeMaster(); }
};

// Appends what `fd` gives to `into` until `done(into)` holds, the descriptor
// ends (EOF or EIO) or `seconds` pass. Returns done's last answer.
template <typename Done>
bool readUntil(int fd, std::string& into, double seconds, Done done) {
  double end = monotonicNow() + seconds;
  while (!done(into)) {
    double left = end - monotonicNow();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      return done(into);
    }
  }
  return true;
}

inline bool readUntilText(int fd, std::string& into, const std::string& text, double seconds) {
  return readUntil(fd, into, seconds,
                   [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

}  // namespace host_test
