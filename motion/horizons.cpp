#include "motion/horizons.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <star/pal.h>
#include <star/palmac.h>

#include "motion/orbit.h"
#include "motion/text.h"

namespace motion {

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = line.find(',', start);
    fields.push_back(trim(std::string_view(line).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The value after "LABEL:" on the line that starts with it, or empty.
std::string headerValue(const std::vector<std::string>& lines, const char* label) {
  for (const std::string& l : lines) {
    std::string t = trim(l);
    if (t.rfind(label, 0) == 0) {
      std::size_t colon = t.find(':');
      if (colon != std::string::npos) return t.substr(colon + 1);
    }
    if (t == "$$SOE") break;
  }
  return {};
}

// "C/2023 A3 (Tsuchinshan-ATLAS) (90004778) {source: JPL#40}" to the
// comet's own name: the source note and the record number go.
std::string cleanTargetName(std::string name) {
  std::size_t brace = name.find('{');
  if (brace != std::string::npos) name.erase(brace);
  name = trim(name);
  if (!name.empty() && name.back() == ')') {
    std::size_t open = name.rfind('(');
    if (open != std::string::npos) {
      std::string inside = name.substr(open + 1, name.size() - open - 2);
      bool record = !inside.empty() && std::all_of(inside.begin(), inside.end(),
                                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      if (record) name = trim(name.substr(0, open));
    }
  }
  return name;
}

enum class TimeForm { kCalendar, kJulianDay };

// 0001-01-01 0h and 10000-01-01 0h UTC as Julian Days.
constexpr double kFirstJd = 1721425.5, kEndJd = 5373484.5;

// "2024-Oct-12 00:00", "2025-Nov-12 00:00:00.000", "2024-10-12 00:00:00";
// or a Julian Day. Returns false for anything else.
bool readTime(const std::string& text, TimeForm form, double& utcSeconds) {
  if (form == TimeForm::kJulianDay) {
    double jd = 0;
    if (!readWholeNumber(trim(text), jd)) return false;
    // Years 1-9999, as the calendar form can be written.
    if (!(jd >= kFirstJd && jd < kEndJd)) return false;
    utcSeconds = (jd - 2440587.5) * 86400.0;
    return true;
  }
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string t = trim(text);
  int year = 0, day = 0, hour = 0, minute = 0, used = 0;
  char month[4] = {};
  int monthNumber = 0;
  if (std::sscanf(t.c_str(), "%4d-%3[A-Za-z]-%2d %2d:%2d%n", &year, month, &day, &hour, &minute, &used) == 5) {
    for (int i = 0; i < 12; ++i)
      if (strcasecmp(month, kMonths[i]) == 0) monthNumber = i + 1;
  } else if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d%n", &year, &monthNumber, &day, &hour, &minute, &used) != 5) {
    // Whole hours only ("2024-Oct-12 00"): a table with an hour step may be cut so.
    used = 0;
    if (std::sscanf(t.c_str(), "%4d-%3[A-Za-z]-%2d %2d%n", &year, month, &day, &hour, &used) != 4) return false;
    for (int i = 0; i < 12; ++i)
      if (strcasecmp(month, kMonths[i]) == 0) monthNumber = i + 1;
  }
  double seconds = 0;
  std::string rest = t.substr(static_cast<std::size_t>(used));
  if (!rest.empty()) {
    if (rest[0] != ':' || !readWholeNumber(rest.substr(1), seconds) || seconds < 0 || seconds >= 61) return false;
  }
  if (year < 1 || monthNumber < 1 || monthNumber > 12 || day < 1 || day > daysInMonth(year, monthNumber) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return false;
  utcSeconds = utcFromCalendar(year, monthNumber, day, hour, minute, seconds);
  return true;
}

// The time at the start of a plain row: the date and the clock, or the
// Julian Day; what follows (the markers, the values) is not part of it.
std::string leadingTime(const std::string& row, TimeForm form) {
  std::string t = trim(row);
  std::size_t first = t.find(' ');
  if (form == TimeForm::kJulianDay || first == std::string::npos) return t.substr(0, first);
  std::size_t clock = t.find_first_not_of(' ', first);
  std::size_t end = t.find(' ', clock);
  return t.substr(0, end);
}

// The words of a plain table's line, as [begin, end) columns.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
Spans wordsOf(const std::string& line, std::size_t from) {
  Spans words;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    if (j > from) words.push_back({i, j});
    i = j;
  }
  return words;
}

// In a plain table: the values under the labels from the rates on.
// Horizons right-aligns each value under its label (a wide one reaching
// left of it), so every word of the row from there ends under a label of
// its own, and every label has one. Anything else (a word under no label
// or under one already taken, a label without a word, a tab) is a row whose
// values do not stand under their labels: a hand-edited or pasted table,
// which read by guess would give some other column's numbers (the
// declination's, the airmass). `labels` are the header's from the rates'
// field on; `ra` and `dec` index the two rates among them.
enum class Under { kValues, kNone, kDoubt };
Under valuesUnder(const std::string& row, const Spans& labels, std::size_t ra,
                  std::size_t dec, std::string& raText, std::string& decText) {
  if (row.find('\t') != std::string::npos) return Under::kDoubt;  // columns no longer line up
  // Words that end before the first rate's label are the columns before
  // (and the row's markers, which stand after its time).
  const Spans words = wordsOf(row, labels.front().first);
  if (words.empty()) return Under::kNone;
  std::vector<int> wordOf(labels.size(), -1);
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::size_t l = 0;
    while (l < labels.size() && !(words[w].second > labels[l].first && words[w].second <= labels[l].second)) ++l;
    if (l == labels.size() || wordOf[l] >= 0) return Under::kDoubt;
    wordOf[l] = static_cast<int>(w);
  }
  for (int w : wordOf)
    if (w < 0) return Under::kDoubt;
  const auto text = [&](std::size_t l) {
    const auto [begin, end] = words[static_cast<std::size_t>(wordOf[l])];
    return row.substr(begin, end - begin);
  };
  raText = text(ra);
  decText = text(dec);
  return Under::kValues;
}

// All the words of a plain row that overlap [begin, end]: the RA and Dec
// of quantity 1 are several words under one label.
std::vector<std::string> wordsUnder(const std::string& row, std::size_t begin, std::size_t end) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < row.size();) {
    if (row[i] == ' ' || row[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t j = row.find_first_of(" \t", i);
    if (j == std::string::npos) j = row.size();
    if (j > begin && i <= end) words.push_back(row.substr(i, j - i));
    i = j;
  }
  return words;
}

// "09 43 09.00" (hours) or "+47 04 54.0" (degrees) from three words, or
// decimal degrees from one; radians. The sign is the first word's, so
// "-00 12 03.4" is south.
bool readAngle(const std::vector<std::string>& words, bool hours, double& radians) {
  double value = 0;
  if (words.size() == 1) {
    if (!readWholeNumber(words[0], value)) return false;
    radians = value * PAL__DD2R;
    return true;
  }
  if (words.size() != 3) return false;
  double part[3];
  for (int i = 0; i < 3; ++i)
    if (!readWholeNumber(words[static_cast<std::size_t>(i)], part[i])) return false;
  const bool south = words[0].find('-') != std::string::npos;
  if (part[1] < 0 || part[1] >= 60 || part[2] < 0 || part[2] >= 60) return false;
  value = std::fabs(part[0]) + part[1] / 60.0 + part[2] / 3600.0;
  if (south) value = -value;
  radians = value * (hours ? 15.0 : 1.0) * PAL__DD2R;
  return true;
}

std::vector<std::string> splitWords(const std::string& text) { return wordsUnder(text, 0, text.size()); }

// Where the table stands in the text: the $$SOE and $$EOE lines, and the
// header line above them with the rates' labels.
bool findTable(const std::vector<std::string>& lines, std::size_t& soe, std::size_t& eoe, std::size_t& header,
               std::string& why) {
  soe = lines.size();
  eoe = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = trim(lines[i]);
    if (t == "$$SOE" && soe == lines.size()) soe = i;
    if (t == "$$EOE" && soe != lines.size()) {
      eoe = i;
      break;
    }
  }
  if (soe == lines.size()) {
    why = "no $$SOE line: not a Horizons observer table";
    return false;
  }
  if (eoe == lines.size()) {
    why = "no $$EOE line after $$SOE: the table is cut short";
    return false;
  }
  header = lines.size();
  for (std::size_t i = soe; i-- > 0;)
    if (lines[i].find("dRA*cosD") != std::string::npos) {
      header = i;
      break;
    }
  if (header == lines.size() || lines[header].find("d(DEC)/dt") == std::string::npos) {
    why = "no \"dRA*cosD d(DEC)/dt\" columns above $$SOE: ask Horizons for quantity 3 (rates)";
    return false;
  }
  return true;
}

// Where a row's values stand, as the header line says: the fields of a
// CSV table, the labels' places in a plain one.
struct Columns {
  bool csv = false;
  std::string dateLabel;  // the time column's label: it says the time scale
  Spans labels;           // a plain table's, from the rates' field on
  std::size_t raLabel = 0, decLabel = 0;
  std::size_t raField = 0, decField = 0;
  // Quantity 1, when the table has it.
  std::size_t placeBegin = std::string::npos, placeEnd = 0, raPlaceField = 0, decPlaceField = 0;
  bool places = false;
  TimeForm form = TimeForm::kCalendar;
};

// The rates' columns, the places' when there are, and the time scale.
bool readColumns(const std::string& head, Columns& c, std::string& why) {
  c.csv = head.find(',') != std::string::npos;
  if (c.csv) {
    std::vector<std::string> labels = splitCsv(head);
    c.dateLabel = labels.empty() ? "" : labels[0];
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == "dRA*cosD") c.raField = i;
      if (labels[i] == "d(DEC)/dt") c.decField = i;
    }
    if (c.raField == 0 || c.decField == 0) {
      why = "the header line's dRA*cosD and d(DEC)/dt are not columns of their own";
      return false;
    }
  } else {
    std::string t = trim(head);
    c.dateLabel = t.substr(0, t.find(' '));
    std::size_t raBegin = head.find("dRA*cosD");
    const std::size_t decBegin = head.find("d(DEC)/dt");
    // Right-aligned values may reach left of their label: the field starts
    // after the label before it.
    raBegin = head.find_last_not_of(' ', raBegin == 0 ? 0 : raBegin - 1) + 1;
    c.labels = wordsOf(head, raBegin);
    for (std::size_t l = 0; l < c.labels.size(); ++l) {
      if (c.labels[l].first == head.find("dRA*cosD")) c.raLabel = l;
      if (c.labels[l].first == decBegin) c.decLabel = l;
    }
    const Spans& labels = c.labels;
    if (head.compare(labels[c.raLabel].first, labels[c.raLabel].second - labels[c.raLabel].first, "dRA*cosD") != 0 ||
        head.compare(labels[c.decLabel].first, labels[c.decLabel].second - labels[c.decLabel].first,
                     "d(DEC)/dt") != 0) {
      why = "the header line's dRA*cosD and d(DEC)/dt are not columns of their own";
      return false;
    }
  }
  // Quantity 1, when the table has it: one label over both in a plain
  // table, two columns in a CSV one.
  if (c.csv) {
    std::vector<std::string> labels = splitCsv(head);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i].rfind("R.A.", 0) == 0 && labels[i].find("(ICRF)") != std::string::npos) c.raPlaceField = i;
      if (labels[i].rfind("DEC", 0) == 0 && labels[i].find("(ICRF)") != std::string::npos) c.decPlaceField = i;
    }
  } else {
    const std::size_t at = head.find("R.A.");
    if (at != std::string::npos) {
      const std::size_t stop = head.find_first_of(" \t", at);
      const std::string label = head.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
      if (label.find("(ICRF)") != std::string::npos && label.find("DEC") != std::string::npos) {
        c.placeBegin = at;
        c.placeEnd = at + label.size() - 1;
      }
    }
  }
  c.places = c.csv ? c.raPlaceField > 0 && c.decPlaceField > 0 : c.placeBegin != std::string::npos;
  if (c.dateLabel.find("(UT)") != std::string::npos) {
    c.form = TimeForm::kCalendar;
  } else if (c.dateLabel.find("JDUT") != std::string::npos) {
    c.form = TimeForm::kJulianDay;
  } else {
    why = "the times are not in UT (the column is " +
          (c.dateLabel.empty() ? std::string("unnamed") : c.dateLabel) + "): ask Horizons for UT, its default time scale";
    return false;
  }
  return true;
}

