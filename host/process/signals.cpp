#include "host/process/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace host {

namespace {

volatile sig_atomic_t gSigInt = 0;
volatile sig_atomic_t gSigTerm = 0;
volatile sig_atomic_t gEndSignal = 0;
// Stopped by job control, then continued: the shell has written on the
// screen in between, which the program then draws again.
volatile sig_atomic_t gStopped = 0;
volatile sig_atomic_t gContinued = 0;
// The terminal's window changed size (SIGWINCH), or may have while the
// program was stopped: the terminal tells only its foreground of a resize.
volatile sig_atomic_t gResized = 0;

// Every request also writes a byte here: the clock watches the read end, so
// a signal that comes between a wait's last look at the flags and its
// poll() still wakes it, instead of leaving it asleep until its deadline.
int gWakePipe[2] = {-1, -1};

// The SignalActions, set before the handlers are installed and read by
// them: lock-free atomics, which a handler may read.
using Action = void (*)();
static_assert(std::atomic<Action>::is_always_lock_free);
std::atomic<Action> gBeforeCrash{nullptr};
std::atomic<Action> gBeforeStop{nullptr};
std::atomic<Action> gOnContinue{nullptr};

void run(const std::atomic<Action>& action) {
  if (Action a = action.load()) a();
}

void wake() {
  int saved = errno;
  char b = 1;
  ssize_t ignored = write(gWakePipe[1], &b, 1);  // a full pipe is awake enough
  (void)ignored;
  errno = saved;
}

// Signals whose default action ends the process and that nothing in the
// program raises on purpose: each ends it the same way, after the terminal,
// the port and a partial picture have been seen to (SIGPIPE is also how a
// closed pipe on standard output ends it, quietly).
constexpr int kEndingSignals[] = {SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2,  SIGALRM, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};

void onInterruptSignal(int) {
  gSigInt = 1;
  wake();
}
void onTerminateSignal(int sig) {
  gSigTerm = sig;
  wake();
}
void onEndingSignal(int sig) {
  if (!gEndSignal) gEndSignal = sig;
  wake();
}
void onCrashSignal(int sig) {
  run(gBeforeCrash);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onSuspendSignal(int sig);

void setHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sa.sa_handler = handler;
  sigaction(sig, &sa, nullptr);
}

// Stops the program the way the signal would, with the terminal put back
// meanwhile (SignalActions::beforeStop); SIGCONT (onContinueSignal) brings
// key mode back. Everything here is async-signal-safe.
void onSuspendSignal(int sig) {
  int savedErrno = errno;
  run(gBeforeStop);
  setHandler(sig, SIG_DFL, 0);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  gStopped = 1;
  raise(sig);  // stops here; returns once continued (at once in an orphaned process group)
  sigprocmask(SIG_BLOCK, &just, nullptr);
  setHandler(sig, onSuspendSignal, 0);
  errno = savedErrno;
}

void onWindowSignal(int) { gResized = 1; }

void onContinueSignal(int) {
  int savedErrno = errno;
  run(gOnContinue);
  gResized = 1;
  if (gStopped) {
    gStopped = 0;
    gContinued = 1;
    wake();
  }
  errno = savedErrno;
}

// Installs `handler` unless the signal came ignored: under nohup, SIGHUP
// stays ignored, and so does SIGINT in a background job of a shell without
// job control.
void installUnlessIgnored(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  setHandler(sig, handler, flags);
}

class SignalRequests : public pc::HostRequests {
 public:
  bool takeBreak() override {
    if (!gSigInt) return false;
    gSigInt = 0;
    return true;
  }
  int terminationStatus() const override { return gSigTerm ? 128 + gSigTerm : -1; }
  int endingSignal() const override { return gEndSignal; }
  void endProcessBySignal(int sig) override {
    setHandler(sig, SIG_DFL, 0);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);
  }
};

}  // namespace

pc::HostRequests& installSignalHandlers(const SignalActions& actions) {
  static SignalRequests requests;
  gBeforeCrash = actions.beforeCrash;
  gBeforeStop = actions.beforeStop;
  gOnContinue = actions.onContinue;
  if (gWakePipe[0] < 0 && pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  // No SA_RESTART: a blocked poll() or write() returns and the flag is seen.
  installUnlessIgnored(SIGINT, onInterruptSignal, 0);
  installUnlessIgnored(SIGTERM, onTerminateSignal, 0);
  installUnlessIgnored(SIGHUP, onTerminateSignal, 0);
  for (int sig : kEndingSignals) installUnlessIgnored(sig, onEndingSignal, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installUnlessIgnored(sig, onEndingSignal, 0);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) installUnlessIgnored(sig, onSuspendSignal, 0);
  installUnlessIgnored(SIGCONT, onContinueSignal, 0);
  // Nothing waits for a resize: the screen asks once a second. So a resize
  // restarts what it interrupts, and never ends a write or a read.
  installUnlessIgnored(SIGWINCH, onWindowSignal, SA_RESTART);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    installUnlessIgnored(sig, onCrashSignal, SA_RESETHAND);
  }
  return requests;
}

bool endRequested() { return gSigTerm != 0 || gEndSignal != 0; }

bool takeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

bool takeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

void wakeOnSignals(pc::Clock& clock) {
  if (gWakePipe[0] < 0) return;
  clock.watch(gWakePipe[0], [] {
    char buf[64];
    while (read(gWakePipe[0], buf, sizeof buf) > 0) {
    }
  });
}

}  // namespace host
