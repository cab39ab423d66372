// The program's place worker: one child process that works out the orbit's
// places for the whole program with PAL, asked over a socket pair, on the
// real monotonic clock. motion/ defines what a worker is; this is the one
// on the real machine.
#pragma once

#include "motion/orbit.h"

namespace host {

// The process's one.
motion::PlaceWorker& processWorker();

}  // namespace host
