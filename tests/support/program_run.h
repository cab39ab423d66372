// The operator's program started as main starts it: guider.cfg read from
// the current folder by the host and lent to it with the services given.
#pragma once

#include "console/console.h"
#include "guider/st4_guider.h"
#include "motion/motion.h"

namespace testing_support {

int runProgram(const motion::Source* startupMotion = nullptr, console::ConsoleServices services = {});

// guider.cfg from the current folder, as main reads it.
guider::GuiderConfig readSetUp();

}  // namespace testing_support
