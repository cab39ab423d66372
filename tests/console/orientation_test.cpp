// The orientation codes' directions agree with the step table's rows.
#include "console/orientation.h"

#include <gtest/gtest.h>

#include "console/tracking_plan.h"

namespace {

TEST(Orientation, NorthAndEastPerCode) {
  struct Case {
    int code;
    int northY;
    int eastX;
  };
  const Case cases[] = {{1, +1, +1}, {2, +1, -1}, {3, -1, +1}, {4, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const console::orientation::ChipDirections d = console::orientation::chipDirections(c.code);
    EXPECT_EQ(d.northX, 0);
    EXPECT_EQ(d.northY, c.northY);
    EXPECT_EQ(d.eastX, c.eastX);
    EXPECT_EQ(d.eastY, 0);
  }
}

TEST(Orientation, UnknownCodesHaveNoDirection) {
  for (int code : {0, 5, -1, 100}) {
    const console::orientation::ChipDirections d = console::orientation::chipDirections(code);
    EXPECT_FALSE(console::orientation::isKnown(code));
    EXPECT_EQ(d.northX | d.northY | d.eastX | d.eastY, 0);
  }
}

// A step at PA 0 moves the reference away from north, one at PA 90 away
// from east: the step table's rows and this module say the same.
TEST(Orientation, StepTableMovesAgainstTheSkyDirections) {
  for (int code = 1; code <= 4; ++code) {
    SCOPED_TRACE(code);
    const console::orientation::ChipDirections d = console::orientation::chipDirections(code);
    const console::StepRow& north =
        console::kStepTable[console::octantFor(0, static_cast<std::int16_t>(code))];
    EXPECT_EQ(north.swap, 1);
    EXPECT_EQ(north.dy, -d.northY);
    const console::StepRow& east =
        console::kStepTable[console::octantFor(90, static_cast<std::int16_t>(code))];
    EXPECT_EQ(east.swap, 0);
    EXPECT_EQ(east.dx, -d.eastX);
  }
}

}  // namespace
