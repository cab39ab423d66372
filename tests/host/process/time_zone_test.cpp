// The machine's time zone lent to the console: the local time of day of a
// calendar reading, in the zone TZ names.
#include "host/process/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace {

// TZ as it was, put back after the test (the other tests read the zone too).
class ZoneFromTz : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ZoneFromTz, TheTimeOfDayIsTheZones) {
  // 2024-10-12 03:04:05 UTC.
  const long at = 1728702245;
  const struct Case {
    const char* tz;
    int hour, minute, second;
  } cases[] = {
      {"UTC0", 3, 4, 5},
      {"EST5", 22, 4, 5},          // five hours west: the evening before
      {"IST-5:30", 8, 34, 5},      // a zone half an hour off the hour
      {"CET-1CEST,M3.5.0,M10.5.0/3", 5, 4, 5},  // summer time in October
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    const std::optional<console::WallClock> wall = host::localTime().at(at);
    ASSERT_TRUE(wall.has_value());
    EXPECT_EQ(wall->hour, c.hour);
    EXPECT_EQ(wall->minute, c.minute);
    EXPECT_EQ(wall->second, c.second);
  }
}

}  // namespace
