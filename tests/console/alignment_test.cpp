// A, the alignment check: its verdicts and its traffic with the camera.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/console/console_rig.h"

using console_testing::ConsoleRig;
using console_testing::LoggedPacket;
using console_testing::Packet;

namespace {

// The camera shows `start` as its brightest pixel until that has been read
// once, `result` from then on.
void showMaxPixels(ConsoleRig& r, guider::StarPoint start, guider::StarPoint result) {
  r.camera.setMaxPixel(start.value, start.x, start.y);
  r.camera.afterPacket = [&r, result](const Packet& p) {
    if (p.kind == Packet::Kind::kRead && p.address == guider::kMaxPixel)
      r.camera.setMaxPixel(result.value, result.x, result.y);
  };
}

// A packet in a few characters: R1.49/3 is a read of 3 bytes at bank 1
// 0x49, W1.2F=07F401 a write of those bytes.
std::string token(const Packet& p) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%c%d.%02X", p.kind == Packet::Kind::kRead ? 'R' : 'W',
                        p.bank, p.address);
  if (p.kind == Packet::Kind::kRead) {
    std::snprintf(buf + n, sizeof buf - n, "/%d", p.count);
  } else {
    std::string s = "=";
    for (std::uint8_t b : p.data) {
      char h[4];
      std::snprintf(h, sizeof h, "%02X", b);
      s += h;
    }
    std::snprintf(buf + n, sizeof buf - n, "%s", s.c_str());
  }
  return buf;
}

}  // namespace

// The turn is the one the angle line gives: by the sign of dx for a star
// that went toward smaller y, the other way for one that went toward larger y.
TEST(Alignment, VerdictFromTheShiftInXAndTheWayTheStarWent) {
  struct Case {
    guider::StarPoint start, result;
    const char* verdict;
  };
  const Case cases[] = {
      {{96, 82, 200}, {96, 60, 200}, "Yeah.. Looks Aligned.. dx:0.  dy:22.\n\n"},
      {{120, 82, 200}, {110, 70, 200}, " Move Counter CW.  dx:10.  dy:12.\n\n"},
      {{120, 82, 200}, {110, 90, 200}, "  Move CW.  dx:10.  dy:-8.\n\n"},
      {{10, 82, 200}, {250, 82, 200}, "  Move CW.  dx:-240.  dy:0.\n\n"},
      {{0, 0, 200}, {191, 164, 200}, " Move Counter CW.  dx:-191.  dy:-164.\n\n"},
      {{96, 60, 200}, {90, 82, 200}, "  Move CW.  dx:6.  dy:-22.\n\n"},
      {{191, 164, 200}, {0, 0, 200}, " Move Counter CW.  dx:191.  dy:164.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    ConsoleRig r;
    showMaxPixels(r, c.start, c.result);
    console::checkAlignment(*r.guider);
    // The verdict follows the second reading; the angle's lines follow it.
    std::string out = r.rig.out();
    std::size_t at = out.find("Result Values...\n");
    ASSERT_NE(at, std::string::npos);
    at = out.find("\n\n", at);  // the end of the second reading
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(at + 2, std::string(c.verdict).size()), c.verdict);
  }
}

TEST(Alignment, TheWholeReport) {
  ConsoleRig r;
  showMaxPixels(r, {96, 82, 200}, {96, 60, 200});
  console::checkAlignment(*r.guider);
  EXPECT_EQ(r.rig.out(),
            "Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\n"
            "Starting Values...\n"
            "MaxPixel (Real): Value:200  X:96  Y:82\n"
            "MaxPixel (Perc): Value:78  X:50  Y:50\n\n"
            "Result Values...\n"
            "MaxPixel (Real): Value:200  X:96  Y:60\n"
            "MaxPixel (Perc): Value:78  X:50  Y:36\n\n"
            "Yeah.. Looks Aligned.. dx:0.  dy:22.\n\n"
            "Declination axis 0.0° ± 2.7° from the chip's y axis: square within the readings\n"
            "The star went toward smaller y: orientation 1 or 2, if the relay moves north.\n"
            "(A declination move cannot tell whether the picture is mirrored.)\n");
  // The second reading stays in the record; the reference position is untouched.
  EXPECT_EQ(r.guider->currentStar.y, 60);
  EXPECT_EQ(r.camera.guideStarWrites().size(), 0u);
  EXPECT_EQ(r.state.homePosition.x, 50);
}

