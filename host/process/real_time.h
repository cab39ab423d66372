// The real machine's clocks and its wait, for a real or scaled pc::Clock:
// CLOCK_MONOTONIC, CLOCK_REALTIME and ppoll() on the descriptors the clock
// watches (the keyboard, a serial port, a network connection, the signals'
// wake-up pipe).
//
//   pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
#pragma once

#include <vector>

#include "pc/clock.h"

namespace host {

class HostRealTime : public pc::RealTime {
 public:
  double monotonicSeconds() override;
  double wallSeconds() override;
  void sleep(double seconds, const std::vector<int>& fds, std::vector<bool>& ready) override;
};

// The process's one.
pc::RealTime& realTime();

}  // namespace host
