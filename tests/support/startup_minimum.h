// The shortest start-up the exchanges it must make allow, for the start-up
// benchmark and its test: from the program's start to the first command
// line, on the virtual clock, against the simulated camera awake at 9600
// baud or left at 57600 by an earlier session.
//
// What start-up must do, counted once off the line (bench/startup_bench.cpp
// says how) and kept fixed here: the packets, the frame time of the bytes
// they and their replies put on the line, the receive time-outs it has to
// sit out (a camera at 9600 hears nothing of the packets sent at 57600) and
// the driver's fixed pauses. Fixed, so that an exchange start-up does not
// need raises the time it takes and not this minimum.
#pragma once

#include <cstdint>

#include "guider/st4_guider.h"

namespace testing_support {

struct StartUpMinimum {
  int packets = 0;
  double wireSeconds = 0;
  int timeouts = 0;
  double pauseSeconds = 0;
  double seconds() const {
    return wireSeconds + timeouts * static_cast<double>(guider::kReceivePolls) * guider::kSecondsPerPoll +
           pauseSeconds;
  }
};

// The camera awake at `baud`: 9600 or 57600 (others: all zero).
inline StartUpMinimum startUpMinimum(std::int32_t baud) {
  if (baud == 9600) return {18, 0.1215, 7, 0.280};
  if (baud == 57600) return {12, 0.1230, 0, 0.180};
  return {};
}

// How much longer than the minimum start-up may take: the camera's
// turnaround before each reply, and nothing the program wastes.
constexpr double kStartUpRatioTarget = 1.05;

}  // namespace testing_support
