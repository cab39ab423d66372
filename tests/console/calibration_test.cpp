// K, the calibration: the fit on moves made up to order, then the whole
// program against the simulated camera, judged by what the camera was set
// to, and the ways a calibration ends with nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/calibration.h"
#include "console/console.h"
#include "guider/st4_wire.h"
#include "st4sim/sky.h"
#include "tests/console/console_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using console::CalibrationMove;
using console::fitCalibration;
using st4sim::SimConfig;
using testing_support::Rig;

namespace {

// The four moves as the simulated camera makes them: the stars drift along
// the relay's direction for orientation `code` (mirrors (sx, sy)), turned
// Counter CW by `angle`, at `rate` pixels a second; each move `seconds`
// long in pieces of `piece` seconds, read to whole pixels after each.
std::vector<CalibrationMove> movesFor(double angle, int code, double rate, double seconds, double piece = 5.0,
                                       double x0 = 96.3, double y0 = 81.8, bool wholePixels = true) {
  auto read = [wholePixels](double v) { return wholePixels ? std::round(v) : v; };
  const double sx = (code == 2 || code == 4) ? 1 : -1, sy = code >= 3 ? 1 : -1;
  const double r = angle * M_PI / 180.0;
  std::vector<CalibrationMove> moves;
  double x = x0, y = y0;
  const struct {
    int direction;
    double ux, uy;
  } legs[] = {{console::kRelayNorth, 0, sy},
              {console::kRelaySouth, 0, -sy},
              {console::kRelayWest, -sx, 0},
              {console::kRelayEast, sx, 0}};
  for (const auto& leg : legs) {
    const double vx = (leg.ux * std::cos(r) - leg.uy * std::sin(r)) * rate;
    const double vy = (leg.ux * std::sin(r) + leg.uy * std::cos(r)) * rate;
    CalibrationMove m;
    m.direction = leg.direction;
    double t = 0;
    m.readings.push_back({0.0, read(x), read(y)});
    while (t < seconds - 1e-9) {
      const double dt = std::min(piece, seconds - t);
      t += dt;
      x += vx * dt, y += vy * dt;
      m.readings.push_back({t, read(x), read(y)});
    }
    moves.push_back(m);
  }
  return moves;
}

TEST(CalibrationFit, AnglesCodesAndRateFromMovesReadToWholePixels) {
  // The step of 2.5 is exact in binary, so the inner loop does reach 30: 25 angles for each of the
  // four codes.
  for (int code = 1; code <= 4; ++code)
    for (double angle = -30; angle <= 30; angle += 2.5) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", code " << code);
      const console::CalibrationFit fit = fitCalibration(movesFor(angle, code, 2.0, 28.0));
      ASSERT_TRUE(fit.valid);
      EXPECT_EQ(fit.orientation, code);
      // Half a pixel across a 56-pixel move is about 0.5 degrees, which is where this tolerance
      // stands.
      EXPECT_NEAR(fit.angle, angle, 0.5);
      EXPECT_NEAR(fit.pixelsPerSecond, 2.0, 0.1);
      // What half-pixel readings allow on 56-pixel moves: a few tenths.
      EXPECT_GT(fit.angleSpread, 0.05);
      EXPECT_LT(fit.angleSpread, 0.5);
      EXPECT_LT(fit.residual, 1.5);
    }
}

TEST(CalibrationFit, WholePixelReadingsAreWhereTheErrorComesFrom) {
  // The moves K makes at 1000 mm (2 px/s, 5-px pieces, 30 s: 60 px), the
  // camera turned 15 degrees, code 2, the star starting at fractions of a
  // pixel. Read to whole pixels, the angle wanders with where the star
  // starts; read where the star is (a centroid), the fit and the timing
  // leave nothing of note. The fit's own ± follows the readings.
  double wholeWorst = 0, exactWorst = 0;
  for (double fx : {0.0, 0.25, 0.5, 0.75})
    for (double fy : {0.0, 0.25, 0.5, 0.75}) {
      SCOPED_TRACE(testing::Message() << "start +" << fx << ", +" << fy);
      const console::CalibrationFit whole = fitCalibration(movesFor(15, 2, 2.0, 30.0, 2.5, 96 + fx, 82 + fy));
      const console::CalibrationFit exact =
          fitCalibration(movesFor(15, 2, 2.0, 30.0, 2.5, 96 + fx, 82 + fy, false), -1);
      ASSERT_TRUE(whole.valid && exact.valid);
      wholeWorst = std::max(wholeWorst, std::fabs(whole.angle - 15));
      exactWorst = std::max(exactWorst, std::fabs(exact.angle - 15));
      EXPECT_LT(exact.angleSpread, 1e-6);
      EXPECT_GT(whole.angleSpread, std::fabs(whole.angle - 15) / 3);
    }
  EXPECT_GT(wholeWorst, 0.15);
  EXPECT_LT(exactWorst, 1e-6);
}

