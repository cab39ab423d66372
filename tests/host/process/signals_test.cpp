// The process's signal handlers: SIGINT becomes one break request, SIGTERM
// and SIGHUP a termination with status 128 + the signal, the other ending
// signals an end by the signal itself, all served at the program's next
// wait; a signal that came ignored stays ignored; a crash, a stop and a
// continue run the actions given for them. Each case runs in a child
// of its own, so the handlers never stay behind in the test program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "host/process/real_time.h"
#include "host/process/signals.h"
#include "pc/machine.h"
#include "pc/pc_services.h"

namespace {

// As an action may write from a signal handler.
void say(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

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

// Each child leads a session of its own, an orphaned process group, where
// the kernel does not really stop it: the stop's action runs and the
// program goes on. A crash takes its default course after its action.
TEST(Signals, ACrashAStopAndAContinueRunTheActionsGivenForThem) {
  struct Case {
    int sig;
    const char* said;
    bool killed;
  };
  const Case cases[] = {
      {SIGABRT, "\\[before crash\\]$", true},
      {SIGTSTP, "\\[before stop\\]\\[went on\\]\n$", false},
      {SIGTTIN, "\\[before stop\\]\\[went on\\]\n$", false},
      {SIGCONT, "\\[on continue\\]\\[went on\\]\n$", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    const std::function<bool(int)> ends =
        c.killed ? std::function<bool(int)>(::testing::KilledBySignal(c.sig)) : ::testing::ExitedWithCode(0);
    EXPECT_EXIT(
        {
          setsid();
          const rlimit noCore{};  // no core file of the crash
          setrlimit(RLIMIT_CORE, &noCore);
          host::SignalActions actions;
          actions.beforeCrash = [] { say("[before crash]"); };
          actions.beforeStop = [] { say("[before stop]"); };
          actions.onContinue = [] { say("[on continue]"); };
          host::installSignalHandlers(actions);
          std::raise(c.sig);
          std::fprintf(stderr, "[went on]\n");
          std::_Exit(0);
        },
        ends, c.said);
  }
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