// One row of the table; `where` starts what is said of a row that cannot be read.
bool readRow(const std::string& row, const std::string& where, const Columns& c, HorizonsRow& r, std::string& why) {
  std::string timeText, raText, decText;
  std::vector<std::string> placeWords;
  if (c.csv) {
    std::vector<std::string> fields = splitCsv(row);
    if (fields.size() <= std::max(c.raField, c.decField)) {
      why = where + "fewer columns than the header";
      return false;
    }
    timeText = fields[0];
    raText = fields[c.raField];
    decText = fields[c.decField];
    if (c.places) {
      if (fields.size() <= std::max(c.raPlaceField, c.decPlaceField)) {
        why = where + "fewer columns than the header";
        return false;
      }
      placeWords = splitWords(fields[c.raPlaceField]);
      const std::vector<std::string> d = splitWords(fields[c.decPlaceField]);
      placeWords.insert(placeWords.end(), d.begin(), d.end());
    }
  } else {
    timeText = leadingTime(row, c.form);
    const Under under = valuesUnder(row, c.labels, c.raLabel, c.decLabel, raText, decText);
    if (under == Under::kDoubt) {
      why = where + "its values do not stand under the labels dRA*cosD and d(DEC)/dt: the table "
                    "was changed by hand or pasted; use it as Horizons wrote it";
      return false;
    }
    if (under == Under::kNone) {
      why = where + "no rates under dRA*cosD and d(DEC)/dt";
      return false;
    }
    if (c.places) placeWords = wordsUnder(row, c.placeBegin, c.placeEnd);
  }
  if (!readTime(timeText, c.form, r.utcSeconds)) {
    why = where + "\"" + timeText + "\" is not a time";
    return false;
  }
  if (!readWholeNumber(raText, r.raRate) || !readWholeNumber(decText, r.decRate)) {
    why = where + "the rates \"" + raText + "\", \"" + decText + "\" are not numbers";
    return false;
  }
  if (c.places) {
    const std::size_t half = placeWords.size() / 2;
    const std::vector<std::string> raWords(placeWords.begin(), placeWords.begin() + static_cast<long>(half));
    const std::vector<std::string> decWords(placeWords.begin() + static_cast<long>(half), placeWords.end());
    if (placeWords.size() % 2 != 0 || !readAngle(raWords, raWords.size() == 3, r.ra) ||
        !readAngle(decWords, false, r.dec) || std::fabs(r.dec) > PAL__DPIBY2) {
      std::string text;
      for (const std::string& w : placeWords) text += (text.empty() ? "" : " ") + w;
      why = where + "\"" + text + "\" under R.A. (ICRF) DEC is not a right ascension and a declination";
      return false;
    }
  }
  return true;
}

}  // namespace

