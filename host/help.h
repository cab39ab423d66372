// What zorvath --help says after the options: the command keys, one line
// each, and what guider.cfg's orientation codes mean on the chip.
#pragma once

namespace host {

const char* commandHelp();

}  // namespace host
