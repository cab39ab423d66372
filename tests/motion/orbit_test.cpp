// The motion from an orbit against published positions: C/2015 A2
// (PANSTARRS) where the MPC's ephemeris put it, the rates against the
// difference of two places, and C/2023 A3's motion as an independent
// ephemeris gives it.
#include "motion/orbit.h"
#include "tests/support/comet_lines.h"
#include "tests/support/fake_place_worker.h"
#include "tests/support/utc_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcsecPerRadian = 180.0 / kPi * 3600.0;

// Seconds since 1970 of a UTC date and time.
using testing_support::utc;

// The elements of a line, and C/2023 A3's.
motion::CometElements elements(const std::string& line) { return testing_support::elementsOf(line); }
const std::string& kTsuchinshan = testing_support::kTsuchinshanLine;

TEST(OrbitTime, UtcBecomesTtThroughTheLeapSeconds) {
  double tt = 0;
  // 2024: TAI - UTC = 37 s, TT - TAI = 32.184 s.
  ASSERT_TRUE(motion::utcToTtMjd(utc(2024, 10, 12), tt));
  EXPECT_NEAR((tt - 60595.0) * 86400.0, 69.184, 1e-4);
  // 2015 before its leap second in June: 35 s.
  ASSERT_TRUE(motion::utcToTtMjd(utc(2015, 1, 1, 12), tt));
  EXPECT_NEAR((tt - 57023.5) * 86400.0, 67.184, 1e-4);
}

TEST(OrbitPlace, PanstarrsWhereTheMpcPutIt) {
  // MPC ephemeris for 2020-08-13 0h UTC, geocentric, astrometric J2000:
  // RA 18h46m46.4s, Dec -72d05m33s, given to 0.1 s and 1". PAL's place is
  // topocentric; at a site with the comet in its zenith (latitude = Dec,
  // longitude where the sidereal time is its RA) the parallax is nil, and
  // what remains of the site (diurnal aberration) is under 0.2", so the
  // geocentric figures hold to the 2" the comparison allows.
  const motion::OrbitSource orbit(
      elements("    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696            "
               "10.5  4.0  C/2015 A2 (PANSTARRS)"),
      {-72.09, -40.20, 0});
  double ra = 0, dec = 0;
  std::string why;
  ASSERT_TRUE(orbit.meanJ2000Place(utc(2020, 8, 13), ra, dec, why)) << why;
  const double publishedRa = (18 + 46 / 60.0 + 46.4 / 3600.0) * 15.0 * kPi / 180.0;
  const double publishedDec = -(72 + 5 / 60.0 + 33 / 3600.0) * kPi / 180.0;
  EXPECT_NEAR(std::remainder(ra - publishedRa, 2 * kPi) * std::cos(dec) * kArcsecPerRadian, 0.0, 2.0);
  EXPECT_NEAR((dec - publishedDec) * kArcsecPerRadian, 0.0, 2.0);

  // In the zenith, as the site was chosen.
  motion::Place place;
  ASSERT_TRUE(orbit.placeAt(utc(2020, 8, 13), place));
  ASSERT_TRUE(place.hasAltitude);
  EXPECT_GT(place.altitude, 89.5);
}

TEST(OrbitMotion, TheRatesAreTheDifferenceOfTwoPlaces) {
  // C/2023 A3 at 0.47 AU, from 50 N 10 E: its place five minutes either
  // side, differenced by hand, gives the rates the source works out over
  // its own minute.
  const motion::OrbitSource orbit(elements(kTsuchinshan), {50, 10, 0});
  const double t = utc(2024, 10, 12);
  double ra1, dec1, r1, ra2, dec2, r2;
  std::string why;
  ASSERT_TRUE(orbit.apparentPlace(t - 300, ra1, dec1, r1, why)) << why;
  ASSERT_TRUE(orbit.apparentPlace(t + 300, ra2, dec2, r2, why)) << why;
  EXPECT_NEAR(r1, 0.47, 0.01);
  const double raRate = std::remainder(ra2 - ra1, 2 * kPi) * std::cos(0.5 * (dec1 + dec2)) * kArcsecPerRadian / 10.0;
  const double decRate = (dec2 - dec1) * kArcsecPerRadian / 10.0;

  motion::Motion m;
  ASSERT_TRUE(orbit.motionAt(t, m, why)) << why;
  EXPECT_NEAR(m.raRate, raRate, 0.002);
  EXPECT_NEAR(m.decRate, decRate, 0.002);
  EXPECT_NEAR(m.speed, std::hypot(m.raRate, m.decRate), 1e-9);
  EXPECT_NEAR(m.positionAngle, std::atan2(m.raRate, m.decRate) * 180.0 / kPi, 1e-9);

  // An independent ephemeris gives 14.146"/min toward PA 83.74 (RA*cos(Dec)
  // +14.062, Dec +1.541); PAL may differ by one in the last digit.
  EXPECT_NEAR(m.speed, 14.146, 0.0015);
  EXPECT_NEAR(m.positionAngle, 83.74, 0.015);
  EXPECT_NEAR(m.raRate, 14.062, 0.0015);
  EXPECT_NEAR(m.decRate, 1.541, 0.0015);
  const std::string line = motion::motionLine(orbit.objectName(), t, m);
  EXPECT_EQ(line.rfind("Motion of C/2023 A3 (Tsuchinshan-ATLAS) at 2024-10-12 00:00:00 UTC: 14.146\"/min toward "
                       "PA 83.74 (RA*cos(Dec) +14.062\"/min, Dec +1.54",
                       0),
            0u)
      << line;
}

