/*
 * Signals set flags that the emulated PC polls through one static object. Reading a break clears
 * it, while a termination request stays set. Crash signals restore the terminal first, then end
 * the process.
 */
#include "host/signals.h"

#include <csignal>

#include "host/terminal.h"

namespace host {

namespace {

volatile sig_atomic_t gSigInt = 0;
volatile sig_atomic_t gSigTerm = 0;

void onInterruptSignal(int) { gSigInt = 1; }
void onTerminateSignal(int sig) { gSigTerm = sig; }
void onCrashSignal(int sig) {
  restoreTerminalFromSignal();
  std::signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this raise is delivered on return, with the
  // default action.
  std::raise(sig);
}

class SignalRequests : public pc::HostRequests {
 public:
  bool takeBreak() override {
    if (!gSigInt) return false;
    gSigInt = 0;
    return true;
  }
  // SIGTERM (15) gives 143; -1 means no termination was requested.
  int terminationStatus() const override { return gSigTerm ? 128 + gSigTerm : -1; }
};

}  // namespace

pc::HostRequests& installSignalHandlers() {
  static SignalRequests requests;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked poll() returns and the flag is seen
  sa.sa_handler = onInterruptSignal;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onTerminateSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onCrashSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  return requests;
}

}  // namespace host