TEST(CalibrationFit, TheAngleStaysWithinAQuarterTurnOfTheYAxis) {
  // Turned past 90 degrees, a parity's other code says the same with the
  // angle folded back: 1 at 120 degrees is 4 at -60.
  struct Case {
    double turned;
    int code;
    double angle;
    int found;
  };
  // Changing both mirrors is the same as half a turn, so 1 pairs with 4 and 2 with 3 while the
  // angle shifts by 180: 120 - 180 = -60, -150 + 180 = 30. For code 1 at 120 degrees and code 4 at
  // -60, north is (0.87, 0.5) and west (-0.5, 0.87) both times.
  for (Case c : {Case{120, 1, -60, 4}, Case{-150, 2, 30, 3}, Case{170, 3, -10, 2}, Case{95, 4, -85, 1}}) {
    SCOPED_TRACE(c.turned);
    const console::CalibrationFit fit = fitCalibration(movesFor(c.turned, c.code, 1.5, 30.0));
    ASSERT_TRUE(fit.valid);
    EXPECT_EQ(fit.orientation, c.found);
    // The moves are shorter here, 1.5 * 30 = 45 pixels, where half a pixel is already 0.64
    // degrees.
    EXPECT_NEAR(fit.angle, c.angle, 0.7);
  }
}

TEST(CalibrationFit, MovesThatTellNothingGiveNoFit) {
  EXPECT_FALSE(fitCalibration({}).valid);
  // From here each case takes a good set of four 40-pixel moves and spoils one thing in it, so a
  // rejection can be traced to that one thing.
  std::vector<CalibrationMove> oneReading = movesFor(0, 1, 2.0, 20.0);
  // The move south keeps only its starting reading, which shows no displacement.
  oneReading[1].readings.resize(1);
  EXPECT_FALSE(fitCalibration(oneReading).valid);
  std::vector<CalibrationMove> noTime = movesFor(0, 1, 2.0, 20.0);
  // The stars still move, but with every reading at time 0 no speed can be derived.
  for (CalibrationMove& m : noTime)
    for (console::CalibrationReading& r : m.readings) r.seconds = 0;
  EXPECT_FALSE(fitCalibration(noTime).valid);
  std::vector<CalibrationMove> badCode = movesFor(0, 1, 2.0, 20.0);
  badCode[2].direction = 7;
  EXPECT_FALSE(fitCalibration(badCode).valid);
  // At rate 0 the readings of a move all agree, so there is no direction to take an angle from.
  std::vector<CalibrationMove> still = movesFor(0, 1, 0.0, 20.0);
  EXPECT_FALSE(fitCalibration(still).valid);
}

// ---- the whole program on the simulated camera ---------------------------------

class Calibrate : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes guider.cfg when
  // the directory could not be entered.
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  void writeConfig(const std::string& text) { ASSERT_TRUE(dir_.write("guider.cfg", text)); }
  std::string config() const { return dir_.read("guider.cfg"); }
  testing_support::TempDir dir_{"calibrate"};
};

// count is how many of the four numbers were read: a file with only focal length and code gives 2,
// a saved calibration 4.
struct Saved {
  int focal = 0, code = 0;
  double rate = 0, angle = 0;
  int count = 0;
};

// Reading starts after the first newline because the title may hold digits of its own, as in "my
// guide scope, 500 mm". Without a newline count stays 0, and the callers' check for 4 fails.
Saved numbersLine(const std::string& file) {
  Saved s;
  const std::size_t at = file.find('\n');
  if (at != std::string::npos)
    s.count = std::sscanf(file.c_str() + at + 1, "%d %d %lf %lf", &s.focal, &s.code, &s.rate, &s.angle);
  return s;
}

