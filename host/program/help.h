// What zorvath --help says after the options: the command keys, one line
// each, from the console's key table (console/command_keys.h, which ? and
// H show at the command line), and what guider.cfg's orientation codes mean
// on the chip.
#pragma once

#include <string>

namespace host {

// The keys, then the orientation codes: the end of --help.
const char* commandHelp();

// Where north and east lie in a --snap picture (x to the right, line 0 on
// top) for an orientation code: "north down, east right" for 1. Empty for
// a code that is not 1-4.
std::string pictureDirections(int orientation);

}  // namespace host
