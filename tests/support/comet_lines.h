// An MPC comet line that orbit tests share, and its elements read as the
// program reads them (a line that does not read fails the test that
// asked).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "motion/mpc_elements.h"

namespace testing_support {

inline const std::string kTsuchinshanLine =
    "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
    "C/2023 A3 (Tsuchinshan-ATLAS)";

inline motion::CometElements elementsOf(const std::string& line) {
  motion::CometElements c;
  std::string why;
  EXPECT_TRUE(motion::parseCometLine(line, c, why)) << why;
  return c;
}

}  // namespace testing_support
