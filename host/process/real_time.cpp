#include "host/process/real_time.h"

#include <poll.h>
#include <time.h>

namespace host {

namespace {

double secondsOf(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double HostRealTime::monotonicSeconds() { return secondsOf(CLOCK_MONOTONIC); }

double HostRealTime::wallSeconds() { return secondsOf(CLOCK_REALTIME); }

void HostRealTime::sleep(double seconds, const std::vector<int>& fds, std::vector<bool>& ready) {
  // Nanosecond timeouts (ppoll): a millisecond poll() would round every
  // short wait up, and at a time scale of 60 one real millisecond is a
  // tenth of a simulated second, longer than the driver's receive time-out.
  if (seconds < 0) seconds = 0;
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds);
  timeout.tv_nsec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  int n = ppoll(polled.data(), polled.size(), &timeout, nullptr);
  if (n <= 0) return;  // time-out, or EINTR: the clock looks at everything again
  for (std::size_t i = 0; i < polled.size() && i < ready.size(); ++i) ready[i] = polled[i].revents != 0;
}

pc::RealTime& realTime() {
  static HostRealTime real;
  return real;
}

}  // namespace host
