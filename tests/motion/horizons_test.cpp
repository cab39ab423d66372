// JPL Horizons observer tables: rates read from plain and CSV tables,
// interpolated between rows, refused outside the span; tables that are not
// in UT or hold no rates refused.
#include "motion/horizons.h"
#include "tests/support/utc_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

namespace {

using testing_support::utc;

const char kPreamble[] =
    "*******************************************************************************\n"
    "Ephemeris / WWW_USER Tue Nov 11 10:00:00 2025 Pasadena, USA      / Horizons\n"
    "*******************************************************************************\n"
    "Target body name: C/2025 A6 (Lemmon)              {source: JPL#12}\n"
    "Center body name: Earth (399)                     {source: DE441}\n"
    "Center-site name: Wendelstein Observatory\n"
    "*******************************************************************************\n"
    "Start time      : A.D. 2025-Nov-12 00:00:00.0000 UT\n"
    "Stop  time      : A.D. 2025-Nov-12 02:00:00.0000 UT\n"
    "Step-size       : 60 minutes\n"
    "*******************************************************************************\n";

// A plain table: values right-aligned under their labels, markers after
// the time, other quantities around the rates (the real row first).
std::string plainTable() {
  return std::string(kPreamble) +
         " Date__(UT)__HR:MN:SS.fff     R.A._________(ICRF)_________DEC  dRA*cosD d(DEC)/dt   a-mag   s-brt    "
         "delta   deldot\n"
         "*******************************************************************************\n"
         "$$SOE\n"
         " 2025-Nov-12 00:00:00.000 *   08 21 31.081989 +02 30 58.71040  -1.30923  -0.86932    n.a.   n.a.   "
         "25.573  29.085\n"
         " 2025-Nov-12 01:00:00.000 Cm  08 21 31.000000 +02 30 57.80000 -61.30923  59.13068    n.a.   n.a.   "
         "25.573  29.085\n"
         " 2025-Nov-12 02:00:00.000     08 21 30.000000 +02 30 57.00000 120.00000 -240.0000    n.a.   n.a.   "
         "25.573  29.085\n"
         "$$EOE\n"
         "*******************************************************************************\n"
         " Date__(UT)__HR:MN:SS.fff     R.A._________(ICRF)_________DEC  dRA*cosD d(DEC)/dt\n";
}

TEST(HorizonsTable, APlainTableIsReadAndInterpolated) {
  motion::HorizonsTable table;
  std::string why;
  ASSERT_TRUE(motion::parseHorizonsTable(plainTable(), table, why)) << why;
  EXPECT_EQ(table.targetName, "C/2025 A6 (Lemmon)");
  EXPECT_EQ(table.site, "Wendelstein Observatory");
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].utcSeconds, utc(2025, 11, 12));
  EXPECT_DOUBLE_EQ(table.rows[0].raRate, -1.30923);
  EXPECT_DOUBLE_EQ(table.rows[0].decRate, -0.86932);
  EXPECT_DOUBLE_EQ(table.rows[2].raRate, 120.0);

  const motion::TableSource source(table, "lemmon.txt");
  const struct {
    double t;
    double ra, dec;  // "/min
  } cases[] = {
      {utc(2025, 11, 12), -1.30923 / 60, -0.86932 / 60},            // on a row
      {utc(2025, 11, 12, 0, 30), -31.30923 / 60, 29.13068 / 60},    // halfway
      {utc(2025, 11, 12, 1, 15), (-61.30923 + 0.25 * 181.30923) / 60, (59.13068 - 0.25 * 299.13068) / 60},
      {utc(2025, 11, 12, 2), 2.0, -4.0},                            // the last row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    motion::Motion m;
    ASSERT_TRUE(source.motionAt(c.t, m, why)) << why;
    EXPECT_NEAR(m.raRate, c.ra, 1e-9);
    EXPECT_NEAR(m.decRate, c.dec, 1e-9);
    EXPECT_NEAR(m.speed, std::hypot(c.ra, c.dec), 1e-9);
  }
  motion::Motion m;
  ASSERT_TRUE(source.motionAt(utc(2025, 11, 12, 2), m, why));
  EXPECT_NEAR(m.positionAngle, 180.0 - std::atan2(1.0, 2.0) * 180.0 / 3.14159265358979323846, 1e-9);  // south-east

  // Outside the span there is no motion, and the last one found stays as it was.
  for (double t : {utc(2025, 11, 11, 23, 59, 59), utc(2025, 11, 12, 2, 0, 1)}) {
    motion::Motion kept = m;
    EXPECT_FALSE(source.motionAt(t, kept, why));
    EXPECT_EQ(kept.speed, m.speed);
  }
  EXPECT_EQ(why, "2025-11-12 02:00:01 UTC is outside the table's span, 2025-11-12 00:00:00 to 2025-11-12 02:00:00 UTC");
  EXPECT_STREQ(source.origin(), "from the table");
  EXPECT_EQ(source.describe(),
            "Horizons table lemmon.txt: C/2025 A6 (Lemmon), site Wendelstein Observatory, 3 rows 2025-11-12 "
            "00:00:00 to 2025-11-12 02:00:00 UTC");
}

