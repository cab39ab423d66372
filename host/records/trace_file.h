// `--trace FILE`: the COM1 byte trace written to a file of the real machine.
//
// The emulated PC formats the trace (pc/machine.h); this opens where it goes
// (a regular file, appended to, or a FIFO or terminal given on purpose;
// anything else is refused, see host/records/output_file.h) and writes each line
// whole, with SIGPIPE held off so that a FIFO whose reader left fails the
// trace, not the program.
//
//   if (!host::openTrace(machine, "trace.txt", &error, "zorvath 1.0, ...")) ...
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// Opens `path` and makes it `machine`'s trace, `comment` its first line.
// False with `error` set ("cannot open trace file PATH: REASON").
bool openTrace(pc::Machine& machine, const std::string& path, std::string* error,
               const std::string& comment = "");

}  // namespace host
