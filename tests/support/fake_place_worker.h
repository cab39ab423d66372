// A place worker under the test's control, on the test's clock: it works
// each place out with PAL, as the program's worker does, but answers when
// the test says, so that a worker stopped (SIGSTOP ... SIGCONT), killed, or
// late is a matter of the clock, not of the machine's load.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "motion/orbit.h"

namespace testing_support {

class FakePlaceWorker : public motion::PlaceWorker {
 public:
  // The clock: what time it is, and a wait to a time (events falling due).
  std::function<double()> now;
  std::function<void(double)> waitUntil;

  double delay = 1e-5;  // a place's time, seconds
  // The worker running at `stoppedFrom` is stopped until `stoppedUntil`:
  // no answer comes meanwhile; one due then comes when it is continued.
  // A worker started after is not.
  double stoppedFrom = kNever;
  double stoppedUntil = kNever;
  // Killed at `killedAt`: a place asked before has no answer; the next
  // ask starts a worker anew.
  double killedAt = kNever;
  // Every place never answered (an element set PAL spins on).
  bool hangs = false;

  int started = 0;  // workers started
  int asked = 0;    // places asked
  std::vector<double> askedTimes;  // when, on the clock
  int ended = 0;    // stop()s

  bool ask(const motion::PlaceCall& call) override {
    if (!alive_ || (startedAt_ < killedAt && now() >= killedAt)) {
      alive_ = true;
      startedAt_ = now();
      ++started;
    }
    ++asked;
    askedTimes.push_back(now());
    call_ = call;
    askedAt_ = now();
    has_ = true;
    return true;
  }

  Answer wait(double seconds, motion::PlaceAnswer& out) override {
    if (!alive_ || !has_) return Answer::kGone;
    const double until = now() + seconds;
    double due = hangs ? kNever : askedAt_ + delay;
    if (startedAt_ <= stoppedFrom && due >= stoppedFrom && due < stoppedUntil) due = stoppedUntil;
    if (startedAt_ < killedAt && killedAt <= std::min(due, until)) {
      waitUntil(killedAt);
      alive_ = false;
      has_ = false;
      return Answer::kGone;
    }
    if (due > until) {
      waitUntil(until);
      return Answer::kWaiting;
    }
    waitUntil(due);
    motion::workOutPlace(call_, out);
    has_ = false;
    return Answer::kAnswered;
  }

  void stop() override {
    alive_ = false;
    has_ = false;
    ++ended;
  }

  double seconds() override { return now(); }

  static constexpr double kNever = std::numeric_limits<double>::infinity();

 private:
  bool alive_ = false;
  bool has_ = false;
  double startedAt_ = 0;
  double askedAt_ = 0;
  motion::PlaceCall call_;
};

}  // namespace testing_support
