// The process clock as the event loop: the order events run in, virtual
// waits that jump to the next event or the deadline, and waits that end
// early when their condition holds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/process/real_time.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace {

TEST(VirtualClock, EventsRunInTimeOrderAndTiesInSchedulingOrder) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  std::string order;
  std::string times;
  auto note = [&](char c) {
    return [&, c] {
      order += c;
      times += std::to_string(static_cast<int>(std::lround(clock.now() * 1000))) + " ";
    };
  };
  clock.at(0.003, note('c'));
  clock.at(0.001, note('a'));
  clock.at(0.003, note('d'));
  clock.at(0.002, note('b'));
  EXPECT_FALSE(clock.waitUntil(1.0));
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(times, "1 2 3 3 ");  // each runs at its own time
  EXPECT_EQ(clock.now(), 1.0);
}

TEST(VirtualClock, TimeStandsStillUntilAWaitThenJumps) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  EXPECT_EQ(clock.now(), 0.0);
  EXPECT_EQ(clock.now(), 0.0);
  clock.sleepFor(3600.0);  // an hour, at once
  EXPECT_EQ(clock.now(), 3600.0);
  // Nothing can happen and nothing is awaited: the wait returns instead of
  // hanging.
  EXPECT_FALSE(clock.waitUntil(INFINITY));
  EXPECT_EQ(clock.now(), 3600.0);
}

TEST(VirtualClock, AWaitEndsAtTheEventThatMakesItsConditionTrue) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  bool arrived = false;
  int later = 0;
  clock.at(0.25, [&] { arrived = true; });
  clock.at(0.5, [&] { ++later; });
  EXPECT_TRUE(clock.waitUntil(10.0, [&] { return arrived; }));
  EXPECT_EQ(clock.now(), 0.25);
  EXPECT_EQ(later, 0);  // not run before its time
  EXPECT_FALSE(clock.waitUntil(0.4, [&] { return later > 0; }));
  EXPECT_EQ(clock.now(), 0.4);
  clock.sleepFor(0.2);
  EXPECT_EQ(later, 1);
}

TEST(VirtualClock, LateAndChainedEventsRunInTheNextWaitAndCancelledOnesNever) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  clock.sleepFor(1.0);
  std::string order;
  clock.at(0.5, [&] {  // already past: runs in the next wait, at once
    order += 'p';
    clock.at(clock.now(), [&] { order += 'q'; });  // due now: same pass
  });
  pc::Clock::EventId gone = clock.at(1.0, [&] { order += 'x'; });
  clock.cancel(gone);
  clock.cancel(gone);  // twice is harmless
  EXPECT_TRUE(clock.hasPendingEvents());
  clock.waitUntil(1.0);
  EXPECT_EQ(order, "pq");
  EXPECT_FALSE(clock.hasPendingEvents());
  EXPECT_EQ(clock.now(), 1.0);
}

TEST(VirtualClock, WaitHookRunsAroundEvents) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  int hooks = 0;
  clock.setWaitHook([&] { ++hooks; });
  clock.at(0.1, [] {});
  clock.sleepFor(1.0);
  EXPECT_GE(hooks, 2);  // a break request is noticed before and after events
  EXPECT_EQ(clock.eventsRun(), 1u);
}

// An owner's events run while it lives; once it is gone, or has stopped
// them, they still fall due but do nothing. An owner may outlive its clock.
TEST(EventOwner, EventsOfAGoneOrStoppedOwnerDoNothing) {
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  std::string ran;
  auto gone = std::make_unique<pc::EventOwner>(clock);
  pc::EventOwner stopped(clock);
  pc::EventOwner kept(clock);
  gone->at(0.1, [&] { ran += 'g'; });
  stopped.after(0.1, [&] { ran += 's'; });
  kept.at(0.1, [&] { ran += 'k'; });
  kept.after(0.2, [&] { ran += 'l'; });
  gone.reset();
  stopped.stop();
  stopped.at(0.15, [&] { ran += 't'; });  // scheduled after the stop
  EXPECT_FALSE(clock.waitUntil(1.0));
  EXPECT_EQ(ran, "kl");
  EXPECT_EQ(clock.eventsRun(), 5u);  // the dropped ones fell due all the same

  std::unique_ptr<pc::EventOwner> late;
  {
    auto shortLived = std::make_unique<pc::Clock>(pc::Clock::Kind::kVirtual);
    late = std::make_unique<pc::EventOwner>(*shortLived);
    late->after(1.0, [&] { ran += 'x'; });
  }
  late.reset();  // its clock went first: the owner's going must not touch it
  EXPECT_EQ(ran, "kl");
}

}  // namespace

namespace {

// The calendar time to a fraction of a second is one reading: the real
// clock's, not whole seconds at start plus the process clock's fraction.
TEST(CalendarTime, ReadsTheRealClockToTheMillisecond) {
  for (pc::Clock::Kind kind : {pc::Clock::Kind::kReal, pc::Clock::Kind::kVirtual}) {
    pc::Machine machine(kind, 1.0, &host::realTime());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double t = machine.calendarTime();
    if (kind == pc::Clock::Kind::kReal) {
      EXPECT_NEAR(t, static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9, 0.05);
    } else {
      EXPECT_EQ(t, static_cast<double>(machine.calendarSeconds()));  // at 0 s, a whole second
    }
    EXPECT_EQ(static_cast<long>(std::floor(t)) - machine.calendarSeconds(), 0);
  }
}

}  // namespace
