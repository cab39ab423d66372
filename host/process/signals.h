// The process's signal handlers, and the requests they make of the emulated
// PC: SIGINT becomes a break request (the PC's Ctrl-Break), SIGTERM and
// SIGHUP a termination request with status 128 + the signal, both served in
// the program's thread at its next console or clock call. Every other signal
// that ends a process by default (SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, the
// real-time signals) is served the same way and then ends the program by
// its default action (the parent sees "killed by signal N"): terminal and
// port settings put back, a partial picture removed. SIGTSTP, SIGTTIN and
// SIGTTOU put the terminal back before the program stops, SIGCONT brings
// key mode back, and after a stop is noted for the screen to be drawn again
// (takeContinued, host/terminal/terminal_repair.h), which the shell has
// written over. SIGWINCH notes that the terminal's window changed size
// (takeResized, host/terminal/window_size.h). A crash signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the terminal back and then takes
// its default course. What is done to
// the terminal around a stop and a crash is the terminal's own
// (host/terminal/terminal.h): main hands it to the handlers as SignalActions.
//
// A signal that comes ignored stays ignored (nohup, a background job of a
// shell without job control). Handlers only set flags or call
// async-signal-safe functions (tcsetattr, sigaction, raise); no SA_RESTART,
// so a blocked poll() returns and the flag is seen. SIGWINCH alone restarts
// what it interrupts: nothing waits for it.
//
//   machine.setHostRequests(&host::installSignalHandlers(actions));
//   host::wakeOnSignals(machine.clock());
#pragma once

#include "pc/machine.h"

namespace host {

// What the handlers do, besides recording requests, to what the program
// holds of the machine (the terminal's modes) before a crash signal takes
// its default course, before a stop (SIGTSTP, SIGTTIN, SIGTTOU) and on
// SIGCONT. Each runs inside a signal handler, so it must be
// async-signal-safe; a null one is nothing to do.
struct SignalActions {
  void (*beforeCrash)() = nullptr;
  void (*beforeStop)() = nullptr;
  void (*onContinue)() = nullptr;
};

// Installs the handlers for the whole process, with `actions`, and returns
// the requests they record, one object for the process's lifetime.
pc::HostRequests& installSignalHandlers(const SignalActions& actions = {});

// True once a termination (SIGTERM, SIGHUP) or an ending signal has been
// recorded: the program is on its way out. Async-signal-safe.
bool endRequested();

// True once after the program was stopped (job control) and continued:
// the shell has written on the screen meanwhile.
bool takeContinued();

// True once after the terminal's window changed size (SIGWINCH), and after
// each continue, since a window resized while the program was stopped
// sends it no SIGWINCH.
bool takeResized();

// Makes the clock's real waits wake for every request the handlers record,
// even one that arrives just before a wait goes to sleep.
void wakeOnSignals(pc::Clock& clock);

}  // namespace host
