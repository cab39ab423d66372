/*
 * Joins the console program to the host's guider file code for tests.
 */
#include "tests/support/program_run.h"

#include "host/records/guider_file.h"

namespace testing_support {

int runProgram(const motion::Source* startupMotion, console::ConsoleServices services) {
  host::GuiderFile file;
  // A set-up file given by the caller stays; the local one lasts the whole run.
  if (!services.setUpFile) services.setUpFile = &file;
  return console::runZorvath(startupMotion, services);
}

guider::GuiderConfig readSetUp() {
  guider::GuiderConfig config;
  host::readGuiderConfig(config);
  return config;
}

}  // namespace testing_support