bool parseHorizonsTable(const std::string& text, HorizonsTable& out, std::string& why) {
  const std::vector<std::string> lines = splitLines(text);
  std::size_t soe = 0, eoe = 0, header = 0;
  if (!findTable(lines, soe, eoe, header, why)) return false;
  Columns columns;
  if (!readColumns(lines[header], columns, why)) return false;

  HorizonsTable table;
  table.targetName = cleanTargetName(headerValue(lines, "Target body name"));
  table.site = trim(headerValue(lines, "Center-site name"));
  for (std::size_t i = soe + 1; i < eoe; ++i) {
    const std::string& row = lines[i];
    if (trim(row).empty()) continue;
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    HorizonsRow r;
    if (!readRow(row, where, columns, r, why)) return false;
    if (!table.rows.empty() && r.utcSeconds <= table.rows.back().utcSeconds) {
      why = where + "its time does not come after the row before";
      return false;
    }
    table.rows.push_back(r);
  }
  if (table.rows.empty()) {
    why = "no rows between $$SOE and $$EOE";
    return false;
  }
  if (table.targetName.empty()) table.targetName = "the target";
  table.hasPlaces = columns.places;
  out = std::move(table);
  return true;
}

TableSource::TableSource(HorizonsTable table, std::string file) : table_(std::move(table)), file_(std::move(file)) {}