TEST(Alignment, TrafficInOrder) {
  ConsoleRig r;
  showMaxPixels(r, {96, 82, 200}, {96, 60, 200});
  console::checkAlignment(*r.guider);

  // Runs of the same packet collapse to one token with a count.
  struct Run {
    std::string token;
    std::size_t first, count;
  };
  std::vector<Run> runs;
  const std::vector<LoggedPacket>& log = r.camera.log;
  for (std::size_t i = 0; i < log.size(); ++i) {
    std::string t = token(log[i].packet);
    if (!runs.empty() && runs.back().token == t) {
      ++runs.back().count;
    } else {
      runs.push_back({t, i, 1});
    }
  }
  std::vector<std::string> tokens;
  for (const Run& run : runs) tokens.push_back(run.token);
  // Out: the move's duration 500 hundredths (F4 01), direction 3 and the
  // busy bit; the polls; bit 7 set on what the camera holds once the move
  // ended (03). Back: direction 2 (0x83 & 0xFC | 2 | 4 = 86).
  // The last poll of the first move is also the read of the control byte
  // for bit 7.
  ASSERT_EQ(tokens,
            (std::vector<std::string>{"R1.49/3", "R1.2F/3", "W1.2F=07F401", "R1.2F/1", "W1.2F=83",
                                      "R1.49/3", "R1.2F/3", "W1.2F=86F401", "R1.2F/1"}));
  const Run& outPolls = runs[3];
  const Run& backPolls = runs[8];
  EXPECT_GT(outPolls.count, 2u);
  EXPECT_GT(backPolls.count, 1u);
  auto at = [&](std::size_t i) { return log[i].t; };
  // The polls go on until the camera reports the 5-second move ended.
  EXPECT_GE(at(outPolls.first + outPolls.count - 2), at(runs[2].first) + 5.0);
  EXPECT_LT(at(outPolls.first + outPolls.count - 3), at(runs[2].first) + 5.0);
  EXPECT_GE(at(backPolls.first + backPolls.count - 1), at(runs[7].first) + 5.0);
  EXPECT_LT(at(backPolls.first + backPolls.count - 2), at(runs[7].first) + 5.0);
  // 5 s after bit 7, the second reading; 1 s after it, the move back.
  EXPECT_NEAR(at(runs[5].first) - at(runs[4].first), 5.0, 0.05);
  EXPECT_NEAR(at(runs[6].first) - at(runs[5].first), 1.0, 0.05);
}

// Zeros from a camera that did not answer, or a star that was never moved,
// are no measurement: no verdict is given. A move that was started is
// undone (the move back above all); one that could not be started, its
// control byte not read, has nothing to undo, and nothing is written.
TEST(Alignment, NoVerdictWithoutBothReadingsAndBothMoves) {
  auto relayWrites = [](const ConsoleRig& r) {
    int moves = 0;
    for (const auto& l : r.camera.log)
      if (l.packet.kind == Packet::Kind::kWrite && l.packet.address == guider::kControlByte) ++moves;
    return moves;
  };
  {
    SCOPED_TRACE("silent camera");
    ConsoleRig r;
    r.camera.silent = true;
    console::checkAlignment(*r.guider);
    EXPECT_EQ(r.rig.out(),
              "Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\n"
              "Starting Values...\n"
              "camera not answering\n"
              "control byte not read: relay not moved\n"
              "Result Values...\n"
              "camera not answering\n"
              "No verdict: the camera did not report the star's position.\n\n");
    EXPECT_EQ(relayWrites(r), 0);
  }
  {
    SCOPED_TRACE("control byte not read");
    ConsoleRig r;
    // The brightest pixel comes, first where the star is, then where it
    // would be; every write is taken; the control byte never comes.
    int pixelReads = 0;
    r.camera.answerInstead = [&pixelReads](const Packet& p) -> std::vector<std::uint8_t> {
      if (p.kind == Packet::Kind::kWrite) return guider::encodeAcknowledge();
      if (p.address == guider::kMaxPixel)
        return guider::encodeReadReply({200, 96, static_cast<std::uint8_t>(pixelReads++ ? 72 : 82)});
      return {};
    };
    console::checkAlignment(*r.guider);
    const std::string out = r.rig.out();
    EXPECT_NE(out.find("Starting Values...\nMaxPixel"), std::string::npos) << out;
    EXPECT_NE(out.find("control byte not read: relay not moved\n"), std::string::npos) << out;
    const std::string tail = "No verdict: the declination move was not made.\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(relayWrites(r), 0);
    r.camera.answerInstead = nullptr;
  }
  {
    SCOPED_TRACE("moves that never report their end");
    ConsoleRig r;
    showMaxPixels(r, {96, 82, 200}, {96, 82, 200});
    r.camera.endsRelayMoves = false;
    console::checkAlignment(*r.guider);
    const std::string out = r.rig.out();
    EXPECT_EQ(out.find("Yeah.."), std::string::npos) << out;
    const std::string tail = "timeout on relay\nNo verdict: the camera did not report the end of the declination move.\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The move back was still made.
    int moves = 0;
    for (const auto& l : r.camera.log)
      if (l.packet.kind == Packet::Kind::kWrite && l.packet.address == guider::kControlByte &&
          l.packet.data.size() == 3)
        ++moves;
    EXPECT_EQ(moves, 2);
  }
}

