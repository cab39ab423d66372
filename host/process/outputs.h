// What the session writes besides the screen (a trace, the tracking log)
// and the screen itself when standard output is a file or a pipe: an
// output that cannot be written is not a success. The first failure of
// each output is said once on the error stream ("zorvath: cannot write
// ..."), the session goes on without that output, and the program's exit
// status at the end is 1.
#pragma once

#include <cstddef>
#include <string>

#include "pc/text_console.h"

namespace host {

// What writeWhole says besides 0 and an errno: the program is ending.
constexpr int kEnding = -1;

// Writes all `n` bytes to `fd`, going on after a signal's interruption
// where the count written says: a signal is never an output failure. Once
// a termination or an ending signal has come (signals.h, endRequested) it
// writes only what the output takes without waiting, and says kEnding
// for the rest: the program is on its way out, and a terminal nobody
// reads may never drain. 0 once all is written, else the errno of the
// write that failed.
int writeWhole(int fd, const char* data, std::size_t n);

// Says `message` ("cannot write log file night.csv: No space left on
// device") on the error stream as "zorvath: MESSAGE" and marks the session
// as failed.
void reportOutputFailure(const std::string& message);
bool outputFailed();
// The exit status to end with: `status`, or 1 in place of 0 when an
// output failed.
int finalStatus(int status);

// Standard output and the error stream, written whole at every call, as
// the text console's own sink; standard output's first failure is reported
// (ENOSPC, EPIPE with SIGPIPE ignored, EIO) and what follows it dropped. A
// write that a signal interrupts goes on where it stopped (SIGCONT while
// the terminal is not read, say); a termination or an ending signal that
// comes while it waits drops what is left of the screen, unreported, for
// the program to end.
class CheckedStdioSink : public pc::OutputSink {
 public:
  void out(const char* data, std::size_t n) override;
  void err(const char* data, std::size_t n) override;

 private:
  bool failed_ = false;
};

// Flushes standard output; a failure (now or earlier, ferror) is reported
// as above. For what main prints itself (--help, --version, --list-ports).
void checkStandardOutput();

}  // namespace host
