// The process the emulated PC runs in, as pc::Machine asks for it on its
// way out: the run time's exit, _Exit, and the error stream.
//
//   machine.setProcess(&host::process());
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

class HostProcess : public pc::Process {
 public:
  [[noreturn]] void exit(int status) override;
  void flushOutput() override;
  [[noreturn]] void exitNow(int status) override;
  void writeError(const std::string& text) override;
};

// The process's one.
pc::Process& process();

}  // namespace host
