// The process's signal handlers, and the requests they make of the emulated
// PC: SIGINT becomes a break request (the PC's Ctrl-Break), SIGTERM and
// SIGHUP a termination request with status 128 + the signal, both served in
// the program's thread at its next console or clock call. A crash signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the terminal back and then
// takes its default course. Handlers only set flags (or, for a crash, only
// call tcsetattr); no SA_RESTART, so a blocked poll() returns and the flag
// is seen.
//
//   machine.setHostRequests(&host::installSignalHandlers());
#pragma once

#include "pc/machine.h"

namespace host {

// Installs the handlers for the whole process and returns the requests they
// record, one object for the process's lifetime.
pc::HostRequests& installSignalHandlers();

}  // namespace host
