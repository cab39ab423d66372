// The motions typed on the command line as sources: the same answer at
// every time, said to be typed, and described for what they were typed as.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "motion/motion.h"

namespace {

TEST(TypedSources, AnswerTheSameMotionAtEveryTime) {
  const motion::TypedSource typed(6.543, 235);
  const motion::RatesSource rates(-3, -3);
  motion::Motion m;
  std::string why;
  for (double t : {0.0, 1728691200.0}) {
    ASSERT_TRUE(typed.motionAt(t, m, why));
    EXPECT_DOUBLE_EQ(m.speed, 6.543);
    EXPECT_DOUBLE_EQ(m.positionAngle, 235);
    EXPECT_NEAR(m.raRate, 6.543 * std::sin(235 * 3.14159265358979323846 / 180), 1e-12);
    ASSERT_TRUE(rates.motionAt(t, m, why));
    EXPECT_NEAR(m.speed, 4.2426407, 1e-6);
    EXPECT_DOUBLE_EQ(m.positionAngle, 225);
  }
  EXPECT_STREQ(typed.origin(), "typed");
  EXPECT_TRUE(typed.typed());
  EXPECT_TRUE(rates.typed());
  EXPECT_EQ(typed.objectName(), "");
  EXPECT_EQ(typed.describe(), "motion typed: 6.543\"/min at position angle 235.00");
  EXPECT_EQ(rates.describe(), "rates typed: RA*cos(Dec) -3.000\"/min, Dec -3.000\"/min");
}

}  // namespace
