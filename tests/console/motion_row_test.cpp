// Row 22's text: the motion in force fitted to the 71 columns of the row.
#include <gtest/gtest.h>

#include <string>

#include "console/motion_row.h"

namespace {

// Being a whole UTC day, it makes every offset added to it a time of day: +900 reads 00:15.
constexpr double kMidnight = 1728691200.0;  // 2024-10-12 00:00:00 UTC

// Sets neither the limit nor the horizon, which stay at the struct's defaults until limited() or
// below() is wrapped around the result.
console::MotionRowText answered(double speed, double angle, const char* origin, double nextUtc) {
  console::MotionRowText row;
  row.speed = speed;
  row.positionAngle = angle;
  row.origin = origin;
  row.nextUtc = nextUtc;
  return row;
}

// The origin and next time stay filled in although no motion was found, so the expected text shows
// that the row leaves them out.
console::MotionRowText kept(const std::string& why, double speed, double angle, double nextUtc) {
  console::MotionRowText row = answered(speed, angle, "from the orbit", nextUtc);
  row.answered = false;
  row.why = why;
  return row;
}

// Takes the row by value and returns it, so calls nest. The followed speed is printed without its
// fraction: 290.7 becomes 290.
console::MotionRowText limited(console::MotionRowText row, double followed) {
  row.limited = true;
  row.followed = followed;
  return row;
}

console::MotionRowText below(console::MotionRowText row, const char* horizon) {
  row.horizon = horizon;
  return row;
}

// Widths decide each case. With its origin dropped, the 300"/min row takes 70 columns and keeps
// "next at 00:15 UTC"; the 40000"/min one would take 74, so it shrinks to "next 00:15" and 67. The
// PAL row fills exactly 71, leaving the reason ten columns, dots included.
TEST(MotionRow, WhatDoesNotFitGoesInItsOrder) {
  struct Case {
    const char* name;
    console::MotionRowText row;
    std::string text;
  };
  const Case cases[] = {
      {"all of it", answered(10, 60, "from the table", kMidnight + 300),
       "Motion 10.000\"/min PA 60.00, from the table, next at 00:05 UTC"},
      {"the origin and the limit's words go first", limited(answered(300, 270, "from the table", kMidnight + 900), 290.7),
       "Motion 300.000\"/min PA 270.00, followed at 290\"/min, next at 00:15 UTC"},
      {"then next's words", limited(answered(40000, 270, "from the table", kMidnight + 900), 12709.4),
       "Motion 40000.000\"/min PA 270.00, followed at 12709\"/min, next 00:15"},
      {"the horizon leads", answered(6.068, 90, "from the orbit", kMidnight + 2100),
       "Motion 6.068\"/min PA 90.00, from the orbit, next at 00:35 UTC"},
      {"below the horizon", below(answered(6.068, 90, "from the orbit", kMidnight + 900), "Below horizon since 00:10 UTC"),
       "Below horizon since 00:10 UTC; motion 6.068\"/min PA 90.00, next 00:15"},
      {"no motion: no origin said", kept("after the table's last row", 60, 270, kMidnight + 900),
       "No motion (after the table's last row): keeping 60.000\"/min PA 270.00"},
      {"a long reason cut at a word",
       below(kept("PAL ran out of time (5.00 s) on the orbit of C/2023 A3 (Tsuchinshan-ATLAS) at "
                  "2024-10-12 00:05:00 UTC",
                  14.146, 83.74, kMidnight + 600),
             "Below the horizon"),
       "Below the horizon; No motion (PAL ran...): keeping 14.146\"/min PA 83.74"},
      {"a word too long for the row cut short",
       kept(std::string(80, 'x'), 9.444, 102.77, kMidnight + 300), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = console::fitMotionRow(c.row);
    EXPECT_LE(text.size(), console::kMotionRowWidth) << text;
    // An empty text marks the case whose cut point is left open: only the row's start, its end and
    // the width are checked.
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    } else {
      // rfind from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(text.rfind("No motion (x", 0), 0u) << text;
      EXPECT_NE(text.find("...): keeping 9.444\"/min PA 102.77"), std::string::npos) << text;
    }
  }
}

TEST(MotionRow, ANextTimeTheCalendarCannotSayIsNotMadeUp) {
  // Seconds are dropped, not rounded: 23:15:59 stays 23:15.
  EXPECT_EQ(console::utcClock(kMidnight + 23 * 3600 + 15 * 60 + 59), "23:15");
  // A finite double, but far past any date a calendar conversion can hold, so question marks stand
  // in for the digits.
  EXPECT_EQ(console::utcClock(1e300), "??:??");
}

}  // namespace
