/*
 * Turns fixed-column lines of comet orbits into CometElements and picks the one the operator asked
 * for. parseCometElements hands each line that is not blank to parseCometLine until one is broken;
 * that slices the columns, checks the numbers and fills its output only when the whole line holds
 * up. selectComet then searches the list, by designation first and by a part of the name after.
 * Designations are compared through squeezed(), so blanks and case do not matter. Failures come
 * back as false or -1 with the reason in `why`.
 */
#include "motion/mpc_elements.h"

#include <star/pal.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "motion/text.h"

namespace motion {

namespace {

// Columns `first` to `last`, 1-based and inclusive, trimmed; empty when the
// line ends before them.
std::string columns(const std::string& line, std::size_t first, std::size_t last) {
  // substr throws when it starts past the end, so a short line is answered before it is cut. A
  // line that ends inside the field gives the part it has: columns 15-18 are offset 14, length 4,
  // clipped at the line's end.
  if (line.size() < first) return {};
  return trim(std::string_view(line).substr(first - 1, last - first + 1));
}

// Digits only: a sign, a point or an inner blank fails, and `value` is then left alone. The fields
// read here are at most eight columns wide, so strtol cannot overflow.
bool readWhole(const std::string& field, long& value) {
  if (field.empty()) return false;
  for (char c : field)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  value = std::strtol(field.c_str(), nullptr, 10);
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Upper case without blanks, for comparing designations as typed.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The name without the bytes of a UTF-8 character that column 158 cut
// in two (the MPC's columns count bytes).
std::string withoutCutCharacter(std::string s) {
  // Steps back over the continuation bytes (10xxxxxx) to the byte before them, whose high bits
  // tell how long the character should be. A name ending in a bare 0xC3 has 0 continuation bytes
  // where 1 is due, so that byte goes; 0xC3 0xA9 is whole and stays. The trim drops a blank the
  // cut may have laid bare.
  std::size_t lead = s.size();
  int continuation = 0;
  while (lead > 0 && continuation < 4 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == 0) return s;
  const unsigned char first = static_cast<unsigned char>(s[lead - 1]);
  const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (length > 1 && continuation < length - 1) s = trim(std::string_view(s).substr(0, lead - 1));
  return s;
}

bool isCometType(char c) { return c == 'P' || c == 'C' || c == 'D' || c == 'X' || c == 'I' || c == 'A'; }

// "12P", "0012P", "73P-B": a periodic number with its type, and a fragment.
bool readPeriodic(const std::string& text, long& number, char& type, std::string& fragment) {
  std::string s = squeezed(text);
  std::size_t i = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // Leading zeros count among the four digits and vanish in strtol, so "0012P" reads as 12. A
  // number without a letter after it is refused.
  if (i == 0 || i > 4 || i >= s.size()) return false;
  number = std::strtol(s.substr(0, i).c_str(), nullptr, 10);
  type = s[i];
  // Other type letters are refused, so "2023 A3" does not pass for a comet numbered 2023 of type
  // A.
  if (type != 'P' && type != 'D' && type != 'I') return false;
  // The fragment keeps its dash, "-B" for 73P-B. Anything else after the letter fails the whole
  // text: "12P/Pons-Brooks" is no periodic designation here. `number` and `type` are already
  // written by then, so they mean something only when the result is true.
  fragment = s.substr(i + 1);
  if (!fragment.empty() && fragment[0] != '-') return false;
  return number > 0;
}

// A column range, 1-based and inclusive as columns() takes it, with the words an error message
// uses for it.
struct Field {
  std::size_t first, last;
  const char* what;
};

constexpr Field kYear{15, 18, "perihelion year"}, kMonth{20, 21, "perihelion month"},
    kDay{23, 29, "perihelion day"}, kQ{31, 39, "q"}, kE{42, 49, "e"}, kPeri{52, 59, "argument of perihelion"},
    kNode{62, 69, "node"}, kIncl{72, 79, "inclination"}, kEpoch{82, 89, "epoch"}, kH{92, 95, "H"},
    kG{97, 100, "G"};

constexpr double kLeastQ = 1e-4, kMostQ = 1000.0, kMostE = 10.0;

std::string fieldName(const Field& f) {
  return "columns " + std::to_string(f.first) + "-" + std::to_string(f.last) + " (" + f.what + ")";
}

}  // namespace

std::string CometElements::designation() const {
  long number = 0;
  // "0012" with type P gives "12P". A blank or zero number falls through to the name.
  if (!trim(periodicNumber).empty() && readWhole(trim(periodicNumber), number) && number > 0) {
    // A numbered comet's fragment stays with its number: 73P-B.
    std::string d = std::to_string(number) + orbitType;
    long n;
    char t;
    std::string fragment;
    std::size_t slash = name.find('/');
    // The fragment stands only in the name, before the slash. It is taken only when the number
    // there is the one in columns 1-4, so a name that disagrees adds nothing.
    if (slash != std::string::npos && readPeriodic(name.substr(0, slash), n, t, fragment) && n == number)
      d += fragment;
    return d;
  }
  if (name.size() > 2 && isCometType(name[0]) && name[1] == '/') {
    std::size_t paren = name.find(" (");
    // "C/2023 A3 (Tsuchinshan-ATLAS)" gives "C/2023 A3"; without a " (" find returns npos and the
    // whole name is the designation.
    return trim(name.substr(0, paren));
  }
  return packed;
}

std::string CometElements::displayName() const { return name.empty() ? packed : name; }

double CometElements::perihelionMjd() const {
  double mjd = 0;
  int status = 0;
  // Day 1 of the month and the day's count after it: the MPC's day may carry
  // any fraction, and PAL checks whole calendar days only.
  palCaldj(perihelionYear, perihelionMonth, 1, &mjd, &status);
  // Day 1.0 is the start of the month, hence the minus one: day 27.75 adds 26.75 to the first's
  // date. Day 31.5 of a 30-day month simply runs on into the next.
  return mjd + (perihelionDay - 1.0);
}

bool parseCometLine(const std::string& raw, CometElements& out, std::string& why) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // Filled here and moved to `out` at the very end, so a broken line leaves the caller's elements
  // untouched.
  CometElements c;
  c.line = line;
  c.periodicNumber = line.substr(0, std::min<std::size_t>(4, line.size()));
  c.orbitType = line.size() >= 5 ? line[4] : ' ';
  c.packed = squeezed(line.substr(0, std::min<std::size_t>(12, line.size())));
  if (!isCometType(c.orbitType)) {
    why = "column 5 (orbit type) is not one of P, C, D, X, I, A";
    return false;
  }
  // The type letter checked above is already one character of this, so a single character means
  // the line has a type and no number or provisional designation.
  if (c.packed.size() < 2) {
    why = "no designation in columns 1-12";
    return false;
  }
  const std::string periodic = trim(c.periodicNumber);
  long number = 0;
  if (!periodic.empty() && !readWhole(periodic, number)) {
    why = "columns 1-4 (periodic number) are not a number";
    return false;
  }

