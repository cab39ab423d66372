// The folder every console test starts in: one of its own, holding a
// guider.cfg like the shipped example (500 mm, orientation 1), so that a
// session's Z has the set-up it needs and nothing is read from or left in
// the build folder. Tests about the file itself (or its absence) enter a
// folder of their own on top of this one.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/temp_dir.h"

namespace {

class ConsoleFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.enter());
    ASSERT_TRUE(dir_.write("guider.cfg", "guide scope for the console tests\n500 1\n"));
  }

 private:
  testing_support::TempDir dir_{"console"};
};

[[maybe_unused]] ::testing::Environment* const kFolder =
    ::testing::AddGlobalTestEnvironment(new ConsoleFolder);

}  // namespace
