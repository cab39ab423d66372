// MPC one-line comet elements: the real line and a periodic comet's into
// their fields, broken lines refused with the column named, and --object's
// choice among several comets.
#include "motion/mpc_elements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using motion::CometElements;

namespace {

const std::string kTsuchinshan =
    "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
    "C/2023 A3 (Tsuchinshan-ATLAS)";
const std::string kPonsBrooks =
    "0012P         2024 04 21.1340  0.781100  0.954626  198.9945  255.8561   74.1906  20240817   4.0  6.0  "
    "12P/Pons-Brooks";

// A line in the MPC's columns: `head` is columns 1-12, `name` from 103 on.
std::string cometLine(const std::string& head, const std::string& name) {
  std::string line = kPonsBrooks.substr(0, 102) + name;
  line.replace(0, 12, (head + "            ").substr(0, 12));
  return line;
}

TEST(CometElementsLine, TheRealLineIntoItsFields) {
  CometElements c;
  std::string why;
  ASSERT_TRUE(motion::parseCometLine(kTsuchinshan + "\r", c, why)) << why;
  EXPECT_EQ(c.periodicNumber, "    ");
  EXPECT_EQ(c.orbitType, 'C');
  EXPECT_EQ(c.packed, "CK23A030");
  EXPECT_EQ(c.perihelionYear, 2024);
  EXPECT_EQ(c.perihelionMonth, 9);
  EXPECT_DOUBLE_EQ(c.perihelionDay, 27.7426);
  EXPECT_DOUBLE_EQ(c.q, 0.391445);
  EXPECT_DOUBLE_EQ(c.e, 1.000117);
  EXPECT_DOUBLE_EQ(c.argPerihelion, 308.4920);
  EXPECT_DOUBLE_EQ(c.node, 21.5596);
  EXPECT_DOUBLE_EQ(c.inclination, 139.1110);
  EXPECT_EQ(c.epoch, 20241025);
  EXPECT_DOUBLE_EQ(c.magnitudeH, 4.5);
  EXPECT_DOUBLE_EQ(c.slopeG, 4.0);
  EXPECT_EQ(c.name, "C/2023 A3 (Tsuchinshan-ATLAS)");
  EXPECT_EQ(c.designation(), "C/2023 A3");
  EXPECT_EQ(c.line, kTsuchinshan);  // the line end is not part of it
  // 2024-09-27 is MJD 60580; T is 0.7426 of a day later.
  EXPECT_NEAR(c.perihelionMjd(), 60580.7426, 1e-9);
}

TEST(CometElementsLine, APeriodicCometIntoItsFields) {
  CometElements c;
  std::string why;
  ASSERT_TRUE(motion::parseCometLine(kPonsBrooks, c, why)) << why;
  EXPECT_EQ(c.periodicNumber, "0012");
  EXPECT_EQ(c.orbitType, 'P');
  EXPECT_EQ(c.packed, "0012P");
  EXPECT_EQ(c.perihelionMonth, 4);
  EXPECT_DOUBLE_EQ(c.perihelionDay, 21.1340);
  EXPECT_DOUBLE_EQ(c.q, 0.781100);
  EXPECT_DOUBLE_EQ(c.e, 0.954626);
  EXPECT_DOUBLE_EQ(c.inclination, 74.1906);
  EXPECT_EQ(c.name, "12P/Pons-Brooks");
  EXPECT_EQ(c.designation(), "12P");

  // No epoch of osculation (PANSTARRS' line leaves it blank) and a short name
  // that is the end of the line; a reference past column 158 is no part of it.
  const std::string panstarrs =
      "    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696            10.5  4.0  "
      "C/2015 A2 (PANSTARRS)";
  ASSERT_TRUE(motion::parseCometLine(panstarrs, c, why)) << why;
  EXPECT_EQ(c.epoch, 0);
  EXPECT_DOUBLE_EQ(c.e, 1.0);
  EXPECT_DOUBLE_EQ(c.perihelionDay, 1.8353);
  ASSERT_TRUE(motion::parseCometLine(cometLine("0012P", "12P/Pons-Brooks") + std::string(60, ' ') + "MPEC 2024-H99",
                                     c, why));
  EXPECT_EQ(c.name, "12P/Pons-Brooks");
}

// Column 158 ends the name; a UTF-8 character it cuts in two is left out
// whole, one that ends there is kept.
TEST(CometElementsLine, ANameCutInsideACharacterIsCutBeforeIt) {
  const std::string base = std::string(kPonsBrooks).substr(0, 102);
  const std::string filler(54, 'a');  // columns 103-156
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {filler + "\xC3\xA9", filler + "\xC3\xA9"},          // e-acute in 157-158
      {filler + "b\xC3\xA9", filler + "b"},                 // cut after its first byte
      {filler + "\xE2\x80\x93x", filler},                   // a dash cut after two of three
      {filler + " \xF0\x9F\x98\x80", filler},              // four bytes, two kept: the blank goes too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept.size());
    CometElements e;
    std::string why;
    ASSERT_TRUE(motion::parseCometLine(base + c.name, e, why)) << why;
    EXPECT_EQ(e.name, c.kept);
  }
}

