// Where the built programs are, for tests that run them as a user would:
// the folder ctest names in ZORVATH_BIN, else the test program's own folder
// (the build folder, where zorvath and st4sim are made too).
#pragma once

#include <string>

namespace testing_support {

std::string builtProgram(const std::string& name);

// Put before zorvath on a shell's command line: a session on the simulated
// camera, its keys from a file, runs on the virtual clock.
constexpr const char* kVirtualClock = "ZORVATH_CLOCK=virtual";

}  // namespace testing_support
