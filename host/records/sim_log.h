// The simulated sky's --sim-log on the real machine: a file, opened for the
// simulator (st4sim/sky_log.h).
#pragma once

#include <memory>
#include <string>

#include "st4sim/sky_log.h"

namespace host {

// The file at `path`, emptied; null with the system's words in `why`.
std::unique_ptr<st4sim::SkyLog> openSimLog(const std::string& path, std::string& why);

// The simulator's complaints on the process's standard error, for st4sim
// on its own (zorvath puts them on its console's).
void simErrorToStderr(const std::string& line);

}  // namespace host