  // value[i] belongs to fields[i], and the assignments after the loop read it by position: a field
  // added or moved must change in the array, both counts of 11 and those assignments together. A
  // blank epoch keeps its 0 from here.
  double value[11] = {};
  // Pointers, not copies, because the loop tells the epoch and the whole-number fields apart by
  // their addresses.
  const Field* fields[] = {&kYear, &kMonth, &kDay, &kQ, &kE, &kPeri, &kNode, &kIncl, &kEpoch, &kH, &kG};
  for (int i = 0; i < 11; ++i) {
    const Field& f = *fields[i];
    const std::string text = columns(line, f.first, f.last);
    if (&f == &kEpoch && text.empty()) continue;  // no epoch of osculation given
    if (text.empty()) {
      why = fieldName(f) + ": missing";
      return false;
    }
    // Year, month and epoch must be bare digits, so "2024.5" is refused as a year; the other
    // fields may carry a fraction.
    bool whole = &f == &kYear || &f == &kMonth || &f == &kEpoch;
    long n = 0;
    if (whole ? !readWhole(text, n) : !readWholeNumber(text, value[i])) {
      why = fieldName(f) + ": \"" + text + "\" is not a number";
      return false;
    }
    if (whole) value[i] = static_cast<double>(n);
  }
  c.perihelionYear = static_cast<int>(value[0]);
  c.perihelionMonth = static_cast<int>(value[1]);
  c.perihelionDay = value[2];
  c.q = value[3];
  c.e = value[4];
  c.argPerihelion = value[5];
  c.node = value[6];
  c.inclination = value[7];
  c.epoch = static_cast<long>(value[8]);
  c.magnitudeH = value[9];
  c.slopeG = value[10];
  if (c.perihelionMonth < 1 || c.perihelionMonth > 12) {
    why = fieldName(kMonth) + ": not a month 1-12";
    return false;
  }
  // The day is not held against the month's length, and 0 is allowed; perihelionMjd() counts on
  // from day 1, so such a day still gives a date.
  if (c.perihelionDay < 0 || c.perihelionDay >= 32) {
    why = fieldName(kDay) + ": not a day of the month";
    return false;
  }
  if (!(c.q > 0)) {
    why = fieldName(kQ) + ": the perihelion distance must be above 0";
    return false;
  }
  // Bounds wide of every comet known, and narrow enough that PAL's orbit
  // solution is not sent spinning: the Sun's radius is 0.00465 AU (the
  // Kreutz sungrazers pass at about 0.005), the farthest perihelia are some
  // 10-20 AU, the most eccentric orbit seen is 2I/Borisov's 3.36.
  if (c.q < kLeastQ || c.q > kMostQ) {
    why = fieldName(kQ) + ": " + columns(line, kQ.first, kQ.last) + " AU is no comet's perihelion distance (" +
          (c.q < kLeastQ ? "far below any sungrazer's; 0.0001 AU at the least" : "1000 AU at the most") + ")";
    return false;
  }
  if (c.e < 0) {
    why = fieldName(kE) + ": the eccentricity cannot be negative";
    return false;
  }
  if (c.e > kMostE) {
    why = fieldName(kE) + ": " + columns(line, kE.first, kE.last) + " is no comet's eccentricity (10 at the most)";
    return false;
  }
  // The three angles share one test, with both ends allowed: a node of 360 passes, an inclination
  // of 180.5 does not.
  const struct {
    const Field& field;
    double value, most;
  } angles[] = {{kPeri, c.argPerihelion, 360}, {kNode, c.node, 360}, {kIncl, c.inclination, 180}};
  for (const auto& a : angles)
    if (a.value < 0 || a.value > a.most) {
      why = fieldName(a.field) + ": not an angle of 0-" + std::to_string(static_cast<int>(a.most)) + " degrees";
      return false;
    }
  // A missing name is no error: displayName() and designation() then fall back on the packed form.
  c.name = withoutCutCharacter(columns(line, 103, 158));
  out = std::move(c);
  return true;
}

bool parseCometElements(const std::string& text, std::vector<CometElements>& out, std::string& why) {
  // On failure `out` holds the comets read before the broken line, so the result must be looked at
  // before the list is used.
  out.clear();
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines are skipped, so the number is the one an editor shows.
    ++number;
    if (trim(line).empty()) continue;
    CometElements c;
    std::string lineWhy;
    if (!parseCometLine(line, c, lineWhy)) {
      why = "line " + std::to_string(number) + ": " + lineWhy;
      return false;
    }
    c.lineNumber = number;
    out.push_back(std::move(c));
  }
  return true;
}

