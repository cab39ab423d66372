#include "host/process/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/process/signals.h"

namespace host {

namespace {
bool gFailed = false;
bool gStdoutReported = false;
}  // namespace

namespace {
// On the way out: what the output takes now, without waiting for a
// terminal that may never read again. The descriptor is made non-blocking
// for these writes only; it is shared with the shell, which gets it back
// as it was.
int writeWithoutWaiting(int fd, const char* data, std::size_t n) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int result = 0;
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      result = errno == EAGAIN || errno == EWOULDBLOCK ? kEnding : errno;
      break;
    }
    if (w == 0) {
      result = EIO;
      break;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
  return result;
}
}  // namespace

// The handlers are installed without SA_RESTART, so a write that waits
// (a terminal nobody reads, Ctrl-S, a stalled ssh link) returns when any
// signal comes: EINTR when nothing was written yet, or the count written
// so far. Either way the rest is written again from where the count says,
// unless that signal was the end: the rest then goes only as far as the
// output takes it at once.
int writeWhole(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    if (endRequested()) return writeWithoutWaiting(fd, data, n);
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

void reportOutputFailure(const std::string& message) {
  gFailed = true;
  // Straight to the descriptor: this may be called from within a write of
  // the text console itself.
  const std::string line = "zorvath: " + message + "\n";
  std::fflush(stderr);
  writeWhole(2, line.data(), line.size());
}

bool outputFailed() { return gFailed; }

int finalStatus(int status) { return status == 0 && gFailed ? 1 : status; }

namespace {
bool pipeSignalIgnored() {
  struct sigaction now {};
  return sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void standardOutputFailed(int error) {
  if (gStdoutReported) return;
  // Standard output into a pipe whose reader has gone (zorvath | head):
  // the SIGPIPE that came with the EPIPE ends the program quietly, putting
  // everything back, as a Unix filter ends. Only when SIGPIPE was inherited
  // as ignored is the EPIPE an ordinary failure, reported like the rest.
  if (error == EPIPE && !pipeSignalIgnored()) return;
  gStdoutReported = true;
  reportOutputFailure(std::string("cannot write standard output: ") + std::strerror(error));
}
}  // namespace

// Straight to descriptor 1, not through stdio: fwrite cannot say how much
// of an interrupted write went out, so it could be neither retried nor
// told from a real failure. What stdio still holds goes first, to keep the
// order of what main printed itself.
void CheckedStdioSink::out(const char* data, std::size_t n) {
  if (failed_) return;
  errno = 0;
  int error = std::fflush(stdout) == 0 ? writeWhole(1, data, n) : (errno ? errno : EIO);
  if (error == 0) return;
  failed_ = true;  // the rest would wait on the same output again
  std::clearerr(stdout);
  if (error != kEnding) standardOutputFailed(error);
}

void CheckedStdioSink::err(const char* data, std::size_t n) {
  std::fflush(stderr);
  writeWhole(2, data, n);
}

void checkStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) standardOutputFailed(errno ? errno : EIO);
}

}  // namespace host
