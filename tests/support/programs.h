// Where the built programs are, for tests that run them as a user would:
// the folder ctest names in ZORVATH_BIN, else the test program's own folder
// (the build folder, where zorvath and st4sim are made too).
#pragma once

#include <string>

namespace testing_support {

std::string builtProgram(const std::string& name);

}  // namespace testing_support
