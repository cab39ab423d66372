// JPL Horizons observer tables: rates read from plain and CSV tables,
// interpolated between rows, refused outside the span; tables that are not
// in UT or hold no rates refused.
#include "motion/horizons.h"
#include "motion/orbit.h"
#include "tests/support/utc_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

namespace {

using testing_support::utc;

// Exercises the parser that turns a Horizons text table into a HorizonsTable, and the TableSource
// that answers from it for a given time. Each test builds its table as a string, parses it, and
// checks either the rows or the words of the refusal. Accepted tables are then asked for motions
// between their rows. The later tests write a table out of an OrbitSource and compare the
// interpolated places with that same orbit. Line numbers in the expected messages count from the
// first line of the text passed in, so adding a line to a table moves them.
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
  // The rows keep the table's own unit, arcseconds per hour; only the source's motion is per
  // minute, so this 120 comes back as 2.0 at the last row.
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
  // Both ends of the span count as inside it. At 01:15 a quarter of the second hour has gone: RA
  // goes from -61.30923 to 120, a step of 181.30923, and Dec from 59.13068 to -240, a step of
  // -299.13068.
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
  // The angle is counted from north through east. With +2 in RA and -4 in Dec it is 180 - 26.565 =
  // 153.435 degrees.
  EXPECT_NEAR(m.positionAngle, 180.0 - std::atan2(1.0, 2.0) * 180.0 / 3.14159265358979323846, 1e-9);  // south-east

  // Outside the span there is no motion, and the last one found stays as it was.
  for (double t : {utc(2025, 11, 11, 23, 59, 59), utc(2025, 11, 12, 2, 0, 1)}) {
    // Starts as a copy of a good motion, so a failed call that wrote into its output would show as
    // a changed speed.
    motion::Motion kept = m;
    EXPECT_FALSE(source.motionAt(t, kept, why));
    EXPECT_EQ(kept.speed, m.speed);
  }
  // The text is from the loop's last time, one second past the end; each refusal replaces the one
  // before.
  EXPECT_EQ(why, "2025-11-12 02:00:01 UTC is outside the table's span, 2025-11-12 00:00:00 to 2025-11-12 02:00:00 UTC");
  EXPECT_STREQ(source.origin(), "from the table");
  EXPECT_EQ(source.describe(),
            "Horizons table lemmon.txt: C/2025 A6 (Lemmon), site Wendelstein Observatory, 3 rows 2025-11-12 "
            "00:00:00 to 2025-11-12 02:00:00 UTC");
}

TEST(HorizonsTable, CsvAndJulianDayTablesAreReadToo) {
  // The two marker columns have blank labels here, and a single label covers RA and Dec together,
  // so the rates must be found by counting commas in the label line and not by their character
  // positions.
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
  // Halfway between 843.7272 and 846.0000 is 844.8636 per hour.
  EXPECT_NEAR(m.raRate, 844.8636 / 60, 1e-9);

  // A Julian Day starts at noon, so .5 is 0h UT, and .041666667 of a day more is one hour. The
  // ninth decimal is worth about 0.09 ms, which is why the times are compared to a millisecond and
  // not exactly.
  const std::string julian =
      " Date_________JDUT     dRA*cosD d(DEC)/dt\n"
      "$$SOE\n"
      " 2460595.500000000  A  843.7272   92.4567\n"
      " 2460595.541666667  A  846.0000   94.0000\n"
      "$$EOE\n";
  ASSERT_TRUE(motion::parseHorizonsTable(julian, table, why)) << why;
  EXPECT_NEAR(table.rows[0].utcSeconds, utc(2024, 10, 12), 1e-3);
  EXPECT_NEAR(table.rows[1].utcSeconds, utc(2024, 10, 12, 1), 1e-3);
  // The same table object held the CSV comet until now, so this also shows that a new parse does
  // not keep the old name.
  EXPECT_EQ(table.targetName, "the target");  // the table names none
  // Julian Days outside the years 1-9999 are no time a date can show.
  for (const char* jd : {"1.0000000000e300", "1721425.4000000", "5373484.5000000", "-2460595.500000"}) {
    SCOPED_TRACE(jd);
    std::string far = julian;
    // Padding to 17 characters keeps the rates under their labels, so the time is the only thing
    // wrong with the row. 1721425.4 falls just before 0001-01-01, which begins at 1721425.5, and
    // 5373484.5 is the first instant of year 10000.
    far.replace(far.find("2460595.500000000"), 17, (std::string(jd) + "                 ").substr(0, 17));
    EXPECT_FALSE(motion::parseHorizonsTable(far, table, why));
    // The message quotes the time without the blanks that pad it.
    EXPECT_NE(why.find("line 3: \"" + std::string(jd) + "\" is not a time"), std::string::npos) << why;
  }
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
  // Values are right-aligned, so it is the end of a number that has to agree with its label:
  // 1843.7272 begins one character further left than 843.7272 but ends in the same place. With a
  // column left out, both remaining numbers still end exactly under the two rate labels, and only
  // a-mass stands empty. A check of the rate columns alone would therefore let that row through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    motion::HorizonsTable table;
    std::string why;
    std::string row = c.row;
    // Without a later time the row would be refused for not coming after the good one, whatever
    // its columns. The new text is as long as the old, so nothing shifts.
    row.replace(row.find("00:00"), 5, "01:00");  // an hour after the good row
    EXPECT_EQ(motion::parseHorizonsTable(head + good + row + "$$EOE\n", table, why), c.read) << why;
    if (c.read) {
      ASSERT_EQ(table.rows.size(), 2u);
      // These limits tell the columns apart: a Dec rate of 92 read as the RA rate, or an airmass
      // of 1.234 read as the Dec rate, falls below them.
      EXPECT_GT(table.rows[1].raRate, 800.0);
      EXPECT_GT(table.rows[1].decRate, 90.0);
    } else {
      EXPECT_EQ(why.rfind("line 4: its values do not stand under the labels dRA*cosD and d(DEC)/dt", 0), 0u) << why;
    }
  }
}

