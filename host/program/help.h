// What zorvath --help says after the options: the command keys, one line
// each, from the console's key table (console/command_keys.h, which ? and
// H show at the command line), and what guider.cfg's orientation codes mean
// on the chip.
#pragma once

namespace host {

// The keys, then the orientation codes: the end of --help.
const char* commandHelp();

}  // namespace host
