// `--trace FILE`: the COM1 byte trace written to a file of the real machine.
//
// One line a run of bytes, "SECONDS DIR HEX...": the process time of its
// first byte to the microsecond, > to the camera or < from it, and up to 16
// bytes in hex. Bytes of one direction share a line while they follow each
// other closely (one packet); a new direction or a pause of more than 5 ms
// starts a new line. A session's comment comes first as "# comment", so
// that the sessions appended to one trace are told apart; what the driver
// learns of the camera on the way (how its replies end) follows as a
// comment line where it was learnt.
//
// The trace watches the wire as the machine's wire observer
// (pc::WireObserver); this opens where it goes (a regular file, appended to,
// or a FIFO or terminal given on purpose; anything else is refused, see
// host/records/output_file.h) and writes each line whole, with SIGPIPE held
// off so that a FIFO whose reader left fails the trace, not the program. A
// trace that cannot be written is closed after the first failure, said once
// through pc::Machine::outputFailed ("cannot write trace file NAME: REASON").
//
//   if (!host::openTrace(machine, "trace.txt", &error, "zorvath 1.0, ...")) ...
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// Opens `path` and makes it `machine`'s trace, `comment` (when not empty)
// its first line.
// False with `error` set ("cannot open trace file PATH: REASON").
bool openTrace(pc::Machine& machine, const std::string& path, std::string* error,
               const std::string& comment = "");

}  // namespace host