TEST(HorizonsTable, TablesThatCannotGiveTheMotionAreRefused) {
  // Changes the first occurrence only, and throws if there is none, so a case cannot pass on an
  // unaltered table. Rows are altered at 01:00 because the 00:00 time also stands in the preamble
  // and would be found there first.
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
      {replaced(plain, "2025-Nov-12 01:00:00.000", "2025-Feb-31 01:00:00.000"), "line 16: \"2025-Feb-31 01:00:00.000\" is not a time"},
      {replaced(plain, "2025-Nov-12 01:00:00.000", "2025-Nov-31 01:00:00.000"), "line 16: \"2025-Nov-31 01:00:00.000\" is not a time"},
      {replaced(plain, "-61.30923", "     n.a."), "line 16: the rates \"n.a.\", \"59.13068\" are not numbers"},
      {replaced(replaced(plain, " 2025-Nov-12 00:00:00.000 *", "x"), "$$SOE\n", "$$SOE\n$$EOE\n"), "no rows between"},
  };
  // Replacements within a row keep its length, so the alignment check does not get in before the
  // fault meant. An equal time is refused as well as an earlier one, and Feb-31 or Nov-31 is
  // refused, not rolled over into the next month. "n.a." matters under the rates only: the
  // magnitude columns hold it in the good table too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    motion::HorizonsTable table;
    std::string why;
    EXPECT_FALSE(motion::parseHorizonsTable(c.text, table, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace

// ---- quantity 1: where the comet is -----------------------------------------------

namespace {

// C/2020 F3 from 50 N, 10 E: its astrometric places and apparent rates
// each hour of 2020-07-20 from 18h, as Horizons lists quantities 1 and 3,
// plain (sexagesimal) or CSV (decimal degrees).
std::string neowiseTable(const motion::OrbitSource& orbit, bool csv) {
  // The place columns take the mean J2000 place while the rates are those of the apparent motion,
  // so a source reading this table has to turn the one into the other itself. The CSV form gives
  // RA and Dec a label each; the plain form puts both under one.
  std::string text = "Target body name: C/2020 F3 (NEOWISE) (90004587)\n";
  text += csv ? " Date__(UT)__HR:MN, , ,R.A._(ICRF),DEC__(ICRF),dRA*cosD,d(DEC)/dt,\n"
              : " Date__(UT)__HR:MN     R.A._____(ICRF)_____DEC  dRA*cosD d(DEC)/dt\n";
  text += "$$SOE\n";
  for (int hour = 18; hour <= 23; ++hour) {
    const double t = testing_support::utc(2020, 7, 20, hour);
    double ra = 0, dec = 0;
    std::string why;
    motion::Motion m;
    // EXPECT and not ASSERT, since a fatal assertion can only return from a void function.
    EXPECT_TRUE(orbit.meanJ2000Place(t, ra, dec, why) && orbit.motionAt(t, m, why)) << why;
    char row[200];
    if (csv) {
      // The orbit's rates are per minute and the table's per hour, hence the factor of 60.
      std::snprintf(row, sizeof row, " 2020-Jul-20 %02d:00, ,m, %.6f, %.6f, %.4f, %.4f,\n", hour, ra * 180 / M_PI,
                    dec * 180 / M_PI, m.raRate * 60, m.decRate * 60);
    } else {
      // Each sexagesimal part is what remains after the larger one: 9.5 h gives 9, then 570 mod 60
      // = 30 minutes, then 0 seconds. The sign of Dec is printed on its own, because -0.5 degrees
      // has 00 whole degrees and would otherwise lose it.
      const double h = ra * 12 / M_PI, d = dec * 180 / M_PI;
      std::snprintf(row, sizeof row, " 2020-Jul-20 %02d:00 *m  %02d %02d %05.2f %c%02d %02d %04.1f %9.4f %9.4f\n", hour,
                    static_cast<int>(h), static_cast<int>(std::fmod(h * 60, 60)), std::fmod(h * 3600, 60),
                    d < 0 ? '-' : '+', static_cast<int>(std::fabs(d)), static_cast<int>(std::fmod(std::fabs(d) * 60, 60)),
                    std::fmod(std::fabs(d) * 3600, 60), m.raRate * 60, m.decRate * 60);
    }
    text += row;
  }
  return text + "$$EOE\n";
}

}  // namespace

TEST(HorizonsPlaces, TheRaDecColumnsGiveTheApparentPlaceBetweenTheRows) {
  motion::CometElements elements;
  std::string why;
  ASSERT_TRUE(motion::parseCometLine("    CK20F030  2020 07  3.6796  0.294695  0.999182   37.2795   61.0103  128.9375  "
                                     "20200720   7.0  3.2  C/2020 F3 (NEOWISE)",
                                     elements, why))
      << why;
  // This orbit both writes the table and serves as the reference, so a difference comes from the
  // table's rounding, the interpolation or the conversion to the apparent place, not from the
  // elements.
  const motion::OrbitSource orbit(elements, {50.0, 10.0, 0});
  for (bool csv : {false, true}) {
    motion::HorizonsTable table;
    ASSERT_TRUE(motion::parseHorizonsTable(neowiseTable(orbit, csv), table, why)) << why;
    EXPECT_TRUE(table.hasPlaces);
    const motion::TableSource source(table, "neowise.txt");
    // Between the rows, against the orbit's own apparent place: the cubic
    // and the rounding of the table's figures, well under an arcsecond.
    for (double minutes = 0; minutes <= 300; minutes += 25) {
      // Steps of 25 minutes meet the hourly rows only at 0 and 300, the two ends of the span; the
      // other eleven times fall between rows.
      const double t = testing_support::utc(2020, 7, 20, 18) + minutes * 60;
      motion::Place fromTable, fromOrbit;
      ASSERT_TRUE(source.placeAt(t, fromTable));
      ASSERT_TRUE(orbit.placeAt(t, fromOrbit));
      // The remainder keeps a difference across 0h small instead of nearly a full turn, cos(Dec)
      // makes it an angle on the sky, and 206264.8 is the number of arcseconds in a radian. The
      // plain table's last RA digit, 0.01 s, is 0.15" at the equator, so rounding alone can take
      // up to half of that.
      EXPECT_NEAR(std::remainder(fromTable.ra - fromOrbit.ra, 2 * M_PI) * std::cos(fromOrbit.dec) * 206264.8, 0, 0.3)
          << csv << " " << minutes;
      EXPECT_NEAR((fromTable.dec - fromOrbit.dec) * 206264.8, 0, 0.3) << csv << " " << minutes;
      // A table gives directions only, so a caller must look at this flag before using the
      // altitude.
      EXPECT_FALSE(fromTable.hasAltitude);
    }
    motion::Place outside;
    // Midnight is an hour after the last row, at 23:00: places are not carried on past the span,
    // just as motions are not.
    EXPECT_FALSE(source.placeAt(testing_support::utc(2020, 7, 21), outside));
  }
}

TEST(HorizonsPlaces, RatesAloneKnowNoPlaceAndABrokenPlaceIsRefused) {
  motion::HorizonsTable table;
  std::string why;
  // One row is enough for a table, and the place columns are optional. Each rate fills nine
  // characters, so the first begins one to the left of its eight-character label.
  ASSERT_TRUE(motion::parseHorizonsTable(" Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
                                         " 2024-Oct-12 00:00 *m -360.0000 -360.0000\n$$EOE\n",
                                         table, why));
  EXPECT_FALSE(table.hasPlaces);
  motion::Place p;
  // Asked at the row's own time, so the refusal comes from the absent places and not from the
  // span.
  EXPECT_FALSE(motion::TableSource(table, "rates.txt").placeAt(testing_support::utc(2024, 10, 12), p));
  // The rates here are good, yet 75 minutes of RA refuses the whole table: a place column that is
  // there must be readable, and the row is not quietly taken for its rates alone.
  EXPECT_FALSE(motion::parseHorizonsTable(" Date__(UT)__HR:MN     R.A._____(ICRF)_____DEC  dRA*cosD d(DEC)/dt\n"
                                          "$$SOE\n 2024-Oct-12 00:00 *m  09 75 09.00 +47 04 54.0   1.0000   2.0000\n"
                                          "$$EOE\n",
                                          table, why));
  // The label is quoted with its runs of underscores turned into blanks.
  EXPECT_NE(why.find("line 3: \"09 75 09.00 +47 04 54.0\" under R.A. (ICRF) DEC is not"), std::string::npos) << why;
}
