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
// (takeContinued, host/terminal/screen_repair.h), which the shell has
// written over. A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// puts the terminal back and then takes its default course.
//
// A signal that comes ignored stays ignored (nohup, a background job of a
// shell without job control). Handlers only set flags or call
// async-signal-safe functions (tcsetattr, sigaction, raise); no SA_RESTART,
// so a blocked poll() returns and the flag is seen.
//
//   machine.setHostRequests(&host::installSignalHandlers());
//   host::wakeOnSignals(machine.clock());
#pragma once

#include "pc/machine.h"

namespace host {

// Installs the handlers for the whole process and returns the requests they
// record, one object for the process's lifetime.
pc::HostRequests& installSignalHandlers();

// True once after the program was stopped (job control) and continued:
// the shell has written on the screen meanwhile.
bool takeContinued();

// Makes the clock's real waits wake for every request the handlers record,
// even one that arrives just before a wait goes to sleep.
void wakeOnSignals(pc::Clock& clock);

}  // namespace host