// K at 5 s, `answer` at 600 s (long after the moves), then `after`.
std::string calibrateOnSky(const SimConfig& sim, const std::string& answer, const std::string& after = "q") {
  Rig rig(sim);
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(600.0, answer);
  rig.keys().typeAt(601.0, after);
  testing_support::runProgram();
  return rig.out();
}

TEST_F(Calibrate, TurnedCamerasAndEveryCodeOnTheSimulatedSky) {
  for (int code = 1; code <= 4; ++code)
    for (double rotation = -30; rotation <= 30; rotation += 2.5) {
      SCOPED_TRACE(testing::Message() << "--sim-rotation " << rotation << " --sim-orientation " << code);
      // Written anew for every case, because the save replaces the numbers. The code starts as 1,
      // so a saved 2, 3 or 4 must come from the measurement.
      writeConfig("guide scope\n500 1\n");
      SimConfig sim;
      sim.rotation = rotation;
      sim.orientation = code;
      const std::string out = calibrateOnSky(sim, "y");
      ASSERT_NE(out.find("Save in guider.cfg? (y/n) y\nSaved: "), std::string::npos) << out;
      const Saved s = numbersLine(config());
      ASSERT_EQ(s.count, 4) << config();
      EXPECT_EQ(s.focal, 500);
      EXPECT_EQ(s.code, code);
      EXPECT_NEAR(s.angle, rotation, 0.5);
      // 2 pixels a second at 3034 / 500 "/pixel.
      EXPECT_NEAR(s.rate, sim.guideRate * 3034.0 / 500, 0.05 * sim.guideRate * 3034.0 / 500);
      // rfind with position 0 looks only at the start of the text, so this asks whether the file
      // begins with the title.
      EXPECT_EQ(config().rfind("guide scope\n", 0), 0u) << "the title line kept";
    }
}

// The table the calibration is held to: focal lengths from 200 to 2032 mm,
// every code, the camera turned -45 to +45 degrees, a mount 0.3 to 3 times
// as fast as guider.cfg says, the star starting at fractions of a pixel.
// Judged from the simulated camera's truth: its rotation, code and rate.
// One test for each focal length, so that they run side by side.
class CalibrateAtFocalLength : public Calibrate, public ::testing::WithParamInterface<int> {};

TEST_P(CalibrateAtFocalLength, TheAngleWithinPoint15DegreesEveryCodeAngleAndGuideRate) {
  struct Mount {
    const char* rateText;  // guider.cfg's third number, "" for none (7.5"/s taken)
    double fileRate;       // what guider.cfg's rate is taken as
    double factor;         // the mount against it
  };
  const Mount mounts[] = {{"", 7.5, 0.3}, {" 7.5", 7.5, 1.0}, {" 4", 4.0, 3.0}, {" 15", 15.0, 0.5}};
  const double angles[] = {-45, -25, -7.3, 0, 15, 33.3, 45};
  const double fractions[][2] = {{0.0, 0.0}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 0.25}};
  const int focal = GetParam();
  int n = 0;
  for (int code = 1; code <= 4; ++code)
    for (double angle : angles)
      for (const Mount& mount : mounts) {
        const double* fraction = fractions[n++ % 4];
        SCOPED_TRACE(testing::Message() << focal << " mm, code " << code << ", turned " << angle << ", mount "
                                        << mount.factor << " x " << mount.fileRate << "\"/s, star at +"
                                        << fraction[0] << ", +" << fraction[1]);
        writeConfig("guide scope\n" + std::to_string(focal) + " 1" + mount.rateText + "\n");
        SimConfig sim;
        sim.rotation = angle;
        sim.orientation = code;
        sim.scale = 3034.0 / focal;
        const double trueRate = mount.factor * mount.fileRate;  // "/s
        sim.guideRate = trueRate / sim.scale;
        sim.starX = 96.0 + fraction[0];
        sim.starY = 82.0 + fraction[1];
        Rig rig(sim);
        rig.keys().typeAt(5.0, "k");
        rig.keys().typeAt(6000.0, "y");
        rig.keys().typeAt(6001.0, "q");
        testing_support::runProgram();
        ASSERT_NE(rig.out().find("Save in guider.cfg? (y/n) y\nSaved: "), std::string::npos) << rig.out();
        const Saved s = numbersLine(config());
        ASSERT_EQ(s.count, 4) << config();
        EXPECT_EQ(s.code, code);
        EXPECT_NEAR(s.angle, angle, 0.15) << rig.out();
        EXPECT_NEAR(s.rate, trueRate, 0.03 * trueRate) << rig.out();
      }
}

