// Descriptors 0, 1 and 2 held before anything else is opened.
//
// A program started with one of them closed (`exec 1>&-`, a careless
// daemon) would hand that number to the first file it opens: the trace or
// the log would then get the screen written into it, and a pipe made for
// the signals would be read as the keyboard. So each one found closed is
// opened on /dev/null first, as daemons and coreutils do: a closed standard
// input then reads as the end of the input, and a closed standard output
// or error stream takes what is written and keeps nothing.
#pragma once

namespace host {

// Call first thing in main. False when /dev/null could not be opened for
// one of them; nothing else has been opened then, and the program cannot
// safely go on.
bool holdStandardDescriptors();

}  // namespace host