namespace {

bool matchesDesignation(const CometElements& c, const std::string& query) {
  long number = 0, own = 0;
  char type = 0;
  std::string fragment;
  if (readPeriodic(query, number, type, fragment)) {
    // A periodic number names that comet only; a fragment (73P-B) its piece.
    if (!readWhole(trim(c.periodicNumber), own) || own != number || c.orbitType != type) return false;
    // Without a fragment the number is enough, so "73P" matches 73P-B and 73P-C alike, and
    // selectComet asks which is meant. "73P-B" must equal the full designation.
    return fragment.empty() || squeezed(c.designation()) == std::to_string(number) + type + fragment;
  }
  const std::string q = squeezed(query);
  // Either form will do: "ck23a030" meets the packed one, "c/2023a3" the one from the name.
  return q == c.packed || q == squeezed(c.designation());
}

std::string candidates(const std::vector<CometElements>& comets, const std::vector<int>& which) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(which.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) {
    const CometElements& c = comets[static_cast<std::size_t>(which[i])];
    std::string d = c.designation();
    // Pads short designations to 12 characters so the names line up; longer ones are left whole.
    if (d.size() < 12) d.resize(12, ' ');
    list += "\n  " + d + " " + c.displayName();
  }
  // One format string: a short literal appended on its own is stored by
  // the compiler as immediates, " mor" then "e", which lintian's spelling
  // check reads as the word "mor".
  if (which.size() > shown) {
    char more[48];
    std::snprintf(more, sizeof more, "\n  ... and %zu more", which.size() - shown);
    list += more;
  }
  return list;
}

}  // namespace