bool TableSource::motionAt(double utcSeconds, Motion& out, std::string& why) const {
  const std::vector<HorizonsRow>& rows = table_.rows;
  if (!(utcSeconds >= rows.front().utcSeconds && utcSeconds <= rows.back().utcSeconds)) {
    why = utcText(utcSeconds) + " UTC is outside the table's span, " + utcText(rows.front().utcSeconds) + " to " +
          utcText(rows.back().utcSeconds) + " UTC";
    return false;
  }
  auto after = std::upper_bound(rows.begin(), rows.end(), utcSeconds,
                                [](double t, const HorizonsRow& r) { return t < r.utcSeconds; });
  double ra, dec;
  if (after == rows.end()) {
    ra = rows.back().raRate;
    dec = rows.back().decRate;
  } else {
    const HorizonsRow& b = *after;
    const HorizonsRow& a = *(after - 1);
    const double f = (utcSeconds - a.utcSeconds) / (b.utcSeconds - a.utcSeconds);
    ra = a.raRate + f * (b.raRate - a.raRate);
    dec = a.decRate + f * (b.decRate - a.decRate);
  }
  out = fromRates(ra / 60.0, dec / 60.0);  // the table's "/hour to "/min
  return true;
}

long TableSource::rowAt(double utcSeconds) const {
  long row = -1;
  for (std::size_t i = 0; i < table_.rows.size() && table_.rows[i].utcSeconds <= utcSeconds; ++i)
    row = static_cast<long>(i);
  return row;
}

