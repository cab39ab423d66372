// The process's signal handlers: SIGINT becomes one break request, SIGTERM
// and SIGHUP a termination with status 128 + the signal, served at the
// program's next wait. Each case runs in a child of its own, so the handlers
// never stay behind in the test program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/signals.h"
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

}  // namespace
