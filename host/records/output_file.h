// Opening the files a session appends to (the COM1 trace, the tracking
// log) without ever replacing or disturbing something that is no file.
//
// A path names a regular file, nothing yet, or something else: a
// directory, a device node, a FIFO, a socket. Run as root, a careless
// open(O_CREAT | O_TRUNC) or a rename onto such a path would turn
// /dev/null into a regular file, and opening a device node can act on
// the device (a serial port raises its modem lines, a watchdog starts).
// So the kind is looked at before anything is opened, and again on the
// opened descriptor, since the path may have changed in between.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace host {

// "a directory", "a FIFO", "a socket", "a character device", ...
const char* fileKind(mode_t mode);

// Opens `path` for appending, creating a regular file when there is none
// (a symbolic link is followed). Refuses anything else that is not a
// regular file; with `allowStreams`, a FIFO or a character device (a
// terminal, say) given on purpose is written in place. The opening itself
// never blocks: a FIFO allowed but with no reader yet is refused ("no
// reader on FIFO"). Returns the descriptor, blocking and close-on-exec, or
// -1 with `why` set ("Is a directory", "it is a socket, not a regular
// file").
int openForAppend(const std::string& path, bool allowStreams, std::string& why);

// Holds SIGPIPE off for this thread while it lives: a write to a FIFO or
// pipe whose reader has gone is then the EPIPE that write reports (and the
// session goes on without that output), not the end of the program. Used
// around the trace's and the log's writes; standard output keeps the
// usual rule, where a closed pipe ends the program quietly.
class PipeSignalHeld {
 public:
  PipeSignalHeld();
  ~PipeSignalHeld();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t previous_;
  bool wasPending_ = false;
};

}  // namespace host
