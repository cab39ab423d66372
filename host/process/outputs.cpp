#include "host/process/outputs.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {
bool gFailed = false;
bool gStdoutReported = false;
}  // namespace

void reportOutputFailure(const std::string& message) {
  gFailed = true;
  // Straight to the stream: this may be called from within a write of
  // the text console itself.
  std::fprintf(stderr, "zorvath: %s\n", message.c_str());
  std::fflush(stderr);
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

void CheckedStdioSink::out(const char* data, std::size_t n) {
  if (failed_) return;
  errno = 0;
  if (std::fwrite(data, 1, n, stdout) != n || std::fflush(stdout) != 0) {
    failed_ = true;
    int error = errno ? errno : EIO;
    std::clearerr(stdout);
    standardOutputFailed(error);
  }
}

void CheckedStdioSink::err(const char* data, std::size_t n) {
  std::fwrite(data, 1, n, stderr);
  std::fflush(stderr);
}

void checkStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) standardOutputFailed(errno ? errno : EIO);
}

}  // namespace host
