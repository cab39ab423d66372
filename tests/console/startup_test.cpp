#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/support/rig.h"

using testing_support::Rig;

TEST(Startup, BannerCommandLineAndQuit) {
  Rig rig;
  rig.keys().type("q");
  EXPECT_EQ(runZorvath(), 0);
  EXPECT_EQ(rig.outAfterClear(),
            "Zorvath....\n"
            "\n\n OK, now in guider mode, select command\n"
            "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n"
            "\nfini....\n");
}