INSTANTIATE_TEST_SUITE_P(FocalLengths, CalibrateAtFocalLength, ::testing::Values(200, 500, 1000, 2032));

TEST_F(Calibrate, TheDoneCasesAndTheSessionHoldingTheValues) {
  struct Case {
    double rotation;
    int code;
  };
  for (Case c : {Case{12, 3}, Case{-20, 2}}) {
    SCOPED_TRACE(c.rotation);
    writeConfig("my guide scope, 500 mm\n500 1\n");
    SimConfig sim;
    sim.rotation = c.rotation;
    sim.orientation = c.code;
    Rig rig(sim);
    rig.keys().typeAt(5.0, "k");
    rig.keys().typeAt(600.0, "y");
    // The next run steps with the code K found, not guider.cfg's old one.
    rig.keys().typeAt(601.0, "l6.5 235\nz");
    rig.keys().typeAt(660.0, "q");
    st4sim::Sky& sky = rig.sim().camera().sky();
    st4sim::ChipPoint star, reference;
    rig.clock().at(599.0, [&] {
      star = sky.guideStar();
      reference = sky.reference();
    });
    testing_support::runProgram();
    const Saved s = numbersLine(config());
    ASSERT_EQ(s.count, 4) << config();
    EXPECT_EQ(s.focal, 500);
    EXPECT_EQ(s.code, c.code);
    EXPECT_NEAR(s.angle, c.rotation, 0.5);
    EXPECT_NEAR(s.rate, 12.14, 0.6);
    EXPECT_NE(rig.out().find("Config: GuideFl(mm):500. ST-4 Orientation:" + std::to_string(c.code)),
              std::string::npos);
    // Star and reference back where they were.
    EXPECT_EQ(reference.x, 96.0);
    EXPECT_EQ(reference.y, 82.0);
    EXPECT_NEAR(star.x, 96.0, 0.5);
    EXPECT_NEAR(star.y, 82.0, 0.5);
  }
}

// Every line fits the screen (° and ± take two bytes, one column).
void expectEveryLineFits(const std::string& out) {
  std::size_t begin = 0;
  while (begin < out.size()) {
    std::size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(begin, end - begin);
    std::size_t columns = 0;
    for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
    begin = end + 1;
  }
}