bool TableSource::placeAt(double utcSeconds, Place& out) const {
  const std::vector<HorizonsRow>& rows = table_.rows;
  if (!table_.hasPlaces || !(utcSeconds >= rows.front().utcSeconds && utcSeconds <= rows.back().utcSeconds))
    return false;
  auto after = std::upper_bound(rows.begin(), rows.end(), utcSeconds,
                                [](double t, const HorizonsRow& r) { return t < r.utcSeconds; });
  double ra = rows.back().ra, dec = rows.back().dec;
  if (after != rows.end()) {
    // A cubic through the two rows with the rates as its slopes (Hermite):
    // the rates are per hour, the RA rate already times cos(Dec).
    const HorizonsRow& a = *(after - 1);
    const HorizonsRow& b = *after;
    const double h = (b.utcSeconds - a.utcSeconds) / 3600.0;  // hours
    const double s = (utcSeconds - a.utcSeconds) / (b.utcSeconds - a.utcSeconds);
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    const double raB = a.ra + palDrange(b.ra - a.ra);  // across 0h
    const double raSlopeA = a.raRate * PAL__DAS2R / std::cos(a.dec) * h;
    const double raSlopeB = b.raRate * PAL__DAS2R / std::cos(b.dec) * h;
    ra = h00 * a.ra + h10 * raSlopeA + h01 * raB + h11 * raSlopeB;
    dec = h00 * a.dec + h10 * a.decRate * PAL__DAS2R * h + h01 * b.dec + h11 * b.decRate * PAL__DAS2R * h;
  }
  // The table's place is astrometric, on the ICRF's (J2000's) equator; the
  // mount's north is that of date, some tenths of a degree away near the pole.
  double tt = 0;
  if (!utcToTtMjd(utcSeconds, tt)) return false;
  palMap(palDranrm(ra), dec, 0.0, 0.0, 0.0, 0.0, 2000.0, tt, &out.ra, &out.dec);
  out.hasAltitude = false;
  return true;
}

std::string TableSource::describe() const {
  std::string d = "Horizons table " + file_ + ": " + table_.targetName;
  if (!table_.site.empty()) d += ", site " + table_.site;
  d += ", " + std::to_string(table_.rows.size()) + " rows " + utcText(firstTime()) + " to " + utcText(lastTime()) +
       " UTC";
  return d;
}

}  // namespace motion
