// Comet orbits in the Minor Planet Center's one-line format, the
// CometEls.txt file observers download (one comet a line):
//
//   columns  what
//     1-4    periodic number (0012), blank for none
//     5      orbit type: P, C, D, X, I, A
//     6-12   provisional designation, packed (K23A030), blank for most numbered comets
//    15-18   perihelion time T: year   } TT
//    20-21                      month  }
//    23-29                      day, with its fraction
//    31-39   perihelion distance q, AU
//    42-49   eccentricity e (1 parabola, above 1 hyperbola)
//    52-59   argument of perihelion, degrees  } J2000 ecliptic and equinox
//    62-69   longitude of the ascending node  }
//    72-79   inclination                      }
//    82-89   epoch of osculation YYYYMMDD (may be blank)
//    92-95   H, 97-100 G (magnitude parameters)
//   103-158  name, "C/2023 A3 (Tsuchinshan-ATLAS)", "12P/Pons-Brooks"
//
// A line is broken when one of the numbers in columns 15-100 is missing or
// does not read as a number; the name may be short, and the line may end
// anywhere after it (the MPC puts a reference past column 158).
#pragma once

#include <string>
#include <vector>

namespace motion {

struct CometElements {
  std::string periodicNumber;  // columns 1-4 as written, "0012"; blank: none
  char orbitType = ' ';
  std::string packed;          // columns 1-12 without blanks: "CK23A030", "0012P"
  int perihelionYear = 0, perihelionMonth = 0;
  double perihelionDay = 0;    // with its fraction, TT
  double q = 0;                // AU
  double e = 0;
  double argPerihelion = 0, node = 0, inclination = 0;  // degrees
  long epoch = 0;              // YYYYMMDD; 0 when blank
  double magnitudeH = 0, slopeG = 0;
  std::string name;            // columns 103-158, trimmed
  std::string line;            // the line as read (without its line end)
  int lineNumber = 0;

  // "12P" for a numbered comet, the designation at the start of the name
  // ("C/2023 A3") otherwise, or the packed one when the name has none.
  std::string designation() const;
  // The name, or the packed designation for a line without one.
  std::string displayName() const;
  // T as a Modified Julian Date (TT).
  double perihelionMjd() const;
};

// One line into `out`. False with `why` ("columns 31-39 (q): not a number")
// for a broken one.
bool parseCometLine(const std::string& line, CometElements& out, std::string& why);

// Every line of a CometEls-like text (blank lines skipped). False with
// `why` naming the first broken line ("line 12: ...").
bool parseCometElements(const std::string& text, std::vector<CometElements>& out, std::string& why);

// Picks the comet `query` names (see --object): first by designation (a
// periodic number, "12P" being 12P and never 112P; the packed designation;
// the designation at the start of the name), and only when none matches
// that way by a case-insensitive part of the name. An empty query picks
// the only comet of a one-comet list. Returns its index, or -1 with `why`
// saying what matched (up to ten candidates, one a line, with their
// designations) or that nothing did.
int selectComet(const std::vector<CometElements>& comets, const std::string& query, std::string& why);
// The same, and when the file holds the chosen comet more than once (by its
// designation): the first, with `note` saying so (empty otherwise).
int selectComet(const std::vector<CometElements>& comets, const std::string& query, std::string& why,
                std::string& note);

}  // namespace motion
