// The shared reader of a whole number field and the maker of UTC texts.
#include "motion/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadWholeNumber, TakesOneFiniteNumberAndNothingElse) {
  struct Case {
    const char* text;
    bool read;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},   {"  -2e3", true, -2000}, {"0x10", true, 16},
      {"", false, 0},       {"1.5 ", false, 0},      {"1,5", false, 0},
      {"abc", false, 0},    {"1e999", false, 0},     {"nan", false, 0},
      {"inf", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 0;
    EXPECT_EQ(motion::readWholeNumber(c.text, v), c.read);
    if (c.read) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(UtcCalendarText, FormatsTheWholeSecond) {
  bool known = false;
  EXPECT_EQ(motion::utcCalendarText(1728691199, "%Y-%m-%dT%H:%M:%S", &known), "2024-10-11T23:59:59");
  EXPECT_TRUE(known);
  EXPECT_EQ(motion::utcCalendarText(0, "%H:%M"), "00:00");
  // Beyond what the calendar's int year holds: zeroes, and said so.
  EXPECT_EQ(motion::utcCalendarText(INT64_C(1) << 62, "%Y-%m-%d %H:%M:%S", &known), "1900-01-00 00:00:00");
  EXPECT_FALSE(known);
}

}  // namespace