int selectComet(const std::vector<CometElements>& comets, const std::string& rawQuery, std::string& why) {
  std::string note;
  return selectComet(comets, rawQuery, why, note);
}

namespace {

// When every one of `which` is the same comet (a file put together from
// two downloads): the first, and a note naming the lines of the others.
int firstOfOneComet(const std::vector<CometElements>& comets, const std::vector<int>& which, std::string& note) {
  // `which` must not be empty, as its front is the comet the others are held against. One
  // differing designation gives -1 and leaves `note` alone.
  const std::string designation = squeezed(comets[static_cast<std::size_t>(which.front())].designation());
  for (int i : which)
    if (squeezed(comets[static_cast<std::size_t>(i)].designation()) != designation) return -1;
  const CometElements& first = comets[static_cast<std::size_t>(which.front())];
  note = first.designation() + " is in the file " + std::to_string(which.size()) + " times (lines";
  for (std::size_t k = 0; k < which.size() && k < 10; ++k)
    note += (k ? ", " : " ") + std::to_string(comets[static_cast<std::size_t>(which[k])].lineNumber);
  if (which.size() > 10) note += ", ...";
  note += "): the elements of line " + std::to_string(first.lineNumber) + " are used";
  return which.front();
}

}  // namespace

int selectComet(const std::vector<CometElements>& comets, const std::string& rawQuery, std::string& why,
                std::string& note) {
  // Cleared first, so a note is there only when duplicates were settled in this call.
  note.clear();
  const std::string query = trim(rawQuery);
  std::vector<int> all;
  for (std::size_t i = 0; i < comets.size(); ++i) all.push_back(static_cast<int>(i));
  if (comets.empty()) {
    why = "no comets in the file";
    return -1;
  }
  if (query.empty()) {
    if (comets.size() == 1) return 0;
    // Several lines of one and the same comet need no choice from the operator; only differing
    // ones are listed.
    if (int first = firstOfOneComet(comets, all, note); first >= 0) return first;
    why = std::to_string(comets.size()) + " comets in the file; choose one with --object:" + candidates(comets, all);
    return -1;
  }
  std::vector<int> byDesignation, byName;
  for (std::size_t i = 0; i < comets.size(); ++i)
    if (matchesDesignation(comets[i], query)) byDesignation.push_back(static_cast<int>(i));
  const std::vector<int>* found = &byDesignation;
  // A query written as a designation ("2P", "C/2023 A") names that comet
  // or none: as a part of names it would find 12P or C/2023 A3 instead.
  long number;
  char type;
  std::string fragment;
  // The fragment and number read here are not used, only whether the query has that form. "C/"
  // alone is too short for a designation and is looked for in the names, as is "12P/Pons", which
  // readPeriodic refuses.
  const bool designationForm = readPeriodic(query, number, type, fragment) ||
                               (query.size() > 2 && isCometType(static_cast<char>(std::toupper(
                                                        static_cast<unsigned char>(query[0])))) &&
                                query[1] == '/');
  if (byDesignation.empty() && !designationForm) {
    const std::string part = lower(query);
    for (std::size_t i = 0; i < comets.size(); ++i)
      if (lower(comets[i].name).find(part) != std::string::npos) byName.push_back(static_cast<int>(i));
    found = &byName;
  }
  // The indexes in both lists point into `comets`, so the one hit is the answer as it stands.
  if (found->size() == 1) return found->front();
  // Tried before the error: the same comet on two lines gives the first of them and a note, while
  // "73P" with two fragments in the file goes on to the list of candidates.
  if (found->size() > 1)
    if (int first = firstOfOneComet(comets, *found, note); first >= 0) return first;
  if (found->empty()) {
    why = "no comet matches \"" + query + "\"" +
          (designationForm ? std::string(" by designation") : std::string(" by designation or by a part of its name"));
  } else {
    why = std::to_string(found->size()) + " comets match \"" + query + "\"; name one by its designation:" +
          candidates(comets, *found);
  }
  return -1;
}

}  // namespace motion