TEST(CometElementsLine, BrokenLinesAreRefusedNamingTheColumns) {
  auto with = [](std::size_t column, const std::string& text) {
    std::string line = kTsuchinshan;
    line.replace(column - 1, text.size(), text);
    return line;
  };
  const struct {
    std::string line;
    const char* why;
  } cases[] = {
      {kTsuchinshan.substr(0, 60), "columns 62-69 (node): missing"},
      {kTsuchinshan.substr(0, 96), "columns 97-100 (G): missing"},
      {"", "column 5 (orbit type)"},
      {with(31, "         "), "columns 31-39 (q): missing"},
      {with(42, "1.00O117"), "columns 42-49 (e): \"1.00O117\" is not a number"},
      {with(15, "2O24"), "columns 15-18 (perihelion year)"},
      {with(20, "13"), "columns 20-21 (perihelion month): not a month"},
      {with(23, "27,7426"), "columns 23-29 (perihelion day)"},
      {with(52, "308.49.0"), "columns 52-59 (argument of perihelion)"},
      {with(72, "    nan "), "columns 72-79 (inclination)"},
      {with(82, "2024-10-"), "columns 82-89 (epoch)"},
      {with(92, "  ? "), "columns 92-95 (H)"},
      {with(31, " -0.39144"), "columns 31-39 (q): the perihelion distance must be above 0"},
      {with(42, "-1.00011"), "columns 42-49 (e): the eccentricity cannot be negative"},
      {with(5, "Q"), "column 5 (orbit type)"},
      {with(1, "12 4"), "columns 1-4 (periodic number)"},
      // Orbits no comet has, some of which send PAL's solution spinning.
      {with(31, "  1e-120 "), "columns 31-39 (q): 1e-120 AU is no comet's perihelion distance (far below any "
                              "sungrazer's"},
      {with(31, "0.0000999"), "columns 31-39 (q): 0.0000999 AU is no comet's"},
      {with(31, "   1001.0"), "columns 31-39 (q): 1001.0 AU is no comet's perihelion distance (1000 AU at the most)"},
      {with(42, "  10.001"), "columns 42-49 (e): 10.001 is no comet's eccentricity"},
      {with(72, "  180.01"), "columns 72-79 (inclination): not an angle of 0-180 degrees"},
      {with(62, "   -0.01"), "columns 62-69 (node): not an angle of 0-360 degrees"},
      {with(52, "  360.01"), "columns 52-59 (argument of perihelion): not an angle of 0-360 degrees"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CometElements e;
    std::string why;
    EXPECT_FALSE(motion::parseCometLine(c.line, e, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  std::vector<CometElements> all;
  std::string why;
  EXPECT_FALSE(motion::parseCometElements(kPonsBrooks + "\n\n" + with(42, " x") + "\n", all, why));
  EXPECT_EQ(why.rfind("line 3: columns 42-49 (e)", 0), 0u) << why;
  ASSERT_TRUE(motion::parseCometElements(kPonsBrooks + "\r\n\n" + kTsuchinshan, all, why)) << why;
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].lineNumber, 3);
}

TEST(CometSelection, ByDesignationFirstThenByAPartOfTheName) {
  std::vector<CometElements> comets;
  std::string why;
  const std::string text = kPonsBrooks + "\n" + cometLine("0112P", "112P/Urata-Niijima") + "\n" + kTsuchinshan +
                           "\n" + cometLine("0060P", "60P/Tsuchinshan") + "\n" +
                           cometLine("0062P", "62P/Tsuchinshan") + "\n" + cometLine("0046P", "46P/Wirtanen") + "\n" +
                           cometLine("    CK24A010", "C/2024 A1 (ATLAS)") + "\n" +
                           cometLine("    PK19L020", "P/2019 LD2 (ATLAS)") + "\n";
  ASSERT_TRUE(motion::parseCometElements(text, comets, why)) << why;
  const struct {
    const char* query;
    const char* name;  // the comet picked
  } picked[] = {
      {"12P", "12P/Pons-Brooks"},        {"12p", "12P/Pons-Brooks"},
      {"0012P", "12P/Pons-Brooks"},      {"112P", "112P/Urata-Niijima"},
      {"CK23A030", "C/2023 A3 (Tsuchinshan-ATLAS)"},
      {"C/2023 A3", "C/2023 A3 (Tsuchinshan-ATLAS)"},
      {"c/2023  a3", "C/2023 A3 (Tsuchinshan-ATLAS)"},
      {"P/2019 LD2", "P/2019 LD2 (ATLAS)"},
      {"Wirtanen", "46P/Wirtanen"},      {"pons-brooks", "12P/Pons-Brooks"},
      {"Tsuchinshan-ATLAS", "C/2023 A3 (Tsuchinshan-ATLAS)"},
  };
  for (const auto& c : picked) {
    SCOPED_TRACE(c.query);
    int i = motion::selectComet(comets, c.query, why);
    ASSERT_GE(i, 0) << why;
    EXPECT_EQ(comets[static_cast<std::size_t>(i)].name, c.name);
  }

  // "Tsuchinshan" is three comets: all listed with their designations.
  EXPECT_EQ(motion::selectComet(comets, "Tsuchinshan", why), -1);
  EXPECT_EQ(why,
            "3 comets match \"Tsuchinshan\"; name one by its designation:\n"
            "  C/2023 A3    C/2023 A3 (Tsuchinshan-ATLAS)\n"
            "  60P          60P/Tsuchinshan\n"
            "  62P          62P/Tsuchinshan");
  // "ATLAS" is a name part only (no designation starts so): three again.
  EXPECT_EQ(motion::selectComet(comets, "atlas", why), -1);
  EXPECT_NE(why.find("3 comets match"), std::string::npos);
  // 2P is not 12P, 112P or 62P, and C/2023 A no C/2023 A3.
  EXPECT_EQ(motion::selectComet(comets, "2P", why), -1);
  EXPECT_EQ(why, "no comet matches \"2P\" by designation");
  EXPECT_EQ(motion::selectComet(comets, "C/2023 A", why), -1);
  EXPECT_EQ(motion::selectComet(comets, "Kohoutek", why), -1);
  EXPECT_EQ(why, "no comet matches \"Kohoutek\" by designation or by a part of its name");
  EXPECT_EQ(motion::selectComet(comets, "", why), -1);  // several, and none chosen
  EXPECT_EQ(why.rfind("8 comets in the file; choose one with --object:\n  12P", 0), 0u) << why;

  // A file of one comet needs no --object.
  std::vector<CometElements> one(comets.begin() + 2, comets.begin() + 3);
  EXPECT_EQ(motion::selectComet(one, "", why), 0);
  EXPECT_EQ(motion::selectComet({}, "", why), -1);
  EXPECT_EQ(why, "no comets in the file");
}

// A file put together from two downloads holds a comet twice: any --object
// that names it (or none, with nothing else in the file) takes the first,
// with a note; two comets still need a choice.
TEST(CometSelection, TheSameCometTwiceTakesTheFirstWithANote) {
  std::vector<CometElements> comets;
  std::string why, note;
  std::string later = kTsuchinshan;
  later.replace(14, 4, "2025");  // other elements of the same comet
  ASSERT_TRUE(motion::parseCometElements(kTsuchinshan + "\n" + kPonsBrooks + "\n" + later + "\n", comets, why)) << why;
  for (const char* query : {"C/2023 A3", "CK23A030", "Tsuchinshan"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(motion::selectComet(comets, query, why, note), 0) << why;
    EXPECT_EQ(note, "C/2023 A3 is in the file 2 times (lines 1, 3): the elements of line 1 are used");
  }
  EXPECT_EQ(motion::selectComet(comets, "12P", why, note), 1);
  EXPECT_EQ(note, "");
  EXPECT_EQ(motion::selectComet(comets, "", why, note), -1);
  EXPECT_EQ(why.rfind("3 comets in the file; choose one with --object:", 0), 0u) << why;
  comets.erase(comets.begin() + 1);
  EXPECT_EQ(motion::selectComet(comets, "", why, note), 0) << why;
  EXPECT_NE(note.find("lines 1, 3"), std::string::npos) << note;
}

TEST(CometSelection, ListsTenCandidatesAtMost) {
  std::vector<CometElements> comets;
  std::string why, text;
  for (int i = 1; i <= 14; ++i) {
    // Built by appending: GCC 12 at -O3 takes "0" + std::to_string() for an
    // overlapping copy (-Wrestrict) and a Release build with -Werror stops.
    const std::string number = std::to_string(100 + i);
    std::string packed = "0";
    packed += number;
    packed += "P";
    text += cometLine(packed, number + "P/LINEAR") + "\n";
  }
  ASSERT_TRUE(motion::parseCometElements(text, comets, why)) << why;
  EXPECT_EQ(motion::selectComet(comets, "linear", why), -1);
  EXPECT_NE(why.find("14 comets match \"linear\""), std::string::npos);
  EXPECT_NE(why.find("110P/LINEAR\n  ... and 4 more"), std::string::npos) << why;
  EXPECT_EQ(why.find("111P"), std::string::npos);
}

}  // namespace