TEST_F(Calibrate, TheResultBesideWhatGuiderCfgSays) {
  writeConfig("guide scope\n500 3 12.14 12\n");
  SimConfig sim;
  sim.rotation = 12;
  sim.orientation = 3;
  const std::string out = calibrateOnSky(sim, "n");
  EXPECT_NE(out.find("  orientation       3            same as guider.cfg\n"
                     "    (north up, east right on the picture: east clockwise of north)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("same as guider.cfg\n  orientation"), std::string::npos) << "the angle: " << out;
  EXPECT_NE(out.find("px/s)   same as guider.cfg\n"), std::string::npos) << "the rate: " << out;
  EXPECT_NE(out.find("Save in guider.cfg? (y/n) n\nNot saved: guider.cfg and this session keep their values.\n"),
            std::string::npos);
  EXPECT_EQ(config(), "guide scope\n500 3 12.14 12\n");

  writeConfig("guide scope\n500 1\n");
  const std::string differs = calibrateOnSky(sim, "n");
  EXPECT_NE(differs.find("guider.cfg: none (0° taken)\n"), std::string::npos) << differs;
  EXPECT_NE(differs.find("  orientation       3            guider.cfg: 1\n"), std::string::npos) << differs;
  EXPECT_NE(differs.find("guider.cfg: none (7.50\"/s taken)\n"), std::string::npos) << differs;
  expectEveryLineFits(differs);
}

TEST_F(Calibrate, AFileThatCannotBeRewrittenIsSaidAndTheSessionKeepsTheValues) {
  // The numbers stand within a title line of more than 79 characters: a
  // rewrite would change how the file reads, so it is not made.
  const std::string file = std::string(79, '#') + "500 1\n";
  writeConfig(file);
  SimConfig sim;
  sim.rotation = 12;
  sim.orientation = 3;
  Rig rig(sim);
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(600.0, "y");
  rig.keys().typeAt(601.0, "l6.5 235\nz");
  rig.keys().typeAt(660.0, "q");
  testing_support::runProgram();
  EXPECT_NE(rig.out().find("'s first line is longer than 79 characters; numbers and title are not apart.\n"
                           "The values hold for this session only.\n"),
            std::string::npos)
      << rig.out();
  EXPECT_NE(rig.out().find("ST-4 Orientation:3"), std::string::npos);
  EXPECT_EQ(config(), file);
}

TEST_F(Calibrate, AKeyStopsItAndPutsTheStarBack) {
  writeConfig("guide scope\n500 1\n");
  SimConfig sim;
  sim.rotation = 12;
  Rig rig(sim);
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(60.0, "x");  // during the move back south
  rig.keys().typeAt(300.0, "q");
  st4sim::Sky& sky = rig.sim().camera().sky();
  st4sim::ChipPoint star, reference;
  rig.clock().at(299.0, [&] {
    star = sky.guideStar();
    reference = sky.reference();
  });
  testing_support::runProgram();
  EXPECT_NE(rig.out().find("Calibration stopped by a key: nothing measured, guider.cfg unchanged.\n"
                           "Commands:"),
            std::string::npos)
      << rig.out();
  EXPECT_EQ(rig.out().find("Save in guider.cfg?"), std::string::npos);
  EXPECT_EQ(config(), "guide scope\n500 1\n");
  EXPECT_EQ(reference.x, 96.0);
  EXPECT_EQ(reference.y, 82.0);
  EXPECT_NEAR(star.x, 96.0, 0.5);
  EXPECT_NEAR(star.y, 82.0, 0.5);
}

TEST_F(Calibrate, AStarLostIsPutBackCheckedAndTriedOnceMoreWithShorterPieces) {
  // A mount many times faster than guider.cfg says (7.5"/s): the first
  // piece of the move north takes the star off the chip. 82 px to the
  // nearest edge in the 4.85 s piece is 16.9 px/s, 102.6"/s at least.
  struct Case {
    double pixelsPerSecond;  // the mount's
    bool calibrated;         // the second try, with pieces for at least 102.6"/s, keeps the star
  };
  for (Case c : {Case{40.0, true}, Case{400.0, false}}) {
    SCOPED_TRACE(c.pixelsPerSecond);
    writeConfig("guide scope\n500 1\n");
    SimConfig sim;
    sim.guideRate = c.pixelsPerSecond;
    Rig rig(sim);
    rig.keys().typeAt(5.0, "k");
    rig.keys().typeAt(600.0, "y");
    rig.keys().typeAt(601.0, "q");
    st4sim::Sky& sky = rig.sim().camera().sky();
    st4sim::ChipPoint star;
    rig.clock().at(599.0, [&] { star = sky.guideStar(); });
    testing_support::runProgram();
    const std::string out = rig.out();
    EXPECT_NE(out.find("The star was lost on the move north after a piece of 4.85 s: the mount's guide\n"
                       "    rate is at least 102.6\"/s.\n"
                       "The star is back at X:96.0, Y:82.0; once more with shorter pieces.\n"),
              std::string::npos)
        << out;
    if (c.calibrated) {
      ASSERT_NE(out.find("Save in guider.cfg? (y/n) y\nSaved: "), std::string::npos) << out;
      const Saved s = numbersLine(config());
      EXPECT_NEAR(s.rate, 40.0 * 3034.0 / 500, 0.03 * 40.0 * 3034.0 / 500);
      EXPECT_NEAR(s.angle, 0.0, 0.15);
    } else {
      EXPECT_NE(out.find("No calibration: the star was lost on the move north"), std::string::npos) << out;
      EXPECT_EQ(out.find("Save in guider.cfg?"), std::string::npos);
      EXPECT_EQ(config(), "guide scope\n500 1\n");
    }
    expectEveryLineFits(out);
    // Both times the star is put back where it started.
    EXPECT_NEAR(star.x, 96.0, 0.1);
    EXPECT_NEAR(star.y, 82.0, 0.1);
  }
}

// The relay moves on the wire: direction code and hundredths of each move
// the PC started (a write of the control byte with bit 2, and its time).
std::vector<std::pair<int, long>> relayMovesOnTheWire(const std::vector<testing_support::WireByte>& wire) {
  std::vector<std::pair<int, long>> moves;
  std::vector<std::uint8_t> packet;
  std::size_t want = 0;
  for (const testing_support::WireByte& b : wire) {
    if (b.dir != '>') continue;
    if (packet.empty()) {
      if (b.byte != guider::kWritePacket && b.byte != guider::kReadPacket) continue;  // a line command
      packet.push_back(b.byte);
      continue;
    }
    packet.push_back(b.byte);
    if (packet.size() == 2) want = packet[0] == guider::kWritePacket ? 3u + b.byte : 6u;
    if (packet.size() < want) continue;
    const unsigned address = packet[3] | (packet[4] << 8);
    if (packet[0] == guider::kWritePacket && packet[2] == guider::kBank1 && address == guider::kControlByte &&
        packet[1] == 3 + guider::kWriteHeaderBytes && (packet[5] & guider::kRelayBusy))
      moves.push_back({packet[5] & guider::kRelayDirectionMask, packet[6] | (packet[7] << 8)});
    packet.clear();
  }
  return moves;
}

TEST_F(Calibrate, AStoppedCalibrationPutsTheStarBackInMovesTheCameraCanCount) {
  // 200 mm with guider.cfg's 0.5"/s: a move north may last two hours; the
  // mount's 0.05 px/s has the star some 40 px out after 20 minutes (5 s
  // pieces, each read), when a key stops it: more north than one move of
  // 655.35 s can undo.
  writeConfig("guide scope\n200 1 0.5\n");
  SimConfig sim;
  sim.scale = 3034.0 / 200;
  sim.guideRate = 0.05;
  Rig rig(sim);
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(1300.0, "x");
  rig.keys().typeAt(3000.0, "q");
  st4sim::Sky& sky = rig.sim().camera().sky();
  st4sim::ChipPoint star;
  rig.clock().at(2999.0, [&] { star = sky.guideStar(); });
  testing_support::runProgram();
  EXPECT_NE(rig.out().find("Calibration stopped by a key: nothing measured, guider.cfg unchanged.\n"),
            std::string::npos)
      << rig.out();
  long north = 0, south = 0, west = 0, east = 0, longest = 0;
  for (const auto& [direction, hundredths] : relayMovesOnTheWire(rig.wire())) {
    (direction == console::kRelayNorth   ? north
     : direction == console::kRelaySouth ? south
     : direction == console::kRelayWest  ? west
                                         : east) += hundredths;
    longest = std::max(longest, hundredths);
  }
  EXPECT_GT(north, 65535);
  EXPECT_EQ(north, south);
  EXPECT_EQ(west, east);
  EXPECT_EQ(longest, 65535);  // the put-back's first move, the most the camera counts
  EXPECT_NEAR(star.x, 96.0, 0.1);
  EXPECT_NEAR(star.y, 82.0, 0.1);
}

TEST_F(Calibrate, ACameraLostOrAMoveThatDoesNotEndSaysWhereStarAndReferenceWereLastRead) {
  struct Case {
    const char* name;
    bool hangUp;        // the camera's line goes dead at 40 s, during the move north
    bool keepRelayBit;  // the camera never reports a move's end
    const char* says;
  };
  for (Case c : {Case{"hung up", true, false, "No calibration: the camera did not report"},
                 Case{"a move that does not end", false, true,
                      "No calibration: the camera did not report the end of the move north.\n"}}) {
    SCOPED_TRACE(c.name);
    writeConfig("guide scope\n500 1\n");
    SimConfig sim;
    Rig rig(sim);
    rig.sim().camera().faults.keepRelayBit = c.keepRelayBit;
    if (c.hangUp) rig.clock().at(40.0, [&] { rig.sim().disconnect(); });
    rig.keys().typeAt(5.0, "k");
    rig.keys().typeAt(900.0, "q");
    testing_support::runProgram();
    const std::string out = rig.out();
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("The star and the reference may not be where they were before K:\n"
                       "  the star last read at X:"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(", the reference at X:96, Y:82.\n"), std::string::npos) << out;
    expectEveryLineFits(out);
    EXPECT_EQ(out.find("Save in guider.cfg?"), std::string::npos);
    EXPECT_EQ(config(), "guide scope\n500 1\n");
  }
}

TEST_F(Calibrate, AMoveNotMadeForAControlByteNotReadIsNotUndone) {
  // The control byte a relay move is built on goes unanswered once, 40 s
  // into the moves: that move is never written, so the put-back must not
  // undo it. Judged from the relay moves on the wire and the star.
  writeConfig("guide scope\n500 1\n");
  SimConfig sim;
  Rig rig(sim);
  st4sim::Camera::Faults& faults = rig.sim().camera().faults;
  rig.clock().at(40.0, [&] {
    faults.dropReadsAt = guider::kControlByte;
    faults.dropReadsLength = 3;
    faults.dropReads = 1;
  });
  rig.keys().typeAt(5.0, "k");
  rig.keys().typeAt(900.0, "q");
  st4sim::Sky& sky = rig.sim().camera().sky();
  st4sim::ChipPoint star;
  rig.clock().at(899.0, [&] { star = sky.guideStar(); });
  testing_support::runProgram();
  const std::string out = rig.out();
  EXPECT_NE(out.find("control byte not read: relay not moved\n"), std::string::npos) << out;
  EXPECT_NE(out.find("No calibration: the camera did not answer before the move north, which was not made.\n"),
            std::string::npos)
      << out;
  long north = 0, south = 0, west = 0, east = 0;
  for (const auto& [direction, hundredths] : relayMovesOnTheWire(rig.wire()))
    (direction == console::kRelayNorth   ? north
     : direction == console::kRelaySouth ? south
     : direction == console::kRelayWest  ? west
                                         : east) += hundredths;
  EXPECT_GT(north, 0);
  EXPECT_EQ(north, south);
  EXPECT_EQ(west, east);
  EXPECT_NEAR(star.x, 96.0, 0.1);
  EXPECT_NEAR(star.y, 82.0, 0.1);
  EXPECT_EQ(out.find("Save in guider.cfg?"), std::string::npos);
  EXPECT_EQ(config(), "guide scope\n500 1\n");
}

TEST_F(Calibrate, AStarThatDoesNotMoveGivesNothing) {
  // A relay not wired: the mount does not move.
  writeConfig("guide scope\n500 1\n");
  SimConfig sim;
  sim.guideRate = 0;
  const std::string out = calibrateOnSky(sim, "y");
  EXPECT_NE(out.find("No calibration: the star went 0.0 pixels in "), std::string::npos) << out;
  EXPECT_NE(out.find("check the relay cable and guider.cfg's guide rate.\n"), std::string::npos);
  EXPECT_EQ(config(), "guide scope\n500 1\n");
}

TEST_F(Calibrate, AStarNearTheEdgeGivesNothing) {
  writeConfig("guide scope\n500 1\n");
  SimConfig sim;
  sim.starX = 185;
  const std::string out = calibrateOnSky(sim, "y");
  EXPECT_NE(out.find("No calibration: the star at X:185, Y:82 is too near the chip's edge"), std::string::npos)
      << out;
  EXPECT_EQ(config(), "guide scope\n500 1\n");
}

// ---- failures against a camera of the test's making ------------------------------

TEST(CalibrateFailures, ASilentCameraAndNoFocalLength) {
  testing_support::TempDir dir("calibrate-fail");
  ASSERT_TRUE(dir.enter());
  const std::string file = "guide scope\n500 1\n";
  ASSERT_TRUE(dir.write("guider.cfg", file));
  {
    SCOPED_TRACE("silent camera");
    console_testing::ConsoleRig r;
    r.camera.silent = true;
    console::commandCalibrate(r.state);
    EXPECT_NE(r.rig.out().find("No calibration: the camera did not report the guide-star reference position.\n"),
              std::string::npos)
        << r.rig.out();
    EXPECT_EQ(r.rig.out().find("Save"), std::string::npos);
  }
  {
    SCOPED_TRACE("no focal length");
    console_testing::ConsoleRig r;
    r.guider->focalLength = 0;
    console::commandCalibrate(r.state);
    EXPECT_EQ(r.rig.out(), "no focal length in guider.cfg: K cannot calibrate\n");
    EXPECT_TRUE(r.camera.log.empty());
  }
  EXPECT_EQ(dir.read("guider.cfg"), file);
}

}  // namespace