TEST(OrbitMotion, EllipticParabolicAndHyperbolicOrbitsAllMove) {
  const struct {
    const char* line;
    double e;
  } cases[] = {
      {"0012P         2024 04 21.1340  0.781100  0.954626  198.9945  255.8561   74.1906  20240817   4.0  6.0  "
       "12P/Pons-Brooks",
       0.954626},
      {"    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696            10.5  4.0  "
       "C/2015 A2 (PANSTARRS)",
       1.0},
      {kTsuchinshan.c_str(), 1.000117},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const motion::OrbitSource orbit(elements(c.line), {50, 10, 300});
    EXPECT_EQ(orbit.elements().e, c.e);
    motion::Motion m;
    std::string why;
    ASSERT_TRUE(orbit.motionAt(utc(2024, 6, 1), m, why)) << why;
    EXPECT_GT(m.speed, 0.0);
    EXPECT_LT(m.speed, 100.0);
    EXPECT_GE(m.positionAngle, 0.0);
    EXPECT_LT(m.positionAngle, 360.0);
  }
  const motion::OrbitSource orbit(elements(kTsuchinshan), {50, 10, 300});
  EXPECT_STREQ(orbit.origin(), "from the orbit");
  EXPECT_EQ(orbit.describe(), "orbit: " + kTsuchinshan + "; site 50.00000 N, 10.00000 E, 300 m");
}

}  // namespace

// A worker that is slow for a moment, on the test's clock: asked with a
// short wait, a place not there yet is left with the worker and taken when
// it has come; one later than the bound ends the worker and is asked of a
// new one; a worker killed from outside is replaced at once; only an
// element set that keeps running out of time is given up.
TEST(OrbitMotion, ASlowWorkerIsWaitedForByAskingAgain) {
  enum Outcome { kMotion, kPending, kLate, kGivenUp };
  using Worker = testing_support::FakePlaceWorker;
  const struct Case {
    const char* name;
    std::function<void(Worker&)> setUp;
    std::vector<std::pair<double, Outcome>> askings;  // at, what comes of it
    int started, ended;
  } cases[] = {
      {"answering", [](Worker&) {}, {{0, kMotion}, {1, kMotion}}, 1, 0},
      {"stopped for 4 s",
       [](Worker& w) {
         w.stoppedFrom = 0;
         w.stoppedUntil = 4;
       },
       {{0, kPending}, {1, kPending}, {3.9, kPending}, {4.5, kMotion}},
       1,
       0},
      {"stopped, then killed",
       [](Worker& w) {
         w.stoppedFrom = 0;
         w.stoppedUntil = 60;
         w.killedAt = 1;
       },
       {{0, kPending}, {2, kMotion}},
       2,
       0},
      {"stopped past the bound",
       [](Worker& w) {
         w.stoppedFrom = 0;
         w.stoppedUntil = 8;
       },
       {{0, kPending}, {4, kPending}, {5, kLate}, {6, kMotion}},
       2,
       1},
      {"hanging",
       [](Worker& w) { w.hangs = true; },
       {{0, kPending}, {5, kLate}, {5, kPending}, {10, kLate}, {10, kPending}, {15, kGivenUp}, {16, kGivenUp}},
       3,
       3},
  };
  motion::Motion expected;
  std::string whyNot;
  ASSERT_TRUE(motion::OrbitSource(elements(kTsuchinshan), {50, 10, 0}).motionAt(utc(2024, 10, 12), expected, whyNot))
      << whyNot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double clock = 0;
    Worker worker;
    worker.now = [&] { return clock; };
    worker.waitUntil = [&](double t) { clock = std::max(clock, t); };
    c.setUp(worker);
    const motion::OrbitSource orbit(elements(kTsuchinshan), {50, 10, 0}, {}, &worker);
    orbit.setWait(0.02);
    bool givenUpBefore = false;
    for (const auto& [at, outcome] : c.askings) {
      SCOPED_TRACE(at);
      clock = std::max(clock, at);
      const int before = worker.asked;
      motion::Motion m;
      std::string why;
      const bool answered = orbit.motionAt(utc(2024, 10, 12), m, why);
      EXPECT_EQ(answered, outcome == kMotion) << why;
      EXPECT_EQ(orbit.pending(), outcome == kPending) << why;
      EXPECT_EQ(orbit.givenUp(), outcome == kGivenUp) << why;
      if (outcome == kLate) {
        EXPECT_EQ(why, "PAL ran out of time (5.00 s) on the orbit of C/2023 A3 (Tsuchinshan-ATLAS) at "
                       "2024-10-11 23:59:30 UTC");
      }
      if (outcome == kMotion) {
        // The worker's place is PAL's, as the program's worker gives it.
        EXPECT_DOUBLE_EQ(m.speed, expected.speed);
        EXPECT_DOUBLE_EQ(m.positionAngle, expected.positionAngle);
      }
      // Given up before: nothing more is asked of any worker.
      if (outcome == kGivenUp && givenUpBefore) {
        EXPECT_EQ(worker.asked, before);
      }
      givenUpBefore = orbit.givenUp();
    }
    EXPECT_EQ(worker.started, c.started);
    EXPECT_EQ(worker.ended, c.ended);
  }
}