TEST(Alignment, TheAngleAndTheOrientationAfterTheVerdict) {
  struct Case {
    const char* what;
    guider::StarPoint start, result;
    std::int16_t configured;
    const char* lines;  // everything after the verdict
  };
  const Case cases[] = {
      {"one pixel over ten: the angle and what it may be",
       {96, 82, 200}, {97, 72, 200}, 1,
       "Declination axis 5.7° ± 6.8° from the chip's y axis: turn the camera CW about 6°\n"
       "(it may be square already: the angle is within what a 10-pixel move resolves)\n"
       "The star went toward smaller y: orientation 1 or 2, if the relay moves north.\n"
       "(A declination move cannot tell whether the picture is mirrored.)\n"},
      {"clearly turned Counter CW, guider.cfg saying a mounting the move does not fit",
       {96, 82, 200}, {92, 62, 200}, 3,
       "Declination axis -11.3° ± 3.4° from the chip's y axis:\n"
       "turn the camera Counter CW about 11°\n"
       "The star went toward smaller y: orientation 1 or 2, if the relay moves north.\n"
       "(A declination move cannot tell whether the picture is mirrored.)\n"
       "WARNING: guider.cfg has orientation 3, which the move does not fit:\n"
       "check the relay's wiring, or a meridian flip.\n"},
      {"toward larger y: the verdict's turn is the angle's",
       {96, 72, 200}, {98, 82, 200}, 4,
       "Declination axis -11.3° ± 7.1° from the chip's y axis:\n"
       "turn the camera Counter CW about 11°\n"
       "The star went toward larger y: orientation 3 or 4, if the relay moves north.\n"
       "(A declination move cannot tell whether the picture is mirrored.)\n"},
      {"along x: an angle, but nothing said of the orientation",
       {96, 82, 200}, {106, 83, 200}, 1,
       "Declination axis -84.3° ± 6.8° from the chip's y axis:\n"
       "turn the camera Counter CW about 84°\n"},
      {"no orientation in guider.cfg to compare",
       {96, 82, 200}, {96, 72, 200}, 0,
       "Declination axis 0.0° ± 6.3° from the chip's y axis: square within the readings\n"
       "The star went toward smaller y: orientation 1 or 2, if the relay moves north.\n"
       "(A declination move cannot tell whether the picture is mirrored.)\n"
       "guider.cfg gives no orientation 1-4 to compare.\n"},
      {"a pixel is too little", {96, 82, 200}, {97, 81, 200}, 1,
       "The star moved by a pixel: too little to measure the declination axis.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRig r;
    r.guider->orientation = c.configured;
    showMaxPixels(r, c.start, c.result);
    console::checkAlignment(*r.guider);
    std::string out = r.rig.out();
    std::size_t verdict = out.find("dy:");
    ASSERT_NE(verdict, std::string::npos);
    EXPECT_EQ(out.substr(out.find("\n\n", verdict) + 2), c.lines);
  }
}
