// The comet's motion from a JPL Horizons observer table: quantity 3, the
// apparent rates "dRA*cosD d(DEC)/dt" in arcseconds per hour (the RA rate
// already multiplied by cos(Dec)), one row per time between $$SOE and
// $$EOE, the times in UT (Horizons' default; a table in TDB, TT or a local
// zone is refused).
//
// Plain tables and CSV ones (Horizons' "CSV format") are both read; the
// columns are found from the header line above $$SOE, so the table may
// hold other quantities too. In a plain table each value sits under its
// label, right-aligned to the label's end; the one- or two-letter markers
// after the time (* C N A m r e s t ...) are skipped. Times may be
// calendar dates (2024-Oct-12 00:00, seconds and their fraction allowed)
// or Julian Days (JDUT).
//
// The motion at a time is interpolated linearly between the two rows about
// it; a time outside the table's span has none.
//
// A table that also has quantity 1, the astrometric RA and Dec (the
// "R.A._____(ICRF)_____DEC" columns, in hours-minutes-seconds and
// degrees-minutes-seconds or in decimal degrees), knows where the comet is:
// the place between two rows is interpolated with the rates as the
// slopes (a cubic, good to well under an arcsecond between hourly rows of
// a comet near the pole) and brought to the apparent place of date, whose
// north is the one an equatorial mount keeps.
#pragma once

#include <string>
#include <vector>

#include "motion/motion.h"

namespace motion {

struct HorizonsRow {
  double utcSeconds = 0;
  double raRate = 0, decRate = 0;  // "/hour, as the table gives them
  double ra = 0, dec = 0;          // astrometric (ICRF), radians, when the table has quantity 1
};

struct HorizonsTable {
  std::string targetName;  // "Target body name" without its record number and {source: ...}
  std::string site;        // "Center-site name", when the table names one
  std::vector<HorizonsRow> rows;
  bool hasPlaces = false;  // every row has its RA and Dec
};

// False with `why` ("no $$SOE line", "times in TDB: ...", "line 31: ...")
// for a text that is not such a table.
bool parseHorizonsTable(const std::string& text, HorizonsTable& out, std::string& why);

class TableSource : public Source {
 public:
  TableSource(HorizonsTable table, std::string file);

  bool motionAt(double utcSeconds, Motion& out, std::string& why) const override;
  const std::string& objectName() const override { return table_.targetName; }
  const char* origin() const override { return "from the table"; }
  std::string describe() const override;
  bool placeAt(double utcSeconds, Place& out) const override;
  long rowAt(double utcSeconds) const override;

  double firstTime() const { return table_.rows.front().utcSeconds; }
  double lastTime() const { return table_.rows.back().utcSeconds; }

 private:
  HorizonsTable table_;
  std::string file_;
};

}  // namespace motion
