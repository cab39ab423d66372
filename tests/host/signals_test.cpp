// The process's signal handlers: SIGINT becomes one break request, SIGTERM
// and SIGHUP a termination with status 128 + the signal, the other ending
// signals an end by the signal itself, all served at the program's next
// wait; a signal that came ignored stays ignored. Each case runs in a child
// of its own, so the handlers never stay behind in the test program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/process/real_time.h"
#include "host/process/signals.h"
#include "pc/machine.h"
#include "pc/services.h"

namespace {

TEST(Signals, InterruptBecomesOneBreakRequest) {
  EXPECT_EXIT(
      {
        pc::HostRequests& requests = host::installSignalHandlers();
        bool before = requests.takeBreak();
        std::raise(SIGINT);
        bool first = requests.takeBreak();
        bool second = requests.takeBreak();
        std::fprintf(stderr, "[%d %d %d %d]\n", before, first, second, requests.terminationStatus());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[0 1 0 -1\\]\n$");
}

TEST(Signals, TerminationSignalsEndTheProgramAtItsNextWait) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          pc::Machine machine;
          machine.setHostRequests(&host::installSignalHandlers());
          machine.setExitFunction([](int status) { std::_Exit(status); });
          std::raise(sig);
          pc::sleepSeconds(1.0);
          std::_Exit(9);  // not reached
        },
        ::testing::ExitedWithCode(128 + sig), "");
  }
}

TEST(Signals, AnEndingSignalEndsTheProgramByItselfAfterTheExitActions) {
  EXPECT_EXIT(
      {
        pc::Machine machine;
        machine.setHostRequests(&host::installSignalHandlers());
        machine.addExitAction([] { std::fprintf(stderr, "[exit actions ran]\n"); });
        std::raise(SIGUSR1);
        pc::sleepSeconds(1.0);
        std::_Exit(9);  // not reached
      },
      ::testing::KilledBySignal(SIGUSR1), "\\[exit actions ran\\]\n$");
}

// A real wait goes to sleep in poll() after its last look at the requests:
// a signal that comes in between still wakes it at once.
TEST(Signals, ASignalJustBeforeAWaitSleepsStillWakesIt) {
  EXPECT_EXIT(
      {
        pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
        machine.setHostRequests(&host::installSignalHandlers());
        host::wakeOnSignals(machine.clock());
        machine.setExitFunction([](int status) { std::_Exit(status); });
        // The bound of a broken build: SIGALRM's EINTR then ends it by SIGALRM.
        alarm(5);
        bool raised = false;
        machine.clock().waitUntil(INFINITY, [&] {
          if (!raised) std::raise(SIGTERM);  // after the wait's look, before its poll()
          raised = true;
          return false;
        });
        std::_Exit(9);  // slept through it
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(Signals, ASignalThatCameIgnoredStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        host::installSignalHandlers();
        struct sigaction hup {};
        struct sigaction term {};
        sigaction(SIGHUP, nullptr, &hup);
        sigaction(SIGTERM, nullptr, &term);
        std::fprintf(stderr, "[HUP %s, TERM %s]\n", hup.sa_handler == SIG_IGN ? "ignored" : "handled",
                     term.sa_handler == SIG_DFL ? "default" : "handled");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[HUP ignored, TERM handled\\]\n$");
}

}  // namespace
