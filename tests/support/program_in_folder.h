// The built zorvath, run by the shell as a user would, in a folder of the
// test's own: `keys` as its standard input (empty: the input ends at once),
// its standard output and error stream kept in the files "out" and "err".
// A session that talks to the simulated camera runs on the virtual clock
// (onTheVirtualClock), so that how busy the machine is changes nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class ProgramInFolder : public ::testing::Test {
 protected:
  explicit ProgramInFolder(const std::string& tag) : dir_(tag) {}

  void SetUp() override {
    binary_ = builtProgram("zorvath");
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_ << " is not built";
    ASSERT_TRUE(dir_.ok());
  }

  // The runs from here on are on the virtual clock (kVirtualClock).
  void onTheVirtualClock() { environment_ = std::string(kVirtualClock) + " "; }

  // The exit status, or -1 when the program did not exit by itself.
  int run(const std::string& args, const std::string& keys = "") {
    if (!dir_.write("keys", keys)) return -1;
    std::string cmd =
        "cd '" + dir_.path() + "' && " + environment_ + "'" + binary_ + "' " + args + " <keys >out 2>err";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string file(const char* name) const { return dir_.read(name); }

  std::string binary_;
  TempDir dir_;
  std::string environment_;  // assignments the shell puts before the program
};

}  // namespace testing_support
