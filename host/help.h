// What zorvath --help says after the options: the command keys, one line
// each, and what guider.cfg's orientation codes mean on the chip. The keys
// alone are also what ? and H show at the command line.
#pragma once

namespace host {

// The command keys, a heading and one line each.
const char* commandKeysHelp();

// The keys, then the orientation codes: the end of --help.
const char* commandHelp();

}  // namespace host
