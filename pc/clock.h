// The process clock: the one source of time for the program, the driver's
// delays, the receive time-out, the tracking run's calendar seconds and the
// simulated camera's byte pacing and sky.
//
// It is also the event loop. Anything that must happen "later" (a byte
// arriving on the line, a relay move ending, a scripted key press) is an
// event scheduled at a process time; events run only inside waitUntil(), in
// the program's own thread, the way an interrupt arrives between two
// instructions.
//
// Three kinds:
//   Real     monotonic time; waits sleep in the real machine's wait (RealTime,
//            which host/ fills), so an idle wait costs no CPU.
//   Scaled   the same, N times faster (demos against the simulator).
//   Virtual  time stands still until the program waits; a wait jumps straight
//            to the next event or to its deadline. Tests run an hour of
//            tracking in milliseconds, deterministically.
//
// Real and scaled waits also watch file descriptors (the keyboard, a host
// serial port): a readable descriptor runs its callback inside the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pc {

// What a real or scaled clock needs of the real machine: its monotonic
// clock, its wall clock and a sleep that a watched descriptor's input ends
// early. host/process/real_time.h fills it for the programs; a virtual clock
// needs none.
class RealTime {
 public:
  virtual ~RealTime() = default;
  // Seconds on the real machine's monotonic clock.
  virtual double monotonicSeconds() = 0;
  // UTC on the real machine's wall clock: seconds since 1970-01-01, fraction kept.
  virtual double wallSeconds() = 0;
  // Sleeps `seconds` of real time at most, or until one of `fds` is
  // readable or hung up; `ready` (as long as `fds`) then says which. A
  // signal may end it early; the caller looks at everything again after it.
  virtual void sleep(double seconds, const std::vector<int>& fds, std::vector<bool>& ready) = 0;
};

class Clock {
 public:
  enum class Kind { kReal, kScaled, kVirtual };
  using EventId = std::uint64_t;
  using Event = std::function<void()>;

  // A real or scaled clock reads and waits through `real`, which must
  // outlive it; a virtual one needs none.
  explicit Clock(Kind kind = Kind::kVirtual, double scale = 1.0, RealTime* real = nullptr);

  Kind kind() const { return kind_; }
  double scale() const { return scale_; }
  // The real machine's clocks behind a real or scaled clock; null for a virtual one.
  RealTime* realTime() const { return real_; }

  // Seconds since the clock was made, on the process time line.
  double now() const;

  // Schedules `fn` to run at process time `t` (or at once, in the next wait,
  // when `t` has passed). Events due at the same time run in the order they
  // were scheduled.
  EventId at(double t, Event fn);
  EventId after(double seconds, Event fn) { return at(now() + seconds, std::move(fn)); }
  void cancel(EventId id);
  bool hasPendingEvents() const { return !events_.empty(); }
  // Time of the earliest pending event, or +infinity.
  double nextEventTime() const;

  // Runs due events and sleeps until `deadline`, or until `done()` holds
  // (tested after every batch of events and every descriptor callback).
  // Returns true when `done()` ended the wait.
  bool waitUntil(double deadline, const std::function<bool()>& done = {});
  void sleepFor(double seconds) { waitUntil(now() + seconds); }

  // A descriptor watched during real and scaled waits. `onReadable` runs in
  // the wait when the real machine's wait finds the descriptor readable or
  // hung up.
  int watch(int fd, std::function<void()> onReadable);
  void unwatch(int handle);

  // Called at the top of every wait and after each event batch; the
  // platform uses it to notice a pending break or termination request (a
  // host signal, or a Ctrl-C that has arrived while keys are read), so that
  // no wait, however long, holds one up.
  void setWaitHook(std::function<void()> hook) { waitHook_ = std::move(hook); }

  // Counts, for benchmarks and for tests that show a wait never spins.
  std::uint64_t wakeups() const { return wakeups_; }
  std::uint64_t eventsRun() const { return eventsRun_; }

 private:
  struct Watch {
    int fd;
    std::function<void()> onReadable;
  };
  bool runDueEvents();
  void block(double until);

  Kind kind_;
  double scale_;
  RealTime* real_;
  double virtualNow_ = 0.0;
  double realStart_ = 0.0;
  std::multimap<double, std::pair<EventId, Event>> events_;
  std::map<EventId, std::multimap<double, std::pair<EventId, Event>>::iterator> byId_;
  EventId nextId_ = 1;
  std::map<int, Watch> watches_;
  int nextWatch_ = 1;
  std::function<void()> waitHook_;
  std::uint64_t wakeups_ = 0;
  std::uint64_t eventsRun_ = 0;
  bool inEvents_ = false;
};

// The events one object schedules on the clock, which may still be pending
// when the object goes: once the owner is gone (or has stopped them) they
// run as no-ops at their time. The owner never touches the clock when it
// goes, so either may outlive the other (a machine, and the clock with it,
// may go before a far end still attached to its line).
class EventOwner {
 public:
  explicit EventOwner(Clock& clock) : clock_(clock) {}
  ~EventOwner() { *alive_ = false; }
  EventOwner(const EventOwner&) = delete;
  EventOwner& operator=(const EventOwner&) = delete;

  Clock& clock() const { return clock_; }
  Clock::EventId at(double t, Clock::Event fn);
  Clock::EventId after(double seconds, Clock::Event fn) { return at(clock_.now() + seconds, std::move(fn)); }
  // Every event of this owner, pending or scheduled from now on, does nothing.
  void stop() { *alive_ = false; }

 private:
  Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pc
