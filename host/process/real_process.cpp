/*
 * Carries out pc::Machine's exits and last writes with C library calls.
 */
#include "host/process/real_process.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void HostProcess::exit(int status) { std::exit(status); }

void HostProcess::flushOutput() { std::fflush(nullptr); }

// _Exit skips atexit handlers and need not flush stdio, so buffered output needs flushOutput
// first.
void HostProcess::exitNow(int status) { std::_Exit(status); }

void HostProcess::writeError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

pc::Process& process() {
  static HostProcess theProcess;
  return theProcess;
}

}  // namespace host
