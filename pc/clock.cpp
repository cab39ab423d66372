#include "pc/clock.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace pc {

Clock::Clock(Kind kind, double scale, RealTime* real)
    : kind_(kind), scale_(kind == Kind::kScaled && scale > 0 ? scale : 1.0), real_(real) {
  if (kind_ == Kind::kVirtual) return;
  if (!real_) std::abort();  // a real clock runs only on the real machine's
  realStart_ = real_->monotonicSeconds();
}

double Clock::now() const {
  if (kind_ == Kind::kVirtual) return virtualNow_;
  return (real_->monotonicSeconds() - realStart_) * scale_;
}

Clock::EventId Clock::at(double t, Event fn) {
  EventId id = nextId_++;
  auto it = events_.emplace(t, std::make_pair(id, std::move(fn)));
  byId_[id] = it;
  return id;
}

void Clock::cancel(EventId id) {
  auto found = byId_.find(id);
  if (found == byId_.end()) return;
  events_.erase(found->second);
  byId_.erase(found);
}

double Clock::nextEventTime() const {
  if (events_.empty()) return std::numeric_limits<double>::infinity();
  return events_.begin()->first;
}

bool Clock::runDueEvents() {
  // An event may schedule further events, also due now; they run in this
  // same pass. Re-entrant waits from inside an event are not run again.
  if (inEvents_) return false;
  inEvents_ = true;
  bool ran = false;
  while (!events_.empty()) {
    auto it = events_.begin();
    if (it->first > now()) break;
    Event fn = std::move(it->second.second);
    byId_.erase(it->second.first);
    events_.erase(it);
    ++eventsRun_;
    ran = true;
    fn();
  }
  inEvents_ = false;
  return ran;
}

void Clock::block(double until) {
  ++wakeups_;
  if (kind_ == Kind::kVirtual) {
    if (until > virtualNow_) virtualNow_ = until;
    return;
  }
  double wait = (until - now()) / scale_;
  if (wait < 0) wait = 0;
  if (wait > 1000.0) wait = 1000.0;  // woken again, whatever the deadline
  std::vector<int> fds;
  std::vector<int> handles;
  for (auto& [handle, w] : watches_) {
    fds.push_back(w.fd);
    handles.push_back(handle);
  }
  std::vector<bool> ready(fds.size(), false);
  real_->sleep(wait, fds, ready);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (!ready[i]) continue;
    auto w = watches_.find(handles[i]);
    if (w != watches_.end()) w->second.onReadable();
  }
}

bool Clock::waitUntil(double deadline, const std::function<bool()>& done) {
  for (;;) {
    if (waitHook_) waitHook_();
    runDueEvents();
    if (waitHook_) waitHook_();
    if (done && done()) return true;
    double t = now();
    if (t >= deadline) return false;
    double next = nextEventTime();
    double until = next < deadline ? next : deadline;
    // Virtual time with nothing left to happen: the wait could never end.
    if (kind_ == Kind::kVirtual && std::isinf(until)) return false;
    block(until);
    if (kind_ != Kind::kVirtual && !watches_.empty()) {
      // A descriptor callback may have made `done` true.
      if (done && done()) return true;
    }
  }
}

int Clock::watch(int fd, std::function<void()> onReadable) {
  int handle = nextWatch_++;
  watches_[handle] = Watch{fd, std::move(onReadable)};
  return handle;
}

void Clock::unwatch(int handle) { watches_.erase(handle); }

Clock::EventId EventOwner::at(double t, Clock::Event fn) {
  return clock_.at(t, [alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  });
}

}  // namespace pc
