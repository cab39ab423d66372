// What a tracking run reports, kept as it came: the start, then every
// entry (a step, a refresh, the edge, the night's moments, the stop). The
// tests of the run's logic read its steps and positions from these, not
// from the rows on the screen. A recorder given (the log) gets every
// entry too, as it came.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/tracking_record.h"

namespace console_testing {

class RunEvents : public console::TrackingRecorder {
 public:
  explicit RunEvents(console::ConsoleState& state, console::TrackingRecorder* forward = nullptr)
      : forward_(forward) {
    state.services.recorder = this;
  }
  void runStarted(const console::TrackingRunStart& s) override {
    start = s;
    if (forward_) forward_->runStarted(s);
  }
  void cycle(const console::TrackingCycle& c) override {
    entries.push_back(c);
    if (forward_) forward_->cycle(c);
  }

  // A step's read-back: where the camera had the guide star, (-1, -1)
  // when it did not answer.
  static std::pair<int, int> readBack(const console::TrackingCycle& c) {
    return c.readOk ? std::make_pair(static_cast<int>(c.current.x), static_cast<int>(c.current.y))
                    : std::make_pair(-1, -1);
  }
  // The read-back of every step, in order.
  std::vector<std::pair<int, int>> stepReadBacks() const {
    std::vector<std::pair<int, int>> steps;
    for (const console::TrackingCycle& c : entries)
      if (c.stepped) steps.push_back(readBack(c));
    return steps;
  }
  // The once-a-second refreshes (camera lost or not), in order.
  std::vector<const console::TrackingCycle*> refreshes() const {
    std::vector<const console::TrackingCycle*> out;
    for (const console::TrackingCycle& c : entries)
      if (!c.stepped && (c.event == console::TrackingEvent::kRefresh ||
                         c.event == console::TrackingEvent::kCameraLost))
        out.push_back(&c);
    return out;
  }
  // How many step entries came before entry `i`.
  int stepsBefore(const console::TrackingCycle* entry) const {
    int n = 0;
    for (const console::TrackingCycle& c : entries) {
      if (&c == entry) break;
      n += c.stepped;
    }
    return n;
  }
  std::size_t count(console::TrackingEvent event) const {
    std::size_t n = 0;
    for (const console::TrackingCycle& c : entries) n += c.event == event;
    return n;
  }

  console::TrackingRunStart start;
  std::vector<console::TrackingCycle> entries;

 private:
  console::TrackingRecorder* forward_;
};

}  // namespace console_testing
