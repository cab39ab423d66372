// Requests from outside the program's thread: a break request reaches the
// break hook once, a termination ends the program with its status, and a
// machine without a source of requests sees none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/machine.h"
#include "pc/pc_services.h"

namespace {

// The tests set the two fields directly; the machine picks them up during the next
// `pc::sleepSeconds()`.
class FakeRequests : public pc::HostRequests {
 public:
  bool breakPending = false;
  // With -1 the program keeps running, as the break tests rely on.
  int status = -1;
  // Reading clears the flag, so one request is handed over once; otherwise the second sleep below
  // would raise `gHookCalls` to 2.
  bool takeBreak() override {
    bool was = breakPending;
    breakPending = false;
    return was;
  }
  int terminationStatus() const override { return status; }
};

int gHookCalls = 0;
int keepRunning() {
  ++gHookCalls;
  return 1;
}

TEST(HostRequests, ABreakReachesTheHookOnceAndAnsweredNonZeroTheProgramGoesOn) {
  pc::Machine machine;
  FakeRequests requests;
  machine.setHostRequests(&requests);
  pc::setBreakHook(keepRunning);
  // The counter is global and shared between tests, so each test that checks it starts from zero.
  gHookCalls = 0;
  requests.breakPending = true;
  pc::sleepSeconds(1.0);
  EXPECT_EQ(gHookCalls, 1);
  pc::sleepSeconds(1.0);
  EXPECT_EQ(gHookCalls, 1);
}

TEST(HostRequests, ABreakWithoutAHookEndsTheProgramWithStatusZero) {
  // The block runs in a child process, so its exit leaves the test runner alive; status 9 would
  // show that the sleep had returned.
  EXPECT_EXIT(
      {
        pc::Machine machine;
        FakeRequests requests;
        machine.setHostRequests(&requests);
        machine.setExitFunction([](int status) { std::_Exit(status); });
        requests.breakPending = true;
        pc::sleepSeconds(1.0);
        std::_Exit(9);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HostRequests, ATerminationEndsTheProgramWithItsStatus) {
  // The installed hook answers 1, which resumes after a break, yet the termination must still exit
  // with 143.
  EXPECT_EXIT(
      {
        pc::Machine machine;
        FakeRequests requests;
        machine.setHostRequests(&requests);
        pc::setBreakHook(keepRunning);
        machine.setExitFunction([](int status) { std::_Exit(status); });
        requests.status = 143;
        pc::sleepSeconds(1.0);
        std::_Exit(9);  // not reached
      },
      ::testing::ExitedWithCode(143), "");
}

TEST(HostRequests, AMachineWithoutASourceSeesNone) {
  pc::Machine machine;
  pc::setBreakHook(keepRunning);
  gHookCalls = 0;
  pc::sleepSeconds(1.0);
  // Asks directly too, not only through the sleep.
  machine.serviceRequests();
  EXPECT_EQ(gHookCalls, 0);
}

}  // namespace