TEST(HorizonsTable, CsvAndJulianDayTablesAreReadToo) {
  const std::string csv =
      "Target body name: C/2023 A3 (Tsuchinshan-ATLAS) (90004778) {source: JPL#40}\n"
      " Date__(UT)__HR:MN, , , R.A._____(ICRF)_____DEC, dRA*cosD, d(DEC)/dt, a-mag, s-brt,\n"
      "$$SOE\n"
      " 2024-Oct-12 00:00, ,m, 13 55 37.77 -03 16 34.5, 843.7272, 92.4567, 4.980, 1.7,\n"
      " 2024-Oct-12 01:00,*,m, 13 56 10.00 -03 15 00.0, 846.0000, 94.0000, 4.980, 1.7,\n"
      "$$EOE\n";
  motion::HorizonsTable table;
  std::string why;
  ASSERT_TRUE(motion::parseHorizonsTable(csv, table, why)) << why;
  EXPECT_EQ(table.targetName, "C/2023 A3 (Tsuchinshan-ATLAS)");  // no record number, no source
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[1].utcSeconds, utc(2024, 10, 12, 1));
  EXPECT_DOUBLE_EQ(table.rows[1].decRate, 94.0);
  motion::Motion m;
  ASSERT_TRUE(motion::TableSource(table, "a3.csv").motionAt(utc(2024, 10, 12, 0, 30), m, why));
  EXPECT_NEAR(m.raRate, 844.8636 / 60, 1e-9);

  const std::string julian =
      " Date_________JDUT     dRA*cosD d(DEC)/dt\n"
      "$$SOE\n"
      " 2460595.500000000  A  843.7272   92.4567\n"
      " 2460595.541666667  A  846.0000   94.0000\n"
      "$$EOE\n";
  ASSERT_TRUE(motion::parseHorizonsTable(julian, table, why)) << why;
  EXPECT_NEAR(table.rows[0].utcSeconds, utc(2024, 10, 12), 1e-3);
  EXPECT_NEAR(table.rows[1].utcSeconds, utc(2024, 10, 12, 1), 1e-3);
  EXPECT_EQ(table.targetName, "the target");  // the table names none
}

// A row whose values do not stand under their labels (hand-edited, or cut
// and pasted) is refused, naming its line: read by guess it gives another
// column's numbers, the declination's seconds or the airmass.
TEST(HorizonsTable, ValuesOffTheirLabelsAreRefusedNamingTheLine) {
  const std::string head =
      " Date__(UT)__HR:MN     R.A.___(ICRF)___DEC    dRA*cosD d(DEC)/dt  a-mass\n$$SOE\n";
  const std::string good = " 2024-Oct-12 00:00 *m  13 54 06.0 -01 35 45   843.7272   92.4567   1.234\n";
  const struct {
    const char* name;
    std::string row;
    bool read;
  } cases[] = {
      {"as Horizons wrote it", good, true},
      {"values wider than their labels, reaching left", " 2024-Oct-12 00:00 *m  13 54 06.0 -01 35 45  1843.7272  192.4567   1.234\n", true},
      {"shifted right by three", "    2024-Oct-12 00:00 *m  13 54 06.0 -01 35 45   843.7272   92.4567   1.234\n", false},
      // The rates' column cut out: the Dec rate under dRA*cosD, the airmass
      // under d(DEC)/dt.
      {"a column left out", " 2024-Oct-12 00:00 *m  13 54 06.0 -01 35 45    92.4567     1.234\n", false},
      {"pasted with tabs", " 2024-Oct-12 00:00 *m  13 54 06.0 -01 35 45\t843.7272\t92.4567\t1.234\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    motion::HorizonsTable table;
    std::string why;
    std::string row = c.row;
    row.replace(row.find("00:00"), 5, "01:00");  // an hour after the good row
    EXPECT_EQ(motion::parseHorizonsTable(head + good + row + "$$EOE\n", table, why), c.read) << why;
    if (c.read) {
      ASSERT_EQ(table.rows.size(), 2u);
      EXPECT_GT(table.rows[1].raRate, 800.0);
      EXPECT_GT(table.rows[1].decRate, 90.0);
    } else {
      EXPECT_EQ(why.rfind("line 4: its values do not stand under the labels dRA*cosD and d(DEC)/dt", 0), 0u) << why;
    }
  }
}

TEST(HorizonsTable, TablesThatCannotGiveTheMotionAreRefused) {
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string plain = plainTable();
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"just some text\n", "no $$SOE line"},
      {replaced(plain, "$$EOE", "$$END"), "no $$EOE line after $$SOE"},
      {replaced(plain, "dRA*cosD d(DEC)/dt", "Azi____(a-app)___Elev"), "ask Horizons for quantity 3"},
      {replaced(plain, "Date__(UT)__HR:MN:SS.fff", "Date_(TDB)__HR:MN:SS.fff"), "the times are not in UT"},
      {replaced(plain, "Date__(UT)__HR:MN:SS.fff", "Date__(TT)__HR:MN:SS.fff"), "Date__(TT)__HR:MN:SS.fff"},
      {replaced(plain, "Date__(UT)__HR:MN:SS.fff", "Date_________JDTDB______"), "not in UT"},
      {replaced(plain, "2025-Nov-12 01:00:00.000", "2025-Nov-12 00:00:00.000"), "line 16: its time does not come after"},
      {replaced(plain, "2025-Nov-12 01:00:00.000", "2025-Nvm-12 01:00:00.000"), "line 16: \"2025-Nvm-12 01:00:00.000\" is not a time"},
      {replaced(plain, "-61.30923", "     n.a."), "line 16: the rates \"n.a.\", \"59.13068\" are not numbers"},
      {replaced(replaced(plain, " 2025-Nov-12 00:00:00.000 *", "x"), "$$SOE\n", "$$SOE\n$$EOE\n"), "no rows between"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    motion::HorizonsTable table;
    std::string why;
    EXPECT_FALSE(motion::parseHorizonsTable(c.text, table, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
