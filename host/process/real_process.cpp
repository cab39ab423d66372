/*
 * Carries out the machine's exit and error output with C library calls and writeWhole.
 */
#include "host/process/real_process.h"

#include <cstdio>
#include <cstdlib>

#include "host/process/outputs.h"

namespace host {

void HostProcess::exit(int status) { std::exit(status); }

void HostProcess::flushOutput() { std::fflush(nullptr); }

// Runs no atexit handlers or static destructors, unlike exit.
void HostProcess::exitNow(int status) { std::_Exit(status); }

void HostProcess::writeError(const std::string& text) {
  std::fflush(stderr);
  writeWhole(2, text.data(), text.size());
}

pc::Process& process() {
  static HostProcess theProcess;
  return theProcess;
}

}  // namespace host
